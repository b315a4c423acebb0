// The stock file work without any window: the copy into a new stocktaking, the transfer of the
// counts back, and the two whole runs with their outcomes and hooks. The dialogs around them are
// tested in tests/stocktake (invneu_test, invfini_test).
#include <algorithm>
#include <fstream>
#include <map>

#include "domain/stocktake/finishing.h"
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stockfixture.h"
#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/table/ntxorder.h"
#include "tests/support/opentable.h"

namespace korvan::domain::stocktake::testing {
namespace {

struct Copied {
    std::string artnum;
    std::string wgrupp;
    double ekpr;
    double zuga;
    std::string liferant;
    friend bool operator==(const Copied&, const Copied&) = default;
};

void PrintTo(const Copied& r, std::ostream* os) {
    *os << r.artnum << " '" << r.wgrupp << "' ekpr " << r.ekpr << " zuga " << r.zuga << " '" << r.liferant << "'";
}

std::vector<Copied> copiedRows(db::Table& iv) {
    std::vector<Copied> out;
    for (iv.goTop(); !iv.eof(); iv.skip(1))
        out.push_back({trim(iv.get("ARTNUM").text()), trim(iv.get("WGRUPP").text()), iv.get("EKPR").num(),
                       iv.get("ZUGA").num(), trim(iv.get("Liferant").text())});
    return out;
}

class StockFileWork : public DomainTest {
protected:
    void SetUp() override {
        DomainTest::SetUp();
        lager = makeStockFolder(root);
    }
    fs::path stockFile() const { return lager / "MLAGER.DBF"; }

    // An empty stocktaking file in the current layout, open exclusively.
    std::unique_ptr<db::Table> emptyStocktaking() {
        const fs::path file = root / "NEU.DBF";
        EXPECT_TRUE(db::Table::create(file, stocktakingFields()));
        bool refused = false;
        return db::OpenForTests::open(file, db::Share::Exclusive, false, "NEU", refused);
    }

    fs::path lager;
};

TEST_F(StockFileWork, FoldersAndStockFileNamedWithUmlautsInTheSettingsAreFound) {
    // The settings are code page 850 text; the names on the disk UTF-8, found without regard to case.
    struct Case {
        const char8_t* onDisk;     // merchandise folder and data folder below root
        const char8_t* stockName;  // stock file's name on the disk, without extension
        const char8_t* setFolder;  // the same names as the settings spell them
        const char8_t* setName;
    };
    const Case cases[] = {
        {u8"Läger Ü", u8"MLÄGER", u8"Läger Ü", u8"MLÄGER"},
        {u8"Bestände", u8"Bestand-ö", u8"BESTÄNDE", u8"BESTAND-Ö"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowUtf8(c.onDisk));
        const fs::path folder = root / c.onDisk;
        fs::create_directories(folder);
        const fs::path stock = folder / (std::u8string(c.stockName) + u8".DBF");
        const fs::path index = folder / (std::u8string(c.stockName) + u8".NTX");
        std::ofstream(stock) << "x";
        std::ofstream(index) << "x";
        const Bytes setting = utf8ToCp850(root.u8string()) + "\\" + cp(c.setFolder);
        settings::setINVQUELL(Value(setting));
        settings::setINVLNAME(Value(cp(c.setName)));
        EXPECT_EQ(stockFilePath(), stock);
        EXPECT_EQ(stockIndexPath(), index);
        EXPECT_EQ(dataFolder(setting + "   "), folder);
    }
}

TEST_F(StockFileWork, CopyTakesTheGroupByItsBeginningInRecordOrderWithDeletedOnes) {
    writeStockFile(stockFile(), {
                                    {"A1", "AB", "Meyer", 20, 30, 10, 10},
                                    {"A2", "ABC", "", 5, 9, 0, 3},
                                    {"A3", " AB", "MEYER", 7, 9, 100, 4, 0, 0, true},
                                    {"A4", "ab", "Zander", 1, 2},
                                    {"A5", "XY", "Adler", 2, 3, 0, 0, 0, 0, true},
                                });
    struct Case {
        std::string group;
        std::vector<Copied> rows;
    };
    const std::vector<Case> cases = {
        {"",
         {{"A1", "AB", 20, 10, "Meyer"},
          {"A2", "ABC", 5, 3, ""},
          {"A3", " AB", 7, 4, "MEYER"},
          {"A4", "ab", 1, 0, "Zander"},
          {"A5", "XY", 2, 0, "Adler"}}},
        {"AB", {{"A1", "AB", 20, 10, "Meyer"}, {"A2", "ABC", 5, 3, ""}}},
        {"ab  ", {{"A4", "ab", 1, 0, "Zander"}}},
        {" AB", {{"A3", " AB", 7, 4, "MEYER"}}},
        {"Q", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("group '" + c.group + "'");
        bool refused = false;
        auto stock = db::OpenForTests::open(stockFile(), db::Share::Shared, true, "D1", refused);
        ASSERT_TRUE(stock);
        auto iv = emptyStocktaking();
        ASSERT_TRUE(iv);
        std::vector<uint32_t> advanced;
        StockCopyHooks hooks;
        hooks.advance = [&](uint32_t recno) { advanced.push_back(recno); };
        hooks.badRecord = [](const Bytes& artnum, const ErrorRecord&) { ADD_FAILURE() << "bad record " << artnum; };
        EXPECT_EQ(copyStockRecords(*stock, *iv, c.group, hooks), c.rows.size());
        EXPECT_EQ(copiedRows(*iv), c.rows);
        // Once after every stock record, whether it was taken or not.
        EXPECT_EQ(advanced.size(), 5u);
        // The stock file is only read.
        EXPECT_EQ(stock->recCount(), 5u);
    }
}

TEST_F(StockFileWork, ARecordThatFailsGoesToItsHookAndTheCopyGoesOn) {
    StockLayout wide;
    wide.ekprWidth = 14;  // a price the stocktaking's field cannot take
    writeStockFile(stockFile(), {{"A1", "AB", "", 20}, {"A2", "AB", "", 123456789.5}, {"A3", "AB", "", 4}}, wide);
    bool refused = false;
    auto stock = db::OpenForTests::open(stockFile(), db::Share::Shared, true, "D1", refused);
    ASSERT_TRUE(stock);
    auto iv = emptyStocktaking();
    ASSERT_TRUE(iv);
    std::vector<std::string> bad;
    StockCopyHooks hooks;
    hooks.badRecord = [&](const Bytes& artnum, const ErrorRecord& e) {
        bad.push_back(trim(artnum) + " " + e.operation);
        // The handler in force again is the caller's own.
        EXPECT_TRUE(bool(errorHandler()));
    };
    EXPECT_EQ(copyStockRecords(*stock, *iv, "", hooks), 3u);
    EXPECT_EQ(bad, (std::vector<std::string>{"A2 PUT"}));
    const auto rows = copiedRows(*iv);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].ekpr, 20);
    EXPECT_EQ(rows[1].artnum, "A2");
    EXPECT_EQ(rows[2], (Copied{"A3", "AB", 4, 0, ""}));
}

// The net prices and the book stock are worked out in the images the copy carries over; a record
// the copy takes through the values, or whose value does not fit, goes through the table. The file
// holds the bytes a pass over every record after the copy gives.
TEST_F(StockFileWork, NetPricesInTheCopyAreTheBytesOfAPassOverEveryRecord) {
    StockLayout wide;
    wide.ekprWidth = 14;  // A4's price does not fit the stocktaking's field: it goes through the values
    const std::vector<StockRec> recs = {
        {.artnum = "A1", .ekpr = 20, .kond = 10, .zuga = 30, .abga = 10},
        {.artnum = "A2", .ekpr = 0.05, .kond = 10, .zuga = 0, .abga = 3},  // 0.045: the rounding
        {.artnum = "A3", .ekpr = 19.99, .kond = -12.5, .zuga = 1.25, .abga = 7.5},
        {.artnum = "A4", .ekpr = 123456789.5, .kond = 5, .zuga = 4},
        {.artnum = "A5", .ekpr = 3.33, .kond = 33.33, .zuga = 99999.99, .abga = -0.01, .deleted = true},
        {.artnum = "A6", .ekpr = 0, .kond = 0, .zuga = -5},
    };
    writeStockFile(stockFile(), recs, wide);
    auto records = [](db::Table& t) {
        std::string bytes(size_t(t.recCount()) * size_t(t.recordLength()), '\0');
        t.readRecords(1, t.recCount(), bytes.data());
        return bytes;
    };
    for (const bool bookStock : {true, false}) {
        SCOPED_TRACE(bookStock ? "book stock" : "no book stock");
        db::closeAll();
        // The pass over every record after a plain copy.
        std::string expected;
        {
            bool refused = false;
            auto stock = db::OpenForTests::open(stockFile(), db::Share::Shared, true, "D1", refused);
            ASSERT_TRUE(stock);
            auto iv = emptyStocktaking();
            ASSERT_TRUE(iv);
            StockCopyHooks plain;
            plain.badRecord = [](const Bytes&, const ErrorRecord&) {};
            ASSERT_EQ(copyStockRecords(*stock, *iv, "", plain), recs.size());
            ASSERT_TRUE(computeNetPrices(*iv, bookStock).ok());
            iv->commit();
            expected = records(*iv);
        }
        std::vector<std::string> bad;
        NewStocktakingHooks hooks;
        hooks.badRecord = [&](const Bytes& artnum, const ErrorRecord&) { bad.push_back(trim(artnum)); };
        const NewStocktakingResult result = newStocktaking(stockFile(), data, start, "", bookStock, hooks);
        ASSERT_EQ(result.outcome, NewOutcome::Made);
        EXPECT_EQ(bad, (std::vector<std::string>{"A4"}));
        db::closeAll();
        bool refused = false;
        auto made = db::OpenForTests::open(data / "INVENT42.DBF", db::Share::Exclusive, true, "IV", refused);
        ASSERT_TRUE(made);
        EXPECT_EQ(records(*made), expected);
        made->goTo(3);
        EXPECT_EQ(made->get("EKPR").num(), 22.49);
        EXPECT_EQ(made->get("IVSTK").num(), bookStock ? -6.25 : 0);
    }
}

// The net price is EKPR less kond percent of it, reckoned exactly and rounded half away from zero
// once, in the record's way and on the images alike: a price that comes to a half cent goes up.
TEST_F(StockFileWork, NetPricesRoundTheExactHalfCent) {
    const struct {
        double ekpr, kond;
        const char* net;
    } cases[] = {
        {0.05, 10, "      0.05"},  {10.05, 50, "      5.03"},    {2.01, 50, "      1.01"},
        {1.15, 10, "      1.04"},  {0.15, 30, "      0.11"},     {4.35, 10, "      3.92"},
        {-2.01, 50, "     -1.01"}, {19.99, -12.5, "     22.49"}, {33.33, 33.33, "     22.22"},
        {0.01, 50, "      0.01"},  {0.01, 50.01, "      0.00"},
    };
    auto iv = emptyStocktaking();
    ASSERT_TRUE(iv);
    for (const auto& c : cases) {
        iv->appendBlank();
        iv->put("EKPR", Value(c.ekpr, 2));
        iv->put("kond", Value(c.kond, 2));
    }
    const NetPrices net(*iv, false);
    ASSERT_TRUE(net.onImages());
    for (uint32_t n = 1; n <= std::size(cases); ++n) {
        iv->goTo(n);
        SCOPED_TRACE(std::to_string(cases[n - 1].ekpr) + " less " + std::to_string(cases[n - 1].kond) + "%");
        std::string image(iv->record(), size_t(iv->recordLength()));
        ASSERT_TRUE(net.image(image.data()));
        const db::FieldInfo& ekpr = iv->field(iv->fieldPos("EKPR"));
        EXPECT_EQ(image.substr(ekpr.offset, ekpr.length), cases[n - 1].net);
        ASSERT_TRUE(net.record(*iv).ok());
        EXPECT_EQ(iv->raw(iv->fieldPos("EKPR")), cases[n - 1].net);
    }
}

// A net price or book stock its field cannot take fails the new stocktaking; the message names the
// file, the article, the field and the values, so that the record can be found among thousands and
// mended in the stock file. The old file stays.
TEST_F(StockFileWork, AValueThatDoesNotFitFailsTheNewStocktakingNamingItsArticle) {
    const struct {
        const char* name;
        StockRec wide;
        Bytes told;
    } cases[] = {
        {"net price",
         {.artnum = "A2", .ekpr = 9999999.99, .kond = -99},
         cp(u8"Artikel A2, Feld EKPR: Ein Wert ist zu groß für sein Feld (Einkaufspreis 9999999.99 mit Kondition "
            u8"-99.00 ergibt 19899999.98)")},
        {"book stock",
         {.artnum = "A2", .ekpr = 5, .zuga = 999999.99, .abga = -99999.99},
         cp(u8"Artikel A2, Feld IVSTK: Ein Wert ist zu groß für sein Feld (Zugang 999999.99 minus Abgang -99999.99 "
            u8"ergibt 1099999.98)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        writeStockFile(stockFile(), {{.artnum = "A1", .ekpr = 20, .kond = 10}, c.wide, {.artnum = "A3", .ekpr = 5}});
        writeStocktaking(data, {{"OLD1", "alt", "", 0, 5}});
        const std::string old = fileBytes(data / "INVENT42.DBF");
        const NewStocktakingResult result = newStocktaking(stockFile(), data, start, "", true, {});
        EXPECT_EQ(result.outcome, NewOutcome::Failed);
        ASSERT_TRUE(result.error.failure);
        EXPECT_EQ(result.error.failure->genCode, gen::DataWidth);
        EXPECT_EQ(result.error.text, utf8ToCp850((data / "INVENT42.DBF").u8string()) + ": " + c.told);
        EXPECT_NE(result.error.failure->description.find(c.told.substr(c.told.find("Feld ") + 5, 4)), std::string::npos)
            << result.error.failure->description;
        db::closeAll();
        EXPECT_EQ(fileBytes(data / "INVENT42.DBF"), old);
    }
}

// ---- Finishing

struct Counted {
    std::string artnum;
    double laort = 0;
    double ivstk = 0;
    double ivkor = 0;
    double abga = 0;
    double ekpr = 1;
    double preis = 2;
};

struct StockRow {
    std::string artnum;
    std::string zuga, abga, vjabga, ekpr;
    bool deleted = false;
    friend bool operator==(const StockRow&, const StockRow&) = default;
};

void PrintTo(const StockRow& r, std::ostream* os) {
    *os << (r.deleted ? "*" : " ") << r.artnum << " zuga " << r.zuga << " abga " << r.abga << " vjabga " << r.vjabga
        << " ekpr " << r.ekpr;
}

class Transfer : public StockFileWork {
protected:
    // The counts as the stocktaking file of the data folder, open in work area 25 with its orders;
    // the stock file in work area 26 under its temporary order.
    void prepare(const std::vector<StockRec>& stock, const std::vector<Counted>& counts,
                 const StockLayout& layout = {}) {
        db::closeAll();
        writeStockFile(stockFile(), stock, layout);
        const fs::path file = data / "INVENT42.DBF";
        fs::remove(file);
        {
            ASSERT_TRUE(db::Table::create(file, stocktakingFields()));
            bool refused = false;
            auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "IV", refused);
            ASSERT_TRUE(t);
            for (const Counted& c : counts) {
                t->appendBlank();
                t->put("ARTNUM", Value(c.artnum));
                t->put("LAORT", Value(c.laort, 0));
                t->put("IVSTK", Value(c.ivstk, 2));
                t->put("IVkor", Value(c.ivkor, 2));
                t->put("ABGA", Value(c.abga, 2));
                t->put("EKPR", Value(c.ekpr, 2));
                t->put("PREIS", Value(c.preis, 2));
            }
            t->commit();
        }
        ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    }
    db::Table& openStock() {
        EXPECT_TRUE(db::open(kStockArea, stockFile(), kStockAlias, db::Share::Exclusive, false));
        db::Table& stock = db::area(kStockArea);
        EXPECT_TRUE(attachTempOrder(stock, data / "MLTEMP.NTX"));
        return stock;
    }
    std::vector<StockRow> stockRows() {
        db::closeAll();
        std::vector<StockRow> out;
        bool refused = false;
        auto t = db::OpenForTests::open(stockFile(), db::Share::Shared, true, "CHK", refused);
        if (!t) return out;
        auto text = [&](const char* name) { return alltrim(Bytes(t->raw(t->fieldPos(name)))); };
        for (t->goTop(); !t->eof(); t->skip(1))
            out.push_back({trim(t->get("ARTNUM").text()), text("ZUGA"), text("ABGA"), text("VJABGA"), text("EKPR"),
                           t->deleted()});
        return out;
    }
};

// A1 is counted at two locations, 2 and 4 - 1, so 5 in all; its last record in article/location
// order (location 2) has stocktaking issues 18. N9 is new. Z7 is not counted.
const std::vector<StockRec> kStock = {
    {"A1", "AB", "", 10, 19.9, 0, 50, 20, 5},
    {"Z7", "AB", "", 3, 5, 0, 8, 1, 2},
};
const std::vector<Counted> kCounts = {
    {"A1", 2, 4, 1, 18, 11, 21.5},
    {"N9", 0, 5, 0, 0, 2, 4},
    {"A1", 1, 2, 0, 99, 98, 98},
};

TEST_F(Transfer, EachWayOfTreatingIssuesWritesItsRows) {
    struct Case {
        const char* name;
        FinishOptions options;
        std::vector<StockRow> rows;
    };
    FinishOptions kept, reset, receipts, prices, wide;
    reset.resetIssues = true;
    receipts.receiptsOnly = true;
    prices.passPrices = true;
    wide.deleteUncounted = true;
    wide.zeroUncounted = true;
    const std::vector<Case> cases = {
        {"issues kept",
         kept,
         {{"A1", "25.00", "20.00", "5.00", "10.00"},
          {"Z7", "8.00", "1.00", "2.00", "3.00"},
          {"N9", "5.00", "", "", "2.00"}}},
        {"issues reset",
         reset,
         {{"A1", "5.00", "0.00", "18.00", "10.00"},
          {"Z7", "8.00", "1.00", "2.00", "3.00"},
          {"N9", "5.00", "0.00", "0.00", "2.00"}}},
        {"receipts only",
         receipts,
         {{"A1", "5.00", "20.00", "5.00", "10.00"},
          {"Z7", "8.00", "1.00", "2.00", "3.00"},
          {"N9", "5.00", "", "", "2.00"}}},
        {"prices passed",
         prices,
         {{"A1", "25.00", "20.00", "5.00", "11.00"},
          {"Z7", "8.00", "1.00", "2.00", "3.00"},
          {"N9", "5.00", "", "", "2.00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(kStock, kCounts);
        db::Table& stock = openStock();
        std::vector<uint32_t> advanced;
        const TransferResult result =
            transferCounts(db::area(kStocktakingArea), stock, c.options, [&](uint32_t n) { advanced.push_back(n); });
        EXPECT_EQ(result.articles, 2u);
        EXPECT_EQ(result.appended, 1u);
        EXPECT_TRUE(result.problems.empty());
        EXPECT_EQ(advanced, (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(stockRows(), c.rows);
    }
}

TEST_F(Transfer, AStockFileThatRefusesWritesEndsTheTransferInItsStatus) {
    prepare(kStock, kCounts);
    {
        db::Table& stock = openStock();
        const TransferResult written = transferCounts(db::area(kStocktakingArea), stock, {});
        EXPECT_TRUE(written.status) << written.status.text;
        EXPECT_EQ(written.articles, 2u);
    }
    prepare(kStock, kCounts);
    ASSERT_TRUE(db::open(kStockArea, stockFile(), kStockAlias, db::Share::Exclusive, true));
    db::Table& stock = db::area(kStockArea);
    ASSERT_TRUE(attachTempOrder(stock, data / "MLTEMP.NTX"));
    const TransferResult refused = transferCounts(db::area(kStocktakingArea), stock, {});
    EXPECT_EQ(refused.status.code, Status::Code::Failed);
    ASSERT_TRUE(refused.status.failure);
    EXPECT_EQ(refused.status.failure->fileName, stockFile().string());
    EXPECT_EQ(stockRows(), (std::vector<StockRow>{{"A1", "50.00", "20.00", "5.00", "10.00"},
                                                  {"Z7", "8.00", "1.00", "2.00", "3.00"}}));
}

TEST_F(Transfer, AValueThatDoesNotFitLeavesItsArticleAndIsListed) {
    StockLayout narrow;
    narrow.zugaWidth = 7;  // receipts up to 9999.99
    prepare(kStock, {{"A1", 1, 9990, 0}, {"N9", 0, 5, 0, 0, 2, 4}}, narrow);
    db::Table& stock = openStock();
    const TransferResult result = transferCounts(db::area(kStocktakingArea), stock, {});
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_NE(result.problems[0].find("A1"), std::string::npos);
    EXPECT_EQ(stockRows(), (std::vector<StockRow>{{"A1", "50.00", "20.00", "5.00", "10.00"},
                                                  {"Z7", "8.00", "1.00", "2.00", "3.00"},
                                                  {"N9", "5.00", "", "", "2.00"}}));
}

// Many articles against a stock file in no order: numbers twice (the first in the temporary order,
// the lower record, takes the counts), numbers that begin with another one, letter case, deleted
// records, articles the stock file lacks among the others, and articles counted nowhere.
TEST_F(Transfer, EveryArticleFindsItsFirstStockRecordAmongMany) {
    std::vector<StockRec> stock;
    std::map<std::string, size_t> first;  // article number: its first stock record (index)
    for (int i = 0; i < 400; ++i) {
        const int n = (i * 211) % 400;
        std::string number = (n % 7 == 0 ? "s" : "S") + std::to_string(n / 2);  // each number twice
        if (n % 50 == 0) number += "0";                                         // S25 and S250 side by side
        StockRec r{number, "AB", "", 1, 2, 0, 0, double(n % 9)};
        r.deleted = n % 6 == 0;
        first.emplace(number, stock.size());
        stock.push_back(r);
    }
    std::vector<Counted> counts;
    std::map<std::string, double> total;
    for (int k = 0; k < 300; ++k) {
        const int n = (k * 37) % 300;
        // Counted at one to three locations; every tenth one is new to the stock file.
        const std::string number =
            n % 10 == 3 ? "N" + std::to_string(n) : (n % 7 == 0 ? "s" : "S") + std::to_string(n / 2);
        for (int loc = 0; loc <= n % 3; ++loc) {
            counts.push_back({number, double(loc), double(1 + n % 4), double(loc == 1), 0, 1, 2});
            total[number] += 1 + n % 4 - (loc == 1);
        }
    }
    prepare(stock, counts);
    db::Table& file = openStock();
    const TransferResult result = transferCounts(db::area(kStocktakingArea), file, {});
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(result.articles, total.size());
    std::vector<StockRow> want;
    char zuga[32];
    for (size_t i = 0; i < stock.size(); ++i) {
        const StockRec& r = stock[i];
        const auto counted = total.find(r.artnum);
        const bool written = counted != total.end() && first[r.artnum] == i;
        std::snprintf(zuga, sizeof zuga, "%.2f", written ? r.abga + counted->second : r.zuga);
        char abga[32];
        std::snprintf(abga, sizeof abga, "%.2f", r.abga);
        want.push_back({r.artnum, zuga, abga, "0.00", "1.00", r.deleted && !written});
    }
    for (const auto& [number, sum] : total) {
        if (first.count(number)) continue;
        std::snprintf(zuga, sizeof zuga, "%.2f", sum);
        want.push_back({number, zuga, "", "", "1.00"});
    }
    EXPECT_EQ(result.appended, want.size() - stock.size());
    EXPECT_EQ(stockRows(), want);
}

TEST_F(Transfer, TheWholeFinishingTellsItsStepsAndStopsWithoutABackup) {
    struct Case {
        const char* name;
        FinishOptions options;
        bool backupBlocked;
        FinishOutcome outcome;
        std::vector<std::string> steps;
    };
    FinishOptions both;
    both.deleteUncounted = true;
    both.zeroUncounted = true;
    const std::string saving = "Lager Datei " + lager.string() + "/MLAGER wird gesichert ...";
    const std::vector<Case> cases = {
        {"plain",
         {},
         false,
         FinishOutcome::Finished,
         {"Artikelpool wird Indiziert ...", saving, narrowUtf8(u8"Didavero-Werte werden an Lager übergeben")}},
        {"delete and zero",
         both,
         false,
         FinishOutcome::Finished,
         {"Artikelpool wird Indiziert ...", saving, narrowUtf8(u8"Löschmarken werden gesetzt ..."),
          "Bestand wird auf 0 gesetzt ...", narrowUtf8(u8"Didavero-Werte werden an Lager übergeben")}},
        {"no backup", both, true, FinishOutcome::Failed, {"Artikelpool wird Indiziert ...", saving}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(kStock, kCounts);
        std::error_code ec;
        fs::remove_all(start / "INVSAVE", ec);
        // The backup cannot be written where a folder of its name stands.
        if (c.backupBlocked) fs::create_directories(start / "INVSAVE" / "MLAGER.DBF");
        const std::string before = fileBytes(stockFile());
        std::vector<std::string> steps;
        FinishHooks hooks;
        hooks.step = [&](std::string_view caption) { steps.push_back(narrowUtf8(cp850ToUtf8(Bytes(caption)))); };
        const FinishResult result = finishStocktaking(stockFile(), data, start, 2, c.options, hooks);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(steps, c.steps);
        // The stock file is closed again in every case.
        EXPECT_FALSE(db::used(kStockArea));
        if (c.outcome != FinishOutcome::Finished) {
            // The folder in the backup's place is named with the reason; nothing else changed.
            EXPECT_EQ(result.status.text, cp(u8"Die Datei ") +
                                              utf8ToCp850((start / "INVSAVE" / "MLAGER.DBF").u8string()) +
                                              cp(u8" kann nicht angelegt werden (an ihrer Stelle steht ein Ordner)"));
            EXPECT_EQ(fileBytes(stockFile()), before);
            EXPECT_TRUE(fs::is_empty(start / "INVSAVE" / "MLAGER.DBF"));
            continue;
        }
        EXPECT_EQ(result.transfer.articles, 2u);
        EXPECT_EQ(fileBytes(start / "INVSAVE" / "MLAGER.DBF"), before);
        const auto rows = stockRows();
        ASSERT_EQ(rows.size(), 3u);
        // Z7 is not counted: with both options it is marked deleted and its stock is 0 (zuga = abga).
        EXPECT_EQ(rows[1], c.options.zeroUncounted ? (StockRow{"Z7", "1.00", "1.00", "2.00", "3.00", true})
                                                   : (StockRow{"Z7", "8.00", "1.00", "2.00", "3.00", false}));
    }
}

// The stock-wide steps of an exclusive stock file go in large blocks; a shared file goes record by
// record. Both ways leave the same bytes: the deletion marks, the receipts (a number too wide for
// them is listed and its record left). The backup holds the file's bytes.
TEST_F(Transfer, TheBlockWaysWriteTheBytesOfTheWayRecordByRecord) {
    StockLayout narrow;
    narrow.zugaWidth = 7;  // receipts up to 9999.99
    std::vector<StockRec> recs;
    for (int i = 0; i < 9000; ++i) {  // more than one block, records across the pages of the file
        StockRec r{"A" + std::to_string(i), "AB", "", 1, 2, 0, double(i % 13), double(i % 17)};
        r.abga = i % 1000 == 7 ? 123456.5 : (i % 3 == 0 ? double(i % 13) : double(i % 17) + 0.25);
        r.deleted = i % 5 == 0;
        recs.push_back(r);
    }
    writeStockFile(stockFile(), recs, narrow);
    const fs::path blocks = root / "BLOCKS.DBF", single = root / "SINGLE.DBF";
    fs::copy_file(stockFile(), blocks);
    fs::copy_file(stockFile(), single);
    auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto finish = [&](const fs::path& file, db::Share share) {
        Problems problems;
        uint32_t advanced = 0;
        bool refused = false;
        auto t = db::OpenForTests::open(file, share, false, "D1", refused);
        EXPECT_TRUE(t);
        if (!t) return problems;
        markAllDeleted(*t, [&](uint32_t n) { advanced = n; });
        EXPECT_EQ(advanced, recs.size());
        zeroAllStock(*t, problems, [&](uint32_t n) { advanced = n; });
        EXPECT_EQ(advanced, recs.size());
        t->commit();
        return problems;
    };
    const Problems inBlocks = finish(blocks, db::Share::Exclusive);
    const Problems oneByOne = finish(single, db::Share::Shared);
    EXPECT_EQ(inBlocks.size(), 9u);
    EXPECT_EQ(inBlocks, oneByOne);
    EXPECT_EQ(bytes(blocks), bytes(single));
    EXPECT_NE(bytes(blocks), bytes(stockFile()));

    // The backup: the file's bytes, the same as a copy asked record by record gives.
    bool refused = false;
    auto t = db::OpenForTests::open(blocks, db::Share::Exclusive, false, "D1", refused);
    ASSERT_TRUE(t);
    uint32_t advanced = 0;
    FileStep step;
    ASSERT_TRUE(step.begin(start, FileStep::Kind::Backup));
    ASSERT_TRUE(backupStockFile(step, *t, start, [&](uint32_t n) { advanced = n; }));
    ASSERT_TRUE(step.commit());
    EXPECT_EQ(advanced, recs.size());
    db::CopyOptions recordByRecord;
    recordByRecord.whileCondition = [] { return true; };
    EXPECT_EQ(t->copyTo(root / "BYRECORD.DBF", recordByRecord), recs.size());
    t.reset();
    EXPECT_EQ(bytes(start / "INVSAVE" / "BLOCKS.DBF"), bytes(root / "BYRECORD.DBF"));
    EXPECT_EQ(bytes(start / "INVSAVE" / "BLOCKS.DBF"), bytes(blocks));
}

// An exclusive stock file under the temporary order takes the counts in one pass over its records;
// under another order, or shared, article by article. The ways leave the same stock file (and,
// both exclusive, the same order file), list the same problems in the same order and move the bar
// alike, whatever way of treating the issues: records in no order, numbers twice (the lower record
// takes the counts), deleted records, new articles among the others, a number longer than the
// stock file's, receipts or prices too wide for their fields (the receipts only with the record's
// issues added), over more than one block of records.
TEST_F(Transfer, TheOnePassWayWritesTheBytesOfTheArticleByArticleWay) {
    StockLayout narrow;
    narrow.artnumWidth = 8;
    narrow.zugaWidth = 7;  // receipts up to 9999.99
    narrow.ekprWidth = 6;  // purchase prices up to 999.99
    narrow.picture = true;
    std::vector<StockRec> stock;
    for (int i = 0; i < 9000; ++i) {
        const int n = (i * 7919) % 9000;  // numbers in no order
        StockRec r{"B" + std::to_string(n % 8500), "AB", "", 1, 2, 0, double(n % 13), double(n % 17)};
        r.abga = n % 100 == 3 ? 9990 : double(n % 17) + 0.25;  // with the counts on top too wide for the receipts
        r.deleted = n % 5 == 0;
        stock.push_back(r);
    }
    std::vector<Counted> counts;
    for (int k = 0; k < 4650; ++k) {
        const int n = (k * 7919) % 9300;  // half the numbers, in no order
        std::string number = n % 9 == 4 ? "N" + std::to_string(n) : "B" + std::to_string(n % 8500);
        if (n % 997 == 0) number = "LANG" + std::to_string(n) + "X";  // longer than the stock's numbers
        const double ekpr = n % 7 == 3 ? 1500 : 1 + n % 50;           // a price too wide for the stock file
        for (int loc = 0; loc <= n % 3; ++loc)
            counts.push_back({number, double(loc), double(1 + n % 4), 0, 0, ekpr, 3});
    }
    FinishOptions kept, reset, receipts, prices, wide;
    reset.resetIssues = true;
    receipts.receiptsOnly = true;
    prices.passPrices = true;
    wide.deleteUncounted = true;
    wide.zeroUncounted = true;
    struct Case {
        const char* name;
        FinishOptions options;
    };
    for (const Case& c : std::vector<Case>{{"issues kept", kept},
                                           {"issues reset", reset},
                                           {"receipts only", receipts},
                                           {"prices passed", prices},
                                           {"deletion marks and book stock 0", wide}}) {
        SCOPED_TRACE(c.name);
        struct Run {
            TransferResult result;
            std::vector<uint32_t> advanced;
            std::string stock, order;
        };
        // orderName: the order the stock file is found through, on its number as the temporary
        // order is.
        auto run = [&](db::Share share, const std::u8string& orderName) {
            Run r;
            prepare(stock, counts, narrow);
            EXPECT_TRUE(db::open(kStockArea, stockFile(), kStockAlias, share, false));
            db::Table& file = db::area(kStockArea);
            file.clearOrders();
            db::NtxOrderSpec def;
            def.file = data / (orderName + u8".NTX");
            def.keyText = "D1->artnum";
            db::OrderPtr order = db::NtxOrder::create(file, def);
            EXPECT_TRUE(order);
            if (order) file.addOrder(std::move(order));
            file.setOrder(1);
            // The stock-wide steps: in the one pass, or in passes of their own before the transfer
            // (alone, as the article by article way runs them).
            Problems problems;
            auto alone = [&] {
                if (c.options.deleteUncounted) markAllDeleted(file);
                if (c.options.zeroUncounted) zeroAllStock(file, problems);
            };
            const StockWideSteps steps = stockWideSteps(file, c.options, problems, alone);
            if (!steps.each) alone();
            r.result = transferCounts(
                db::area(kStocktakingArea), file, c.options, [&](uint32_t n) { r.advanced.push_back(n); }, steps);
            problems.insert(problems.end(), r.result.problems.begin(), r.result.problems.end());
            r.result.problems = problems;
            db::closeAll();
            r.stock = fileBytes(stockFile());
            r.order = fileBytes(def.file);
            return r;
        };
        const Run onePass = run(db::Share::Exclusive, u8"MLTEMP");
        EXPECT_GT(onePass.result.appended, 100u);
        EXPECT_GT(onePass.result.problems.size(), 5u);
        for (const auto& [name, way] : {std::pair{"another order", run(db::Share::Exclusive, u8"MLANDERS")},
                                        std::pair{"shared", run(db::Share::Shared, u8"MLTEMP")}}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(onePass.result.articles, way.result.articles);
            EXPECT_EQ(onePass.result.appended, way.result.appended);
            EXPECT_EQ(onePass.result.problems, way.result.problems);
            EXPECT_EQ(onePass.advanced, way.advanced);
            EXPECT_TRUE(onePass.stock == way.stock);
            if (std::string_view(name) == "another order") {
                EXPECT_TRUE(onePass.order == way.order);
            }
        }
    }
}

TEST_F(Transfer, AMissingStockFileIsReportedBeforeAnythingIsTouched) {
    prepare(kStock, kCounts);
    fs::remove(stockFile());
    int steps = 0;
    FinishHooks hooks;
    hooks.step = [&](std::string_view) { ++steps; };
    EXPECT_EQ(finishStocktaking(stockFile(), data, start, 2, {}, hooks).outcome, FinishOutcome::NoStockFile);
    EXPECT_EQ(steps, 0);
    EXPECT_FALSE(fs::exists(start / "INVSAVE" / "MLAGER.DBF"));
}

// ---- The whole new stocktaking

TEST_F(StockFileWork, NewStocktakingOutcomesLeaveTheOldFileWhenAStepFails) {
    struct Case {
        const char* name;
        bool stockFile;
        bool backupBlocked;
        NewOutcome outcome;
        bool oldFileKept;
    };
    const std::vector<Case> cases = {
        {"made", true, false, NewOutcome::Made, false},
        {"no stock file", false, false, NewOutcome::NoStockFile, true},
        {"no backup", true, true, NewOutcome::NotSaved, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        std::error_code ec;
        fs::remove(stockFile(), ec);
        fs::remove_all(start / "INVSAVE", ec);
        if (c.stockFile)
            writeStockFile(stockFile(), {{"A1", "AB", "Meyer", 20, 30, 10, 10, 12}, {"A2", "XY", "Adler", 5, 9}});
        // The backup folder cannot be made where a file of its name stands.
        if (c.backupBlocked) std::ofstream(start / "INVSAVE") << "x";
        writeStocktaking(data, {{"OLD1", "alt", "", 0, 5}});
        const std::string old = fileBytes(data / "INVENT42.DBF");
        int opened = 0;
        std::vector<uint32_t> phases;
        NewStocktakingHooks hooks;
        hooks.open = [&] {
            ++opened;
            ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
        };
        hooks.copying = [&](uint32_t n) { phases.push_back(n); };
        hooks.computing = [&](uint32_t n) { phases.push_back(n); };
        const NewStocktakingResult result = newStocktaking(stockFile(), data, start, "", true, hooks);
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.oldFileKept) {
            EXPECT_EQ(opened, 0);
            EXPECT_TRUE(phases.empty());
            db::closeAll();
            EXPECT_EQ(fileBytes(data / "INVENT42.DBF"), old);
            // Nothing of the step is left: no backup folder, no temporary, no record.
            if (!c.backupBlocked) {
                EXPECT_FALSE(fs::exists(start / "INVSAVE"));
            }
            for (const auto& e : fs::directory_iterator(data))
                EXPECT_TRUE(e.path().extension() == ".NTX" || e.path().filename() == "INVENT42.DBF") << e.path();
            EXPECT_TRUE(settleInterruptedSteps(start).empty());
            continue;
        }
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(phases, (std::vector<uint32_t>{2, 2}));
        EXPECT_EQ(result.records, 2u);
        // Net prices and book stock in the new file, the old one is the newest generation.
        db::Table& iv = db::area(kStocktakingArea);
        EXPECT_EQ(iv.orderCount(), 8);
        iv.setOrder(0);
        iv.goTop();
        EXPECT_EQ(iv.get("EKPR").num(), 18);
        EXPECT_EQ(iv.get("IVSTK").num(), -2);
        ASSERT_TRUE(result.suppliers);
        std::vector<Bytes> suppliers;
        for (const Value& v : *result.suppliers) suppliers.push_back(trim(v.text()));
        EXPECT_EQ(suppliers,
                  (std::vector<Bytes>{cp(u8"Alle Datensätze"), cp(u8"Datensätze ohne Lieferant"), "Adler", "Meyer"}));
        db::closeAll();
        EXPECT_EQ(fileBytes(start / "INVSAVE" / "INVENT00.DBF"), old);
        // The supplier list reached the settings file with the new file.
        memvars().set("_INVAFILTER", Value());
        ASSERT_TRUE(restoreMemFile(domain::settings::settingsFile(start)));
        ASSERT_EQ(domain::settings::INVAFILTER()->size(), 4u);
        EXPECT_EQ(trim((*domain::settings::INVAFILTER())[3].text()), "Meyer");
    }
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
