#!/usr/bin/python3
"""A finishing killed half-way, and steps on a full folder, on the real program.

First the finishing (Didavero Neu/Abschluss, Didavero Abschluss, F2) into a stock file of 150,000
articles, with 300 counted articles in the stocktaking file (200 of the stock file, 100 new ones).
One run goes through undisturbed: it gives the finished stock file (read with dbfread) and how long
the step takes (its record in the start folder, from when it is made until it goes). Then the
finishing is run again from the same files and the program is killed with SIGKILL at a point inside
the step; a kill that lands before the step or after its end is noticed, and the run is repeated with
another delay. Before the program starts again, dbfread reads the stock file either as it was (byte
for byte, with the merchandise program's index MLAGER.NTX beside it) or as the undisturbed run
finished it, and no journal of the stock file is there. At the next start one box ("Didavero
Start:") tells of the step that was cut off (its text, which says whether the step took effect, is
checked by the unit tests; the screenshot shows it); the stocktaking file opens; nothing of the step
is left in the stock, data or start folder.

Then the CSV import with the start folder full (a tmpfs in a mount namespace of the program's own,
filled once the program runs): the import's step cannot record itself there, which the import's own
box ("Didavero  Daten-Import") says, and so it says, when the dialog closes, that the import's
settings cannot be saved; no error box comes, INVENT42.DBF keeps its bytes, the program goes on and
ends as asked, and the import's settings file of the start folder is still whole.

Last the reorganisation (Optionen, Reorganisation) of a stocktaking file with deleted records on a
full data folder: the pack cannot be written, which the open's own box ("Didavero öffnen:") says;
the file is opened as it was (the title still counts every record), INVENT42.DBF and its order files
keep their bytes, nothing of the pack is left, and the program goes on and ends as asked. And a
stocktaking file of an older layout on a data folder that is full before the start: it cannot be
rebuilt in the current layout, which the open's own box says with what its answers do; [Abbrechen]
ends the program, and the file keeps its bytes with nothing of the rebuild beside it.
--shots keeps screenshots (the screen is 1024x768).

    cut_and_full.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 as described, 1 a check failed, 77 skipped (a tool is missing, or no mount namespace).
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from e2e_support import ended, wait_until  # noqa: E402
from full_disk_common import (csv_import_files, end_without_backup, fill_up, folder_on_tmpfs,  # noqa: E402
                              from_menu, mount_namespace_works, start_with_folder_on_tmpfs, started_by_hand, told)
from pool_common import Program, check, outcome, settle, test_arguments, write_settings  # noqa: E402
from scan_burst import MAIN_WINDOW, Display, xdo  # noqa: E402
from whole_steps import digest, file_bytes, write_stock_file  # noqa: E402

STOCK_ARTICLES = 150000

def folder_state(folder):
    """Every file of a folder (and of its subfolders) with a digest of its bytes."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            out[os.path.relpath(path, folder)] = hashlib.sha1(file_bytes(path)).hexdigest()
        for name in dirs:
            out[os.path.relpath(os.path.join(root, name), folder) + "/"] = ""
    return out


def finishing_files(pristine):
    """The stock file of 150,000 articles with a stand-in for the merchandise program's index, and
    a stocktaking file counting 200 of its articles and 100 new ones, in pristine/lager and
    pristine/daten."""
    import dbf
    from make_stocktaking import FIELDS
    lager, data = os.path.join(pristine, "lager"), os.path.join(pristine, "daten")
    os.makedirs(lager)
    os.makedirs(data)
    write_stock_file(os.path.join(lager, "MLAGER.DBF"), STOCK_ARTICLES)
    with open(os.path.join(lager, "MLAGER.NTX"), "wb") as f:
        f.write(b"the merchandise program's index" * 64)
    table = dbf.Table(os.path.join(data, "INVENT42.DBF"), FIELDS, dbf_type="db3", codepage="cp850")
    table.open(dbf.READ_WRITE)
    for i in range(300):
        number = "S%07d" % (1 + i * 700) if i < 200 else "N%05d" % i
        table.append({"artbez": "Artikel " + number, "artnum": number, "ekpr": 1.0, "preis": 2.0,
                      "suchcod": number, "wgrupp": "10", "liferant": "Lieferant", "zuga": 0, "abga": 0,
                      "vjabga": 0, "ivstk": 1 + i % 9, "ivkor": 0, "izaeh": 1, "kond": 0, "laort": 0,
                      "midlek": 0, "nsort": 0, "etikett": 0, "stsatz": 1, "stink": True, "webartikel": False})
    table.close()


class Finishing:
    """One run of the finishing from fresh copies of the prepared files, the program started in a
    start folder of its own."""

    def __init__(self, args, env, pristine, work):
        self.args, self.env = args, env
        self.start, self.data, self.lager = (os.path.join(work, n) for n in ("start", "daten", "lager"))
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(self.start)
        shutil.copytree(os.path.join(pristine, "daten"), self.data)
        shutil.copytree(os.path.join(pristine, "lager"), self.lager)
        write_settings(self.start, INVPFAD=self.data, INVQUELL=self.lager, INVLNAME="MLAGER")

    def records(self):
        return [n for n in os.listdir(self.start) if n.startswith("STEP-")]

    def run(self, kill_after=None):
        """Starts the program and the finishing. kill_after: seconds after the step's record was
        made at which the program is killed (None: the step runs to its end). Answers the seconds
        from the record's making to its going (None when it did not go), and whether the record
        is left after the kill."""
        app = Program(os.path.abspath(self.args.program), self.start, self.env)
        self.data_before = folder_state(self.data)
        took, inside = None, False
        try:
            app.key("shift")
            dialog = from_menu(app, self.env, "alt+d", "a", "^ Didavero Abschluss:$",
                               "Didavero Neu/Abschluss, Didavero Abschluss opens its dialog")
            if not dialog:
                return took, inside
            xdo(self.env, "key", "F2")
            begun = time.time() if wait_until(self.records, every=0.001) else None
            check(begun is not None, "the finishing begins its step")
            if begun is None:
                return took, inside
            if kill_after is not None:
                time.sleep(max(0.0, begun + kill_after - time.time()))
                app.proc.kill()
                app.proc.wait()
                # A record the killed program left: the kill came before the step's end.
                return took, bool(self.records())
            wait_until(lambda: not self.records(), every=0.005)
            if not self.records():
                took = time.time() - begun
            settle()
            check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box after the finishing")
            for box in app.visible("^Didavero Abschluss:$"):  # the articles the finishing could not pass
                xdo(self.env, "windowactivate", "--sync", box, check=False)
                app.key("Return")
            app.key("Escape")  # the finishing's dialog ends
            settle()
            end_without_backup(app, self.env)
        finally:
            app.stop()
        return took, inside


def killed_finishing(args, env, shot):
    work = tempfile.mkdtemp(prefix="korvan-finishkill-")
    try:
        pristine = os.path.join(work, "pristine")
        finishing_files(pristine)
        stock_before = file_bytes(os.path.join(pristine, "lager", "MLAGER.DBF"))
        old = digest(os.path.join(pristine, "lager", "MLAGER.DBF"))

        # The undisturbed run: the finished stock file, and how long the step takes.
        reference = Finishing(args, env, pristine, os.path.join(work, "reference"))
        took, _ = reference.run()
        check(took is not None, "the undisturbed finishing ends its step")
        if took is None:
            return
        finished = digest(os.path.join(reference.lager, "MLAGER.DBF"))
        check(finished != old, "the undisturbed finishing changes the stock file")
        finished_lager = sorted(os.listdir(reference.lager))
        print("the step takes %.2f s" % took)

        # Killed inside the step: at a third of it, then sooner where that was too late.
        for fraction in (0.35, 0.15, 0.05, 0.0):
            run = Finishing(args, env, pristine, os.path.join(work, "killed"))
            _, inside = run.run(kill_after=took * fraction)
            if inside:
                break
            print("the kill at %.2f s landed after the step's end; once more, sooner" % (took * fraction))
        check(inside, "the kill lands inside the finishing's step")
        if not inside:
            return

        stock_file = os.path.join(run.lager, "MLAGER.DBF")
        now = digest(stock_file)
        cut = now == old
        check(cut or now == finished, "before the next start, dbfread reads the stock file as it was or as "
                                      "the undisturbed finishing made it (%d records)" % now[0])
        if cut:
            check(file_bytes(stock_file) == stock_before, "the stock file has the bytes it had before")
            check(os.path.exists(os.path.join(run.lager, "MLAGER.NTX")),
                  "the merchandise program's index stands beside the old stock file")
        print("the kill left the stock file %s" % ("as it was" if cut else "finished"))
        check(not [n for n in os.listdir(run.lager) if n.upper().endswith(".JRN")], "no journal of the stock file")

        # The next start: the notice comes before the main window, so the program is started by hand.
        app = started_by_hand(os.path.abspath(args.program), run.start, env)
        try:
            told(app, "^Didavero Start:$", [], "the next start tells of the finishing that was cut off",
                 lambda: shot("finish-notice.png"))
            settle()
            check(not app.visible("^Didavero Start:$"), "one box tells it")
            app.main = app.window(MAIN_WINDOW)
            check(bool(app.main), "the stocktaking file opens after the notice")
            if not app.main:
                return
            settle()
            title = xdo(env, "getwindowname", app.main, check=False).strip()
            check(title.endswith("  300 Sätze"), "the stocktaking file is open with its 300 records: %r" % title)
            end_without_backup(app, env)
        finally:
            app.stop()
        check(app.proc.returncode == 0, "the program ended on its own (%s)" % app.proc.returncode)
        lager = sorted(os.listdir(run.lager))
        if cut:
            check(lager == ["MLAGER.DBF", "MLAGER.NTX"], "the stock folder holds what it held before: %s" % lager)
            check(file_bytes(stock_file) == stock_before, "after the start the stock file is as it was")
            ours = sorted(set(folder_state(run.data)) ^ set(run.data_before))
            check(not ours, "nothing of the step is left in the data folder: %s" % ours)
        else:
            check(lager == finished_lager, "the stock folder holds what the undisturbed finishing left: %s" % lager)
            check(digest(stock_file) == finished, "after the start the stock file is the finished one")
            strays = [n for n in os.listdir(run.data) if n.endswith(".tmp") or n.endswith(".old")]
            check(not strays, "nothing of the step is left in the data folder: %s" % strays)
        start = sorted(os.listdir(run.start))
        check(not [n for n in start if n.startswith("STEP-")], "no record of the step is left: %s" % start)
        saves = os.path.join(run.start, "INVSAVE")
        if cut:
            check(not os.path.exists(saves), "no backup folder is left of the step that took no effect")
        else:
            left = sorted(os.listdir(saves)) if os.path.isdir(saves) else []
            check(not [n for n in left if ".tmp" in n], "no temporary is left in the backup folder: %s" % left)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def csv_import_with_a_full_start_folder(args, env, shot):
    """The CSV import of 20 lines into a stocktaking file of 5 articles, the start folder full."""
    from pool_common import read_memory_file
    work = tempfile.mkdtemp(prefix="korvan-csvfullstart-")
    try:
        start, data, seed, out = (os.path.join(work, n) for n in ("start", "daten", "seed", "out"))
        for d in (start, data, seed, out):
            os.makedirs(d)
        subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), data, "5"], check=True)
        write_settings(seed, INVPFAD=data)
        csv_import_files(seed, os.path.join(work, "artikel.csv"), 20)
        settings_before = read_memory_file(os.path.join(seed, "EXTIMPO.XPF"))
        app = start_with_folder_on_tmpfs(args, env, work, start, start, seed, out, "1m")
        try:
            app.key("shift")  # the start picture
            table_before = file_bytes(os.path.join(data, "INVENT42.DBF"))
            data_before = folder_state(data)
            fill_up(app, start)
            dialog = from_menu(app, env, "alt+x", "i", "Daten-Import",
                               "Extras, Import Extern opens the CSV import")
            if not dialog:
                return
            app.key("F2")
            told(app, "^Didavero  Daten-Import$", [dialog],
                 "the import that cannot begin in the full start folder is told in its own box",
                 lambda: shot("csv-start-full.png"))
            settle()
            app.key("Escape")  # the CSV import closes; its settings cannot be saved
            told(app, "^Didavero  Daten-Import$", [dialog],
                 "the import's settings that cannot be saved in the full start folder are told in its own box",
                 lambda: shot("csv-settings-unsaved.png"))
            settle()
            check(not app.visible("Daten-Import"), "Esc closes the CSV import")
            check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box after the import's dialog closed")
            # The history of the last counts cannot be saved into the full start folder either,
            # which the program says once in a box of its own.
            history = app.visible("^Didavero Info:$")
            check(len(history) <= 1, "the history that cannot be saved is told once at most")
            for w in history:
                shot("csv-history.png")
                xdo(env, "windowactivate", "--sync", w, check=False)
                app.key("Return")
                settle()
            check(file_bytes(os.path.join(data, "INVENT42.DBF")) == table_before,
                  "INVENT42.DBF has the bytes it had before")
            title = xdo(env, "getwindowname", app.main, check=False).strip()
            check(title.endswith("   5 Sätze"), "the program goes on with its 5 records: %r" % title)
            end_without_backup(app, env)
        finally:
            app.stop()
        check(app.proc.returncode == 0, "the program ended on its own (%s)" % app.proc.returncode)
        check(file_bytes(os.path.join(data, "INVENT42.DBF")) == table_before, "after the end INVENT42.DBF is as before")
        changed = sorted(n for n in set(folder_state(data)) ^ set(data_before))
        check(not changed, "nothing of the import is left in the data folder: %s" % changed)
        left = sorted(os.listdir(out))
        check(not [n for n in left if n.startswith("STEP-") or ".tmp" in n or n == "INVSAVE"],
              "nothing of the import is left in the start folder: %s" % left)
        try:
            settings_after = read_memory_file(os.path.join(out, "EXTIMPO.XPF"))
        except (OSError, ValueError) as e:
            settings_after = str(e)
        check(settings_after == settings_before, "the import's settings file is whole: %r" % (settings_after,))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def reorganisation_on_a_full_data_folder(args, env, shot):
    """The reorganisation of a stocktaking file of 40 records, 8 of them deleted, its data folder
    (a tmpfs of 512 KiB) full."""
    import dbf
    work = tempfile.mkdtemp(prefix="korvan-packfull-")
    try:
        start, data, seed, out = (os.path.join(work, n) for n in ("start", "daten", "seed", "out"))
        for d in (start, data, seed, out):
            os.makedirs(d)
        subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), seed, "40"], check=True)
        table = dbf.Table(os.path.join(seed, "INVENT42.DBF"))
        table.open(dbf.READ_WRITE)
        for i, record in enumerate(table):
            with record:
                record.ivstk = 1 + i % 4
                record.izaeh = 1
            if i % 5 == 2:
                dbf.delete(record)
        table.close()
        table_before = file_bytes(os.path.join(seed, "INVENT42.DBF"))
        write_settings(start, INVPFAD=data)
        app = start_with_folder_on_tmpfs(args, env, work, start, data, seed, out, "512k")
        try:
            app.key("shift")  # the start picture
            fill_up(app, data)
            listing = f'cd "{data}" && md5sum INVENT42.DBF *.NTX && ls -a'
            before = in_namespace(app, listing)
            check("INVENT42.DBF" in before and "IV1.NTX" in before, "the data folder holds the file and its orders")
            app.key("alt+o")
            app.key("r")  # Optionen, Reorganisation
            told(app, "^Didavero öffnen:$", [], "the pack that does not fit is told in the open's own box",
                 lambda: shot("pack-full.png"))
            settle()
            check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box after the box")
            check(not app.visible("^Didavero öffnen:$"), "no further box about the open")
            after = in_namespace(app, listing)
            check(after == before, "the stocktaking file, its orders and the data folder are as before%s"
                  % ("" if after == before else ":\n%s\n%s" % (before, after)))
            title = xdo(env, "getwindowname", app.main, check=False).strip()
            check(title.endswith("   40 Sätze"), "the file is open as it was, with its 40 records: %r" % title)
            end_without_backup(app, env)
        finally:
            app.stop()
        check(app.proc.returncode == 0, "the program ended on its own (%s)" % app.proc.returncode)
        table_file = os.path.join(out, "INVENT42.DBF")
        check(os.path.exists(table_file) and file_bytes(table_file) == table_before,
              "after the end the stocktaking file has the bytes it had before")
        left = sorted(n for n in os.listdir(out) if n != ".filler")
        wanted = sorted(["INVENT42.DBF"] + [n + ".NTX" for n in ("IV1", "IV2", "IV3", "IV4", "IV5", "IV6",
                                                                 "AJOKER", "IV8")])
        check(left == wanted, "nothing of the pack is left in the data folder: %s" % left)
        check(not [n for n in os.listdir(start) if n.startswith("STEP-")], "no record of the step is left")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def restructure_on_a_full_data_folder(args, env, shot):
    """A stocktaking file of an older layout (without the field ETIKETT), 40 counted records, its
    data folder (a tmpfs of 512 KiB) full before the program starts: the file cannot be rebuilt in
    the current layout, which the open's own box says, with the way on ([OK] the settings,
    [Abbrechen] the end); [Abbrechen] ends the program, and the file is as it was, with nothing of
    the rebuild left."""
    import dbf
    from make_stocktaking import FIELDS
    work = tempfile.mkdtemp(prefix="korvan-layoutfull-")
    try:
        start, data, seed, out = (os.path.join(work, n) for n in ("start", "daten", "seed", "out"))
        for d in (start, data, seed, out):
            os.makedirs(d)
        older = FIELDS.replace("; etikett N(6,0)", "")
        check(older != FIELDS, "the older layout lacks a field")
        table = dbf.Table(os.path.join(seed, "INVENT42.DBF"), older, dbf_type="db3", codepage="cp850")
        table.open(dbf.READ_WRITE)
        for i in range(40):
            number = str(1001 + i)
            table.append({"artbez": "Artikel " + number, "artnum": number, "ekpr": 1.0, "preis": 2.0,
                          "suchcod": number, "wgrupp": "10", "liferant": "Lieferant", "zuga": 0, "abga": 0,
                          "vjabga": 0, "ivstk": 1 + i % 6, "ivkor": 0, "izaeh": 1, "kond": 0, "laort": 0,
                          "midlek": 0, "nsort": 0, "stsatz": 0, "stink": False, "webartikel": False})
        table.close()
        table_before = file_bytes(os.path.join(seed, "INVENT42.DBF"))
        write_settings(start, INVPFAD=data)
        wrapper, run_env = folder_on_tmpfs(args, env, work, start, data, seed, out, "512k", full=True)
        app = started_by_hand(wrapper, start, run_env)
        try:
            box = app.window("^Didavero öffnen:$")
            shot("layout-full.png")
            check(bool(box), "the open tells in its own box that the file cannot be rebuilt")
            check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box")
            if box:
                xdo(env, "windowactivate", "--sync", box, check=False)
                app.key("Escape")  # [Abbrechen]
            if not ended(app.proc):
                check(False, "[Abbrechen] ends the program")
        finally:
            app.stop()
        table_file = os.path.join(out, "INVENT42.DBF")
        check(os.path.exists(table_file) and file_bytes(table_file) == table_before,
              "after the end the stocktaking file has the bytes it had before")
        left = sorted(n for n in os.listdir(out) if n != ".filler")
        check(left == ["INVENT42.DBF"], "nothing of the rebuild is left in the data folder: %s" % left)
        check(not [n for n in os.listdir(start) if n.startswith("STEP-")], "no record of the step is left")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def in_namespace(app, command):
    """Runs a shell command in the program's mount namespace (where its folder is the tmpfs)."""
    return subprocess.run(["nsenter", "-t", str(app.proc.pid), "-m", "sh", "-c", command], capture_output=True,
                          text=True).stdout


def main():
    args = test_arguments("unshare", "nsenter")
    display = Display(args.display, screen="1024x768")
    env = display.env()
    shot = (lambda name: subprocess.run(["import", "-window", "root", os.path.join(args.shots, name)], env=env,
                                        check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)) \
        if args.shots else (lambda name: None)
    try:
        killed_finishing(args, env, shot)
        if mount_namespace_works():
            csv_import_with_a_full_start_folder(args, env, shot)
            reorganisation_on_a_full_data_folder(args, env, shot)
            restructure_on_a_full_data_folder(args, env, shot)
        else:
            print("SKIPPED the full folders: no mount namespace for a tmpfs here")
    finally:
        display.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
