#!/usr/bin/python3
"""What the user types and what the program shows, through the real window system (Xvfb at
1024x768, openbox, German keyboard layout, xdotool):

- the euro sign (AltGr+E), which the data's code page lacks, typed into the new-article dialog's
  article text at 0 and 5 ms per key, is refused where it is typed: a hint shows at the field, the
  field keeps what it had, and the keys after it go on in their order. The stocktaking file, read
  back with dbfread, holds "5 Gutschein": neither a "?" nor another letter in the euro's place;
- "Gutschein 10 \u20ac f\u00fcr Caf\u00e9" typed in one burst: the hint still stands at the field once
  the whole text is typed (the screenshot shows it) and goes when Enter leaves the field; stored
  "Gutschein 10  f\u00fcr Caf\u00e9";
- a stock folder written the Windows way (C:\\...\\nowhere\\ware) that is not there: "Didavero neu"
  tells the missing stock file in its own box (Qt's box gives its text to no outside reader: the
  screenshot shows the path as this machine writes it, with "/" only), and nothing is made there.

    typed_and_shown.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 every check held, 1 a check failed, 77 skipped (a tool is missing).
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from dialog_keys import keys_of  # noqa: E402
from full_disk_common import told  # noqa: E402
from pool_common import Program, check, outcome, settle, test_arguments, write_settings  # noqa: E402
from scan_burst import Display, wait_quiet, wait_window, xdo  # noqa: E402

NEW_ARTICLE = "Artikel-Neuanlage"
NEW_STOCKTAKING = "^ Didavero neu:$"
NO_STOCK_FILE = "^Didavero Neu:$"
TEXT = "5{EuroSign} Gutschein"
WANTED = "5 Gutschein"
# "Gutschein 10 EUR fuer Cafe" with its umlaut and accent, the accent by its dead key.
VOUCHER = "Gutschein 10 {EuroSign} f{udiaeresis}r Caf{dead_acute}e"
VOUCHER_STORED = "Gutschein 10  f\u00fcr Caf\u00e9"


def articles(path):
    """Article number -> article text, as an independent reader sees them (code page 850)."""
    import dbfread
    return {r["ARTNUM"].strip(): r["ARTBEZ"].rstrip() for r in dbfread.DBF(path, encoding="cp850")}


def tooltips(env):
    """The visible windows that say they are tool tips (Qt marks its tool tip windows so)."""
    found = []
    for w in xdo(env, "search", "--onlyvisible", "--name", "", check=False).split():
        kind = subprocess.run(["xprop", "-id", w, "_NET_WM_WINDOW_TYPE"], env=env, capture_output=True,
                              text=True).stdout
        if "_NET_WM_WINDOW_TYPE_TOOLTIP" in kind:
            found.append(w)
    return found


def start(args, env, prefix, settings=None):
    folder = tempfile.mkdtemp(prefix=prefix)
    subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), folder, "3"], check=True)
    if settings:
        write_settings(folder, **settings)
    return folder, Program(os.path.abspath(args.program), folder, env)


def shoot(args, app, name):
    if args.shots:
        app.shot(os.path.join(args.shots, f"typed-and-shown-{name}.png"))


def euro_refused(args, env):
    folder, app = start(args, env, "korvan-typed-")
    data = os.path.join(folder, "INVENT42.DBF")
    try:
        app.key("shift")  # the start picture goes
        settle()
        # 0 ms per key: the number and the product group by hand, then the text and F2 in one burst;
        # the saved article's dialog opens again for the next one.
        app.key("F5")
        check(bool(wait_window(env, NEW_ARTICLE)), "F5 opens the new-article dialog")
        app.key(*keys_of("9001\n\n"), delay=150)
        app.key(*keys_of(TEXT + "{F2}"), delay=0)
        wait_quiet(data)
        check(bool(wait_window(env, NEW_ARTICLE)), "the new-article dialog is open again after F2")
        got = articles(data)
        check(got.get("9001") == WANTED, f"0 ms per key: the euro sign is refused, the rest kept in order "
                                          f"(read {got.get('9001')!r})")

        # 5 ms per key, the number and the text in one burst, a pause right after the euro sign to
        # see its hint.
        before = set(tooltips(env))
        head, tail = TEXT.split("{EuroSign}")
        app.key(*keys_of("9002\n\n" + head + "{EuroSign}"), delay=5)
        settle()
        shoot(args, app, "euro-hint")
        hint = [w for w in tooltips(env) if w not in before]
        check(bool(hint), "a hint shows at the field right after the euro sign")
        app.key(*keys_of(tail + "{F2}"), delay=5)
        wait_quiet(data)
        got = articles(data)
        check(got.get("9002") == WANTED, f"5 ms per key: the euro sign is refused, the rest kept in order "
                                          f"(read {got.get('9002')!r})")
        # The whole text in one burst, then a look at the screen: the hint is still there.
        check(bool(wait_window(env, NEW_ARTICLE)), "the new-article dialog is open again after F2")
        app.key(*keys_of("9003\n\n"), delay=150)
        before = set(tooltips(env))
        app.key(*keys_of(VOUCHER), delay=5)
        settle()
        shoot(args, app, "euro-hint-after-text")
        hint = [w for w in tooltips(env) if w not in before]
        check(bool(hint), "the hint at the euro sign still stands once the text after it is typed")
        app.key("Return")
        settle()
        check(not [w for w in hint if w in tooltips(env)], "the hint goes when Enter leaves the field")
        app.key("F2")
        wait_quiet(data)
        got = articles(data)
        check(got.get("9003") == VOUCHER_STORED, f"the text after the euro sign stored in order "
                                                  f"(read {got.get('9003')!r})")
        check(bool(wait_window(env, NEW_ARTICLE)), "the new-article dialog is open again after F2")
        app.key("Escape")
        settle()
        shoot(args, app, "after-euro")
        check(not app.visible(NEW_ARTICLE), "Esc ends the new-article dialog")
        check(app.proc.poll() is None, "the program goes on")
        check(sorted(got) == ["1001", "1002", "1003", "9001", "9002", "9003"],
              f"three articles added (read {sorted(got)})")
        raw = open(data, "rb").read()
        check(b"5? Gutschein" not in raw and b"5\xd5 Gutschein" not in raw, "no stand-in for the euro sign written")
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def windows_form(path):
    """The folder as a setting written the Windows way names it: drive C:, backslashes, capitals."""
    return "C:" + path.replace("/", "\\").upper()


def missing_stock_folder(args, env):
    """The stock folder is not there at the start: the open says so in its own box."""
    work = tempfile.mkdtemp(prefix="korvan-shown-")
    missing = os.path.join(work, "nowhere", "ware")
    folder, app = start(args, env, "korvan-shown-start-",
                        {"INVQUELL": ("C:" + missing.replace("/", "\\")).ljust(80), "INVLNAME": "MLAGER"})
    try:
        told(app, "^Didavero .*ffnen:$", [], f"the missing stock folder {missing} is told at the start",
             lambda: shoot(args, app, "missing-stock-folder"))
        settle()
        check(app.proc.poll() is None, "the program goes on")
        check(not os.path.exists(os.path.join(work, "nowhere")), "nothing made for the stock folder")
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


def missing_stock_file(args, env):
    """The stock folder is there, its stock file is not: "Didavero neu" says so in its own box."""
    work = tempfile.mkdtemp(prefix="korvan-shown-")
    ware = os.path.join(work, "nowhere", "ware")
    os.makedirs(ware)
    folder, app = start(args, env, "korvan-shown-start-",
                        {"INVQUELL": windows_form(ware).ljust(80), "INVLNAME": "MLAGER"})
    data = os.path.join(folder, "INVENT42.DBF")
    try:
        before = open(data, "rb").read()
        app.key("shift")
        app.key("alt+d")
        app.key("n")  # Didavero Neu/Abschluss, Didavero neu
        dialog = wait_window(env, NEW_STOCKTAKING)
        check(bool(dialog), "Didavero neu opens its dialog")
        if not dialog:
            return
        settle()
        shoot(args, app, "new-stocktaking")
        app.key("F2")
        told(app, NO_STOCK_FILE, [dialog], f"the missing stock file {ware}/MLAGER.DBF is told in its own box",
             lambda: shoot(args, app, "no-stock-file"))
        settle()
        check(not app.visible(NEW_STOCKTAKING), "the dialog has ended")
        check(app.proc.poll() is None, "the program goes on")
        check(os.listdir(ware) == [], f"nothing made in the stock folder ({os.listdir(ware)})")
        check(open(data, "rb").read() == before, "the stocktaking file is as it was")
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = test_arguments("setxkbmap", "xprop")
    disp = Display(args.display, screen="1024x768")
    try:
        env = disp.env()
        subprocess.run(["setxkbmap", "de"], env=env, check=True)
        euro_refused(args, env)
        missing_stock_folder(args, env)
        missing_stock_file(args, env)
    finally:
        disp.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
