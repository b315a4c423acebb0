#!/usr/bin/python3
"""Keys typed together with the key that opens a dialog, through the real window system (Xvfb,
openbox, xdotool): each case types its whole sequence in one burst from the main window, the
opening key included, 0 or 5 ms per key, and the stocktaking file is read back with an independent
dBASE reader after the case. A code or a quantity must reach its dialog whole: the count lands on
the article typed, with the quantity typed. Keys that a dialog drops when it ends go whole too.

    dialog_keys.py --program build/korvan42 [--display :N] [--delays 0 5] [--busy] [--shots DIR]

--busy pins the program to one processor that a busy loop keeps occupied (a slow machine).
Exit codes: 0 every case held, 1 a case failed, 77 skipped (a tool is missing).
"""
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_support import BusyProcessor, write_stocktaking  # noqa: E402
from pool_common import FAILURES, Program, article, check, outcome, test_arguments, write_pool, write_settings  # noqa: E402
from scan_burst import Display, skip, wait_quiet  # noqa: E402

# Article numbers chosen so that a code cut in two finds another article: "4002" without its
# first keys is "002" or "02".
ARTICLES = {"02": 10.0, "1001": 0.0, "4002": 0.0, "7002": 0.0}


def read_table(path):
    import dbfread
    return {r["ARTNUM"].strip(): (r["IVSTK"] or 0.0, r["IVKOR"] or 0.0)
            for r in dbfread.DBF(path, char_decode_errors="replace")}


def keys_of(text):
    """xdotool key names: "{F2}" style names in braces, every other character as itself."""
    names = {"\n": "Return", "*": "asterisk", " ": "space"}
    out, i = [], 0
    while i < len(text):
        if text[i] == "{":
            end = text.index("}", i)
            out.append(text[i + 1:end])
            i = end + 1
        else:
            out.append(names.get(text[i], text[i]))
            i += 1
    return out


# Each case: what it shows, the keys typed in one burst, the expected change per article
# (IVSTK, IVKOR added), the keys that bring the main window back afterwards (typed slowly).
CASES = [
    ("F2 and a scan at once (the first key also removes the start picture)",
     "{F2}4002\n6\n", {"4002": (6, 0)}, ["Escape"]),
    ("F3, a quantity and a code at once", "{F3}*5\n4002\n", {"4002": (5, 0)}, ["Escape"]),
    ("F4 and a code at once", "{F4}4002\n", {"4002": (1, 0)}, ["Escape"]),
    ("The quick search, Enter on the article found and its quantity at once", "02\n5\n", {"02": (5, 0)}, []),
    ("F9 and a correction at once", "{F9}3\n", {"02": (0, 3)}, []),
    ("F5, a new article's number and F2 at once, Esc in the next one", "{F5}5550{F2}{Escape}",
     {"5550": (0, 0)}, []),
    ("Esc ends the scan dialog: the scan typed right after it is dropped whole", "{F2}{Escape}7002\n8\n",
     {}, []),
    ("The Joker search: the keys typed after its Enter are dropped whole", "{F11}*002\n\n9\n", {}, []),
    ("Enter on the Joker's first hit and its quantity at once", "\n7\n", {"4002": (7, 0)}, ["F11"]),
]

# With the article pool: the new-article dialog's pool search (F3) takes a code typed right after
# it; the article taken over is then saved (the pool search drops what follows its Enter).
POOL_CASES = [
    ("F5, F3 and a pool article's number with its Enter at once", "{F5}{F3}9003\n", {}, ["F2", "Escape"]),
]
POOL = [article("9001", "ALPHA"), article("9002", "BETA"), article("9003", "GAMMA")]


def run(args, env, delay, busy, pool=False):
    folder = tempfile.mkdtemp(prefix="korvan-dialog-keys-")
    loop = None
    try:
        write_stocktaking(os.path.join(folder, "INVENT42.DBF"), ARTICLES)
        if pool:
            write_settings(folder, INVGHART=True, INVGHOWN=False, INVINDEX=True)
            write_pool(os.path.join(folder, "QLMDBF.DBF"), POOL)
        data = os.path.join(folder, "INVENT42.DBF")
        prefix = []
        if busy:
            loop = BusyProcessor()
            prefix = loop.prefix
        app = Program(os.path.abspath(args.program), folder, env, prefix)
        try:
            expected = {n: (s, 0.0) for n, s in ARTICLES.items()}
            for name, text, change, after in (POOL_CASES if pool else CASES):
                app.key(*keys_of(text), delay=delay)
                wait_quiet(data)
                for key in after:
                    app.key(key)
                for number, (stk, kor) in change.items():
                    s, k = expected.get(number, (0.0, 0.0))
                    expected[number] = (s + stk, k + kor)
                got = read_table(data)
                if pool:
                    expected.setdefault("9003", (0.0, 0.0))
                label = f"{delay} ms{', busy' if busy else ''}: {name}"
                check(got == expected, label + ("" if got == expected else f" (read {got}, wanted {expected})"))
                if args.shots:
                    app.shot(os.path.join(args.shots, f"dialog-keys-{delay}{'-busy' if busy else ''}-{len(FAILURES)}.png"))
        finally:
            app.stop()
    finally:
        if loop:
            loop.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    def more(parser):
        parser.add_argument("--delays", type=int, nargs="+", default=[0, 5])
        parser.add_argument("--busy", action="store_true", help="also on one busy processor")

    args = test_arguments(more=more)
    if args.busy and not shutil.which("taskset"):
        skip("taskset is not installed")
    disp = Display(args.display)
    try:
        for busy in ([False, True] if args.busy else [False]):
            for delay in args.delays:
                run(args, disp.env(), delay, busy)
                run(args, disp.env(), delay, busy, pool=True)
    finally:
        disp.close()
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
