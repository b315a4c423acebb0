#!/usr/bin/python3
"""Quantities with three decimals counted through the quick scan of the real program (Xvfb, openbox,
xdotool at 5 ms per key, as a scanner types): "*" quantity barcodes add up and the article's code
stores their sum, on stocks between -10 and 10. The stocktaking file read back with python3-dbf holds
on every article the exact sum rounded once to hundredths (where two doubles fall a hundredth short:
0.25 then 0.205 is 0.46, -0.10 and 2.675 is 2.58). Then the finishing writes the counts into the
merchandise program's stock file, and python3-dbf reads each article's receipts there as its issues
plus that count, to the hundredth.

    exact_counts.py --program build/korvan42 [--display :N] [--shots DIR] [--keep DIR]

Exit codes: 0 every count exact, 1 a count or a receipt off, 77 skipped (a tool is missing).
"""
import datetime
import os
import shutil
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import e2e_support  # noqa: E402
from e2e_support import display, wait_until, write_stocktaking  # noqa: E402
from full_disk_common import from_menu, no_backup_at_the_end  # noqa: E402
from pool_common import Program, check, outcome, settle, test_arguments, write_settings  # noqa: E402
from scan_burst import wait_quiet, wait_window, xdo  # noqa: E402

# The merchandise program's stock file, as full_disk.py writes it.
STOCK_FIELDS = (
    "ARTNUM C(20); ARTBEZ C(50); TEX1 C(50); EANCD2 C(13); EKPR N(10,2); PREIS N(10,2); KOND N(6,2); "
    "STINK L; STSATZ N(1,0); SUCHCOD C(13); WGRUPP C(13); ZUGA N(10,2); ABGA N(10,2); VJABGA N(10,2); "
    "MIDLEK N(10,2); EKDAT D; EINZEL C(1); LIFERANT C(30); WEBARTIKEL L"
)

# Article, its stock before, the quantity barcodes scanned for it (in that order), its issues in
# the stock file.
CASES = (
    ("1001", "0.00", ("0.25", "0.205"), "0.00"),
    ("1002", "0.25", ("0.205",), "1.50"),
    ("1003", "-0.10", ("2.675",), "0.00"),
    ("1004", "-2.00", ("2.675",), "3.25"),
    ("1005", "1.00", ("0.1", "0.2", "0.005"), "0.00"),
    ("1006", "-10.00", ("9.995",), "0.00"),
    ("1007", "9.75", ("0.125", "0.13"), "0.00"),
    ("1008", "-7.25", ("1.015", "1.02"), "2.00"),
    ("1009", "3.50", ("4.445",), "0.00"),
    ("1010", "-0.25", ("0.245", "0.01"), "0.00"),
)


def rounded(value):
    return value.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)  # half away from zero


def expected_counts():
    """What each article's count must be: the exact sum, rounded once."""
    return {number: rounded(Decimal(stock) + sum(Decimal(q) for q in scans)) for number, stock, scans, _ in CASES}


def write_stock_file(path):
    import dbf
    table = dbf.Table(path, STOCK_FIELDS, dbf_type="db3", codepage="cp850")
    table.open(dbf.READ_WRITE)
    for number, _, _, issues in CASES:
        table.append({"artnum": number, "artbez": "Artikel " + number, "ekpr": 1.0, "preis": 2.0, "kond": 0,
                      "stink": True, "stsatz": 1, "suchcod": number, "wgrupp": "10", "zuga": 0,
                      "abga": float(issues), "vjabga": 0, "midlek": 1.0, "ekdat": datetime.date(2025, 3, 1),
                      "einzel": "J", "liferant": "Lieferant", "webartikel": False})
    table.close()
    with open(os.path.join(os.path.dirname(path), "MLAGER.NTX"), "wb") as f:
        f.write(b"the merchandise program's index" * 64)


def read_numbers(path, field):
    """Article -> the field's number as python3-dbf reads it, at hundredths."""
    import dbf
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        return {str(r.artnum).strip(): rounded(Decimal(repr(float(r[field] or 0)))) for r in table}
    finally:
        table.close()


def wait_gone(app, title):
    """Whether the window has gone, waited for while the program is at work."""
    return e2e_support.wait_gone(app.env, title)


def finished(start):
    """Whether the finishing's step ended: the backup of the stock file is in the start folder and
    the step's record is gone (waited for while the program is at work)."""
    def done():
        names = os.listdir(start)
        return os.path.exists(os.path.join(start, "INVSAVE", "MLAGER.DBF")) and not any(
            n.startswith("STEP-") for n in names)
    return wait_until(done)


def keysyms(text):
    names = {"\n": "Return", "*": "asterisk", ".": "period", "-": "minus"}
    return [names.get(c, c) for c in text]


def main():
    args = test_arguments(more=lambda p: p.add_argument("--keep", default="", help="copy the folders here at the end"))
    work = tempfile.mkdtemp(prefix="korvan-exactcounts-")
    try:
        start, lager, data = (os.path.join(work, n) for n in ("start", "lager", "daten"))
        for folder in (start, lager, data):
            os.makedirs(folder)
        write_stock_file(os.path.join(lager, "MLAGER.DBF"))
        write_stocktaking(os.path.join(data, "INVENT42.DBF"), {n: float(stock) for n, stock, _, _ in CASES})
        write_settings(start, INVPFAD=data, INVQUELL=lager, INVLNAME="MLAGER")
        want = expected_counts()
        with display(args) as env:
            app = Program(os.path.abspath(args.program), start, env)
            try:
                app.key("shift")  # the start picture
                xdo(env, "key", "--delay", "5", "F3")
                check(bool(wait_window(env, "Schnell Scan")), "F3 opens the quick scan")
                settle()
                burst = "".join("".join("*" + q + "\n" for q in scans) + number + "\n"
                                for number, _, scans, _ in CASES)
                xdo(env, "key", "--delay", "5", *keysyms(burst), timeout=300)
                settle()
                app.key("Escape")
                check(wait_gone(app, "Schnell Scan"), "Esc ends the quick scan")
                wait_quiet(os.path.join(data, "INVENT42.DBF"))
                app.shot(args.shots and os.path.join(args.shots, "exact-counts.png"))
                counted = read_numbers(os.path.join(data, "INVENT42.DBF"), "ivstk")
                for number, stock, scans, _ in CASES:
                    check(counted.get(number) == want[number],
                          "%s: %s + %s is %s in the stocktaking file (read %s)"
                          % (number, stock, " + ".join(scans), want[number], counted.get(number)))

                app.key("shift")
                dialog = from_menu(app, env, "alt+d", "a", "^ Didavero Abschluss:$",
                                   "Didavero Neu/Abschluss, Didavero Abschluss opens its dialog")
                if dialog:
                    xdo(env, "key", "F2")
                    check(finished(start), "the finishing ends its step and keeps the stock file's backup")
                    settle()
                    check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box after the finishing")
                    for box in app.visible("^Didavero Abschluss:$"):  # a box the finishing shows
                        xdo(env, "windowactivate", "--sync", box, check=False)
                        app.key("Return")
                    xdo(env, "windowactivate", "--sync", dialog, check=False)
                    app.key("Escape")  # the finishing's dialog ends
                    check(wait_gone(app, "^ Didavero Abschluss:$"), "Esc ends the finishing's dialog")
                    # The main window: Esc until the quit question comes (the first one may go to the
                    # browse), [Nein] to the backup.
                    for _ in range(3):
                        xdo(env, "windowactivate", "--sync", app.main, check=False)
                        app.key("Escape")
                        if wait_window(env, "Programm Ende:"):
                            break
                    no_backup_at_the_end(app, env)
            finally:
                app.stop()
        receipts = read_numbers(os.path.join(lager, "MLAGER.DBF"), "zuga")
        for number, _, _, issues in CASES:
            check(receipts.get(number) == rounded(Decimal(issues) + want[number]),
                  "%s: the stock file's receipts are its issues %s plus the count %s (read %s)"
                  % (number, issues, want[number], receipts.get(number)))
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
