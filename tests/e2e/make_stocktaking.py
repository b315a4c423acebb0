#!/usr/bin/python3
"""Writes a stocktaking file INVENT42.DBF with N articles (numbers 1001, 1002, ...) into a folder,
with an independent dBASE writer. The program builds its order files on the first open."""
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import FIELDS, write_stocktaking  # noqa: E402,F401 (FIELDS: the layout other tests import from here)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    write_stocktaking(f"{folder}/INVENT42.DBF", [str(1001 + i) for i in range(count)], supplier="Lieferant")


if __name__ == "__main__":
    main()
