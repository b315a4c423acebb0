#!/usr/bin/python3
"""What the start does with a step a kill cut off, on the real program, where it cannot see all the
step's files, and for the backup cut off while the user chooses where it goes.

The counts are set to zero (Optionen, Bestandswerte auf Null, two times Ja) with the program run under
strace, which kills it (SIGKILL) at the rename that moves the newest backup generation up: the new
stocktaking file is in place, the copy of the file of before still under its temporary name in
start/INVSAVE. That folder is then out of reach (moved away, as a drive not connected). The next start
tells in one box ("Didavero Start:") that the step is not put in order yet and waits for the folder;
its record stays, nothing of the step is removed, and the program goes on. With the folder back, the
start after that completes the step: INVENT00.DBF holds the stocktaking file of before, INVENT01.DBF
the generation of before, no temporary and no record is left.

Then the program is left with a backup (Esc, Ja, Sichern ENTER) and killed while the file dialog asks
where the archive goes. The next start tells the copy as cut off in its box; the archive is in TEMP,
and no record and no temporary of the step is left.

    settling_waits.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 as described, 1 a check failed, 77 skipped (strace or a tool is missing).
"""
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from e2e_support import ended, settle  # noqa: E402
from full_disk_common import end_without_backup, started_by_hand, told  # noqa: E402
from pool_common import Program, check, outcome, test_arguments, write_settings  # noqa: E402
from scan_burst import MAIN_WINDOW, Display, wait_window  # noqa: E402
from whole_steps import file_bytes, killed_at_rename, nth_rename, write_counted_stocktaking  # noqa: E402

def digest(path):
    return hashlib.md5(file_bytes(path)).hexdigest()


def zero(app, env):
    """Optionen, Bestandswerte auf Null, two times Ja."""
    app.key("alt+o")
    app.key("b")
    check(bool(wait_window(env, "Bestände löschen:", 10)), "the zeroing asks first")
    app.key("Return")
    settle()
    app.key("Return")


def the_zeroing_waits_for_its_backup_folder(args, env, shot):
    work = tempfile.mkdtemp(prefix="korvan-waits-")
    try:
        start, data = (os.path.join(work, n) for n in ("start", "daten"))
        save, away = os.path.join(start, "INVSAVE"), os.path.join(work, "away")

        def fresh():
            for d in (start, data):
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
            write_counted_stocktaking(data, 40)
            write_settings(start, INVPFAD=data)
            os.makedirs(save)
            with open(os.path.join(save, "INVENT00.DBF"), "wb") as f:
                f.write(b"the newest generation of before")

        # A first run finds which rename of the program's main thread moves the newest generation up.
        fresh()
        program = os.path.abspath(args.program)

        def zeroed(app):
            zero(app, env)
            settle()
            end_without_backup(app, env)
        at = nth_rename(lambda prefix: Program(program, start, env, prefix=prefix), zeroed,
                        os.path.join(work, "renames.log"), '/INVSAVE/INVENT01.DBF"')
        check(at > 0, "the zeroing moves the newest generation up")
        if not at:
            return
        fresh()
        before = digest(os.path.join(data, "INVENT42.DBF"))
        app = Program(program, start, env, prefix=killed_at_rename(at))
        try:
            zero(app, env)
            ended(app.proc)
            check(app.proc.poll() is not None, "the program was killed while it moved the generations")
        finally:
            app.stop()
        check(digest(os.path.join(data, "INVENT42.DBF")) != before, "the zeroed file is in place")
        check(any(n.startswith("INVENT00.DBF.") and n.endswith(".tmp") for n in os.listdir(save)),
              "the copy of the file of before is still under its temporary name")
        os.rename(save, away)
        # The notice comes before the main window: the program is started by hand.
        app = started_by_hand(os.path.abspath(args.program), start, env)
        try:
            told(app, "Didavero Start:", [], "the start tells that the step waits for its folder",
                 lambda: shot("waits.png"))
            app.main = app.window(MAIN_WINDOW)
            check(bool(app.main), "the main window comes after the notice")
            if app.main:
                end_without_backup(app, env)
        finally:
            app.stop()
        check(any(n.startswith("STEP-") and n.endswith(".LOG") for n in os.listdir(start)),
              "the step's record stays: %s" % sorted(os.listdir(start)))
        check(any(n.startswith("INVENT00.DBF.") and n.endswith(".tmp") for n in os.listdir(away)),
              "the copy of the file of before is untouched")
        os.rename(away, save)
        app = started_by_hand(os.path.abspath(args.program), start, env)
        try:
            told(app, "Didavero Start:", [], "with the folder back the start tells the step completed",
                 lambda: shot("completed.png"))
            app.main = app.window(MAIN_WINDOW)
            check(bool(app.main), "the main window comes after the notice")
            if app.main:
                end_without_backup(app, env)
        finally:
            app.stop()
        check(digest(os.path.join(save, "INVENT00.DBF")) == before, "INVENT00.DBF holds the file of before")
        check(file_bytes(os.path.join(save, "INVENT01.DBF")) == b"the newest generation of before",
              "INVENT01.DBF holds the generation of before")
        left = sorted(os.listdir(start)) + sorted(os.listdir(save)) + sorted(os.listdir(data))
        check(not [n for n in left if n.startswith("STEP-") or n.endswith(".tmp")],
              "no record and no temporary is left: %s" % left)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def the_backup_cut_off_while_its_file_is_chosen(args, env, shot):
    work = tempfile.mkdtemp(prefix="korvan-backupcut-")
    try:
        start, data = (os.path.join(work, n) for n in ("start", "daten"))
        for d in (start, data):
            os.makedirs(d)
        write_counted_stocktaking(data, 40)
        write_settings(start, INVPFAD=data)
        app = Program(os.path.abspath(args.program), start, env)
        try:
            app.key("Escape")
            check(bool(wait_window(env, "Programm Ende:", 10)), "the quit question is asked")
            app.key("Return")  # Ja: with a backup
            check(bool(wait_window(env, "Datensicherung: ", 10)), "the backup dialog opens")
            app.key("Return")  # Sichern ENTER
            check(bool(wait_window(env, "Didavero-Datensicherung nach:", 10)), "the backup asks for its file")
            app.proc.send_signal(signal.SIGKILL)
            ended(app.proc)
        finally:
            app.stop()
        temp = os.path.join(start, "TEMP")
        archives = [n for n in os.listdir(temp) if n.endswith(".ZIP")] if os.path.isdir(temp) else []
        check(len(archives) == 1, "the archive is in TEMP: %s" % archives)
        check(any(n.startswith("STEP-") for n in os.listdir(start)), "the copy's record is left")
        app = started_by_hand(os.path.abspath(args.program), start, env)
        try:
            told(app, "Didavero Start:", [], "the start tells of the copy that was cut off",
                 lambda: shot("backup-cut.png"))
            app.main = app.window(MAIN_WINDOW)
            check(bool(app.main), "the main window comes after the notice")
            if app.main:
                end_without_backup(app, env)
        finally:
            app.stop()
        check(sorted(n for n in os.listdir(temp) if n.endswith(".ZIP")) == archives, "the archive stays")
        left = sorted(os.listdir(start)) + sorted(os.listdir(temp))
        check(not [n for n in left if n.startswith("STEP-") or n.endswith(".tmp")],
              "no record and no temporary is left: %s" % left)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = test_arguments("strace")
    display = Display(args.display)
    env = display.env()
    shot = (lambda name: subprocess.run(["import", "-window", "root", os.path.join(args.shots, name)], env=env,
                                        check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)) \
        if args.shots else (lambda name: None)
    try:
        the_zeroing_waits_for_its_backup_folder(args, env, shot)
        the_backup_cut_off_while_its_file_is_chosen(args, env, shot)
    finally:
        display.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
