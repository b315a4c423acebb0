#pragma once
// The merchandise program's stock file MLAGER.DBF: its fields and the variants of them the tests
// build. The stock file is the merchandise program's, so the program itself keeps no layout of it;
// the tests and the benchmarks take it from here. Header only, without GoogleTest.

#include <vector>

#include "platform/table/table.h"

namespace korvan::testing {

// Which variant of the merchandise program's file a test builds.
struct StockLayout {
    bool picture = false;  // a field IBILD1
    bool extras = false;   // fields the program does not know (before, between and after its own)
    bool memo = false;     // a memo field with text in every record
    int artnumWidth = 20;
    int zugaWidth = 10;  // receipts N(zugaWidth, zugaDecimals)
    int zugaDecimals = 2;
    int abgaWidth = 10;  // issues and last year's issues N(abgaWidth, abgaDecimals)
    int abgaDecimals = 2;
    int ekprWidth = 10;  // purchase price N(ekprWidth, 2)
};

inline std::vector<db::FieldSpec> stockFields(const StockLayout& l) {
    std::vector<db::FieldSpec> f;
    if (l.extras) f.push_back({"FILIALE", 'C', 4, 0});
    f.insert(f.end(), {{"ARTNUM", 'C', l.artnumWidth, 0},
                       {"ARTBEZ", 'C', 50, 0},
                       {"TEX1", 'C', 50, 0},
                       {"EANCD2", 'C', 13, 0},
                       {"EKPR", 'N', l.ekprWidth, 2},
                       {"PREIS", 'N', 10, 2},
                       {"KOND", 'N', 6, 2},
                       {"STINK", 'L', 1, 0},
                       {"STSATZ", 'N', 1, 0},
                       {"SUCHCOD", 'C', 13, 0},
                       {"WGRUPP", 'C', 13, 0},
                       {"ZUGA", 'N', l.zugaWidth, l.zugaDecimals},
                       {"ABGA", 'N', l.abgaWidth, l.abgaDecimals},
                       {"VJABGA", 'N', l.abgaWidth, l.abgaDecimals}});
    if (l.extras) f.push_back({"RABATT2", 'N', 5, 1});
    f.insert(f.end(), {{"MIDLEK", 'N', 10, 2},
                       {"EKDAT", 'D', 8, 0},
                       {"EINZEL", 'C', 1, 0},
                       {"LIFERANT", 'C', 30, 0},
                       {"WEBARTIKEL", 'L', 1, 0}});
    if (l.picture) f.push_back({"IBILD1", 'C', 30, 0});
    if (l.memo) f.push_back({"NOTIZ", 'M', 10, 0});
    if (l.extras) f.push_back({"LETZTEINV", 'D', 8, 0});
    return f;
}

}  // namespace korvan::testing
