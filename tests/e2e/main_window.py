#!/usr/bin/python3
"""The main window under a window manager (Xvfb, openbox, xdotool): the first key removes the start
picture whatever key it is (Shift, Alt, F10 too); a double click below the browse's last row counts
nothing, one on a row opens its count; the monitor stays in front of the main window after a scan
dialog and after the reopen at every twentieth count.

    main_window.py --program build/korvan42 [--display :N] [--shots DIR]

The counts are read back with an independent dBASE reader. Exit codes: 0 every case held, 1 a case
failed, 77 skipped (a tool is missing).
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_support import wait_until  # noqa: E402
from pool_common import Program, check, outcome, settle, test_arguments  # noqa: E402
from scan_burst import Display, read_counts, wait_quiet, xdo  # noqa: E402

MONITOR = "Zelvanor Monitor"
SCAN = "erfassen"


def screenshot(env, path):
    subprocess.run(["import", "-window", "root", "-depth", "8", path], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pixels(env):
    """The screen as rows of (r, g, b), read through a PPM file."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "screen.ppm")
        screenshot(env, path)
        with open(path, "rb") as f:
            data = f.read()
    # P6 header: magic, width, height, maximum, then the samples.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    width, height = int(fields[1]), int(fields[2])
    body = data[pos + 1:]
    return width, height, body


def region_differs(before, after, box):
    """Share of pixels in box (x0, y0, x1, y1) that differ between two screens."""
    width = before[0]
    x0, y0, x1, y1 = box
    changed = total = 0
    for y in range(y0, y1, 4):
        for x in range(x0, x1, 4):
            i = (y * width + x) * 3
            total += 1
            changed += before[2][i:i + 3] != after[2][i:i + 3]
    return changed / max(total, 1)


def start(args, env, articles=("1001", "1002", "1003")):
    folder = tempfile.mkdtemp(prefix="korvan-main-window-")
    subprocess.run([sys.executable, os.path.join(HERE, "make_stocktaking.py"), folder, str(len(articles))],
                   check=True)
    return folder, Program(os.path.abspath(args.program), folder, env)


def splash_goes_with_every_first_key(args, env):
    for keys, name in ((["shift"], "Shift"), (["alt"], "Alt"), (["F10", "Escape"], "F10")):
        folder, app = start(args, env)
        try:
            x, y, w, h = app.geometry(app.main)
            box = (x + w // 2 - 150, y + h // 2 - 100, x + w // 2 + 150, y + h // 2 + 100)
            before = pixels(env)
            for k in keys:
                app.key(k)
            settle()
            after = pixels(env)
            if args.shots:
                app.shot(os.path.join(args.shots, f"main-window-after-{name}.png"))
            check(region_differs(before, after, box) > 0.3, f"{name} as the first key removes the start picture")
        finally:
            app.stop()
            shutil.rmtree(folder, ignore_errors=True)


def current_row_y(env, app):
    """The screen row of the browse's marked row: the first line of the marking colour."""
    x, y, w, h = app.geometry(app.main)
    width, _, body = pixels(env)
    for yy in range(y + 60, y + h - 60):
        i = (yy * width + x + w // 2) * 3
        r, g, b = body[i], body[i + 1], body[i + 2]
        if b > 150 and r < 120 and g > 90 and g < 180:
            return yy
    return None


def double_clicks(args, env):
    folder, app = start(args, env)
    data = os.path.join(folder, "INVENT42.DBF")
    try:
        app.key("shift")  # the start picture goes
        settle()
        x, y, w, h = app.geometry(app.main)
        row = current_row_y(env, app)
        check(row is not None, "the browse's marked row is found on the screen")
        if row is None:
            return
        # Well below the three rows, inside the browse.
        xdo(env, "mousemove", "--sync", str(x + w // 2), str(row + 200))
        app.click("1", 2)
        settle()
        check(not app.visible(SCAN), "a double click below the last row opens no count")
        if app.visible(SCAN):
            app.key("Escape")
        xdo(env, "mousemove", "--sync", str(x + w // 2), str(row + 8))
        app.click("1", 2)
        settle()
        check(bool(app.visible(SCAN)), "a double click on a row opens its count")
        app.key("4", "Return")
        wait_quiet(data)
        counts = read_counts(data)
        check(counts == {"1001": 4.0, "1002": 0.0, "1003": 0.0}, f"the count went to the row (read {counts})")
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def stacking(env):
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=env, capture_output=True,
                         text=True).stdout
    return [int(v.strip(), 16) for v in out.split("#")[-1].split(",") if v.strip()]


def monitor_above_main(env, app):
    monitor = app.visible(MONITOR)
    if not monitor:
        return False
    order = stacking(env)
    # The window manager's list names the client windows, as xdotool does.
    m, main = int(monitor[-1]), int(app.main)
    return m in order and main in order and order.index(m) > order.index(main)


def monitor_comes_above_main(env, app):
    """The monitor comes to stand above the main window while the program and the window manager
    are at work (a loaded machine draws late)."""
    return bool(wait_until(lambda: monitor_above_main(env, app)))


def monitor_in_front(args, env):
    articles = [str(1001 + i) for i in range(22)]
    folder, app = start(args, env, articles)
    data = os.path.join(folder, "INVENT42.DBF")
    try:
        app.key("shift")
        settle()
        check(monitor_comes_above_main(env, app), "the monitor stands in front of the main window at the start")
        app.key("F2")
        settle()
        app.key(*[k for n in articles[:3] for k in (*n, "Return", "1", "Return")], delay=20)
        app.key("Escape")
        settle()
        check(monitor_comes_above_main(env, app), "the monitor is in front again after the scan dialog closed")
        app.key("F2")
        settle()
        # Seventeen more counts: the twentieth reopens the stocktaking file.
        app.key(*[k for n in articles[3:20] for k in (*n, "Return", "1", "Return")], delay=20)
        wait_quiet(data)
        check(monitor_comes_above_main(env, app), "the monitor stays in front after the reopen at the twentieth count")
        if args.shots:
            app.shot(os.path.join(args.shots, "main-window-monitor-after-reopen.png"))
        app.key("Escape")
        settle()
        check(monitor_comes_above_main(env, app), "and after that scan dialog closed")
        counts = read_counts(data)
        check(sum(counts.values()) == 20, f"twenty counts stored (read {sum(counts.values())})")
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    args = test_arguments("import")
    disp = Display(args.display)
    try:
        env = disp.env()
        splash_goes_with_every_first_key(args, env)
        double_clicks(args, env)
        monitor_in_front(args, env)
    finally:
        disp.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
