#!/usr/bin/python3
"""Keys in the order typed, through the real window system (Xvfb, openbox, xdotool at exact
gaps), idle and with the program pinned to one busy processor; counts and files are read back
with independent readers:

- a scan as the very first input while the start picture shows counts like any later one;
- a scan typed soon after a count dialog closed (20, 60 and 250 ms after its Enter) is counted;
- a path typed into the PDF file printer's, the export's and the backup's file dialog (with its
  completer) at 0 and 5 ms per key arrives in the order typed: the file is written where the path
  says;
- a message box answered at once (0 ms after the key that brings it up) takes the answer.

    keys_in_order.py --program build/korvan42 [--display :N] [--busy] [--only NAME...] [--shots DIR]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from dialog_keys import read_table  # noqa: E402
from e2e_support import BusyProcessor, display, ended, wait_until, write_stocktaking  # noqa: E402
from pool_common import Program, check, outcome, settle, test_arguments  # noqa: E402
from scan_burst import skip, wait_quiet, wait_window, xdo  # noqa: E402

# "4100" scanned at the start picture: its first key alone stands on "4002".
ARTICLES = ("02", "1001", "4002", "4100", "7002")


def keys(text):
    return ["Return" if c == "\n" else c for c in text]


def burst(env, *parts):
    """One xdotool run: parts are key texts typed `delay` ms apart, given as (delay, text), or a
    pause in milliseconds (an int) between them, so the gaps are exact."""
    args = []
    for p in parts:
        if isinstance(p, int):
            args += ["sleep", "%.3f" % (p / 1000.0)]
        else:
            delay, text = p
            args += ["key", "--delay", str(delay), *keys(text)]
    xdo(env, *args)


class Run:
    """A fresh start folder with the articles and the program on it, idle or on one busy processor."""

    def __init__(self, args, env, busy, articles=ARTICLES):
        self.args, self.env, self.busy = args, env, busy
        self.folder = tempfile.mkdtemp(prefix="korvan-keys-")
        write_stocktaking(os.path.join(self.folder, "INVENT42.DBF"), articles)
        self.data = os.path.join(self.folder, "INVENT42.DBF")
        self.loop = None
        prefix = []
        if busy:
            self.loop = BusyProcessor()
            prefix = self.loop.prefix
        try:
            self.app = Program(os.path.abspath(args.program), self.folder, env, prefix)
        except Exception:
            self.close()
            raise

    def counts(self):
        wait_quiet(self.data)
        return {n: s for n, (s, _) in read_table(self.data).items() if s}

    def shot(self, name):
        if self.args.shots:
            self.app.shot(os.path.join(self.args.shots, f"keys-{name}{'-busy' if self.busy else ''}.png"))

    def close(self):
        if getattr(self, "app", None):
            self.app.stop()
        if self.loop:
            self.loop.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def label(run, text):
    return f"{'busy' if run.busy else 'idle'}: {text}"


def busy_arguments(*tools, more=None):
    """The command line of a real-program test that runs idle and, with --busy, also on one busy
    processor; skipped when one of `tools` or, with --busy, taskset is not installed."""
    def with_busy(parser):
        parser.add_argument("--busy", action="store_true", help="also on one busy processor")
        if more:
            more(parser)

    args = test_arguments(*tools, more=with_busy)
    if args.busy and not shutil.which("taskset"):
        skip("taskset is not installed")
    return args


def busy_states(args):
    return [False, True] if args.busy else [False]


def on_fresh_run(args, env, busy, case, articles=ARTICLES):
    """case(run) on a fresh start folder with the articles and the program on it."""
    run = Run(args, env, busy, articles)
    try:
        case(run)
    finally:
        run.close()


def window_after(run, keys, title, what):
    """Types the keys one by one and waits for the window with the title; answers whether it
    showed (the check `what` fails when not)."""
    for key in keys:
        run.app.key(key)
    if wait_window(run.env, title):
        return True
    check(False, label(run, what))
    return False


def wait_written(target):
    """Waits until the file is there and the program has done with it; answers whether it is."""
    wait_until(lambda: os.path.exists(target))
    if os.path.exists(target):
        wait_quiet(target)
    return os.path.exists(target)


def first_scan_at_the_start_picture(run):
    """The scan is the first input of the run: the code and its Enter at a scanner's rhythm, then
    the quantity by hand."""
    burst(run.env, (8, "4100\n"))
    settle()
    run.app.key("3", "Return")
    got = run.counts()
    run.shot("first-scan")
    check(got == {"4100": 3}, label(run, f"a scan as the first input counts on its article (read {got})"))


def scan_after_a_count(run, gap):
    """c1, its quantity and Enter (the count dialog closes), then c2 `gap` ms later; c2's quantity
    after a pause."""
    run.app.key("shift")  # the start picture goes
    settle()
    burst(run.env, (5, "1001\n3\n"), gap, (5, "7002\n"))
    settle()
    run.app.key("4", "Return")
    got = run.counts()
    run.shot(f"after-count-{gap}")
    check(got == {"1001": 3, "7002": 4},
          label(run, f"a scan {gap} ms after a count dialog closed is counted (read {got})"))


def stray_files(run, suffix, target, packed_in_temp=False):
    """Files ending in `suffix` (any case) in the start folder other than `target`: where a path
    typed out of order would have put them. The program's own TEMP folder counts only when the step
    does not write there first."""
    return sorted(os.path.relpath(os.path.join(d, f), run.folder) for d, _, fs in os.walk(run.folder)
                  for f in fs if f.lower().endswith(suffix) and os.path.join(d, f) != target
                  and not (packed_in_temp and os.path.basename(d) == "TEMP"))


def pdf_path_typed(run, delay):
    """The stock list to the PDF file printer; its file dialog gets Ctrl+A and a path into a sub
    folder typed `delay` ms per key."""
    out = os.path.join(run.folder, "ausgabe", "liste")
    os.makedirs(out)
    target = os.path.join(out, "bestand.pdf")
    app = run.app
    app.key("shift")
    app.key("alt+l")
    app.key("Return")
    dialog = wait_window(run.env, "Bestands Liste")
    if not dialog:
        check(False, label(run, "the list's dialog opens"))
        return
    settle()
    app.mouse(dialog, 57, 376)  # Druck Start F2
    app.click()
    if not wait_window(run.env, "Listen Druck"):
        check(False, label(run, "the printer choice opens"))
        return
    app.key("End")  # the PDF file printer comes last
    app.key("Return")
    if not wait_window(run.env, "Drucken in PDF-Datei"):
        check(False, label(run, "the PDF file printer asks for the file"))
        return
    settle()
    xdo(run.env, "key", "ctrl+a")
    xdo(run.env, "type", "--delay", str(delay), target)
    settle()
    run.shot(f"pdf-{delay}")
    xdo(run.env, "key", "Return")
    settle()
    run.shot(f"pdf-{delay}-return")
    wait_until(lambda: os.path.exists(target))
    ok = False
    if os.path.exists(target):
        wait_quiet(target)
        text = subprocess.run(["pdftotext", "-layout", target, "-"], capture_output=True, text=True).stdout
        ok = "Summen:" in text  # the list's last line
    stray = stray_files(run, ".pdf", target)
    check(ok and not stray, label(run, f"a path typed at {delay} ms per key into the file dialog names the file "
                                       f"written (written: {os.path.exists(target)}, elsewhere: {stray})"))


def type_path(run, delay, path, name):
    """Ctrl+A and the path typed `delay` ms per key into the file dialog that shows, then Enter."""
    settle()
    xdo(run.env, "key", "ctrl+a")
    xdo(run.env, "type", "--delay", str(delay), path)
    settle()
    run.shot(f"{name}-{delay}")
    xdo(run.env, "key", "Return")


def open_export_file_dialog(run):
    """Optionen, Export Didavero, F2: answers whether the export's file dialog shows."""
    run.app.key("shift")
    if not window_after(run, ["alt+o", "e"], "Didavero-Export", "the export dialog opens"):
        return False
    settle()
    return window_after(run, ["F2"], "Didavero-Export nach:", "the export asks for its file")


def export_path_typed(run, delay):
    """Optionen, Export Didavero, F2: the export's file dialog gets a path into a sub folder."""
    out = os.path.join(run.folder, "cyc-a", "transfer")
    os.makedirs(out)
    target = os.path.join(out, "ZELVANOR.INV")
    if not open_export_file_dialog(run):
        return
    type_path(run, delay, target, "export")
    written = wait_written(target) and os.path.getsize(target) > 0
    stray = stray_files(run, ".inv", target, packed_in_temp=True)  # the export writes there first
    check(written and not stray, label(run, f"a path typed at {delay} ms per key into the export's file dialog "
                                            f"names the file written (written: {written}, elsewhere: {stray})"))


def open_backup_file_dialog(run):
    """Leaving with the backup: the quit question's Ja, the backup dialog's Enter; answers whether
    the backup's file dialog shows."""
    run.app.key("shift")
    settle()
    if not window_after(run, ["Escape"], "Programm Ende:", "the quit question shows"):
        return False
    settle()
    # Ja: leave with a backup; then the backup dialog's Sichern.
    if not window_after(run, ["Return"], "Datensicherung: ", "the backup dialog opens"):
        return False
    settle()
    return window_after(run, ["Return"], "Didavero-Datensicherung nach:", "the backup asks for its file")


def backup_members(run, target):
    """Waits for the program to end after the backup; the archive's members (none when it is not
    a whole archive)."""
    ended(run.app.proc)
    if not os.path.exists(target):
        return []
    try:
        with zipfile.ZipFile(target) as z:
            return z.namelist() if z.testzip() is None else []
    except zipfile.BadZipFile:
        return []


def backup_path_typed(run, delay):
    """Leaving with the backup: the backup's file dialog gets a path into a sub folder; the archive
    is made there and the program ends."""
    out = os.path.join(run.folder, "cyc-b", "backup")
    os.makedirs(out)
    target = os.path.join(out, "backup-s2.zip")
    if not open_backup_file_dialog(run):
        return
    type_path(run, delay, target, "backup")
    members = backup_members(run, target)
    stray = stray_files(run, ".zip", target, packed_in_temp=True)  # the archive is packed there first
    made = any(n.upper().endswith("INVENT42.DBF") for n in members)
    check(made and not stray, label(run, f"a path typed at {delay} ms per key into the backup's file dialog "
                                         f"names the archive made (members: {members}, elsewhere: {stray})"))


def message_box_answered_at_once(run):
    """The quit question (Esc in the main window) answered with Esc 0 ms after the key that asks it:
    the program stays, and a scan afterwards counts."""
    run.app.key("shift")
    settle()
    xdo(run.env, "key", "--delay", "0", "Escape", "Escape")
    settle()
    alive = run.app.proc.poll() is None
    asked = bool(run.app.visible("Programm Ende:"))
    run.shot("quit-question")
    check(alive and not asked, label(run, f"the quit question answered at once (running: {alive}, still asked: {asked})"))
    if not alive:
        return
    run.app.key(*keys("1001\n"))
    run.app.key("2", "Return")
    got = run.counts()
    check(got == {"1001": 2}, label(run, f"the main window takes keys after the answer (read {got})"))


CASES = {
    "first_scan": [first_scan_at_the_start_picture],
    "after_count": [lambda r, g=g: scan_after_a_count(r, g) for g in (20, 60, 250)],
    "pdf_path": [lambda r, d=d: pdf_path_typed(r, d) for d in (0, 5)],
    "message_box": [message_box_answered_at_once],
    "export_path": [lambda r, d=d: export_path_typed(r, d) for d in (0, 5)],
    "backup_path": [lambda r, d=d: backup_path_typed(r, d) for d in (0, 5)],
}


def main():
    def more(parser):
        parser.add_argument("--only", nargs="+", choices=sorted(CASES), default=sorted(CASES))

    args = busy_arguments("pdftotext", more=more)
    with display(args) as env:
        for busy in busy_states(args):
            for name in args.only:
                for case in CASES[name]:
                    on_fresh_run(args, env, busy, case)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
