#!/usr/bin/python3
"""The stock list printed into a PDF file through the real window system: the list menu, the
list's dialog with a commodity-group filter typed in and a box ticked with the mouse, the printer
choice, the save dialog, and the file read back with poppler's pdftotext.

    print_list.py --program build/korvan42 [--display :N] [--shots FOLDER]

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

# Articles 1001 .. 1300 in group 10 without stock, but for these (number: group, counted).
CHANGED = {"1001": ("10", 3), "1002": ("20", 5), "1003": ("20", 0), "1004": ("20", 7)}
PDF = "e2e-liste.pdf"


def main():
    if not shutil.which("pdftotext"):
        skip("pdftotext is not installed")

    def prepare(folder):
        def change(record):
            number = record.artnum.strip()
            if number not in CHANGED:
                return None
            group, counted = CHANGED[number]
            return {"wgrupp": group, "ivstk": counted, "izaeh": 1 if counted else 0}
        change_records(os.path.join(folder, "INVENT42.DBF"), change)

    def drive(app, folder, args):
        def fill_in(app, dialog):
            # Places in the dialog's client area, from its layout.
            app.mouse(dialog, 250, 99)  # Warengruppe
            app.click()
            app.type("20")
            app.mouse(dialog, 27, 252)  # Artikel ohne Bestand mit ausdrucken
            app.click()
            app.shot(args.shots and os.path.join(args.shots, "print_list_dialog.png"))

        printed = print_stock_list(app, folder, PDF, args.shots, "print_list_done.png", fill_in)
        if not printed:
            return
        target, text = printed
        rows = {m.group(1): m.group(2) for m in re.finditer(r"^(10\d\d)\s+Artikel 10\d\d\s+.*?(\d+)\s+[\d.,]+\s*$",
                                                              text, re.M)}
        check(sorted(rows) == ["1002", "1003", "1004"], "the rows of group 20, with stock or without: %s" % sorted(rows))
        check(rows.get("1002") == "5" and rows.get("1004") == "7" and rows.get("1003") == "0",
              "each row with its count: %s" % rows)
        check("Bestands Liste" in text, "the list's heading is on the page")
        with open(target, "rb") as f:
            data = f.read()
        packed = [data[m.end():m.end() + 2] for m in re.finditer(rb"(?<!end)stream\r?\n", data)
                  if data[m.end():m.end() + 1] == b"\x78"]
        check(packed and all(h == b"\x78\x01" for h in packed), "every packed stream at the fastest level")

    return run_pool_test("korvan-print-", [], drive, prepare, counted=300)


if __name__ == "__main__":
    sys.exit(main())
