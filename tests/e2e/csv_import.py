#!/usr/bin/python3
"""The CSV article import through the real window system, on files as a spreadsheet saves them:
"CSV UTF-8" (Python's csv module, excel dialect, encoding utf-8-sig) with a heading row, a line
break inside a quoted cell (LF and CR LF) and empty last cells, once with CR LF row ends and once
with LF row ends. The main window's supplier filter is on ("Datensätze ohne Lieferant", chosen in
its dialog with the mouse); after each import the window title gives the file's record count. The
stocktaking file is read back with dbfread.

    csv_import.py --program build/korvan42 [--display :N] [--shots FOLDER]

Exit codes: 0 all held, 1 a check failed, 77 skipped (a tool is missing).
"""
import csv
import os
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
from pool_common import check, run_pool_test, settle, write_memory_file, write_settings, xdo  # noqa: E402

ARTICLES = 3  # in the stocktaking file before, each with a supplier
FILTER = "Datensätze ohne Lieferant"

# The rows of the two files and what the stocktaking file holds for each afterwards:
# number -> (name, sales price, product group). No quoting: a quoted cell keeps its quotes, the line
# break inside it is dropped; a character without a place in code page 850 becomes "?".
FIRST = [["Nummer", "Bezeichnung", "Preis", "Gruppe"],
         ["5001", "Hemd weiß", "12,50", "WG1"],
         ["5002", "Hose\nblau", "9,99", ""],
         ["5003", "Jacke\r\nrot", "5,00", "WG3"],
         ["5004", "Mütze 5€", "1,00", ""]]
SECOND = [["6001", "Schal grün\nlang", "3,50", "WG6"],
          ["6002", "Socken", "2,00", ""]]
EXPECTED = {
    "Nummer": ("Bezeichnung", 0.0, "Gruppe"),
    "5001": ("Hemd weiß", 12.50, "WG1"),
    "5002": ('"Hoseblau"', 9.99, "VORGABE"),
    "5003": ('"Jackerot"', 5.00, "WG3"),
    "5004": ("Mütze 5?", 1.00, "VORGABE"),
    "6001": ('"Schal grünlang"', 3.50, "WG6"),
    "6002": ("Socken", 2.00, "VORGABE"),
}


def write_csv(path, rows, lineterminator):
    with open(path, "w", newline="", encoding="utf-8-sig") as f:
        csv.writer(f, dialect="excel", delimiter=";", lineterminator=lineterminator).writerows(rows)


def import_settings(folder, source):
    write_memory_file(os.path.join(folder, "EXTIMPO.XPF"), "_XI_*", {
        "_XI_SOURCE": source.ljust(100),
        "_XI_ASTRUC": [1, 2, 0, 0, 3, 4, 0, 0, 0, 0],  # number, name, sales price, group
        "_XI_CSEP": ";  ",
        "_XI_WGRUPP": "VORGABE".ljust(16),
    })


def read_articles(path):
    import dbfread
    return {r["ARTNUM"].strip(): (r["ARTBEZ"].rstrip(), float(r["PREIS"] or 0), r["WGRUPP"].strip(),
                                  r["LIFERANT"].strip())
            for r in dbfread.DBF(path, encoding="cp850")}


def title(app):
    return xdo(app.env, "getwindowname", app.main, check=False).strip()


def run_import(app, args, shot):
    app.key("alt+x")  # the menu "Extras"
    app.key("i")  # "Import Extern"
    settle(1.0)
    dialogs = app.visible("Daten-Import")
    check(bool(dialogs), "Extras, Import Extern opens the CSV import")
    if not dialogs:
        return
    app.key("Next")  # the preview of the second row
    app.shot(args.shots and os.path.join(args.shots, shot + "_preview.png"))
    app.key("F2")
    settle(1.5)
    app.shot(args.shots and os.path.join(args.shots, shot + "_imported.png"))
    app.key("Escape")
    settle(1.0)
    check(not app.visible("Daten-Import"), "Esc closes the CSV import")


def main():
    def prepare(folder):
        write_settings(folder, INVGHART=True, INVGHOWN=False, INVINDEX=True,
                       INVAFILTER=["Alle Datensätze", FILTER, "Lieferant"])
        write_csv(os.path.join(folder, "tabelle.csv"), FIRST, "\r\n")
        write_csv(os.path.join(folder, "liste.csv"), SECOND, "\n")
        import_settings(folder, os.path.join(folder, "tabelle.csv"))

    def drive(app, folder, args):
        app.key("shift")  # the start picture
        # The supplier filter: records without supplier (none before the import).
        app.key("alt+f")
        settle(1.0)
        chooser = app.visible("Filter nach Lieferant")
        check(bool(chooser), "Alt+F opens the supplier filter")
        if not chooser:
            return
        app.mouse(chooser[0], 60, 27)  # the second entry of the list
        app.click()
        settle(1.5)
        check(not app.visible("Filter nach Lieferant"), "a click on an entry chooses it")
        before = title(app)
        check(before.endswith("   %d Sätze" % ARTICLES), "the title before: %r" % before)
        app.shot(args.shots and os.path.join(args.shots, "csv_filter_on.png"))

        run_import(app, args, "csv_first")
        after = title(app)
        check(after.endswith("   %d Sätze" % (ARTICLES + len(FIRST))), "the title after the first import: %r" % after)
        app.shot(args.shots and os.path.join(args.shots, "csv_first_main.png"))

        import_settings(folder, os.path.join(folder, "liste.csv"))
        run_import(app, args, "csv_second")
        after = title(app)
        total = ARTICLES + len(FIRST) + len(SECOND)
        check(after.endswith("   %d Sätze" % total), "the title after the second import: %r" % after)
        app.shot(args.shots and os.path.join(args.shots, "csv_second_main.png"))

        articles = read_articles(os.path.join(folder, "INVENT42.DBF"))
        check(len(articles) == total, "%d records in the stocktaking file: %d" % (total, len(articles)))
        for number, (name, price, group) in EXPECTED.items():
            got = articles.get(number)
            check(got is not None and got[:3] == (name, price, group),
                  "article %s: %r, wanted %r" % (number, got and got[:3], (name, price, group)))
            check(got is not None and got[3] == "", "article %s has no supplier" % number)

    return run_pool_test("korvan-csv-", [], drive, prepare, counted=ARTICLES)


if __name__ == "__main__":
    sys.exit(main())
