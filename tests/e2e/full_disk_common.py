"""What the real-use tests on a full disk share (full_disk.py, whole_steps.py, cut_and_full.py): a
folder of the program's on a small tmpfs in a mount namespace of the program's own, filled up while
the program runs (or before it starts); the check that a box of the step comes up and no error box
does; and the end without a backup."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from e2e_support import die_with_test, ended, wait_until, watch  # noqa: E402
from pool_common import Program, check, write_memory_file  # noqa: E402
from scan_burst import wait_window, xdo  # noqa: E402


def data_wrapper(size, enter=False, full=False):
    """A start script that mounts a tmpfs over the data folder (or another folder), of the size
    given or of $KORVAN_DATA_SIZE, copies the prepared files in, runs the program in the start
    folder (enter: in the folder on the tmpfs, which is then the start folder; full: with the tmpfs
    filled up first) and, once it has ended, copies the folder out to be read."""
    return """#!/bin/sh
exec unshare -m --propagation private sh -c \\
  'mount -t tmpfs -o size=${KORVAN_DATA_SIZE:-%s} tmpfs "$0" && cp -a "$1"/. "$0"/ && %s%s"$2"; rc=$?; cp -a "$0"/. "$3"/; exit $rc' \\
  "$KORVAN_DATA" "$KORVAN_DATA_SEED" "$KORVAN_PROGRAM" "$KORVAN_DATA_OUT"
""" % (size, 'cd "$0" && ' if enter else "",
       '{ dd if=/dev/zero of="$0"/.filler bs=64k 2>/dev/null; true; } && ' if full else "")


def folder_on_tmpfs(args, env, work, start, folder, seed, out, size, full=False):
    """The start script (written into work) and its environment that run the program in the start
    folder with folder on a tmpfs of that size: the files of seed copied in first (then the tmpfs
    filled up when full), the folder copied out to out once the program has ended. The folder may
    be the start folder itself."""
    wrapper = os.path.join(work, "start.sh")
    with open(wrapper, "w") as f:
        f.write(data_wrapper(size, enter=os.path.samefile(start, folder), full=full))
    os.chmod(wrapper, 0o755)
    return wrapper, dict(env, KORVAN_DATA=folder, KORVAN_DATA_SEED=seed, KORVAN_DATA_OUT=out,
                         KORVAN_PROGRAM=os.path.abspath(args.program))


def start_with_folder_on_tmpfs(args, env, work, start, folder, seed, out, size):
    """Starts the program so (folder_on_tmpfs) and answers it once its main window is there."""
    wrapper, run_env = folder_on_tmpfs(args, env, work, start, folder, seed, out, size)
    return Program(wrapper, start, run_env)


def started_by_hand(command, folder, env):
    """The program started in folder without waiting for its main window (a box may come first)."""
    app = Program.__new__(Program)
    app.env = env
    app.main = None
    app.proc = subprocess.Popen([command], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True, preexec_fn=die_with_test)
    watch(app.proc)
    return app


def csv_import_files(settings_folder, csv, lines):
    """A CSV file of `lines` new articles N000, N001, ... and the CSV import's settings file in
    settings_folder that names it, with its columns and separator."""
    with open(csv, "w", newline="") as f:
        for i in range(lines):
            f.write("N%03d;Neuer Artikel %d;;1,00;2,00;WG\r\n" % (i, i))
    write_memory_file(os.path.join(settings_folder, "EXTIMPO.XPF"), "_XI_*", {
        "_XI_SOURCE": csv.ljust(100),
        "_XI_ASTRUC": [1, 2, 0, 4, 5, 6, 0, 0, 0, 0],
        "_XI_CSEP": ";  ",
    })


O_PATH = 0o10000000


def descendants(pid):
    """The processes below pid (its children, theirs, ...)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def held_for_release(pid, folder):
    """The files of folder that process pid holds only to give their space back (opened O_PATH, gone
    from the folder): after a step the program keeps the files it replaced so for a moment and
    closes them on a thread of its own."""
    held = []
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return held
    for fd in fds:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                flags = next(int(line.split()[1], 8) for line in f if line.startswith("flags:"))
        except (OSError, StopIteration, ValueError):
            continue
        if flags & O_PATH and target.endswith(" (deleted)") and target.startswith(folder.rstrip("/") + "/"):
            held.append(target)
    return held


def await_releases(app, folder):
    """Waits until the program has given back the space of the files its steps replaced in folder,
    so that a disk filled afterwards stays full (while the program is at work, wait_until)."""
    pids = [app.proc.pid] + descendants(app.proc.pid)
    if not wait_until(lambda: not any(held_for_release(pid, folder) for pid in pids), every=0.02):
        check(False, f"the program gives back the space of the files it replaced in {folder}")


def fill_up(app, folder):
    """Fills the disk of the folder as the program sees it (in its mount namespace), once the space
    of the files its steps replaced there is back."""
    await_releases(app, folder)
    subprocess.run(["nsenter", "-t", str(app.proc.pid), "-m", "dd", "if=/dev/zero", f"of={folder}/.filler",
                    "bs=64k"], capture_output=True)


def mount_namespace_works():
    probe = tempfile.mkdtemp(prefix="korvan-ns-")
    try:
        r = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                            f'mount -t tmpfs -o size=64k tmpfs "{probe}"'], capture_output=True)
        return r.returncode == 0
    finally:
        os.rmdir(probe)


def from_menu(app, env, menu, item, title, what):
    """Opens the menu and its item, and answers the dialog of that title (None when none opens)."""
    app.key(menu)
    app.key(item)
    dialog = wait_window(env, title)
    check(bool(dialog), what)
    return dialog


def told(app, name, known, what, shot):
    """Checks that a message box of that name comes up beside the known windows (a box over its
    dialog, of the same title) and that no error box does; shot() keeps a screenshot of it (Qt's
    message box gives its text to no outside reader on Linux: the dialog tests check the text, the
    screenshot shows it). The box is answered with Enter."""
    box = wait_until(lambda: next((w for w in app.visible(name) if w not in known), None))
    check(bool(box), what)
    check(not app.visible("ZAVOSOFT Fehlermeldung"), "no error box")
    shot()
    if box:
        xdo(app.env, "windowactivate", "--sync", box, check=False)
        app.key("Return")


def end_without_backup(app, env):
    """Esc on the main window, [Nein] to the backup question: the program ends on its own."""
    xdo(env, "windowactivate", "--sync", app.main, check=False)
    app.key("Escape")
    no_backup_at_the_end(app, env)


def no_backup_at_the_end(app, env):
    """[Nein] to the quit question's backup: the program ends on its own."""
    check(bool(wait_window(env, "Programm Ende:")), "the quit question is asked")
    app.key("Tab")  # from [Ja] to [Nein]: no backup
    app.key("space")
    if not ended(app.proc):
        check(False, "the program ends")
