#!/usr/bin/python3
"""Keys typed right after the menu letter that opens a dialog reach that dialog, through the real
window system (Xvfb at 1024x768, openbox, German layout, xdotool at exact gaps), idle and with the
program pinned to one busy processor, as the keys typed after F2 do, both while the program is
ready and while it is held up (stopped with SIGSTOP right after the menu opened, the keys typed, then
let go on, so that it reads the letter and every key after it in one go, as a slow machine does):

- Alt+E, then "e" ("erfassen", the scan dialog) and an 8-digit code with its Enter 0, 5, 10 and
  20 ms after the letter (5 ms per key); the quantity follows by hand. Every tail of each code is an
  article of its own, so a code whose first keys went to the main window's quick search counts on
  another article: the stocktaking file is read back with dbfread, and the count must land on the
  code typed, with the quantity typed; one Esc then leaves no scan dialog behind (a second scan
  dialog, opened by keys the main window took, would stay);
- the same with a click on the menu item instead of its letter;
- Alt+E, then "e" and Esc 0, 5 and 10 ms after it: Esc closes the scan dialog, and the main window
  does not ask to quit;
- a click on a button of the main window's button bar, each key after it at 0, 5 and 10 ms per key
  in the same xdotool run: "Eingabe ENTER" and 7 Enter, "Korrektur F9" and 3 Enter, "Satz
  Neuanlage F5" and a new article's number, Enter, Enter, GUTSCHEIN, F2, "Summen F7" and Esc. Each
  is first done at a person's pace, waiting for each window, as the reference: the records that
  changed (read back with dbfread) must be the reference's, no window may be left open, nothing
  may ask to quit.

    menu_item_keys.py --program build/korvan42 [--display :N] [--busy] [--shots DIR]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from dialog_keys import keys_of  # noqa: E402
from e2e_support import BY_HAND, close_all, display, in_one_go, shown, typing_modes  # noqa: E402
from keys_in_order import busy_arguments, busy_states, label, on_fresh_run  # noqa: E402
from pool_common import check, outcome, settle  # noqa: E402
from scan_burst import wait_quiet, wait_window, xdo  # noqa: E402

CODES = ("57919187", "80052350", "32169593", "53428808", "83725623", "46153929")
# Every code and every tail of it: what a code cut in two would find.
ARTICLES = tuple(sorted({c[i:] for c in CODES for i in range(len(c) - 1)}))
SCAN = "erfassen"
QUIT = "Programm Ende"
# Windows a stray key could leave open: the scan dialog, the question about a code not found, the
# quit question.
SHOWN = (SCAN, "Artikel Suche", QUIT)
GAPS = (0, 5, 10, 20)
ESC_GAPS = (0, 5, 10)
# While the program is held up the gaps matter less: fewer of them.
HELD_GAPS = (0, 20)
HELD_ESC_GAPS = (0, 10)


def choose_by_click(run):
    """Clicks "erfassen", the first item of the open menu "Erfassen" (it stands right below the
    menu's title at the left end of the menu bar)."""
    x, y, _, _ = run.app.geometry(run.app.main)
    xdo(run.env, "mousemove", "--sync", str(x + 30), str(y + 35))
    return ["click", "1"]


def typed_after_menu(run, held, *xdo_args):
    """Alt+E opens the menu; then xdotool types in one go, while the program is held up when `held`."""
    run.app.key("alt+e")
    settle()
    in_one_go(run, held, *xdo_args)


def scan_after_menu(run, before, code, gap, quantity, click=False, held=False):
    """Alt+E, then the item and the code `gap` ms later in one go; the quantity by hand. Answers a
    problem (empty when the count landed whole) and the counts read afterwards."""
    choose = choose_by_click(run) if click else ["key", "e"]
    typed_after_menu(run, held, *choose, "sleep", "%.3f" % (gap / 1000.0), "key", "--delay", "5", *code, "Return")
    settle()
    run.app.key(str(quantity), "Return")
    after = run.counts()
    counted = {n: after.get(n, 0) - before.get(n, 0) for n in set(after) | set(before)
               if after.get(n) != before.get(n)}
    run.shot(f"scan-{'held-' if held else ''}{'click' if click else 'letter'}-{gap}-{code}")
    xdo(run.env, "key", "Escape")
    settle()
    left = shown(run, SHOWN)
    close_all(run, SHOWN, 0.6)
    problems = []
    if counted != {code: quantity}:
        problems.append(f"counted {counted}")
    if left:
        problems.append(f"still shown after one Esc: {left}")
    return "; ".join(problems), after


def esc_after_menu(run, gap, held=False):
    """Alt+E, then the item and Esc `gap` ms later in one go."""
    typed_after_menu(run, held, "key", "e", "sleep", "%.3f" % (gap / 1000.0), "key", "Escape")
    settle()
    left = shown(run, SHOWN)
    run.shot(f"esc-{'held-' if held else ''}{gap}")
    close_all(run, SHOWN, 0.6)
    return left


# The main window's button bar: eight buttons of an eighth of the width each, right above the
# status boxes at the window's bottom. Each case: the button's place in the bar, what is typed after
# the click ("{name}" an xdotool key, "#" the new article's number), the windows it opens.
BAR_ABOVE_BOTTOM = 36
BUTTON_CASES = (
    ("Eingabe ENTER", 0, "7\n", ()),
    ("Korrektur F9", 6, "3\n", ("Korrektur",)),
    ("Summen F7", 4, "{Escape}", ("Summen Ermittlung",)),
    ("Satz Neuanlage F5", 1, "#\n\nGUTSCHEIN{F2}", ("Artikel-Neuanlage",)),
)
BUTTON_DELAYS = (0, 5, 10)
HELD_BUTTON_DELAYS = (0,)
# Windows a case may leave open: its own, a scan dialog or "Artikel-Info" opened by stray keys, the
# quit question.
BUTTON_SHOWN = ("Korrektur", "Summen Ermittlung", "Artikel-Neuanlage", "Artikel-Info", *SHOWN)


def records(run):
    """Article number -> what the cases change, as an independent reader sees it."""
    import dbfread
    wait_quiet(run.data)
    return {r["ARTNUM"].strip(): ((r["ARTBEZ"] or "").rstrip(), (r["WGRUPP"] or "").rstrip(), r["STSATZ"],
                                  r["IVSTK"] or 0.0, r["IVKOR"] or 0.0)
            for r in dbfread.DBF(run.data, encoding="cp850")}


def changed(before, after, number):
    """The records that changed or came, with the count and the correction added; the new
    article's number written "#"."""
    out = {}
    for n, r in after.items():
        old = before.get(n, ("", "", 0, 0.0, 0.0))
        if before.get(n) != r:
            out["#" if n == number else n] = (*r[:3], r[3] - old[3], r[4] - old[4])
    return out


def click_button(run, place, typed, delay, held):
    """Clicks the button and types the keys `delay` ms apart in one xdotool run, while the program
    is held up when `held`."""
    x, y, w, h = run.app.geometry(run.app.main)
    width = w / 8.0
    # No --sync: xdotool waits long for a pointer already where it is sent to.
    args = ["mousemove", str(int(x + place * width + width / 2)), str(y + h - BAR_ABOVE_BOTTOM), "click", "1"]
    if typed:
        args += ["key", "--delay", str(delay), *keys_of(typed)]
    in_one_go(run, held, *args)


def by_hand(run, place, typed, windows):
    """The reference: the click, then each key at a person's pace once the button's window is up."""
    click_button(run, place, "", 0, False)
    for title in windows:
        wait_window(run.env, title)
    settle()
    run.app.key(*keys_of(typed), delay=BY_HAND)
    settle()


def button_bar_cases(run):
    number = 556439
    after = records(run)
    for caption, place, typed, windows in BUTTON_CASES:
        reference = None
        for delay, held in typing_modes(BUTTON_DELAYS, HELD_BUTTON_DELAYS):
            number += 1
            keys = typed.replace("#", str(number))
            before = after
            if delay == BY_HAND:
                by_hand(run, place, keys, windows)
            else:
                click_button(run, place, keys, delay, held)
            after = records(run)
            left = shown(run, BUTTON_SHOWN)
            if left and "Artikel-Neuanlage" in windows and left == ["Artikel-Neuanlage"]:
                left = []  # the new-article dialog stands open for the next article
            run.shot(f"button-{place}-{'hand' if delay == BY_HAND else delay}{'-held' if held else ''}")
            got = changed(before, after, str(number))
            close_all(run, BUTTON_SHOWN)
            if left:
                after = records(run)  # the next case starts from what the closing stored
            if delay == BY_HAND:
                reference = got
                check(not left and run.app.proc.poll() is None,
                      label(run, f"\"{caption}\" and {keys!r} by hand: the reference ({got}, shown: {left})"))
                continue
            how = f"\"{caption}\" clicked and {keys!r} right after it, {delay} ms per key" + (
                ", the program held up" if held else "")
            check(got == reference and not left and run.app.proc.poll() is None,
                  label(run, f"{how}: as by hand (changed {got}, by hand {reference}; shown: {left})"))


def run_cases(run):
    run.app.key("shift")  # the start picture goes
    settle()
    button_bar_cases(run)
    counts = run.counts()
    n = 0
    for held in (False, True):
        how = ", the program held up" if held else ""
        for click in (False, True):
            for gap in (HELD_GAPS if held else GAPS) if not click else (0, 5)[:1 if held else 2]:
                code = CODES[n % len(CODES)]
                quantity = 3 + n % 5
                n += 1
                problem, counts = scan_after_menu(run, counts, code, gap, quantity, click, held)
                by = "a click on \"erfassen\"" if click else "Alt+E, e"
                check(not problem, label(run, f"{by} and {code} {gap} ms later{how}: the scan dialog counts "
                                              f"{quantity} on it{' (' + problem + ')' if problem else ''}"))
        for gap in HELD_ESC_GAPS if held else ESC_GAPS:
            left = esc_after_menu(run, gap, held)
            check(not left, label(run, f"Alt+E, e and Esc {gap} ms later{how}: the scan dialog closes, nothing "
                                       f"asked (shown: {left})"))


def main():
    args = busy_arguments("setxkbmap")
    with display(args, "de", screen="1024x768") as env:
        for busy in busy_states(args):
            on_fresh_run(args, env, busy, run_cases, ARTICLES)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
