#!/usr/bin/python3
"""Dead keys in the file dialogs, through the real window system (Xvfb, openbox, German layout,
xdotool): a file name typed with ^ e, ´ e and ` a into the export's and the backup's file dialog
(0 and 5 ms per key) names the file written "caf-ê-é-à", as the same keys give "ê", "é" and "à"
in the program's own fields. The folder is listed and the backup archive opened with Python's own
readers.

    dead_keys.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_support import display  # noqa: E402
from keys_in_order import (backup_members, label, on_fresh_run, open_backup_file_dialog,  # noqa: E402
                           open_export_file_dialog, wait_written)
from pool_common import check, outcome, settle, test_arguments  # noqa: E402
from scan_burst import xdo  # noqa: E402

NAME = "caf-\u00ea-\u00e9-\u00e0"
# The keys of the German layout that type it after "caf-": a dead key, then its letter.
DEAD_KEYS = ("dead_circumflex", "e", "minus", "dead_acute", "e", "minus", "dead_grave", "a")


def name_typed(run, delay, open_dialog, suffix):
    """Opens the file dialog; Ctrl+A, a sub folder, the name with its dead keys and the suffix,
    `delay` ms per key, Enter. Answers the folder (None when the dialog did not show)."""
    folder = os.path.join(run.folder, "ausgabe")
    os.makedirs(folder)
    if not open_dialog(run):
        return None
    settle()
    xdo(run.env, "key", "ctrl+a")
    xdo(run.env, "type", "--delay", str(delay), folder + "/caf-")
    xdo(run.env, "key", "--delay", str(delay), *DEAD_KEYS)
    xdo(run.env, "type", "--delay", str(delay), suffix)
    settle()
    run.shot(f"dead-keys{suffix}-{delay}")
    xdo(run.env, "key", "Return")
    return folder


def named(folder, suffix):
    return sorted(f for f in os.listdir(folder) if f.lower().endswith(suffix.lower()))


def export_name(run, delay):
    out = name_typed(run, delay, open_export_file_dialog, ".INV")
    if not out:
        return
    target = os.path.join(out, NAME + ".INV")
    filled = wait_written(target) and os.path.getsize(target) > 0
    written = named(out, ".inv")
    check(written == [NAME + ".INV"] and filled,
          label(run, f"dead keys at {delay} ms per key in the export's file dialog name the file (written: {written})"))


def backup_name(run, delay):
    out = name_typed(run, delay, open_backup_file_dialog, ".zip")
    if not out:
        return
    members = backup_members(run, os.path.join(out, NAME + ".zip"))
    written = named(out, ".zip")
    made = any(n.upper().endswith("INVENT42.DBF") for n in members)
    check(written == [NAME + ".zip"] and made,
          label(run, f"dead keys at {delay} ms per key in the backup's file dialog name the archive (written: "
                     f"{written}, members: {members})"))


def main():
    args = test_arguments("setxkbmap")
    with display(args, "de") as env:
        for case, delay in ((export_name, 0), (export_name, 5), (backup_name, 5)):
            on_fresh_run(args, env, False, lambda run, c=case, d=delay: c(run, d))
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
