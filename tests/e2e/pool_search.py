#!/usr/bin/python3
"""The pool search driven through the real window system: the mouse wheel during an open edit,
double clicks outside the grid's rows, the extended search's own close button, and an opening from
the new-article dialog with its blank number field.

    pool_search.py --program build/korvan42 [--display :N] [--shots FOLDER]

The pool table is written and read back with independent dBASE tools. Exit codes: 0 all held,
1 a check failed, 77 skipped (a tool is missing).
"""
import os
import sys

from pool_common import article, check, read_pool, run_pool_test, settle

POOL_TITLE = "Artikelpool:"


class PoolSearch:
    """The pool search window and the places of its controls, from the window's client area."""

    def __init__(self, app):
        self.app = app
        found = app.visible(POOL_TITLE)
        if not found:
            raise RuntimeError("the pool search did not open")
        self.win = found[-1]
        _, _, self.width, self.height = app.geometry(self.win)
        # The grid begins 26 pixels below the top (its heading first, then the rows); the info
        # editor lies 26 to 76 pixels above the bottom edge, the price button 27 to 49.
        self.grid_top = 26
        self.row = 20

    def at(self, x, y):
        self.app.mouse(self.win, x, y)

    def open(self):
        return self.win in self.app.visible(POOL_TITLE)

    def wheel(self, down, notches=1):
        self.at(200, self.grid_top + self.row * 2)
        self.app.click("5" if down else "4", notches)
        settle()

    def double_click(self, x, y):
        self.at(x, y)
        self.app.click("1", 2)
        settle()


def edits_follow_their_record(app, folder, shots):
    """A price or an info text typed for one article never lands on another one."""
    app.key("alt+F2")
    settle()
    search = PoolSearch(app)
    app.shot(shots and os.path.join(shots, "pool_search_open.png"))
    # Price: F3 on the first article, a new price, the wheel moves the grid down, Enter.
    app.key("F3")
    app.type("77")
    search.wheel(down=True)
    app.shot(shots and os.path.join(shots, "pool_price_after_wheel.png"))
    app.key("Return")
    search.wheel(down=False, notches=2)
    # Info: Alt+I on the second article, a text, the wheel moves the grid up, Esc.
    app.key("Down")
    app.key("alt+i")
    app.type("NEUER TEXT")
    search.wheel(down=False, notches=2)
    app.shot(shots and os.path.join(shots, "pool_info_after_wheel.png"))
    app.key("Escape")
    check(search.open(), "Esc in an ended info edit leaves the pool search open")
    app.key("Escape")
    settle()
    check(not search.open(), "the next Esc closes the pool search")
    stored = read_pool(os.path.join(folder, "QLMDBF.DBF"))
    check(all(price.strip() == "19.95" for price, _ in stored.values()),
          "no article got the price typed before the wheel moved: %s" % {k: v[0] for k, v in stored.items()})
    check(all(info == "Info " + number + ("E" + "x" * 50 if number == "1001" else "") for number, (_, info) in stored.items()),
          "no article got the info text typed before the wheel moved: %s" % {k: v[1] for k, v in stored.items()})


def extended_search_close_button(app, shots):
    """The extended search's close button ends only the extended search; its filter stays."""
    app.key("alt+F2")
    settle()
    search = PoolSearch(app)
    app.key("F6")
    settle()
    found = app.visible("Erweiterte Suche:")
    check(bool(found), "F6 opens the extended search")
    if not found:
        return
    ext = found[-1]
    app.key("Tab", "Tab")
    app.type("ALPHA")
    app.key("F2")
    settle()
    app.close_button(ext)
    settle()
    app.shot(shots and os.path.join(shots, "pool_extended_closed.png"))
    check(not app.visible("Erweiterte Suche:"), "the close button ends the extended search")
    check(search.open(), "the pool search stays open after the extended search's close button")
    app.key("Escape")
    settle()
    check(not search.open(), "Esc then closes the pool search")


def take_over_only_by_a_row(app, shots):
    """From the new-article dialog: its blank number searches nothing, and only a double click on a
    row of the grid takes the article over."""
    app.key("F5")
    settle()
    check(bool(app.visible("Artikel-Neuanlage")), "F5 opens the new-article dialog")
    app.key("F3")
    settle()
    check(not app.visible("Artikel Suche:"), "the blank article number is not searched for")
    app.shot(shots and os.path.join(shots, "pool_mode1_open.png"))
    if app.visible("Artikel Suche:"):
        app.key("Return")
        settle()
    search = PoolSearch(app)
    places = {
        "the info editor": (218, search.height - 51),
        "a heading": (200, search.grid_top + 8),
        "the empty grid below the rows": (200, search.height - 110),
        "the price button": (425, search.height - 38),
    }
    for name, (x, y) in places.items():
        search.double_click(x, y)
        check(search.open(), "a double click on %s takes nothing over" % name)
        if not search.open():
            return
        app.key("Escape") if name == "the price button" else None
    search.double_click(60, search.grid_top + search.row + search.row // 2)
    app.shot(shots and os.path.join(shots, "pool_mode1_taken.png"))
    check(not search.open(), "a double click on a row takes the article over")


def info_typed_at_the_end(app, folder, shots):
    """End in the info editor stands after the text: what is typed there is stored; a text longer
    than the field is stored as far as it holds it, and told."""
    app.key("alt+F2")
    settle()
    search = PoolSearch(app)
    app.key("alt+i")
    app.key("End")
    app.type("E")
    app.key("Escape")
    app.key("Escape")
    settle()
    check(not search.open(), "Esc ends the info edit, the next one the pool search")
    info = read_pool(os.path.join(folder, "QLMDBF.DBF"))["1001"][1]
    check(info == "Info 1001E", "the letter typed after End is stored: %r" % info)
    app.key("alt+F2")
    settle()
    search = PoolSearch(app)
    app.key("alt+i")
    app.key("End")
    app.type("x" * 55)
    app.key("Escape")
    settle()
    told = app.visible("Info:")
    app.shot(shots and os.path.join(shots, "pool_info_too_long.png"))
    check(bool(told), "a text longer than the field is told")
    if told:
        app.key("Return")
    app.key("Escape")
    settle()
    info = read_pool(os.path.join(folder, "QLMDBF.DBF"))["1001"][1]
    check(info == ("Info 1001E" + "x" * 55)[:60], "the text is stored as far as the field holds it: %r" % info)


def main():
    def drive(app, folder, args):
        info_typed_at_the_end(app, folder, args.shots)
        edits_follow_their_record(app, folder, args.shots)
        extended_search_close_button(app, args.shots)
        take_over_only_by_a_row(app, args.shots)

    return run_pool_test("korvan-pool-search-",
                         [article("1001", "ALPHA"), article("1002", "BETA"), article("1003", "GAMMA")], drive)


if __name__ == "__main__":
    sys.exit(main())
