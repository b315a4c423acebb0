/*
 * Builds a stocktaking table in a temporary folder from StockRow values and sets the stocktaking
 * settings the list code reads. StockRow holds one record's fields with defaults, and columns()
 * ties each field to a column name for appendRecords to write. StockFile's constructor creates the
 * data and start folders under the temporary folder, and make() then creates the file, opens it
 * exclusively, appends the rows and builds and attaches the orders. The destructor's body closes
 * all areas before any member, the folder included, is destroyed.
 */
#pragma once
// A small stocktaking file for the stock lists: the program's file with its eight orders in a
// temporary data folder, open in work area 25 under alias IV, records given as rows of a table.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "support/records.h"
#include "support/tempfolder.h"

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
    // It has no entry in columns(), unlike every other member.
    bool deleted = false;

    static std::vector<Column<StockRow>> columns() {
        return {{"ARTNUM", &StockRow::artnum},     {"ARTBEZ", &StockRow::artbez}, {"WGRUPP", &StockRow::wgrupp},
                {"LIFERANT", &StockRow::liferant}, {"LAORT", &StockRow::laort},   {"IVSTK", &StockRow::ivstk},
                {"IVKOR", &StockRow::ivkor},       {"ZUGA", &StockRow::zuga},     {"ABGA", &StockRow::abga},
                {"EKPR", &StockRow::ekpr},         {"PREIS", &StockRow::preis},   {"MIDLEK", &StockRow::midlek},
                {"STINK", &StockRow::stink},       {"STSATZ", &StockRow::stsatz}, {"IVNEU", &StockRow::ivneu}};
    }
};

struct StockFile {
    // folder is declared before base, so it is constructed first and its path is ready here;
    // reordering those two members would read a folder not yet built.
    explicit StockFile(const std::vector<StockRow>& rows) : base(folder.path) {
        data = base / "data";
        start = base / "start";
        stockfs::create_directories(data);
        stockfs::create_directories(start);
        // The file is built first; INVPFAD then points the stocktaking code at the same data
        // folder.
        make(domain::stocktake::stocktakingFields(), rows);
        domain::settings::setINVPFAD(Value(data.string()));
        domain::settings::setINVSTS1(Value(19.0, 0));
        domain::settings::setINVSTS2(Value(7.0, 0));
        domain::settings::setINVWSYM(Value(Bytes("EUR")));
        domain::settings::setINVNAME(Value(Bytes("Musterladen")));
        domain::settings::setINVPOSO(Value(100.0, 0));
        domain::settings::setINVCFILTER(Value(Bytes()));
        domain::settings::setINVAFILTER(Value::array({Value(Bytes("Alle Datens\x84tze"))}));
    }
    ~StockFile() { db::closeAll(); }
    // The file made anew with a layout of its own (a field of other decimals, as an older or
    // foreign file has) and the rows.
    void remake(const std::vector<db::FieldSpec>& fields, const std::vector<StockRow>& rows) {
        // make() creates the file over the old one and opens the area again, so all areas are
        // closed first.
        db::closeAll();
        make(fields, rows);
    }
    void make(const std::vector<db::FieldSpec>& fields, const std::vector<StockRow>& rows) {
        const stockfs::path file = data / domain::stocktake::kStocktakingFile;
        EXPECT_TRUE(db::Table::create(file, fields));
        EXPECT_TRUE(db::open(domain::stocktake::kStocktakingArea, file, "IV", db::Share::Exclusive));
        appendRecords(table(), rows);
        // Only the order files built in the data folder are used; the returned value is emptied
        // before the attach reads those files.
        auto orders = domain::stocktake::buildStocktakingOrders(table(), data);
        orders.clear();
        EXPECT_TRUE(domain::stocktake::attachStocktakingOrders(table(), data));
    }
    // Valid only while the stocktaking area is open, between make() and the destructor.
    db::Table& table() { return *db::find(domain::stocktake::kStocktakingArea); }

    TempFolder folder;
    stockfs::path base, data, start;
};

}  // namespace korvan::testing
