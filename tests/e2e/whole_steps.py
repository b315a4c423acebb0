#!/usr/bin/python3
"""Steps that replace the stocktaking file as a whole, on the real program, in six runs.

First the data folder is a small tmpfs in a mount namespace of the program's own, with a stocktaking
file of 40 counted articles. After the start the tmpfs is filled, and the counts are set to zero
(Optionen, Bestandswerte auf Null, two times Ja): the zeroing's own box ("Bestände löschen:") says
that it did not go through and why, no error box comes, the main window still counts 40 records and
the program goes on and ends as asked. The data folder, copied out when the program has ended, holds
the stocktaking file with the bytes it had before (and nothing of the step); no backup generation and
no backup folder was made in the start folder.

Then the same folder is filled again and the stocktaking is to be deleted (Optionen, Didavero
löschen, F2): the backup that must come first does not fit, which the box "Didavero-Daten löschen:"
says; the dialog closes, nothing is deleted, and the data folder holds no INVSAVE folder afterwards.

Three more steps on such a full data folder, each told in its own box with nothing of it left:
a new stocktaking from a stock file of 200 articles (Didavero Neu/Abschluss, Didavero neu, F2; the
box "Didavero Neu:", the stock file as it was); the conversion of the prices from DM into EUR
(Optionen, Währung konvertieren, F2, Ja; the box "Preiskonvertierung:", the dialog still shows DM,
and the settings file of the start folder has its bytes of before, right after the step and after
the end); and an exchange import with the option "Didavero neu" (Optionen, Import Didavero; the box
"Didavero-Import:", the exchange file as it was and not marked).

Then a new stocktaking from a stock file of 150,000 articles is started (Didavero Neu/Abschluss,
Didavero neu, F2) and the program is killed with SIGKILL while the new file is being built. Read with
dbfread before the program starts again, the stocktaking file is the old one. The next start says in
one box ("Didavero Start:") that the new stocktaking was cut off and nothing of it took effect; its
temporary files are gone, the old file opens with its 40 records.

Last, the settings are saved (Optionen, Parameter, F2) with the program run under strace, which kills
it (SIGKILL) at the rename that would put the new settings file in place: the settings file keeps its
bytes and its temporary and the save's record are left beside it. The next start tells in one box
("Didavero Start:") that the save was cut off and removes that temporary; the settings file still
has its bytes, and nothing else is left in the start folder. This run needs strace and is left
out without it. --shots keeps screenshots.

    whole_steps.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 as described, 1 a check failed, 77 skipped (a tool is missing, or no mount namespace).
"""
import datetime
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from full_disk_common import (end_without_backup, fill_up, from_menu, mount_namespace_works,  # noqa: E402
                              start_with_folder_on_tmpfs, started_by_hand, told)
from e2e_support import ended, wait_until  # noqa: E402
from pool_common import Program, check, outcome, settle, test_arguments, write_settings  # noqa: E402
from scan_burst import MAIN_WINDOW, Display, wait_window, xdo  # noqa: E402

STOCK_FIELDS = [("ARTNUM", "C", 20, 0), ("ARTBEZ", "C", 50, 0), ("TEX1", "C", 50, 0), ("EANCD2", "C", 13, 0),
                ("EKPR", "N", 10, 2), ("PREIS", "N", 10, 2), ("KOND", "N", 6, 2), ("STINK", "L", 1, 0),
                ("STSATZ", "N", 1, 0), ("SUCHCOD", "C", 13, 0), ("WGRUPP", "C", 13, 0), ("ZUGA", "N", 10, 2),
                ("ABGA", "N", 10, 2), ("VJABGA", "N", 10, 2), ("MIDLEK", "N", 10, 2), ("EKDAT", "D", 8, 0),
                ("LIFERANT", "C", 30, 0), ("WEBARTIKEL", "L", 1, 0)]


def write_stock_file(path, count):
    """A merchandise program's stock file of count articles, written byte by byte (dBASE III)."""
    length = 1 + sum(f[2] for f in STOCK_FIELDS)
    header_length = 32 + 32 * len(STOCK_FIELDS) + 1
    today = datetime.date.today()
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBBIHH20x", 3, today.year - 1900, today.month, today.day, count, header_length,
                            length))
        for name, kind, width, decimals in STOCK_FIELDS:
            f.write(struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), width, decimals))
        f.write(b"\r")
        chunk = []
        for i in range(1, count + 1):
            values = {"ARTNUM": "S%07d" % i, "ARTBEZ": "Artikel %d" % i, "TEX1": "Text", "EANCD2": "40%011d" % i,
                      "EKPR": "%.2f" % (1 + i % 500), "PREIS": "%.2f" % (2 + i % 900), "KOND": "%.2f" % (i % 4 * 5),
                      "STINK": "T", "STSATZ": "1", "SUCHCOD": "SUCH", "WGRUPP": "G%02d" % (i % 50),
                      "ZUGA": "%.2f" % (i % 100), "ABGA": "%.2f" % (i % 30), "VJABGA": "0.00", "MIDLEK": "1.00",
                      "EKDAT": "20250301", "LIFERANT": "Lieferant %03d" % (i % 200), "WEBARTIKEL": "F"}
            record = b" "
            for name, kind, width, _ in STOCK_FIELDS:
                text = values[name]
                record += (text.rjust(width) if kind == "N" else text.ljust(width)).encode("cp850")
            chunk.append(record)
            if len(chunk) == 10000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
        f.write(b"\x1a")


def write_counted_stocktaking(folder, count):
    """The stocktaking file of make_stocktaking.py with a count for every article."""
    subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), folder, str(count)], check=True)
    import dbf
    table = dbf.Table(os.path.join(folder, "INVENT42.DBF"))
    table.open(dbf.READ_WRITE)
    for i, record in enumerate(table):
        with record:
            record.ivstk = 1 + i % 7
            record.izaeh = 1
    table.close()


def digest(path):
    """The records of a table as dbfread reads them: their number and a digest."""
    import dbfread
    table = dbfread.DBF(path, encoding="cp850", lowernames=False, load=True)
    h = hashlib.sha1()
    for r in table.records:
        h.update(repr(sorted(r.items())).encode())
    return len(table.records), h.hexdigest()


def on_a_full_data_disk(args, env, prefix, step, settings=None, settings_kept=False):
    """Starts the program with its data folder on a tmpfs of 512 KiB holding 40 counted articles
    (and the settings given beside the data folder), fills the tmpfs and runs the step
    (step(app)); then checks that the program goes on with its 40 records and ends as asked, and
    that the data folder, copied out after the end, holds the stocktaking file with the bytes it had
    before and nothing of the step, and that no backup folder or record of the step is left in
    either folder. settings_kept: the settings file of the start folder has the bytes it had before
    the step, right after it and after the end."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        start, data, seed, out = (os.path.join(work, n) for n in ("start", "daten", "seed", "out"))
        for d in (start, data, seed, out):
            os.makedirs(d)
        write_counted_stocktaking(seed, 40)
        with open(os.path.join(seed, "INVENT42.DBF"), "rb") as f:
            before = f.read()
        write_settings(start, INVPFAD=data, **(settings or {}))
        settings_file = os.path.join(start, "ZAVOINV.XPF")
        app = start_with_folder_on_tmpfs(args, env, work, start, data, seed, out, "512k")
        try:
            app.key("shift")  # the start picture
            # The data folder's disk fills up while the program runs.
            fill_up(app, data)
            settings_before = file_bytes(settings_file)
            step(app)
            settle()
            if settings_kept:
                check(file_bytes(settings_file) == settings_before, "the settings file has the bytes it had before "
                                                                    "the step")
            title = xdo(env, "getwindowname", app.main, check=False).strip()
            check(title.endswith("   40 Sätze"), "the program goes on with its 40 records: %r" % title)
            check(app.proc.poll() is None, "the program is still running")
            end_without_backup(app, env)
        finally:
            app.stop()
        check(app.proc.returncode == 0, "the program ended on its own (%s)" % app.proc.returncode)
        table_file = os.path.join(out, "INVENT42.DBF")
        check(os.path.exists(table_file), "the data folder was copied out after the end")
        if not os.path.exists(table_file):
            return
        with open(table_file, "rb") as f:
            check(f.read() == before, "the stocktaking file has the bytes it had before")
        left = sorted(n for n in os.listdir(out) if n != ".filler")
        wanted = sorted(["INVENT42.DBF"] + [n + ".NTX" for n in ("IV1", "IV2", "IV3", "IV4", "IV5", "IV6",
                                                                 "AJOKER", "IV8")])
        check(left == wanted, "nothing of the step is left in the data folder (no INVSAVE): %s" % left)
        check(not os.path.exists(os.path.join(start, "INVSAVE")), "no backup folder was made")
        check(not [n for n in os.listdir(start) if n.startswith("STEP-")], "no record of the step is left")
        check(digest(table_file)[0] == 40, "dbfread reads the 40 records")
        if settings_kept:
            check(file_bytes(settings_file) == settings_before, "after the end the settings file is as before the step")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def zeroing_on_a_full_data_disk(args, env, shot):
    def zero(app):
        app.key("alt+o")
        app.key("b")  # Optionen, Bestandswerte auf Null
        first = wait_window(env, "Bestände löschen:")
        check(bool(first), "the zeroing asks first")
        app.key("Return")
        settle()
        app.key("Return")  # the second question
        settle()
        told(app, "Bestände löschen:", [], "the zeroing that does not fit is told in its own box",
             lambda: shot("zero.png"))
    on_a_full_data_disk(args, env, "korvan-zero-", zero)


def deletion_on_a_full_data_disk(args, env, shot):
    def delete(app):
        app.key("alt+o")
        app.key("d")  # Optionen, Didavero löschen
        dialog = wait_window(env, "Didavero-Daten löschen!")
        check(bool(dialog), "the deletion's dialog opens")
        if not dialog:
            return
        app.key("F2")  # the backup first, which does not fit
        told(app, "Didavero-Daten löschen:", [dialog], "the backup that does not fit is told in its own box",
             lambda: shot("delete.png"))
        settle()
        check(not app.visible("Didavero-Daten löschen!"), "the deletion's dialog has closed")
    on_a_full_data_disk(args, env, "korvan-delete-", delete)


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def with_a_kept_file(prefix, name, write, run):
    """A folder of its own with one file (write(path) writes it) for the step run(path); afterwards
    the file has the bytes it had before and is still alone in its folder (nothing made or marked
    beside it)."""
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        path = os.path.join(folder, name)
        write(path)
        before = file_bytes(path)
        run(path)
        check(file_bytes(path) == before, "%s is as it was" % name)
        left = sorted(os.listdir(folder))
        check(left == [name], "nothing is made or marked beside %s: %s" % (name, left))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def new_stocktaking_on_a_full_data_disk(args, env, shot):
    """A new stocktaking from a stock file of 200 articles (in a folder that is not full)."""
    def new(app):
        dialog = from_menu(app, env, "alt+d", "n", "^ Didavero neu:$",
                           "Didavero Neu/Abschluss, Didavero neu opens the new stocktaking's dialog")
        if not dialog:
            return
        app.key("F2")
        told(app, "^Didavero Neu:$", [dialog], "the new stocktaking that does not fit is told in its own box",
             lambda: shot("new.png"))
        settle()
        check(not app.visible("^ Didavero neu:$"), "the new stocktaking's dialog has closed")

    with_a_kept_file("korvan-newfull-lager-", "MLAGER.DBF", lambda path: write_stock_file(path, 200),
                     lambda path: on_a_full_data_disk(args, env, "korvan-newfull-", new, settings=dict(
                         INVQUELL=os.path.dirname(path), INVLNAME="MLAGER")))


def conversion_on_a_full_data_disk(args, env, shot):
    """The prices converted from DM into EUR (the conversion the settings offer first): the backup
    copy and the converted file do not fit beside the stocktaking file."""
    def convert(app):
        dialog = from_menu(app, env, "alt+o", "w", "hrungskonvertierung:",
                           "Optionen, Währung konvertieren opens the conversion's dialog")
        if not dialog:
            return
        title = xdo(env, "getwindowname", dialog, check=False).strip()
        check(title.endswith("= DM"), "the dialog shows DM as the current currency: %r" % title)
        app.key("F2")  # the first line of the list: DM / 1.95583 = EUR
        question = wait_window(env, "^Preiskonvertierung:$")
        check(bool(question), "the conversion asks first")
        if not question:
            return
        shot("convert-question.png")
        app.key("j")  # Ja
        told(app, "^Preiskonvertierung:$", [question], "the conversion that does not fit is told in its own box",
             lambda: shot("convert.png"))
        settle()
        title = xdo(env, "getwindowname", dialog, check=False).strip()
        check(title.endswith("= DM"), "the currency is still DM: %r" % title)
        app.key("Escape")  # the dialog ends
        settle()
        check(not app.visible("hrungskonvertierung:"), "Esc closes the conversion's dialog")

    on_a_full_data_disk(args, env, "korvan-convertfull-", convert, settings=dict(INVWSYM="DM "), settings_kept=True)


def write_exchange_file(path):
    """An exchange file of another station that counted 3 of each of the articles 1001 to 1060."""
    with open(path, "wb") as f:
        f.write(b"_05.03.2025 09:07;Export von 007 60 S\xe4tze;;;;;;;20250305;;;;;;;;;;;;\r")
        for i in range(60):
            number = str(1001 + i)
            f.write(("%s;Artikel %s;;1.00;2.00;F;1;;20250301;10;3.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r"
                     % (number, number)).encode("cp850"))


def exchange_import_anew_on_a_full_data_disk(args, env, shot):
    """An exchange import with the option "Didavero neu": the station would start anew with the
    file's counts."""
    def anew(exchange, app):
        dialog = from_menu(app, env, "alt+o", "i", "Didavero-Import .*aktuelle",
                           "Optionen, Import Didavero opens the exchange import")
        if not dialog:
            return
        app.key("space")  # the option [Didavero neu], which has the focus
        shot("anew-option.png")
        app.key("F2")
        check(bool(wait_window(env, "Didavero-Import von:")), "the import asks for the file")
        app.key("ctrl+a")
        app.type(exchange)
        app.key("Return")
        settle()
        app.key("F2")
        told(app, "^Didavero-Import:$", [], "the new stocktaking from the file that does not fit is told in its own "
             "box", lambda: shot("anew.png"))
        app.key("Escape")  # the exchange dialog closes
        settle()
        check(not app.visible("Didavero-Import .*aktuelle"), "Esc closes the exchange dialog")
        check(not app.visible("^Didavero öffnen:$"), "no box about opening the file follows")

    with_a_kept_file("korvan-anewfull-transfer-", "STATION2.INV", write_exchange_file,
                     lambda path: on_a_full_data_disk(args, env, "korvan-anewfull-", lambda app: anew(path, app)))


def killed_new_stocktaking(args, env, shot):
    work = tempfile.mkdtemp(prefix="korvan-newkill-")
    try:
        start, data, lager = (os.path.join(work, n) for n in ("start", "daten", "lager"))
        for d in (start, data, lager):
            os.makedirs(d)
        write_counted_stocktaking(data, 40)
        write_stock_file(os.path.join(lager, "MLAGER.DBF"), 150000)
        write_settings(start, INVPFAD=data, INVQUELL=lager, INVLNAME="MLAGER")
        old = digest(os.path.join(data, "INVENT42.DBF"))
        app = Program(os.path.abspath(args.program), start, env)
        try:
            app.key("shift")
            app.key("alt+d")
            app.key("n")  # Didavero Neu/Abschluss, Didavero neu
            check(bool(wait_window(env, "Didavero neu:")), "the new stocktaking's dialog opens")
            # F2 without the pause the other keys have after them: a quick machine makes the whole
            # step in less time.
            xdo(app.env, "key", "F2")
            # Killed while the new file is being built beside the old one.
            # On a quick machine the whole step takes a few tenths of a second: the folder is watched
            # closely, and the first records written into the new file are enough (the table's copy
            # is written under a name of its own, "~<pid>_" before the step's temporary name).
            def building():
                try:
                    return any("INVENT42.DBF." in n and n.endswith(".tmp") and
                               os.path.getsize(os.path.join(data, n)) > 64 * 1024 for n in os.listdir(data))
                except OSError:  # the temporary moved in between the listing and the size
                    return False

            check(wait_until(building, every=0.001), "the new file is being built")
            app.proc.kill()
            app.proc.wait()
        finally:
            app.stop()
        check(digest(os.path.join(data, "INVENT42.DBF")) == old,
              "before the next start, dbfread reads the old stocktaking file")
        # The notice comes before the main window: the program is started by hand here.
        app = started_by_hand(os.path.abspath(args.program), start, env)
        try:
            told(app, "Didavero Start:", [], "the next start tells of the step that was cut off",
                 lambda: shot("notice.png"))
            app.main = app.window(MAIN_WINDOW)
            check(bool(app.main), "the main window comes after the notice")
            if not app.main:
                return
            settle()
            title = xdo(env, "getwindowname", app.main, check=False).strip()
            check(title.endswith("   40 Sätze"), "the old file is open with its 40 records: %r" % title)
            end_without_backup(app, env)
        finally:
            app.stop()
        left = sorted(os.listdir(data))
        check(not [n for n in left if ".tmp" in n], "the temporary files are gone: %s" % left)
        check(not [n for n in os.listdir(start) if n.startswith("STEP-")], "no record of the step is left")
        check(not os.path.exists(os.path.join(start, "INVSAVE")), "no backup generation was made")
    finally:
        shutil.rmtree(work, ignore_errors=True)


RENAMES = "trace=rename,renameat,renameat2"


def nth_rename(start_program, act, log, name_end):
    """Which rename of the program's main thread, counted from 1, moves a file to a name ending in
    name_end while act(app) runs (0: none). start_program(prefix) starts it under strace, which traces
    the renames only (--seccomp-bpf: only they stop the program, which would else crawl on a busy
    machine) into log."""
    app = start_program(("strace", "-f", "--seccomp-bpf", "-qq", "-o", log, "-e", RENAMES))
    try:
        act(app)
    finally:
        app.stop()
    with open(log) as f:
        lines = [line for line in f if "rename" in line]
    main_thread = lines[0].split()[0] if lines else ""
    ours = [line for line in lines if line.split()[0] == main_thread]
    return next((i + 1 for i, line in enumerate(ours) if name_end in line), 0)


def killed_at_rename(at):
    """The prefix that runs the program under strace, killed (SIGKILL) at its at-th rename (without
    --seccomp-bpf: strace 6.1 injects nothing with it)."""
    return ("strace", "-f", "-qq", "-o", os.devnull, "-e", RENAMES, "-e",
            "inject=rename,renameat,renameat2:signal=SIGKILL:when=%d" % at)


def save_settings(app, env):
    """Optionen, Parameter, F2: the settings dialog saves the settings."""
    app.key("shift")
    dialog = from_menu(app, env, "alt+o", "p", "Didavero Parameter und Einstellungen:", "the settings dialog opens")
    if dialog:
        app.key("F2")


def killed_settings_save(args, env, shot):
    if not shutil.which("strace"):
        print("skip  the settings save killed at its rename (strace is not installed)")
        return
    work = tempfile.mkdtemp(prefix="korvan-settingskill-")
    try:
        start, data = (os.path.join(work, n) for n in ("start", "daten"))
        for d in (start, data):
            os.makedirs(d)
        write_counted_stocktaking(data, 40)
        write_settings(start, INVPFAD=data)
        settings = os.path.join(start, "ZAVOINV.XPF")
        before = file_bytes(settings)
        # A first run finds which rename of the program's main thread puts the saved settings in place.
        program = os.path.abspath(args.program)

        def saved(app):
            save_settings(app, env)
            settle()
            end_without_backup(app, env)
        at = nth_rename(lambda prefix: Program(program, start, env, prefix=prefix), saved,
                        os.path.join(work, "renames.log"), '/ZAVOINV.XPF"')
        check(at > 0, "the save renames the new settings file into place")
        if not at:
            return
        with open(settings, "wb") as f:
            f.write(before)
        # The second run is killed (SIGKILL) at that rename.
        app = Program(program, start, env, prefix=killed_at_rename(at))
        try:
            save_settings(app, env)
            ended(app.proc)
            check(app.proc.poll() is not None, "the program was killed while it saved the settings")
        finally:
            app.stop()
        left = [n for n in os.listdir(start) if n.startswith("ZAVOINV.XPF.") and n.endswith(".tmp")]
        check(len(left) == 1, "the kill left the new settings beside the file: %s" % sorted(os.listdir(start)))
        check(any(n.startswith("STEP-") for n in os.listdir(start)), "the kill left the save's record")
        check(file_bytes(settings) == before, "the settings file has the bytes it had before")
        # The notice comes before the main window: the program is started by hand here.
        app = started_by_hand(os.path.abspath(args.program), start, env)
        try:
            told(app, "Didavero Start:", [], "the next start tells of the settings save that was cut off",
                 lambda: shot("after-settings-kill.png"))
            app.main = app.window(MAIN_WINDOW)
            check(bool(app.main), "the main window comes after the notice")
            if not app.main:
                return
            check(not [n for n in os.listdir(start) if n.endswith(".tmp")],
                  "the next start removed the temporary: %s" % sorted(os.listdir(start)))
            check(file_bytes(settings) == before, "the settings file still has its bytes")
            end_without_backup(app, env)
        finally:
            app.stop()
        check(app.proc.returncode == 0, "the program ended on its own (%s)" % app.proc.returncode)
        check(not [n for n in os.listdir(start) if n.startswith("STEP-")], "no record of the save is left")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = test_arguments("unshare", "nsenter")
    if not mount_namespace_works():
        from scan_burst import skip
        skip("no mount namespace for a tmpfs here")
    display = Display(args.display)
    env = display.env()
    shot = (lambda name: subprocess.run(["import", "-window", "root", os.path.join(args.shots, name)], env=env,
                                        check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)) \
        if args.shots else (lambda name: None)
    try:
        zeroing_on_a_full_data_disk(args, env, shot)
        deletion_on_a_full_data_disk(args, env, shot)
        new_stocktaking_on_a_full_data_disk(args, env, shot)
        conversion_on_a_full_data_disk(args, env, shot)
        exchange_import_anew_on_a_full_data_disk(args, env, shot)
        killed_new_stocktaking(args, env, shot)
        killed_settings_save(args, env, shot)
    finally:
        display.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
