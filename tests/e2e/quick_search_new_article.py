#!/usr/bin/python3
"""A quick-search text that matches nothing, taken into a new article, through the real window
system (Xvfb, openbox, xdotool): after the new-article dialog, left with Esc, stored with F2 or
closed by the window manager, the main window works again, further keys search as before, its menu
opens, and a stored article is in the stocktaking file (read with an independent dBASE reader).

    quick_search_new_article.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import settle, wait_gone  # noqa: E402
from scan_burst import Display, need_tools, skip, start, stop, wait_window, wait_quiet, xdo  # noqa: E402

QUESTION = "Artikel Suche"
NEW_ARTICLE = "Artikel-Neuanlage"
SETTINGS = "Parameter und Einstellungen"

# How the new-article dialog ends: the keys typed into it, and whether article Q is stored then.
CASES = [
    ("left with Esc", ["Escape"], False),
    ("stored with F2", ["Return", "Return", "N", "e", "u", "F2"], True),
    ("closed by the window manager", ["alt+F4"], False),
]

# Keys typed at the main window after the dialog: searches that find something ("100", then "AR"
# of the names "Artikel ..."), with the text emptied between them.
AFTER = ["1", "0", "0", "BackSpace", "BackSpace", "BackSpace", "a", "r"]


def gone(env, name, timeout=None):
    """Whether the window has gone, waited for while the program is at work (`timeout` is not
    used)."""
    return wait_gone(env, name)


def keys(env, names, pause=None):
    """Each key, handled before the next (settle; `pause` is not used)."""
    for k in names:
        xdo(env, "key", k)
        settle()


def articles(path):
    import dbfread
    return {r["ARTNUM"].strip(): (r["ARTBEZ"] or "").strip()
            for r in dbfread.DBF(path, char_decode_errors="replace")}


def shot(env, shots, name):
    if shots:
        subprocess.run(["import", "-window", "root", os.path.join(shots, name + ".png")], env=env, check=False)


def run_case(program, env, name, dialog_keys, stored, shots):
    folder = tempfile.mkdtemp(prefix="korvan-newart-")
    tag = name.replace(" ", "-")
    try:
        app, main = start(program, env, folder, 5)
        try:
            if not main:
                return "the main window did not appear"
            # The first key only takes the start picture away.
            keys(env, ["shift"])
            keys(env, ["space", "q"])
            if not wait_window(env, QUESTION):
                return "the question whether to create the article did not come"
            # "Nein" is the default button: the other one is a Tab away.
            keys(env, ["Tab", "space"])
            if not wait_window(env, NEW_ARTICLE):
                return "\"Ja\" did not open the new-article dialog"
            settle()
            shot(env, shots, tag + "-dialog")
            keys(env, dialog_keys)
            if not gone(env, NEW_ARTICLE):
                return "the new-article dialog did not close"
            settle()
            shot(env, shots, tag + "-after-dialog")
            keys(env, AFTER)
            settle()
            if app.poll() is not None:
                return f"the program ended ({app.returncode}) on the keys after the dialog"
            shot(env, shots, tag + "-after-keys")
            keys(env, ["alt+o", "p"])
            if not wait_window(env, SETTINGS):
                return "the main window's menu did not respond (the settings did not open)"
            shot(env, shots, tag + "-menu")
            keys(env, ["Escape"])
            settle()
            if app.poll() is not None:
                return f"the program ended ({app.returncode})"
            data = os.path.join(folder, "INVENT42.DBF")
            wait_quiet(data)
            found = articles(data)
            if stored and found.get("Q") != "Neu":
                return f"article Q is not stored with its description (found {found.get('Q')!r})"
            if not stored and "Q" in found:
                return "article Q was stored although the dialog was left with Esc"
            if os.path.exists(os.path.join(folder, "QVDERROR.LOG")):
                return "an error log was written"
            return ""
        finally:
            stop(app)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--display", default=os.environ.get("KORVAN_E2E_DISPLAY", ""))
    ap.add_argument("--shots", default="", help="a folder for screenshots of each step")
    args = ap.parse_args()
    need_tools()
    args.program = os.path.abspath(args.program)
    if not os.path.exists(args.program):
        skip(f"{args.program} is not built")
    disp = Display(args.display)
    failed = 0
    try:
        for name, dialog_keys, stored in CASES:
            problem = run_case(args.program, disp.env(), name, dialog_keys, stored, args.shots)
            failed += bool(problem)
            print(f"{name}: {'ok' if not problem else 'FAILED: ' + problem}", flush=True)
    finally:
        disp.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
