#pragma once
// A small stocktaking file for the stock lists: the program's file with its eight orders in a
// temporary data folder, open in work area 25 under alias IV, records given as rows of a table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::testing {

namespace stockfs = std::filesystem;

struct StockRow {
    const char* artnum = "";
    const char* artbez = "";
    const char* wgrupp = "";
    const char* liferant = "";
    double laort = 0;
    double ivstk = 0;
    double ivkor = 0;
    double zuga = 0;
    double abga = 0;
    double ekpr = 0;
    double preis = 0;
    double midlek = 0;
    bool stink = false;
    double stsatz = 1;
    const char* ivneu = "";
    bool deleted = false;
};

struct StockFile {
    explicit StockFile(const std::vector<StockRow>& rows) {
        char tmpl[] = "/tmp/korvan-stock-XXXXXX";
        base = mkdtemp(tmpl);
        data = base / "data";
        start = base / "start";
        stockfs::create_directories(data);
        stockfs::create_directories(start);
        const stockfs::path file = data / stocktake::kStocktakingFile;
        EXPECT_TRUE(db::Table::create(file, stocktake::stocktakingFields()));
        EXPECT_TRUE(db::use(stocktake::kStocktakingArea, file, "IV", db::Share::Exclusive));
        db::Table& t = table();
        for (const StockRow& r : rows) add(t, r);
        t.commit();
        auto orders = stocktake::buildStocktakingOrders(t, data);
        orders.clear();
        EXPECT_TRUE(stocktake::attachStocktakingOrders(t, data));
        settings::setINVPFAD(Value(data.string()));
        settings::setINVSTS1(Value(19.0, 0));
        settings::setINVSTS2(Value(7.0, 0));
        settings::setINVWSYM(Value(Bytes("EUR")));
        settings::setINVNAME(Value(Bytes("Musterladen")));
        settings::setINVPOSO(Value(100.0, 0));
        settings::setINVCFILTER(Value(Bytes()));
        settings::setINVAFILTER(Value::array({Value(Bytes("Alle Datens\x84tze"))}));
    }
    ~StockFile() {
        db::closeAll();
        std::error_code ec;
        stockfs::remove_all(base, ec);
    }
    static void add(db::Table& t, const StockRow& r) {
        t.appendBlank();
        t.put("ARTNUM", Value(Bytes(r.artnum)));
        t.put("ARTBEZ", Value(Bytes(r.artbez)));
        t.put("WGRUPP", Value(Bytes(r.wgrupp)));
        t.put("LIFERANT", Value(Bytes(r.liferant)));
        t.put("LAORT", Value(r.laort, 0));
        t.put("IVSTK", Value(r.ivstk, 2));
        t.put("IVKOR", Value(r.ivkor, 2));
        t.put("ZUGA", Value(r.zuga, 2));
        t.put("ABGA", Value(r.abga, 2));
        t.put("EKPR", Value(r.ekpr, 2));
        t.put("PREIS", Value(r.preis, 2));
        t.put("MIDLEK", Value(r.midlek, 2));
        t.put("STINK", Value(r.stink));
        t.put("STSATZ", Value(r.stsatz, 0));
        t.put("IVNEU", Value(Bytes(r.ivneu)));
        if (r.deleted) t.deleteRecord();
    }
    db::Table& table() { return *db::find(stocktake::kStocktakingArea); }

    stockfs::path base, data, start;
};

}  // namespace korvan::testing
