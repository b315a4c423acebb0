#pragma once
// A stocktaking file of a dozen records that covers every evaluation, opened as the program opens
// it (work area 25, alias IV, eight orders), with the settings at their defaults and a fixed day.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "support/defaultsettings.h"
#include "support/stocktaking.h"
#include "support/tempfolder.h"

namespace korvan::domain::evaluation::testing {

namespace fs = std::filesystem;

struct Rec {
    std::string artnum, artbez;
    double ivstk = 0, ivkor = 0, zuga = 0, abga = 0, vjabga = 0, ekpr = 0, preis = 0;
    bool stink = false;
    int age = -1;  // days before the test's day; -1: empty date
    bool online = false, deleted = false;

    static std::vector<korvan::testing::Column<Rec>> columns() {
        return {{"ARTNUM", &Rec::artnum}, {"ARTBEZ", &Rec::artbez}, {"IVSTK", &Rec::ivstk},      {"IVKOR", &Rec::ivkor},
                {"ZUGA", &Rec::zuga},     {"ABGA", &Rec::abga},     {"VJABGA", &Rec::vjabga},    {"EKPR", &Rec::ekpr},
                {"PREIS", &Rec::preis},   {"STINK", &Rec::stink},   {"WEBARTIKEL", &Rec::online}};
    }
    // The tax rate 1 and the date `age` days before the test's day.
    void putExtra(db::Table& t) const;
};

inline const Date kToday = makeDate(2026, 12, 12);

inline void Rec::putExtra(db::Table& t) const {
    t.put("STSATZ", Value(1));
    if (age >= 0) t.put("DATUM", Value(Date{kToday.julian - age}));
}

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
        temp = std::make_unique<korvan::testing::TempFolder>();
        ASSERT_FALSE(temp->path.empty());
        root = temp->path;
        korvan::testing::setDefaultSettings();
        handler = std::make_unique<ScopedErrorHandler>([this](ErrorRecord& r) {
            raised.push_back(r);
            return ErrorAnswer::breakOut();
        });
    }
    void TearDown() override {
        db::closeAll();
        handler.reset();
        temp.reset();
    }
    void open(const std::vector<Rec>& recs = dozen()) { korvan::testing::openStocktakingFile(root, recs); }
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

private:
    std::unique_ptr<korvan::testing::TempFolder> temp;
};

}  // namespace korvan::domain::evaluation::testing
