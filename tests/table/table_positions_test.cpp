// Positions with and without the filter (scroll bars, percentages) and the wildcard seek, over a
// small table with an NTX order on UPPER(NAME), a hand-filled order and a filter on FLAG.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/table/ntxorder.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace gen = korvan::gen;
using korvan::Value;
using tabletest::ErrorLog;
using tabletest::ScratchDir;

namespace {

// Records 1..9 and their place in the order UPPER(NAME) (equal keys in record order):
//   ALPHA 2, BRAVO 4, CHARLIE 3, CHARLIE 8, CHARLIE 9, DELTA 1, ECHO 5, FOXTROT 6, GOLF 7.
// FLAG lets 1, 3, 4, 6 and 9 through; in key order that is 4, 3, 9, 1, 6.
const std::pair<const char*, bool> kRows[] = {
    {"Delta", true},   {"alpha", false}, {"Charlie", true},  {"bravo", true},   {"Echo", false},
    {"foxtrot", true}, {"Golf", false},  {"CHARLIE", false}, {"charlie", true},
};

enum class Filter { None, Flag, Nothing };

// The current record's NAME without its padding.
std::string nameOf(db::Table& t) {
    std::string n = t.get("NAME").text();
    return n.substr(0, n.find_last_not_of(' ') + 1);
}

struct Fixture {
    ScratchDir dir;
    std::unique_ptr<db::Table> t;

    Fixture() {
        db::Table::create(dir / "POS.DBF", {{"NAME", 'C', 12}, {"FLAG", 'L'}});
        bool refused = false;
        t = db::OpenForTests::open(dir / "POS.DBF", db::Share::Exclusive, false, "POS", refused);
        for (auto [name, flag] : kRows) {
            t->appendBlank();
            t->put("NAME", Value(name));
            t->put("FLAG", Value(flag));
        }
        t->addOrder(db::NtxOrder::create(*t, {dir / "POSNAME", "UPPER(NAME)"}));
        // A hand-filled order holding DELTA 1, ALPHA 2, CHARLIE 3 and CHARLIE 8: in key order 2, 3, 8, 1.
        t->addOrder(db::NtxOrder::create(*t, {dir / "POSHAND", "UPPER(NAME)", {}, false, true}));
        for (uint32_t r : {1u, 2u, 3u, 8u}) {
            t->goTo(r);
            t->order(2)->addKey(r, t->record());
        }
    }

    void filter(Filter f) {
        db::Table& tt = *t;
        switch (f) {
        case Filter::None: tt.clearFilter(); break;
        case Filter::Flag: tt.setFilter([&tt] { return tt.get("FLAG").logical(); }, "FLAG"); break;
        case Filter::Nothing: tt.setFilter([] { return false; }, ".F."); break;
        }
    }

    // The records a walk of wild seeks reaches: from the top, then continuing to the end.
    std::vector<uint32_t> wildHits(const char* pattern) {
        std::vector<uint32_t> hits;
        for (bool f = t->wildSeek(pattern, false); f; f = t->wildSeek(pattern, true)) {
            EXPECT_TRUE(t->found());
            EXPECT_FALSE(t->eof());
            hits.push_back(t->recNo());
            if (hits.size() > 20) break;  // a continuation that never ends
        }
        EXPECT_FALSE(t->found()) << pattern;
        EXPECT_TRUE(t->eof()) << pattern;
        return hits;
    }
};

}  // namespace

TEST(TablePositions, KeyNumbersWithAndWithoutTheFilter) {
    Fixture fx;
    db::Table& t = *fx.t;
    struct Case {
        int order;
        Filter filter;
        uint32_t recno, keyNo, filteredKeyNo;
    };
    const Case cases[] = {
        // Key order, filter on FLAG: hidden records have no filtered position.
        {1, Filter::Flag, 4, 2, 1},
        {1, Filter::Flag, 3, 3, 2},
        {1, Filter::Flag, 9, 5, 3},
        {1, Filter::Flag, 1, 6, 4},
        {1, Filter::Flag, 6, 8, 5},
        {1, Filter::Flag, 2, 1, 0},
        {1, Filter::Flag, 8, 4, 0},
        {1, Filter::Flag, 7, 9, 0},
        // Without a filter both are the key position.
        {1, Filter::None, 2, 1, 1},
        {1, Filter::None, 8, 4, 4},
        {1, Filter::None, 7, 9, 9},
        // A filter that hides everything.
        {1, Filter::Nothing, 3, 3, 0},
        // Record order.
        {0, Filter::Flag, 1, 1, 1},
        {0, Filter::Flag, 4, 4, 3},
        {0, Filter::Flag, 9, 9, 5},
        {0, Filter::Flag, 5, 5, 0},
        {0, Filter::None, 7, 7, 7},
        // The hand-filled order: 2, 3, 8, 1; record 4 is not in it at all.
        {2, Filter::Flag, 3, 2, 1},
        {2, Filter::Flag, 1, 4, 2},
        {2, Filter::Flag, 8, 3, 0},
        {2, Filter::Flag, 4, 0, 0},
        {2, Filter::None, 1, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " filter " + std::to_string(int(c.filter)) + " record " +
                     std::to_string(c.recno));
        t.setOrder(c.order);
        fx.filter(c.filter);
        t.goTo(c.recno);
        EXPECT_EQ(t.keyNo(), c.keyNo);
        EXPECT_EQ(t.filteredKeyNo(), c.filteredKeyNo);
        // The walk leaves the table where it was.
        EXPECT_EQ(t.recNo(), c.recno);
        EXPECT_FALSE(t.eof());
        EXPECT_EQ(nameOf(t), kRows[c.recno - 1].first);
    }
    // At the end of the file there is no position.
    t.setOrder(1);
    fx.filter(Filter::Flag);
    t.goTo(t.recCount() + 1);
    EXPECT_EQ(t.keyNo(), 0u);
    EXPECT_EQ(t.filteredKeyNo(), 0u);
    EXPECT_TRUE(t.eof());
}

TEST(TablePositions, KeyCountsWithAndWithoutTheFilter) {
    Fixture fx;
    db::Table& t = *fx.t;
    struct Case {
        int order;
        Filter filter;
        uint32_t keyCount, filteredKeyCount;
    };
    const Case cases[] = {
        {1, Filter::Flag, 9, 5}, {1, Filter::None, 9, 9}, {1, Filter::Nothing, 9, 0},
        {0, Filter::Flag, 9, 5}, {0, Filter::None, 9, 9}, {0, Filter::Nothing, 9, 0},
        {2, Filter::Flag, 4, 2}, {2, Filter::None, 4, 4}, {2, Filter::Nothing, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " filter " + std::to_string(int(c.filter)));
        t.setOrder(c.order);
        fx.filter(c.filter);
        t.goTo(5);
        EXPECT_EQ(t.keyCount(), c.keyCount);
        EXPECT_EQ(t.filteredKeyCount(), c.filteredKeyCount);
        EXPECT_EQ(t.recNo(), 5u);
        EXPECT_EQ(nameOf(t), "Echo");
    }
}

TEST(TablePositions, FilteredPositionsFollowEveryChangeAtOnce) {
    Fixture fx;
    db::Table& t = *fx.t;
    t.setOrder(1);
    fx.filter(Filter::Flag);
    t.goTo(4);
    ASSERT_EQ(t.filteredKeyNo(), 1u);
    ASSERT_EQ(t.filteredKeyCount(), 5u);
    // ALPHA (record 2) becomes visible while it is still the pending change of the current record.
    t.goTo(2);
    t.put("FLAG", Value(true));
    EXPECT_EQ(t.filteredKeyNo(), 1u);
    EXPECT_EQ(t.filteredKeyCount(), 6u);
    t.goTo(4);
    EXPECT_EQ(t.filteredKeyNo(), 2u);
    // A renamed record moves: BRAVO becomes ZULU, after GOLF.
    t.put("NAME", Value("Zulu"));
    EXPECT_EQ(t.keyNo(), 9u);
    EXPECT_EQ(t.filteredKeyNo(), 6u);
    // Another filter is counted anew, nothing is kept from the last one.
    t.setFilter([&t] { return nameOf(t).size() == 4; }, "LEN(TRIM(NAME)) = 4");
    EXPECT_EQ(t.filteredKeyCount(), 3u);  // ECHO, GOLF, ZULU
    EXPECT_EQ(t.filteredKeyNo(), 3u);
    EXPECT_EQ(t.recNo(), 4u);
}

TEST(TablePositions, WildSeekWalksTheMatchesTheFilterLetsThrough) {
    Fixture fx;
    db::Table& t = *fx.t;
    struct Case {
        int order;
        const char* pattern;
        std::vector<uint32_t> all, flagged;
    };
    const Case cases[] = {
        {1, "*O*", {4, 5, 6, 7}, {4, 6}},
        {1, "CH*", {3, 8, 9}, {3, 9}},
        {1, "*", {2, 4, 3, 8, 9, 1, 5, 6, 7}, {4, 3, 9, 1, 6}},
        {1, "?LPHA*", {2}, {}},
        {1, "*T*", {1, 6}, {1, 6}},
        {1, "*R*", {4, 3, 8, 9, 6}, {4, 3, 9, 6}},
        {1, "*A", {2, 1}, {1}},  // the padding does not count as part of the key
        {1, "GOLF", {7}, {}},
        {1, "GOLF????????", {7}, {}},  // nor does it stop a pattern that covers it
        {1, "GOLF?", {}, {}},
        {1, "X*", {}, {}},
        {2, "CH*", {3, 8}, {3}},
        {2, "*", {2, 3, 8, 1}, {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("order ") + std::to_string(c.order) + " pattern " + c.pattern);
        t.setOrder(c.order);
        fx.filter(Filter::None);
        EXPECT_EQ(fx.wildHits(c.pattern), c.all);
        fx.filter(Filter::Flag);
        EXPECT_EQ(fx.wildHits(c.pattern), c.flagged);
        fx.filter(Filter::Nothing);
        EXPECT_EQ(fx.wildHits(c.pattern), std::vector<uint32_t>{});
    }
}

TEST(TablePositions, WildSeekStartsOverOrContinuesFromTheCurrentRecord) {
    Fixture fx;
    db::Table& t = *fx.t;
    t.setOrder(1);
    struct Case {
        Filter filter;
        uint32_t from;  // 0: the end of the file
        bool continuing;
        const char* pattern;
        uint32_t hit;  // 0: a miss
    };
    const Case cases[] = {
        {Filter::None, 1, true, "*O*", 5},   // after DELTA: ECHO
        {Filter::Flag, 1, true, "*O*", 6},   // ECHO is hidden: FOXTROT
        {Filter::None, 1, false, "*O*", 4},  // from the top: BRAVO
        {Filter::Flag, 8, true, "CH*", 9},   // from a hidden record among equal keys
        {Filter::None, 3, true, "CH*", 8},    {Filter::None, 9, true, "CH*", 0},  // the last CHARLIE: no more
        {Filter::None, 7, true, "*", 0},                                          // GOLF is the last key
        {Filter::None, 0, true, "CH*", 3},     // at the end a continuation starts at the top
        {Filter::None, 4, true, "ALPHA*", 0},  // the only match lies before the current record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " from " + std::to_string(c.from) +
                     (c.continuing ? " continuing" : " from the top"));
        fx.filter(c.filter);
        t.goTo(c.from == 0 ? t.recCount() + 1 : c.from);
        EXPECT_EQ(t.wildSeek(c.pattern, c.continuing), c.hit != 0);
        EXPECT_EQ(t.found(), c.hit != 0);
        EXPECT_EQ(t.eof(), c.hit == 0);
        if (c.hit != 0) {
            EXPECT_EQ(t.recNo(), c.hit);
        }
    }
}

TEST(TablePositions, WildSeekSetsTheFoundFlagAndNeedsAnIndexOrder) {
    Fixture fx;
    db::Table& t = *fx.t;
    t.setOrder(1);
    ASSERT_TRUE(t.seek("DELTA"));
    EXPECT_FALSE(t.wildSeek("X*"));
    EXPECT_FALSE(t.found());
    EXPECT_TRUE(t.eof());
    EXPECT_TRUE(t.wildSeek("*LF*"));
    EXPECT_TRUE(t.found());
    EXPECT_EQ(t.recNo(), 7u);
    // A plain seek that misses clears the flag again.
    EXPECT_FALSE(t.seek("ZZ"));
    EXPECT_FALSE(t.found());

    // Record order has no keys to search: an error, and the table stays where it was.
    t.setOrder(0);
    t.goTo(3);
    ErrorLog log;
    EXPECT_FALSE(t.wildSeek("*"));
    EXPECT_TRUE(log.has(gen::NoOrder));
    EXPECT_FALSE(t.found());
    EXPECT_EQ(t.recNo(), 3u);
    EXPECT_FALSE(t.eof());
}
