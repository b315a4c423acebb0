"""What the pool's real-use tests share: a start folder with settings, a distributor pool table and
the update interface list written by independent writers, the program under Xvfb and openbox, and
the window lookups and mouse moves on it."""
import argparse
import os
import signal
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import shutil  # noqa: E402

from scan_burst import MAIN_WINDOW, SKIP, Display, skip, wait_window, xdo  # noqa: E402,F401
from scan_burst import need_tools as need_burst_tools  # noqa: E402
from e2e_support import die_with_test, settle, unwatch, wait_for_program, wait_for_window, wait_until, watch  # noqa: E402,F401


def need_tools():
    need_burst_tools()
    for tool in ("xwininfo", "xprop"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")

# The distributor layout's seventeen text fields with the widths the update packages use.
POOL_WIDTHS = (13, 50, 10, 10, 30, 60, 60, 20, 13, 2, 30, 1, 13, 10, 10, 10, 60)


def _crc32(data):
    import zlib
    return zlib.crc32(data) & 0xFFFFFFFF


def _value(v):
    if isinstance(v, bool):
        return b"L" + (b"\x01" if v else b"\x00")
    if isinstance(v, str):
        raw = v.encode("cp850")
        return b"C" + struct.pack("<I", len(raw)) + raw
    if isinstance(v, (int, float)):
        return b"N" + struct.pack("<dI", float(v), 2)
    if isinstance(v, list):
        return b"A" + struct.pack("<I", len(v)) + b"".join(_value(x) for x in v)
    if hasattr(v, "toordinal"):
        return b"D" + struct.pack("<I", v.toordinal() + 1721425)
    raise TypeError(v)


def write_memory_file(path, pattern, variables):
    """A memory file of the program (magic, version, body length, pattern, variables, CRC-32)."""
    body = struct.pack("<H", len(pattern)) + pattern.encode() + struct.pack("<I", len(variables))
    for name, value in variables.items():
        body += struct.pack("<H", len(name)) + name.encode() + _value(value)
    head = b"KORVMEM\x1a" + struct.pack("<HHI", 1, 0, len(body))
    data = head + body
    with open(path, "wb") as f:
        f.write(data + struct.pack("<I", _crc32(data)))


def read_memory_file(path):
    """The variables of a memory file of the program, read on their own: name -> value (texts
    decoded from code page 850, numbers as floats, lists as lists); a damaged file raises
    ValueError."""
    import zlib
    data = open(path, "rb").read()
    if data[:8] != b"KORVMEM\x1a" or len(data) < 20:
        raise ValueError("not a memory file")
    length = struct.unpack_from("<I", data, 12)[0]
    check_sum = struct.unpack_from("<I", data, len(data) - 4)[0]
    if 16 + length + 4 != len(data) or zlib.crc32(data[:-4]) & 0xFFFFFFFF != check_sum:
        raise ValueError("damaged memory file")
    pos = 16

    def take(fmt):
        nonlocal pos
        out = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return out

    def value():
        nonlocal pos
        kind = data[pos:pos + 1]
        pos += 1
        if kind == b"U":
            return None
        if kind == b"L":
            return bool(take("<B")[0])
        if kind == b"C":
            n = take("<I")[0]
            pos += n
            return data[pos - n:pos].decode("cp850")
        if kind == b"N":
            return take("<di")[0]
        if kind == b"D":
            return take("<i")[0]
        if kind == b"A":
            return [value() for _ in range(take("<I")[0])]
        raise ValueError(f"unknown value type {kind!r}")

    n = take("<H")[0]
    pos += n
    variables = {}
    for _ in range(take("<I")[0]):
        n = take("<H")[0]
        pos += n
        name = data[pos - n:pos].decode("ascii")
        variables[name] = value()
    return variables


def write_settings(folder, **settings):
    write_memory_file(os.path.join(folder, "ZAVOINV.XPF"), "*_INV*", {"_" + k: v for k, v in settings.items()})


def write_pool(path, records):
    """records: dicts field number -> text."""
    import dbf
    fields = "; ".join(f"FELD{n} C({w})" for n, w in enumerate(POOL_WIDTHS, 1))
    table = dbf.Table(path, fields, dbf_type="db3", codepage="cp850")
    table.open(dbf.READ_WRITE)
    for r in records:
        table.append({f"feld{n}": text for n, text in r.items()})
    table.close()


def read_pool(path):
    """Article number -> (sales price text, info text) as an independent reader sees them."""
    import dbfread
    out = {}
    for r in dbfread.DBF(path, encoding="cp850", raw=True):
        out[r["FELD1"].decode("cp850").strip()] = (r["FELD3"].decode("cp850"), r["FELD6"].decode("cp850").rstrip())
    return out


def article(number, name, price="19.95", info=""):
    return {1: number, 2: name, 3: price.rjust(10), 4: "10.00", 5: "Verteiler", 6: info or "Info " + number,
            7: "Text " + number, 8: "S" + number, 9: "WG", 13: ("B" + number)[:13]}


def new_folder(prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    # Only the program's own folder setting names the pool's place: the data folder, own orders.
    write_settings(folder, INVGHART=True, INVGHOWN=False, INVINDEX=True)
    return folder


def client_rect(env, window):
    """A window's client area: its position on the screen and its size (xdotool's position of a
    framed window is off by the title bar)."""
    out = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True, text=True).stdout
    g = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        g[key] = value.strip()
    return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]), int(g["Width"]), int(g["Height"]))


def frame_extents(env, window):
    """The widths of the frame the window manager draws around a window: left, right, top, bottom.
    The window manager gives them once it has taken the window in, which a busy machine may put off:
    waited for while the program is at work."""
    def read():
        out = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env=env, capture_output=True,
                             text=True).stdout
        _, equals, values = out.partition("=")
        return tuple(int(v) for v in values.split(",")) if equals else None
    extents = wait_until(read)
    if not extents:
        raise RuntimeError("the window manager gave window %s no frame" % window)
    return extents


class Program:
    """The program started in a folder; ends it when done."""

    def __init__(self, program, folder, env, prefix=()):
        """prefix: a command that runs the program (taskset to pin it to a processor, strace to
        watch it). The program runs in a process group of its own, which stop() ends whole: a
        program under strace outlives a strace that is killed."""
        self.env = env
        self.proc = subprocess.Popen([*prefix, program], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_test)
        watch(self.proc)
        self.main = wait_for_program(self.proc, env, MAIN_WINDOW)
        if not self.main:
            self.stop()
            raise RuntimeError("the main window did not appear")
        settle()
        xdo(env, "windowactivate", "--sync", self.main, check=False)

    def window(self, name):
        """A window the program brings on its own (the main window once its file is open, a box its
        start shows): waited for while the program makes progress (wait_for_program)."""
        return wait_for_program(self.proc, self.env, name)

    def key(self, *keys, delay=60):
        """Types the keys, then waits until the program has handled them (settle)."""
        xdo(self.env, "key", "--delay", str(delay), *keys)
        settle()

    def type(self, text):
        xdo(self.env, "type", "--delay", "40", text)
        settle()

    def visible(self, name):
        return xdo(self.env, "search", "--onlyvisible", "--name", name, check=False).split()

    def geometry(self, window):
        """The client area's position on the screen and its size."""
        return client_rect(self.env, window)

    def close_button(self, window):
        """Clicks the window manager's close button at the right end of the title bar."""
        x, y, w, _ = self.geometry(window)
        left, right, top, _ = frame_extents(self.env, window)
        xdo(self.env, "mousemove", "--sync", str(x + w + right - 10), str(y - top // 2))
        self.click("1")

    def mouse(self, window, x, y):
        """Moves the pointer to a point of the window, counted from its top-left corner."""
        wx, wy, _, _ = self.geometry(window)
        xdo(self.env, "mousemove", "--sync", str(wx + x), str(wy + y))
        settle()

    def click(self, button="1", repeat=1):
        xdo(self.env, "click", "--repeat", str(repeat), "--delay", "80", button)
        settle()

    def shot(self, path):
        if path:
            subprocess.run(["import", "-window", "root", path], env=self.env, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        unwatch(self.proc)
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(10)


FAILURES = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        FAILURES.append(what)


def test_arguments(*tools, more=None):
    """The command line of a real-program test: --program, --display, --shots and what more(parser)
    adds. The test is skipped when a tool every test needs, or one of `tools`, is not installed, or
    the program is not built."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--display", default=os.environ.get("KORVAN_E2E_DISPLAY", ""))
    parser.add_argument("--shots", default="", help="a folder for screenshots")
    if more:
        more(parser)
    args = parser.parse_args()
    need_tools()
    for tool in tools:
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    if not os.path.exists(args.program):
        skip(f"{args.program} is not built")
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    return args


def outcome():
    """The exit code once the checks are done: 1, with the count said, when one failed."""
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return 0


def run_pool_test(prefix, articles, drive, prepare=None, counted=3):
    """The frame of a pool test: the command line (--program, --display, --shots), a display, a start
    folder with `counted` articles in the stocktaking file and a pool of `articles`, prepare(folder)
    for further files, then drive(app, folder, args) on the running program. Answers the exit code
    (1: a check failed)."""
    args = test_arguments()
    display = Display(args.display)
    folder = new_folder(prefix)
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), folder, str(counted)], check=True)
        write_pool(os.path.join(folder, "QLMDBF.DBF"), articles)
        if prepare:
            prepare(folder)
        app = Program(args.program, folder, display.env())
        try:
            drive(app, folder, args)
        finally:
            app.stop()
    finally:
        display.close()
        shutil.rmtree(folder, ignore_errors=True)
    return outcome()
