#pragma once
// A stocktaking file of a dozen records that covers every evaluation, opened as the program opens
// it (work area 25, alias IV, eight orders), with the settings at their defaults and a fixed day.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::evaluation::testing {

namespace fs = std::filesystem;

struct Rec {
    std::string artnum, artbez;
    double ivstk = 0, ivkor = 0, zuga = 0, abga = 0, vjabga = 0, ekpr = 0, preis = 0;
    bool stink = false;
    int age = -1;  // days before the test's day; -1: empty date
    bool online = false, deleted = false;
};

inline const Date kToday = makeDate(2026, 12, 12);

// The dozen records (record n is element n - 1).
inline std::vector<Rec> dozen() {
    return {
        {"1001", "Apfel", 0, 0, 0, 0, 0, 1.00, 2.00, false, -1},
        {"1002", "Birne", 5, 8, 10, 0, 0, 2.50, 5.00, false, 100},
        {"1003", "Kirsche", 2.5, 0, 4, 3, 2, 4.00, 10.00, false, 400, true},
        {"1004", "Dattel", 3, 0, 1, 1, 0, 80.00, 119.00, true, 10},
        {"1005", "Erdbeere", 1, 0, 0, 0, 0, 80.00, 119.00, false, 10},
        {"1006", "Feige", 1.25, 0, 2, 2, 0, 0, 3.00, false, 5, true},
        {"1007", "Granatapfel", 4, 0, 0, 0, 0, 10.00, 20.00, false, 1, false, true},
        {"1008", "Heidelbeere", 0.4, 0.4, 5, 1, 1, 3.00, 3.00, false, 2000},
        {"2001", "Ingwer", 10, 0, 3, 0, 0, 1.50, 1.95, false, 30},
        {"2002", "Johannisbeere", -1, 0, 0, 0, 0, 2.00, 10.00, false, 366, true, true},
        {"2003", "Kiwi", 7, 0, 7, 7, 3, 0.99, 1.19, true, 0},
        {"2004", "Limette", 100.5, 0.5, 100, 0, 0, 0.10, 0.50, false, 365},
    };
}

class StocktakingTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvan-evaluation-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (auto name : settings::names()) memvars().set(name, settings::defaultValue(name));
        handler = std::make_unique<ScopedErrorHandler>([this](ErrorRecord& r) {
            raised.push_back(r);
            return ErrorAnswer::breakOut();
        });
    }
    void TearDown() override {
        db::closeAll();
        handler.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void open(const std::vector<Rec>& recs = dozen()) {
        const fs::path file = root / "INVENT42.DBF";
        ASSERT_TRUE(db::Table::create(file, stocktake::stocktakingFields()));
        {
            bool refused = false;
            auto t = db::Table::open(file, db::Share::Exclusive, false, "IV", refused);
            ASSERT_TRUE(t);
            for (const Rec& r : recs) {
                t->appendBlank();
                t->put("ARTNUM", Value(Bytes(r.artnum)));
                t->put("ARTBEZ", Value(Bytes(r.artbez)));
                t->put("IVSTK", Value(r.ivstk, 2));
                t->put("IVKOR", Value(r.ivkor, 2));
                t->put("ZUGA", Value(r.zuga, 2));
                t->put("ABGA", Value(r.abga, 2));
                t->put("VJABGA", Value(r.vjabga, 2));
                t->put("EKPR", Value(r.ekpr, 2));
                t->put("PREIS", Value(r.preis, 2));
                t->put("STINK", Value(r.stink));
                t->put("STSATZ", Value(1));
                t->put("WEBARTIKEL", Value(r.online));
                if (r.age >= 0) t->put("DATUM", Value(Date{kToday.julian - r.age}));
                if (r.deleted) t->deleteRecord();
            }
            t->commit();
        }
        auto result = stocktake::openStocktaking(root, false, false);
        ASSERT_EQ(result.outcome, stocktake::OpenOutcome::Opened) << result.message;
    }
    db::Table& iv() { return db::area(stocktake::kStocktakingArea); }
    fs::path file() const { return root / "INVENT42.DBF"; }
    // Record numbers from the first record that passes to the end, in the current order.
    std::vector<uint32_t> rows() {
        std::vector<uint32_t> out;
        for (iv().goTop(); !iv().eof(); iv().skip()) out.push_back(iv().recNo());
        return out;
    }

    fs::path root;
    std::unique_ptr<ScopedErrorHandler> handler;
    std::vector<ErrorRecord> raised;
};

}  // namespace korvan::evaluation::testing
