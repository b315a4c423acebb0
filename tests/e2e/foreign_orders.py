#!/usr/bin/python3
"""The order files of another, emptier stocktaking laid beside the stocktaking file (as a folder
copied together from two stations leaves them): the open finds that they do not index the file's
records and builds them anew, so the monitor and the sums window (F7) show the same figures, those
of every record of the file. The other stocktaking holds the first five articles of this one, so
that the first and the last key of its orders name records that are the same here.

Through the real window system (Xvfb at 1024x768, openbox, xdotool), idle and with --busy also on
one busy processor. The stocktaking files are written by an independent dBASE writer; the windows
are read from their pixels (tesseract's German model, as in exact_sums.py); the first order file is
read back with the small NTX reader of damaged_files.py. The expected figures are worked out here
in whole numbers.

    foreign_orders.py --program build/korvan42 [--display :N] [--busy] [--shots FOLDER]

Exit codes: 0 all held, 1 a check failed, 77 skipped (a tool is missing).
"""
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from damaged_files import ntx_walk  # noqa: E402
from e2e_support import busy_processor, change_records, write_stocktaking  # noqa: E402
from exact_sums import need_ocr, read_until  # noqa: E402
from keys_in_order import busy_arguments, busy_states  # noqa: E402
from pool_common import Display, Program, check, outcome, settle, wait_window, write_settings  # noqa: E402

OPENED = "vom .*tze"  # the main window's title once the file is open
MONITOR = "Zelvanor Monitor"
SUMS = "Summen Ermittlung"
ORDER_FILES = ("IV1", "IV2", "IV3", "IV4", "IV5", "IV6", "AJOKER", "IV8")

ARTICLES = 45
OTHER_ARTICLES = 5
PRICE_CENTS = 250  # 2.50 each


def numbers(count):
    return [str(1001 + i) for i in range(count)]


def pieces(i):
    """The pieces counted of the i-th article (from 1): 1, 2, 3, 0, 1, 2, 3, 0, ..."""
    return i % 4


def expected():
    """The figures of every record: value (text at two decimals), pieces, articles without stock
    and counts (two of each article)."""
    counted = [pieces(i) for i in range(1, ARTICLES + 1)]
    cents = sum(counted) * PRICE_CENTS
    return "%d.%02d" % (cents // 100, cents % 100), sum(counted), counted.count(0), 2 * ARTICLES


def orders_of_other_stocktaking(program, env, where):
    """The order files of another stocktaking (the first five articles, nothing counted), built by
    the program at its start there; answers the folder that holds them, None when the start failed."""
    other = tempfile.mkdtemp(prefix="korvan-other-", dir=where)
    write_settings(other, INVNAME="Laden Nord")
    write_stocktaking(os.path.join(other, "INVENT42.DBF"), numbers(OTHER_ARTICLES), supplier="Lieferant")
    app = Program(program, other, env)
    try:
        opened = bool(app.window(OPENED))
        settle()
    finally:
        app.stop()
    pairs = ntx_walk(os.path.join(other, "IV1.NTX"))
    return other if opened and pairs is not None and len(pairs) == OTHER_ARTICLES else None


def windows_figures(app, shots, name, busy):
    """Reads the monitor at the start and the sums window (F7); checks each figure against the
    figures of every record."""
    value, total_pieces, without, counts = expected()
    run = "busy" if busy else "idle"
    monitor = app.visible(MONITOR)
    check(bool(monitor), f"{run}: the monitor is shown")
    if monitor:
        for pattern, what in ((r"^Warenwert netto %s$" % re.escape(value), "value " + value),
                              (r"^Artikel ohne Bestand %d$" % without, "%d articles without stock" % without),
                              (r"^Menge Z.hlungen %d$" % counts, "%d counts" % counts)):
            line, lines = read_until(app, monitor[-1], shots, f"{name}-monitor", pattern)
            check(line is not None, f"{run}: the monitor shows the {what}: " + (line or " | ".join(lines)))
    app.key("F7")
    sums = wait_window(app.env, SUMS)
    check(bool(sums), f"{run}: F7 shows the sums window")
    if not sums:
        return
    for pattern, what in ((r"^Warenwert \S+ netto: %s$" % re.escape(value), "value " + value),
                          (r"^Gesamtanzahl Artikel: %d$" % total_pieces, "%d pieces" % total_pieces),
                          (r"^Artikel ohne Bestand: %d$" % without, "%d articles without stock" % without)):
        line, lines = read_until(app, sums, shots, f"{name}-sums", pattern)
        check(line is not None, f"{run}: the sums window shows the {what}: " + (line or " | ".join(lines)))
    if shots:
        app.shot(os.path.join(shots, f"{name}-sums-screen.png"))
    app.key("Escape")
    settle()
    check(not app.visible(SUMS), f"{run}: Esc closes the sums window")


def one_run(args, env, busy):
    folder = tempfile.mkdtemp(prefix="korvan-foreign-orders-")
    try:
        other = orders_of_other_stocktaking(os.path.abspath(args.program), env, folder)
        check(other is not None, "the other stocktaking's order files were built at its start")
        if other is None:
            return
        data = os.path.join(folder, "INVENT42.DBF")
        write_settings(folder, INVNAME="Laden Nord")
        write_stocktaking(data, numbers(ARTICLES), supplier="Lieferant")
        index = iter(range(1, ARTICLES + 1))
        change_records(data, lambda record: {"ivstk": pieces(next(index)), "ekpr": PRICE_CENTS / 100, "izaeh": 2})
        for name in ORDER_FILES:
            shutil.copyfile(os.path.join(other, name + ".NTX"), os.path.join(folder, name + ".NTX"))
        first = os.path.join(folder, "IV1.NTX")
        check(len(ntx_walk(first) or []) == OTHER_ARTICLES,
              "IV1.NTX beside the file holds the other stocktaking's %d articles" % OTHER_ARTICLES)
        name = f"foreign-orders-{'busy' if busy else 'idle'}"
        with busy_processor(busy) as prefix:
            app = Program(os.path.abspath(args.program), folder, env, prefix)
            try:
                check(bool(app.window(OPENED)), "the file opens")
                app.key("shift")  # the start picture
                settle()
                if args.shots:
                    app.shot(os.path.join(args.shots, name + "-start.png"))
                windows_figures(app, args.shots, name, busy)
            finally:
                app.stop()
        # The first order holds every article of the file, each at its own record.
        keys = [(key[:20].decode("cp850").strip(), recno) for key, recno in ntx_walk(first) or []]
        check(keys == [(n, i + 1) for i, n in enumerate(numbers(ARTICLES))],
              "IV1.NTX built anew holds the %d articles at their records (%d keys)" % (ARTICLES, len(keys)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    args = busy_arguments()
    need_ocr()
    display = Display(args.display, screen="1024x768")
    try:
        for busy in busy_states(args):
            one_run(args, display.env(), busy)
            settle()
    finally:
        display.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
