// The copy of the stock records into a new stocktaking in blocks, against the copy of each record
// through its values (the way every record took before, and still takes when the stock file has a
// filter): the same stocktaking file byte for byte, the same progress and the same failures.
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stockfixture.h"
#include "tests/support/opentable.h"

namespace korvan::domain::stocktake::testing {
namespace {

class StockCopy : public DomainTest {
protected:
    void SetUp() override {
        DomainTest::SetUp();
        lager = makeStockFolder(root);
    }

    struct Run {
        std::string file;                // the stocktaking file's bytes
        std::vector<uint32_t> advanced;  // the progress
        std::vector<std::string> bad;    // the failures: article and operation
        uint32_t appended = 0;
    };

    // Copies the stock file into a new stocktaking file name; with valuesOnly the stock file gets
    // a filter that lets every record through, so that every record goes through its values.
    Run copy(const std::string& name, const std::string& group, bool valuesOnly) {
        Run run;
        bool refused = false;
        auto stock = db::OpenForTests::open(lager / "MLAGER.DBF", db::Share::Shared, true, "D1", refused);
        EXPECT_TRUE(stock);
        if (!stock) return run;
        if (valuesOnly) stock->setFilter([] { return true; }, ".T.");
        const fs::path file = root / (name + ".DBF");
        EXPECT_TRUE(db::Table::create(file, stocktakingFields()));
        {
            auto iv = db::OpenForTests::open(file, db::Share::Exclusive, false, "IV", refused);
            EXPECT_TRUE(iv);
            if (!iv) return run;
            StockCopyHooks hooks;
            hooks.advance = [&](uint32_t recno) { run.advanced.push_back(recno); };
            hooks.badRecord = [&](const Bytes& artnum, const ErrorRecord& e) {
                run.bad.push_back(trim(artnum) + " " + e.operation);
            };
            run.appended = copyStockRecords(*stock, *iv, group, hooks);
            EXPECT_TRUE(stock->eof());
            iv->commit();
        }
        run.file = fileBytes(file);
        return run;
    }

    fs::path lager;
};

TEST_F(StockCopy, BlocksGiveTheFileThatTheCopyThroughTheValuesGives) {
    struct Case {
        const char* name;
        StockLayout layout;
        std::string group;
        std::vector<std::string> bad;  // the records that fail, each once
    };
    StockLayout picture;
    picture.picture = true;
    StockLayout foreign;  // fields of its own, a memo, a short article number, wide receipts
    foreign.extras = true;
    foreign.memo = true;
    foreign.artnumWidth = 12;
    foreign.zugaWidth = 12;
    StockLayout widePrice;  // one price the stocktaking's field cannot take
    widePrice.ekprWidth = 14;
    widePrice.picture = true;
    const std::vector<Case> cases = {
        {"every record", {}, "", {}},
        {"one group, pictures", picture, "AB", {}},
        {"a foreign layout", foreign, "", {}},
        {"a price too wide", widePrice, "", {"P0300 PUT"}},
        {"a price too wide in another group", widePrice, "XY", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 600 records, more than two blocks: groups, suppliers, deleted ones, odd numbers.
        std::vector<StockRec> recs;
        for (int i = 1; i <= 600; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "P%04d", i);
            StockRec r{number};
            r.wgrupp = i % 3 == 0 ? "ABC" : i % 3 == 1 ? "AB" : "XY";
            r.liferant = i % 5 == 0 ? "" : "Lieferant " + std::to_string(i % 7);
            r.ekpr = i == 300 && c.layout.ekprWidth > 10 ? 123456789.5 : i * 0.37;
            r.kond = i % 4 * 2.5;
            r.zuga = i % 11;
            r.abga = -(i % 5) * 1.25;
            r.vjabga = i % 13;
            r.deleted = i % 17 == 0;
            r.picture = i % 2 ? "BILD" + std::to_string(i) + ".JPG" : "";
            recs.push_back(r);
        }
        writeStockFile(lager / "MLAGER.DBF", recs, c.layout);
        const Run values = copy("VALUES", c.group, true);
        const Run blocks = copy("BLOCKS", c.group, false);
        EXPECT_EQ(values.bad, c.bad);
        EXPECT_EQ(blocks.bad, c.bad);
        EXPECT_EQ(blocks.appended, values.appended);
        EXPECT_EQ(blocks.advanced, values.advanced);
        EXPECT_EQ(blocks.advanced.size(), 600u);
        ASSERT_EQ(blocks.file.size(), values.file.size());
        EXPECT_TRUE(blocks.file == values.file) << "the two stocktaking files differ";
    }
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
