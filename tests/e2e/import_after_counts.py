#!/usr/bin/python3
"""A CSV import into a large stocktaking after counts of new articles, on the real program.

A stock file MLAGER.DBF of 200,000 articles (names beginning with every letter in turn, no search
code) is written byte by byte; the program makes a new stocktaking from it (Didavero Neu/Abschluss,
Didavero neu, F2). With storage locations on (the start asks for one), two articles the file lacks
are counted through the count dialog (F6 sets the location, F2 asks for the code; the code not
found, "Ja" to the question and the new-article dialog stored with F2): N001 "Neuer Artikel" at
location 1 and A001 "Leer neu" at location 2. The program ends and starts again (the orders are
then taken as the counts left them, not built anew), and a CSV file in Windows-1252 is imported
(Extras, Import Extern, F2; columns 1-6: number, name, text, purchase price, price, group):

    C001;Käse;;1.234,56;-3,00;
    C002;Leer;;;;
    A002;Preis abc;x;abc;7;G

No box comes, the main window counts 200,005 records. After the end the stocktaking file is read
with dbfread (the three rows and the two counted articles are there), and the orders IV1 to IV5 with
a small NTX walker of this script's own: every record once, the keys in order, all leaves at one
depth, and IV1's key of each record as its number and location make it.

    import_after_counts.py --program build/korvan42 [--display :N] [--shots DIR] [--articles N]

Exit codes: 0 as described, 1 a check failed, 77 skipped (a tool is missing).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from e2e_support import wait_until  # noqa: E402
from full_disk_common import end_without_backup, from_menu, no_backup_at_the_end  # noqa: E402
from pool_common import (Display, Program, check, outcome, settle, test_arguments, wait_window,  # noqa: E402
                         write_memory_file, write_settings, xdo)
from whole_steps import STOCK_FIELDS  # noqa: E402

ARTICLES = 200000
COUNTED = [("N001", "Neuer Artikel", 1), ("A001", "Leer neu", 2)]  # number, name, storage location
# The names stored: the file's bytes taken as code page 850 ("Umlaut Konvert." is not ticked).
ROWS = [("C001", b"K\xe4se".decode("cp850")), ("C002", "Leer"), ("A002", "Preis abc")]
CSV = "C001;Käse;;1.234,56;-3,00;\r\nC002;Leer;;;;\r\nA002;Preis abc;x;abc;7;G\r\n".encode("cp1252")
ORDERS = ("IV1", "IV2", "IV3", "IV4", "IV5")


def write_stock_file(path, count):
    """The merchandise program's stock file (dBASE III), written byte by byte: articles A0000001,
    A0000002, ... named "B Artikel 1", "C Artikel 2", ..., without a search code."""
    length = 1 + sum(f[2] for f in STOCK_FIELDS)
    header_length = 32 + 32 * len(STOCK_FIELDS) + 1
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBBIHH20x", 3, 125, 3, 1, count, header_length, length))
        for name, kind, width, decimals in STOCK_FIELDS:
            f.write(struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), width, decimals))
        f.write(b"\r")
        chunk = []
        for i in range(1, count + 1):
            values = {"ARTNUM": "A%07d" % i, "ARTBEZ": "%c Artikel %d" % (65 + i % 26, i), "TEX1": "", "EANCD2": "",
                      "EKPR": "%.2f" % (1 + i % 500), "PREIS": "%.2f" % (2 + i % 900), "KOND": "0.00", "STINK": "T",
                      "STSATZ": "1", "SUCHCOD": "", "WGRUPP": "G%02d" % (i % 50), "ZUGA": "0.00", "ABGA": "0.00",
                      "VJABGA": "0.00", "MIDLEK": "1.00", "EKDAT": "20250301", "LIFERANT": "", "WEBARTIKEL": "F"}
            record = b" "
            for name, kind, width, _ in STOCK_FIELDS:
                text = values[name]
                record += (text.rjust(width) if kind == "N" else text.ljust(width)).encode("cp850")
            chunk.append(record)
            if len(chunk) == 20000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
        f.write(b"\x1a")


# ---- a small NTX walker: the header gives the root page (offset 4) and the key length (14); a page
# holds its key count (2 bytes), then count + 1 item offsets (2 bytes each, within the page); an item
# holds its left child page (4 bytes, 0 in a leaf), the record number (4) and the key. The item behind
# the last key holds only the rightmost child.

def ntx_pairs(path):
    """The (key, record number) pairs of an order file in the order of its tree and the depths of its
    leaves, walked recursively: for each item its left child first, then its key; then the rightmost
    child."""
    with open(path, "rb") as f:
        data = f.read()
    root, = struct.unpack_from("<I", data, 4)
    key_length, = struct.unpack_from("<H", data, 14)
    pairs, depths, seen = [], set(), set()

    def page(at, depth):
        if at % 1024 or at < 1024 or at + 1024 > len(data) or at in seen or depth > 40:
            raise ValueError("page at %d" % at)
        seen.add(at)
        count, = struct.unpack_from("<H", data, at)
        offsets = struct.unpack_from("<%dH" % (count + 1), data, at + 2)
        leaf = True
        for i in range(count + 1):
            item = at + offsets[i]
            child, recno = struct.unpack_from("<II", data, item)
            if child:
                leaf = False
                page(child, depth + 1)
            if i < count:
                pairs.append((data[item + 8:item + 8 + key_length], recno))
        if leaf:
            depths.add(depth)

    page(root, 0)
    return pairs, depths


def check_orders(folder, records):
    """IV1 to IV5 hold every record once, their keys in order and their leaves at one depth; IV1's
    key of each record is its number and location (ARTNUM+STR(LAORT,3))."""
    for name in ORDERS:
        try:
            pairs, depths = ntx_pairs(os.path.join(folder, name + ".NTX"))
        except (OSError, ValueError, struct.error) as e:
            check(False, "%s.NTX can be walked (%s)" % (name, e))
            continue
        check(len(pairs) == len(records), "%s.NTX holds %d keys: %d" % (name, len(records), len(pairs)))
        check(sorted(r for _, r in pairs) == list(range(1, len(records) + 1)),
              "%s.NTX holds every record once" % name)
        out_of_order = sum(1 for a, b in zip(pairs, pairs[1:]) if a[0] > b[0])
        check(out_of_order == 0, "%s.NTX: its keys in order (%d not)" % (name, out_of_order))
        check(len(depths) == 1, "%s.NTX: all leaves at one depth (%s)" % (name, sorted(depths)))
        if name == "IV1":
            wrong = [r for key, r in pairs if 0 < r <= len(records) and key != records[r - 1]]
            check(not wrong, "IV1.NTX: the key of each record is its number and location (%d not)" % len(wrong))


def read_records(path):
    """The stocktaking file as dbfread reads it: per record (number, name, location), and its IV1 key."""
    import dbfread
    out = []
    for r in dbfread.DBF(path, encoding="cp850", raw=True):
        number = r["ARTNUM"]
        location = int(float(r["LAORT"].strip() or b"0"))
        out.append((number.decode("cp850").strip(), r["ARTBEZ"].decode("cp850").rstrip(), location,
                    number + b"%3d" % location))
    return out


def title(app):
    return xdo(app.env, "getwindowname", app.main, check=False).strip()


def wait_title(app, records, timeout=None):
    """Whether the main window's title comes to name `records` records, waited for while the
    program is at work (`timeout` is not used)."""
    return bool(wait_until(lambda: title(app).endswith("   %d Sätze" % records), every=0.2))


def set_location(app, env, location, asked=False):
    """Sets the storage location in its dialog: the one the start asks (asked), or F6's."""
    if not asked:
        app.key("F6")
    dialog = wait_window(env, "Lager-Ort Eingabe")
    check(bool(dialog), ("the start" if asked else "F6") + " asks for the storage location")
    if not dialog:
        return
    app.type(str(location))
    app.key("Return")
    settle()
    check(not app.visible("Lager-Ort Eingabe"), "storage location %d set" % location)


def count_new_article(app, env, number, name, location, shot):
    """F6 sets the storage location; F2 asks for the code, which is not found: "Ja" to the question,
    the new-article dialog gets the name and is stored with F2."""
    set_location(app, env, location)
    app.key("F2")
    scan = wait_window(env, "Didavero erfassen")
    check(bool(scan), "F2 opens the count dialog")
    if not scan:
        return
    app.type(number)
    app.key("Return")
    question = wait_window(env, "Artikel Suche")
    check(bool(question), "%s is not found: the question whether to create it" % number)
    if not question:
        return
    app.key("Tab", "space")  # from the default [Nein] to [Ja]
    dialog = wait_window(env, "Artikel-Neuanlage")
    check(bool(dialog), "[Ja] opens the new-article dialog")
    if not dialog:
        return
    app.key("Return", "Return")  # the number (given), the group, to the name
    app.type(name)
    shot("new_%s.png" % number)
    app.key("F2")
    settle()
    check(not app.visible("Artikel-Neuanlage"), "F2 stores %s" % number)
    check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box after storing %s" % number)
    if app.visible("Didavero erfassen"):
        app.key("Escape")
        settle()


def main():
    args = test_arguments(more=lambda p: p.add_argument("--articles", type=int, default=ARTICLES))
    articles = args.articles
    display = Display(args.display)
    env = display.env()
    shot = (lambda name: subprocess.run(["import", "-window", "root", os.path.join(args.shots, name)], env=env,
                                        check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)) \
        if args.shots else (lambda name: None)
    work = tempfile.mkdtemp(prefix="korvan-importcounts-")
    program = os.path.abspath(args.program)
    try:
        start, data, lager = (os.path.join(work, n) for n in ("start", "daten", "lager"))
        for d in (start, data, lager):
            os.makedirs(d)
        subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), data, "3"], check=True)
        write_stock_file(os.path.join(lager, "MLAGER.DBF"), articles)
        write_settings(start, INVPFAD=data, INVQUELL=lager, INVLNAME="MLAGER", INVLORT=True)
        with open(os.path.join(start, "artikel.csv"), "wb") as f:
            f.write(CSV)
        write_memory_file(os.path.join(start, "EXTIMPO.XPF"), "_XI_*", {
            "_XI_SOURCE": os.path.join(start, "artikel.csv").ljust(100),
            "_XI_ASTRUC": [1, 2, 3, 4, 5, 6, 0, 0, 0, 0],  # number, name, text, purchase price, price, group
            "_XI_CSEP": ";  ",
            "_XI_WGRUPP": "VORGABE".ljust(16),
        })

        # The first day: a new stocktaking from the stock file, then the two new articles counted.
        app = Program(program, start, env)
        try:
            set_location(app, env, 1, asked=True)  # with storage locations the start asks for one
            app.key("shift")  # the start picture
            dialog = from_menu(app, env, "alt+d", "n", "^ Didavero neu:$",
                               "Didavero Neu/Abschluss, Didavero neu opens the new stocktaking's dialog")
            if not dialog:
                return outcome()
            app.key("F2")
            made = wait_title(app, articles)
            check(made, "the new stocktaking holds the %d articles: %r" % (articles, title(app)))
            check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box after the new stocktaking")
            shot("new_stocktaking.png")
            if wait_window(env, "^ Didavero neu:$"):
                app.key("Escape")
                settle()
            if not made:
                return outcome()
            xdo(env, "windowactivate", "--sync", app.main, check=False)
            for number, name, location in COUNTED:
                count_new_article(app, env, number, name, location, shot)
            shot("counted.png")
            # The main window shows the records counted at the location: the first Esc goes back to
            # all records, the next one ends.
            xdo(env, "windowactivate", "--sync", app.main, check=False)
            app.key("Escape")
            settle()
            if wait_window(env, "Programm Ende:"):
                no_backup_at_the_end(app, env)
            else:
                end_without_backup(app, env)
        finally:
            app.stop()

        # The next day: the CSV import.
        app = Program(program, start, env)
        try:
            set_location(app, env, 1, asked=True)
            app.key("shift")
            check(title(app).endswith("   %d Sätze" % (articles + 2)),
                  "the two new articles are counted: %r" % title(app))
            app.key("alt+x")  # the menu "Extras"
            app.key("i")  # "Import Extern"
            dialog = wait_window(env, "Daten-Import")
            check(bool(dialog), "Extras, Import Extern opens the CSV import")
            if not dialog:
                return outcome()
            known = app.visible("Daten-Import")
            app.key("F2")
            settle()
            shot("imported.png")
            boxes = [w for w in app.visible("Daten-Import") if w not in known]
            check(not boxes, "no box over the import (a refused import tells in one)")
            check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box after the import")
            for box in boxes:
                xdo(env, "windowactivate", "--sync", box, check=False)
                app.key("Return")
                settle()
            app.key("Escape")  # the import's dialog
            settle()
            check(not app.visible("Daten-Import"), "Esc closes the CSV import")
            check(wait_title(app, articles + 5), "the three rows are imported: %r" % title(app))
            end_without_backup(app, env)
        finally:
            app.stop()

        records = read_records(os.path.join(data, "INVENT42.DBF"))
        check(len(records) == articles + 5, "dbfread reads %d records: %d" % (articles + 5, len(records)))
        by_number = {}
        for number, name, location, _ in records:
            by_number.setdefault(number, []).append((name, location))
        for number, name, location in COUNTED:
            check(by_number.get(number) == [(name, location)],
                  "%s: %r, wanted %r" % (number, by_number.get(number), [(name, location)]))
        for number, name in ROWS:
            got = [n for n, _ in by_number.get(number, [])]
            check(got == [name], "%s imported: %r" % (number, got))
        check_orders(data, [key for _, _, _, key in records])
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
