#!/usr/bin/python3
"""The keys the main window names, through the real window system (Xvfb, openbox, xdotool): F10
opens the menu bar with its first menu, Alt+X opens "Extras", and each letter in a menu reaches
one item.

    desktop_keys.py --program build/korvan42 [--display :N]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from menu_keys import NOT_FOUND, QUIT, SETTINGS, run_all  # noqa: E402

CSV_IMPORT = "Daten-Import"
MONITOR = "Zelvanor Monitor"
EXPORT = "Didavero-Export"
POOL_UPDATE = "Artikelpool Update"
PHOTO_BAGS = "Foto-Taschen"

# Keys typed on the main window, the window that must appear (or None), windows that must not.
CASES = [
    ("F10 opens the first menu, Right walks to Optionen", ["F10"] + ["Right"] * 5 + ["p"], SETTINGS,
     [QUIT, NOT_FOUND]),
    ("Esc closes the menu F10 opened, not the program", ["F10", "Escape"], None, [QUIT, NOT_FOUND, SETTINGS]),
    ("Alt+X opens Extras: M the monitor", ["alt+x", "m"], MONITOR, [CSV_IMPORT, QUIT, NOT_FOUND]),
    ("Alt+X and I: the CSV import", ["alt+x", "i"], CSV_IMPORT, [QUIT, NOT_FOUND]),
    ("Optionen E: the export", ["alt+o", "e"], EXPORT, [PHOTO_BAGS, QUIT, NOT_FOUND]),
    ("Optionen F: the photo bags", ["alt+o", "f"], PHOTO_BAGS, [EXPORT, QUIT, NOT_FOUND]),
    ("Optionen U: the pool update", ["alt+o", "u"], POOL_UPDATE, [QUIT, NOT_FOUND]),
]


if __name__ == "__main__":
    sys.exit(run_all(CASES))
