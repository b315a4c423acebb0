#!/usr/bin/python3
"""Every total a user reads of a stocktaking is the exact sum rounded once: 45 articles of 2.50
pieces at 0.07 (supplier "Bäcker Weiß") are worth 7.875, shown as 7.88 in the monitor, in the sums
window (F7) and in the stock list's count (F3: "45 Sätze ausgewählt Summe 7.88"), and printed as
"Summen: 113 7.88" through the real window system (the list menu, the list's dialog, the printer
choice, the save dialog). The windows are read as a user reads them, from their pixels (a capture
of the window, read by tesseract's German model); the printed list with poppler's pdftotext. The
expected sum is worked out here in whole numbers.

    exact_sums.py --program build/korvan42 [--display :N] [--shots FOLDER]

The stocktaking file is written by an independent dBASE writer. Exit codes: 0 all held, 1 a check
failed, 77 skipped (a tool is missing).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
from e2e_support import change_records, print_stock_list  # noqa: E402
from pool_common import check, run_pool_test, settle  # noqa: E402
from scan_burst import skip  # noqa: E402

ARTICLES = 45
PIECES_HUNDREDTHS = 250  # 2.50
PRICE_CENTS = 7  # 0.07
PDF = "e2e-summen.pdf"


def at_cents(units, scale):
    """A sum of units of 10^-scale at two decimals, halves away from zero."""
    divisor = 10 ** (scale - 2)
    cents = (units + divisor // 2) // divisor
    return "%d.%02d" % (cents // 100, cents % 100)


def window_lines(app, window, shots, name):
    """The lines of text a window shows, read from its pixels: the window captured, enlarged three
    times and read by tesseract's German model; each line with its blanks made single."""
    folder = shots or tempfile.mkdtemp(prefix="korvan-ocr-")
    shot = os.path.join(folder, name + ".png")
    large = os.path.join(folder, name + "-large.png")
    try:
        subprocess.run(["import", "-window", str(window), shot], env=app.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["convert", shot, "-colorspace", "Gray", "-resize", "300%", large], check=True, timeout=30)
        # One thread: tesseract's parallel parts wait actively for each other, which on busy
        # processors takes minutes instead of a fraction of a second.
        text = subprocess.run(["tesseract", large, "-", "--psm", "6", "-l", "deu"], capture_output=True, text=True,
                              env=dict(os.environ, OMP_THREAD_LIMIT="1"), timeout=60).stdout
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
        text = ""
    finally:
        if not shots:
            shutil.rmtree(folder, ignore_errors=True)
    return [" ".join(line.split()) for line in text.splitlines() if line.strip()]


def read_until(app, window, shots, name, pattern):
    """The first line of the window matching pattern, read once the program has drawn what it was
    given (settle), and once more after a second settle when it is not there (a late paint), with
    every line of the last reading; None when it never showed. Reading costs processor time: the
    window is not read again and again."""
    lines = []
    for _ in range(2):
        settle()
        lines = window_lines(app, window, shots, name)
        found = [line for line in lines if re.search(pattern, line)]
        if found:
            return found[0], lines
    return None, lines


def check_shown(app, title, shots, name, pattern, what):
    """Reads the window of the title until a line matches pattern; checks that one did."""
    windows = app.visible(title)
    check(bool(windows), "the window %r is shown" % title)
    if not windows:
        return
    line, lines = read_until(app, windows[-1], shots, name, pattern)
    check(line is not None, "%s: %s" % (what, line if line is not None else "read " + " | ".join(lines)))


def need_ocr(*tools):
    """Skips the test when what reads the windows (tesseract with its German model, ImageMagick's
    import and convert) or one of `tools` is not installed."""
    for tool in (*tools, "tesseract", "import", "convert"):
        if not shutil.which(tool):
            skip("%s is not installed" % tool)
    if "deu" not in subprocess.run(["tesseract", "--list-langs"], capture_output=True, text=True).stdout.split():
        skip("tesseract's German model (tesseract-ocr-deu) is not installed")


def main():
    need_ocr("pdftotext")

    def prepare(folder):
        change_records(os.path.join(folder, "INVENT42.DBF"),
                       lambda record: {"ivstk": PIECES_HUNDREDTHS / 100, "ekpr": PRICE_CENTS / 100,
                                       "liferant": "B\u00e4cker Wei\u00df",  # Bäcker Weiß
                                       "izaeh": 1})

    def drive(app, folder, args):
        shots = args.shots
        expected_value = at_cents(ARTICLES * PIECES_HUNDREDTHS * PRICE_CENTS, 4)
        expected_pieces = str((ARTICLES * PIECES_HUNDREDTHS + 50) // 100)
        value = re.escape(expected_value)
        app.key("shift")  # the start picture
        settle()
        # The monitor's totals, taken when the program started.
        check_shown(app, "Zelvanor Monitor", shots, "exact_sums_monitor", r"^Warenwert netto %s$" % value,
                    "the monitor shows the value " + expected_value)
        # The sums window (F7), closed again with Esc.
        app.key("F7")
        check_shown(app, "Summen Ermittlung", shots, "exact_sums_f7", r"^Warenwert \S+ netto: %s$" % value,
                    "the sums window shows the value " + expected_value)
        check_shown(app, "Summen Ermittlung", shots, "exact_sums_f7_pieces",
                    r"^Gesamtanzahl Artikel: %s$" % re.escape(expected_pieces),
                    "the sums window shows %s pieces" % expected_pieces)
        app.key("Escape")
        settle()
        check(not app.visible("Summen Ermittlung"), "Esc closes the sums window")

        def count_first(app, dialog):
            """The count of the records the list takes (F3), before the list itself."""
            app.key("F3")
            check_shown(app, "Bestands Liste", shots, "exact_sums_f3",
                        r"^%d Sätze ausgewählt Summe %s$" % (ARTICLES, value),
                        "the count says %d Sätze ausgewählt Summe %s" % (ARTICLES, expected_value))

        printed = print_stock_list(app, folder, PDF, args.shots, "exact_sums_done.png", count_first)
        if not printed:
            return
        _, text = printed
        rows = re.findall(r"^10\d\d\s+Artikel 10\d\d\s", text, re.M)
        check(len(rows) == ARTICLES, "every article printed: %d rows" % len(rows))
        # The closing line: "45 Positionen   Summen:   <pieces>   <value>".
        sums = [line.split() for line in text.splitlines() if "Summen:" in line.split()]
        check(bool(sums), "the list ends with its sums")
        if sums:
            last = sums[-1]
            check(last[-2:] == [expected_pieces, expected_value],
                  "the sums are %s pieces worth %s: %s" % (expected_pieces, expected_value, " ".join(last)))
        check(expected_value == "7.88", "7.875 rounds half away from zero to 7.88")

    return run_pool_test("korvan-sums-", [], drive, prepare, counted=ARTICLES)


if __name__ == "__main__":
    sys.exit(main())
