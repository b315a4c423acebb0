#!/usr/bin/python3
"""Keys that answer the program's message boxes, typed in one go with the key that brings the box
up, through the real window system (Xvfb, openbox, German layout, xdotool), idle and with the
program pinned to one busy processor; the stocktaking file and the order files are read back with
independent readers:

- J and N answer "Programm Ende:", "Artikel Suche:", "Bestände löschen:" and "Didavero
  Indexdatei:" (0 and 5 ms per key, small and capital letters);
- Enter and Esc typed 0 ms after the menu letter that brings up "Bestände löschen:" answer it,
  and a second Esc typed with the one that closes a menu is the menu bar's, not the main window's.

    box_keys.py --program build/korvan42 [--display :N] [--busy] [--shots DIR]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from damaged_files import ERROR_BOX, NUMBERS, OPENED, ORDER_QUESTION, Start, first_order_holds, leaf_out_of_order  # noqa: E402
import e2e_support  # noqa: E402
from e2e_support import display  # noqa: E402
from keys_in_order import busy_arguments, busy_states, label, on_fresh_run  # noqa: E402
from pool_common import check, outcome, settle  # noqa: E402
from scan_burst import wait_window, xdo  # noqa: E402

QUIT = "Programm Ende"
BACKUP = "Datensicherung"
SEARCH = "Artikel Suche"
NEW_ARTICLE = "Artikel-Neuanlage"
ZERO = "Bestände löschen"


def burst(run, delay, *keys):
    xdo(run.env, "key", "--delay", str(delay), *keys)
    settle()


def quit_question(run, delay, letter):
    """Esc in the main window and the letter at once: N ends the program, J leaves with a backup
    (its dialog shows)."""
    run.app.key("shift")
    settle()
    burst(run, delay, "Escape", letter)
    if letter.lower() == "n":
        ended = e2e_support.ended(run.app.proc)
        check(ended, label(run, f"Esc and {letter} {delay} ms apart: \"{QUIT}:\" answered No, the program ended"))
    else:
        shown = bool(wait_window(run.env, BACKUP))
        run.shot(f"quit-{letter}-{delay}")
        check(shown and not run.app.visible(QUIT),
              label(run, f"Esc and {letter} {delay} ms apart: \"{QUIT}:\" answered Ja, the backup dialog shows"))


def search_question(run, delay):
    """A code the scan dialog does not find, its Enter and the letter at once: N leaves the scan
    dialog waiting for the next code, J opens the new article with it."""
    for letter, wanted in (("n", None), ("J", NEW_ARTICLE)):
        run.app.key("F2")
        if not wait_window(run.env, "erfassen"):
            check(False, label(run, "the scan dialog opens"))
            return
        settle()
        burst(run, delay, "9", "9", "9", "9", "Return", letter)
        if wanted:
            wait_window(run.env, wanted)
        asked = bool(run.app.visible(SEARCH))
        new = bool(run.app.visible(NEW_ARTICLE))
        run.shot(f"search-{letter}-{delay}")
        check(not asked and new == bool(wanted),
              label(run, f"a code not found, Enter and {letter} {delay} ms apart: \"{SEARCH}:\" answered "
                         f"(still asked: {asked}, new article: {new})"))
        for _ in range(4):
            if not any(run.app.visible(t) for t in ("erfassen", NEW_ARTICLE, SEARCH)):
                break
            xdo(run.env, "key", "Escape")
            settle()


def zero_question(run, delay, rounds=2):
    """Optionen, and the letter of "Bestandswerte auf Null" with the answer at once: Esc and N
    decline, the counts stay; Enter says Ja, and Ja to the second question zeroes the counts. The
    answers are lost only now and then when they go astray: each is given more than once."""
    for _ in range(rounds):
        zero_round(run, delay)


def zero_round(run, delay):
    run.app.key("F2")
    if not wait_window(run.env, "erfassen"):
        check(False, label(run, "the scan dialog opens"))
        return
    settle()
    run.app.key("1", "0", "0", "1", "Return")
    settle()
    run.app.key("5", "Return")
    run.app.key("Escape")
    counted = run.counts()
    check(counted == {"1001": 5}, label(run, f"a count before the questions (read {counted})"))
    for answer in ("Escape", "n", "Escape"):
        run.app.key("alt+o")
        burst(run, delay, "b", answer)
        asked = bool(run.app.visible(ZERO))
        got = run.counts()
        run.shot(f"zero-{answer}-{delay}")
        check(not asked and got == counted,
              label(run, f"the menu letter and {answer} {delay} ms apart: \"{ZERO}:\" declined "
                         f"(still asked: {asked}, read {got})"))
        if asked:
            xdo(run.env, "key", "Escape")
            settle()
    run.app.key("alt+o")
    burst(run, delay, "b", "Return")
    run.app.key("Return")  # Ja to the second question, typed after a while
    settle()
    asked = bool(run.app.visible(ZERO))
    got = run.counts()
    run.shot(f"zero-Return-{delay}")
    check(not asked and got == {},
          label(run, f"the menu letter and Enter {delay} ms apart, Enter to the second question: the counts "
                     f"are zero (still asked: {asked}, read {got})"))


def order_question(args, env, delay):
    """A search meets a damaged order file and asks; J typed with the search's keys reorganises."""
    program = os.path.abspath(args.program)
    s = Start(program, env, args.shots, "letters-leaf", lambda folder: leaf_out_of_order(program, env, folder))
    try:
        main = s.app.window(OPENED)
        if not main:
            check(False, "the file with a damaged order opens")
            return
        settle()
        s.answer(main, "shift")
        settle()
        xdo(env, "key", "--delay", "80", "1", "1", "5")
        xdo(env, "key", "--delay", str(delay), "0", "j")
        settle()
        s.shot("answered")
        asked = bool(s.app.visible(ORDER_QUESTION))
        check(not asked and s.app.proc.poll() is None and first_order_holds(s.folder, NUMBERS),
              f"the search and J {delay} ms apart: \"{ORDER_QUESTION}:\" answered Ja, the order files are "
              f"built anew (still asked: {asked})")
        check(not s.app.visible(ERROR_BOX), "the search and J: no error box")
    finally:
        s.close()


def menu_closed_by_esc(run):
    """Optionen, then Esc twice at once: the first closes the menu, the second leaves the menu bar;
    the main window is not asked to quit."""
    run.app.key("alt+o")
    burst(run, 0, "Escape", "Escape")
    asked = bool(run.app.visible(QUIT))
    check(not asked and run.app.proc.poll() is None,
          label(run, f"Esc twice at once in an open menu: the menu closes, no quit question (asked: {asked})"))
    if asked:
        xdo(run.env, "key", "Escape")
        settle()


def search_and_zero(run, delay):
    search_question(run, delay)
    # The menu's answers at 0 ms, where they went astray; 5 ms later they never did.
    if delay == 0:
        zero_question(run, delay)
        menu_closed_by_esc(run)


def main():
    args = busy_arguments("setxkbmap")
    with display(args, "de") as env:
        for busy in busy_states(args):
            for delay, letter in ((0, "N"),) if busy else ((0, "n"), (5, "J")):
                on_fresh_run(args, env, busy, lambda run, d=delay, k=letter: quit_question(run, d, k))
            for delay in (0,) if busy else (0, 5):
                on_fresh_run(args, env, busy, lambda run, d=delay: search_and_zero(run, d))
        order_question(args, env, 0)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
