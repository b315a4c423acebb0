"""The guard of one real-program test (started by e2e_support.py when a test imports it): waits in
a session of its own until the test ends, however it ends (its standard input is a pipe that only
the test holds, so it reads the end of it even after a SIGKILL), then ends every process that
carries the test's mark in its environment: the X server, the window manager, the program and
what the program started, a busy loop. Says on its standard error what it had to end.

    guard.py MARK      (MARK: the value of KORVAN_E2E_RUN in the test's environment)
"""
import os
import signal
import sys
import time


def marked(entry):
    return f"KORVAN_E2E_RUN={sys.argv[1]}".encode() in entry.split(b"\0")


def carriers():
    """The processes (not zombies) whose environment holds the mark."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if not marked(f.read()):
                    continue
            with open(f"/proc/{name}/stat", "rb") as f:
                if f.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                    continue
            with open(f"/proc/{name}/cmdline", "rb") as f:
                found.append((int(name), f.read().replace(b"\0", b" ").decode(errors="replace").strip()))
        except OSError:
            continue
    return found


def main():
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    while os.read(0, 4096):
        pass
    ended = {}
    # Processes that start others while they are ended: look again until none is left.
    for _ in range(100):
        found = carriers()
        if not found:
            break
        for pid, command in found:
            ended.setdefault(pid, command)
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.05)
    if ended:
        try:
            print(f"the test's guard ended {len(ended)} process(es) it left: "
                  + "; ".join(f"{pid} {command[:80]}" for pid, command in sorted(ended.items())),
                  file=sys.stderr, flush=True)
        except OSError:
            pass


if __name__ == "__main__":
    main()
