#!/usr/bin/python3
"""The main window's menus with the keyboard, through the real window system (Xvfb, openbox,
xdotool): an open menu owns the keys until it closes.

    menu_keys.py --program build/korvan42 [--display :N]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import settle  # noqa: E402
from scan_burst import Display, need_tools, skip, start, stop, wait_window, xdo  # noqa: E402

QUIT = "Programm Ende"
SETTINGS = "Parameter und Einstellungen"
NOT_FOUND = "Artikel Suche"

# Keys typed on the main window, the window that must appear (or None), windows that must not.
CASES = [
    ("Esc closes the open menu, not the program", ["alt+o", "Escape"], None, [QUIT, NOT_FOUND]),
    ("a mnemonic runs its item", ["alt+o", "p"], SETTINGS, [QUIT, NOT_FOUND]),
    ("Down and Return run the marked item", ["alt+o", "Down", "Down", "Return"], SETTINGS, [QUIT, NOT_FOUND]),
    ("Esc in a menu opened from the bar", ["alt+o", "Escape", "Escape"], None, [QUIT, NOT_FOUND]),
]


def visible(env, name):
    return bool(xdo(env, "search", "--onlyvisible", "--name", name, check=False).split())


def run_case(program, env, keys, expect, forbidden):
    folder = tempfile.mkdtemp(prefix="korvan-menu-")
    try:
        app, main = start(program, env, folder, 5)
        try:
            if not main:
                return "the main window did not appear"
            # The first key only takes the start picture away.
            xdo(env, "key", "shift")
            settle()
            for k in keys:
                xdo(env, "key", k)
                settle()
            if expect and not wait_window(env, expect):
                return f"\"{expect}\" did not open"
            settle()
            shown = [f for f in forbidden if visible(env, f)]
            if shown:
                return "shown: " + ", ".join(shown)
            return ""
        finally:
            stop(app)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_all(cases):
    """Runs each case on a program of its own (--program, --display from the command line)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--display", default=os.environ.get("KORVAN_E2E_DISPLAY", ""))
    args = ap.parse_args()
    need_tools()
    if not os.path.exists(args.program):
        skip(f"{args.program} is not built")
    disp = Display(args.display)
    failed = 0
    try:
        for name, keys, expect, forbidden in cases:
            problem = run_case(args.program, disp.env(), keys, expect, forbidden)
            failed += bool(problem)
            print(f"{name}: {'ok' if not problem else 'FAILED: ' + problem}", flush=True)
    finally:
        disp.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(run_all(CASES))
