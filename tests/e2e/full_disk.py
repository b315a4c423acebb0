#!/usr/bin/python3
"""A full disk under the start folder, on the real program.

The start folder is a small tmpfs in a mount namespace of the program's own; the data folder lies
elsewhere. After the start the tmpfs is filled. Then:
- two counts in the scan dialog: the history MONITOR.XPF cannot be saved, which the program says
  once ("Didavero Info:") and never again in this run; both counts are in INVENT42.DBF (read with
  an independent reader);
- leaving with a backup: the archive in TEMP of the start folder cannot be written, which the backup
  dialog says ("Datensicherung:").
What the boxes say (German reasons, no system text) the unit tests check; --shots keeps
screenshots of both boxes to look at.

    full_disk.py --program build/korvan42 [--display :N] [--shots DIR]

Exit codes: 0 as described, 1 a check failed, 77 skipped (a tool is missing, or no mount namespace).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from pool_common import Program, check, outcome, test_arguments, write_settings  # noqa: E402
from scan_burst import Display, read_counts, skip, wait_quiet, wait_window, xdo  # noqa: E402

# Mounts the tmpfs over the start folder, copies the prepared files in and starts the program there.
WRAPPER = """#!/bin/sh
exec unshare -m --propagation private sh -c \\
  'mount -t tmpfs -o size=1m tmpfs "$0" && cp -a "$1"/. "$0"/ && cd "$0" && exec "$2"' \\
  "$KORVAN_TINY" "$KORVAN_SEED" "$KORVAN_PROGRAM"
"""


def mount_namespace_works():
    probe = tempfile.mkdtemp(prefix="korvan-ns-")
    try:
        r = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                            f'mount -t tmpfs -o size=64k tmpfs "{probe}"'], capture_output=True)
        return r.returncode == 0
    finally:
        os.rmdir(probe)


def main():
    args = test_arguments("unshare", "nsenter")
    if not mount_namespace_works():
        skip("no mount namespace for a tmpfs here")
    work = tempfile.mkdtemp(prefix="korvan-fulldisk-")
    seed, tiny, data = (os.path.join(work, n) for n in ("seed", "start", "daten"))
    for d in (seed, tiny, data):
        os.makedirs(d)
    subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), data, "5"], check=True)
    write_settings(seed, INVPFAD=data)
    wrapper = os.path.join(work, "start.sh")
    with open(wrapper, "w") as f:
        f.write(WRAPPER)
    os.chmod(wrapper, 0o755)
    display = Display(args.display)
    env = display.env()
    env.update(KORVAN_TINY=tiny, KORVAN_SEED=seed, KORVAN_PROGRAM=os.path.abspath(args.program))
    shot = (lambda name: app.shot(os.path.join(args.shots, name))) if args.shots else (lambda name: None)
    try:
        app = Program(wrapper, work, env)
        try:
            # The start folder's disk fills up while the program runs.
            subprocess.run(["nsenter", "-t", str(app.proc.pid), "-m", "dd", "if=/dev/zero",
                            f"of={tiny}/.filler", "bs=64k"], capture_output=True)
            app.key("F2")
            check(bool(wait_window(env, "erfassen", 10)), "the scan dialog opens")
            app.type("1001")
            app.key("Return")
            app.type("3")
            app.key("Return")
            told = wait_window(env, "Didavero Info:", 10)
            check(bool(told), "the history that cannot be saved is told")
            shot("monitor.png")
            if told:
                xdo(env, "windowactivate", "--sync", told, check=False)
                app.key("Return")
            app.type("1002")
            app.key("Return")
            app.type("4")
            app.key("Return")
            time.sleep(1.0)
            check(not app.visible("Didavero Info:"), "the second count is not told again")
            app.key("Escape")
            wait_quiet(os.path.join(data, "INVENT42.DBF"))
            counts = read_counts(os.path.join(data, "INVENT42.DBF"))
            check(counts.get("1001") == 3.0 and counts.get("1002") == 4.0,
                  f"both counts are stored (1001: {counts.get('1001')}, 1002: {counts.get('1002')})")

            # Leaving with a backup through the window's close button: the archive does not fit into
            # the start folder. The monitor stands in front at the desktop's top-right corner, over
            # the main window's title bar on a small screen: it is moved aside first, as a user would.
            for monitor in app.visible("Zelvanor Monitor"):
                xdo(env, "windowmove", "--sync", monitor, "0", "0", check=False)
            app.close_button(app.main)
            quit_box = wait_window(env, "Programm Ende:", 10)
            check(bool(quit_box), "the quit question is asked")
            app.key("Return")  # [Ja]
            check(bool(wait_window(env, "Datensicherung: ", 10)), "the backup dialog opens")
            app.key("Return")
            failed = wait_window(env, "Datensicherung:$", 20)
            check(bool(failed), "the backup that cannot be written is told")
            shot("backup.png")
        finally:
            app.stop()
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
