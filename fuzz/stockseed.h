#pragma once
// Stock files of the merchandise program's layout for the seeds of the stock and finishing targets.

#include <functional>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/core/date.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "tests/support/opentable.h"
#include "tests/support/stocklayout.h"

namespace korvan::fuzz {

// One article of a seed's stock file: its number, product group, purchase price and receipts, and
// a fifth entry when the record is marked deleted.
using StockArticle = std::vector<std::string>;

// A stock file of the layout with the articles (each sold at twice its price, 10 % discount, one
// issue, a net price, bought on 1 March 2025, a note in the memo field when the layout has one), as
// a table input: its bytes with its memo file. more(table, article) puts what a target's seeds need
// beyond that into each record.
inline std::string stockFileInput(const testing::StockLayout& layout, const std::vector<StockArticle>& articles,
                                  const std::function<void(db::Table&, const StockArticle&)>& more) {
    const fs::path file = dataFolder() / "SEED.DBF";
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(dataFolder() / "SEED.DBT", ec);
    if (!db::Table::create(file, testing::stockFields(layout))) fail("cannot create a stock file");
    {
        bool refused = false;
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "LAGER", refused);
        if (!t) fail("cannot open a stock file");
        for (const StockArticle& r : articles) {
            t->appendBlank();
            t->put("ARTNUM", Value(Bytes(r[0])));
            t->put("ARTBEZ", Value(Bytes("Bezeichnung ") + r[0]));
            t->put("WGRUPP", Value(Bytes(r[1])));
            t->put("EKPR", Value(std::stod(r[2]), 2));
            t->put("PREIS", Value(std::stod(r[2]) * 2, 2));
            t->put("KOND", Value(10.0, 2));
            t->put("ZUGA", Value(std::stod(r[3]), 2));
            t->put("ABGA", Value(1.0, 2));
            t->put("STINK", Value(true));
            t->put("EKDAT", Value(makeDate(2025, 3, 1)));
            more(*t, r);
            if (layout.memo) t->put("NOTIZ", Value(Bytes("Notiz zu ") + r[0]));
            if (r.size() > 4) t->deleteRecord();
        }
    }
    return packTableInput(readFile(file), layout.memo ? readFile(dataFolder() / "SEED.DBT") : std::string());
}

}  // namespace korvan::fuzz
