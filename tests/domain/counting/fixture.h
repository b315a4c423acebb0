#pragma once
// A data folder with a stocktaking file built from a few records, opened in its work area as the
// program opens it, the settings pointing at it; no window, no display. The counting dialogs' tests
// (tests/counting/fixture.h) build on it.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "support/defaultsettings.h"
#include "support/records.h"
#include "support/stocktaking.h"

namespace korvan::domain::counting::testing {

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

    static std::vector<korvan::testing::Column<Rec>> columns() {
        return {{"ARTNUM", &Rec::artnum}, {"ARTBEZ", &Rec::artbez}, {"LAORT", &Rec::laort}, {"IVSTK", &Rec::ivstk},
                {"IVKOR", &Rec::ivkor},   {"IZAEH", &Rec::izaeh},   {"EKPR", &Rec::ekpr},   {"EANCD2", &Rec::eancd2}};
    }
};

// Writes a stocktaking file with the records into the folder (no orders).
inline void writeStocktaking(const fs::path& folder, const std::vector<Rec>& recs) {
    korvan::testing::writeStocktakingFile(folder, recs);
}

class DomainCountingTest : public stocktake::testing::FolderTest {
protected:
    void SetUp() override {
        prepareFolders();
        breakOnErrors();
    }
    // The folders with the merchandise folder made and named, and the shop's name.
    void prepareFolders() {
        FolderTest::SetUp();
        fs::create_directories(merch);
        settings::setINVQUELL(Value(utf8ToCp850(merch.u8string())));
        settings::setINVNAME(Value(Bytes("Filiale Nord")));
    }
    void TearDown() override {
        FolderTest::TearDown();
        korvan::testing::setDefaultSettings();
    }

    // Writes the records and opens them as the program does (orders built, order 1, first record).
    void open(const std::vector<Rec>& recs) {
        korvan::testing::openStocktakingFile(data, recs);
        ASSERT_TRUE(db::used(stocktake::kStocktakingArea));
        db::select(stocktake::kStocktakingArea);
        iv().setOrder(1);
        iv().goTop();
    }
    fs::path file() const { return data / "INVENT42.DBF"; }
    // The records in a stocktaking file that lacks a field, open with the orders before the first
    // whose key needs that field built and attached; that order's file is damaged, the ones after
    // it are built but not attached. The eight orders can then neither be attached nor all built
    // anew (the supplier: order 8; the merchandise group: order 4).
    void openWithout(std::string_view field, const std::vector<Rec>& recs) {
        std::vector<db::FieldSpec> fields;
        for (const db::FieldSpec& f : stocktake::stocktakingFields())
            if (upper(f.name) != field) fields.push_back(f);
        korvan::testing::writeTable(file(), fields, recs);
        ASSERT_TRUE(db::open(stocktake::kStocktakingArea, file(), "IV", db::Share::Exclusive));
        db::select(stocktake::kStocktakingArea);
        bool gap = false;
        for (const stocktake::StocktakingOrder& o : stocktake::stocktakingOrders()) {
            const fs::path orderFile = stocktake::orderFile(data, o);
            if (!gap && upper(o.keyText).find(field) != std::string::npos) {
                std::ofstream(orderFile, std::ios::binary) << std::string(1024, '\0');
                gap = true;
                continue;
            }
            db::OrderPtr built =
                db::NtxOrder::create(iv(), {orderFile, std::string(o.keyText), {}, o.unique, o.handFilled});
            ASSERT_TRUE(built) << o.file;
            if (!gap) iv().addOrder(std::move(built));
        }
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

}  // namespace korvan::domain::counting::testing
