// Moving through a table: record order, filters, deletion, zap, and key order through an order.

#include <map>

#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// A table of n records whose field N holds 1..n and NAME a text given per record.
std::unique_ptr<db::Table> numbered(const ScratchDir& dir, const std::vector<std::string>& names,
                                    db::Share share = db::Share::Exclusive) {
    // Each record takes 13 bytes: a one-byte deletion mark, then NAME in bytes 1..8, then N in
    // bytes 9..12. NameOrder::keyBytes and the 13-byte images in its call log depend on this
    // layout.
    EXPECT_TRUE(db::Table::create(dir / "NAV.DBF", {{"NAME", 'C', 8}, {"N", 'N', 4, 0}}));
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "NAV.DBF", share, false, "", refused);
    EXPECT_TRUE(t);
    // N gets i + 1, so N equals the record number until a test writes another value into it.
    for (size_t i = 0; i < names.size(); ++i) {
        t->appendBlank();
        t->put("NAME", Value(names[i]));
        t->put("N", Value(int(i + 1)));
    }
    return t;
}

// The records visited from the top to the end, by field N.
std::vector<int> walk(db::Table& t) {
    std::vector<int> seen;
    // Stops once the skip past the last visible record sets eof. The phantom end record is never
    // pushed.
    for (t.goTop(); !t.eof(); t.skip(1)) seen.push_back(int(t.get("N").num()));
    return seen;
}
std::vector<int> walkBack(db::Table& t) {
    std::vector<int> seen;
    // The mirror of walk: from the bottom until bof, so the list comes out in reverse.
    for (t.goBottom(); !t.bof(); t.skip(-1)) seen.push_back(int(t.get("N").num()));
    return seen;
}

// An order over the NAME field kept in memory; it records the maintenance calls it gets.
class NameOrder : public db::Order {
public:
    // With hand set, the table's append and change notices are only logged. Keys then enter or
    // leave only through addKey and removeKey.
    explicit NameOrder(std::string name, bool hand = false) : name_(std::move(name)), hand_(hand) {}
    // Ordered by key, then record number, so equal keys run in record order: the two "apple"
    // records come out as 2, then 5. The mapped int is always 0.
    std::multimap<std::pair<std::string, uint32_t>, int> keys;  // (key, recno)
    std::vector<std::string> calls;

    // Skips the deletion byte at offset 0 and takes the 8 NAME bytes, padding included.
    static std::string keyBytes(const char* rec) { return std::string(rec + 1, 8); }

    std::string fileName() const override { return name_; }
    std::string keyText() const override { return "NAME"; }
    bool unique() const override { return false; }
    bool handFilled() const override { return hand_; }
    int keyLength() const override { return 8; }
    void recordAppended(uint32_t recno, const char* record) override {
        // Logs the whole 13-byte image, deletion byte included. That is why the expected strings
        // in the key-order test start with a space.
        calls.push_back("append " + std::to_string(recno) + " " + std::string(record, 13));
        if (!hand_) keys.insert({{keyBytes(record), recno}, 0});
    }
    void recordChanged(uint32_t recno, const char* oldRecord, const char* newRecord) override {
        calls.push_back("change " + std::to_string(recno) + " " + std::string(oldRecord, 13) + " -> " +
                        std::string(newRecord, 13));
        if (hand_) return;
        // The old image is needed to find the old entry. Erasing by (key, recno) removes only this
        // record's entry among duplicates.
        keys.erase({keyBytes(oldRecord), recno});
        keys.insert({{keyBytes(newRecord), recno}, 0});
    }
    void addKey(uint32_t recno, const char* record) override { keys.insert({{keyBytes(record), recno}, 0}); }
    void removeKey(uint32_t recno, const char* record) override { keys.erase({keyBytes(record), recno}); }
    uint32_t first() override { return keys.empty() ? 0 : keys.begin()->first.second; }
    uint32_t last() override { return keys.empty() ? 0 : keys.rbegin()->first.second; }
    uint32_t next(uint32_t recno, const char* record) override {
        // upper_bound past the exact (key, recno) pair gives the next entry, even among equal
        // keys. For the "apple" at record 2, it gives record 5.
        auto it = keys.upper_bound({keyBytes(record), recno});
        return it == keys.end() ? 0 : it->first.second;
    }
    uint32_t prev(uint32_t recno, const char* record) override {
        // lower_bound lands on the current entry itself; the one before it is the previous key. At
        // the first entry the answer is 0.
        auto it = keys.lower_bound({keyBytes(record), recno});
        return it == keys.begin() ? 0 : std::prev(it)->first.second;
    }
    uint32_t seek(std::string_view key) override {
        // Pairing the key with record number 0 finds the first entry whose key is not less than
        // it. The prefix test then accepts "k" for "kiwi    " but rejects "banana" when this lands
        // on "fig".
        auto it = keys.lower_bound({std::string(key), 0});
        if (it == keys.end() || it->first.first.compare(0, key.size(), key) != 0) return 0;
        return it->first.second;
    }
    uint32_t keyNo(uint32_t recno, const char* record) override {
        auto it = keys.find({keyBytes(record), recno});
        // The position is 1-based and found by a linear walk. An unknown (key, recno) pair gives
        // 0.
        return it == keys.end() ? 0 : uint32_t(std::distance(keys.begin(), it) + 1);
    }
    uint32_t keyCount() override { return uint32_t(keys.size()); }
    std::string keyOf(uint32_t, const char* record) override { return keyBytes(record); }
    void flush() override {}

private:
    std::string name_;
    bool hand_;
};

}  // namespace

TEST(TableNavigation, RecordOrderEdges) {
    ScratchDir dir;
    auto t = numbered(dir, {"a", "b", "c", "d", "e"});
    // Every step runs its action on the same table, then checks the returned count, recNo, bof and
    // eof. For example, skip(10) from record 3 passes 4 and 5, then stops at record 6 = recCount +
    // 1 with eof set, and reports only the 2 real moves.
    struct Step {
        const char* what;
        std::function<long(db::Table&)> action;
        long result;
        uint32_t recno;
        bool bof, eof;
    } steps[] = {
        {"top",
         [](db::Table& x) {
             x.goTop();
             return 0L;
         },
         0, 1, false, false},
        {"skip 2", [](db::Table& x) { return x.skip(2); }, 2, 3, false, false},
        {"skip 10 stops at the end", [](db::Table& x) { return x.skip(10); }, 2, 6, false, true},
        {"skip at the end", [](db::Table& x) { return x.skip(1); }, 0, 6, false, true},
        {"back from the end", [](db::Table& x) { return x.skip(-1); }, -1, 5, false, false},
        {"back 10 stops at the top", [](db::Table& x) { return x.skip(-10); }, -4, 1, true, false},
        {"skip 0 keeps the place", [](db::Table& x) { return x.skip(0); }, 0, 1, false, false},
        {"back at the top", [](db::Table& x) { return x.skip(-1); }, 0, 1, true, false},
        {"goto 4",
         [](db::Table& x) {
             x.goTo(4);
             return 0L;
         },
         0, 4, false, false},
        {"goto beyond",
         [](db::Table& x) {
             x.goTo(9);
             return 0L;
         },
         0, 6, false, true},
        {"goto 0",
         [](db::Table& x) {
             x.goTo(0);
             return 0L;
         },
         0, 6, false, true},
        {"bottom",
         [](db::Table& x) {
             x.goBottom();
             return 0L;
         },
         0, 5, false, false},
    };
    // The steps are not independent: each starts where the previous one left the table.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.action(*t), s.result);
        EXPECT_EQ(t->recNo(), s.recno);
        EXPECT_EQ(t->bof(), s.bof);
        EXPECT_EQ(t->eof(), s.eof);
    }
    EXPECT_EQ(t->recCount(), 5u);
    t->goTo(6);
    // Record 6 is recCount + 1, the end position. Reading there gives NAME as 8 blanks rather than
    // failing.
    EXPECT_EQ(t->get("NAME").text(), "        ") << "the end of file shows a blank record";
}

TEST(TableNavigation, EmptyTable) {
    ScratchDir dir;
    auto t = numbered(dir, {});
    // With no records, goTop sets both bof and eof. A skip in either direction moves nothing and
    // stays at recNo 1 = recCount + 1.
    for (auto move : {+1, -1}) {
        t->goTop();
        EXPECT_TRUE(t->bof());
        EXPECT_TRUE(t->eof());
        EXPECT_EQ(t->skip(move), 0);
        EXPECT_TRUE(t->eof());
        EXPECT_EQ(t->recNo(), 1u);
    }
    t->goBottom();
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->count(), 0u);
}

TEST(TableNavigation, FiltersAreHonouredEverywhere) {
    ScratchDir dir;
    auto t = numbered(dir, {"a", "b", "c", "d", "e", "f", "g"});
    db::Table* tp = t.get();
    struct Case {
        const char* text;
        std::function<bool(int)> keep;
        std::vector<int> forward;
    } cases[] = {
        {"even", [](int n) { return n % 2 == 0; }, {2, 4, 6}},
        {"odd", [](int n) { return n % 2 == 1; }, {1, 3, 5, 7}},
        {"only 4", [](int n) { return n == 4; }, {4}},
        {"none", [](int) { return false; }, {}},
        {"all", [](int) { return true; }, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // num(2) reads the second field, N. The raw pointer tp stays valid because t outlives
        // every filter set here.
        t->setFilter([tp, keep = c.keep] { return keep(int(tp->num(2))); }, c.text);
        EXPECT_EQ(t->filterText(), c.text);
        EXPECT_EQ(walk(*t), c.forward);
        std::vector<int> back(c.forward.rbegin(), c.forward.rend());
        EXPECT_EQ(walkBack(*t), back);
        EXPECT_EQ(t->count(), c.forward.size());
        // Skipping by several counts only visible records.
        t->goTop();
        // For "even", goTop reaches record 2, and skip(100) passes 4 and 6 before hitting the end:
        // 2 moves, i.e. visible - 1. For "none", goTop is already at the end, so 0.
        long visible = long(c.forward.size());
        EXPECT_EQ(t->skip(100), visible ? visible - 1 : 0);
        EXPECT_TRUE(t->eof());
        // From the end, stepping back to the last visible record counts as one move. For "even",
        // that gives 6, 4, 2, then bof: -3.
        EXPECT_EQ(t->skip(-100), -visible) << "from the end the last visible record is one move";
        EXPECT_EQ(t->bof(), true);
        // goTo ignores the filter.
        t->goTo(1);
        EXPECT_EQ(t->recNo(), 1u);
        EXPECT_EQ(t->recCount(), 7u);
    }
    t->clearFilter();
    EXPECT_FALSE(t->hasFilter());
    EXPECT_EQ(walk(*t).size(), 7u);
}

TEST(TableNavigation, DeleteRecallAndZap) {
    ScratchDir dir;
    {
        // The scope closes the table, so the marks reach the file. Record 3 is deleted and then
        // recalled, leaving only record 2 marked.
        auto t = numbered(dir, {"a", "b", "c"});
        t->goTo(2);
        t->deleteRecord();
        EXPECT_TRUE(t->deleted());
        t->goTo(3);
        t->deleteRecord();
        t->recall();
        EXPECT_FALSE(t->deleted());
    }
    {
        bool refused = false;
        auto t = db::OpenForTests::open(dir / "NAV.DBF", db::Share::Shared, false, "", refused);
        ASSERT_TRUE(t);
        std::vector<bool> marks;
        for (t->goTop(); !t->eof(); t->skip(1)) marks.push_back(t->deleted());
        EXPECT_EQ(marks, (std::vector<bool>{false, true, false}));
        EXPECT_EQ(t->recCount(), 3u) << "deleted records are counted";
        ErrorLog log;
        // zap on a shared table logs gen::Shared and leaves all 3 records in place.
        t->zap();
        EXPECT_TRUE(log.has(gen::Shared));
        EXPECT_EQ(t->recCount(), 3u);
        // Writing in a shared table needs a lock.
        t->goTo(1);
        // No lock is held, so the put logs gen::Unlocked and NAME keeps "a".
        t->put("NAME", Value("x"));
        EXPECT_TRUE(log.has(gen::Unlocked));
        EXPECT_EQ(t->get("NAME").text(), "a       ");
    }
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "NAV.DBF", db::Share::Exclusive, false, "", refused);
    // Opened exclusively, zap empties the file. The single appended record then becomes record 1.
    t->zap();
    EXPECT_EQ(t->recCount(), 0u);
    EXPECT_TRUE(t->eof());
    t->appendBlank();
    t->put("N", Value(9));
    t.reset();
    std::string f = readFile(dir / "NAV.DBF");
    // The file holds one 13-byte record after the 32-byte header and the 64 bytes of two field
    // descriptors.
    EXPECT_EQ(f.size(), 32u + 64 + 2 + 13 + 1);
    // Byte 4 starts the record count, which is now 1.
    EXPECT_EQ(f[4], 1);
}

TEST(TableNavigation, KeyOrderAndMaintenance) {
    ScratchDir dir;
    auto t = numbered(dir, {"pear", "apple", "fig", "kiwi", "apple"});
    auto order = std::make_unique<NameOrder>("BYNAME");
    // A new NameOrder starts empty, so every record is keyed by hand before the order is attached.
    for (t->goTop(); !t->eof(); t->skip(1)) order->addKey(t->recNo(), t->record());
    NameOrder* o = order.get();
    EXPECT_EQ(t->addOrder(std::move(order)), 1);
    EXPECT_EQ(t->addOrder(std::make_unique<NameOrder>("HAND", true)), 2);
    EXPECT_EQ(t->orderCount(), 2);
    // Order names match regardless of case; an unknown name gives 0.
    EXPECT_EQ(t->orderNumber("byname"), 1);
    EXPECT_EQ(t->orderNumber("hand"), 2);
    EXPECT_EQ(t->orderNumber("none"), 0);
    EXPECT_EQ(t->currentOrder(), 1) << "the first order attached controls";
    t->setOrder(0);
    EXPECT_EQ(walk(*t), (std::vector<int>{1, 2, 3, 4, 5}));

    EXPECT_EQ(t->setOrder("ByName"), 0);
    EXPECT_EQ(t->currentOrder(), 1);
    // Key order: apple (2), apple (5), fig (3), kiwi (4), pear (1). The duplicates follow record
    // order.
    EXPECT_EQ(walk(*t), (std::vector<int>{2, 5, 3, 4, 1}));
    EXPECT_EQ(walkBack(*t), (std::vector<int>{1, 4, 3, 5, 2}));
    EXPECT_EQ(t->keyCount(), 5u);
    t->goTop();
    t->skip(2);
    // Two skips from apple at record 2 reach fig, the third key.
    EXPECT_EQ(t->keyNo(), 3u);

    // A miss leaves the table at the end. "pear    " matches because keys keep their 8-byte
    // padding.
    struct Seek {
        const char* key;
        bool found;
        int n;  // 0: end of file
    } seeks[] = {{"apple", true, 2},   {"fig", true, 3},  {"k", true, 4},
                 {"banana", false, 0}, {"zzz", false, 0}, {"pear    ", true, 1}};
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(t->seek(s.key), s.found);
        EXPECT_EQ(t->found(), s.found);
        EXPECT_EQ(t->eof(), s.n == 0);
        if (s.n) {
            EXPECT_EQ(int(t->get("N").num()), s.n);
        }
    }

    // Writes reach every order with the old and the new image; the hand-filled one keeps its keys.
    o->calls.clear();
    t->seek("fig");
    t->put("NAME", Value("banana"));
    t->put("N", Value(33));
    // The two puts stay pending until the record is left. The order therefore sees one change
    // carrying both the old and the new image.
    t->skip(1);  // leaving the record writes it
    t->appendBlank();
    t->put("NAME", Value("cherry"));
    t->put("N", Value(6));
    t->commit();
    ASSERT_EQ(o->calls.size(), 2u);
    // The order is told only at commit, so the append image already holds cherry and 6, not a
    // blank record.
    EXPECT_EQ(o->calls[0], "change 3  fig        3 ->  banana    33");
    EXPECT_EQ(o->calls[1], "append 6  cherry     6");
    // Record 3 now sorts as banana, and its N reads 33.
    EXPECT_EQ(walk(*t), (std::vector<int>{2, 5, 33, 6, 4, 1}));
    auto* hand = static_cast<NameOrder*>(t->order(2));
    EXPECT_EQ(hand->calls.size(), 2u);
    // The hand-filled order got the same two notices but stored no key from them.
    EXPECT_EQ(hand->keyCount(), 0u);

    // A filter applies in key order too; a seek passes hidden records while the key still matches.
    t->setFilter([&t] { return t->num(2) != 2 && t->num(2) != 6; }, "N <> 2 .AND. N <> 6");
    EXPECT_EQ(walk(*t), (std::vector<int>{5, 33, 4, 1}));
    struct FilteredSeek {
        const char* key;
        bool found;
        int n;
    } filtered[] = {{"apple", true, 5}, {"cherry", false, 0}, {"banana", true, 33}, {"b", true, 33}};
    for (const auto& s : filtered) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(t->seek(s.key), s.found);
        EXPECT_EQ(t->eof(), !s.found) << "a miss goes to the end";
        if (s.found) {
            EXPECT_EQ(int(t->get("N").num()), s.n);
        }
    }
    t->clearFilter();

    // Hand-filled order: keys only by hand.
    t->setOrder(2);
    t->goTop();
    EXPECT_TRUE(t->eof());
    t->setOrder(0);
    // The move is made in record order; switching to order 2 keeps record 4 current, and
    // orderKeyAdd keys that record.
    t->goTo(4);
    t->setOrder(2);
    t->orderKeyAdd();
    t->goTop();
    EXPECT_EQ(walk(*t), (std::vector<int>{4}));
    t->goTop();
    t->orderKeyRemove();
    EXPECT_EQ(t->keyCount(), 0u);

    ErrorLog log;
    // Order 7 does not exist: gen::NoOrder is logged and order 2 stays current.
    t->setOrder(7);
    EXPECT_TRUE(log.has(gen::NoOrder));
    EXPECT_EQ(t->currentOrder(), 2);
    t->clearOrders();
    EXPECT_EQ(t->orderCount(), 0);
    EXPECT_EQ(t->currentOrder(), 0);
    // Without any order a seek fails and logs gen::NoOrder again.
    EXPECT_FALSE(t->seek("apple"));
    EXPECT_TRUE(log.has(gen::NoOrder));
}

TEST(TableNavigation, LargeTablesInBothDirections) {
    // Many records cross the engine's read windows; every direction must see each record once.
    ScratchDir dir;
    // 3000 records are enough to cross the engine's read windows in both walks.
    std::vector<std::string> names(3000, "x");
    for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
        // Each pass creates the table anew, so the shared pass also finds exactly 3000 records.
        auto t = numbered(dir, names, share);
        if (share == db::Share::Shared) {
            t->goTop();
            // In shared mode the puts below need the file lock.
            ASSERT_TRUE(t->lockFile());
        }
        std::vector<int> fw = walk(*t), bw = walkBack(*t);
        ASSERT_EQ(fw.size(), 3000u);
        ASSERT_EQ(bw.size(), 3000u);
        for (int i = 0; i < 3000; ++i) {
            ASSERT_EQ(fw[size_t(i)], i + 1);
            ASSERT_EQ(bw[size_t(i)], 3000 - i);
        }
        // Random jumps with writes in between.
        for (uint32_t r : {2999u, 17u, 1500u, 1501u, 3u, 3000u}) {
            t->goTo(r);
            t->put("NAME", Value("w" + std::to_string(r)));
        }
        t->commit();
        t.reset();
        bool refused = false;
        // The reopen reads what the commit and close wrote to the file.
        auto u = db::OpenForTests::open(dir / "NAV.DBF", db::Share::Shared, true, "", refused);
        for (uint32_t r : {2999u, 17u, 1500u, 1501u, 3u, 3000u}) {
            u->goTo(r);
            std::string w = "w" + std::to_string(r);
            // Each "w" name is at most 5 characters, so the 8-byte field pads it with blanks.
            EXPECT_EQ(u->get("NAME").text(), w + std::string(8 - w.size(), ' ')) << r;
        }
    }
}
