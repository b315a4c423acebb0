// NTX orders attached to tables: contents against a sort of the records for every key kind, unique
// and hand-filled orders, maintenance under random changes, seeks, wildcard seeks, filters, two
// processes sharing a table, damaged files, and a walk by an independent reader.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "support/table_support.h"
#include "tests/support/ntxpages.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace fs = std::filesystem;
using korvan::Date;
using korvan::Value;
using tabletest::ErrorLog;
using tabletest::readFile;
using tabletest::ScratchDir;

namespace {

const std::vector<db::FieldSpec> kFields = {
    {"NAME", 'C', 12, 0}, {"QTY", 'N', 8, 2}, {"DAY", 'D', 8, 0}, {"FLAG", 'L', 1, 0}, {"GRP", 'C', 3, 0},
};

std::unique_ptr<db::Table> openTable(const fs::path& file, db::Share share = db::Share::Exclusive) {
    bool refused = false;
    auto t = db::OpenForTests::open(file, share, false, "TT", refused);
    EXPECT_TRUE(t) << "open " << file;
    return t;
}

// Puts random values into the current record: names in mixed case from a small alphabet (many
// repeats), amounts from -999.99 to 999.99 with zeros and small negatives, some empty dates.
void randomValues(db::Table& t, std::mt19937& rng) {
    // "Ähre" as the bytes of its UTF-8 spelling: bytes beyond ASCII in a key.
    static const char* names[] = {"apfel", "Apfel", "BIRNE", "birke", "Zwiebel", "", "apfelsine", "\xC3\x84hre", "b"};
    std::string n = names[rng() % 9];
    if (rng() % 4 == 0) n += char('a' + rng() % 26);
    t.put("NAME", Value(n));
    const int cents = int(rng() % 199999) - 99999;
    const double q = rng() % 7 == 0 ? 0.0 : (rng() % 5 == 0 ? -0.5 : cents / 100.0);
    t.put("QTY", Value(q, 2));
    t.put("DAY", rng() % 6 == 0
                     ? Value(Date{})
                     : Value(korvan::makeDate(2019 + int(rng() % 9), 1 + int(rng() % 12), 1 + int(rng() % 28))));
    t.put("FLAG", Value(rng() % 2 == 0));
    t.put("GRP", Value(std::string(1, char('A' + rng() % 3))));
}

std::unique_ptr<db::Table> makeTable(const fs::path& file, int records, uint32_t seed) {
    db::Table::create(file, kFields);
    auto t = openTable(file);
    std::mt19937 rng(seed);
    for (int i = 0; i < records; ++i) {
        t->appendBlank();
        randomValues(*t, rng);
    }
    t->commit();
    return t;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// A key kind: the key text and the order the test expects, from the values (not from key bytes).
struct KeyKind {
    const char* name;
    const char* keyText;
    std::function<int(db::Table&, uint32_t, uint32_t)> compare;  // <0, 0, >0 between two records
};

int cmp3(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

Value valueAt(db::Table& t, uint32_t recno, const char* field) {
    t.goTo(recno);
    return t.get(field);
}

std::vector<KeyKind> keyKinds() {
    return {
        {"character", "UPPER(NAME)",
         [](db::Table& t, uint32_t a, uint32_t b) {
             const std::string x = upper(valueAt(t, a, "NAME").text()), y = upper(valueAt(t, b, "NAME").text());
             return x.compare(y);
         }},
        {"numeric", "QTY",
         [](db::Table& t, uint32_t a, uint32_t b) {
             return cmp3(valueAt(t, a, "QTY").num(), valueAt(t, b, "QTY").num());
         }},
        {"date", "DAY",
         [](db::Table& t, uint32_t a, uint32_t b) {
             return cmp3(valueAt(t, a, "DAY").date().julian, valueAt(t, b, "DAY").date().julian);
         }},
        {"logical", "FLAG",
         [](db::Table& t, uint32_t a, uint32_t b) {
             return cmp3(valueAt(t, a, "FLAG").logical(), valueAt(t, b, "FLAG").logical());
         }},
        {"composite", "GRP+DTOS(DAY)",
         [](db::Table& t, uint32_t a, uint32_t b) {
             const std::string x = valueAt(t, a, "GRP").text() + korvan::dtos(valueAt(t, a, "DAY").date());
             const std::string y = valueAt(t, b, "GRP").text() + korvan::dtos(valueAt(t, b, "DAY").date());
             return x.compare(y);
         }},
    };
}

// The table with the order file as its controlling order (none when the order cannot be opened).
std::unique_ptr<db::Table> openOrdered(const fs::path& table, const fs::path& order) {
    auto t = openTable(table);
    if (db::OrderPtr o = db::NtxOrder::open(*t, order)) {
        t->addOrder(std::move(o));
        t->setOrder(1);
    }
    return t;
}

std::vector<uint32_t> walkForward(db::Table& t) {
    std::vector<uint32_t> out;
    for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(t.recNo());
    return out;
}

std::vector<uint32_t> walkBackward(db::Table& t) {
    std::vector<uint32_t> out;
    for (t.goBottom(); !t.bof() && !t.eof(); t.skip(-1)) out.push_back(t.recNo());
    std::reverse(out.begin(), out.end());
    return out;
}

// The record order the key kind demands; equal keys in record order.
std::vector<uint32_t> expectedOrder(db::Table& t, const KeyKind& kind, const std::vector<uint32_t>& recnos) {
    std::vector<uint32_t> v = recnos;
    std::stable_sort(v.begin(), v.end(), [&](uint32_t a, uint32_t b) { return kind.compare(t, a, b) < 0; });
    return v;
}

db::NtxOrder* ntx(db::Table& t, int n) { return dynamic_cast<db::NtxOrder*>(t.order(n)); }

// The walk must be sorted by the kind's values; equal values may come in any record order.
void expectSortedWalk(db::Table& t, const KeyKind& kind, const std::vector<uint32_t>& walk,
                      const std::vector<uint32_t>& expected) {
    ASSERT_EQ(walk.size(), expected.size());
    for (size_t i = 0; i < walk.size(); ++i)
        ASSERT_EQ(kind.compare(t, walk[i], expected[i]), 0) << kind.name << " at " << i;
    ASSERT_EQ(std::multiset<uint32_t>(walk.begin(), walk.end()),
              std::multiset<uint32_t>(expected.begin(), expected.end()));
}

}  // namespace

TEST(NtxOrder, BuiltOrdersFollowASortOfTheRecordsForEveryKeyKind) {
    ScratchDir dir;
    auto t = makeTable(dir / "KINDS.DBF", 1500, 11);
    std::vector<uint32_t> all;
    for (uint32_t r = 1; r <= t->recCount(); ++r) all.push_back(r);
    t->goTo(3);
    t->deleteRecord();  // deleted records keep their keys
    for (const auto& kind : keyKinds()) {
        SCOPED_TRACE(kind.name);
        auto o = db::NtxOrder::create(*t, {dir / "K", kind.keyText});
        ASSERT_TRUE(o);
        EXPECT_EQ(o->fileName(), "K");
        t->clearOrders();
        t->addOrder(std::move(o));
        t->setOrder(1);
        const auto expected = expectedOrder(*t, kind, all);
        // A fresh build keeps equal keys in record order: the walk is exactly the stable sort.
        EXPECT_EQ(walkForward(*t), expected);
        EXPECT_EQ(walkBackward(*t), expected);
        EXPECT_EQ(t->keyCount(), all.size());
        for (size_t i = 0; i < expected.size(); i += 97) {
            t->goTo(expected[i]);
            EXPECT_EQ(t->keyNo(), i + 1);
            EXPECT_EQ(ntx(*t, 1)->recordAtKeyNo(uint32_t(i + 1)), expected[i]);
        }
        EXPECT_EQ(ntx(*t, 1)->recordAtKeyNo(uint32_t(all.size() + 1)), 0u);
        EXPECT_EQ(ntx(*t, 1)->file().check(int64_t(all.size())), "");
    }
}

// A build's file has no name in its folder while it is written: a kill in the middle leaves
// nothing behind beside the order file as it was (or none). Complete, it takes the order file's name,
// a new one or one that was there before.
TEST(NtxOrder, ABuildNamesItsFileOnlyWhenComplete) {
    ScratchDir dir;
    auto t = makeTable(dir / "T.DBF", 3000, 5);
    const auto names = [&] {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(dir.path())) n.insert(e.path().filename().string());
        return n;
    };
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "over an order file" : "a new order file");
        const std::set<std::string> before = names();
        std::set<std::set<std::string>> seen;
        db::NtxOrderSpec spec;
        spec.file = dir / "T1.NTX";
        spec.keyText = "UPPER(NAME)";
        auto built = db::NtxOrder::createAll(*t, {spec}, [&](size_t, uint32_t, uint32_t) { seen.insert(names()); });
        ASSERT_EQ(built.size(), 1u);
        ASSERT_TRUE(built[0]);
        EXPECT_EQ(seen, std::set<std::set<std::string>>{before});
        std::set<std::string> after = before;
        after.insert("T1.NTX");
        EXPECT_EQ(names(), after);
        EXPECT_EQ(built[0]->keyCount(), 3000u);
    }
}

TEST(NtxOrder, NumericKeysUseTheNtxDigitsAndOrderNegativesFirst) {
    struct Case {
        double value;
        const char* key;
    };
    const Case cases[] = {{12.5, "00012.50"}, {0, "00000.00"},        {-3.25, ",,,,).*'"},
                          {-0.5, ",,,,,.',"}, {99999.99, "99999.99"}, {-1, ",,,,+.,,"}};
    for (const auto& c : cases) EXPECT_EQ(db::ntxSeekKey(Value(c.value, 2), 'N', 8, 2), c.key) << c.value;
    for (size_t i = 0; i + 1 < std::size(cases); ++i)
        for (size_t j = 0; j < std::size(cases); ++j)
            EXPECT_EQ(std::string(cases[i].key) < cases[j].key, cases[i].value < cases[j].value)
                << cases[i].value << " vs " << cases[j].value;
}

TEST(NtxOrder, MaintainedOrdersStayRightUnderRandomChanges) {
    ScratchDir dir;
    auto t = makeTable(dir / "MAINT.DBF", 400, 5);
    const auto kinds = keyKinds();
    for (size_t k = 0; k < kinds.size(); ++k) {
        auto o = db::NtxOrder::create(*t, {dir / ("M" + std::to_string(k)), kinds[k].keyText});
        ASSERT_TRUE(o);
        t->addOrder(std::move(o));
    }
    auto u = db::NtxOrder::create(*t, {dir / "MU", "UPPER(NAME)", {}, true});
    t->addOrder(std::move(u));
    const int uniqueOrder = t->orderCount();
    std::mt19937 rng(99);
    for (int batch = 0; batch < 8; ++batch) {
        t->setOrder(0);
        for (int op = 0; op < 500; ++op) {
            const unsigned what = rng() % 10;
            if (what < 3 || t->recCount() == 0) {
                t->appendBlank();
                randomValues(*t, rng);
            } else {
                t->goTo(1 + rng() % t->recCount());
                if (what < 8) randomValues(*t, rng);
                else if (what == 8) t->deleteRecord();
                else t->recall();
            }
        }
        t->commit();
        std::vector<uint32_t> all;
        for (uint32_t r = 1; r <= t->recCount(); ++r) all.push_back(r);
        for (size_t k = 0; k < kinds.size(); ++k) {
            SCOPED_TRACE(std::string(kinds[k].name) + " batch " + std::to_string(batch));
            t->setOrder(int(k) + 1);
            expectSortedWalk(*t, kinds[k], walkForward(*t), expectedOrder(*t, kinds[k], all));
            ASSERT_EQ(ntx(*t, int(k) + 1)->file().check(int64_t(all.size())), "");
        }
        // The unique order: one entry per value, each entry's record still holding that value.
        t->setOrder(uniqueOrder);
        std::set<std::string> seen;
        for (uint32_t r : walkForward(*t)) {
            t->goTo(r);
            const std::string key = upper(t->get("NAME").text());
            EXPECT_TRUE(seen.insert(key).second) << "repeated " << key;
        }
        EXPECT_EQ(ntx(*t, uniqueOrder)->file().check(), "");
    }
}

TEST(NtxOrder, UniqueOrderKeepsTheFirstRecordThatReachesAKey) {
    ScratchDir dir;
    db::Table::create(dir / "U.DBF", kFields);
    auto t = openTable(dir / "U.DBF");
    for (const char* n : {"Meier", "meier", "Schulz", "MEIER", "", "Abel", ""}) {
        t->appendBlank();
        t->put("NAME", Value(n));
    }
    auto o = db::NtxOrder::create(*t, {dir / "U", "UPPER(NAME)", {}, true});
    t->addOrder(std::move(o));
    t->setOrder(1);
    EXPECT_EQ(walkForward(*t), (std::vector<uint32_t>{5, 6, 1, 3}));
    // A new record with an existing value gets no key; a record that changes its key loses its
    // entry even when others still hold the value.
    t->appendBlank();
    t->put("NAME", Value("Schulz"));
    t->goTo(1);
    t->put("NAME", Value("Zander"));
    t->commit();
    EXPECT_EQ(walkForward(*t), (std::vector<uint32_t>{5, 6, 3, 1}));
    EXPECT_TRUE(t->seek("SCHULZ"));
    EXPECT_EQ(t->recNo(), 3u);
}

TEST(NtxOrder, HandFilledOrderHoldsOnlyTheKeysAddedByHand) {
    ScratchDir dir;
    auto t = makeTable(dir / "H.DBF", 50, 3);
    auto o = db::NtxOrder::create(*t, {dir / "AJOKER", "UPPER(NAME)", {}, false, true});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->handFilled());
    t->addOrder(std::move(o));
    EXPECT_EQ(t->orderNumber("ajoker"), 1);
    t->setOrder("AJOKER");
    EXPECT_EQ(t->keyCount(), 0u);
    t->goTop();
    EXPECT_TRUE(t->eof());
    const std::vector<uint32_t> picked = {7, 3, 41, 19};
    for (uint32_t r : picked) {
        t->goTo(r);
        t->orderKeyAdd();
        t->orderKeyAdd();  // a second add of the same record changes nothing
    }
    EXPECT_EQ(t->keyCount(), 4u);
    t->goTo(3);
    t->orderKeyRemove();
    // Writes to the records do not touch the order.
    t->goTo(7);
    t->put("NAME", Value("zzz"));
    t->appendBlank();
    t->put("NAME", Value("aaa"));
    t->commit();
    std::vector<uint32_t> walk = walkForward(*t);
    EXPECT_EQ(std::set<uint32_t>(walk.begin(), walk.end()), (std::set<uint32_t>{7, 41, 19}));
    t.reset();

    // The keys stay in the file; the flag makes it hand-filled again on the next open.
    t = openTable(dir / "H.DBF");
    auto again = db::NtxOrder::open(*t, dir / "AJOKER");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->handFilled());
    t->addOrder(std::move(again));
    t->setOrder(1);
    EXPECT_EQ(t->keyCount(), 3u);
    const std::string raw = tabletest::readFile(dir / "AJOKER.NTX");
    EXPECT_EQ(uint8_t(raw[0]) & 0x20, 0x20);
    EXPECT_EQ(raw[550], 1);
}

TEST(NtxOrder, SeekFindsPrefixesNumbersAndDatesAndAMissGoesToTheEnd) {
    ScratchDir dir;
    db::Table::create(dir / "S.DBF", kFields);
    auto t = openTable(dir / "S.DBF");
    struct Row {
        const char* name;
        double qty;
        Date day;
        bool flag;
    };
    const Row rows[] = {{"Schraube", 12.5, korvan::makeDate(2024, 3, 1), true},
                        {"Mutter", -3.25, korvan::makeDate(2023, 12, 31), false},
                        {"Scheibe", 0, Date{}, true},
                        {"Schraube", 99.99, korvan::makeDate(2024, 3, 1), false},
                        {"D\xC3\xBC"
                         "bel",
                         -100, korvan::makeDate(2020, 1, 1), true}};  // "Dübel" as UTF-8 bytes
    for (const auto& r : rows) {
        t->appendBlank();
        t->put("NAME", Value(r.name));
        t->put("QTY", Value(r.qty, 2));
        t->put("DAY", Value(r.day));
        t->put("FLAG", Value(r.flag));
    }
    t->commit();
    for (const char* key : {"NAME", "QTY", "DAY", "FLAG"}) {
        auto o = db::NtxOrder::create(*t, {dir / key, key});
        ASSERT_TRUE(o) << key;
        t->addOrder(std::move(o));
    }
    struct Case {
        int order;
        Value value;
        uint32_t recno;  // 0: a miss
    };
    const Case cases[] = {
        {1, Value("Schraube"), 1}, {1, Value("Sch"), 3},
        {1, Value("S"), 3},        {1, Value("Schrauben"), 0},
        {1, Value("Zange"), 0},    {1, Value("M"), 2},
        {2, Value(-3.25, 2), 2},   {2, Value(-100.0, 0), 5},
        {2, Value(12.5, 2), 1},    {2, Value(12.0, 0), 0},
        {2, Value(0.0, 0), 3},     {3, Value(korvan::makeDate(2024, 3, 1)), 1},
        {3, Value(Date{}), 3},     {3, Value(korvan::makeDate(2021, 1, 1)), 0},
        {4, Value(false), 2},      {4, Value(true), 1},
    };
    for (const auto& c : cases) {
        t->setOrder(c.order);
        const std::string key = ntx(*t, c.order)->seekKey(c.value);
        const bool found = t->seek(key);
        EXPECT_EQ(found, c.recno != 0) << "order " << c.order << " key '" << key << "'";
        EXPECT_EQ(t->found(), found);
        if (c.recno) {
            EXPECT_EQ(t->recNo(), c.recno) << "order " << c.order << " key '" << key << "'";
        } else {
            EXPECT_TRUE(t->eof()) << "order " << c.order << " key '" << key << "'";
        }
    }
}

TEST(NtxOrder, SeekAndCountsHonourTheFilter) {
    ScratchDir dir;
    db::Table::create(dir / "F.DBF", kFields);
    auto t = openTable(dir / "F.DBF");
    const std::pair<const char*, bool> rows[] = {
        {"Anna", false}, {"Berta", true}, {"Anna", true}, {"Carl", false}, {"Berta", false}};
    for (auto [n, f] : rows) {
        t->appendBlank();
        t->put("NAME", Value(n));
        t->put("FLAG", Value(f));
    }
    t->addOrder(db::NtxOrder::create(*t, {dir / "FN", "NAME"}));
    t->setOrder(1);
    t->setFilter([&] { return t->get("FLAG").logical(); }, "FLAG");
    EXPECT_EQ(walkForward(*t), (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(walkBackward(*t), (std::vector<uint32_t>{3, 2}));
    EXPECT_TRUE(t->seek("Berta"));
    EXPECT_EQ(t->recNo(), 2u);
    // The first Anna is hidden; the second one is the hit.
    EXPECT_TRUE(t->seek("Anna"));
    EXPECT_EQ(t->recNo(), 3u);
    EXPECT_FALSE(t->seek("Carl"));
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->count(), 2u);
    t->clearFilter();
    EXPECT_EQ(t->keyCount(), 5u);
}

TEST(NtxOrder, WildcardSeekWalksAllMatchesAndFillsAHitList) {
    ScratchDir dir;
    db::Table::create(dir / "J.DBF", kFields);
    auto t = openTable(dir / "J.DBF");
    for (const char* n : {"Rote Schuhe", "Schuhcreme", "blaue Schuhe", "Roter Hut", "Handschuh", "Schal"}) {
        t->appendBlank();
        t->put("NAME", Value(n));
    }
    t->addOrder(db::NtxOrder::create(*t, {dir / "J2", "UPPER(NAME)"}));
    t->addOrder(db::NtxOrder::create(*t, {dir / "JOK", "UPPER(NAME)", {}, false, true}));
    struct Case {
        const char* pattern;
        std::vector<uint32_t> hits;
    };
    const Case cases[] = {
        {"*SCHUH*", {3, 5, 1, 2}}, {"*ROT*SCHUH*", {1}}, {"SCH*", {6, 2}}, {"*HUT*", {4}}, {"*ZZZ*", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        t->setOrder(1);
        std::vector<uint32_t> got;
        for (bool f = db::ntxWildSeek(*t, c.pattern, false); f; f = db::ntxWildSeek(*t, c.pattern, true)) {
            got.push_back(t->recNo());
            t->order(2)->addKey(t->recNo(), t->record());
        }
        EXPECT_EQ(got, c.hits);
        EXPECT_TRUE(t->eof());
        // The hit list shows exactly the hits, in key order.
        t->setOrder(2);
        EXPECT_EQ(walkForward(*t), c.hits);
        for (uint32_t r : c.hits) {
            t->goTo(r);
            t->orderKeyRemove();
        }
        EXPECT_EQ(t->keyCount(), 0u);
    }
    // Under a filter the hidden matches are passed over.
    t->setOrder(1);
    t->setFilter([&] { return t->recNo() != 5 && t->recNo() != 1; }, "RECNO() != 5 .AND. RECNO() != 1");
    std::vector<uint32_t> got;
    for (bool f = db::ntxWildSeek(*t, "*SCHUH*", false); f; f = db::ntxWildSeek(*t, "*SCHUH*", true))
        got.push_back(t->recNo());
    EXPECT_EQ(got, (std::vector<uint32_t>{3, 2}));
    EXPECT_TRUE(t->eof());
}

TEST(NtxOrder, ForConditionKeepsOnlyTheRecordsThatPassIt) {
    ScratchDir dir;
    auto t = makeTable(dir / "FOR.DBF", 300, 6);
    auto o = db::NtxOrder::create(*t, {dir / "POS", "UPPER(NAME)", "QTY > 0 .AND. !DELETED()"});
    ASSERT_TRUE(o);
    t->addOrder(std::move(o));
    std::mt19937 rng(4);
    for (int round = 0; round < 3; ++round) {
        t->setOrder(1);
        std::vector<uint32_t> expected;
        for (uint32_t r = 1; r <= t->recCount(); ++r) {
            t->goTo(r);
            if (t->get("QTY").num() > 0 && !t->deleted()) expected.push_back(r);
        }
        t->setOrder(1);
        expectSortedWalk(*t, keyKinds()[0], walkForward(*t), expectedOrder(*t, keyKinds()[0], expected));
        EXPECT_EQ(ntx(*t, 1)->file().check(int64_t(expected.size())), "");
        // Changes move records into and out of the order.
        t->setOrder(0);
        for (int i = 0; i < 200; ++i) {
            t->goTo(1 + rng() % t->recCount());
            if (i % 5 == 0) {
                t->deleted() ? t->recall() : t->deleteRecord();
            } else {
                randomValues(*t, rng);
            }
        }
        t->commit();
    }
    const std::string raw = tabletest::readFile(dir / "POS.NTX");
    EXPECT_EQ(uint8_t(raw[0]) & 1, 1);
    EXPECT_EQ(std::string(raw.data() + 282), "QTY > 0 .AND. !DELETED()");
    t.reset();
    t = openTable(dir / "FOR.DBF");
    auto again = db::NtxOrder::open(*t, dir / "POS");
    ASSERT_TRUE(again);
    EXPECT_EQ(dynamic_cast<db::NtxOrder&>(*again).forText(), "QTY > 0 .AND. !DELETED()");
}

TEST(NtxOrder, TwoProcessesShareATableWithItsOrders) {
    ScratchDir dir;
    const fs::path file = dir / "SH.DBF";
    makeTable(file, 100, 1).reset();
    {
        auto t = openTable(file);
        t->addOrder(db::NtxOrder::create(*t, {dir / "SHN", "UPPER(NAME)"}));
        t->addOrder(db::NtxOrder::create(*t, {dir / "SHQ", "QTY"}));
    }
    auto t = openTable(file, db::Share::Shared);
    ASSERT_TRUE(t);
    t->addOrder(db::NtxOrder::open(*t, dir / "SHN"));
    t->addOrder(db::NtxOrder::open(*t, dir / "SHQ"));
    ASSERT_EQ(t->orderCount(), 2);
    t->setOrder(1);
    EXPECT_EQ(t->keyCount(), 100u);  // this station has its pages cached now

    auto station = [&](uint32_t seed) {
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::_exit([&] {
            auto s = openTable(file, db::Share::Shared);
            if (!s) return 1;
            s->addOrder(db::NtxOrder::open(*s, dir / "SHN"));
            s->addOrder(db::NtxOrder::open(*s, dir / "SHQ"));
            std::mt19937 rng(seed);
            for (int i = 0; i < 150; ++i) {
                s->appendBlank();
                randomValues(*s, rng);
                s->commit();
                s->unlockAll();
                const uint32_t r = 1 + rng() % 100;
                if (s->lockRecord(r)) {
                    s->goTo(r);
                    randomValues(*s, rng);
                    s->commit();
                    s->unlockRecord(r);
                }
            }
            return 0;
        }());
    };
    // Both stations write at the same time.
    const pid_t a = station(21), b = station(22);
    for (pid_t p : {a, b}) {
        int status = -1;
        ::waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // This station sees both stations' appends and changes in its orders.
    std::vector<uint32_t> all;
    for (uint32_t r = 1; r <= t->recCount(); ++r) all.push_back(r);
    ASSERT_EQ(all.size(), 400u);
    const auto kinds = keyKinds();
    t->setOrder(1);
    expectSortedWalk(*t, kinds[0], walkForward(*t), expectedOrder(*t, kinds[0], all));
    t->setOrder(2);
    expectSortedWalk(*t, kinds[1], walkForward(*t), expectedOrder(*t, kinds[1], all));
    EXPECT_EQ(t->keyCount(), 400u);
    EXPECT_EQ(ntx(*t, 1)->file().check(400), "");
    EXPECT_EQ(ntx(*t, 2)->file().check(400), "");
    EXPECT_GT(ntx(*t, 1)->file().changeCounter(), 100);
}

// A station that closes cleanly clears its "in use for writing" mark and then gives up the mark's
// lock. Another station reading the header just before the mark is cleared, and looking at the lock
// just after it was given up, must not take the closed writer for one that left in the middle of a
// change (and refuse the file).
TEST(NtxOrder, AStationClosingCleanlyIsNeverTakenForOneThatLeftWhileWriting) {
    ScratchDir dir;
    const fs::path file = dir / "CL.DBF";
    makeTable(file, 50, 3).reset();
    {
        auto t = openTable(file);
        t->addOrder(db::NtxOrder::create(*t, {dir / "CLN", "UPPER(NAME)"}));
    }
    auto t = openTable(file, db::Share::Shared);
    ASSERT_TRUE(t);
    t->addOrder(db::NtxOrder::open(*t, dir / "CLN"));
    t->setOrder(1);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit([&] {
            std::mt19937 rng(5);
            for (int i = 0; i < 300; ++i) {  // open, change one record (the mark is set), close
                auto s = openTable(file, db::Share::Shared);
                if (!s) return 1;
                s->addOrder(db::NtxOrder::open(*s, dir / "CLN"));
                const uint32_t r = 1 + rng() % 50;
                if (!s->lockRecord(r)) continue;
                s->goTo(r);
                randomValues(*s, rng);
                s->commit();
                s->unlockAll();
            }
            return 0;
        }());
    }
    int status = -1, reads = 0, refused = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        try {
            if (t->keyCount() != 50u) ++refused;
        } catch (const std::exception&) {
            ++refused;
        }
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(refused, 0) << "of " << reads << " reads";
    EXPECT_EQ(t->keyCount(), 50u);
    EXPECT_EQ(ntx(*t, 1)->file().check(50), "");
}

TEST(NtxOrder, DamagedOrForeignFilesAreReportedAndCanBeRebuilt) {
    ScratchDir dir;
    auto t = makeTable(dir / "D.DBF", 300, 4);
    ASSERT_TRUE(db::NtxOrder::create(*t, {dir / "DN", "UPPER(NAME)"}));
    ASSERT_TRUE(db::NtxOrder::create(*t, {dir / "DQ", "QTY"}));
    const std::string good = tabletest::readFile(dir / "DN.NTX");
    struct Case {
        const char* name;
        std::function<void()> spoil;
        int genCode;
    };
    const Case cases[] = {
        {"not an index", [&] { tabletest::writeFile(dir / "DN.NTX", "PK\x03\x04 something else entirely"); },
         korvan::gen::Corruption},
        {"key length of another expression",
         [&] {
             // A numeric order (8 bytes) whose header claims the 12-byte name key.
             std::string b = tabletest::readFile(dir / "DQ.NTX");
             std::fill(b.begin() + 22, b.begin() + 278, '\0');
             b.replace(22, 11, "UPPER(NAME)");
             tabletest::writeFile(dir / "DN.NTX", b);
         },
         korvan::gen::Corruption},
        {"truncated", [&] { tabletest::writeFile(dir / "DN.NTX", good.substr(0, good.size() - 3000)); },
         korvan::gen::Corruption},
        {"missing", [&] { fs::remove(dir / "DN.NTX"); }, korvan::gen::Open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        // The open that answers a status asks no handler and tells what the raising open raises.
        std::optional<korvan::ErrorRecord> failure;
        {
            int asked = 0;
            korvan::ScopedErrorHandler counting([&](korvan::ErrorRecord&) {
                ++asked;
                return korvan::ErrorAnswer::useDefault();
            });
            const db::NtxOrder::Opened quiet = db::NtxOrder::tryOpen(*t, dir / "DN");
            failure = quiet.status.failure;
            EXPECT_EQ(asked, 0);
            EXPECT_EQ(quiet.order == nullptr, failure.has_value());
            EXPECT_EQ(quiet.order == nullptr, !quiet.status.ok());
        }
        ErrorLog log;
        db::OrderPtr o = db::NtxOrder::open(*t, dir / "DN");
        if (failure) {
            EXPECT_FALSE(o);
            ASSERT_EQ(log.records.size(), 1u);
            EXPECT_EQ(failure->genCode, log.records[0].genCode);
            EXPECT_EQ(failure->subCode, log.records[0].subCode);
            EXPECT_EQ(failure->osCode, log.records[0].osCode);
            EXPECT_EQ(failure->operation, log.records[0].operation);
            EXPECT_EQ(failure->description, log.records[0].description);
            EXPECT_EQ(failure->fileName, log.records[0].fileName);
        }
        if (o) {
            // Some damage shows only when the pages are read.
            t->addOrder(std::move(o));
            t->setOrder(t->orderCount());
            walkForward(*t);
            t->clearOrders();
        }
        ASSERT_FALSE(log.records.empty());
        EXPECT_EQ(log.records[0].subSystem, "DBFNTX");
        EXPECT_EQ(log.records[0].genCode, c.genCode) << log.records[0].description;
        EXPECT_FALSE(log.records[0].description.empty());
        // The caller rebuilds the file and carries on.
        auto rebuilt = db::NtxOrder::create(*t, {dir / "DN", "UPPER(NAME)"});
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(dynamic_cast<db::NtxOrder&>(*rebuilt).file().check(300), "");
    }
}

// A page of the order that no tree holds, met by a walk through the table (a branch page that
// counts no keys, a leaf linking back to the root): the damage is raised, the walk gives no record
// out of its place, and the next open of the table's order builds it anew from the records.
TEST(NtxOrder, APageNoTreeHoldsIsRaisedNeverWalkedAndTheNextOpenRebuildsTheOrder) {
    using korvan::testsupport::ntxItem;
    using korvan::testsupport::ntxU16;
    using korvan::testsupport::ntxU32;
    auto put32 = [](std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
    };
    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
    };
    const Case cases[] = {
        {"a branch without keys",
         [](std::string& b) {
             const uint32_t root = ntxU32(b, 4);
             const uint32_t middle = ntxU32(b, ntxItem(b, root, ntxU16(b, root) / 2));
             b[middle] = b[middle + 1] = 0;
         }},
        {"a leaf linking back to the root",
         [&](std::string& b) {
             const uint32_t root = ntxU32(b, 4);
             const uint32_t leaf = korvan::testsupport::ntxLeaves(b).at(3);
             put32(b, ntxItem(b, leaf, ntxU16(b, leaf)), root);
         }},
    };
    constexpr int kRecords = 5000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<uint32_t> sound;
        {
            auto t = makeTable(dir / "R.DBF", kRecords, 17);
            db::OrderPtr o = db::NtxOrder::create(*t, {dir / "RN", "UPPER(NAME)"});
            ASSERT_TRUE(o);
            ASSERT_GE(korvan::testsupport::ntxLeafCount(dir / "RN.NTX"), 50u) << "a tree of three levels";
            t->addOrder(std::move(o));
            t->setOrder(1);
            sound = walkForward(*t);
            ASSERT_EQ(sound.size(), size_t(kRecords));
        }
        std::string b = readFile(dir / "RN.NTX");
        c.spoil(b);
        tabletest::writeFile(dir / "RN.NTX", b);
        {
            auto t = openTable(dir / "R.DBF");
            ErrorLog log;
            db::OrderPtr o = db::NtxOrder::open(*t, dir / "RN");
            ASSERT_TRUE(o);
            t->addOrder(std::move(o));
            t->setOrder(1);
            std::vector<uint32_t> walk;
            for (t->goTop(); !t->eof() && walk.size() <= sound.size(); t->skip(1)) walk.push_back(t->recNo());
            EXPECT_TRUE(log.has(korvan::gen::Corruption)) << "the walk met " << walk.size() << " records";
            EXPECT_LT(walk.size(), sound.size());
            size_t misplaced = 0;
            for (size_t i = 0; i < walk.size() && i < sound.size(); ++i) misplaced += walk[i] != sound[i];
            EXPECT_EQ(misplaced, 0u) << "records out of their place in the walk";
        }
        // The next open builds the order again: every record in its place, nothing raised.
        {
            auto t = openTable(dir / "R.DBF");
            ErrorLog log;
            db::OrderPtr o = db::NtxOrder::open(*t, dir / "RN");
            ASSERT_TRUE(o);
            EXPECT_EQ(dynamic_cast<db::NtxOrder&>(*o).file().check(kRecords), "");
            t->addOrder(std::move(o));
            t->setOrder(1);
            EXPECT_EQ(walkForward(*t), sound);
            EXPECT_TRUE(log.records.empty()) << log.records[0].description;
        }
    }
}

// Damage that no page shows on its own, in an order of 200,000 records (a tree of four levels): a
// child link that skips a level (a leaf where a branch belongs), two child links naming the same
// page, a leaf whose key count is one too low, and two key offsets of a leaf naming the same slot.
// Every seek answers the record the sound order answers or raises the damage; a walk gives records
// only in their order, each once, and raises the damage before it ends, in both directions. The
// next open builds the order anew from the records.
TEST(NtxOrder, DamageNoPageShowsAloneIsRaisedNeverAWrongAnswerAtTwoHundredThousandRecords) {
    using korvan::testsupport::ntxItem;
    using korvan::testsupport::ntxPut16;
    using korvan::testsupport::ntxPut32;
    using korvan::testsupport::ntxU16;
    using korvan::testsupport::ntxU32;
    constexpr uint32_t kRecords = 200000;
    ScratchDir dir;
    auto keyOf = [](uint32_t n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "K%08u", n);
        return std::string(buf);
    };
    // Keys in another order than the records: the walk in key order jumps about the table.
    std::vector<std::string> keys(kRecords + 1);
    {
        db::Table::create(dir / "B.DBF", {{"NAME", 'C', 12, 0}});
        auto t = openTable(dir / "B.DBF");
        const int name = t->fieldPos("NAME");
        for (uint32_t r = 1; r <= kRecords; ++r) {
            keys[r] = keyOf(uint32_t(uint64_t(r) * 7919 % 1000003));
            t->appendBlank();
            t->putText(name, keys[r]);
        }
        t->commit();
        ASSERT_TRUE(db::NtxOrder::create(*t, {dir / "BN", "NAME"}));
    }
    const std::string good = readFile(dir / "BN.NTX");
    // The sound order's walk, and each record's place in it.
    std::vector<uint32_t> sound(kRecords);
    for (uint32_t r = 1; r <= kRecords; ++r) sound[r - 1] = r;
    std::sort(sound.begin(), sound.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<size_t> place(kRecords + 1);
    for (size_t i = 0; i < sound.size(); ++i) place[sound[i]] = i;

    // Pages found through the file's own layout: a branch below the root, a branch above the
    // leaves below it, and a leaf below that, each in the middle of its page.
    const uint32_t root = ntxU32(good, 4);
    auto child = [&](const std::string& b, uint32_t page, unsigned i) { return ntxU32(b, ntxItem(b, page, i)); };
    const uint32_t upper = child(good, root, ntxU16(good, root) / 2);
    const uint32_t lower = child(good, upper, ntxU16(good, upper) / 2);
    const uint32_t leaf = child(good, lower, ntxU16(good, lower) / 2);
    ASSERT_NE(child(good, lower, 0), 0u) << "a tree of four levels";
    ASSERT_EQ(child(good, leaf, 0), 0u) << "a tree of four levels";
    ASSERT_GE(ntxU16(good, leaf), 4u);
    // The record of a leaf's first key: the damage lies about it.
    const uint32_t nearRecord = ntxU32(good, ntxItem(good, leaf, 0) + 4);

    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
    };
    const Case cases[] = {
        {"a child link that skips a level",
         [&](std::string& b) {
             // The branch below the root leads straight to a leaf: the rest of the branch below is lost.
             ntxPut32(b, ntxItem(b, upper, ntxU16(b, upper) / 2), child(b, lower, 0));
         }},
        {"two child links naming the same page",
         [&](std::string& b) {
             const unsigned i = ntxU16(b, lower) / 2;
             ntxPut32(b, ntxItem(b, lower, i + 1), child(b, lower, i));
         }},
        {"a leaf's key count one too low", [&](std::string& b) { ntxPut16(b, leaf, ntxU16(b, leaf) - 1); }},
        {"two key offsets naming the same slot",
         [&](std::string& b) { ntxPut16(b, leaf + 2 + 2 * 2, ntxU16(b, leaf + 2 + 2 * 1)); }},
    };
    // The records whose keys a seek asks for: every record about the damage, and every 97th.
    std::vector<uint32_t> sought;
    for (size_t i = 0; i < sound.size(); ++i) {
        const size_t from = place[nearRecord];
        if (i % 97 == 0 || (i + 3000 >= from && i <= from + 3000)) sought.push_back(sound[i]);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = good;
        c.spoil(b);
        tabletest::writeFile(dir / "BN.NTX", b);
        {
            ErrorLog log;
            auto t = openOrdered(dir / "B.DBF", dir / "BN");
            ASSERT_EQ(t->orderCount(), 1);
            size_t wrong = 0, raised = 0;
            for (uint32_t r : sought) {
                const size_t before = log.records.size();
                const bool found = t->seek(keys[r].substr(0, 9));
                if (log.records.size() != before) {
                    EXPECT_TRUE(log.has(korvan::gen::Corruption));
                    ++raised;
                } else if (!found || t->recNo() != r) {
                    ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0u) << "seeks answered a wrong record (" << raised << " raised the damage)";
            // The walks: records in their order, each once, and the damage raised before the end.
            for (const int step : {1, -1}) {
                SCOPED_TRACE(step > 0 ? "forward" : "backward");
                const size_t before = log.records.size();
                std::vector<uint32_t> walk;
                for (step > 0 ? t->goTop() : t->goBottom(); !t->eof() && !t->bof() && walk.size() <= sound.size();
                     t->skip(step))
                    walk.push_back(t->recNo());
                EXPECT_GT(log.records.size(), before) << "the walk met " << walk.size() << " records";
                size_t misplaced = 0;
                for (size_t i = 1; i < walk.size(); ++i)
                    misplaced += step > 0 ? place[walk[i]] <= place[walk[i - 1]] : place[walk[i]] >= place[walk[i - 1]];
                EXPECT_EQ(misplaced, 0u) << "records out of their order or twice in the walk of " << walk.size();
            }
            EXPECT_TRUE(log.has(korvan::gen::Corruption));
        }
        // The next open builds the order anew: every record in its place, every seek right, nothing raised.
        {
            ErrorLog log;
            auto t = openOrdered(dir / "B.DBF", dir / "BN");
            ASSERT_EQ(t->orderCount(), 1);
            EXPECT_EQ(dynamic_cast<db::NtxOrder&>(*t->order(1)).file().check(kRecords), "");
            EXPECT_EQ(walkForward(*t), sound);
            size_t wrong = 0;
            for (uint32_t r : sought) wrong += !t->seek(keys[r].substr(0, 9)) || t->recNo() != r;
            EXPECT_EQ(wrong, 0u);
            EXPECT_TRUE(log.records.empty()) << log.records[0].description;
        }
    }
}

TEST(NtxOrder, AnIndependentReaderWalksAndSeeksOurFiles) {
    ScratchDir dir;
    auto t = makeTable(dir / "PY.DBF", 3000, 8);
    t->addOrder(db::NtxOrder::create(*t, {dir / "PYN", "UPPER(NAME)"}));
    t->addOrder(db::NtxOrder::create(*t, {dir / "PYQ", "QTY"}));
    // Maintenance splits and merges pages; the reader must still agree.
    t->setOrder(0);
    std::mt19937 rng(1);
    for (int i = 0; i < 1500; ++i) {
        if (i % 3 == 0) {
            t->appendBlank();
        } else {
            t->goTo(1 + rng() % t->recCount());
        }
        randomValues(*t, rng);
    }
    t->commit();
    t.reset();
    // A reader written from the format description alone: header, page walk, descent for a seek.
    const std::string script = R"PY(
import struct
d = ")PY" + dir.path().string() +
                               R"PY("
def walk(path):
    b = open(path, "rb").read()
    sig, ver, root, free, item, klen, dec, maxi, half = struct.unpack_from("<HHIIHHHHH", b, 0)
    out = []
    def page(off, depth):
        assert depth < 30
        n = struct.unpack_from("<H", b, off)[0]
        offs = struct.unpack_from("<%dH" % (maxi + 1), b, off + 2)
        for i in range(n + 1):
            it = off + offs[i]
            child, rec = struct.unpack_from("<II", b, it)
            if child:
                page(child, depth + 1)
            if i < n:
                out.append((b[it + 8: it + 8 + klen], rec))
    page(root, 0)
    return b, root, maxi, klen, out
def seek(b, root, maxi, klen, key):
    off, best = root, None
    while off:
        n = struct.unpack_from("<H", b, off)[0]
        offs = struct.unpack_from("<%dH" % (maxi + 1), b, off + 2)
        lo, hi = 0, n
        while lo < hi:
            mid = (lo + hi) // 2
            if b[off + offs[mid] + 8: off + offs[mid] + 8 + len(key)] < key: lo = mid + 1
            else: hi = mid
        if lo < n: best = off + offs[lo]
        off = struct.unpack_from("<I", b, off + offs[lo])[0]
    if best is None or b[best + 8: best + 8 + len(key)] != key: return 0
    return struct.unpack_from("<I", b, best + 4)[0]
def numkey(v):
    s = ("%8.2f" % v).replace(" ", "0")
    if "-" in s:
        s = s.replace("-", "0")
        s = "".join(chr(92 - ord(c)) if c.isdigit() else c for c in s)
    return s.encode()
# Records in file order: dbfread gives live and deleted separately, so index by position instead.
raw = open(d + "/PY.DBF", "rb").read()
hl, rl = struct.unpack_from("<HH", raw, 8)
cnt = struct.unpack_from("<I", raw, 4)[0]
def rec(i):
    o = hl + (i - 1) * rl
    return raw[o: o + rl]
names = {i: rec(i)[1:13].decode("cp850").upper().encode("cp850") for i in range(1, cnt + 1)}
qtys = {i: float(rec(i)[13:21].strip() or b"0") for i in range(1, cnt + 1)}
problems = 0
for path, keyof in ((d + "/PYN.NTX", lambda i: names[i]), (d + "/PYQ.NTX", lambda i: numkey(qtys[i]))):
    b, root, maxi, klen, keys = walk(path)
    if sorted(r for k, r in keys) != list(range(1, cnt + 1)): problems += 1; print("records differ", path)
    for k, r in keys:
        if k != keyof(r): problems += 1; print("key of", r, k, keyof(r)); break
    if [k for k, r in keys] != sorted(k for k, r in keys): problems += 1; print("order", path)
    for i in range(1, cnt + 1, 37):
        r = seek(b, root, maxi, klen, keyof(i))
        if r == 0 or keyof(r) != keyof(i): problems += 1; print("seek", i, r)
print("problems", problems, "records", cnt)
)PY";
    int status = 0;
    const std::string out = tabletest::runPython(script, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("problems 0 records 3500"), std::string::npos) << out;
}

TEST(NtxKeyExpr, DirectKeysEqualTheEvaluatorsOnOddRecordBytes) {
    // A layout with every field kind, filled with bytes other writers leave behind.
    const std::vector<db::FieldInfo> fields = {
        {"NAME", 'C', 12, 0, 1}, {"QTY", 'N', 8, 2, 13}, {"DAY", 'D', 8, 0, 21},
        {"FLAG", 'L', 1, 0, 29}, {"LOC", 'N', 8, 0, 30}, {"CODE", 'C', 5, 0, 38},
    };
    const int recLen = 43;
    const char8_t* names[] = {u8"äpfel müller", u8"Birne",           u8"            ", u8"ÿ\x01zz",
                              u8"abcdefghijkl", u8"`az{@AZ[~\x7f_x", u8"müllerabcdef", u8"0123456789yz"};
    const char* qtys[] = {"   12.50", "   -3.25", "        ", "********", "5       ",
                          "00000005", "  -0.001", "1e5     ", "  999999"};
    const char* days[] = {"20240229", "20230229", "        ", "00000000", "2024023X", "19991231", "99991231"};
    const char* flags[] = {"T", "F", " ", "?", "y", "n"};
    const char* locs[] = {"       5", "     999", "    1000", "        ", "      -1",
                          "   12345", "00000005", "       0", "00000000", "     +12",
                          "  12 34 ", "5       ", "     -0 ", "  0001.0", "000001000"};
    const char8_t* codes[] = {u8"ab1 ", u8"ZZZZZ", u8"     ", u8"ßüöäé"};
    const char* keys[] = {"NAME",
                          "UPPER(NAME)",
                          "tt->name+STR(tt->loc,3)",
                          "STR(LOC,3)+NAME",
                          "QTY",
                          "LOC",
                          "DAY",
                          "FLAG",
                          "DTOS(DAY)+UPPER(CODE)",
                          "UPPER(CODE+LEFT(NAME,4))",
                          "LEFT(NAME,20)",
                          "UPPER(tt->CODE)+UPPER(tt->name)",
                          "STR(QTY,10,3)+CODE",
                          "LEFT(UPPER(NAME)+CODE,14)",
                          "UPPER(NAME+CODE)",
                          "STR(LOC,5)+CODE",
                          "STR(LOC,1)+CODE"};
    std::mt19937 rng(2);
    std::vector<std::string> records;
    for (int i = 0; i < 400; ++i) {
        std::string r(size_t(recLen), ' ');
        auto put = [&](const db::FieldInfo& f, std::u8string_view v) {
            const std::string bytes = korvan::cp(v);
            r.replace(f.offset, f.length, (bytes + std::string(f.length, ' ')).substr(0, f.length));
        };
        put(fields[0], names[rng() % std::size(names)]);
        put(fields[1], korvan::utf8Of(qtys[rng() % std::size(qtys)]));
        put(fields[2], korvan::utf8Of(days[rng() % std::size(days)]));
        put(fields[3], korvan::utf8Of(flags[rng() % std::size(flags)]));
        put(fields[4], korvan::utf8Of(locs[rng() % std::size(locs)]));
        put(fields[5], codes[rng() % std::size(codes)]);
        records.push_back(r);
    }
    for (const char* text : keys) {
        SCOPED_TRACE(text);
        db::KeyExpr direct, evaluated;
        ASSERT_TRUE(direct.compile(text, "", "TT", fields, recLen, true)) << direct.error().description;
        ASSERT_TRUE(evaluated.compile(text, "", "TT", fields, recLen, false)) << evaluated.error().description;
        EXPECT_TRUE(direct.direct());
        ASSERT_EQ(direct.type(), evaluated.type());
        ASSERT_EQ(direct.length(), evaluated.length());
        std::string a(size_t(direct.length()), '?'), b(size_t(direct.length()), '?');
        for (size_t i = 0; i < records.size(); ++i) {
            ASSERT_TRUE(direct.key(records[i].data(), uint32_t(i + 1), a.data()));
            ASSERT_TRUE(evaluated.key(records[i].data(), uint32_t(i + 1), b.data()));
            ASSERT_EQ(a, b) << "record '" << records[i] << "'";
        }
    }
}

TEST(NtxOrder, OrdersOfAnEmptyTableGrowWithItsAppends) {
    ScratchDir dir;
    db::Table::create(dir / "E.DBF", kFields);
    auto t = openTable(dir / "E.DBF");
    auto built =
        db::NtxOrder::createAll(*t, {{dir / "EN", "UPPER(NAME)"}, {dir / "EQ", "QTY"}, {dir / "EU", "GRP", {}, true}});
    for (auto& o : built) {
        ASSERT_TRUE(o);
        t->addOrder(std::move(o));
    }
    EXPECT_EQ(fs::file_size(dir / "EN.NTX"), 2048u);
    t->setOrder(1);
    t->goTop();
    EXPECT_TRUE(t->eof());
    EXPECT_FALSE(t->seek("A"));
    std::mt19937 rng(12);
    for (int i = 0; i < 700; ++i) {
        t->appendBlank();
        randomValues(*t, rng);
    }
    t->commit();
    std::vector<uint32_t> all;
    for (uint32_t r = 1; r <= 700; ++r) all.push_back(r);
    const auto kinds = keyKinds();
    for (int k = 0; k < 2; ++k) {
        t->setOrder(k + 1);
        expectSortedWalk(*t, kinds[size_t(k)], walkForward(*t), expectedOrder(*t, kinds[size_t(k)], all));
        EXPECT_EQ(ntx(*t, k + 1)->file().check(700), "");
    }
    t->setOrder(3);
    EXPECT_EQ(t->keyCount(), 3u);  // groups A, B and C
}

TEST(NtxOrder, ABuildReportsProgressPerRecordAndCanBeBrokenOff) {
    ScratchDir dir;
    auto t = makeTable(dir / "P.DBF", 30000, 9);
    t->goTo(17);
    std::vector<uint32_t> seen;
    auto o = db::NtxOrder::create(*t, {dir / "PN", "UPPER(NAME)"}, [&](size_t order, uint32_t recno, uint32_t count) {
        EXPECT_EQ(order, 0u);
        EXPECT_EQ(count, 30000u);
        seen.push_back(recno);
    });
    ASSERT_TRUE(o);
    ASSERT_EQ(seen.size(), 30000u);
    for (uint32_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i + 1);
    EXPECT_EQ(t->recNo(), 17u);  // the table keeps its record
    // A callback that breaks out (the user cancels) ends the build without a file and without a hang.
    struct Cancel {};
    EXPECT_THROW(db::NtxOrder::createAll(*t, {{dir / "C1", "UPPER(NAME)"}, {dir / "C2", "QTY"}},
                                         [](size_t, uint32_t recno, uint32_t) {
                                             if (recno == 20000) throw Cancel{};
                                         }),
                 Cancel);
    EXPECT_FALSE(fs::exists(dir / "C1.NTX"));
    EXPECT_EQ(t->recNo(), 17u);
}

TEST(NtxOrder, OrdersBuiltFromSortedRunsAreTheFilesOfABuildInOneRun) {
    // A build holding fewer keys in memory than the table has sorts them in runs, writes the runs
    // aside and merges them; the files must be byte for byte those of a build that sorts all keys at
    // once: equal keys in record order, the first record of a unique key, the same pages.
    const std::vector<db::NtxOrderSpec> specs = {
        {"N", "UPPER(NAME)"},           {"Q", "QTY"},           {"D", "DTOS(DAY)+NAME"},
        {"U", "UPPER(NAME)", {}, true}, {"G", "GRP", {}, true}, {"F", "NAME+GRP", "QTY > 0"},
    };
    struct Case {
        int records;
        size_t runBytes;  // of the small build; 1 gives the smallest run (64 keys)
    };
    const Case cases[] = {{64, 1}, {65, 1}, {2560, 1}, {5003, 1}, {5003, 20000}, {20000, 60000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records, runs of " + std::to_string(c.runBytes) + " bytes");
        ScratchDir dir;
        fs::create_directories(dir / "one");
        fs::create_directories(dir / "runs");
        auto t = makeTable(dir / "R.DBF", c.records, uint32_t(c.records));
        auto in = [&](const char* sub) {
            std::vector<db::NtxOrderSpec> s = specs;
            for (auto& d : s) d.file = dir / sub / d.file;
            return s;
        };
        for (auto& o : db::NtxOrder::createAll(*t, in("one"))) ASSERT_TRUE(o);
        for (auto& o : db::NtxOrder::createAll(*t, in("runs"), {}, c.runBytes)) ASSERT_TRUE(o);
        for (const auto& d : specs) {
            const std::string name = d.file.string() + ".NTX";
            const std::string one = readFile(dir / "one" / name);
            ASSERT_GT(one.size(), 1024u) << name;
            EXPECT_TRUE(one == readFile(dir / "runs" / name)) << name << " differs";
        }
        // And the merged files are sound trees over the right number of keys.
        auto order = db::NtxOrder::open(*t, dir / "runs" / "N.NTX");
        ASSERT_TRUE(order);
        EXPECT_EQ(dynamic_cast<db::NtxOrder&>(*order).file().check(c.records), "");
    }
}

TEST(NtxOrder, OnlyAnOrderWhoseKeyMovesIsMarkedAsBeingWritten) {
    // Changes of fields outside every key (a count) leave the order files alone: no "in use for
    // writing" mark is written, so no order file is synced for them. A change that moves a key marks
    // that order before the record reaches the file, as a crash must then be found by the next open.
    for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
        SCOPED_TRACE(share == db::Share::Shared ? "shared" : "exclusive");
        ScratchDir dir;
        const std::vector<db::NtxOrderSpec> specs = {
            {dir / "MN", "UPPER(NAME)"}, {dir / "MQ", "QTY"}, {dir / "MF", "GRP", "QTY > 0"}};
        {
            auto t = makeTable(dir / "M.DBF", 300, 5);
            for (auto& o : db::NtxOrder::createAll(*t, specs)) ASSERT_TRUE(o);
        }
        auto marks = [&](const char* file) {
            return readFile(dir / file).substr(1024 - 32, 32) != std::string(32, '\0');
        };
        auto t = openTable(dir / "M.DBF", share);
        for (const auto& d : specs) t->addOrder(db::NtxOrder::open(*t, d.file));
        for (uint32_t r : {3u, 4u, 5u}) {
            t->goTo(r);
            ASSERT_TRUE(t->lockRecord());
            t->put("FLAG", Value(!t->get("FLAG").logical()));
            t->put("NAME", t->get("NAME"));  // the same bytes again
            t->deleteRecord();
        }
        t->commit();
        EXPECT_FALSE(marks("MN.NTX"));
        EXPECT_FALSE(marks("MQ.NTX"));
        EXPECT_FALSE(marks("MF.NTX"));
        // QTY moves its own key and may move the record into or out of the FOR order.
        t->goTo(7);
        ASSERT_TRUE(t->lockRecord());
        t->put("QTY", Value(t->get("QTY").num() > 0 ? -1.0 : 1.0, 2));
        t->commit();
        EXPECT_FALSE(marks("MN.NTX"));
        EXPECT_TRUE(marks("MQ.NTX"));
        EXPECT_TRUE(marks("MF.NTX"));
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(ntx(*t, n)->file().check(), "") << n;
        t.reset();
        EXPECT_FALSE(marks("MQ.NTX"));  // a clean close takes the marks away
        EXPECT_FALSE(marks("MF.NTX"));
    }
}

TEST(NtxOrder, CountIsTheNumberOfRecordsTheControllingOrderShowsThroughTheFilter) {
    // count() may read the records in record order when the controlling order shows each of them
    // once; an order that leaves records out (unique, FOR condition, hand-filled) is walked itself.
    ScratchDir dir;
    auto t = makeTable(dir / "C.DBF", 600, 21);
    const std::vector<db::NtxOrderSpec> specs = {{dir / "CN", "UPPER(NAME)"},
                                                 {dir / "CU", "UPPER(NAME)", {}, true},
                                                 {dir / "CF", "NAME", "QTY > 0"},
                                                 {dir / "CH", "NAME", {}, false, true}};
    for (auto& o : db::NtxOrder::createAll(*t, specs)) t->addOrder(std::move(o));
    t->goTo(9);
    ntx(*t, 4)->addKey(9, t->record());
    t->goTo(10);
    ntx(*t, 4)->addKey(10, t->record());
    auto walked = [&] {
        uint32_t n = 0;
        for (t->goTop(); !t->eof(); t->skip(1)) ++n;
        return n;
    };
    for (bool filtered : {false, true}) {
        if (filtered) t->setFilter([&] { return t->get("FLAG").logical(); }, "FLAG");
        else t->clearFilter();
        for (int order = 0; order <= 4; ++order) {
            SCOPED_TRACE("order " + std::to_string(order) + (filtered ? ", filtered" : ""));
            t->setOrder(order);
            const uint32_t expected = walked();
            t->goTo(17);
            EXPECT_EQ(t->count(), expected);
            EXPECT_EQ(t->recNo(), 17u);  // the position stays
        }
    }
    t->clearFilter();
    t->setOrder(0);
    EXPECT_EQ(t->count(), 600u);
    t->setOrder(4);
    EXPECT_EQ(t->count(), 2u);
}
