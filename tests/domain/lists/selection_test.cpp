// Which records a stock list takes, in which order the print walks them and the price of a row,
// over one small stocktaking file.

#include <cerrno>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "domain/lists/stockfixture.h"
#include "domain/lists/stockselection.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "support/killatrename.h"

using namespace korvan;
using namespace korvan::domain::lists;
using namespace korvan::testing;

namespace {

// Every record has a supplier unless it says so; stock 1 at price 1 unless it says otherwise.
std::vector<StockRow> smallFile() {
    return {
        {.artnum = "1000", .wgrupp = "A", .liferant = "L1", .laort = 5, .ivstk = 1, .ekpr = 1},
        {.artnum = "1001", .wgrupp = "AB", .liferant = "L1", .laort = 0, .ivstk = 1, .ekpr = 1},
        {.artnum = "1002", .wgrupp = "A1", .liferant = "L1", .laort = 5, .ivstk = 1, .ekpr = 1},
        {.artnum = "1003", .wgrupp = "BA", .liferant = "L2", .laort = 3, .ivstk = 1, .ekpr = 1},
        {.artnum = "1004", .wgrupp = "a", .liferant = "L2", .ivstk = 1, .ekpr = 1},
        {.artnum = "4711", .wgrupp = "C", .liferant = "L2", .ivstk = 1, .ekpr = 1},
        {.artnum = "4720", .wgrupp = "C", .ivstk = 1, .ekpr = 1},
        {.artnum = "1470", .wgrupp = "C", .ivstk = 1, .ekpr = 1},
        // Values at the limits: 100.00, 99.99, 99.995 and 100 with binary-fraction noise.
        {.artnum = "2000", .ivstk = 4, .ekpr = 25},
        {.artnum = "2001", .ivstk = 3, .ekpr = 33.33},
        {.artnum = "2002", .ivstk = 0.5, .ekpr = 199.99},
        {.artnum = "2003", .ivstk = 2.3, .ivkor = 0.3, .ekpr = 50},
        // Stock 0, negative values, a target equal to the stock, new and deleted articles.
        {.artnum = "3000", .ivstk = 0, .ekpr = 2.5},
        {.artnum = "3001", .ivstk = -3, .ekpr = 2.5},
        {.artnum = "3002", .ivstk = -1, .ekpr = 0},
        {.artnum = "3003", .ivstk = 2, .ekpr = -1},
        {.artnum = "3004", .ivstk = 5, .zuga = 6, .abga = 1, .ekpr = 1},
        {.artnum = "3005", .ivstk = 5, .zuga = 4, .ekpr = 1},
        {.artnum = "3006", .ivstk = 1, .ekpr = 1, .ivneu = "N"},
        {.artnum = "3007", .ivstk = 1, .ekpr = 1, .deleted = true},
    };
}

std::set<std::string> counted(db::Table& t, const StockChoices& c) {
    std::set<std::string> out;
    const int field = t.fieldPos("ARTNUM");
    countSelection(t, c, {.taken = [&](int) { out.insert(trim(t.raw(field))); }});
    return out;
}

std::set<std::string> all(std::initializer_list<const char*> except = {}) {
    std::set<std::string> out;
    for (const StockRow& r : smallFile()) out.insert(r.artnum);
    for (const char* e : except) out.erase(e);
    return out;
}

}  // namespace

TEST(StockSelection, RecordTestPerListAndChoice) {
    StockFile file(smallFile());
    // With the limit 0, negative values are on no list (3001, 3003); 3002 is worth 0.
    const std::set<std::string> base = all({"3001", "3003"});
    struct Case {
        const char* name;
        int list;
        std::function<void(StockChoices&)> set;
        std::set<std::string> taken;
    };
    auto none = [](StockChoices&) {};
    const std::vector<Case> cases = {
        {"list 1 with stock-less articles", 1, none, base},
        {"list 1 without stock-less articles", 1, [](StockChoices& c) { c.lobest = false; },
         all({"3000", "3001", "3002", "3003"})},
        {"limit 100", 1, [](StockChoices& c) { c.maxwert = 100; }, {"2000", "2003"}},
        {"limit 99.99", 1, [](StockChoices& c) { c.maxwert = 99.99; }, {"2000", "2001", "2002", "2003"}},
        {"location 5", 1, [](StockChoices& c) { c.lort = 5; }, {"1000", "1002"}},
        {"location 0", 1, [](StockChoices& c) { c.lort = 0; }, base},
        {"group A", 1, [](StockChoices& c) { c.artgr = padr("A", 13); }, {"1000", "1001", "1002"}},
        {"article prefix 47", 1, [](StockChoices& c) { c.artnr = padr("47", 13); }, {"4711", "4720"}},
        {"list 2 takes all", 2, none, base},
        {"list 3: stock equal to target left out", 3, none, all({"3001", "3003", "3000", "3004"})},
        {"list 4: no stock", 4, none, {"3000", "3002"}},
        {"list 5: new articles", 5, none, {"3006"}},
        {"list 6: deleted records only", 6, none, {"3007"}},
        {"list 8 takes all", 8, none, base},
    };
    for (const Case& k : cases) {
        StockChoices c = StockChoices::forList(k.list);
        c.lobest = true;
        k.set(c);
        EXPECT_EQ(counted(file.table(), c), k.taken) << k.name;
    }
}

TEST(StockSelection, LimitsComparedWithoutBinaryNoiseAndWithoutRounding) {
    struct Case {
        double value, limit;
        bool reached;
    };
    for (const Case& k : {Case{100.0, 100, true}, Case{(2.3 - 0.3) * 50, 100, true}, Case{99.995, 100, false},
                          Case{99.99, 100, false}, Case{0, 0, true}, Case{-7.5, 0, false}, Case{-0.0, 0, true}})
        EXPECT_EQ(reaches(k.value, k.limit), k.reached) << k.value << " vs " << k.limit;
}

TEST(StockSelection, DifferenceListComparesStockAndTargetAtTheFieldsTwoDecimals) {
    // Stock and target are differences of two-decimal fields: 10.30 - 0.10 is not 10.20 in binary.
    StockFile file({
        {.artnum = "D1", .liferant = "L", .ivstk = 10.30, .ivkor = 0.10, .zuga = 10.20, .ekpr = 1},
        {.artnum = "D2", .liferant = "L", .ivstk = 0.30, .zuga = 0.40, .abga = 0.10, .ekpr = 1},
        {.artnum = "D3", .liferant = "L", .ivstk = 1.10, .ivkor = 0.20, .zuga = 0.90, .ekpr = 1},
        {.artnum = "D4", .liferant = "L", .ivstk = 10.30, .ivkor = 0.10, .zuga = 10.21, .ekpr = 1},
        {.artnum = "D5", .liferant = "L", .ivstk = 0.30, .zuga = 0.40, .abga = 0.09, .ekpr = 1},
    });
    db::Table& t = file.table();
    const StockChoices c = StockChoices::forList(3);
    EXPECT_EQ(counted(t, c), (std::set<std::string>{"D4", "D5"}));
    std::set<std::string> printed;
    Selection sel(t, c);
    for (t.goTop(); !t.eof(); t.skip(1))
        if (sel.taken(true)) printed.insert(trim(t.raw(t.fieldPos("ARTNUM"))));
    EXPECT_EQ(printed, (std::set<std::string>{"D4", "D5"}));
}

TEST(StockSelection, RowPriceNetOfVatOrMeanPurchasePrice) {
    StockFile file({
        {.artnum = "N1", .ivstk = 1, .ekpr = 2, .preis = 119, .stink = true, .stsatz = 1},
        {.artnum = "N2", .ivstk = 1, .ekpr = 2, .preis = 107, .stink = true, .stsatz = 2},
        {.artnum = "N3", .ivstk = 1, .ekpr = 2, .preis = 107, .stink = true, .stsatz = 0},
        {.artnum = "N4", .ivstk = 1, .ekpr = 2, .preis = 119, .stink = false, .stsatz = 1},
        {.artnum = "M1", .ivstk = 1, .ekpr = 2, .midlek = 3.2},
        {.artnum = "M2", .ivstk = 1, .ekpr = 2, .midlek = 0},
    });
    db::Table& t = file.table();
    struct Case {
        uint32_t recno;
        bool lvk, lmek;
        double price;
    };
    for (const Case& k :
         {Case{1, true, false, 100}, Case{2, true, false, 100}, Case{3, true, false, 107}, Case{4, true, false, 119},
          Case{1, false, false, 2}, Case{5, false, true, 3.2}, Case{6, false, true, 2}, Case{5, false, false, 2}}) {
        StockChoices c = StockChoices::forList(1);
        c.lvk = k.lvk;
        c.lmek = k.lmek;
        t.goTo(k.recno);
        Selection sel(t, c, 19, 7);
        EXPECT_NEAR(sel.rowPrice().toDouble(), k.price, 1e-9) << "record " << k.recno;
    }
    // The count sums purchase values whatever the row price.
    StockChoices c = StockChoices::forList(1);
    c.lvk = true;
    EXPECT_EQ(countSelection(t, c).value, Decimal::whole(2 * 4 + 2 + 2));
}

TEST(StockSelection, CountSkipsTheSupplierTestThePrintKeeps) {
    std::vector<StockRow> rows;
    const char* names[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    for (int i = 0; i < 10; ++i)
        rows.push_back({.artnum = names[i], .liferant = i < 3 ? "" : "L", .ivstk = 1, .ekpr = 1});
    StockFile file(rows);
    db::Table& t = file.table();
    StockChoices c = StockChoices::forList(1);
    int visited = 0;
    const CountOutcome out = countSelection(t, c, {.visit = [&](double n) { EXPECT_EQ(n, visited++); }});
    EXPECT_EQ(out.records, 10);
    EXPECT_EQ(visited, 10);
    int printed = 0;
    Selection sel(t, c);
    for (t.goTop(); !t.eof(); t.skip(1)) printed += sel.taken(true);
    EXPECT_EQ(printed, 7);
    c.lnolief = true;
    Selection with(t, c);
    printed = 0;
    for (t.goTop(); !t.eof(); t.skip(1)) printed += with.taken(true);
    EXPECT_EQ(printed, 10);
}

TEST(StockSelection, ListOrderGroupWinsOverName) {
    struct Case {
        bool artsort, wgsp;
        int order;
    };
    for (const Case& k : {Case{false, false, 1}, Case{true, false, 2}, Case{false, true, 4}, Case{true, true, 4}}) {
        StockChoices c;
        c.artsort = k.artsort;
        c.wgsp = k.wgsp;
        EXPECT_EQ(listOrder(c), k.order);
    }
}

TEST(StockSelection, SupplierOrderRebuiltWhileAttachedReplacesTheFile) {
    StockFile file(
        {{.artnum = "1", .liferant = "Zeta"}, {.artnum = "2", .liferant = ""}, {.artnum = "3", .liferant = "Alpha"}});
    db::Table& t = file.table();
    auto walk = [&t] {
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(trim(t.get("ARTNUM").text()));
        return out;
    };
    ASSERT_TRUE(buildSupplierOrder(t, file.start, file.data));
    EXPECT_EQ(walk(), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(t.orderCount(), 9);
    // A change, then the build of the next copy while the order is attached.
    t.goTo(1);
    t.put("LIFERANT", Value(Bytes("Beta")));
    t.commit();
    ASSERT_TRUE(buildSupplierOrder(t, file.start, file.data));
    EXPECT_EQ(walk(), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(t.orderCount(), 9) << "the old order was detached";
    EXPECT_EQ(t.order(t.currentOrder())->fileName(), "LIEFER");
    std::vector<std::string> files;
    for (const auto& e : stockfs::directory_iterator(file.start)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"liefer.ntx"});
    // Leaving drops it from the list, the file stays.
    ASSERT_TRUE(restoreStocktakingFile(t, file.data));
    EXPECT_EQ(t.orderCount(), 8);
    EXPECT_EQ(t.orderNumber("LIEFER"), 0);
    EXPECT_TRUE(stockfs::exists(file.start / "liefer.ntx"));
    // The next list-8 print replaces the file it finds.
    ASSERT_TRUE(buildSupplierOrder(t, file.start, file.data));
    EXPECT_EQ(walk(), (std::vector<std::string>{"2", "3", "1"}));
}

// A build of the next copy's supplier order killed between its file and the rename over
// liefer.ntx leaves its file under a temporary name of ours, which the next start clears from the
// start folder: nothing but the old liefer.ntx is left of it. The build runs in a process of its
// own.
TEST(StockSelection, ASupplierOrderBuildKilledBeforeItsRenameLeavesNothingAfterTheNextStart) {
    StockFile file({{.artnum = "2", .liferant = "B"}, {.artnum = "1", .liferant = "A"}});
    db::Table& t = file.table();
    ASSERT_TRUE(buildSupplierOrder(t, file.start, file.data));
    db::closeAll();
    const std::set<std::string> before = testsupport::namesIn(file.start);
    ASSERT_EQ(before, std::set<std::string>{"liefer.ntx"});
    // The next copy in a process of its own, with the order of the copy before attached.
    ASSERT_TRUE(testsupport::killedBeforeRenameOnto("liefer.ntx", [&] {
        const stockfs::path stock = file.data / domain::stocktake::kStocktakingFile;
        if (!db::open(domain::stocktake::kStocktakingArea, stock, "IV", db::Share::Exclusive)) return;
        db::Table& again = file.table();
        if (!domain::stocktake::attachStocktakingOrders(again, file.data)) return;
        again.setOrder(again.addOrder(db::NtxOrder::open(again, file.start / "liefer.ntx")));
        (void)buildSupplierOrder(again, file.start, file.data);
    }));
    EXPECT_FALSE(testsupport::temporariesIn(file.start).empty()) << "the kill left the new file";
    removeLeftTemporaries(file.start, file.start, true);
    EXPECT_EQ(testsupport::namesIn(file.start), before);
}

TEST(StockSelection, ASupplierOrderThatCannotBeWrittenGoesToTheErrorHandler) {
    StockFile file(std::vector<StockRow>{{.artnum = "1", .liferant = "Zeta"}});
    db::Table& t = file.table();
    const stockfs::path blocked = file.base / "no-folder";  // a file where the start folder should be
    { std::ofstream(blocked.string()) << "x"; }
    std::vector<ErrorRecord> seen;
    ScopedErrorHandler capture([&seen](ErrorRecord& e) {
        seen.push_back(e);
        return ErrorAnswer::useDefault();
    });
    const OrderBuild r = buildSupplierOrder(t, blocked, file.data);
    EXPECT_FALSE(r.built);
    EXPECT_TRUE(r.status.ok()) << "no file to replace";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].subSystem, "DBFNTX");
    EXPECT_EQ(t.orderCount(), 8);
    EXPECT_EQ(t.currentOrder(), 1) << "the table keeps the order it had";
}

// The next copy's order file cannot take the old one's place (a folder stands where it belongs):
// the outcome names the file and the reason, the error handler is not asked here (the dialog shows
// the outcome), nothing is left of the new file and the table goes on in its own orders.
TEST(StockSelection, ASupplierOrderThatCannotReplaceTheOldFileIsInTheOutcome) {
    StockFile file({{.artnum = "2", .liferant = "B"}, {.artnum = "1", .liferant = "A"}});
    db::Table& t = file.table();
    ASSERT_TRUE(buildSupplierOrder(t, file.start, file.data));
    const stockfs::path target = file.start / "liefer.ntx";
    stockfs::remove(target);  // the attached order keeps its open file
    stockfs::create_directories(target / "inside");
    ScopedErrorHandler none([](ErrorRecord& e) {
        ADD_FAILURE() << "handler asked: " << e.description;
        return ErrorAnswer::useDefault();
    });
    const OrderBuild r = buildSupplierOrder(t, file.start, file.data);
    EXPECT_FALSE(r.built);
    EXPECT_EQ(r.status.code, Status::Code::Failed);
    ASSERT_TRUE(r.status.failure);
    EXPECT_FALSE(stockfs::exists(file.start / "liefer$.ntx"));
    EXPECT_TRUE(testsupport::temporariesIn(file.start).empty());
    EXPECT_TRUE(stockfs::is_directory(target / "inside"));
    EXPECT_EQ(t.orderCount(), 8);
    EXPECT_EQ(t.orderNumber("LIEFER"), 0);
    // What the dialog raises: the error the handler's box has always shown for it.
    const ErrorRecord e = *r.status.failure;
    EXPECT_EQ(e.genCode, gen::Create);
    EXPECT_EQ(e.subSystem, "DBFNTX");
    EXPECT_EQ(e.operation, "RENAME");
    EXPECT_EQ(e.description, "Die Indexdatei kann nicht ersetzt werden");
    EXPECT_EQ(e.fileName, target.string());
    EXPECT_EQ(e.osCode, EISDIR);
    EXPECT_TRUE(e.canDefault);
    EXPECT_FALSE(e.canRetry);
    EXPECT_EQ(e.severity, Severity::Error);
    EXPECT_FALSE(e.subCode);
}

TEST(StockSelection, LeavingBuildsAnOrderFileThatCannotBeAttachedAnew) {
    StockFile file(std::vector<StockRow>{{.artnum = "2", .liferant = "B"}, {.artnum = "1", .liferant = "A"}});
    db::Table& t = file.table();
    ASSERT_TRUE(buildSupplierOrder(t, file.start, file.data));
    const stockfs::path iv3 = domain::stocktake::orderFile(file.data, domain::stocktake::stocktakingOrders()[2]);
    stockfs::remove(iv3);
    ASSERT_TRUE(restoreStocktakingFile(t, file.data));
    EXPECT_EQ(t.orderCount(), 8);
    EXPECT_EQ(t.currentOrder(), 1);
    EXPECT_TRUE(stockfs::exists(iv3));
    EXPECT_EQ(trim(t.get("ARTNUM").text()), "1");
}

// An order file that can be neither attached nor built anew (a folder stands where it belongs):
// leaving answers the file and the reason for the dialog to show, without the error handler.
TEST(StockSelection, LeavingTellsWhyTheOrdersCannotBeBuiltAnew) {
    StockFile file(std::vector<StockRow>{{.artnum = "1", .liferant = "A"}});
    db::Table& t = file.table();
    ASSERT_TRUE(buildSupplierOrder(t, file.start, file.data));
    const stockfs::path iv3 = domain::stocktake::orderFile(file.data, domain::stocktake::stocktakingOrders()[2]);
    stockfs::remove(iv3);
    stockfs::create_directories(iv3 / "inside");
    ScopedErrorHandler none([](ErrorRecord& e) {
        ADD_FAILURE() << "handler asked: " << e.description;
        return ErrorAnswer::useDefault();
    });
    const Status r = restoreStocktakingFile(t, file.data);
    EXPECT_EQ(r.code, Status::Code::Failed);
    EXPECT_EQ(r.text, cp(u8"Die Datei ") + utf8ToCp850(iv3.u8string()) +
                          cp(u8" kann nicht geöffnet werden (an ihrer Stelle steht ein Ordner)"));
    EXPECT_EQ(t.orderCount(), 0);
}

TEST(StockSelection, VisibleRecordsFollowTheFilterAndPutTheRecordBack) {
    StockFile file({{.artnum = "1", .liferant = "L"},
                    {.artnum = "2"},
                    {.artnum = "3", .liferant = "L", .deleted = true},
                    {.artnum = "4"},
                    {.artnum = "5", .liferant = "M"}});
    db::Table& t = file.table();
    t.setOrder(0);
    t.goTo(3);
    VisibleRecords v = visibleRecords(t);
    EXPECT_EQ(v.all, 5u) << "deleted records count too";
    EXPECT_EQ(v.noSupplier, 2u);
    EXPECT_EQ(t.recNo(), 3u);
    const int field = t.fieldPos("ARTNUM");
    t.setFilter([&t, field] { return trim(t.raw(field)) != "4"; }, "artnum != 4");
    v = visibleRecords(t);
    EXPECT_EQ(v.all, 4u);
    EXPECT_EQ(v.noSupplier, 1u);
    EXPECT_EQ(t.recNo(), 3u);
}
