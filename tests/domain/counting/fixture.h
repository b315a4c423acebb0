#pragma once
// A data folder with a stocktaking file built from a few records, opened in its work area as the
// program opens it, the settings pointing at it; no window, no display.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/folderfixture.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"

namespace korvan::counting::testing {

namespace fs = std::filesystem;

struct Rec {
    std::string artnum;
    std::string artbez = "Artikel";
    double laort = 0;
    double ivstk = 0;
    double ivkor = 0;
    double izaeh = 0;
    double ekpr = 0;
    std::string eancd2;
};

class DomainCountingTest : public stocktake::testing::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        fs::create_directories(merch);
        settings::setINVQUELL(Value(utf8ToCp850(merch.u8string())));
        settings::setINVNAME(Value(Bytes("Filiale Nord")));
        breakOnErrors();
    }
    void TearDown() override {
        FolderTest::TearDown();
        for (auto name : settings::names()) memvars().set(name, settings::defaultValue(name));
    }

    // Writes the records and opens them as the program does (orders built, order 1, first record).
    void open(const std::vector<Rec>& recs) {
        const fs::path file = data / "INVENT42.DBF";
        ASSERT_TRUE(db::Table::create(file, stocktake::stocktakingFields()));
        {
            bool refused = false;
            auto t = db::Table::open(file, db::Share::Exclusive, false, "IV", refused);
            ASSERT_TRUE(t);
            for (const Rec& r : recs) {
                t->appendBlank();
                t->put("ARTNUM", Value(r.artnum));
                t->put("ARTBEZ", Value(r.artbez));
                t->put("LAORT", Value(r.laort, 0));
                t->put("IVSTK", Value(r.ivstk, 2));
                t->put("IVKOR", Value(r.ivkor, 2));
                t->put("IZAEH", Value(r.izaeh, 0));
                t->put("EKPR", Value(r.ekpr, 2));
                t->put("EANCD2", Value(r.eancd2));
            }
            t->commit();
        }
        const stocktake::OpenResult opened = stocktake::openStocktaking(data, false, false);
        ASSERT_EQ(opened.outcome, stocktake::OpenOutcome::Opened) << opened.message;
        ASSERT_TRUE(db::used(stocktake::kStocktakingArea));
        db::select(stocktake::kStocktakingArea);
        iv().setOrder(1);
        iv().goTop();
    }
    // The record of an article at a storage location (0 when there is none).
    uint32_t recordOf(const std::string& artnum, double laort) {
        db::Table& t = iv();
        for (uint32_t r = 1; r <= t.recCount(); ++r) {
            t.goTo(r);
            if (trim(t.get("ARTNUM").text()) == artnum && t.get("LAORT").num() == laort) return r;
        }
        return 0;
    }
    double field(uint32_t recno, const char* name) {
        iv().goTo(recno);
        return iv().get(name).num();
    }
    Bytes artnum() { return iv().eof() ? Bytes("<eof>") : trim(iv().get("ARTNUM").text()); }
};

}  // namespace korvan::counting::testing
