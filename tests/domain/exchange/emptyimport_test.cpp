// An exchange import into an empty stocktaking file appends to a file of its own without orders
// and builds them at the end: the same file, the same orders (every key, every record) and the
// same counts as the import that puts every record into its eight orders as it comes (the way an
// import into a file with records still goes). Meanwhile the stocktaking file and its orders are
// as they were.
#include "domain/exchange/exchangerun.h"
#include "fixture.h"
#include "platform/table/ntxorder.h"

namespace korvan::domain::exchange::testing {
namespace {

struct Outcome {
    ImportResult result;
    int questions = 0;
    std::string file;                           // the stocktaking file's bytes
    std::vector<std::vector<uint32_t>> orders;  // the records of orders 1 to 8 in key order
};

class EmptyImport : public ExchangeTest {
protected:
    // Imports the file as a new stocktaking: whole (into a file of its own whose orders are built
    // at the end), or into the open empty file with its eight orders kept up line by line.
    Outcome import(const fs::path& file, bool oneByOne) {
        Outcome o;
        db::Table& t = open({});
        const std::string before = fileBytes(data / "INVENT42.DBF");
        ImportHooks hooks;
        hooks.faultyLine = [&](const Bytes&, const Bytes&) {
            ++o.questions;
            // Meanwhile the stocktaking file and its orders are untouched by the whole import.
            if (!oneByOne) {
                EXPECT_EQ(fileBytes(data / "INVENT42.DBF"), before);
                EXPECT_TRUE(stocktake::allOrderFilesPresent(data));
            }
            return true;
        };
        if (oneByOne) {
            o.result = importExchangeFile(t, file, true, kWhen, hooks);
        } else {
            ExchangeImportHooks whole;
            whole.reading = hooks;
            const ExchangeImport r = importIntoStocktaking(file, true, start, data, whole, [] { return kWhen; });
            EXPECT_EQ(r.outcome, ImportOutcome::Imported) << r.status.text;
            o.result = r.read;
        }
        EXPECT_TRUE(stocktake::allOrderFilesPresent(data));
        db::Table& after = iv();
        for (int n = 1; n <= 8; ++n) {
            std::vector<uint32_t> walked;
            after.setOrder(n);
            for (after.goTop(); !after.eof(); after.skip()) walked.push_back(after.recNo());
            o.orders.push_back(walked);
        }
        db::closeAll();
        o.file = fileBytes(data / "INVENT42.DBF");
        return o;
    }
};

TEST_F(EmptyImport, AppendsThenBuildsTheOrdersAsTheImportOneByOneKeepsThem) {
    // Articles in no order, some more than once (counts added to the first record), numbers that
    // differ in letter case or only beyond 20 characters (one article), locations, suppliers, a
    // line whose sums do not fit its fields (a faulty line) and a line with the header's number.
    std::string content = "_01.02.2025 10:00;Export von 7 900 S\xE4tze;;;;;;;20250201;;;;;;;;;;;;\r";
    for (int i = 0; i < 900; ++i) {
        const int n = (i * 7919) % 613;
        char line[300];
        std::snprintf(
            line, sizeof line,
            "%s%d;Artikel %d %s;400%05d;%d.25;%d.99;%s;%d;S%d;2024%02d%02d;G%02d;%d.00;%d.00;%d;N;A;%d;1.50;2.00;3.00;B%d.JPG;%s;",
            n % 3 == 0 ? "a" : "A", n, n, i % 4 ? "blau" : "ROT", n, n % 50, n % 90, n % 2 ? "T" : "F", 1 + n % 2,
            n % 9, 1 + n % 12, 1 + n % 28, n % 17, 1 + i % 5, i % 3, 1 + i % 2, n % 4, n, i % 5 ? "T" : "F");
        content += line;
        content += '\r';
    }
    content += "ABCDEFGHIJKLMNOPQRSTUVWXYZ;lang;;;;F;1;;;;1.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r";
    content += "ABCDEFGHIJKLMNOPQRSTxyz;lang2;;;;F;1;;;;2.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r";
    content += "A7;zu viel;;;;F;1;;;;999999.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r";
    content += "_01.02.2025 10:00;Kopf;;;;F;1;;;;1.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r";
    const fs::path file = root / "in.inv";
    writeFile(file, content);

    const Outcome oneByOne = import(file, true);
    const Outcome filled = import(file, false);
    EXPECT_EQ(filled.questions, 1);
    EXPECT_EQ(filled.questions, oneByOne.questions);
    EXPECT_EQ(filled.result.created, oneByOne.result.created);
    EXPECT_EQ(filled.result.added, oneByOne.result.added);
    EXPECT_EQ(filled.result.faulty, oneByOne.result.faulty);
    EXPECT_GT(filled.result.added, 250u);
    ASSERT_EQ(filled.file.size(), oneByOne.file.size());
    EXPECT_TRUE(filled.file == oneByOne.file) << "the two stocktaking files differ";
    for (int n = 0; n < 8; ++n) EXPECT_EQ(filled.orders[size_t(n)], oneByOne.orders[size_t(n)]) << "order " << n + 1;
}

}  // namespace
}  // namespace korvan::domain::exchange::testing
