#pragma once
// Builders for the exchange tests (the domain's and the dialogs'), without any window: a start
// folder (the current folder) and a data folder with a stocktaking file made from article records,
// opened the way the program opens it; the folders a backup archive is made of. The looks at files
// that every test shares are in tests/support/files.h.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/exchange/exchangefile.h"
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
#include "support/command.h"
#include "support/files.h"
#include "support/folders.h"
#include "support/stocktaking.h"
#include "tests/support/opentable.h"

namespace korvan::domain::exchange::testing {

namespace fs = std::filesystem;

using korvan::testing::fileBytes;
using testsupport::failReadsOf;
using testsupport::makeReadOnly;
using testsupport::md5;
using testsupport::writeFile;
using testsupport::zipListing;

// The moment the exchange tests export at, the day the CSV imports count on, and the three ways a
// stocktaking file is filled from outside.
inline const Moment kWhen{makeDate(2025, 3, 5), 9, 7};
inline const Date kToday = makeDate(2025, 6, 2);
enum class ImportKind { Added, Anew, Csv };

// One stocktaking record with every field the exchange file carries (texts in code page 850).
struct Art {
    std::string artnum;
    std::string artbez = "Artikel";
    double laort = 0;
    double ivstk = 0;
    double ivkor = 0;
    double izaeh = 0;
    double ekpr = 0;
    double preis = 0;
    bool stink = false;
    double stsatz = 1;
    std::string eancd2;
    std::string suchcod;
    Date datum{};
    std::string wgrupp;
    std::string ivneu;
    std::string ivart;
    double midlek = 0;
    double zuga = 0;
    double abga = 0;
    std::string ibild1;
    bool web = false;
    std::string tex1;

    static std::vector<korvan::testing::Column<Art>> columns() {
        return {
            {"ARTNUM", &Art::artnum},   {"ARTBEZ", &Art::artbez}, {"TEX1", &Art::tex1},     {"LAORT", &Art::laort},
            {"IVSTK", &Art::ivstk},     {"IVKOR", &Art::ivkor},   {"IZAEH", &Art::izaeh},   {"EKPR", &Art::ekpr},
            {"PREIS", &Art::preis},     {"STINK", &Art::stink},   {"STSATZ", &Art::stsatz}, {"EANCD2", &Art::eancd2},
            {"SUCHCOD", &Art::suchcod}, {"DATUM", &Art::datum},   {"WGRUPP", &Art::wgrupp}, {"IVNEU", &Art::ivneu},
            {"IVART", &Art::ivart},     {"MIDLEK", &Art::midlek}, {"ZUGA", &Art::zuga},     {"ABGA", &Art::abga},
            {"IBILD1", &Art::ibild1},   {"WEBARTIKEL", &Art::web}};
    }
};

inline void appendArts(db::Table& t, const std::vector<Art>& arts) { korvan::testing::appendRecords(t, arts); }

// A record read back: every carried field, texts trimmed.
inline Art readArt(db::Table& t) { return korvan::testing::readRecord<Art>(t); }

inline std::string describe(const Art& a) {
    std::ostringstream o;
    o << a.artnum << '|' << a.artbez << '|' << a.tex1 << '|' << a.laort << '|' << a.ivstk << '|' << a.ivkor << '|'
      << a.izaeh << '|' << a.ekpr << '|' << a.preis << '|' << a.stink << '|' << a.stsatz << '|' << a.eancd2 << '|'
      << a.suchcod << '|' << dtos(a.datum) << '|' << a.wgrupp << '|' << a.ivneu << '|' << a.ivart << '|' << a.midlek
      << '|' << a.zuga << '|' << a.abga << '|' << a.ibild1 << '|' << a.web;
    return o.str();
}

inline std::vector<std::string> describeAll(db::Table& t) {
    std::vector<std::string> out;
    const int order = t.setOrder(0);
    for (t.goTop(); !t.eof(); t.skip()) out.push_back(describe(readArt(t)));
    t.setOrder(order);
    return out;
}

// The number of CR-ended lines of a text.
inline std::size_t lines(const std::string& content) {
    return std::size_t(std::count(content.begin(), content.end(), '\r'));
}

// Runs a program and answers what it printed, its errors included.
inline std::string run(const std::string& cmd) { return korvan::testing::runCommand(cmd + " 2>&1"); }

// The folders of a backup in the start folder: an INVSAVE with two generations, the stock file
// and its memo file and a file that is no table; a TEMP with an exchange file, its mark and a file
// of another kind. Answers INVSAVE.
inline fs::path makeBackupFolders(const fs::path& start) {
    const fs::path save = start / "INVSAVE";
    fs::create_directories(save);
    fs::create_directories(start / "TEMP");
    std::string blob;
    for (int i = 0; i < 5000; ++i) blob += char((i * 7) % 256);
    writeFile(save / "INVENT00.DBF", "generation 0" + blob);
    writeFile(save / "INVENT01.DBF", "generation 1");
    writeFile(save / "MLAGER.DBF", "stock" + blob);
    writeFile(save / "MLAGER.DBT", "memo" + blob);
    writeFile(save / "notes.txt", "not a table");
    writeFile(start / "TEMP" / "ZELVANOR.INV", "x");
    writeFile(start / "TEMP" / "ZELVANOR.INI", "y");
    writeFile(start / "TEMP" / "keep.txt", "z");
    return save;
}

// The shared folders (tests/support/folders.h) with the settings at their defaults but for
// the station number 002.
class ExchangeTest : public korvan::testing::FolderTest {
protected:
    void SetUp() override {
        korvan::testing::FolderTest::SetUp();
        settings::setINVSTNR(Value(Bytes("002")));
        breakOnErrors();
    }

    // Writes the stocktaking file of the data folder and opens it as the program does.
    db::Table& open(const std::vector<Art>& arts) {
        db::closeAll();
        fs::remove(data / "INVENT42.DBF");
        for (const auto& o : stocktake::stocktakingOrders()) fs::remove(stocktake::orderFile(data, o));
        korvan::testing::openStocktakingFile(data, arts);
        return iv();
    }
    db::Table& iv() { return db::area(stocktake::kStocktakingArea); }

    // The exchange file of another station (station 007), written at the moment into the folder
    // Transfer as STATION2.INV. Every work area is closed first.
    fs::path stationFile(const std::vector<Art>& arts, Moment when) {
        db::closeAll();
        const fs::path other = root / "other";
        fs::create_directories(other);
        const fs::path file = other / "INVENT42.DBF";
        EXPECT_TRUE(db::Table::create(file, stocktake::stocktakingFields()));
        bool refused = false;
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "X", refused);
        appendArts(*t, arts);
        fs::create_directories(root / "Transfer");
        const fs::path out = root / "Transfer" / "STATION2.INV";
        EXPECT_TRUE(writeExchangeFile(*t, out, false, "007", when).status.ok());
        return out;
    }
};

}  // namespace korvan::domain::exchange::testing
