#!/usr/bin/python3
"""Alt and a menu's letter, then an item's letter typed at once, open the item, through the real
window system (Xvfb at 1024x768, openbox, xdotool), idle and with the program pinned to one busy
processor:

- Alt+O, P (the settings) and Alt+E, E (the scan dialog), the item's letter 0 and 5 ms after the
  menu's, and while the program is held up (stopped with SIGSTOP, the keys typed, then let go on, so
  that it reads them in one go, as a slow machine does);
- each also right after the monitor was opened anew (Alt+M): the monitor is a window to look at
  and leaves the keyboard with the main window. (Activated by the window manager, it once took the
  keys typed after it, there the menu's letter opened nothing and the item's letter went to the
  main window's quick search; on a loaded machine the monitor of the start did the same to the
  first keys typed.)

Each way is typed three times; every time the item's window must open, and nothing else (no quit
question, no article search).

    menu_letters.py --program build/korvan42 [--display :N] [--busy] [--shots DIR]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import os
import signal
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_support import close_all, display, shown, wait_for_window  # noqa: E402
from keys_in_order import busy_arguments, busy_states, label, on_fresh_run  # noqa: E402
from pool_common import check, outcome, settle  # noqa: E402
from scan_burst import xdo  # noqa: E402

MONITOR = "Zelvanor Monitor"
# The menu's letter, the item's letter, the window the item opens.
ITEMS = (("alt+o", "p", "Parameter und Einstellungen"), ("alt+e", "e", "erfassen"))
# Windows a stray key could open: the items' own, the quit question, the article search.
SHOWN = tuple(title for _, _, title in ITEMS) + ("Programm Ende", "Artikel Suche")
# Milliseconds between the menu's letter and the item's; None: typed while the program is held up.
WAYS = (0, 5, None)
TIMES = 3


def type_letters(run, menu, item, way):
    args = ["key", "--delay", str(way or 0), menu, item]
    if way is not None:
        xdo(run.env, *args)
        return
    run.app.proc.send_signal(signal.SIGSTOP)
    try:
        xdo(run.env, *args)
        time.sleep(0.2)
    finally:
        run.app.proc.send_signal(signal.SIGCONT)


def letters(run):
    check(bool(run.app.window(MONITOR)), label(run, "the monitor shows"))
    run.app.key("shift")  # the start picture goes
    settle()
    for monitor_anew in (False, True):
        for menu, item, title in ITEMS:
            for way in WAYS:
                how = ((f"Alt+M, then " if monitor_anew else "") + f"{menu}, {item} "
                       + ("held up" if way is None else f"{way} ms apart"))
                missed = []
                for n in range(TIMES):
                    xdo(run.env, "windowactivate", "--sync", run.app.main, check=False)
                    settle()
                    if monitor_anew:
                        run.app.key("alt+m")
                        wait_for_window(run.env, MONITOR)
                        settle()
                    type_letters(run, menu, item, way)
                    opened = wait_for_window(run.env, title)
                    settle()
                    others = [t for t in shown(run, SHOWN) if t != title]
                    if not opened or others:
                        missed.append(f"{n + 1}: {'opened' if opened else 'did not open'}, also shown {others}")
                        run.shot(f"letters-{menu}-{item}-{way}{'-monitor' if monitor_anew else ''}-{n + 1}")
                    close_all(run, SHOWN)
                check(not missed, label(run, f"{how}: \"{title}\" opens each of {TIMES} times {missed}"))


def main():
    args = busy_arguments()
    with display(args, screen="1024x768") as env:
        for busy in busy_states(args):
            on_fresh_run(args, env, busy, letters)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
