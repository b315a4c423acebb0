"""What the real-program tests share beside the program and its display (scan_burst.py,
pool_common.py): the wait for the program's first window while it makes progress, the stocktaking
file written by an independent dBASE writer, the display with a keyboard layout, keys typed in one go
while the program is held up, the dialogs closed with Esc, and a stock list printed into a PDF file.
It imports neither of the two at its top, so that both take the wait from here."""
import contextlib
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree

# How long a program that is starting may go without any progress (no processor time, no file of
# its start folder changed) before its window is given up, and how long it is waited for at most:
# a loaded machine (a load of 55 on 8 processors) starts it slowly but it moves, a hung one does not.
STILL_SECONDS = 60
CEILING_SECONDS = 300


def _processor_ticks(pid):
    """The processor time (clock ticks) of the process and of every process below it (a wrapper's
    program, a program under strace); None when the process is not there."""
    parents, ticks = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # After the name in parentheses: state, parent, ..., user time (14th field), system time.
        fields = stat[stat.rindex(b")") + 2:].split()
        parents.setdefault(int(fields[1]), []).append(int(entry))
        ticks[int(entry)] = int(fields[11]) + int(fields[12])
    if pid not in ticks:
        return None
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        total += ticks.get(p, 0)
        todo.extend(parents.get(p, []))
    return total


def _folder_state(folder):
    """The names, sizes and change times of the files in a folder (nothing when it cannot be read)."""
    if not folder:
        return None
    try:
        with os.scandir(folder) as entries:
            return sorted((e.name, e.stat().st_size, e.stat().st_mtime_ns) for e in entries)
    except OSError:
        return None


def wait_for_program(proc, env, name, still=STILL_SECONDS, ceiling=CEILING_SECONDS):
    """The id of the newest visible window whose title matches `name` (a regular expression), waited
    for as long as the program `proc` (a Popen) lives and makes progress: its processor time (with
    that of the processes below it) moves, or a file of its start folder changes. None when the
    program ended, made no progress for `still` seconds, or `ceiling` seconds passed; the reason is
    printed."""
    begun = moved = time.time()
    try:
        folder = os.readlink(f"/proc/{proc.pid}/cwd")
    except OSError:
        folder = None
    last = (_processor_ticks(proc.pid), _folder_state(folder))
    looked = begun
    while True:
        try:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                                   capture_output=True, text=True, timeout=60).stdout.split()
        except subprocess.TimeoutExpired:
            found = []
        if found:
            return found[-1]
        now = time.time()
        if proc.poll() is not None:
            print(f"waited {now - begun:.0f} s for the window {name!r}: the program ended ({proc.returncode})")
            return None
        if now - looked >= 0.5:
            looked = now
            state = (_processor_ticks(proc.pid), _folder_state(folder))
            if state != last:
                last, moved = state, now
        if now - moved > still:
            print(f"waited {now - begun:.0f} s for the window {name!r}: the program made no progress for {still} s")
            return None
        if now - begun > ceiling:
            print(f"waited {now - begun:.0f} s for the window {name!r}: it did not come within {ceiling} s")
            return None
        time.sleep(0.1)

# The stocktaking file's fields, as the program makes them.
FIELDS = (
    "ARTBEZ C(50); TEX1 C(50); ARTNUM C(20); EANCD2 C(13); EKPR N(10,2); PREIS N(10,2); "
    "Stink L; Stsatz N(1,0); SUCHCOD C(13); DATUM D; WGRUPP C(13); ZUGA N(9,2); ABGA N(9,2); "
    "VjABGA N(9,2); IVSTK N(9,2); IVkor N(9,2); izaeh N(8,0); ivneu C(1); ivart C(13); "
    "kond N(10,2); LAORT N(8,0); midlek N(9,2); IBild1 C(30); nSort N(10,0); cSort C(20); "
    "Liferant C(30); WebArtikel L; etikett N(6,0)"
)


def write_stocktaking(path, articles, supplier="L", search_code=lambda number: number):
    """Writes the stocktaking file `path` with python3-dbf: one record per article, in the order
    given; `articles` maps numbers to their stock, or lists numbers without stock. Each is "Artikel
    <number>" of group 10, bought at 1.00 and sold at 2.00, from `supplier`, with the search code
    search_code(number), not counted. The program builds its order files at the first open."""
    import dbf
    stocks = list(articles.items()) if isinstance(articles, dict) else [(number, 0) for number in articles]
    table = dbf.Table(path, FIELDS, dbf_type="db3", codepage="cp850")
    table.open(dbf.READ_WRITE)
    for number, stock in stocks:
        table.append({
            "artbez": f"Artikel {number}", "artnum": number, "ekpr": 1.0, "preis": 2.0,
            "suchcod": search_code(number), "wgrupp": "10", "liferant": supplier, "zuga": 0, "abga": 0,
            "vjabga": 0, "ivstk": stock, "ivkor": 0, "izaeh": 0, "kond": 0, "laort": 0, "midlek": 0,
            "nsort": 0, "etikett": 0, "stsatz": 0, "stink": False, "webartikel": False,
        })
    table.close()


def change_records(path, change):
    """Changes the records of the table `path` with python3-dbf: change(record) answers the fields
    to set (a dict) or None for a record left as it is."""
    import dbf
    table = dbf.Table(path)
    table.open(dbf.READ_WRITE)
    for record in table:
        fields = change(record)
        if fields:
            with record:
                for name, value in fields.items():
                    setattr(record, name, value)
    table.close()


@contextlib.contextmanager
def display(args, layout="", screen=None):
    """The test's X display (its environment), of the size `screen` ("1024x768") when one is
    named, with the keyboard layout set when one is named."""
    from scan_burst import Display
    disp = Display(args.display, screen=screen) if screen else Display(args.display)
    try:
        if layout:
            subprocess.run(["setxkbmap", layout], env=disp.env(), check=True)
        yield disp.env()
    finally:
        disp.close()


@contextlib.contextmanager
def busy_processor(busy):
    """The command prefix that runs the program on one busy processor (the first it may use, with
    a busy loop beside it while the block runs) when `busy`, else an empty one."""
    if not busy:
        yield []
        return
    processor = str(min(os.sched_getaffinity(0)))
    spinner = subprocess.Popen(["taskset", "-c", processor, "sh", "-c", "while :; do :; done"])
    try:
        yield ["taskset", "-c", processor]
    finally:
        spinner.kill()
        spinner.wait()


# Milliseconds per key at a person's pace: the reference the bursts are held against.
BY_HAND = 150


def typing_modes(delays, held_delays):
    """How the keys of a case are typed, (milliseconds per key, whether the program is held up):
    by hand first, then at each of `delays`, then at each of `held_delays` while it is held up."""
    return [(BY_HAND, False)] + [(d, False) for d in delays] + [(d, True) for d in held_delays]


def in_one_go(run, held, *xdo_args):
    """One xdotool run; when `held`, while the program is held up (stopped with SIGSTOP, the keys
    typed, then let go on, so that it reads every key in one go, as a slow machine does)."""
    from scan_burst import xdo
    if not held:
        xdo(run.env, *xdo_args)
        return
    run.app.proc.send_signal(signal.SIGSTOP)
    try:
        xdo(run.env, *xdo_args)
        time.sleep(0.2)
    finally:
        run.app.proc.send_signal(signal.SIGCONT)


def shown(run, titles):
    """The windows of `titles` that are open (one look at the screen when none is)."""
    if not run.app.visible("|".join(titles)):
        return []
    return [t for t in titles if run.app.visible(t)]


def close_all(run, titles, pause=None):
    """Esc, up to four times, while a window of `titles` is open; after each Esc a pause of `pause`
    seconds (by default 1.0 on a busy processor and 0.6 idle)."""
    from pool_common import settle
    from scan_burst import xdo
    for _ in range(4):
        if not shown(run, titles):
            return
        xdo(run.env, "key", "Escape")
        settle(pause if pause is not None else 1.0 if run.busy else 0.6)


def print_stock_list(app, folder, pdf, shots, shot, fill_in=None):
    """Listendruck, Bestands Liste from the start picture; fill_in(app, dialog) sets the list's dialog
    up; then "Druck Start F2", the PDF file printer (it comes last in the printer choice, after any
    printer of CUPS) and the file `pdf` in the start folder `folder`, the screen taken as `shot` in
    the folder `shots` (when given) once it is written. Each step is checked; answers the file's
    path and its text as poppler's pdftotext reads it, or None when no file was written."""
    from pool_common import check, settle
    app.key("shift")  # the start picture
    app.key("alt+l")
    app.key("Return")
    settle(1.0)
    dialogs = app.visible("Bestands Liste")
    check(bool(dialogs), "Listendruck, Bestands Liste opens the list's dialog")
    if not dialogs:
        return None
    dialog = dialogs[0]
    if fill_in:
        fill_in(app, dialog)
    app.mouse(dialog, 57, 376)  # Druck Start F2
    app.click()
    settle(1.0)
    check(bool(app.visible("Listen Druck")), "the printer choice opens")
    app.key("End")
    app.key("Return")
    settle(1.5)
    check(bool(app.visible("Drucken in PDF-Datei")), "the PDF file printer asks for the file")
    app.key("ctrl+a")
    app.type(pdf)
    app.key("Return")
    target = os.path.join(folder, pdf)
    end = time.time() + 30
    while time.time() < end and not os.path.exists(target):
        time.sleep(0.2)
    settle(1.0)
    app.shot(shots and os.path.join(shots, shot))
    check(os.path.exists(target), "the list was written to " + pdf)
    if not os.path.exists(target):
        return None
    text = subprocess.run(["pdftotext", "-layout", target, "-"], capture_output=True, text=True).stdout
    return target, text
