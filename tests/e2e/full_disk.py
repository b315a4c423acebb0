#!/usr/bin/python3
"""A full disk, on the real program, in two runs.

First the start folder is a small tmpfs in a mount namespace of the program's own; the data folder
lies elsewhere. After the start the tmpfs is filled. Then:
- two counts in the scan dialog: the history MONITOR.XPF cannot be saved, which the program says
  once ("Didavero Info:") and never again in this run; both counts are in INVENT42.DBF (read with
  an independent reader);
- the stock list printed into a PDF file in the start folder: the file cannot be written, which a
  message says with the file and the German reason ("Drucken in PDF-Datei"), not the error box;
- leaving with a backup: the archive in TEMP of the start folder cannot be written, which the backup
  dialog says ("Datensicherung:").
Then the data folder is such a tmpfs, with a stocktaking file of 5 articles, and a CSV import of 400
lines fills it up: the import's own box says that it broke off and why, no error box comes, the
program goes on (its title still counts 5 records) and ends as asked. The data folder, copied out
when the program has ended, holds the 5 records whole (python3-dbf, nothing behind them) and
eight order files closed clean that hold exactly these records (read with an NTX reader of this
test's own). Then the finishing ("Didavero Abschluss", 200 stock articles, 100 of them counted and
60 new ones) twice: with the merchandise folder on such a tmpfs, filled up once the program runs,
and with the data folder so; each time the finishing's own box comes up over its dialog, no error
box does, the program goes on, and the stock file, its index and the other folder are byte for byte
as before with nothing else left in them (the full folder copied out when the program has ended).
Last an exchange import into a station with counts whose data folder (a tmpfs of 1 MB) has 4 KiB
free (exchange_import_on_a_full_data_disk). Between the first run and the CSV import, the start
folder is such a tmpfs again, filled after the start, and the stocktaking of 5 articles is deleted
(Optionen, Didavero löschen, F2, F2): the backup goes into the data folder, the deletion's own box
("Didavero-Daten löschen:") says that it could not be made, INVENT42.DBF keeps its bytes and 5
records; then the settings are saved (Optionen, Parameter, F2): the dialog's own box ("Fehler!")
says that they could not be saved, no error box comes, ZAVOINV.XPF keeps its bytes, the program
goes on and ends as asked (exit 0), and no error log and nothing of a step is left in the start
folder.

    full_disk.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 as described, 1 a check failed, 77 skipped (a tool is missing, or no mount namespace).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from full_disk_common import (await_releases, csv_import_files, end_without_backup, fill_up, from_menu,  # noqa: E402
                              mount_namespace_works, no_backup_at_the_end, start_with_folder_on_tmpfs, told)
from pool_common import Program, check, outcome, settle, test_arguments, write_settings  # noqa: E402
from scan_burst import Display, read_counts, skip, wait_quiet, wait_window, xdo  # noqa: E402

# Mounts the tmpfs over the start folder, copies the prepared files in and starts the program there.
WRAPPER = """#!/bin/sh
exec unshare -m --propagation private sh -c \\
  'mount -t tmpfs -o size=1m tmpfs "$0" && cp -a "$1"/. "$0"/ && cd "$0" && exec "$2"' \\
  "$KORVAN_TINY" "$KORVAN_SEED" "$KORVAN_PROGRAM"
"""


def ntx_entries(path):
    """The (record number, key) pairs of an order file in key order, its key text and whether a
    writer left it without closing it clean (a mark in the last 32 bytes of its header)."""
    with open(path, "rb") as f:
        data = f.read()
    root, key_length = struct.unpack_from("<I", data, 4)[0], struct.unpack_from("<H", data, 14)[0]
    max_items = struct.unpack_from("<H", data, 18)[0]
    key_text = data[22:278].split(b"\0")[0].decode("cp850")
    entries = []

    def walk(page, depth):
        if page == 0 or depth > 20:
            return
        count = struct.unpack_from("<H", data, page)[0]
        offsets = struct.unpack_from("<%dH" % (max_items + 1), data, page + 2)
        for i in range(count + 1):
            item = page + offsets[i]
            left, recno = struct.unpack_from("<II", data, item)
            walk(left, depth + 1)
            if i < count:
                entries.append((recno, data[item + 8:item + 8 + key_length].decode("cp850")))

    walk(root, 0)
    return entries, key_text, any(data[992:1024])


def print_list_into_pdf(app, env, shot):
    """The stock list into a PDF file of the start folder, which is full."""
    app.key("alt+l")
    app.key("Return")
    dialog = wait_window(env, "Bestands Liste")
    check(bool(dialog), "Listendruck, Bestands Liste opens the list's dialog")
    if not dialog:
        return
    app.key("F2")
    check(bool(wait_window(env, "Listen Druck")), "the printer choice opens")
    app.key("End")  # the PDF file printer, after any printer of CUPS
    app.key("Return")
    save = wait_window(env, "Drucken in PDF-Datei")
    check(bool(save), "the PDF file printer asks for the file")
    app.key("ctrl+a")
    app.type("e2e-liste.pdf")
    app.key("Return")
    told(app, "Drucken in PDF-Datei", [save], "the PDF file that cannot be written is told in a message",
         lambda: shot("pdf.png"))
    settle()
    check(not app.visible("Bestands Liste"), "the list's dialog has closed")


def csv_import_on_a_full_data_disk(args, env):
    """The CSV import that fills up the data folder; the data folder read back afterwards."""
    work = tempfile.mkdtemp(prefix="korvan-fulldata-")
    try:
        start, data, seed, out = (os.path.join(work, n) for n in ("start", "daten", "seed", "out"))
        for d in (start, data, seed, out):
            os.makedirs(d)
        subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), seed, "5"], check=True)
        write_settings(start, INVPFAD=data)
        csv_import_files(start, os.path.join(work, "artikel.csv"), 400)
        shot = (lambda name: app.shot(os.path.join(args.shots, name))) if args.shots else (lambda name: None)
        # The data folder on a tmpfs of 96 KiB.
        app = start_with_folder_on_tmpfs(args, env, work, start, data, seed, out, "96k")
        try:
            app.key("shift")  # the start picture
            app.key("alt+x")
            app.key("i")  # Extras, Import Extern
            dialog = wait_window(env, "Daten-Import")
            check(bool(dialog), "Extras, Import Extern opens the CSV import")
            if not dialog:
                return
            app.key("F2")
            told(app, "Daten-Import", [dialog], "the import that does not fit is told in its own box",
                 lambda: shot("csv.png"))
            app.key("Escape")  # the CSV import closes
            settle()
            check(not app.visible("Daten-Import"), "Esc closes the CSV import")
            title = xdo(env, "getwindowname", app.main, check=False).strip()
            check(title.endswith("   5 Sätze"), "the program goes on with its 5 records: %r" % title)
            end_without_backup(app, env)
        finally:
            app.stop()
        check(app.proc.returncode == 0, "the program ended on its own (%s)" % app.proc.returncode)

        import dbf
        table_file = os.path.join(out, "INVENT42.DBF")
        check(os.path.exists(table_file), "the data folder was copied out after the end")
        if not os.path.exists(table_file):
            return
        table = dbf.Table(table_file)
        table.open(dbf.READ_ONLY)
        records = [(r.artnum.strip(), int(r.laort)) for r in table]
        whole = os.path.getsize(table_file) == table._meta.header.start + len(table) * table.record_length + 1
        table.close()
        check([n for n, _ in records] == [str(1001 + i) for i in range(5)],
              "the stocktaking file holds its 5 records: %s" % records)
        check(whole, "nothing follows the records but the end marker")
        for name in ("IV1", "IV2", "IV3", "IV4", "IV5", "IV6", "AJOKER", "IV8"):
            entries, key_text, marked = ntx_entries(os.path.join(out, name + ".NTX"))
            check(not marked, "%s.NTX closed clean" % name)
            check(all(1 <= r <= len(records) for r, _ in entries), "%s.NTX names only records of the file" % name)
            if name.startswith("IV") and name != "IV8":  # maintained orders: one key per record
                check(sorted(r for r, _ in entries) == list(range(1, len(records) + 1)),
                      "%s.NTX holds every record once" % name)
            if name == "IV1":
                keys = sorted((r, k) for r, k in entries)
                wanted = [(i + 1, n.ljust(20) + str(lo).rjust(3)) for i, (n, lo) in enumerate(records)]
                check(keys == wanted, "IV1.NTX (%s) holds each record's key once: %s" % (key_text, keys))
    finally:
        shutil.rmtree(work, ignore_errors=True)


STOCK_FIELDS = (
    "ARTNUM C(20); ARTBEZ C(50); TEX1 C(50); EANCD2 C(13); EKPR N(10,2); PREIS N(10,2); KOND N(6,2); "
    "STINK L; STSATZ N(1,0); SUCHCOD C(13); WGRUPP C(13); ZUGA N(10,2); ABGA N(10,2); VJABGA N(10,2); "
    "MIDLEK N(10,2); EKDAT D; EINZEL C(1); LIFERANT C(30); WEBARTIKEL L"
)

def finishing_files(lager, data):
    """The merchandise program's stock file with 200 articles (and a stand-in for its index), and a
    stocktaking file that counts 100 of them and 60 the stock file lacks."""
    import datetime
    import dbf
    stock = dbf.Table(os.path.join(lager, "MLAGER.DBF"), STOCK_FIELDS, dbf_type="db3", codepage="cp850")
    stock.open(dbf.READ_WRITE)
    for i in range(200):
        number = str(1001 + i)
        stock.append({"artnum": number, "artbez": "Artikel " + number, "ekpr": 1.0, "preis": 2.0, "kond": 0,
                      "stink": True, "stsatz": 1, "suchcod": number, "wgrupp": "10", "zuga": 10 + i % 7,
                      "abga": i % 3, "vjabga": 0, "midlek": 1.0, "ekdat": datetime.date(2025, 3, 1), "einzel": "J",
                      "liferant": "Lieferant", "webartikel": False})
    stock.close()
    with open(os.path.join(lager, "MLAGER.NTX"), "wb") as f:
        f.write(b"the merchandise program's index" * 64)
    subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), data, "0"], check=True)
    iv = dbf.Table(os.path.join(data, "INVENT42.DBF"))
    iv.open(dbf.READ_WRITE)
    for i in range(160):
        number = str(1001 + 2 * i) if i < 100 else str(5001 + i)
        iv.append({"artbez": "Artikel " + number, "artnum": number, "ekpr": 1.0, "preis": 2.0, "suchcod": number,
                   "wgrupp": "10", "liferant": "Lieferant", "zuga": 0, "abga": 0, "vjabga": 0, "ivstk": 1 + i % 5,
                   "ivkor": 0, "izaeh": 1, "kond": 0, "laort": 0, "midlek": 0, "nsort": 0, "etikett": 0,
                   "stsatz": 1, "stink": True, "webartikel": False})
    iv.close()


def folder_bytes(folder):
    """Every file of a folder with its bytes."""
    out = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


def finishing_on_a_full_disk(args, env, full):
    """The finishing with the merchandise folder ("lager") or the data folder ("daten") full."""
    work = tempfile.mkdtemp(prefix="korvan-fullfinish-")
    try:
        start, lager, data, seed, out = (os.path.join(work, n) for n in ("start", "lager", "daten", "seed", "out"))
        for d in (start, lager, data, seed, out):
            os.makedirs(d)
        finishing_files(lager, data)
        write_settings(start, INVPFAD=data, INVQUELL=lager, INVLNAME="MLAGER")
        tiny = lager if full == "lager" else data
        other = data if full == "lager" else lager
        for name in os.listdir(tiny):
            shutil.move(os.path.join(tiny, name), seed)
        seeded = folder_bytes(seed)
        shot = (lambda name: app.shot(os.path.join(args.shots, name))) if args.shots else (lambda name: None)
        app = start_with_folder_on_tmpfs(args, env, work, start, tiny, seed, out, "1m")
        try:
            # The stocktaking file is open (its orders built); now the folder's disk fills up.
            other_before = folder_bytes(other)
            fill_up(app, tiny)
            app.key("shift")  # the start picture
            app.key("alt+d")
            app.key("a")  # Didavero Neu/Abschluss, Didavero Abschluss
            dialog = wait_window(env, "^ Didavero Abschluss:$")
            check(bool(dialog), "Didavero Abschluss opens its dialog (%s full)" % full)
            if not dialog:
                return
            app.key("F2")
            told(app, "^Didavero Abschluss:$", [dialog],
                 "the finishing that cannot write into the full %s folder is told in its own box" % full,
                 lambda: shot("finish-%s.png" % full))
            settle()
            check(not app.visible("^ Didavero Abschluss:$"), "the finishing's dialog has ended")
            check(app.proc.poll() is None, "the program goes on")
            title = xdo(env, "getwindowname", app.main, check=False).strip()
            check(title.endswith("Sätze"), "the main window is there: %r" % title)
            check(folder_bytes(other) == other_before, "the %s folder is as it was" % ("data" if full == "lager" else
                                                                                     "merchandise"))
            end_without_backup(app, env)
        finally:
            app.stop()
        check(app.proc.returncode == 0, "the program ended on its own (%s)" % app.proc.returncode)
        left = folder_bytes(out)
        left.pop(".filler", None)
        if full == "lager":
            check(left == seeded, "the merchandise folder holds its stock file and index as before and nothing "
                                  "else: %s" % sorted(left))
        else:
            ours = sorted(n for n in left if n not in seeded and not n.upper().endswith(".NTX"))
            strays = sorted(n for n in left if "MLTEMP" in n.upper() or ".tmp" in n or n.upper().endswith(".JRN"))
            check(not ours and not strays, "nothing of the finishing is left in the data folder: %s" % (ours + strays))
            check(left.get("INVENT42.DBF") == seeded["INVENT42.DBF"], "the stocktaking file is as it was")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def in_namespace(app, command):
    """Runs a shell command in the program's mount namespace (where its data folder is the tmpfs)."""
    return subprocess.run(["nsenter", "-t", str(app.proc.pid), "-m", "sh", "-c", command], capture_output=True,
                          text=True).stdout


def exchange_import_on_a_full_data_disk(args, env):
    """An exchange import into a station that holds counts (90 articles, 500 counted), its data
    folder a tmpfs of 1 MB with 4 KiB free; the file carries 60 of its articles (180 more) and 30
    new ones. The import's own box tells why it broke off, the stocktaking file and its orders are
    byte for byte as before, no box opening the file again follows, and the program goes on
    counting: a count afterwards is in the file read back when the program has ended, which holds
    its 90 articles, 500 and the count, and nothing of the import."""
    work = tempfile.mkdtemp(prefix="korvan-fullimport-")
    try:
        start, data, seed, out, transfer = (os.path.join(work, n) for n in ("start", "daten", "seed", "out", "transfer"))
        for d in (start, data, seed, out, transfer):
            os.makedirs(d)
        import dbf
        from make_stocktaking import FIELDS
        table = dbf.Table(os.path.join(seed, "INVENT42.DBF"), FIELDS, dbf_type="db3", codepage="cp850")
        table.open(dbf.READ_WRITE)
        for i in range(90):
            number = str(1001 + i)
            table.append({
                "artbez": "Artikel " + number, "artnum": number, "ekpr": 1.0, "preis": 2.0, "suchcod": number,
                "wgrupp": "10", "liferant": "Lieferant", "zuga": 0, "abga": 0, "vjabga": 0,
                "ivstk": 5 if i < 80 else 10, "ivkor": 0, "izaeh": 1, "kond": 0, "laort": 0, "midlek": 0,
                "nsort": 0, "etikett": 0, "stsatz": 0, "stink": False, "webartikel": False,
            })
        table.close()
        write_settings(start, INVPFAD=data)
        exchange = os.path.join(transfer, "STATION2.INV")
        with open(exchange, "wb") as f:
            f.write(b"_05.03.2025 09:07;Export von 007 90 S\xe4tze;;;;;;;20250305;;;;;;;;;;;;\r")
            for number, count in [(str(1001 + i), "3.00") for i in range(60)] + [(str(2001 + i), "1.00") for i in range(30)]:
                f.write(("%s;Artikel %s;;1.00;2.00;F;1;;20250301;10;%s;0.00;1;;;0;0.00;0.00;0.00;;F;\r"
                         % (number, number, count)).encode("cp850"))
        shot = (lambda name: app.shot(os.path.join(args.shots, name))) if args.shots else (lambda name: None)
        app = start_with_folder_on_tmpfs(args, env, work, start, data, seed, out, "1m")
        try:
            app.key("shift")  # the start picture
            settle()
            await_releases(app, data)
            in_namespace(app, f'dd if=/dev/zero of="{data}/.filler" bs=64k; truncate -s -4K "{data}/.filler"')
            listing = f'cd "{data}" && md5sum INVENT42.DBF *.NTX && ls -a'
            before = in_namespace(app, listing)
            check("INVENT42.DBF" in before and "IV1.NTX" in before, "the data folder holds the file and its orders")
            dialog = from_menu(app, env, "alt+o", "i", "Didavero-Import .*aktuelle",
                               "Optionen, Import Didavero opens the exchange import")
            if not dialog:
                return
            app.key("F2")
            chooser = wait_window(env, "Didavero-Import von:")
            check(bool(chooser), "the import asks for the file")
            app.key("ctrl+a")
            app.type(exchange)
            app.key("Return")
            settle()
            app.key("F2")
            told(app, "Didavero-Import:", [], "the import that does not fit is told in its own box",
                 lambda: shot("exchange.png"))
            app.key("Escape")  # the exchange dialog closes
            settle()
            check(not app.visible("aktuelle W"), "Esc closes the exchange dialog")
            check(not app.visible("^Didavero öffnen:$"), "no box about opening the file follows")
            check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box")
            after = in_namespace(app, listing)
            check(after == before, "the stocktaking file, its orders and the data folder are as before:\n%s\n%s"
                  % (before, after))
            title = xdo(env, "getwindowname", app.main, check=False).strip()
            check(title.endswith("  90 Sätze"), "the program goes on with its 90 records: %r" % title)
            # Counting goes on: one count of article 1001.
            xdo(env, "windowactivate", "--sync", app.main, check=False)
            app.key("F2")
            check(bool(wait_window(env, "erfassen")), "the scan dialog opens")
            app.type("1001")
            app.key("Return")
            app.type("2")
            app.key("Return")
            settle()
            app.key("Escape")
            settle()
            shot("counted.png")
            # The monitor stands in front after a count: it is moved aside, and the program is
            # ended through the main window's close button.
            for monitor in app.visible("Zelvanor Monitor"):
                xdo(env, "windowmove", "--sync", monitor, "0", "0", check=False)
            app.close_button(app.main)
            no_backup_at_the_end(app, env)
            shot("ending.png")
        finally:
            app.stop()
        check(app.proc.returncode == 0, "the program ended on its own (%s)" % app.proc.returncode)
        counts = read_counts(os.path.join(out, "INVENT42.DBF")) if os.path.exists(os.path.join(out, "INVENT42.DBF")) else {}
        check(len(counts) == 90 and not any(n.startswith("2") or n.startswith("_") for n in counts),
              "the file holds its 90 articles and nothing of the import: %d" % len(counts))
        check(counts.get("1001") == 7.0 and sum(counts.values()) == 502.0,
              "the count is stored beside the 500 before (1001: %s, in all %s)" % (counts.get("1001"), sum(counts.values())))
        left = [n for n in os.listdir(out) if n not in ("INVENT42.DBF", ".filler") and not n.endswith(".NTX")]
        check(not left, "nothing else is left in the data folder: %s" % left)
        check(not os.path.exists(os.path.join(transfer, "ZELVANOR.INI")), "the exchange file is not marked")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def records_of(path):
    """The records of a table as dbfread reads them (their article numbers)."""
    import dbfread
    return [r["ARTNUM"].strip() for r in dbfread.DBF(path, encoding="cp850", lowernames=False, load=True)]


def deletion_and_settings_on_a_full_start_folder(args, env, shot):
    """The stocktaking deleted (Optionen, Didavero löschen, F2, F2) and the settings saved (Optionen,
    Parameter, F2) with the start folder full (a tmpfs of 1 MB), the data folder elsewhere."""
    work = tempfile.mkdtemp(prefix="korvan-fullstart-")
    try:
        start, data, seed, out = (os.path.join(work, n) for n in ("start", "daten", "seed", "out"))
        for d in (start, data, seed, out):
            os.makedirs(d)
        subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), data, "5"], check=True)
        write_settings(seed, INVPFAD=data)
        table = os.path.join(data, "INVENT42.DBF")
        with open(table, "rb") as f:
            table_before = f.read()
        app = start_with_folder_on_tmpfs(args, env, work, start, start, seed, out, "1m")
        try:
            app.key("shift")  # the start picture
            fill_up(app, start)
            settings_before = in_namespace(app, 'sha1sum "%s/ZAVOINV.XPF"' % start).split()[:1]
            check(bool(settings_before), "the settings file is there")

            dialog = from_menu(app, env, "alt+o", "d", "Didavero-Daten löschen!", "the deletion's dialog opens")
            if dialog:
                app.key("F2")  # the backup, in the data folder, which has room
                settle()
                app.key("F2")  # deleted now: the step's record does not fit into the start folder
                told(app, "Didavero-Daten löschen:", [dialog], "the deletion that cannot be made is told in its own "
                     "box", lambda: shot("delete-start-full.png"))
                settle()
                check(not app.visible("Didavero-Daten löschen!"), "the deletion's dialog has closed")
            with open(table, "rb") as f:
                check(f.read() == table_before, "INVENT42.DBF has the bytes it had before the deletion")
            check(len(records_of(table)) == 5, "dbfread reads the 5 records")
            backup = os.path.join(data, "INVSAVE", "INVENTSS.DBF")
            check(os.path.exists(backup) and len(records_of(backup)) == 5, "the backup holds the 5 records")
            title = xdo(env, "getwindowname", app.main, check=False).strip()
            check(title.endswith("   5 Sätze"), "the program goes on with its 5 records: %r" % title)

            dialog = from_menu(app, env, "alt+o", "p", "Didavero Parameter und Einstellungen:",
                               "the settings dialog opens")
            if dialog:
                app.key("F2")
                told(app, "^Fehler!$", [dialog], "the settings that cannot be saved are told in the dialog's box",
                     lambda: shot("settings-start-full.png"))
                settle()
                check(not app.visible("Didavero Parameter und Einstellungen:"), "the settings dialog has closed")
            check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box")
            # The history of the last counts cannot be saved into the full start folder either,
            # which the program says once in a box of its own.
            history = app.visible("^Didavero Info:$")
            check(len(history) <= 1, "the history that cannot be saved is told once at most")
            for w in history:
                xdo(env, "windowactivate", "--sync", w, check=False)
                app.key("Return")
                settle()
            check(in_namespace(app, 'sha1sum "%s/ZAVOINV.XPF"' % start).split()[:1] == settings_before,
                  "ZAVOINV.XPF has the bytes it had before")
            check(app.proc.poll() is None, "the program is still running")
            end_without_backup(app, env)
        finally:
            app.stop()
        check(app.proc.returncode == 0, "the program ended on its own (%s)" % app.proc.returncode)
        with open(table, "rb") as f:
            check(f.read() == table_before, "after the end INVENT42.DBF is as before")
        left = sorted(os.listdir(out))
        check(not [n for n in left if n.startswith("STEP-") or ".tmp" in n or n.startswith("QVDERROR")],
              "nothing of the steps and no error log is left in the start folder: %s" % left)
        with open(os.path.join(seed, "ZAVOINV.XPF"), "rb") as f, open(os.path.join(out, "ZAVOINV.XPF"), "rb") as g:
            check(f.read() == g.read(), "after the end ZAVOINV.XPF has the bytes it was started with")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = test_arguments("unshare", "nsenter")
    if not mount_namespace_works():
        skip("no mount namespace for a tmpfs here")
    work = tempfile.mkdtemp(prefix="korvan-fulldisk-")
    seed, tiny, data = (os.path.join(work, n) for n in ("seed", "start", "daten"))
    for d in (seed, tiny, data):
        os.makedirs(d)
    subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), data, "5"], check=True)
    write_settings(seed, INVPFAD=data)
    wrapper = os.path.join(work, "start.sh")
    with open(wrapper, "w") as f:
        f.write(WRAPPER)
    os.chmod(wrapper, 0o755)
    display = Display(args.display)
    env = display.env()
    env.update(KORVAN_TINY=tiny, KORVAN_SEED=seed, KORVAN_PROGRAM=os.path.abspath(args.program))
    shot = (lambda name: app.shot(os.path.join(args.shots, name))) if args.shots else (lambda name: None)
    try:
        app = Program(wrapper, work, env)
        try:
            # The start folder's disk fills up while the program runs.
            fill_up(app, tiny)
            app.key("F2")
            check(bool(wait_window(env, "erfassen")), "the scan dialog opens")
            app.type("1001")
            app.key("Return")
            app.type("3")
            app.key("Return")
            told = wait_window(env, "Didavero Info:")
            check(bool(told), "the history that cannot be saved is told")
            shot("monitor.png")
            if told:
                xdo(env, "windowactivate", "--sync", told, check=False)
                app.key("Return")
            app.type("1002")
            app.key("Return")
            app.type("4")
            app.key("Return")
            settle()
            check(not app.visible("Didavero Info:"), "the second count is not told again")
            app.key("Escape")
            print_list_into_pdf(app, env, shot)
            wait_quiet(os.path.join(data, "INVENT42.DBF"))
            counts = read_counts(os.path.join(data, "INVENT42.DBF"))
            check(counts.get("1001") == 3.0 and counts.get("1002") == 4.0,
                  f"both counts are stored (1001: {counts.get('1001')}, 1002: {counts.get('1002')})")

            # Leaving with a backup through the window's close button: the archive does not fit into
            # the start folder. The monitor stands in front at the desktop's top-right corner, over
            # the main window's title bar on a small screen: it is moved aside first, as a user would.
            for monitor in app.visible("Zelvanor Monitor"):
                xdo(env, "windowmove", "--sync", monitor, "0", "0", check=False)
            app.close_button(app.main)
            quit_box = wait_window(env, "Programm Ende:")
            check(bool(quit_box), "the quit question is asked")
            app.key("Return")  # [Ja]
            check(bool(wait_window(env, "Datensicherung: ")), "the backup dialog opens")
            app.key("Return")
            failed = wait_window(env, "Datensicherung:$")
            check(bool(failed), "the backup that cannot be written is told")
            shot("backup.png")
        finally:
            app.stop()
        deletion_and_settings_on_a_full_start_folder(args, env, shot)
        csv_import_on_a_full_data_disk(args, env)
        for full in ("lager", "daten"):
            finishing_on_a_full_disk(args, env, full)
        exchange_import_on_a_full_data_disk(args, env)
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
