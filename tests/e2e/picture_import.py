#!/usr/bin/python3
"""Article pictures through the real window system (Xvfb, openbox, xdotool): a picture in a folder
whose name has no code page 850 form is the one imported, an article number that is no file name
is refused, an import declined at the overwrite question leaves the record's picture name, names
written decomposed (a folder copied from a Mac) show their umlauts and open their own files, and a
file of 49 bytes that states 1793 x 27648 pixels is no picture (no picture window, the viewer's
placeholder), nor is a BMP of 20 KB whose header states 9000 x 9000 pixels of 24 bits; an
article whose picture name is written composed ("K\u00e4se1.jpg") finds its file written decomposed.

    picture_import.py --program build/korvan42 [--display :N] [--shots FOLDER]

Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_stocktaking import FIELDS  # noqa: E402
from e2e_support import die_with_test, settle, unwatch, wait_for_program, watch  # noqa: E402
from scan_burst import MAIN_WINDOW, Display, need_tools, skip, wait_window, xdo  # noqa: E402

EURO = "\u20acuro"
# Written decomposed, as a Mac writes them: a letter and a combining diaeresis.
BAECKER = "Ba\u0308cker"
BROETCHEN = "Bro\u0308tchen.jpg"
KAESE = "Ka\u0308se.jpg"
# 49 bytes that state 1793 x 27648 pixels (found by fuzzing).
STATING_GIF = bytes([
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x07, 0x00, 0x6C, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x21, 0xF9,
    0x04, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0x01, 0x07, 0x00, 0x6C, 0, 0x02, 0x08, 0x84, 0x8F, 0xA9, 0xCB, 0xED, 0x0F,
    0xA3, 0x9C, 0x00, 0x3B])
# A BMP header of 9000 x 9000 at 24 bits, uncompressed, in a file of 20 KB.
STATING_BMP = (b"BM" + struct.pack("<IHHI", 20 * 1024, 0, 0, 54)
               + struct.pack("<IiiHHIIiiII", 40, 9000, 9000, 1, 24, 0, 0, 2835, 2835, 0, 0))
STATING_BMP += bytes(20 * 1024 - len(STATING_BMP))
# The record names the picture composed; the disk holds it decomposed (and the other composed).
KAESE1_DISK = "Ka\u0308se1.jpg"
KAESE2_DISK = "K\u00e4se2.jpg"
VIEWER_MISSING = "Sorry leider kein Originalbild"
VIEWER_FOUND = "Bild zu A100"
IMPORT = "Bild zu Artikel"
REFUSAL = "Artikel Bild:"
OVERWRITE = "Bild importieren:"


def settings_file(path, values):
    """A settings memory file holding the given texts (code page 850)."""
    body = struct.pack("<H", 5) + b"_INV*"
    body += struct.pack("<I", len(values))
    for name, text in values.items():
        data = text.encode("cp850")
        body += struct.pack("<H", len(name)) + name.encode("ascii") + b"C" + struct.pack("<I", len(data)) + data
    out = b"KORVMEM\x1a" + struct.pack("<HHI", 1, 0, len(body)) + body
    out += struct.pack("<I", zlib.crc32(out) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(out)


def stocktaking(folder, numbers, pictures=None):
    import dbf
    table = dbf.Table(f"{folder}/INVENT42.DBF", FIELDS, dbf_type="db3", codepage="cp850")
    table.open(dbf.READ_WRITE)
    for number in numbers:
        table.append({"artbez": f"Artikel {number}", "artnum": number, "ekpr": 1.0, "preis": 2.0,
                      "suchcod": number, "wgrupp": "10", "liferant": "Lieferant",
                      "ibild1": (pictures or {}).get(number, "")})
    table.close()


def pictures_of(folder):
    import dbfread
    return {r["ARTNUM"].strip(): (r["IBILD1"] or "").strip()
            for r in dbfread.DBF(f"{folder}/INVENT42.DBF", char_decode_errors="replace")}


def picture(path, size, colour):
    subprocess.run(["convert", "-size", size, f"xc:{colour}", path], check=True)


def size_of(path):
    return subprocess.run(["identify", "-format", "%wx%h", path], capture_output=True, text=True).stdout.strip()


class Run:
    def __init__(self, program, env, shots):
        self.env, self.shots, self.failures = env, shots, []
        self.folder = tempfile.mkdtemp(prefix="korvan-pictures-")
        self.pics = os.path.join(self.folder, "bilder")
        self.photos = os.path.join(self.folder, "fotos")
        os.makedirs(self.pics)
        os.makedirs(os.path.join(self.photos, EURO))
        picture(os.path.join(self.photos, EURO, "blau.jpg"), "30x30", "blue")
        picture(os.path.join(self.photos, EURO, EURO + ".jpg"), "40x20", "red")
        picture(os.path.join(self.photos, "gelb.jpg"), "24x24", "yellow")
        picture(os.path.join(self.pics, "A100.jpg"), "16x16", "green")
        os.makedirs(os.path.join(self.photos, BAECKER))
        picture(os.path.join(self.photos, BAECKER, BROETCHEN), "30x30", "orange")
        picture(os.path.join(self.photos, BAECKER, KAESE), "36x18", "purple")
        with open(os.path.join(self.pics, "C300.jpg"), "wb") as f:
            f.write(STATING_GIF)
        with open(os.path.join(self.pics, "D400.bmp"), "wb") as f:
            f.write(STATING_BMP)
        picture(os.path.join(self.pics, KAESE1_DISK), "50x40", "brown")
        picture(os.path.join(self.pics, KAESE2_DISK), "44x33", "pink")
        stocktaking(self.folder, ["12", "A100", "AB/12", "B200", "C300", "D400", "K\u00e4se1", "K\u00e4se2"],
                    {"C300": "C300.jpg", "D400": "D400.bmp", "K\u00e4se1": "K\u00e4se1.jpg",
                     "K\u00e4se2": "K\u00e4se2.jpg"})
        settings_file(os.path.join(self.folder, "ZAVOINV.XPF"), {"_INVBMPFAD": self.pics, "_INVPICPATH": self.photos})
        self.app = subprocess.Popen([program], cwd=self.folder, env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, preexec_fn=die_with_test)
        watch(self.app)

    def keys(self, *keys, pause=None):
        """Each key, handled before the next (settle; `pause` is not used)."""
        for k in keys:
            xdo(self.env, "key", k)
            settle()

    def shot(self, name):
        if self.shots:
            subprocess.run(["import", "-window", "root", os.path.join(self.shots, name + ".png")], env=self.env,
                           check=False)

    def expect(self, what, ok):
        print(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            self.failures.append(what)
        return ok

    def window(self, name):
        """A window that comes (waited for while the program is at work)."""
        return wait_window(self.env, name)

    def absent(self, name):
        """Whether no window of that name shows once the program has handled its input."""
        settle()
        return not self.visible_all(name)

    def click_entry(self, window, n):
        """A click on entry n of the file list (the middle list of the import dialog)."""
        geometry = xdo(self.env, "getwindowgeometry", "--shell", window)
        height = int([line.split("=")[1] for line in geometry.split() if line.startswith("HEIGHT=")][0])
        # The list's top edge is 12 + 336 - 4 pixels above the drawing area's bottom; entries are
        # about 14 pixels high.
        x, y = 176 + 4 + 30, height - (12 + 336 - 4) + 7 + 14 * (n - 1)
        xdo(self.env, "mousemove", "--window", window, str(x), str(y), "click", "1", check=False)
        settle()

    def visible_all(self, name):
        return xdo(self.env, "search", "--onlyvisible", "--name", name, check=False).split()

    def activate(self, window):
        """The user clicks on the window's title: it gets the keys."""
        xdo(self.env, "windowactivate", "--sync", window, check=False)
        settle()

    def close(self):
        unwatch(self.app)
        self.app.send_signal(signal.SIGTERM)
        try:
            self.app.wait(5)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def cases(r):
    main = wait_for_program(r.app, r.env, MAIN_WINDOW)
    if not r.expect("the main window appears", bool(main)):
        return
    settle()
    xdo(r.env, "windowactivate", "--sync", main, check=False)
    r.keys("shift")  # takes the start picture away

    # Article "AB/12" (the third): refused, no viewer, nothing stored.
    r.keys("ctrl+Home", "Down", "Down", "alt+b")
    shown = r.window(REFUSAL)
    r.shot("1-refused")
    r.expect("Alt+B on AB/12 is refused with a message", bool(shown))
    r.expect("no viewer opens for AB/12", r.absent(" Bild zu 12"))
    if shown:
        r.keys("Return")

    # Article "12": viewer, import dialog, the folder named with a euro sign, its picture imported.
    r.keys("ctrl+Home", "alt+b")
    if not r.expect("the viewer opens for 12", bool(r.window(VIEWER_MISSING))):
        return
    r.keys("F2")
    dialog = r.window(IMPORT)
    if not r.expect("the import dialog opens", bool(dialog)):
        return
    r.activate(dialog)
    r.keys("Down")      # the tree: the only folder below the start folder is marked
    r.shot("2-folder")
    r.click_entry(dialog, 1)  # blau.jpg
    r.click_entry(dialog, 2)  # the euro sign's picture
    r.shot("3-marked")
    r.keys("F2")
    target = os.path.join(r.pics, "12.jpg")
    r.expect("12.jpg holds the marked 40 x 20 picture", os.path.exists(target) and size_of(target) == "40x20")

    # Article "A100": its picture is there; the import is declined at the overwrite question.
    r.keys("ctrl+Home", "Down", "alt+b")
    if r.expect("the viewer opens for A100", bool(r.window(VIEWER_FOUND))):
        r.keys("F2")
        dialog = r.window(IMPORT)
        if r.expect("the import dialog opens again", bool(dialog)):
            r.activate(dialog)
            r.click_entry(dialog, 1)  # gelb.jpg in the start folder
            r.keys("F2")
            asked = r.window(OVERWRITE)
            r.shot("4-overwrite")
            if r.expect("the overwrite question is asked", bool(asked)):
                r.keys("Return")  # the default button: No

    # Article "B200": the folder and the file named decomposed; the file marked is imported.
    r.keys("ctrl+Home", "Down", "Down", "Down", "alt+b")
    if r.expect("the viewer opens for B200", bool(r.window(VIEWER_MISSING))):
        r.keys("F2")
        dialog = r.window(IMPORT + " B200")
        if r.expect("the import dialog opens for B200", bool(dialog)):
            r.activate(dialog)
            r.keys("Down", "Down")  # below the start folder: the euro folder, then B\u00e4cker
            r.click_entry(dialog, 2)  # K\u00e4se.jpg
            r.shot("6-decomposed")
            r.keys("F5")
            full = r.window("se\\.jpg$")  # its title is the file's path
            r.shot("7-decomposed-full")
            title = xdo(r.env, "getwindowname", full, check=False).strip() if full else ""
            r.expect(f"the full view's title names B\u00e4cker/K\u00e4se.jpg with its umlauts ({title})",
                     title.endswith("/B\u00e4cker/K\u00e4se.jpg"))
            if full:
                r.activate(full)
                r.keys("Escape")
            r.activate(dialog)
            r.keys("F2")
    target = os.path.join(r.pics, "B200.jpg")
    r.expect("B200.jpg holds the marked 36 x 18 picture", os.path.exists(target) and size_of(target) == "36x18")

    # Article "C300": its picture file has 49 bytes that state 1793 x 27648 pixels.
    r.keys("ctrl+Home", "Down", "Down", "Down", "Down")
    r.expect("no picture window for C300's file", r.absent(" C300.jpg"))
    r.shot("8-stated-window")
    r.keys("alt+b")
    viewer = r.window(VIEWER_MISSING)
    r.shot("9-stated-viewer")
    if r.expect("the viewer shows the placeholder for C300", bool(viewer)):
        r.keys("F2")
        dialog = r.window(IMPORT + " C300")
        r.expect("the viewer was C300's", bool(dialog))
        if dialog:
            r.activate(dialog)
            r.keys("Escape")

    # Article "D400": its BMP states 9000 x 9000 pixels of 24 bits (243 MB) in 20 KB.
    r.keys("ctrl+Home", "Down", "Down", "Down", "Down", "Down")
    r.expect("no picture window for D400's file", r.absent(" D400.bmp"))
    r.keys("alt+b")
    viewer = r.window(VIEWER_MISSING)
    r.shot("10-stated-bmp-viewer")
    if r.expect("the viewer shows the placeholder for D400", bool(viewer)):
        r.activate(viewer)
        r.keys("Escape")

    # Articles "K\u00e4se1" and "K\u00e4se2": the first one's file is named decomposed on the disk.
    for downs, name in ((6, "K\u00e4se1"), (7, "K\u00e4se2")):
        xdo(r.env, "windowactivate", "--sync", main, check=False)
        r.keys("ctrl+Home", *(["Down"] * downs))
        # The titles are matched without their umlaut: " K\u00e4se1.jpg" and " Bild zu K\u00e4se1".
        window = r.window(name[2:] + "\\.jpg$")
        r.shot("11-" + name[-1] + "-window")
        r.expect(f"the picture window shows {name}.jpg", bool(window))
        xdo(r.env, "windowactivate", "--sync", main, check=False)
        r.keys("alt+b")
        viewer = r.window("Bild zu K.*" + name[2:] + "$")
        r.shot("12-" + name[-1] + "-viewer")
        r.expect(f"Alt+B shows {name}'s picture", bool(viewer) and r.absent(VIEWER_MISSING))
        for w in [viewer] if viewer else r.visible_all(VIEWER_MISSING):
            r.activate(w)
            r.keys("Escape")

    xdo(r.env, "windowactivate", "--sync", main, check=False)
    r.keys("Escape")  # the quit question, if the main window had the key
    r.shot("5-end")
    r.app.send_signal(signal.SIGTERM)
    try:
        r.app.wait(5)
    except subprocess.TimeoutExpired:
        r.app.kill()
    names = pictures_of(r.folder)
    r.expect("article 12 now names 12.jpg", names.get("12") == "12.jpg")
    r.expect("AB/12 names no picture", names.get("AB/12") == "")
    r.expect("A100 keeps its empty picture name after No", names.get("A100") == "")
    r.expect("A100.jpg is unchanged", size_of(os.path.join(r.pics, "A100.jpg")) == "16x16")
    r.expect("B200 now names B200.jpg", names.get("B200") == "B200.jpg")
    r.expect("C300.jpg is unchanged", open(os.path.join(r.pics, "C300.jpg"), "rb").read() == STATING_GIF)
    r.expect("D400.bmp is unchanged", open(os.path.join(r.pics, "D400.bmp"), "rb").read() == STATING_BMP)
    r.expect("nothing else was written into the picture folder",
             sorted(os.listdir(r.pics)) == sorted(["12.jpg", "A100.jpg", "B200.jpg", "C300.jpg", "D400.bmp",
                                                   KAESE1_DISK, KAESE2_DISK]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--display", default=os.environ.get("KORVAN_E2E_DISPLAY", ""))
    ap.add_argument("--shots", default="")
    args = ap.parse_args()
    need_tools()
    for tool in ("convert", "identify"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    if not os.path.exists(args.program):
        skip("program not built")
    display = Display(args.display)
    run = None
    try:
        run = Run(os.path.abspath(args.program), display.env(), args.shots)
        cases(run)
    finally:
        if run:
            run.close()
        display.close()
    if run and run.failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
