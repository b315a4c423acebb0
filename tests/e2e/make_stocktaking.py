#!/usr/bin/python3
"""Writes a stocktaking file INVENT42.DBF with N articles (numbers 1001, 1002, ...) into a folder,
with an independent dBASE writer. The program builds its order files on the first open."""
import sys

import dbf

FIELDS = (
    "ARTBEZ C(50); TEX1 C(50); ARTNUM C(20); EANCD2 C(13); EKPR N(10,2); PREIS N(10,2); "
    "Stink L; Stsatz N(1,0); SUCHCOD C(13); DATUM D; WGRUPP C(13); ZUGA N(9,2); ABGA N(9,2); "
    "VjABGA N(9,2); IVSTK N(9,2); IVkor N(9,2); izaeh N(8,0); ivneu C(1); ivart C(13); "
    "kond N(10,2); LAORT N(8,0); midlek N(9,2); IBild1 C(30); nSort N(10,0); cSort C(20); "
    "Liferant C(30); WebArtikel L; etikett N(6,0)"
)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    table = dbf.Table(f"{folder}/INVENT42.DBF", FIELDS, dbf_type="db3", codepage="cp850")
    table.open(dbf.READ_WRITE)
    for i in range(count):
        number = str(1001 + i)
        table.append({
            "artbez": f"Artikel {number}", "artnum": number, "ekpr": 1.0, "preis": 2.0,
            "suchcod": number, "wgrupp": "10", "liferant": "Lieferant", "zuga": 0, "abga": 0,
            "vjabga": 0, "ivstk": 0, "ivkor": 0, "izaeh": 0, "kond": 0, "laort": 0, "midlek": 0,
            "nsort": 0, "etikett": 0, "stsatz": 0, "stink": False, "webartikel": False,
        })
    table.close()


if __name__ == "__main__":
    main()
