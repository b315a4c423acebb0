// The quick search over orders 1 to 6 and the Joker hit list AJOKER, without any window. What the
// main window shows of them is tested in tests/counting/search_test.cpp.
#include <algorithm>
#include <fstream>

#include "domain/counting/search.h"
#include "domain/counting/searcharticles.h"
#include "fixture.h"
#include "platform/core/date.h"
#include "platform/table/ntx.h"

namespace korvan::domain::counting::testing {
namespace {

using Named = SearchArticle;

class Search : public DomainCountingTest {
protected:
    void openArticles(const std::vector<Named>& list) {
        open(searchRecords(list));
        putSearchFields(iv(), list);
    }
    std::vector<uint32_t> jokerRecords() {
        const fs::path copy = root / "AJOKERCOPY.NTX";
        fs::copy_file(data / "AJOKER.NTX", copy, fs::copy_options::overwrite_existing);
        std::vector<uint32_t> recs;
        for (const auto& [key, recno] : db::NtxFile::open(copy.string(), db::NtxFile::Mode::Shared)->dump())
            recs.push_back(recno);
        std::sort(recs.begin(), recs.end());
        return recs;
    }
};

TEST_F(Search, TheFirstOrderWithAMatchStays) {
    openArticles({{"A100", "APFELSAFT"},
                  {"K200", "A1 SAFT"},
                  {"K300", "KIRSCHEN"},
                  {"M500", "MANGO", 0, "SC99"},
                  {"M600", "MELONE", 0, "", "WG5"},
                  {"M700", "MILCH", 100},
                  {"M800", "MOHN", 0, "", "", "20190501"}});
    struct Case {
        const char* text;
        int order;
        const char* artnum;
    };
    const Case cases[] = {
        {"A1", 1, "A100"},  // also begins a name: order 1 wins
        {"KIRSCH", 2, "K300"}, {"SC9", 3, "M500"},  {"WG5", 4, "M600"},
        {"100", 5, "M700"},    {"2019", 6, "M800"},  // the purchase date as its key yyyymmdd
        {"201905", 6, "M800"}, {"XYZ", 0, "<eof>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        iv().setOrder(3);
        iv().goTop();
        EXPECT_EQ(seekFirstSixOrders(iv(), c.text), c.order);
        EXPECT_EQ(iv().currentOrder(), c.order ? c.order : 6);
        EXPECT_EQ(artnum(), c.artnum);
    }
}

const std::vector<Named> kShoes = {
    {"S1", "SCHUHCREME"},
    {"S2", "HAUSSCHUH"},
    {"S3", "ROTER SCHUH"},
    {"S4", "SOCKE"},
    {"S5", "Schuhband"},
    {"S6", "STRUMPF"},
    {"S7",
     "SCHUHL\x99"
     "FFEL",
     0, "", "", "", true},
};

TEST_F(Search, JokerCollectsEveryMatchingNameIntoTheHitList) {
    openArticles(kShoes);
    struct Case {
        const char* pattern;
        std::vector<uint32_t> hits;
    };
    const Case cases[] = {
        {"*SCHUH*", {1, 2, 3, 5, 7}},  // deleted records are hits too
        {"*ROT*SCHUH*", {3}},
        {"*S*E*", {1, 4, 7}},
        {"*XYZ*", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        iv().setFilter([this] { return trim(iv().get("ARTNUM").text()) == "S1"; }, "iv->artnum = 'S1'");
        const Status renewal = renewJokerList(iv(), data);
        ASSERT_TRUE(renewal.ok()) << renewal.text;
        // The list is empty and all records count again: no filter, order 1 on the first record.
        EXPECT_FALSE(iv().hasFilter());
        EXPECT_EQ(iv().currentOrder(), 1);
        EXPECT_EQ(iv().recNo(), 1u);
        EXPECT_TRUE(jokerRecords().empty());
        EXPECT_EQ(collectJokerHits(iv(), c.pattern), long(c.hits.size()));
        EXPECT_EQ(jokerRecords(), c.hits);  // on the disk already
        iv().setOrder(kJokerOrder);
        std::vector<uint32_t> walked;
        for (iv().goTop(); !iv().eof(); iv().skip()) walked.push_back(iv().recNo());
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, c.hits);
    }
}

TEST_F(Search, JokerReportsEveryHundredthHit) {
    std::vector<Named> list;
    for (int i = 0; i < 250; ++i) list.push_back({"N" + std::to_string(i), "SCHUH " + std::to_string(i)});
    for (int i = 0; i < 30; ++i) list.push_back({"X" + std::to_string(i), "HOSE " + std::to_string(i)});
    openArticles(list);
    std::vector<long> seen;
    const Status renewal = renewJokerList(iv(), data);
    ASSERT_TRUE(renewal.ok()) << renewal.text;
    EXPECT_EQ(collectJokerHits(iv(), "*SCHUH*", [&](long n) { seen.push_back(n); }), 250);
    EXPECT_EQ(seen, (std::vector<long>{100, 200}));
    EXPECT_EQ(jokerRecords().size(), 250u);
}

TEST_F(Search, AHitListThatCannotBeMadeIsToldAndTheOrdersStay) {
    openArticles(kShoes);
    fs::remove(data / "AJOKER.NTX");
    fs::create_directories(data / "AJOKER.NTX" / "x");  // a folder stands in its way
    const Status renewal = renewJokerList(iv(), data);
    const std::string& message = renewal.text;
    EXPECT_FALSE(renewal.ok());
    EXPECT_EQ(message.rfind(cp(u8"Die Joker-Liste "), 0), 0u) << message;
    EXPECT_NE(message.find(cp(u8"AJOKER.NTX kann nicht angelegt werden!")), std::string::npos) << message;
    ASSERT_TRUE(renewal.failure);
    EXPECT_FALSE(renewal.failure->description.empty());
    EXPECT_TRUE(db::used(stocktake::kStocktakingArea));
    EXPECT_EQ(iv().orderCount(), 8);
    iv().setOrder(1);
    EXPECT_TRUE(iv().seek("S4"));  // the file still answers in its orders
}

TEST_F(Search, AnOrderFileDamagedMeanwhileIsBuiltAnew) {
    openArticles(kShoes);
    {
        std::ofstream damage(data / "IV3.NTX", std::ios::binary | std::ios::trunc);
        damage << std::string(1024, '\0');
    }
    const Status renewal = renewJokerList(iv(), data);
    ASSERT_TRUE(renewal.ok()) << renewal.text;
    EXPECT_FALSE(renewal.failure);
    EXPECT_EQ(iv().orderCount(), 8);
    iv().setOrder(3);
    EXPECT_EQ(iv().keyCount(), kShoes.size());
}

// The orders cannot be attached (a file damaged meanwhile) nor built anew (the file lacks a field
// one of their keys needs): the main window's message names the folder as it always did, and the
// engine's reason comes along instead of being dropped.
TEST_F(Search, OrdersThatCannotBeBuiltAnewAreToldWithTheirReason) {
    std::vector<db::FieldSpec> fields;
    for (const db::FieldSpec& f : stocktake::stocktakingFields())
        if (upper(f.name) != "LIFERANT") fields.push_back(f);
    const fs::path file = data / "INVENT42.DBF";
    ASSERT_TRUE(db::Table::create(file, fields));
    ASSERT_TRUE(db::open(stocktake::kStocktakingArea, file, "IV", db::Share::Exclusive));
    for (const stocktake::StocktakingOrder& o : stocktake::stocktakingOrders())
        std::ofstream(stocktake::orderFile(data, o), std::ios::binary) << std::string(1024, '\0');
    const Status renewal = renewJokerList(iv(), data);
    EXPECT_FALSE(renewal.ok());
    EXPECT_EQ(renewal.text,
              cp(u8"Die Indexdateien in ") + utf8ToCp850(data.u8string()) + cp(u8" können nicht geöffnet werden!"));
    ASSERT_TRUE(renewal.failure);
    EXPECT_NE(upper(renewal.failure->description).find("LIFERANT"), std::string::npos) << renewal.failure->description;
}

// The eight orders can neither be attached nor built anew while the file is open with its orders:
// the rebuild's message is all that fails. The orders before the first that can be neither opened
// nor built stay attached, each in its place, and none after it moves up (a shifted order would
// seek the wrong article); the file goes on answering in them.
TEST_F(Search, AFailedRebuildKeepsTheSoundOrdersInTheirPlaces) {
    struct Case {
        const char* without;
        std::vector<const char*> damagedToo;
        int kept;
    };
    const Case cases[] = {
        {"LIFERANT", {}, 7},
        {"LIFERANT", {"IV3"}, 7},  // built anew
        {"LIFERANT", {"IV1", "IV6"}, 7},
        {"WGRUPP", {}, 3},  // orders 5 to 8 are sound on the disk but come after the gap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.without) + " " + std::to_string(c.damagedToo.size()));
        std::vector<Rec> recs;
        for (const Named& a : kShoes) recs.push_back({a.artnum, a.artbez, a.laort});
        openWithout(c.without, recs);
        for (const char* name : c.damagedToo)
            std::ofstream(data / (std::string(name) + ".NTX"), std::ios::binary | std::ios::trunc)
                << std::string(1024, '\0');
        const Status renewal = renewJokerList(iv(), data);
        EXPECT_FALSE(renewal.ok());
        EXPECT_EQ(renewal.text,
                  cp(u8"Die Indexdateien in ") + utf8ToCp850(data.u8string()) + cp(u8" können nicht geöffnet werden!"));
        ASSERT_TRUE(renewal.failure);
        EXPECT_NE(upper(renewal.failure->description).find(c.without), std::string::npos)
            << renewal.failure->description;
        const auto& orders = stocktake::stocktakingOrders();
        ASSERT_EQ(iv().orderCount(), c.kept);
        for (int n = 1; n <= c.kept; ++n) EXPECT_EQ(iv().order(n)->fileName(), orders[size_t(n - 1)].file) << n;
        EXPECT_EQ(iv().currentOrder(), 1);
        EXPECT_EQ(iv().keyCount(), kShoes.size());
        iv().setOrder(kNameOrder);
        ASSERT_TRUE(iv().seek("ROTER"));
        EXPECT_EQ(trim(iv().get("ARTNUM").text()), "S3");
        EXPECT_EQ(seekFirstSixOrders(iv(), "SOCKE"), kNameOrder);
        db::closeAll();
        for (const auto& entry : fs::directory_iterator(data)) fs::remove_all(entry.path());
    }
}

// The Joker search's views keep to the orders the table has: a renewal that failed may have left
// fewer, and then the hit list's order is not taken and the name order is the last one left.
TEST_F(Search, JokerViewsKeepToTheOrdersTheTableHas) {
    struct Case {
        const char* without;  // a field the file lacks, so that its orders cannot be built
        bool noOrders;        // every order let go
        int jokerList;        // the order after showJokerList from order 1 (0: none)
        int nameOrder;        // the order after backToNameOrder
    };
    const Case cases[] = {
        {nullptr, false, kJokerOrder, kNameOrder}, {"WGRUPP", false, 1, kNameOrder}, {"WGRUPP", true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.without ? c.without : "all fields") + (c.noOrders ? ", no orders" : ""));
        if (c.without) {
            std::vector<Rec> recs;
            for (const Named& a : kShoes) recs.push_back({a.artnum, a.artbez, a.laort});
            openWithout(c.without, recs);
            EXPECT_FALSE(renewJokerList(iv(), data).ok());
        } else {
            openArticles(kShoes);
            ASSERT_TRUE(renewJokerList(iv(), data).ok());
            ASSERT_EQ(collectJokerHits(iv(), "*SCHUH*"), 5);
            showJokerHits(iv());
            EXPECT_EQ(iv().currentOrder(), kJokerOrder);
            EXPECT_EQ(iv().recNo(), 2u);  // HAUSSCHUH comes first by name
        }
        if (c.noOrders) iv().clearOrders();
        iv().setOrder(c.noOrders ? 0 : 1);
        iv().goTo(4);
        showJokerList(iv());
        EXPECT_EQ(iv().currentOrder(), c.jokerList);
        EXPECT_EQ(iv().recNo(), 4u);
        backToNameOrder(iv(), 6);
        EXPECT_EQ(iv().currentOrder(), c.nameOrder);
        EXPECT_EQ(iv().recNo(), 6u);
        db::closeAll();
        for (const auto& entry : fs::directory_iterator(data)) fs::remove_all(entry.path());
    }
}

TEST(Joker, PatternsAndTheResultLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"SCHUH", "*SCHUH*"}, {"ROT*SCHUH", "*ROT*SCHUH*"},
        {"*", "*"},           {"**", "**"},
        {"  A  ", "*A*"},     {"*A", "*A*"},
        {"A*", "*A*"},        {"   ", ""},
    };
    for (auto [text, pattern] : cases) EXPECT_EQ(jokerPattern(text), pattern) << text;
    EXPECT_EQ(jokerResultLine(100, "*SCHUH*"), "100 Joker [*SCHUH*] gefunden!");
    EXPECT_EQ(jokerResultLine(5, "*ROT*"), "5 Joker [*ROT*] gefunden!");
    EXPECT_EQ(jokerResultLine(0, "*XYZ*"), "   0 Joker [*XYZ*] gefunden!");
}

}  // namespace
}  // namespace korvan::domain::counting::testing
