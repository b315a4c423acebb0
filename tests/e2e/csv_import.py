#!/usr/bin/python3
"""The CSV article import through the real window system, on files as a spreadsheet saves them:
"CSV UTF-8" (Python's csv module, excel dialect, encoding utf-8-sig) with a heading row, a line
break inside a quoted cell (LF and CR LF) and empty last cells, once with CR LF row ends and once
with LF row ends. The main window's supplier filter is on ("Datensätze ohne Lieferant", chosen in
its dialog with the mouse); after each import the window title gives the file's record count. Then
a UTF-8 file saved without the byte-order mark, one of its lines 1,000 NUL bytes (asked about as a
faulty line, no record), and 200 KB of random bytes chosen as the CSV file (refused in a message
before anything is stored). The stocktaking file is read back with dbfread.

    csv_import.py --program build/korvan42 [--display :N] [--shots FOLDER]

Exit codes: 0 all held, 1 a check failed, 77 skipped (a tool is missing).
"""
import csv
import os
import random
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
from e2e_support import wait_until  # noqa: E402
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
# UTF-8 without the mark; its third line is 1,000 NUL bytes (the preview shows the second one).
THIRD = ("7001;Hemd weiß;12,50;WG7\r\n7002;Grüße;1,00;\r\n".encode("utf-8") + bytes(1000) + b"\r\n"
         + "7003;Käse;2,00;WG7\r\n".encode("utf-8"))
THIRD_RECORDS = 3
EXPECTED = {
    "Nummer": ("Bezeichnung", 0.0, "Gruppe"),
    "5001": ("Hemd weiß", 12.50, "WG1"),
    "5002": ('"Hoseblau"', 9.99, "VORGABE"),
    "5003": ('"Jackerot"', 5.00, "WG3"),
    "5004": ("Mütze 5?", 1.00, "VORGABE"),
    "6001": ('"Schal grünlang"', 3.50, "WG6"),
    "6002": ("Socken", 2.00, "VORGABE"),
    "7001": ("Hemd weiß", 12.50, "WG7"),
    "7002": ("Grüße", 1.00, "VORGABE"),
    "7003": ("Käse", 2.00, "WG7"),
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


def answer_boxes(app, dialog, boxes, shot):
    """Waits for each message box (name, what) over the import dialog in turn, checks that it comes
    and answers it with Enter."""
    for n, (name, what) in enumerate(boxes):
        box = wait_until(lambda: next((w for w in app.visible(name) if w not in dialog), None))
        check(bool(box), what)
        check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box")
        app.shot(shot and "%s_box%d.png" % (shot, n + 1))
        if box:
            xdo(app.env, "windowactivate", "--sync", box, check=False)
            app.key("Return")
            settle()


def run_import(app, args, shot, boxes=()):
    app.key("alt+x")  # the menu "Extras"
    app.key("i")  # "Import Extern"
    settle()
    dialogs = app.visible("Daten-Import")
    check(bool(dialogs), "Extras, Import Extern opens the CSV import")
    if not dialogs:
        return
    app.key("Next")  # the preview of the second row
    app.shot(args.shots and os.path.join(args.shots, shot + "_preview.png"))
    app.key("F2")
    settle()
    answer_boxes(app, dialogs, boxes, args.shots and os.path.join(args.shots, shot))
    app.shot(args.shots and os.path.join(args.shots, shot + "_imported.png"))
    app.key("Escape")
    settle()
    check(not app.visible("Daten-Import"), "Esc closes the CSV import")


def main():
    def prepare(folder):
        write_settings(folder, INVGHART=True, INVGHOWN=False, INVINDEX=True,
                       INVAFILTER=["Alle Datensätze", FILTER, "Lieferant"])
        write_csv(os.path.join(folder, "tabelle.csv"), FIRST, "\r\n")
        write_csv(os.path.join(folder, "liste.csv"), SECOND, "\n")
        with open(os.path.join(folder, "ohne_marke.csv"), "wb") as f:
            f.write(THIRD)
        with open(os.path.join(folder, "zufall.csv"), "wb") as f:
            f.write(random.Random(59).randbytes(200 * 1024))
        import_settings(folder, os.path.join(folder, "tabelle.csv"))

    def drive(app, folder, args):
        app.key("shift")  # the start picture
        # The supplier filter: records without supplier (none before the import).
        app.key("alt+f")
        settle()
        chooser = app.visible("Filter nach Lieferant")
        check(bool(chooser), "Alt+F opens the supplier filter")
        if not chooser:
            return
        app.mouse(chooser[0], 60, 27)  # the second entry of the list
        app.click()
        settle()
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

        import_settings(folder, os.path.join(folder, "ohne_marke.csv"))
        run_import(app, args, "csv_utf8", [("Fehler bei Invenur neu", "the line of NUL bytes is a faulty line")])
        total += THIRD_RECORDS
        after = title(app)
        check(after.endswith("   %d Sätze" % total), "the title after the UTF-8 import: %r" % after)

        import_settings(folder, os.path.join(folder, "zufall.csv"))
        run_import(app, args, "csv_random", [("Daten-Import", "a file that is not text is refused in a message")])
        after = title(app)
        check(after.endswith("   %d Sätze" % total), "nothing stored from random bytes: %r" % after)

        articles = read_articles(os.path.join(folder, "INVENT42.DBF"))
        check(len(articles) == total, "%d records in the stocktaking file: %d" % (total, len(articles)))
        check(not any(not number or "\0" in number for number in articles),
              "no article with a blank number or a NUL byte: %r" % sorted(articles))
        for number, (name, price, group) in EXPECTED.items():
            got = articles.get(number)
            check(got is not None and got[:3] == (name, price, group),
                  "article %s: %r, wanted %r" % (number, got and got[:3], (name, price, group)))
            check(got is not None and got[3] == "", "article %s has no supplier" % number)

    return run_pool_test("korvan-csv-", [], drive, prepare, counted=ARTICLES)


if __name__ == "__main__":
    sys.exit(main())
