#!/usr/bin/python3
"""Where the program's windows stand, through the real window system (Xvfb, openbox, xdotool,
xwininfo), on screens of 800x600, 1024x768 and 1920x1080: the frame the window manager draws around
each top-level window stands where the program puts the window and lies wholly on the screen (the
main window centred on the desktop, also after the size menu built it anew; the monitor in the
top-right corner; the scan dialog centred over the main window; the settings dialog centred on the
desktop; the evaluation screen's bottom bar inside the screen; the progress window of a large file's
first open centred over the main window and in front of it; the article picture window 1 pixel in
from the desktop's top-left corner), and the main window keeps the size its contents are laid out
for when the window manager is asked for another size, its title bar is double-clicked or its
corner dragged. At 1024x768 also: a message box stands centred over the main window by its frame,
as the dialogs do; windows without minimise and maximise buttons are offered neither by the window
manager (the supplier filter chooser, whose title then fits, and the open's progress window), and
the main window no maximising; the evaluation screen's browse, whose columns are wider than it,
has a horizontal scroll bar that reaches " Zählung"; the question for a missing picture folder
answers Esc with No.

    window_places.py --program build/korvan42 [--shots DIR]

Starts an X server of its own for each screen size (a display named by KORVAN_E2E_DISPLAY has a
size of its own and is not used). Exit codes: 0 every check held, 1 a check failed, 77 skipped (a
tool is missing).
"""
import argparse
import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import die_with_test, display_pids, find_windows, settle, wait_until  # noqa: E402
from pool_common import FAILURES, Program, check, client_rect, frame_extents, need_tools, write_settings  # noqa: E402
from quick_search_new_article import gone  # noqa: E402
from scan_burst import MAIN_WINDOW, Display, skip, wait_window, xdo  # noqa: E402

MAIN_SIZES = {1: (800, 600), 2: (1024, 768), 3: (1152, 864)}
SIZE_ITEMS = {1: "6", 2: "7", 3: "8"}  # the mnemonics of the "Anzeige" menu's items
MONITOR = ("Zelvanor Monitor", (286, 316))
SCAN = ("Didavero erfassen", (360, 220))
SETTINGS = ("Parameter und Einstellungen", (640, 500))
# The evaluation screen's bottom bar: before the column sums, and with them.
FOOTER_COLOURS = ((100, 180, 100), (40, 40, 160))

# Screen, the window size setting at start, and the setting the size menu then picks (or None).
CASES = [
    ((800, 600), 1, None),
    ((1024, 768), 2, None),
    ((1024, 768), 1, None),
    ((1920, 1080), 1, 3),
]


def program_rect(screen, pos, size):
    """The rectangle the program gives (position of the bottom-left corner counted from the
    desktop's bottom-left corner) as a screen rectangle x, y, width, height (y downwards)."""
    return pos[0], screen[1] - pos[1] - size[1], size[0], size[1]


def centred(outer_pos, outer_size, size):
    return outer_pos[0] + (outer_size[0] - size[0]) // 2, outer_pos[1] + (outer_size[1] - size[1]) // 2


def frame(env, window):
    """The screen rectangle of the frame the window manager draws around the window."""
    x, y, w, h = client_rect(env, window)
    left, right, top, bottom = frame_extents(env, window)
    return x - left, y - top, w + left + right, h + top + bottom


def inside(rect, screen):
    x, y, w, h = rect
    return x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1]


def pixel(env, x, y):
    out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"], env=env,
                         capture_output=True, text=True).stdout
    # "0,0: (100,180,100)  #64B464  srgb(100,180,100)"
    for line in out.splitlines():
        if line.startswith("0,0:"):
            values = line.split("(")[1].split(")")[0].split(",")
            return tuple(int(float(v)) for v in values[:3])
    return None


def check_place(env, screen, window, name, expected_corner):
    f = frame(env, window)
    check(f[:2] == expected_corner, f"{name}: frame at {f[0]},{f[1]} (expected {expected_corner[0]},"
                                    f"{expected_corner[1]}), size {f[2]}x{f[3]}")
    check(inside(f, screen), f"{name}: the frame {f} lies on the {screen[0]}x{screen[1]} screen")
    return f


def stocktaking_folder(articles):
    """A new start folder holding a stocktaking file of that many articles (independent writer)."""
    folder = tempfile.mkdtemp(prefix="korvan-places-")
    subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "make_stocktaking.py"), folder,
                    str(articles)], check=True)
    return folder


def screenshot(env, shots, name):
    """The whole screen into the folder for screenshots, when one is given."""
    if shots:
        subprocess.run(["import", "-window", "root", os.path.join(shots, f"{name}.png")], env=env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def allowed_actions(env, window):
    return subprocess.run(["xprop", "-id", str(window), "_NET_WM_ALLOWED_ACTIONS"], env=env, capture_output=True,
                          text=True).stdout


def check_no_buttons(env, window, name, minimise=False):
    """The window manager offers no maximising, and no minimising unless the window has that
    button."""
    actions = allowed_actions(env, window)
    check("MAXIMIZE" not in actions, f"{name}: no maximising is offered ({actions.strip()})")
    if not minimise:
        check("MINIMIZE" not in actions, f"{name}: no minimising is offered ({actions.strip()})")


def check_centred_frame(env, window, over, name):
    """The window's frame stands centred over the other window's frame, to the pixel (a half
    pixel is cut)."""
    f, o = frame(env, window), frame(env, over)
    dx = (f[0] + f[2] / 2) - (o[0] + o[2] / 2)
    dy = (f[1] + f[3] / 2) - (o[1] + o[3] / 2)
    check(abs(dx) <= 1 and abs(dy) <= 1, f"{name}: the frame {f} is centred over {o} (off by {dx:+.1f},{dy:+.1f})")


def try_resizes(app, screen, label):
    """Asks the window manager for other sizes of the main window and drags its corner; the client
    part must keep its size and place."""
    env, main = app.env, app.main
    before = client_rect(env, main)
    actions = subprocess.run(["xprop", "-id", str(main), "_NET_WM_ALLOWED_ACTIONS"], env=env, capture_output=True,
                             text=True).stdout
    check("_NET_WM_ACTION_RESIZE" not in actions, f"{label}: the window manager offers no resizing")
    for dw, dh in ((120, 80), (-120, -80)):
        xdo(env, "windowsize", main, str(before[2] + dw), str(before[3] + dh), check=False)
        settle()
        check(client_rect(env, main) == before, f"{label}: asked for {dw:+d},{dh:+d} pixels the window keeps "
                                           f"{before[2]}x{before[3]} (now {client_rect(env, main)})")
    fx, fy, fw, fh = frame(env, main)
    # A double click on the title bar maximises a window that may change its size.
    xdo(env, "mousemove", "--sync", str(fx + 100), str(fy + (before[1] - fy) // 2))
    settle()
    xdo(env, "click", "--repeat", "2", "--delay", "80", "1")
    settle()
    check(client_rect(env, main) == before, f"{label}: a double click on the title bar leaves the window at "
                                       f"{before[2]}x{before[3]} (now {client_rect(env, main)})")
    if client_rect(env, main) != before:
        xdo(env, "click", "--repeat", "2", "--delay", "80", "1")
        settle()
        fx, fy, fw, fh = frame(env, main)
    for dx, dy in ((-150, -100), (150, 100)):
        if not inside((fx, fy, fw + max(dx, 0) + 2, fh + max(dy, 0) + 2), screen):
            continue  # no room on the screen to drag to
        xdo(env, "mousemove", "--sync", str(fx + fw - 2), str(fy + fh - 2))
        settle()
        xdo(env, "mousedown", "1")
        for step in range(1, 6):
            xdo(env, "mousemove", "--sync", str(fx + fw - 2 + dx * step // 5), str(fy + fh - 2 + dy * step // 5))
            time.sleep(0.05)
        xdo(env, "mouseup", "1")
        settle()
        check(client_rect(env, main) == before, f"{label}: the corner dragged {dx:+d},{dy:+d} leaves the window at "
                                           f"{before[2]}x{before[3]} (now {client_rect(env, main)})")


def write_large_stocktaking(folder, count):
    """A stocktaking file of many articles without order files: one record written by the
    independent writer, copied with numbers of its own."""
    import struct
    subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "make_stocktaking.py"), folder, "1"],
                   check=True)
    path = os.path.join(folder, "INVENT42.DBF")
    with open(path, "rb") as f:
        data = f.read()
    header_length, record_length = struct.unpack("<HH", data[8:12])
    header = bytearray(data[:header_length])
    record = data[header_length:header_length + record_length]
    offset, at = 1, 32
    while header[at] != 0x0D:
        name, length = header[at:at + 11].split(b"\0")[0].decode(), header[at + 16]
        if name.upper() == "ARTNUM":
            number_at, number_length = offset, length
        offset += length
        at += 32
    struct.pack_into("<I", header, 4, count)
    with open(path, "wb") as f:
        f.write(header)
        for n in range(count):
            r = bytearray(record)
            r[number_at:number_at + number_length] = str(1001 + n).ljust(number_length).encode()
            f.write(r)
        f.write(b"\x1a")


def check_open_progress(program, shots):
    """The progress window of the first open of a large file (its orders are built) stands centred
    over the main window and in front of it."""
    screen, setting = (1024, 768), 1
    label = f"{screen[0]}x{screen[1]}, the open's progress window"
    display = Display("", screen=f"{screen[0]}x{screen[1]}")
    folder = tempfile.mkdtemp(prefix="korvan-places-")
    env = display.env()
    try:
        write_large_stocktaking(folder, 400000)
        write_settings(folder, INVAUFLOES=setting)
        proc = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=die_with_test)
        try:
            # The orders are built in well under a second: the window is looked for often (while the
            # program is at work), and the program is held as soon as it shows, so that it cannot
            # close the window while it is measured.
            progress = None
            if wait_until(lambda: find_windows(env, "Didavero-Datei"), procs=[proc, *display_pids(display)],
                          every=0.01):
                time.sleep(0.05)  # the program's own moves after the show
                proc.send_signal(signal.SIGSTOP)
                still = xdo(env, "search", "--onlyvisible", "--name", "Didavero-Datei", check=False).split()
                progress = still[-1] if still else None
            check(bool(progress), f"{label} opens")
            if not progress:
                return
            stacking = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=env, capture_output=True,
                                      text=True).stdout
            windows = [int(w, 16) for w in stacking.split("#")[-1].replace(",", " ").split()]
            check(windows[-1:] == [int(progress)], f"{label} stands in front (stacking bottom to top: {windows})")
            check_no_buttons(env, progress, label)
            size = MAIN_SIZES[setting]
            main_pos = ((screen[0] - size[0]) // 2, (screen[1] - size[1]) // 2)
            own = (320, 110)
            pos = (main_pos[0] + (size[0] - own[0]) // 2, (size[1] + own[1]) // 2 + 80)
            check_place(env, screen, progress, label, program_rect(screen, pos, own)[:2])
            if shots:
                subprocess.run(["import", "-window", "root", os.path.join(shots, "1024x768-open-progress.png")],
                               env=env, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            proc.kill()
            proc.wait(10)
    finally:
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


def check_picture_window(program, shots):
    """The article picture window stands 1 pixel in from the desktop's top-left corner."""
    import dbf
    screen = (1024, 768)
    label = f"{screen[0]}x{screen[1]}, the article picture window"
    display = Display("", screen=f"{screen[0]}x{screen[1]}")
    folder = tempfile.mkdtemp(prefix="korvan-places-")
    env = display.env()
    try:
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "make_stocktaking.py"), folder, "3"],
                       check=True)
        table = dbf.Table(os.path.join(folder, "INVENT42.DBF"))
        table.open(dbf.READ_WRITE)
        for record in table:
            with record:
                record["ibild1"] = "BILD.PNG"
        table.close()
        pictures = os.path.join(folder, "pics")
        os.makedirs(pictures)
        subprocess.run(["convert", "-size", "300x200", "gradient:red-blue", os.path.join(pictures, "BILD.PNG")],
                       check=True)
        write_settings(folder, INVAUFLOES=1, INVBMPFAD=pictures, INVLPICT=True)
        app = Program(program, folder, env)
        try:
            app.key("shift")  # takes the start picture away; the picture display follows its setting
            app.key("Down")
            picture = wait_window(env, "BILD.PNG")
            check(bool(picture), f"{label} opens")
            if picture:
                settle()
                check_place(env, screen, picture, label, program_rect(screen, (1, screen[1] - 230 - 1), (308, 230))[:2])
                if shots:
                    subprocess.run(["import", "-window", "root", os.path.join(shots, "1024x768-picture.png")],
                                   env=env, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            app.stop()
    finally:
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


def check_boxes_and_buttons(program, shots):
    """At 1024x768 with the main window of that size: the quit question centred over the main
    window, the buttons the window manager offers, the evaluation screen's horizontal scroll bar,
    and Esc on the question for a missing picture folder."""
    screen, setting = (1024, 768), 2
    label = f"{screen[0]}x{screen[1]}"
    folder = stocktaking_folder(20)
    display = Display("", screen=f"{screen[0]}x{screen[1]}")
    env = display.env()

    def shot(name):
        screenshot(env, shots, f"{label}-{name}")

    try:
        missing = os.path.join(folder, "Bilder")
        write_settings(folder, INVAUFLOES=setting, INVBMPFAD=missing)
        app = Program(program, folder, env)
        try:
            check_no_buttons(env, app.main, f"{label}: main window", minimise=True)
            app.key("shift")  # takes the start picture away

            app.key("Escape")
            box = wait_window(env, "Programm Ende")
            check(bool(box), f"{label}: the quit question opens")
            if box:
                settle()
                check_centred_frame(env, box, app.main, f"{label}: the quit question")
                shot("quit-question")
                app.key("Escape")
                check(gone(env, "Programm Ende"), f"{label}: Esc cancels the quit question")

            app.key("alt+f")
            chooser = wait_window(env, "Filter nach Lieferant")
            check(bool(chooser), f"{label}: the supplier filter chooser opens")
            if chooser:
                settle()
                check_no_buttons(env, chooser, f"{label}: supplier filter chooser")
                check_centred_frame(env, chooser, app.main, f"{label}: supplier filter chooser")
                shot("supplier-filter")
                app.key("Escape")
                check(gone(env, "Filter nach Lieferant"), f"{label}: Esc closes the supplier filter chooser")

            app.key("alt+u", "z")
            settle()
            shot("evaluation")
            x, y, w, h = client_rect(env, app.main)
            colour = pixel(env, x + w // 2, y + h - 12)
            check(colour in FOOTER_COLOURS, f"{label}: the evaluation screen is shown ({colour})")
            if colour in FOOTER_COLOURS:
                check_sideways_bar(env, app.main, label)
            app.key("Escape")
            settle()

            app.key("alt+b")
            question = wait_window(env, "Fehler:")
            check(bool(question), f"{label}: Alt+B asks for the missing picture folder")
            if question:
                settle()
                shot("picture-folder-question")
                app.key("Escape")
                check(gone(env, "Fehler:"), f"{label}: Esc answers the picture folder question")
                check(not os.path.exists(missing), f"{label}: Esc answered No: no picture folder was made")
                check(not wait_window(env, "Bild zu|Originalbild"), f"{label}: after No no viewer opens")

        finally:
            app.stop()
    finally:
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


def check_sideways_bar(env, main, label):
    """The evaluation browse's columns are wider than the browse: a horizontal scroll bar lies under
    its rows. It is found on the screen as a band, at least 8 pixels high, in the lower half of the
    window, of rows that each hold a run of 300 or more pixels of one light grey (the bar's groove;
    the grid's lines are one pixel high)."""
    x, y, w, h = client_rect(env, main)
    shot_path = tempfile.mktemp(suffix=".png")
    subprocess.run(["import", "-window", "root", shot_path], env=env, check=False)
    out = subprocess.run(["convert", shot_path, "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "txt:-"], env=env,
                         capture_output=True, text=True).stdout
    os.unlink(shot_path)
    longest = {}
    run, last, row = 0, None, None
    for line in out.splitlines()[1:]:
        at, _, rest = line.partition(":")
        px, py = (int(v) for v in at.split(","))
        colour = tuple(int(float(v)) for v in rest.split("(")[1].split(")")[0].split(",")[:3])
        if py != row:
            run, last, row = 0, None, py
        grey = max(colour) - min(colour) < 6 and 200 <= colour[0] <= 248
        run = run + 1 if grey and colour == last else (1 if grey else 0)
        last = colour
        longest[py] = max(longest.get(py, 0), run)
    band, best = 0, 0
    for py in range(h // 2, h):  # under the rows' middle: the menu bar above is such a band too
        band = band + 1 if longest.get(py, 0) >= 300 else 0
        best = max(best, band)
    check(best >= 8, f"{label}: the evaluation browse has a horizontal scroll bar (a band of {best} rows)")


def run_case(program, screen, setting, rebuild, shots):
    label = f"{screen[0]}x{screen[1]}, window {MAIN_SIZES[setting][0]}x{MAIN_SIZES[setting][1]}"
    display = Display("", screen=f"{screen[0]}x{screen[1]}")
    folder = tempfile.mkdtemp(prefix="korvan-places-")
    env = display.env()

    def shot(name):
        screenshot(env, shots, f"{screen[0]}x{screen[1]}-{name}")

    try:
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "make_stocktaking.py"), folder, "20"],
                       check=True)
        write_settings(folder, INVAUFLOES=setting)
        app = Program(program, folder, env)
        try:
            size = MAIN_SIZES[setting]
            main_pos = ((screen[0] - size[0]) // 2, (screen[1] - size[1]) // 2)
            main_rect = program_rect(screen, main_pos, size)
            check_place(env, screen, app.main, f"{label}: main window", main_rect[:2])
            monitor = app.window(MONITOR[0])
            check(bool(monitor), f"{label}: the monitor is open")
            if monitor:
                mon_size = MONITOR[1]
                mon = program_rect(screen, (screen[0] - mon_size[0], screen[1] - mon_size[1]), mon_size)
                check_place(env, screen, monitor, f"{label}: monitor", mon[:2])
            shot(f"{setting}-main")

            # The first key only takes the start picture away.
            app.key("shift")
            app.key("F2")
            scan = wait_window(env, SCAN[0])
            check(bool(scan), f"{label}: the scan dialog opens")
            if scan:
                settle()
                expected = program_rect(screen, centred(main_pos, size, SCAN[1]), SCAN[1])
                check_place(env, screen, scan, f"{label}: scan dialog", expected[:2])
                shot(f"{setting}-scan")
                app.key("Escape")
                check(gone(env, SCAN[0]), f"{label}: the scan dialog closes")

            app.key("alt+u", "z")
            settle()
            shot(f"{setting}-evaluation")
            x, y, w, h = client_rect(env, app.main)
            check(y + h <= screen[1], f"{label}: the evaluation screen's bottom edge ({y + h}) is on the screen")
            colour = pixel(env, x + w // 2, min(y + h, screen[1]) - 12)
            check(colour in FOOTER_COLOURS, f"{label}: the evaluation screen's bottom bar is seen ({colour})")
            app.key("Escape")
            settle()

            if rebuild:
                app.key("alt+a", SIZE_ITEMS[rebuild])
                settle()
                size = MAIN_SIZES[rebuild]
                main_pos = ((screen[0] - size[0]) // 2, (screen[1] - size[1]) // 2)
                main_rect = program_rect(screen, main_pos, size)
                main = app.window(MAIN_WINDOW)
                after = f"{label}, built anew at {size[0]}x{size[1]}"
                check(bool(main), f"{after}: the main window is there")
                if main:
                    app.main = main
                    f = check_place(env, screen, main, f"{after}: main window", main_rect[:2])
                    check(f[2] <= size[0] and f[3] <= size[1], f"{after}: the frame {f[2]}x{f[3]} is no larger")
                    shot(f"{rebuild}-rebuilt")
                app.key("shift")

            try_resizes(app, screen, label if not rebuild else f"{label}, built anew")
            shot(f"{rebuild or setting}-resized")

            app.key("alt+o", "p")
            settings = wait_window(env, SETTINGS[0])
            check(bool(settings), f"{label}: the settings dialog opens")
            if settings:
                settle()
                expected = program_rect(screen, centred((0, 0), screen, SETTINGS[1]), SETTINGS[1])
                check_place(env, screen, settings, f"{label}: settings dialog", expected[:2])
                shot(f"{setting}-settings")
        finally:
            app.stop()
    finally:
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shots", default="", help="a folder for screenshots")
    args = parser.parse_args()
    need_tools()
    for tool in ("import", "convert"):
        if not shutil.which(tool):
            skip(f"{tool} (ImageMagick) is not installed")
    if not os.path.exists(args.program):
        skip(f"{args.program} is not built")
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    for screen, setting, rebuild in CASES:
        run_case(args.program, screen, setting, rebuild, args.shots)
    check_boxes_and_buttons(args.program, args.shots)
    check_open_progress(args.program, args.shots)
    check_picture_window(args.program, args.shots)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
