// The CSV import into a stocktaking made from a stock file, after counts that appended articles in
// an earlier session: the import works in a copy of the file and its orders, reads their pages from
// the disk afresh, and keeps the pages its own rows add in memory until it is done.
#include "domain/counting/newarticle.h"
#include "domain/exchange/csvimport.h"
#include "domain/stocktake/count.h"
#include "domain/stocktake/stockfile.h"
#include "fixture.h"
#include "platform/table/ntx.h"
#include "support/stockfile.h"

namespace korvan::domain::exchange::testing {
namespace {

class CsvImportAfterCounts : public ExchangeTest {
protected:
    // A stock file of n articles A0000001, A0000002, ... in the merchandise program's layout (no
    // search code; the names "B Artikel 1", "C Artikel 2", ... begin with every letter in turn), and
    // a new stocktaking from it, opened as the program opens it.
    void newStocktakingOf(int n) {
        const fs::path lager = korvan::testing::makeStockFolder(root);
        const fs::path file = lager / "MLAGER.DBF";
        ASSERT_TRUE(db::Table::create(file, korvan::testing::stockFields({})));
        {
            bool refused = false;
            auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "LAGER", refused);
            ASSERT_TRUE(t);
            char buf[32];
            for (int i = 1; i <= n; ++i) {
                t->appendBlank();
                std::snprintf(buf, sizeof buf, "A%07d", i);
                t->put("ARTNUM", Value(Bytes(buf)));
                std::snprintf(buf, sizeof buf, "%c Artikel %d", 'A' + i % 26, i);
                t->put("ARTBEZ", Value(Bytes(buf)));
                std::snprintf(buf, sizeof buf, "G%02d", i % 50);
                t->put("WGRUPP", Value(Bytes(buf)));
                t->put("EKPR", Value(double(1 + i % 500), 2));
                t->put("PREIS", Value(double(2 + i % 900), 2));
            }
            t->commit();
        }
        stocktake::NewStocktakingHooks hooks;
        hooks.open = [&] { stocktake::openStocktaking(data, false, false); };
        const stocktake::NewStocktakingResult made = stocktake::newStocktaking(file, data, start, "", true, hooks);
        ASSERT_EQ(made.outcome, stocktake::NewOutcome::Made) << made.error.text;
        db::close(stocktake::kStockArea);
        ASSERT_EQ(iv().recCount(), uint32_t(n));
    }
    // Counts as the count dialog stores them, with storage locations: nine on articles of the file,
    // then two new articles, N001 at location 1 and A001 at location 2.
    void elevenCounts() {
        settings::setINVLORT(Value(true));
        const count::Fields fields = count::Fields::of(iv());
        for (int i = 0; i < 9; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "A%07d", 5 + 7 * i);
            ASSERT_TRUE(counting::articleExists(Bytes(number)));
            EXPECT_TRUE(
                count::apply(iv(), fields, count::countOf(Decimal::whole(2), count::kBothLimits, true)).stored());
            iv().commit();
        }
        const count::Change one = count::countOf(Decimal::whole(1), count::kBothLimits, true);
        for (const auto& [number, name, location] :
             {std::tuple{"N001", "Neuer Artikel", 1.0}, std::tuple{"A001", "Leer neu", 2.0}}) {
            ASSERT_FALSE(counting::articleExists(number));
            const counting::ArticleEntry entry{Value(Bytes(number)), Value(Bytes("WG1")), Value(Bytes(name)),
                                               Value(Bytes("")),     Value(1.5, 2),       Value(1),
                                               Value(3.99, 2),       Value(true)};
            EXPECT_TRUE(counting::storeArticle({}, entry, one, location).status.ok());
            EXPECT_TRUE(count::apply(iv(), fields, one).stored());
            iv().commit();
        }
    }
};

TEST_F(CsvImportAfterCounts, ThreeRowsGoIntoAStocktakingOfManyArticles) {
    // At this size the pages the counts add to the order IV3 (by its name "Leer neu", A001 lies
    // beside the row C002) reach into a block of sixteen pages past the root's, which the pages the
    // import adds for C001 join before C002 is sought.
    const int articles = 10111;
    newStocktakingOf(articles);
    elevenCounts();
    const uint32_t before = iv().recCount();
    ASSERT_EQ(before, uint32_t(articles + 2));
    // The next day: the program starts again.
    db::closeAll();
    ASSERT_EQ(stocktake::openStocktaking(data, false, false).outcome, stocktake::OpenOutcome::Opened);

    const fs::path file = root / "artikel.csv";
    writeFile(file, "C001;K\xe4se;;1.234,56;-3,00;\r\nC002;Leer;;;;\r\nA002;Preis abc;x;abc;7;G\r\n");
    CsvOptions o;
    for (int i = 0; i < 6; ++i) o.columns[i] = i + 1;
    const CsvRun run = importCsvIntoStocktaking(file, start, o, 6, kToday);
    ASSERT_TRUE(run.status.ok()) << run.status.text;
    EXPECT_EQ(run.result.faulty, 0u);
    EXPECT_EQ(run.records, before + 3);

    // Every order holds each record once, in key order.
    db::closeAll();
    for (const auto& order : stocktake::stocktakingOrders()) {
        auto f = db::NtxFile::open(stocktake::orderFile(data, order).string());
        const bool everyRecord = !order.unique && !order.handFilled;
        EXPECT_EQ(f->check(everyRecord ? int64_t(before + 3) : -1), "") << order.file;
    }
}

}  // namespace
}  // namespace korvan::domain::exchange::testing
