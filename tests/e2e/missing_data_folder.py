#!/usr/bin/python3
"""A data folder that is not there (a server share not mounted), through the real window system
(Xvfb, openbox, xdotool): the program asks before it makes anything, naming the folder, and
  - "Ja" after the share was mounted opens the file there;
  - "Nein" opens the settings, where Ctrl+A marks the whole path, the new path typed replaces it,
    and F2 saves it and opens the file in the new folder;
  - Esc ends the program and leaves everything as it was.
Files are read back with independent readers (dbfread, the memory-file reader of pool_common).

    missing_data_folder.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 every check held, 1 a check failed, 77 skipped (a tool is missing).
"""
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import ended, settle  # noqa: E402
from pool_common import (Display, Program, check, outcome, read_memory_file, test_arguments,  # noqa: E402
                         wait_window, write_settings, xdo)

QUESTION = "Didavero .*ffnen"          # the question's title "Didavero öffnen:"
SETTINGS = "Parameter und Einstellungen"
OPENED = "vom .*tze"              # the main window's title once the file is open


def padded(path):
    return path.ljust(80)


def stored_folder(folder):
    return read_memory_file(os.path.join(folder, "ZAVOINV.XPF")).get("_INVPFAD")


def made_files(folder):
    """What the program made in a folder: everything but its settings and its lock file."""
    return sorted(f for f in os.listdir(folder) if f.upper() not in ("ZAVOINV.XPF", "ZAVOINV.HID"))


def tables(folder):
    """The tables and orders in a folder."""
    return sorted(f for f in os.listdir(folder) if f.upper().endswith((".DBF", ".NTX")))


def read_stocktaking(path):
    import dbfread
    table = dbfread.DBF(path, encoding="cp850")
    return [f.name for f in table.fields], len(list(table))


class Start:
    """A start folder whose settings name a data folder on a share that is not mounted, the program
    started there and its question found."""

    def __init__(self, program, env, shots, name):
        self.folder = tempfile.mkdtemp(prefix="korvan-missing-")
        self.share = os.path.join(self.folder, "server", "daten")
        self.shots = shots
        self.name = name
        write_settings(self.folder, INVPFAD=padded(self.share), INVNAME="Laden Nord")
        self.app = Program(program, self.folder, env)
        self.env = env
        self.question = self.app.window(QUESTION)

    def shot(self, what):
        if self.shots:
            self.app.shot(os.path.join(self.shots, f"{self.name}-{what}.png"))

    def asked_before_anything_was_made(self):
        check(bool(self.question), f"{self.name}: the question about the missing folder is shown")
        check(made_files(self.folder) == [], f"{self.name}: nothing made in the start folder before the answer "
              f"({made_files(self.folder)})")
        check(not os.path.exists(os.path.join(self.folder, "server")), f"{self.name}: nothing made for the share")
        self.shot("question")
        return bool(self.question)

    def answer(self, *keys):
        xdo(self.env, "windowactivate", "--sync", self.question, check=False)
        settle()
        xdo(self.env, "key", "--delay", "5", *keys)

    def close(self):
        self.app.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def try_again(program, env, shots):
    s = Start(program, env, shots, "try-again")
    try:
        if not s.asked_before_anything_was_made():
            return
        os.makedirs(s.share)  # the share is mounted now
        s.answer("Return")    # "Ja", the default button
        check(bool(s.app.window(OPENED)), "try-again: the file is open after [Ja]")
        settle()
        s.shot("opened")
        data = os.path.join(s.share, "INVENT42.DBF")
        check(os.path.exists(data), "try-again: INVENT42.DBF made in the data folder")
        if os.path.exists(data):
            fields, records = read_stocktaking(data)
            check("ARTNUM" in fields and records == 0, f"try-again: an empty stocktaking file ({records} records)")
        check(tables(s.folder) == [], f"try-again: no table in the start folder ({tables(s.folder)})")
        check(stored_folder(s.folder) == padded(s.share), "try-again: ZAVOINV.XPF still names the data folder")

        # The next save of the settings (F2 in the settings dialog, nothing changed) keeps it too.
        main = s.app.window(OPENED)
        xdo(env, "windowactivate", "--sync", main, check=False)
        s.app.key("shift")  # takes the start picture away
        s.app.key("alt+o", "p")
        dialog = wait_window(env, SETTINGS)
        check(bool(dialog), "try-again: the settings dialog opens")
        if dialog:
            settle()
            s.shot("settings")
            xdo(env, "key", "--delay", "5", "F2")
            settle()
            check(stored_folder(s.folder) == padded(s.share),
                  f"try-again: the data folder stays after a save ({stored_folder(s.folder)!r})")
    finally:
        s.close()


def settings_with_ctrl_a(program, env, shots):
    s = Start(program, env, shots, "settings")
    try:
        if not s.asked_before_anything_was_made():
            return
        other = os.path.join(s.folder, "lager", "daten")
        os.makedirs(other)
        s.answer("Tab", "Return")  # from "Ja" to "Nein": the settings
        dialog = wait_window(env, SETTINGS)
        check(bool(dialog), "settings: [Nein] opens the settings dialog")
        if not dialog:
            return
        settle()
        # The mouse into the data path ("Daten-Pfad Didavero:", 300 x 20 at 140, 365 from the lower
        # left of the drawing area), then Ctrl+A and the new path at scanner speed.
        height = s.app.geometry(dialog)[3]
        s.app.mouse(dialog, 290, height - 365 - 10)
        s.app.click()
        xdo(env, "key", "--delay", "5", "ctrl+a")
        settle()
        s.shot("marked")
        xdo(env, "type", "--delay", "5", other)
        settle()
        s.shot("typed")
        xdo(env, "key", "--delay", "5", "F2")
        check(bool(s.app.window(OPENED)), "settings: the file is open after F2")
        settle()
        s.shot("opened")
        check(stored_folder(s.folder) == padded(other),
              f"settings: ZAVOINV.XPF names the folder typed over the marked path ({stored_folder(s.folder)!r})")
        data = os.path.join(other, "INVENT42.DBF")
        check(os.path.exists(data), "settings: INVENT42.DBF made in the new data folder")
        if os.path.exists(data):
            fields, records = read_stocktaking(data)
            check("ARTNUM" in fields and records == 0, f"settings: an empty stocktaking file ({records} records)")
        check(tables(s.folder) == [], f"settings: no table in the start folder ({tables(s.folder)})")
        check(not os.path.exists(os.path.join(s.folder, "server")), "settings: nothing made for the share")
    finally:
        s.close()


def end(program, env, shots):
    s = Start(program, env, shots, "end")
    try:
        if not s.asked_before_anything_was_made():
            return
        s.answer("Escape")  # [Abbrechen]
        code = s.app.proc.returncode if ended(s.app.proc) else None
        check(code == 0, f"end: Esc ends the program with exit code 0 ({code})")
        check(made_files(s.folder) == [], f"end: nothing made ({made_files(s.folder)})")
        check(stored_folder(s.folder) == padded(s.share), "end: ZAVOINV.XPF still names the data folder")
    finally:
        s.close()


def main():
    args = test_arguments()
    display = Display(args.display)
    try:
        env = display.env()
        for case in (try_again, settings_with_ctrl_a, end):
            case(os.path.abspath(args.program), env, args.shots)
    finally:
        display.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
