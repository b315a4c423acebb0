#!/usr/bin/python3
"""The printed sums of a stock list are the exact sum rounded once: 45 articles of 2.50 pieces at
0.07 (supplier "Bäcker Weiß") are worth 7.875, printed as "Summen: 113 7.88" through the real window
system (the list menu, the list's dialog, the printer choice, the save dialog), read back with
poppler's pdftotext. The expected sum is worked out here in whole numbers.

    exact_sums.py --program build/korvan42 [--display :N] [--shots FOLDER]

The stocktaking file is written by an independent dBASE writer. Exit codes: 0 all held, 1 a check
failed, 77 skipped (a tool is missing).
"""
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
from e2e_support import change_records, print_stock_list  # noqa: E402
from pool_common import check, run_pool_test  # noqa: E402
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


def main():
    if not shutil.which("pdftotext"):
        skip("pdftotext is not installed")

    def prepare(folder):
        change_records(os.path.join(folder, "INVENT42.DBF"),
                       lambda record: {"ivstk": PIECES_HUNDREDTHS / 100, "ekpr": PRICE_CENTS / 100,
                                       "liferant": "B\u00e4cker Wei\u00df",  # Bäcker Weiß
                                       "izaeh": 1})

    def drive(app, folder, args):
        expected_value = at_cents(ARTICLES * PIECES_HUNDREDTHS * PRICE_CENTS, 4)
        expected_pieces = str((ARTICLES * PIECES_HUNDREDTHS + 50) // 100)
        printed = print_stock_list(app, folder, PDF, args.shots, "exact_sums_done.png")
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
