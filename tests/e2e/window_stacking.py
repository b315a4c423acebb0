#!/usr/bin/python3
"""Which window stands in front, through the real window system (Xvfb at 1024x768, openbox, xdotool,
xprop, xwininfo): a file dialog or a message stands in front of the window that opened it, whole on
the screen, and takes the mouse.
  - backup: the target's file dialog stands in front of "Datensicherung:"; a double click on its
    first folder row opens that folder, and the archive goes there;
  - print: the PDF file's dialog stands in front of the print's progress window " Listen Druck:",
    and so does the message about a PDF file that cannot be written, whose button takes a click;
  - an order file found damaged by a search: the question "Didavero Indexdatei:" stands in front,
    whole; "Nein" clicked with the mouse ends it, it is not asked again, and the next start builds
    the order file anew as the question says.
The order of the windows is the window manager's (_NET_CLIENT_LIST_STACKING, bottom first). Each
program runs with a configuration folder of its own, so that the file dialog has its first layout.

    window_stacking.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 every check held, 1 a check failed, 77 skipped (a tool is missing).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_support import at_rest, ended, wait_until  # noqa: E402
from e2e_support import settle  # noqa: E402
from damaged_files import NUMBERS, ntx_walk, spoil_page_only_a_search_reads, with_orders  # noqa: E402
from pool_common import Program, check, outcome, test_arguments, write_settings  # noqa: E402
from scan_burst import Display, wait_window, xdo  # noqa: E402
from window_places import frame, inside, screenshot  # noqa: E402

SCREEN = (1024, 768)
MAIN = "^ Didavero "
MONITOR = "Zelvanor Monitor"
BACKUP = "^Datensicherung: $"
BACKUP_TARGET = "Didavero-Datensicherung nach:"
PRINTING = "^ Listen Druck:$"
PDF_FILE = "Drucken in PDF-Datei"
ORDER_QUESTION = "Didavero Indexdatei:"
# Where the first row of the file dialog's folder list lies, from the top-left corner of the
# dialog's client area (Qt's own file dialog in its first layout at this screen's fonts).
FIRST_ROW = (150, 70)
# The middle of the file dialog's button [Speichern], from the bottom-right corner of its client
# area, and that of a message box's rightmost button.
SAVE_BUTTON = (58, 54)
LAST_BUTTON = (52, 23)


def stacking(env):
    """The program's windows from the bottom to the top, as the window manager stacks them."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=env, capture_output=True,
                         text=True).stdout
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]


def name(env, window):
    return xdo(env, "getwindowname", str(window), check=False).rstrip("\n")


def stands_in_front(env, window, what, below=()):
    """The window is the topmost of all, above the windows named (patterns of their titles), and its
    frame lies whole on the screen."""
    order = stacking(env)
    names = [name(env, w) for w in order]
    check(bool(order) and order[-1] == int(window), f"{what} stands in front of every window: {names}")
    for pattern in below:
        under = [i for i, n in enumerate(names) if re.search(pattern, n)]
        check(bool(under) and int(window) in order and max(under) < order.index(int(window)),
              f"{what} stands in front of {pattern!r}: {names}")
    f = frame(env, window)
    check(inside(f, SCREEN), f"{what} lies whole on the screen: {f}")


def opens(app, keys, title, what, timeout=10):
    """Types the keys; the window of that title (a pattern) comes up. Answers it, None when it does
    not."""
    for key in keys:
        app.key(key)
    window = wait_window(app.env, title, timeout)
    check(bool(window), what)
    return window


def click_at(app, window, x, y, repeat=1):
    """Moves the pointer to a point of the window's client area and clicks there."""
    app.mouse(window, x, y)
    app.click("1", repeat)


def click_from_corner(app, window, offset):
    """Clicks at a point given from the bottom-right corner of the window's client area."""
    _, _, w, h = app.geometry(window)
    click_at(app, window, w - offset[0], h - offset[1])


def new_start(articles, prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), folder, str(articles)], check=True)
    write_settings(folder, INVAUFLOES=2)
    return folder


def program_env(env, folder):
    """The display's environment with a configuration folder of the program's own."""
    config = os.path.join(folder, ".config")
    os.makedirs(config, exist_ok=True)
    return dict(env, XDG_CONFIG_HOME=config)


def backup_into_a_folder_by_mouse(program, env, shots):
    folder = new_start(3, "korvan-stack-backup-")
    target = os.path.join(folder, "Archiv")  # the first folder of the start folder's list
    os.makedirs(target)
    app = Program(program, folder, program_env(env, folder))
    try:
        app.window(MONITOR)
        opens(app, ["shift", "Escape"], "Programm Ende:", "backup: the quit question is asked")
        opens(app, ["Return"], BACKUP, "backup: the backup dialog opens")  # [Ja]: with a backup
        dialog = opens(app, ["Return"], BACKUP_TARGET, "backup: the archive's target is asked for", 30)
        if not dialog:
            return
        settle()
        screenshot(env, shots, "backup-target")
        stands_in_front(env, dialog, "backup: the file dialog", [BACKUP, MAIN])
        click_at(app, dialog, *FIRST_ROW, repeat=2)  # opens the folder "Archiv"
        settle()
        screenshot(env, shots, "backup-target-opened")
        click_from_corner(app, dialog, SAVE_BUTTON)  # [Speichern]
        if not ended(app.proc):
            check(False, "backup: the program ends after the backup")
        archives = sorted(os.path.basename(p) for p in glob.glob(os.path.join(target, "INV*.ZIP")))
        check(len(archives) == 1, f"backup: the archive went into the folder double-clicked: {archives}")
        stray = glob.glob(os.path.join(folder, "INV*.ZIP"))
        check(not stray, f"backup: not into the start folder: {stray}")
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def pdf_file_that_cannot_be_written(program, env, shots):
    folder = new_start(30, "korvan-stack-print-")
    app = Program(program, folder, program_env(env, folder))
    try:
        app.window(MONITOR)
        opens(app, ["shift", "alt+l", "Return"], "Bestands Liste", "print: the list's dialog opens")
        opens(app, ["F2"], "Didavero Listen Druck", "print: the printer choice opens")
        # The PDF file printer, after any printer of CUPS.
        dialog = opens(app, ["End", "Return"], PDF_FILE, "print: the PDF file is asked for")
        if not dialog:
            return
        settle()
        screenshot(env, shots, "print-file")
        stands_in_front(env, dialog, "print: the file dialog", [PRINTING, "Bestands Liste"])
        # A file into which no file can go: the PDF file cannot be written below it, not even by root.
        with open(os.path.join(folder, "BLOCK.TXT"), "w") as f:
            f.write("kein Ordner\n")
        app.key("ctrl+a")
        app.type("BLOCK.TXT/e2e-liste.pdf")
        screenshot(env, shots, "print-typed")
        app.key("Return")
        box = wait_until(lambda: next((w for w in app.visible(PDF_FILE) if w != dialog), None))
        check(bool(box), "print: the PDF file that cannot be written is told")
        if not box:
            return
        settle()
        screenshot(env, shots, "print-message")
        stands_in_front(env, box, "print: the message", [PRINTING, "Bestands Liste"])
        click_from_corner(app, box, LAST_BUTTON)  # [OK]
        settle()
        check(not app.visible(PDF_FILE), "print: a click on [OK] ends the message")
        check(not app.visible(PRINTING), "print: the print has ended")
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def order_question_answered_no_by_mouse(program, env, shots):
    folder = tempfile.mkdtemp(prefix="korvan-stack-order-")
    try:
        check(with_orders(program, env, folder), "order: the orders were built at the first start")
        write_settings(folder, INVNAME="Laden Nord", INVAUFLOES=2)
        order = os.path.join(folder, "IV3.NTX")
        key = spoil_page_only_a_search_reads(order)
        app = Program(program, folder, program_env(env, folder))
        try:
            check(bool(app.window(MONITOR)), "order: the start goes on to the monitor")
            app.key("shift")
            xdo(env, "type", "--delay", "80", key.split()[0])  # a search code under the spoiled page
            question = wait_window(env, ORDER_QUESTION)
            check(bool(question), "order: the search says that the order file is damaged")
            if not question:
                return
            settle()
            screenshot(env, shots, "order-question")
            stands_in_front(env, question, "order: the question", [MAIN, MONITOR])
            click_from_corner(app, question, LAST_BUTTON)  # [Nein]
            # Every question shown until the program is done with the answer.
            asked = {question}
            wait_until(lambda: asked.update(app.visible(ORDER_QUESTION)))
            screenshot(env, shots, "order-answered")
            check(len(asked) == 1 and not app.visible(ORDER_QUESTION),
                  f"order: [Nein] ends the question, which is asked once ({len(asked)} asked)")
            check(app.proc.poll() is None, "order: the program goes on")
            settle()
            check(at_rest(app.proc), "order: the program comes to rest after [Nein] (no endless repaint)")
            check(ntx_walk(order) is None, "order: [Nein] leaves the order file for the next open")
        finally:
            app.stop()
        app = Program(program, folder, program_env(env, folder))
        try:
            check(bool(app.window(MONITOR)), "order: the next start goes on to the monitor")
            check(not app.visible(ORDER_QUESTION), "order: the next start asks nothing")
            check(ntx_walk(order) is not None, "order: the next start built the order file anew")
            keys = [k.decode("cp850")[:5] for k, _ in ntx_walk(order) or []]
            check(keys == ["S" + n for n in NUMBERS], "order: it holds every article's search code")
        finally:
            app.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    args = test_arguments()
    display = Display(args.display, screen=f"{SCREEN[0]}x{SCREEN[1]}")
    try:
        env = display.env()
        program = os.path.abspath(args.program)
        for case in (backup_into_a_folder_by_mouse, pdf_file_that_cannot_be_written,
                     order_question_answered_no_by_mouse):
            case(program, env, args.shots)
    finally:
        display.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
