#!/usr/bin/python3
"""The pool update driven through the real window system: F5 in the pool search, F2 in the
interface list, and the count message at the end, which stays until the user presses a key.

    pool_update.py --program build/korvan42 [--display :N] [--shots FOLDER]

The pool, the update table in its package (a ZIP file) and the interface list are written by
independent writers; the merged pool is read back with dbfread. Exit codes: 0 all held, 1 a check
failed, 77 skipped (a tool is missing).
"""
import datetime
import os
import shutil
import sys
import time
import zipfile

from scan_burst import wait_window  # noqa: E402
from pool_common import article, check, read_pool, run_pool_test, settle, write_memory_file, write_pool


def main():
    def prepare(folder):
        # The package: an archive holding the update table (one known article, one new one).
        staging = os.path.join(folder, "staging")
        os.mkdir(staging)
        write_pool(os.path.join(staging, "QLMUPD.DBF"), [article("1002", "BETA NEU", "5.00"), article("2001", "NEU")])
        package = os.path.join(folder, "UPDATE.QLM")
        with zipfile.ZipFile(package, "w") as z:
            z.write(os.path.join(staging, "QLMUPD.DBF"), "QLMUPD.DBF")
        shutil.rmtree(staging)
        open(os.path.join(folder, "QLM01IFS.DLL"), "wb").close()
        write_memory_file(os.path.join(folder, "GHIMPORT.XPF"), "aImports",
                          {"aImports": [["QLM01IFS.DLL", package.ljust(70), datetime.date(2000, 1, 1), "QLMUPD.QLM"]]})

    def drive(app, folder, args):
        app.key("alt+F2")
        settle()
        check(bool(app.visible("Artikelpool:")), "Alt+F2 opens the pool search")
        app.key("F5")
        settle()
        check(bool(app.visible("Artikelpool Update")), "F5 opens the update's interface list")
        app.key("F2")
        # The merge is quick; the count message must then stay until a key is pressed.
        check(bool(wait_window(app.env, "QLM Update")), "the update window appears")
        time.sleep(3.0)  # the time it must stay
        app.shot(args.shots and os.path.join(args.shots, "pool_update_count.png"))
        check(bool(app.visible("QLM Update")), "the count message is still shown three seconds later")
        app.key("space")
        settle()
        check(not app.visible("QLM Update"), "a key ends the count message")
        stored = read_pool(os.path.join(folder, "QLMDBF.DBF"))
        check(sorted(stored) == ["1001", "1002", "2001"], "the new article was merged: %s" % sorted(stored))
        check(stored.get("1002", ("",))[0].strip() == "5.00", "the known article got the new price")
        app.key("Escape")

    return run_pool_test("korvan-pool-update-", [article("1001", "ALPHA"), article("1002", "BETA")], drive, prepare)


if __name__ == "__main__":
    sys.exit(main())
