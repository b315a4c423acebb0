#!/usr/bin/python3
"""The pool search on a pool whose first order file (IVQL1.NTX) is damaged in a leaf in the middle,
which the open does not read, through the real window system (Xvfb, openbox, xdotool):
  - the typed article number meets the damage: the orders are built anew, the search goes on and
    stays open, no error box appears and no error log is written;
  - IVQL1.NTX is sound afterwards and holds every article, as a small independent NTX reader sees it;
  - the grid pages over the whole pool afterwards without an error box.

    pool_damaged_order.py --program build/korvan42 [--display :N] [--shots FOLDER]

Exit codes: 0 every check held, 1 a check failed, 77 skipped (a tool is missing).
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from damaged_files import ntx_items, ntx_pages, ntx_walk  # noqa: E402
from pool_common import article, check, run_pool_test, settle  # noqa: E402

POOL_TITLE = "Artikelpool:"
ERROR_BOX = "ZAVOSOFT"
NUMBERS = [str(100000 + i) for i in range(1000)]


def leaves(data):
    """The leaves of the tree in key order."""
    root, key_length = ntx_pages(data)
    out = []

    def walk(page):
        items = ntx_items(data, page, key_length)
        if all(child == 0 for child, _, _ in items):
            out.append(page)
            return
        for child, _, _ in items:
            if child:
                walk(child)

    walk(root)
    return out, key_length


def spoil_middle_leaf(path):
    """The keys of the first two entries of the middle leaf change places; answers the first key as
    it was."""
    data = bytearray(open(path, "rb").read())
    pages, key_length = leaves(bytes(data))
    page = pages[len(pages) // 2]
    at = [page + struct.unpack("<H", data[page + 2 + 2 * i:page + 4 + 2 * i])[0] + 8 for i in (0, 1)]
    first = bytes(data[at[0]:at[0] + key_length])
    data[at[0]:at[0] + key_length], data[at[1]:at[1] + key_length] = \
        data[at[1]:at[1] + key_length], data[at[0]:at[0] + key_length]
    open(path, "wb").write(data)
    return first.decode("cp850").strip()


def drive(app, folder, args):
    shots = args.shots
    index = os.path.join(folder, "IVQL1.NTX")
    # The start built the pool's own orders; the damage comes while the program runs, as another
    # station or a crash would leave it.
    check(os.path.exists(index) and ntx_walk(index) is not None, "the start built IVQL1.NTX")
    key = spoil_middle_leaf(index)
    check(ntx_walk(index) is None, "IVQL1.NTX is damaged in the middle (key %s)" % key)
    app.key("alt+F2")
    settle()
    check(bool(app.visible(POOL_TITLE)), "the pool search opens")
    app.type(key)
    settle()
    app.shot(shots and os.path.join(shots, "pool_damaged_order_found.png"))
    check(not app.visible(ERROR_BOX), "no error box after the typed number")
    check(bool(app.visible(POOL_TITLE)), "the search goes on")
    pairs = ntx_walk(index)
    check(pairs is not None and len(pairs) == len(NUMBERS), "IVQL1.NTX is sound again and holds every article")
    if pairs is not None:
        check(sorted(k.decode("cp850").strip() for k, _ in pairs) == NUMBERS, "its keys are the article numbers")
    app.key(*(["Next"] * 40), delay=20)
    settle()
    check(not app.visible(ERROR_BOX), "no error box paging through the grid")
    app.key("Escape")
    settle()
    check(not app.visible(POOL_TITLE), "Esc ends the pool search")
    check(not os.path.exists(os.path.join(folder, "QVDERROR.LOG")), "no error log")


def main():
    return run_pool_test("korvan-pool-damaged-", [article(n, "ARTIKEL " + n) for n in NUMBERS], drive)


if __name__ == "__main__":
    sys.exit(main())
