#!/usr/bin/python3
"""Counting at scanner speed through the real window system.

Starts the program under an X server with a window manager, opens a scan dialog and types one
count per article as a scanner and a fast hand do (xdotool, 5 ms per key, no pauses), then reads
the stocktaking file with an independent reader and checks that every count was stored on its
own article and nothing else changed.

    scan_burst.py --program build/korvan42 [--display :N] [--runs 1] [--articles 60] [--mode scan]

Without --display it starts its own X server (Xvfb on a free display, or on --server :N) and
openbox (not with --no-wm). The environment variable KORVAN_E2E_DISPLAY names a running display
(with a window manager) to use instead.
Exit codes: 0 every count stored, 1 a count lost or misplaced, 77 skipped (a tool is missing).
Modes: scan (F2: code, Enter, quantity, Enter) and quick (F3: "*" quantity, Enter, code, Enter).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
from e2e_support import die_with_test, settle, unwatch, wait_for_program, wait_for_window, wait_until, watch  # noqa: E402

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
# The main window's title at start (" Didavero ") and after the open (" Didavero    vom ..."); a
# plain "Didavero" also finds the open's progress window ("... Didavero-Datei ..."), which stands in
# front of the main window and goes when the open is done.
MAIN_WINDOW = "^ Didavero "


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def need_tools():
    for tool in ("xdotool", "openbox", "Xvfb"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    try:
        import dbf  # noqa: F401
        import dbfread  # noqa: F401
    except ImportError as e:
        skip(f"python module missing: {e.name}")


class Display:
    """An X server with openbox, own or borrowed; an own server's screen has the given size."""

    def __init__(self, display, server="", window_manager=True, screen="1280x1024"):
        self.procs = []
        self.display = display
        if display:
            return
        read_end, write_end = os.pipe()
        # A free display number unless one is given.
        where = [server] if server else []
        xvfb = subprocess.Popen(["Xvfb", *where, "-displayfd", str(write_end), "-screen", "0", screen + "x24",
                                 "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL,
                                preexec_fn=die_with_test)
        os.close(write_end)
        self.procs.append(xvfb)
        number = b""
        with os.fdopen(read_end, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.close()
            skip("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        if window_manager:
            wm = subprocess.Popen(["openbox"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  preexec_fn=die_with_test)
            self.procs.append(wm)
            # The window manager is up once its check window is there (it makes it when it has taken
            # the screen).
            wait_until(lambda: xdo(self.env(), "search", "--name", "^Openbox$", check=False).split(), procs=[wm])
        # The waits look at the X server and the window manager beside the program.
        for p in self.procs:
            watch(p.pid)

    def env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.display
        e.pop("QT_QPA_PLATFORM", None)
        return e

    def close(self):
        for p in reversed(self.procs):
            unwatch(p.pid)
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def xdo(env, *args, check=True, timeout=120):
    return subprocess.run(["xdotool", *args], env=env, check=check, timeout=timeout,
                          capture_output=True, text=True).stdout


def wait_window(env, name, timeout=None):
    """The id of the newest visible window whose title matches `name`, waited for while the program
    works (e2e_support.wait_for_window); None when it did not come. `timeout` is not used: the wait
    goes by progress."""
    return wait_for_window(env, name)


def start(program, env, folder, articles):
    """Writes a stocktaking file with the given number of articles into the folder and starts the
    program there. Answers the process and its main window, made the active one (None when it did
    not appear while the program made progress)."""
    subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), folder, str(articles)], check=True)
    app = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           preexec_fn=die_with_test)
    watch(app)
    main = wait_for_program(app, env, MAIN_WINDOW)
    if main:
        settle()
        xdo(env, "windowactivate", "--sync", main, check=False)
    return app, main


def stop(app):
    """Ends the program (SIGTERM, then SIGKILL after 5 s) unless it has ended already."""
    unwatch(app)
    if app.poll() is not None:
        return
    app.send_signal(signal.SIGTERM)
    try:
        app.wait(5)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()


def keysyms(text):
    names = {"\n": "Return", "*": "asterisk"}
    return [names.get(c, c) for c in text]


def read_counts(path):
    import dbfread
    return {r["ARTNUM"].strip(): (r["IVSTK"] or 0.0) for r in dbfread.DBF(path, char_decode_errors="replace")}


def wait_quiet(path=None):
    """Waits until the program has handled what it was given (e2e_support.settle), so that what it
    writes is in its files. The arguments are not used: the wait goes by progress."""
    settle()


def one_burst(program, env, articles, mode, keep, shot):
    folder = tempfile.mkdtemp(prefix="korvan-burst-")
    try:
        app, main = start(program, env, folder, articles)
        try:
            if not main:
                raise RuntimeError("the main window did not appear")
            numbers = [str(1001 + i) for i in range(articles)]
            expected = {n: float(i % 9 + 1) for i, n in enumerate(numbers)}
            if mode == "scan":
                xdo(env, "key", "--delay", "5", "F2")
                if not wait_window(env, "erfassen"):
                    raise RuntimeError("the scan dialog did not open")
                text = "".join(f"{n}\n{int(expected[n])}\n" for n in numbers)
            else:
                xdo(env, "key", "--delay", "5", "F3")
                if not wait_window(env, "Schnell Scan"):
                    raise RuntimeError("the quick scan did not open")
                text = "".join(f"*{int(expected[n])}\n{n}\n" for n in numbers)
            settle()
            xdo(env, "key", "--delay", "5", *keysyms(text), timeout=None)
            data = os.path.join(folder, "INVENT42.DBF")
            wait_quiet(data)
            if shot:
                subprocess.run(["import", "-window", "root", shot], env=env, check=False)
            counts = read_counts(data)
        finally:
            stop(app)
        lost = [n for n in numbers if counts.get(n, 0.0) < expected[n]]
        wrong = [n for n in counts if counts[n] > expected.get(n, 0.0)]
        return len(numbers), lost, wrong, counts
    finally:
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--display", default=os.environ.get("KORVAN_E2E_DISPLAY", ""),
                    help="a running display with a window manager")
    ap.add_argument("--server", default="", help="start the own X server on this display (\":N\")")
    ap.add_argument("--no-wm", action="store_true", help="the own X server without a window manager")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--articles", type=int, default=60)
    ap.add_argument("--mode", choices=("scan", "quick"), default="scan")
    ap.add_argument("--keep", action="store_true", help="keep the start folders")
    ap.add_argument("--shot", default="", help="screenshot after the last burst (PNG path)")
    args = ap.parse_args()
    need_tools()
    if not os.path.exists(args.program):
        skip(f"{args.program} is not built")
    disp = Display(args.display, args.server, not args.no_wm)
    total = lost_total = wrong_total = failed = 0
    try:
        for run in range(1, args.runs + 1):
            shot = args.shot if run == args.runs else ""
            n, lost, wrong, counts = one_burst(args.program, disp.env(), args.articles, args.mode, args.keep, shot)
            total += n
            lost_total += len(lost)
            wrong_total += len(wrong)
            failed += bool(lost or wrong)
            detail = ""
            if lost or wrong:
                detail = "  lost " + ",".join(lost[:12]) + "  wrong " + ",".join(
                    f"{w}={counts[w]:g}" for w in wrong[:12])
            print(f"burst {run}: mode {args.mode}, counts {n}, lost {len(lost)}, wrong article {len(wrong)}{detail}",
                  flush=True)
    finally:
        disp.close()
    print(f"bursts {args.runs}, failed {failed}, counts {total}, lost {lost_total}, wrong article {wrong_total}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
