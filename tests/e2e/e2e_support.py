"""What the real-program tests share beside the program and its display (scan_burst.py,
pool_common.py): the wait for the program's first window while it makes progress, the stocktaking
file written by an independent dBASE writer, the display with a keyboard layout, keys typed in one go
while the program is held up, the dialogs closed with Esc, and a stock list printed into a PDF file.
It imports neither of the two at its top, so that both take the wait from here."""
import contextlib
import ctypes
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree

HERE = os.path.dirname(os.path.abspath(__file__))

# Nothing a test starts outlives it, however it ends (a failed check, an exception, or CTest's
# SIGKILL at its time limit, which no `finally` sees):
# - every process the test starts carries the test's mark in its environment (RUN_MARK, inherited
#   by what those start in turn, the program's own children included), and a guard process of its
#   own session waits for the test's end on a pipe that only the test holds: when the pipe closes,
#   the guard ends every process that carries the mark (tests/e2e/guard.py);
# - the long-lived ones (the X server, the window manager, the program, a busy loop) also get the
#   parent-death signal (die_with_test), so the kernel ends them the moment the test goes.
RUN_MARK = "KORVAN_E2E_RUN"
_guard_pipe = None


def _arm_guard():
    """Starts the test's guard, unless this process runs below a test (it carries a test's mark,
    so that test's guard ends it and what it starts: a helper such as make_stocktaking.py)."""
    global _guard_pipe
    if _guard_pipe is not None or os.environ.get(RUN_MARK):
        return
    mark = "%d-%s" % (os.getpid(), os.urandom(6).hex())
    read_end, _guard_pipe = os.pipe()  # neither end is inherited by what the test starts
    env = {k: v for k, v in os.environ.items() if k != RUN_MARK}
    subprocess.Popen([sys.executable, os.path.join(HERE, "guard.py"), mark], stdin=read_end, env=env,
                     start_new_session=True)
    os.close(read_end)
    os.environ[RUN_MARK] = mark


_arm_guard()

_PR_SET_PDEATHSIG = 1
_prctl = ctypes.CDLL(None, use_errno=True).prctl


def die_with_test():
    """For Popen's preexec_fn: the child gets SIGKILL when the test process ends."""
    _prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    if os.getppid() == 1:  # the test ended before the call
        os._exit(1)


# Waits by progress. What a test waits for (a window, a dialog, a file, a count) comes once the
# program has handled what it was given; on a busy machine that takes longer, but the program and
# the display are not idle meanwhile: a process that wants a processor it does not get is runnable.
# So every wait looks at the watched processes (the program with the processes below it, the X
# server, the window manager): while one of them is runnable at two looks in a row, in the disk's
# wait, stopped or in a pause of its own (nanosleep), or the program uses more than a trace of
# processor time, the program is still at work, and the wait goes on. (The X server's processor
# time does not count: the test's own look-ups keep it busy.) The program is quiet when none of
# that held for a while; a wait for something that has not come by then gives up, as does one whose
# program ended. A program at work without a pause and without changing a file of its start folder
# for CEILING_SECONDS on one wait (a loop without end, such as a window that repaints itself for
# ever) is said so and, from then on, no longer waited for while it works.
SAMPLE_SECONDS = 0.025
SETTLED_SECONDS = 0.4     # quiet this long: what was typed is handled
GIVE_UP_SECONDS = 10.0    # quiet this long and what is waited for not there: it does not come
CEILING_SECONDS = 120     # at work this long without a pause or a file changed: a program in a loop
QUIET_CPU_SHARE = 0.05    # processor time of the watched processes that still counts as quiet
_NANOSLEEP = {"35", "230"}  # x86-64 nanosleep, clock_nanosleep

_watched = []  # Popen objects or process ids
_looping = set()  # the process ids of programs found at work without end


def watch(proc):
    """The waits look at this process (a Popen or a process id) and the processes below it."""
    if proc not in _watched:
        _watched.append(proc)


def unwatch(proc):
    if proc in _watched:
        _watched.remove(proc)


def _pid(proc):
    return proc if isinstance(proc, int) else proc.pid


def _alive(proc):
    if isinstance(proc, int):
        try:
            with open(f"/proc/{proc}/stat", "rb") as f:
                return f.read().rsplit(b")", 1)[1].split()[0] != b"Z"
        except OSError:
            return False
    return proc.poll() is None


def _tree(pid):
    """The process and every process below it."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except (OSError, ValueError):
            pass
    return out


def _look(pids):
    """(at work now, runnable now, processor nanoseconds used so far) of the threads of the
    processes: at work when one is in the disk's wait, stopped or in a pause of its own."""
    working, runnable, used = False, False, 0
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            base = f"/proc/{pid}/task/{task}/"
            try:
                with open(base + "stat", "rb") as f:
                    state = f.read().rsplit(b")", 1)[1].split()[0]
                with open(base + "schedstat", "rb") as f:
                    used += int(f.read().split()[0])
            except (OSError, IndexError, ValueError):
                continue
            if state == b"R":
                runnable = True
            elif state in (b"D", b"T", b"t"):
                working = True
            elif not working:
                try:
                    with open(base + "syscall", "rb") as f:
                        working = f.read().split(b" ", 1)[0].decode() in _NANOSLEEP
                except OSError:
                    pass
    return working, runnable, used


def _folder_state(folder):
    """The names, sizes and change times of the files in a folder (None when it cannot be read)."""
    try:
        with os.scandir(folder) as entries:
            return sorted((e.name, e.stat().st_size, e.stat().st_mtime_ns) for e in entries)
    except OSError:
        return None


class Quiet:
    """Tells how long the watched processes have been quiet: call look() every SAMPLE_SECONDS."""

    def __init__(self, procs=None):
        self.procs = list(_watched) if procs is None else list(procs)
        self.since = None  # when the quiet began
        self.used = None
        self.begun = time.monotonic()
        self.last_work = self.begun
        self.busy_since = None  # when the present stretch of work began
        self.runnable = False
        # The start folders of the programs: a file changed there is progress.
        self.folders = []
        for p in self.procs:
            if not isinstance(p, int):
                try:
                    self.folders.append(os.readlink(f"/proc/{p.pid}/cwd"))
                except OSError:
                    pass
        self.files, self.files_looked = None, 0.0

    def alive(self):
        """Whether a watched program still runs (the display's processes do not count)."""
        programs = [p for p in self.procs if not isinstance(p, int)]
        return any(_alive(p) for p in programs) if programs else True

    def look(self):
        """Seconds the watched processes have been quiet (0 while they work)."""
        now = time.monotonic()
        live = [p for p in self.procs if _alive(p) and _pid(p) not in _looping]
        programs = [q for p in live if not isinstance(p, int) for q in _tree(_pid(p))]
        display = [q for p in live if isinstance(p, int) for q in _tree(p)]
        working, runnable, used = _look(programs)
        display_working, display_runnable, _ = _look(display)
        working = working or display_working
        runnable = runnable or display_runnable
        # Runnable at two looks in a row: at work or waiting for a processor. Once only is a
        # moment's wake (a cursor's blink), which the processor time used tells apart.
        working = working or (runnable and self.runnable)
        self.runnable = runnable
        if not working and self.since is not None:
            # More than a trace of processor time since the quiet began: at work.
            working = used - self.used > QUIET_CPU_SHARE * (now - self.since) * 1e9 + 2e6
        if working:
            if self.busy_since is None:
                self.busy_since = now
            if now - self.files_looked >= 1.0:
                self.files_looked = now
                files = [_folder_state(f) for f in self.folders]
                if files != self.files:
                    self.files, self.busy_since = files, now
            self.since, self.used, self.last_work = now, used, now
            return 0.0
        self.busy_since = None
        if self.since is None:
            self.since, self.used = now, used
        return now - self.since

    def hung(self):
        """Whether the programs have been at work without a pause for CEILING_SECONDS; they are
        then no longer waited for while they work (said once)."""
        now = time.monotonic()
        if self.busy_since is None or now - self.busy_since < CEILING_SECONDS:
            return False
        for p in self.procs:
            if not isinstance(p, int) and _alive(p) and _pid(p) not in _looping:
                _looping.add(_pid(p))
                print(f"NOTE  the program {_pid(p)} has been at work for {now - self.busy_since:.0f} s without a "
                      "pause: no longer waited for while it works", flush=True)
        return True


def at_rest(proc):
    """Whether every wait so far found the program `proc` (a Popen or a process id) coming to rest:
    never at work without a pause for CEILING_SECONDS (a window that repaints itself for ever)."""
    return _pid(proc) not in _looping


def settle(*_ignored, procs=None):
    """Waits until the watched programs have handled what they were given: quiet for
    SETTLED_SECONDS, or ended. (Arguments of the fixed pauses this replaces are ignored.)"""
    q = Quiet(procs)
    while q.alive() and q.look() < SETTLED_SECONDS and not q.hung():
        time.sleep(SAMPLE_SECONDS)


def wait_until(condition, procs=None, give_up=GIVE_UP_SECONDS, every=0.15):
    """Asks condition() until it answers a true value, while the watched programs live and are at
    work or have been quiet less than `give_up` seconds; answers its last answer."""
    q = Quiet(procs)
    asked = looked = 0.0
    while True:
        now = time.monotonic()
        if now - asked >= every:
            asked = now
            value = condition()
            if value:
                return value
        if now - looked >= SAMPLE_SECONDS:
            looked = now
            if not q.alive():
                return condition()
            if q.look() >= give_up or q.hung():
                return condition()
        time.sleep(min(every, SAMPLE_SECONDS))


def ended(proc, procs=None):
    """Waits for the program `proc` (a Popen) to end while it is at work or quiet less than
    GIVE_UP_SECONDS; answers whether it ended."""
    return wait_until(lambda: proc.poll() is not None, procs=procs or [proc]) is True


def display_pids(display):
    """The process ids of a Display's X server and window manager (none for a borrowed display)."""
    return [p.pid for p in display.procs]


def find_windows(env, name):
    """The ids of the visible windows whose title matches `name` (a regular expression)."""
    try:
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                              capture_output=True, text=True, timeout=60).stdout.split()
    except subprocess.TimeoutExpired:
        return []


def wait_for_window(env, name, procs=None, give_up=GIVE_UP_SECONDS):
    """The id of the newest visible window whose title matches `name`, waited for by progress
    (wait_until); None when it did not come."""
    found = wait_until(lambda: find_windows(env, name), procs=procs, give_up=give_up)
    return found[-1] if found else None


def wait_gone(env, name, procs=None):
    """Whether no visible window's title matches `name` any more, waited for by progress."""
    return wait_until(lambda: not find_windows(env, name), procs=procs)


def wait_for_program(proc, env, name):
    """The id of the newest visible window whose title matches `name` (a regular expression), waited
    for as long as the program `proc` (a Popen) lives and is at work (wait_until; the display's
    processes too). None when the program ended or was quiet without it; the reason is printed."""
    begun = time.monotonic()
    window = wait_for_window(env, name, procs=[proc, *[p for p in _watched if isinstance(p, int)]])
    if not window:
        how = f"the program ended ({proc.returncode})" if proc.poll() is not None else "the program went quiet"
        print(f"waited {time.monotonic() - begun:.0f} s for the window {name!r}: {how}")
    return window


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


# A busy loop's command line: the shell's loop with its name ($0), by which a test's start finds one
# left behind.
BUSY_NAME = "korvan-e2e-busy"
BUSY_LOOP = ["sh", "-c", "while :; do :; done", BUSY_NAME]


def _loops_on(processor):
    """The busy loops of real-program tests on `processor` whose test has ended: (pid, parent)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                if f.read().split(b"\0")[:4] != [a.encode() for a in BUSY_LOOP]:
                    continue
            with open(f"/proc/{name}/environ", "rb") as f:
                marks = [e for e in f.read().split(b"\0") if e.startswith(RUN_MARK.encode() + b"=")]
            with open(f"/proc/{name}/status") as f:
                status = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
        except OSError:
            continue
        if status.get("State", "").startswith("Z") or status.get("Cpus_allowed_list") != str(processor):
            continue
        owner = marks[0].split(b"=", 1)[1].split(b"-", 1)[0].decode() if marks else ""
        owner_lives = False
        if owner.isdigit():
            try:
                with open(f"/proc/{owner}/environ", "rb") as f:
                    owner_lives = marks[0] in f.read().split(b"\0")
            except OSError:
                pass
        if not owner_lives:
            found.append((int(name), int(status.get("PPid", "0"))))
    return found


class BusyProcessor:
    """A busy loop on the first processor this test may use (processor 0, or the first taskset gave
    it), for the program to share: `prefix` is the command prefix that pins the program there. The
    loop dies with the test. Its start checks that no loop of an ended test is still there (it would
    starve the program and every test after it): such a loop is ended and the check fails."""

    def __init__(self):
        from pool_common import check
        self.processor = min(os.sched_getaffinity(0))
        left = _loops_on(self.processor)
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        check(not left, f"no busy loop of an ended test is pinned to processor {self.processor} at the start"
                        + (f" (found and ended: {left})" if left else ""))
        self.proc = subprocess.Popen(["taskset", "-c", str(self.processor), *BUSY_LOOP], preexec_fn=die_with_test)
        self.prefix = ["taskset", "-c", str(self.processor)]

    def close(self):
        self.proc.kill()
        self.proc.wait()


@contextlib.contextmanager
def busy_processor(busy):
    """The command prefix that runs the program on one busy processor (BusyProcessor) while the
    block runs when `busy`, else an empty one."""
    if not busy:
        yield []
        return
    loop = BusyProcessor()
    try:
        yield loop.prefix
    finally:
        loop.close()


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
    """Esc, up to four times, while a window of `titles` is open; after each Esc the program handles
    it (settle; `pause` is not used)."""
    from scan_burst import xdo
    for _ in range(4):
        if not shown(run, titles):
            return
        xdo(run.env, "key", "Escape")
        settle()


def print_stock_list(app, folder, pdf, shots, shot, fill_in=None):
    """Listendruck, Bestands Liste from the start picture; fill_in(app, dialog) sets the list's dialog
    up; then "Druck Start F2", the PDF file printer (it comes last in the printer choice, after any
    printer of CUPS) and the file `pdf` in the start folder `folder`, the screen taken as `shot` in
    the folder `shots` (when given) once it is written. Each step is checked; answers the file's
    path and its text as poppler's pdftotext reads it, or None when no file was written."""
    from pool_common import check
    app.key("shift")  # the start picture
    app.key("alt+l")
    app.key("Return")
    dialog = wait_for_window(app.env, "Bestands Liste")
    check(bool(dialog), "Listendruck, Bestands Liste opens the list's dialog")
    if not dialog:
        return None
    if fill_in:
        fill_in(app, dialog)
    app.mouse(dialog, 57, 376)  # Druck Start F2
    app.click()
    check(bool(wait_for_window(app.env, "Listen Druck")), "the printer choice opens")
    app.key("End")
    app.key("Return")
    check(bool(wait_for_window(app.env, "Drucken in PDF-Datei")), "the PDF file printer asks for the file")
    app.key("ctrl+a")
    app.type(pdf)
    app.key("Return")
    target = os.path.join(folder, pdf)
    wait_until(lambda: os.path.exists(target))
    settle()
    app.shot(shots and os.path.join(shots, shot))
    check(os.path.exists(target), "the list was written to " + pdf)
    if not os.path.exists(target):
        return None
    text = subprocess.run(["pdftotext", "-layout", target, "-"], capture_output=True, text=True).stdout
    return target, text
