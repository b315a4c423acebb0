#!/usr/bin/python3
"""Damaged files at the start, through the real window system (Xvfb, openbox, xdotool):
  - an order file whose first page points at itself is built anew by the open, without an error
    box, and holds every article afterwards;
  - an order file with keys out of order in a page the start's sums read: built anew at the start
    without a question, and the start goes on to the monitor;
  - an order file damaged in a page only a search reads: the search says so and offers the
    reorganisation; "Ja" builds the orders anew and the program goes on;
  - a stocktaking file whose header counts one record more than it holds opens with its whole
    records, tells the user, and keeps a copy of the file as it was;
  - a stocktaking file that cannot be mended: the message's [Ja] opens the backup viewer, and F4
    there puts the backup in its place;
  - a settings file cut in half: the question comes before anything is opened or made; Esc ends the
    program with nothing made, "Ja" and the data path typed in the settings open the real file.
Tables are read back with an independent dBASE reader (python3-dbf), order files with the small
NTX reader below, settings with the memory-file reader of pool_common.

    damaged_files.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 every check held, 1 a check failed, 77 skipped (a tool is missing).
"""
import glob
import os
import shutil
import struct
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import write_stocktaking as write_articles  # noqa: E402
from e2e_support import at_rest, ended, settle  # noqa: E402
from pool_common import (Display, Program, check, outcome, read_memory_file, test_arguments,  # noqa: E402
                         wait_window, write_settings, xdo)

OPENED = "vom .*tze"                   # the main window's title once the file is open
OPEN_MESSAGE = "Didavero .*ffnen"      # "Didavero öffnen:"
ORDER_QUESTION = "Didavero Indexdatei"
MONITOR = "Zelvanor Monitor"
SETTINGS_QUESTION = "Didavero Einstellungen"
SETTINGS = "Parameter und Einstellungen"
ERROR_BOX = "ZAVOSOFT"
CHOOSE_BACKUP = "Sicherungs-Datei zeigen"
BACKUP_SHOWN = "Sicherungs- Datei"
REACTIVATE = "Sicherungs Datei reaktivieren"


def write_stocktaking(path, numbers):
    write_articles(path, numbers, supplier="Lieferant", search_code=lambda number: "S" + number)


def read_stocktaking(path):
    """The article numbers in record order as an independent reader sees them; None when it cannot
    read the file."""
    import dbf
    try:
        table = dbf.Table(path)
        table.open(dbf.READ_ONLY)
    except Exception:  # noqa: BLE001 - a file the reader refuses is what the check reports
        return None
    try:
        return [r["artnum"].strip() for r in table]
    except Exception:  # noqa: BLE001 - the same, found on the way through the records
        return None
    finally:
        table.close()


def header_count(path):
    with open(path, "rb") as f:
        return struct.unpack("<I", f.read(8)[4:8])[0]


# ---- a small NTX reader: header (root at 4), pages of a count and item offsets; an item is the
# child page, the record number and the key.

def ntx_pages(data):
    key_length = struct.unpack("<H", data[14:16])[0]
    root = struct.unpack("<I", data[4:8])[0]
    return root, key_length


def ntx_items(data, page, key_length):
    n = struct.unpack("<H", data[page:page + 2])[0]
    out = []
    for i in range(n + 1):
        at = page + struct.unpack("<H", data[page + 2 + 2 * i:page + 4 + 2 * i])[0]
        child, recno = struct.unpack("<II", data[at:at + 8])
        out.append((child, recno, data[at + 8:at + 8 + key_length]))
    return out


def ntx_walk(path):
    """All (key, record number) pairs in tree order; None when the tree is not sound (a page seen
    twice, keys falling)."""
    data = open(path, "rb").read()
    root, key_length = ntx_pages(data)
    seen = set()
    pairs = []

    def walk(page):
        if page in seen or page % 1024 or page + 1024 > len(data):
            raise ValueError(f"page {page}")
        seen.add(page)
        items = ntx_items(data, page, key_length)
        for child, recno, key in items[:-1]:
            if child:
                walk(child)
            pairs.append((key, recno))
        if items[-1][0]:
            walk(items[-1][0])

    try:
        walk(root)
    except (ValueError, struct.error):
        return None
    keys = [k for k, _ in pairs]
    return pairs if keys == sorted(keys) else None


def first_order_holds(folder, numbers):
    """IV1.NTX (article number + location) holds each article once, at its record."""
    pairs = ntx_walk(os.path.join(folder, "IV1.NTX"))
    if pairs is None:
        return False
    expected = sorted((n.ljust(20) + "  0").encode("cp850") for n in numbers)
    records = {n: i + 1 for i, n in enumerate(numbers)}
    return [k for k, _ in pairs] == expected and all(records[k[:20].decode().strip()] == r for k, r in pairs)


def leaf_holding(path, prefix):
    """The offset of the leaf that holds the key starting with prefix, and that page's items."""
    data = open(path, "rb").read()
    root, key_length = ntx_pages(data)
    stack = [root]
    while stack:
        page = stack.pop()
        items = ntx_items(data, page, key_length)
        leaf = all(child == 0 for child, _, _ in items)
        if leaf and any(key.startswith(prefix) for _, _, key in items[:-1]):
            return page, key_length
        stack.extend(child for child, _, _ in items if child)
    return None, key_length


def spoil_page_only_a_search_reads(path):
    """Points a child reference in the middle of the first inner page with more than three children
    at no page (offset 7): a page neither the first nor the last key lies under, so that neither the
    open nor a pass over another order reads it. Answers the key that lies first under that child
    (the one after its left neighbour's), as text."""
    keys = [key for key, _ in ntx_walk(path)]
    data = bytearray(open(path, "rb").read())
    root, key_length = ntx_pages(data)
    page = root
    items = ntx_items(data, page, key_length)
    while len(items) <= 3 and items[0][0]:
        page = items[0][0]
        items = ntx_items(data, page, key_length)
    middle = len(items) // 2
    at = page + struct.unpack("<H", data[page + 2 + 2 * middle:page + 4 + 2 * middle])[0]
    data[at:at + 4] = struct.pack("<I", 7)
    open(path, "wb").write(data)
    left = bytes(items[middle - 1][2])
    return next(k for k in keys if k > left).decode("cp850")


class Start:
    """A start folder, its files prepared, and the program started there."""

    def __init__(self, program, env, shots, name, prepare):
        self.folder = tempfile.mkdtemp(prefix="korvan-damaged-")
        self.env = env
        self.shots = shots
        self.name = name
        prepare(self.folder)
        self.app = Program(program, self.folder, env)

    def shot(self, what):
        if self.shots:
            self.app.shot(os.path.join(self.shots, f"{self.name}-{what}.png"))

    def answer(self, window, *keys):
        xdo(self.env, "windowactivate", "--sync", window, check=False)
        settle()
        xdo(self.env, "key", "--delay", "30", *keys)

    def no_error_box(self):
        check(not self.app.visible(ERROR_BOX), f"{self.name}: no error box")
        check(not os.path.exists(os.path.join(self.folder, "QVDERROR.LOG")), f"{self.name}: no error log")

    def close(self):
        self.app.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


NUMBERS = [str(1001 + i) for i in range(300)]


def with_orders(program, env, folder):
    """The stocktaking file with its orders, as the program built them at an earlier start."""
    write_settings(folder, INVNAME="Laden Nord")
    write_stocktaking(os.path.join(folder, "INVENT42.DBF"), NUMBERS)
    app = Program(program, folder, env)
    ok = bool(app.window(OPENED))
    settle()
    app.stop()
    return ok and first_order_holds(folder, NUMBERS)


def order_page_points_at_itself(program, env, shots):
    def prepare(folder):
        check(with_orders(program, env, folder), "self: the orders were built at the first start")
        path = os.path.join(folder, "IV1.NTX")
        data = bytearray(open(path, "rb").read())
        root, key_length = ntx_pages(data)
        at = root + struct.unpack("<H", data[root + 2:root + 4])[0]
        data[at:at + 4] = struct.pack("<I", root)
        open(path, "wb").write(data)
        check(ntx_walk(path) is None, "self: the first page of IV1.NTX points at itself")

    s = Start(program, env, shots, "self", prepare)
    try:
        check(bool(s.app.window(OPENED)), "self: the file opens")
        settle()
        s.shot("opened")
        s.no_error_box()
        check(first_order_holds(s.folder, NUMBERS), "self: IV1.NTX built anew holds every article")
        check(read_stocktaking(os.path.join(s.folder, "INVENT42.DBF")) == NUMBERS, "self: the records are as before")
    finally:
        s.close()


def leaf_out_of_order(program, env, folder):
    """The stocktaking file with its orders, the first two keys of IV1.NTX's page that holds 1150
    changed places: the open does not read that page, a search for 1150 does."""
    check(with_orders(program, env, folder), "leaf: the orders were built at the first start")
    path = os.path.join(folder, "IV1.NTX")
    data = bytearray(open(path, "rb").read())
    page, key_length = leaf_holding(path, b"1150")
    items = ntx_items(data, page, key_length)
    a = page + struct.unpack("<H", data[page + 2:page + 4])[0] + 8
    b = page + struct.unpack("<H", data[page + 4:page + 6])[0] + 8
    data[a:a + key_length], data[b:b + key_length] = items[1][2], items[0][2]
    open(path, "wb").write(data)
    check(ntx_walk(path) is None, "leaf: keys out of order in the page of 1150")


def order_leaf_out_of_order(program, env, shots):
    s = Start(program, env, shots, "leaf", lambda folder: leaf_out_of_order(program, env, folder))
    try:
        check(bool(s.app.window(OPENED)), "leaf: the file opens (the page is not one the open reads)")
        # The start's sums read the page: the order is built anew, nobody is asked, and the start
        # goes on to the monitor.
        check(bool(s.app.window(MONITOR)), "leaf: the start goes on to the monitor")
        settle()
        s.shot("started")
        check(not s.app.visible(ORDER_QUESTION), "leaf: the start asks nothing about the order file")
        check(first_order_holds(s.folder, NUMBERS), "leaf: IV1.NTX built anew holds every article")
        check(read_stocktaking(os.path.join(s.folder, "INVENT42.DBF")) == NUMBERS, "leaf: the records are as before")
        s.no_error_box()
    finally:
        s.close()


def order_page_only_a_search_reads(program, env, shots):
    found = {}

    def prepare(folder):
        check(with_orders(program, env, folder), "search: the orders were built at the first start")
        found["key"] = spoil_page_only_a_search_reads(os.path.join(folder, "IV3.NTX"))
        check(ntx_walk(os.path.join(folder, "IV3.NTX")) is None, "search: IV3.NTX points at no page")

    s = Start(program, env, shots, "search", prepare)
    try:
        main = s.app.window(OPENED)
        check(bool(main), "search: the file opens (the page is not one the open reads)")
        check(bool(s.app.window(MONITOR)), "search: the start goes on to the monitor")
        if not main:
            return
        settle()
        check(not s.app.visible(ORDER_QUESTION), "search: the start asks nothing (its sums read another order)")
        s.answer(main, "shift")
        settle()
        xdo(env, "type", "--delay", "80", found["key"].split()[0])  # the search code
        question = wait_window(env, ORDER_QUESTION)
        check(bool(question), "search: the search says the order file is damaged and offers the reorganisation")
        check(not s.app.visible(ERROR_BOX), "search: not in the error box")
        if not question:
            return
        s.shot("question")
        s.answer(question, "Return")  # [Ja]: reorganise now
        settle()
        s.shot("reorganised")
        check(at_rest(s.app.proc), "search: the program comes to rest after the reorganisation (no endless repaint)")
        check(not s.app.visible(ORDER_QUESTION), "search: asked once only; the reorganisation ran")
        check(s.app.proc.poll() is None, "search: the program goes on")
        check(ntx_walk(os.path.join(s.folder, "IV3.NTX")) is not None, "search: IV3.NTX is built anew")
        check(first_order_holds(s.folder, NUMBERS), "search: IV1.NTX holds every article")
        s.no_error_box()
    finally:
        s.close()


def header_counts_one_more(program, env, shots):
    original = {}

    def prepare(folder):
        write_settings(folder, INVNAME="Laden Nord")
        path = os.path.join(folder, "INVENT42.DBF")
        write_stocktaking(path, NUMBERS)
        data = bytearray(open(path, "rb").read())
        data[4:8] = struct.pack("<I", 301)
        open(path, "wb").write(data)
        original["bytes"] = bytes(data)

    s = Start(program, env, shots, "count", prepare)
    try:
        note = s.app.window(OPEN_MESSAGE)
        check(bool(note), "count: the user is told what was mended")
        if note:
            s.shot("note")
            s.answer(note, "Return")
        check(bool(s.app.window(OPENED)), "count: the file opens")
        settle()
        s.no_error_box()
        path = os.path.join(s.folder, "INVENT42.DBF")
        check(header_count(path) == 300, f"count: the header counts the 300 whole records ({header_count(path)})")
        check(read_stocktaking(path) == NUMBERS, "count: the 300 records read back as written")
        copies = glob.glob(os.path.join(s.folder, "INVENT42-DEFEKT-*.DBF"))
        check(len(copies) == 1 and open(copies[0], "rb").read() == original["bytes"],
              f"count: a copy of the file as it was is kept ({copies})")
        check(first_order_holds(s.folder, NUMBERS), "count: the orders hold the 300 records")
    finally:
        s.close()


def damaged_to_backup(program, env, shots):
    saved = [str(5001 + i) for i in range(5)]

    def prepare(folder):
        write_settings(folder, INVNAME="Laden Nord")
        path = os.path.join(folder, "INVENT42.DBF")
        write_stocktaking(path, NUMBERS)
        data = bytearray(open(path, "rb").read())
        data[10:12] = struct.pack("<H", 100)  # a record length the fields do not add up to
        open(path, "wb").write(data)
        os.makedirs(os.path.join(folder, "INVSAVE"))
        write_stocktaking(os.path.join(folder, "INVSAVE", "INVENT00.DBF"), saved)

    s = Start(program, env, shots, "backup", prepare)
    try:
        message = s.app.window(OPEN_MESSAGE)
        check(bool(message), "backup: the damaged file is told")
        if not message:
            return
        s.shot("message")
        s.answer(message, "Return")  # [Ja]: the backups
        chooser = wait_window(env, CHOOSE_BACKUP)
        check(bool(chooser), "backup: [Ja] opens the choice of a backup")
        if not chooser:
            return
        settle()
        s.shot("chooser")
        xdo(env, "type", "--delay", "20", os.path.join(s.folder, "INVSAVE", "INVENT00.DBF"))
        s.answer(chooser, "Return")
        shown = wait_window(env, BACKUP_SHOWN)
        check(bool(shown), "backup: the backup is shown")
        if not shown:
            return
        settle()
        s.shot("shown")
        s.answer(shown, "F4")
        confirm = wait_window(env, REACTIVATE)
        check(bool(confirm), "backup: F4 asks before the backup takes the file's place")
        if not confirm:
            return
        s.answer(confirm, "shift+Tab", "Return")  # from "Nein" (the default) to "Ja"
        check(bool(s.app.window(OPENED)), "backup: the reactivated file opens")
        settle()
        s.shot("reactivated")
        s.no_error_box()
        check(read_stocktaking(os.path.join(s.folder, "INVENT42.DBF")) == saved,
              "backup: INVENT42.DBF holds the backup's records")
        check(len(glob.glob(os.path.join(s.folder, "INVENT42-DEFEKT-*.DBF"))) == 1,
              "backup: the damaged file's bytes are kept in a copy")
    finally:
        s.close()


def cut_settings(program, env, shots, answer):
    name = "settings-" + answer

    def prepare(folder):
        data = os.path.join(folder, "lager", "daten")
        os.makedirs(data)
        write_stocktaking(os.path.join(data, "INVENT42.DBF"), NUMBERS[:20])
        write_settings(folder, INVPFAD=data.ljust(80), INVNAME="Laden Nord")
        path = os.path.join(folder, "ZAVOINV.XPF")
        whole = open(path, "rb").read()
        open(path, "wb").write(whole[:len(whole) // 2])

    s = Start(program, env, shots, name, prepare)
    data = os.path.join(s.folder, "lager", "daten")

    def tables():
        return sorted(f for f in os.listdir(s.folder) if f.upper().endswith((".DBF", ".NTX")))

    try:
        question = s.app.window(SETTINGS_QUESTION)
        check(bool(question), f"{name}: the damaged settings are asked about")
        if not question:
            return
        settle()
        s.shot("question")
        check(tables() == [], f"{name}: nothing opened or made before the answer ({tables()})")
        check(not s.app.visible(OPENED), f"{name}: no file open before the answer")
        if answer == "end":
            s.answer(question, "Escape")
            code = s.app.proc.returncode if ended(s.app.proc) else None
            check(code == 0, f"{name}: Esc ends the program ({code})")
            check(tables() == [], f"{name}: nothing made ({tables()})")
            return
        s.answer(question, "Return")  # [Ja]: the settings
        dialog = wait_window(env, SETTINGS)
        check(bool(dialog), f"{name}: [Ja] opens the settings")
        if not dialog:
            return
        settle()
        # The data path ("Daten-Pfad Didavero:", 300 x 20 at 140, 365 from the lower left of the
        # drawing area): marked whole and typed over.
        height = s.app.geometry(dialog)[3]
        s.app.mouse(dialog, 290, height - 365 - 10)
        s.app.click()
        xdo(env, "key", "--delay", "5", "ctrl+a")
        xdo(env, "type", "--delay", "5", data)
        settle()
        xdo(env, "key", "--delay", "5", "F2")
        check(bool(s.app.window(OPENED)), f"{name}: the file of the chosen folder opens")
        settle()
        s.shot("opened")
        check(tables() == [], f"{name}: no table in the start folder ({tables()})")
        check(read_stocktaking(os.path.join(data, "INVENT42.DBF")) == NUMBERS[:20],
              f"{name}: the data folder's file is as before")
        stored = read_memory_file(os.path.join(s.folder, "ZAVOINV.XPF")).get("_INVPFAD", "")
        check(stored.strip() == data, f"{name}: ZAVOINV.XPF names the chosen folder ({stored!r})")
        check(len(glob.glob(os.path.join(s.folder, "ZAVOINV-DEFEKT-*.XPF"))) == 1,
              f"{name}: the damaged settings are kept in a copy")
    finally:
        s.close()


def main():
    args = test_arguments()
    display = Display(args.display)
    try:
        env = display.env()
        program = os.path.abspath(args.program)
        for case in (order_page_points_at_itself, order_leaf_out_of_order, order_page_only_a_search_reads,
                     header_counts_one_more, damaged_to_backup):
            case(program, env, args.shots)
        cut_settings(program, env, args.shots, "end")
        cut_settings(program, env, args.shots, "chosen")
    finally:
        display.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
