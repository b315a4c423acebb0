// The filling of the stocktaking file from the pool without windows: the creation of one scanned
// article and the import of the whole pool, both never appending an article the file holds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/pool/poolfile.h"
#include "domain/pool/poolmapping.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fixture.h"
#include "platform/core/text.h"

namespace korvan::domain::pool::testing {
namespace {

using stocktake::kStocktakingArea;

class Mapping : public DomainPoolTest {
protected:
    // The stocktaking file in the data folder with its eight orders, holding the article numbers
    // given at storage location 3, open in its area with a filter that lets no record through.
    db::Table& stocktaking(const std::vector<std::string>& held) {
        const fs::path file = data / std::string(stocktake::kStocktakingFile);
        EXPECT_TRUE(db::Table::create(file, stocktake::stocktakingFields()));
        EXPECT_TRUE(db::open(kStocktakingArea, file, stocktake::kStocktakingAlias, db::Share::Exclusive));
        db::Table& iv = db::area(kStocktakingArea);
        for (const std::string& artnum : held) {
            iv.appendBlank();
            iv.put("ARTNUM", Value(Bytes(artnum)));
            iv.put("LAORT", Value(3.0, 0));
        }
        iv.commit();
        for (auto& o : stocktake::buildStocktakingOrders(iv, data)) EXPECT_TRUE(o);
        EXPECT_TRUE(stocktake::attachStocktakingOrders(iv, data));
        iv.setFilter([] { return false; }, ".F.");
        return iv;
    }
    static std::vector<std::string> articles(db::Table& iv) {
        std::vector<std::string> out;
        iv.clearFilter();
        iv.setOrder(0);
        for (iv.goTop(); !iv.eof(); iv.skip()) out.push_back(trim(iv.get("ARTNUM").text()));
        return out;
    }
};

TEST_F(Mapping, AScannedCodeIsCreatedOnceFromThePoolWithItsMapping) {
    writePool(data, {gh("4711", "Kaffee", "0001050", "0002490", "2", "N"), gh("1000", "Apfel")});
    db::Table& iv = stocktaking({"1000"});
    ASSERT_EQ(openPool(false).outcome, PoolOutcome::Opened);
    db::Table& pool = db::area(kPoolArea);
    struct Case {
        const char* code;
        bool made;
    } cases[] = {
        {"4711  ", true},           // trailing blanks do not count
        {"4711", false},            // held now
        {"1000", false},            // held at another location, behind the filter
        {"471", false},             // a prefix of a pool number is no pool number
        {"99999999999999", false},  // longer than a pool number can be
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const uint32_t before = iv.recCount();
        const PoolCreation made = createFromPool(pool, iv, kStocktakingArea, Bytes(c.code), false, 7);
        EXPECT_TRUE(made.status.ok()) << made.status.text;
        EXPECT_EQ(made.created, c.made);
        EXPECT_EQ(iv.recCount(), before + (c.made ? 1 : 0));
        if (!c.made) continue;
        EXPECT_EQ(db::select(), kStocktakingArea);
        EXPECT_EQ(iv.recNo(), iv.recCount());
        EXPECT_EQ(trim(iv.get("ivneu").text()), "J");
        EXPECT_EQ(trim(iv.get("ARTNUM").text()), "4711");
        EXPECT_EQ(trim(iv.get("WGRUPP").text()), "WG1");
        EXPECT_EQ(trim(iv.get("ARTBEZ").text()), "Kaffee");
        EXPECT_EQ(trim(iv.get("TEX1").text()), "Info 4711");
        EXPECT_DOUBLE_EQ(iv.get("EKPR").num(), 10.50);
        EXPECT_DOUBLE_EQ(iv.get("PREIS").num(), 24.90);
        EXPECT_DOUBLE_EQ(iv.get("Stsatz").num(), 2);
        EXPECT_FALSE(iv.get("Stink").logical());
        EXPECT_DOUBLE_EQ(iv.get("LAORT").num(), 7);
    }
}

TEST_F(Mapping, TheImportAppendsEveryArticleTheFileLacksOnceInPoolOrder) {
    writePool(data, {gh("3000", "Zange"), gh("1000", "Apfel"), gh("2000", "Birne"), gh("3000", "Zange doppelt")});
    db::Table& iv = stocktaking({"1000"});
    ASSERT_EQ(openPool(false).outcome, PoolOutcome::Opened);
    db::Table& pool = db::area(kPoolArea);
    std::vector<uint32_t> advanced;
    EXPECT_EQ(importPool(pool, iv, false, 5, [&](uint32_t rec) { advanced.push_back(rec); }).imported, 2u);
    EXPECT_EQ(advanced, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_FALSE(iv.hasFilter());
    EXPECT_EQ(articles(iv), (std::vector<std::string>{"1000", "3000", "2000"}));
    iv.goTo(2);
    EXPECT_EQ(trim(iv.get("ARTBEZ").text()), "Zange");
    EXPECT_DOUBLE_EQ(iv.get("LAORT").num(), 5);
    EXPECT_TRUE(iv.get("Stink").logical());
    EXPECT_EQ(pool.recNo(), 1u);  // the pool back on its first record
}

// A visit to the pool ends with the pool closed and the area selected before selected again, also
// when the pool did not open; the import's end closes the pool and reopens the stocktaking file
// through the caller's open, on order 1 at its first record.
TEST_F(Mapping, AVisitAndTheImportsEndLeaveTheWorkAreasAsTheProgramExpects) {
    writePoolInLayout(data, {gh("4711", "Kaffee")}, false);
    db::Table& iv = stocktaking({"2000", "1000"});
    iv.clearFilter();
    iv.setOrder(2);
    iv.goBottom();
    {
        const PoolVisit visit;
        EXPECT_EQ(visit.pool(), nullptr);
        EXPECT_EQ(openPool(false).outcome, PoolOutcome::Opened);
        ASSERT_NE(visit.pool(), nullptr);
        EXPECT_EQ(db::select(), kPoolArea);
    }
    EXPECT_FALSE(db::used(kPoolArea));
    EXPECT_EQ(db::select(), kStocktakingArea);
    {
        const PoolVisit visit(kStocktakingArea);
        db::select(40);
    }
    EXPECT_EQ(db::select(), kStocktakingArea);

    EXPECT_EQ(openPool(false).outcome, PoolOutcome::Opened);
    int opens = 0;
    const Status reopened = reopenAfterImport([&] {
        ++opens;
        EXPECT_FALSE(db::used(kPoolArea)) << "the pool is closed before the file opens";
    });
    EXPECT_TRUE(reopened.ok()) << reopened.text;
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(db::select(), kStocktakingArea);
    EXPECT_EQ(iv.currentOrder(), 1);
    EXPECT_EQ(trim(iv.get("ARTNUM").text()), "1000");
    db::close(kStocktakingArea);
    EXPECT_EQ(reopenAfterImport([] {}).code, Status::Code::NotFound);
}

}  // namespace
}  // namespace korvan::domain::pool::testing
