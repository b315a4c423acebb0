#!/usr/bin/python3
"""A new article typed in one burst, through the real window system (Xvfb at 1024x768, openbox,
German layout, xdotool at exact gaps), idle and with the program pinned to one busy processor:

- F5 opens the new-article dialog; the number, Enter, Enter (the product group left as it is), the
  text and F2 follow in one burst at 0 and at 5 ms per key, and once while the program is held up
  (stopped with SIGSTOP, the burst typed, then let go on, so that it reads every key of the burst in
  one go, as a slow machine does). Each key goes to the field that has the focus when the key before
  it has been handled: the stocktaking file, read back with dbfread, holds the article with the
  number typed and the text typed, and nothing else new; the dialog is open again for the next one;
- F2 opens the scan dialog; a code it does not find, Enter, J (Ja to "Artikel Suche:", the
  new-article dialog opens with the code), Enter, Enter, the text and F2 in one burst at 0 and 5 ms
  per key, and once with J and what follows it typed into the box while the program is held up
  (the window system addresses them all to the box, which J ends): the article is stored with the
  code and the text typed;
- dead keys in the dialog's text fields: the number, Enter, then k, ^ e, acute e, grave a, AltGr+q,
  AltGr+m, AltGr+e (the euro sign, refused), z into the product group, the text and the
  description (Enter between them), F2, typed at a person's pace as the reference, then at 0, 5 and
  10 ms per key and while the program is held up: stored as by hand, the text "k\u00ea\u00e9\u00e0@\u00b5z";
- the dialog's "Speichern F2" clicked right after a first article was typed, the next article's
  number, Enter, Enter, text and F2 right after the click (0, 5 and 10 ms per key, and held up):
  both stored as typed, nothing else.

    new_article_burst.py --program build/korvan42 [--display :N] [--busy] [--shots DIR]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from dialog_keys import keys_of  # noqa: E402
from e2e_support import BY_HAND, close_all, display, in_one_go, typing_modes  # noqa: E402
from keys_in_order import busy_arguments, busy_states, label, on_fresh_run  # noqa: E402
from pool_common import check, outcome, settle  # noqa: E402
from scan_burst import wait_quiet, wait_window, xdo  # noqa: E402

NEW_ARTICLE = "Artikel-Neuanlage"
SCAN = "erfassen"
SEARCH = "Artikel Suche"
TEXT = "GUTSCHEIN"
# Each case: the article number, ms per key, whether the program is held up while the burst is typed.
CASES = (("9001", 0, False), ("9002", 5, False), ("9003", 0, True))
# The codes scanned that are not found, ms per key, and whether the box is waited for and answered
# while the program is held up.
SCANNED = (("9101", 0, False), ("9102", 5, False), ("9103", 0, True))


# Per key: at a person's pace (the reference), at 0, 5 and 10 ms, and while the program is held up.
DELAYS = (0, 5, 10)
HELD_DELAYS = (0,)
# k, ^ e, acute e, grave a, AltGr+q, AltGr+m, AltGr+e (the euro sign: no code page 850 form), z.
ACCENTED = ("k{dead_circumflex}e{dead_acute}e{dead_grave}a{ISO_Level3_Shift+q}{ISO_Level3_Shift+m}"
            "{ISO_Level3_Shift+e}z")
ACCENTED_STORED = "k\u00ea\u00e9\u00e0@\u00b5z"
# "Speichern F2" stands at the right end of the dialog's bottom row: from the client area's
# bottom-right corner.
SAVE_FROM_RIGHT, SAVE_FROM_BOTTOM = 55, 14


def articles(path):
    """Article number -> article text, as an independent reader sees them (code page 850)."""
    import dbfread
    return {r["ARTNUM"].strip(): (r["ARTBEZ"] or "").rstrip() for r in dbfread.DBF(path, encoding="cp850")}


def texts(path):
    """Article number -> product group, text and description (code page 850)."""
    import dbfread
    return {r["ARTNUM"].strip(): tuple((r[f] or "").rstrip() for f in ("WGRUPP", "ARTBEZ", "TEX1"))
            for r in dbfread.DBF(path, encoding="cp850")}


def typed(run, delay, held, text, before=()):
    """The burst in one xdotool run (after the xdotool commands `before`, a click), while the
    program is held up when `held`."""
    in_one_go(run, held, *before, "key", "--delay", str(delay), *keys_of(text))


def scanned_unknown(run):
    for number, delay, held in SCANNED:
        how = f"{number} not found, Enter, J, Enter, Enter, {TEXT}, F2 at {delay} ms per key"
        if held:
            how = f"{number} not found, Enter, then into the box J, Enter, Enter, {TEXT}, F2 at {delay} ms " \
                  "per key, the program held up"
        run.app.key("F2")
        if not wait_window(run.env, SCAN):
            check(False, label(run, "F2 opens the scan dialog"))
            return
        settle()
        before = articles(run.data)
        if held:
            typed(run, delay, False, f"{number}\n")
            if not wait_window(run.env, SEARCH):
                check(False, label(run, f"{number} not found: \"{SEARCH}:\" asks"))
                return
            settle()
            typed(run, delay, True, f"J\n\n{TEXT}{{F2}}")
        else:
            typed(run, delay, False, f"{number}\nJ\n\n{TEXT}{{F2}}")
        wait_quiet(run.data)
        if run.args.shots:
            run.shot(f"scanned-{number}")
        got = articles(run.data)
        new = {n: t for n, t in got.items() if n not in before and n != number}
        check(got.get(number) == TEXT and not new,
              label(run, f"{how}: stored as typed (read {got.get(number)!r}, other new articles {new})"))
        close_all(run, (SCAN, NEW_ARTICLE, SEARCH))


def modes():
    return typing_modes(DELAYS, HELD_DELAYS)


def how_typed(delay, held):
    if delay == BY_HAND:
        return "by hand"
    return f"at {delay} ms per key{', the program held up' if held else ''}"


def dead_keys(run, number):
    """The accented text into the product group, the text and the description of one article."""
    reference = None
    for delay, held in modes():
        number += 1
        before = set(texts(run.data))
        typed(run, delay, held, f"{number}\n{ACCENTED}\n{ACCENTED}\n{ACCENTED}{{F2}}")
        wait_quiet(run.data)
        got = texts(run.data)
        new = {n: t for n, t in got.items() if n not in before}
        mine = new.pop(str(number), None)
        if delay == BY_HAND:
            reference = mine
            check(mine is not None and mine[1:] == (ACCENTED_STORED, ACCENTED_STORED) and not new,
                  label(run, f"dead keys by hand: the text and the description stored as typed (read {mine}, "
                             f"other new articles {new})"))
        else:
            check(mine == reference and not new,
                  label(run, f"dead keys {how_typed(delay, held)}: stored as by hand (read {mine}, by hand "
                             f"{reference}, other new articles {new})"))
        if run.args.shots:
            run.shot(f"dead-keys-{number}")
        if not wait_window(run.env, NEW_ARTICLE):
            check(False, label(run, f"dead keys {how_typed(delay, held)}: the dialog is open again"))
            return number
        settle()
    return number


def saved_by_click(run, number):
    """A first article typed, then "Speichern F2" clicked and the next article typed right after."""
    for delay, held in modes():
        first, second = str(number + 1), str(number + 2)
        number += 2
        before = set(articles(run.data))
        run.app.key(*keys_of(f"{first}\n\nERSTER"), delay=BY_HAND if delay == BY_HAND else 5)
        window = wait_window(run.env, NEW_ARTICLE)
        x, y, w, h = run.app.geometry(window)
        # No --sync: xdotool waits long for a pointer already where it is sent to.
        click = ("mousemove", str(x + w - SAVE_FROM_RIGHT), str(y + h - SAVE_FROM_BOTTOM), "click", "1")
        if delay == BY_HAND:
            xdo(run.env, *click)
            wait_window(run.env, NEW_ARTICLE)
            settle()
            typed(run, delay, False, f"{second}\n\nZWEITER{{F2}}")
        else:
            typed(run, delay, held, f"{second}\n\nZWEITER{{F2}}", before=click)
        wait_quiet(run.data)
        got = articles(run.data)
        new = {n: t for n, t in got.items() if n not in before}
        check(new == {first: "ERSTER", second: "ZWEITER"},
              label(run, f"{first}, Enter, Enter, ERSTER, a click on \"Speichern F2\", then {second}, Enter, "
                         f"Enter, ZWEITER, F2 {how_typed(delay, held)}: both stored as typed (new: {new})"))
        if run.args.shots:
            run.shot(f"saved-by-click-{second}")
        if not wait_window(run.env, NEW_ARTICLE):
            check(False, label(run, f"\"Speichern F2\" {how_typed(delay, held)}: the dialog is open again"))
            return number
        settle()
    return number


def run_cases(run):
    run.app.key("shift")  # the start picture goes
    settle()
    scanned_unknown(run)
    run.app.key("F5")
    if not wait_window(run.env, NEW_ARTICLE):
        check(False, label(run, "F5 opens the new-article dialog"))
        return
    settle()
    stored = set(articles(run.data))
    for number, delay, held in CASES:
        how = f"{number}, Enter, Enter, {TEXT}, F2 at {delay} ms per key{', the program held up' if held else ''}"
        typed(run, delay, held, f"{number}\n\n{TEXT}{{F2}}")
        wait_quiet(run.data)
        if run.args.shots:
            run.shot(f"new-article-{number}")
        got = articles(run.data)
        stored.add(number)
        new = {n: t for n, t in got.items() if n not in stored}
        check(got.get(number) == TEXT and not new,
              label(run, f"{how}: stored as typed (read {got.get(number)!r}, other new articles {new})"))
        stored |= set(got)
        check(bool(wait_window(run.env, NEW_ARTICLE)),
              label(run, f"{how}: the new-article dialog is open again"))
        settle()
    number = dead_keys(run, 9200)
    saved_by_click(run, number)
    xdo(run.env, "key", "Escape")
    settle()
    check(not run.app.visible(NEW_ARTICLE), label(run, "Esc ends the new-article dialog"))
    check(run.app.proc.poll() is None, label(run, "the program goes on"))


def main():
    args = busy_arguments("setxkbmap")
    with display(args, "de", screen="1024x768") as env:
        for busy in busy_states(args):
            on_fresh_run(args, env, busy, run_cases)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
