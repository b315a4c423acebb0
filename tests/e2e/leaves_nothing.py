#!/usr/bin/python3
"""A real-program test killed as CTest kills one at its time limit (SIGKILL to the test's Python
process, which no `finally` of the test sees) leaves no process behind: not its X server, window
manager, program, nor the busy loop beside the program.

Runs dialog_keys.py --busy, waits until the busy loop and the program run on the busy processor,
takes every process below the test, kills the test with SIGKILL and checks that each of those
processes ends (as long as they keep ending; a process that outlives the others by 20 s stays).
What is left is listed, ended by this test, and the test fails.

    leaves_nothing.py --program build/korvan42 [--tests DIR]

--tests: the folder of the test scripts (by default this one's).
Exit codes: 0 nothing left, 1 a process was left, 77 skipped (a tool is missing).
"""
import argparse
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from scan_burst import need_tools, skip  # noqa: E402

LOOP = "while :; do :; done"


def children(pid):
    out = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out.extend(int(c) for c in f.read().split())
    except (OSError, ValueError):
        pass
    return out


def tree(pid):
    found, todo = [], [pid]
    while todo:
        for child in children(todo.pop()):
            found.append(child)
            todo.append(child)
    return found


def command(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


def parent(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return int(f.read().rsplit(b")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def lives(pid):
    """Whether the process is there and no zombie."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--tests", default=HERE)
    args = ap.parse_args()
    need_tools()
    if not os.path.exists(args.program):
        skip(f"{args.program} is not built")
    test = subprocess.Popen([sys.executable, os.path.join(args.tests, "dialog_keys.py"), "--program",
                             os.path.abspath(args.program), "--busy", "--delays", "0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env={k: v for k, v in os.environ.items() if k != "KORVAN_E2E_RUN"})
    # The busy part runs after the idle one: waited for while the test runs.
    below = []
    while test.poll() is None:
        below = tree(test.pid)
        commands = [command(p) for p in below]
        if any(LOOP in c for c in commands) and any(c.endswith(os.path.basename(args.program)) or
                                                   os.path.basename(args.program) + " " in c for c in commands):
            break
        time.sleep(0.2)
    if test.poll() is not None:
        print(f"FAIL  the test ended ({test.returncode}) before its busy part ran")
        return 1
    time.sleep(1.0)  # the program at work on the busy processor
    below = tree(test.pid)
    print("below the test: " + "; ".join(f"{p} {command(p)[:60]}" for p in below))
    test.send_signal(signal.SIGKILL)
    test.wait()
    # As long as processes keep ending, the ends are waited for.
    left, changed = [p for p in below if lives(p)], time.monotonic()
    while left and time.monotonic() - changed < 20:
        time.sleep(0.1)
        now = [p for p in left if lives(p)]
        if now != left:
            left, changed = now, time.monotonic()
    for p in left:
        print(f"FAIL  left running after the test's SIGKILL: {p} (parent {parent(p)}) {command(p)}")
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass
    if left:
        return 1
    print(f"ok    nothing of the {len(below)} processes below the test is left after its SIGKILL")
    return 0


if __name__ == "__main__":
    sys.exit(main())
