// The pool's order files found damaged or made for another key: at the open, which builds them anew
// without a word, and by a search while the pool is in use, which builds them anew with the open's
// progress and goes on. Nothing of it reaches the error box.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/pool/poolfile.h"
#include "domain/pool/poolsearch.h"
#include "fixture.h"
#include "platform/core/text.h"
#include "support/ntxpages.h"

namespace korvan::domain::pool::testing {
namespace {

// A pool of many pages: 1000 articles 100000 .. 100999 in record order.
std::vector<PoolRec> manyArticles() {
    std::vector<PoolRec> recs;
    for (int i = 0; i < 1000; ++i) recs.push_back(gh(std::to_string(100000 + i), "Artikel " + std::to_string(i)));
    return recs;
}

// Every article is found by its number in order 1, at its record.
void everyArticleFound(db::Table& t) {
    t.setOrder(1);
    for (int i = 0; i < 1000; i += 37) {
        const std::string number = std::to_string(100000 + i);
        ASSERT_TRUE(t.seek(number)) << number;
        EXPECT_EQ(t.recNo(), uint32_t(i + 1)) << number;
    }
}

class PoolDamageTest : public DomainPoolTest {
protected:
    // The pool with its five orders built, closed again.
    void poolWithOrders() {
        writePool(data, manyArticles());
        ASSERT_EQ(openPool(false).outcome, PoolOutcome::Opened);
        db::closeAll();
    }
    // Counts what would reach the error box.
    int asked = 0;
    std::optional<ScopedErrorHandler> counting;
    void countErrors() {
        counting.emplace([this](ErrorRecord&) {
            ++asked;
            return ErrorAnswer::breakOut();
        });
    }
};

// Keys out of order in a leaf the open reads (the first or the last of an order) or a page pointing
// at itself: the open builds the orders anew, and every article is found.
TEST_F(PoolDamageTest, AnOrderDamagedWhereTheOpenLooksIsBuiltAnewAtTheOpen) {
    struct Case {
        const char* name;
        int order;
        bool lastLeaf;
    } cases[] = {{"order 1, first leaf", 1, false}, {"order 1, last leaf", 1, true}, {"order 5, first leaf", 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        poolWithOrders();
        const fs::path file = indexFile(data, false, c.order);
        const size_t leaves = testsupport::ntxLeaves(slurp(file)).size();
        ASSERT_GE(leaves, 3u);
        testsupport::swapKeysInLeaf(file, c.lastLeaf ? leaves - 1 : 0);
        countErrors();
        const PoolOpenResult r = openPool(false);
        counting.reset();
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(r.outcome, PoolOutcome::Opened);
        EXPECT_TRUE(r.indexesBuilt);
        everyArticleFound(db::area(kPoolArea));
    }
}

// Keys out of order in a leaf in the middle, which only a search reads: the search meets it, the
// orders are built anew with the open's progress, and the search goes on and finds the article.
// Before, the table engine's error went to the error box and the file stayed damaged.
TEST_F(PoolDamageTest, ASearchMeetingADamagedOrderBuildsTheOrdersAnewAndFinds) {
    poolWithOrders();
    const fs::path first = indexFile(data, false, 1);
    const std::string key = trim(testsupport::swapKeysInLeaf(first, testsupport::ntxLeaves(slurp(first)).size() / 2));
    countErrors();
    const PoolOpenResult opened = openPool(false);
    ASSERT_EQ(opened.outcome, PoolOutcome::Opened);
    EXPECT_FALSE(opened.indexesBuilt) << "the open reads only the first and last leaves";
    db::Table& t = db::area(kPoolArea);
    std::vector<std::string> steps;
    int begun = 0, ended = 0;
    IndexProgress progress;
    progress.begin = [&] { ++begun; };
    progress.step = [&](std::string_view s) { steps.emplace_back(s); };
    progress.end = [&] { ++ended; };
    const TypeAheadResult r = searchPool(t, key, false, progress);
    counting.reset();
    EXPECT_EQ(asked, 0);
    ASSERT_TRUE(r.status.ok()) << r.status.text;
    EXPECT_TRUE(r.mended);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.order, 1);
    EXPECT_EQ(trim(t.get("FELD1").text()), key);
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(steps.size(), 5u);
    EXPECT_EQ(t.orderCount(), 5);
    everyArticleFound(t);
    // The file itself is sound now, for the next open and the other stations' next open.
    db::closeAll();
    EXPECT_EQ(openPool(false).outcome, PoolOutcome::Opened);
    EXPECT_FALSE(db::area(kPoolArea).order(1) == nullptr);
    everyArticleFound(db::area(kPoolArea));
}

// A walk through the order (as the grid makes it) meets the damage: it ends quietly with the damage
// answered, the mend puts the pool back on its order and record, and the walk then goes through.
TEST_F(PoolDamageTest, AWalkMeetingTheDamageIsMendedAndKeepsItsPlace) {
    poolWithOrders();
    const fs::path second = indexFile(data, false, 2);
    testsupport::swapKeysInLeaf(second, testsupport::ntxLeaves(slurp(second)).size() / 2);
    ASSERT_EQ(openPool(false).outcome, PoolOutcome::Opened);
    db::Table& t = db::area(kPoolArea);
    countErrors();
    t.setOrder(2);
    t.goTop();
    std::optional<ErrorRecord> damage = catchPoolOrderDamage([&] {
        while (!t.eof()) t.skip(1);
    });
    ASSERT_TRUE(damage);
    EXPECT_TRUE(isPoolOrderDamage(*damage));
    EXPECT_EQ(fs::path(damage->fileName), second);
    const uint32_t rec = t.recNo();
    ASSERT_TRUE(mendPoolOrders(t, *damage).ok());
    EXPECT_EQ(t.currentOrder(), 2);
    EXPECT_EQ(t.recNo(), rec);
    uint32_t walked = 0;
    EXPECT_FALSE(catchPoolOrderDamage([&] {
        for (t.goTop(); !t.eof(); t.skip(1)) ++walked;
    }));
    counting.reset();
    EXPECT_EQ(walked, 1000u);
    EXPECT_EQ(asked, 0);
}

// Orders that cannot be built anew (a folder stands where order 2's file goes): the search answers
// it in one German text; other errors than the pool's order damage still reach the handler.
TEST_F(PoolDamageTest, OrdersThatCannotBeBuiltAnewAreSaidOnceAndOtherErrorsGoOn) {
    poolWithOrders();
    const fs::path first = indexFile(data, false, 1);
    const std::string key = trim(testsupport::swapKeysInLeaf(first, testsupport::ntxLeaves(slurp(first)).size() / 2));
    ASSERT_EQ(openPool(false).outcome, PoolOutcome::Opened);
    fs::remove(indexFile(data, false, 2));
    fs::create_directory(indexFile(data, false, 2));
    countErrors();
    const TypeAheadResult r = searchPool(db::area(kPoolArea), key, false);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(r.status.code, Status::Code::Damaged);
    const std::string text = narrowUtf8(cp850ToUtf8(r.status.text));
    EXPECT_NE(text.find(first.string()), std::string::npos) << text;
    EXPECT_NE(text.find("kann nicht neu aufgebaut werden"), std::string::npos) << text;
    EXPECT_FALSE(r.found);

    ErrorRecord other;
    other.genCode = gen::Corruption;
    other.subSystem = "DBFNTX";
    other.fileName = (data / "IV1.NTX").string();
    bool broke = false;
    try {
        catchPoolOrderDamage([&] { raiseError(other); });
    } catch (const BreakException&) {
        broke = true;
    }
    counting.reset();
    EXPECT_TRUE(broke);
    EXPECT_EQ(asked, 1) << "the stocktaking file's order goes to the handler";
}

// Every one of the five orders whose file names another key of the same length is built anew at
// the open, in the pool's own index folder.
TEST_F(PoolDamageTest, EveryOrderFileNamingAnotherKeyIsBuiltAnew) {
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        db::closeAll();
        poolWithOrders();
        const fs::path file = indexFile(data, false, n);
        const std::string key(poolKeys(false)[size_t(n - 1)]);
        ASSERT_EQ(testsupport::ntxKeyText(file), key);
        const unsigned length = testsupport::ntxU16(slurp(file), 14);
        testsupport::ntxNameKey(file, "LEFT(FELD8+FELD17," + std::to_string(length) + ")");
        countErrors();
        const PoolOpenResult r = openPool(false);
        counting.reset();
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(r.outcome, PoolOutcome::Opened);
        EXPECT_TRUE(r.indexesBuilt);
        EXPECT_EQ(testsupport::ntxKeyText(file), key);
    }
}

// In the merchandise program's index folder a file of another key is that program's and is attached
// as it is; one that cannot be (its key is none the program can read, or it is found damaged) fails
// the open with the file named, and the program's other order files stay as they are. Before, the
// open built the four sound files anew there (to no avail: the next attach met the same file) and
// said only "Fehler 7/1449".
TEST_F(PoolDamageTest, AFileOfAnotherKeyThatCannotBeUsedLeavesTheMerchandiseProgramsOtherFiles) {
    struct Case {
        const char* name;
        const char* key;  // the key text the file names
        bool damaged;     // keys out of order in its first leaf
        const char* said;
    } cases[] = {{"a key the program cannot read", "FELD14 +", false, "FELD14 +"},
                 {"a damaged file of another key", "FELD14", true, "IVGH2.NTX"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(merch)) fs::remove_all(e.path());
        settings::setINVINDEX(Value(false));
        writePool(data, manyArticles());
        ASSERT_EQ(openPool(false).outcome, PoolOutcome::Opened);
        db::closeAll();
        // Order 2 made for another key, of the same length as the program's; the others carry the
        // change counter the merchandise program's updates left.
        const fs::path second = indexFile(merch, false, 2);
        testsupport::ntxNameKey(second, "FELD14");
        if (c.damaged) testsupport::swapKeysInLeaf(second, 0);
        testsupport::ntxNameKey(second, c.key);
        std::vector<std::string> others;
        for (int n : {1, 3, 4, 5}) {
            std::string bytes = slurp(indexFile(merch, false, n));
            testsupport::ntxPut16(bytes, 2, 701);
            spill(indexFile(merch, false, n), bytes);
            others.push_back(bytes);
        }
        const std::string foreign = slurp(second);
        const PoolOpenResult r = openPool(false);
        EXPECT_NE(r.outcome, PoolOutcome::Opened);
        const std::string text = narrowUtf8(cp850ToUtf8(r.status.text));
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_FALSE(db::used(kPoolArea));
        EXPECT_TRUE(slurp(second) == foreign);
        size_t i = 0;
        for (int n : {1, 3, 4, 5}) EXPECT_TRUE(slurp(indexFile(merch, false, n)) == others[i++]) << n;
    }
    settings::setINVINDEX(Value(true));
}

}  // namespace
}  // namespace korvan::domain::pool::testing
