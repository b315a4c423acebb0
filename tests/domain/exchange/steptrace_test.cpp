// The exchange's whole steps on a scene of their own, for flush_order.py
// (tests/domain/stocktake/flush_order.py), which reads the order of their renames, removals and
// flushes from a trace of this program under strace.
#include "domain/exchange/backuparchive.h"
#include "domain/exchange/csvimport.h"
#include "domain/exchange/exchangerun.h"
#include "fixture.h"
#include "support/steptrace.h"

namespace korvan::domain::exchange::testing {
namespace {

class WholeStepTrace : public ExchangeTest {};

// The step KORVAN_TRACED_STEP names: "import" (the exchange file of another station into a file
// with counts), "import-anew" (the same as a new stocktaking: the file of before becomes the newest
// backup generation), "csv" (the CSV import) or "backup" (the backup archive, then its copy over an
// older archive of that name in the folder the user chose).
TEST_F(WholeStepTrace, RunsTheStepTheTraceReads) {
    const std::string traced = testsupport::tracedStep();
    if (traced.empty()) GTEST_SKIP() << "run by flush_order.py under strace";
    std::vector<Art> counted, lines;
    for (int i = 1; i <= 20; ++i) {
        counted.push_back({.artnum = "A" + std::to_string(i), .ivstk = double(i % 4)});
        lines.push_back({.artnum = "A" + std::to_string(i * 2), .artbez = "Gezaehlt", .ivstk = 1});
    }
    const fs::path exchangeFile = stationFile(lines, kWhen);
    const fs::path csvFile = root / "artikel.csv";
    writeFile(csvFile, "A3;Neu;Text;1,00;2,00;WG\r\nN1;Neu;Text;1,00;2,00;WG\r\n");
    makeBackupFolders(start);
    const fs::path chosen = root / "Sicher" / "INV5001_10.ZIP";
    fs::create_directories(chosen.parent_path());
    writeFile(chosen, "an older archive");
    open(counted);
    testsupport::traceBetweenMarks(root, start, [&] {
        if (traced == "import" || traced == "import-anew") {
            const ExchangeImport r =
                importIntoStocktaking(exchangeFile, traced == "import-anew", start, data, {}, [] { return kWhen; });
            EXPECT_EQ(r.outcome, ImportOutcome::Imported) << r.status.text;
            EXPECT_TRUE(r.marked);
        } else if (traced == "csv") {
            CsvOptions mapped;
            for (int i = 0; i < 6; ++i) mapped.columns[i] = i + 1;
            const CsvRun r = importCsvIntoStocktaking(csvFile, start, mapped, 6, kToday);
            EXPECT_TRUE(r.status) << r.status.text;
        } else if (traced == "backup") {
            BackupRunHooks hooks;
            hooks.target = [&]() -> std::optional<fs::path> { return chosen; };
            const BackupRun r = backUpStocktaking(start, makeDate(2025, 1, 1), hooks);
            EXPECT_EQ(r.outcome, BackupOutcome::Saved) << r.status.text;
        } else {
            ADD_FAILURE() << "no such step: " << traced;
        }
        db::closeAll();
    });
}

}  // namespace
}  // namespace korvan::domain::exchange::testing
