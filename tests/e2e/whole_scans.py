#!/usr/bin/python3
"""A scan typed right after Esc ends a dialog is kept whole or dropped whole, never cut, through
the real window system (Xvfb, openbox, German layout, xdotool), idle and with the program pinned to
one busy processor. After each of the counting dialogs (F2, F3, F4, F9, the count the quick
search opens) Esc is typed, and an 8-digit code with its Enter at 10 ms per key follows 0 to 45 ms
later, some with a pause of 60 to 110 ms inside the code as a loaded machine makes. Every tail of
each code is an article of its own, so a code cut in two finds another article: the stocktaking
file is read back with an independent reader after each scan, and a count may land on the code
typed or nowhere.

    whole_scans.py --program build/korvan42 [--display :N] [--busy] [--shots DIR]

Exit codes: 0 every scan kept or dropped whole, 1 a scan was cut, 77 skipped (a tool is missing).
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_support import close_all, display, shown  # noqa: E402
from keys_in_order import busy_arguments, busy_states, label, on_fresh_run  # noqa: E402
from pool_common import check, outcome, settle  # noqa: E402
from scan_burst import wait_window, xdo  # noqa: E402

CODES = ("80052350", "32169593", "53428808", "83725623")
# Every code, every tail of it (what a cut code would find) and the article the quick search opens.
ARTICLES = tuple(sorted({c[i:] for c in CODES for i in range(len(c) - 1)} | {"1001"}))

# The dialogs: the keys that open one from the main window and its title.
DIALOGS = (
    ("F2", ["F2"], "erfassen"),
    ("F3", ["F3"], "Schnell Scan"),
    ("F4", ["F4"], "Express-Scan"),
    ("F9", ["F9"], "Korrektur"),
    ("the quick search's count", ["1", "0", "0", "1", "Return"], "erfassen"),
)
# What a dialog that stays open shows: a count on an article, or a code it did not find.
SHOWN = ("erfassen", "Artikel Suche", "Schnell Scan", "Express-Scan", "Korrektur")
# Milliseconds from Esc to the code's first key, and a pause inside the code after the key at
# that position (none: 0).
TIMINGS = ((0, 0, 0), (10, 3, 80), (25, 6, 110))


def scan_after_esc(run, before, name, opening, title, code, gap, pause_at, pause):
    """Opens the dialog, then Esc and the code at once; answers what became of the code and the
    counts read afterwards."""
    run.app.key(*opening)
    if not wait_window(run.env, title):
        return "the dialog did not open", before
    settle()
    keys = ["key", "Escape", "sleep", "%.3f" % (gap / 1000.0)]
    if pause:
        keys += ["key", "--delay", "10", *code[:pause_at], "sleep", "%.3f" % (pause / 1000.0),
                 "key", "--delay", "10", *code[pause_at:], "Return"]
    else:
        keys += ["key", "--delay", "10", *code, "Return"]
    xdo(run.env, *keys)
    settle()
    open_now = shown(run, SHOWN)
    if open_now == ["erfassen"]:
        # The code reached the main window whole or in part: the quick search opened the count of
        # what it found; a count of 1 shows where.
        run.app.key("1", "Return")
        settle()
    after = run.counts()
    counted = sorted(n for n in set(after) | set(before) if after.get(n) != before.get(n))
    run.shot(f"{name}-{code}-{gap}".replace(" ", "_").replace("'", ""))
    close_all(run, SHOWN, 0.6)
    if counted == [code]:
        return "kept", after
    if not counted and not open_now:
        return "dropped", after
    return f"cut (counted: {counted}, shown: {open_now})", after


def run_dialogs(run):
    run.app.key("shift")  # the start picture goes
    settle()
    n = 0
    counts = run.counts()
    for name, opening, title in DIALOGS:
        for gap, pause_at, pause in TIMINGS:
            code = CODES[n % len(CODES)]
            n += 1
            got, counts = scan_after_esc(run, counts, name, opening, title, code, gap, pause_at, pause)
            inside = f", a pause of {pause} ms after its {pause_at}. key" if pause else ""
            check(got in ("kept", "dropped"),
                  label(run, f"Esc in {name}, {code} {gap} ms later{inside}: whole ({got})"))


def main():
    args = busy_arguments("setxkbmap")
    with display(args, "de") as env:
        for busy in busy_states(args):
            on_fresh_run(args, env, busy, run_dialogs, ARTICLES)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
