// The imports into the stocktaking file on a data folder that fills up (a tiny file system of the
// test's own): the first failure ends the run without reaching the error handler, the run says what
// failed, and the file is as before the run: its records read back with python3-dbf, no part of a
// record behind them, and orders that the next open takes as they are.
#include <cerrno>
#include <functional>
#include <regex>
#include <set>

#include "domain/exchange/backuparchive.h"
#include "domain/exchange/csvimport.h"
#include "domain/exchange/exchangerun.h"
#include "domain/pool/poolmapping.h"
#include "fixture.h"
#include "platform/core/oserror.h"
#include "support/fulldisk.h"
#include "support/pooltables.h"

namespace korvan::domain::exchange::testing {
namespace {

// What the run answered: its failure (empty when none), the text the dialog shows, and for a run
// that takes the file back to its last commit whether it could.
struct Answer {
    std::optional<ErrorRecord> failure;
    Bytes message;
    std::optional<bool> asBefore;
};

class FullDiskTest : public ExchangeTest {
protected:
    // The stocktaking file of the data folder as an independent reader sees it, and whether the
    // file holds nothing behind its records but the end marker.
    std::string readBack() {
        return run(std::string(KORVAN_TEST_PYTHON) +
                   " -c \"import sys, os, dbf\n"
                   "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
                   "whole = os.path.getsize(sys.argv[1]) == t._meta.header.start + len(t) * t.record_length + 1\n"
                   "print(len(t), ' '.join(r.artnum.strip() for r in t), 'whole' if whole else 'not whole')\" " +
                   (data / "INVENT42.DBF").string());
    }

    // The order files after the close: each with its "in use for writing" marks cleared (its writer
    // closed it as in step with the records), then opened again: every article found by its number
    // and each maintained order holding one key per record.
    std::string ordersAfterReopen(const std::vector<std::string>& articles) {
        std::string out;
        for (const auto& o : stocktake::stocktakingOrders()) {
            const std::string bytes = fileBytes(stocktake::orderFile(data, o));
            if (bytes.size() < 1024 || bytes.substr(992, 32) != std::string(32, '\0'))
                out += std::string(o.file) + " marked ";
        }
        const stocktake::OpenResult r = stocktake::openStocktaking(data, false, false);
        if (r.outcome != stocktake::OpenOutcome::Opened) return out + "not opened: " + r.status.text;
        db::Table& t = iv();
        for (const std::string& a : articles)
            if (!t.seek(padr(a, 20))) out += a + " not found ";
        for (int n = 1; n <= 6; ++n)
            if (t.order(n)->keyCount() != t.recCount()) out += "order " + std::to_string(n) + " miscounts ";
        return out.empty() ? "in step" : out;
    }

    // Runs an import on a data folder of 64 KiB holding a stocktaking file of 20 articles: what the
    // run answered, the calls the error handler got, the file read back, the orders.
    std::optional<std::string> onFullDisk(const std::function<Answer()>& import) {
        return testsupport::onTinyDisk(data, [&] {
            std::vector<Art> arts;
            std::vector<std::string> numbers;
            for (int i = 1; i <= 20; ++i) {
                arts.push_back({.artnum = "A" + std::to_string(i), .ivstk = double(i)});
                numbers.push_back("A" + std::to_string(i));
            }
            open(arts);
            std::string handled;
            ScopedErrorHandler program([&](ErrorRecord& e) {
                handled += e.operation + " " + e.description + "; ";
                return ErrorAnswer::breakOut();
            });
            Answer a;
            if (!sequence([&] { a = import(); })) return "the run broke out: " + handled;
            std::string out = "handler: " + (handled.empty() ? std::string("none") : handled) + "\n";
            out += "failure: " + (a.failure ? narrowUtf8(germanDescription(*a.failure)) : std::string("none")) + "\n";
            if (a.asBefore) out += "as before: " + std::string(*a.asBefore ? "yes" : "no") + "\n";
            out += "message: " + narrowUtf8(cp850ToUtf8(a.message)) + "\n";
            db::closeAll();
            out += "read back: " + readBack();
            out += "orders: " + ordersAfterReopen(numbers) + "\n";
            return out;
        });
    }

    static std::string csvLines(int n) {
        std::string csv;
        for (int i = 0; i < n; ++i)
            csv += "N" + std::to_string(i) + ";Neu " + std::to_string(i) + ";Text;1,00;2,00;WG\r\n";
        return csv;
    }
};

// The CSV import of 400 lines fails where it writes its records at the end, one of 2000 lines
// where the first full window of records is written in the middle of the run; the exchange import
// of 400 lines as the CSV import, its file not marked as imported; the import of a pool of 400
// articles the same. Before, the table's error went to the program's error box, and a close after
// it wrote a header counting 420 records into a file holding 29 and part of the 30th: the next open
// called the file damaged.
TEST_F(FullDiskTest, AnImportThatDoesNotFitEndsAndLeavesTheFileAsBefore) {
    const fs::path csv400 = root / "artikel400.csv", csv2000 = root / "artikel2000.csv";
    writeFile(csv400, csvLines(400));
    writeFile(csv2000, csvLines(2000));
    std::vector<Art> lines;
    for (int i = 0; i < 400; ++i) lines.push_back({.artnum = "X" + std::to_string(i), .ivstk = 1});
    const fs::path exchangeFile = stationFile(lines, kWhen);
    const fs::path poolFolder = root / "pool";
    fs::create_directories(poolFolder);
    std::vector<pool::testing::PoolRec> articles;
    for (int i = 0; i < 400; ++i)
        articles.push_back(pool::testing::gh("P" + std::to_string(i), "Pool " + std::to_string(i)));
    pool::testing::writePool(poolFolder, articles);
    CsvOptions mapped;
    for (int i = 0; i < 6; ++i) mapped.columns[i] = i + 1;
    auto csvRun = [&](const fs::path& file) {
        return [&, file] {
            const CsvRun r = importCsvIntoStocktaking(file, start, mapped, 6, kWhen.date);
            return Answer{r.status.failure, r.status.text + (r.reopen ? " (reopen)" : ""), {}};
        };
    };
    const struct {
        const char* name;
        std::function<Answer()> import;
    } cases[] = {
        {"a CSV import of 400 lines", csvRun(csv400)},
        {"a CSV import of 2000 lines", csvRun(csv2000)},
        {"an exchange import of 400 lines",
         [&] {
             const ExchangeImport r = importIntoStocktaking(exchangeFile, false, start, data, {}, [] { return kWhen; });
             return Answer{r.status.failure,
                           r.status.text + (r.outcome == ImportOutcome::Broken ? " (broken)" : " (not broken)"),
                           {}};
         }},
        {"the import of a pool of 400 articles",
         [&] {
             if (!db::open(pool::kPoolArea, poolFolder / "GHLAGER.DBF", "GAL", db::Share::Shared)) return Answer{};
             const pool::PoolImport r = pool::importPool(db::area(pool::kPoolArea), iv(), false, 0);
             return Answer{r.status.failure,
                           r.status.failure ? stocktake::brokenImportText(*r.status.failure, r.asBefore) : Bytes(),
                           r.asBefore};
         }},
    };
    const std::string file = (data / "INVENT42.DBF").string();
    const std::string failure = "Die Datei " + file + " kann nicht geschrieben werden (das Laufwerk ist voll)";
    const std::string unchanged = "Der Import wurde abgebrochen:\r\r" + failure + ".\r\r" +
                                  narrowUtf8(u8"Es wurde nichts importiert, die Didavero-Datei ist unverändert.");
    const std::string takenBack = "Der Import wurde abgebrochen:\r\r" + failure + ".\r\r" +
                                  narrowUtf8(u8"Die Datensätze dieses Imports wurden nicht übernommen.");
    const std::string before = "20 A1 A2 A3 A4 A5 A6 A7 A8 A9 A10 A11 A12 A13 A14 A15 A16 A17 A18 A19 A20 whole\n";
    const std::string expected[] = {
        "message: " + unchanged,
        "message: " + unchanged,
        "message: " + unchanged + " (broken)",
        "as before: yes\nmessage: " + takenBack,
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::optional<std::string> report = onFullDisk(cases[i].import);
        if (!report) GTEST_SKIP() << "no mount namespace for a tiny file system here";
        // The imports that build beside the file fill the disk in the copy or in its orders: an
        // order file may be the file that fails.
        if (i < 3) report = std::regex_replace(*report, std::regex((data / "(IV[1-8]|AJOKER)\\.NTX").string()), file);
        EXPECT_EQ(*report, "handler: none\nfailure: " + failure + "\n" + expected[i] + "\nread back: " + before +
                               "orders: in step\n");
    }
    EXPECT_FALSE(fs::exists(exchangeFile.parent_path() / "ZELVANOR.INI"));
}

// The exchange import with the start folder (the step's record) and the exchange file's folder (its
// mark) on one small disk, with a little more room each time: the import is taken in and the file
// marked, or taken in and the outcome says that the mark could not be written (the folder of the
// file refuses it), or nothing is imported and the file is not marked; nothing of the step is left
// on the disk either way. Before, the mark was written after the import's step as a file of its own.
TEST_F(ExchangeTest, AnImportWithItsStartAndExchangeFoldersFullIsMarkedWithItsImportOnly) {
    std::vector<Art> lines;
    for (int i = 0; i < 50; ++i) lines.push_back({.artnum = "X" + std::to_string(i), .ivstk = 1});
    const fs::path source = stationFile(lines, kWhen);
    const fs::path disk = root / "disk";
    fs::create_directories(disk);
    std::set<std::string> outcomes;
    for (int freeKb : {0, 4, 8, 12, 16, 24, 32, 48}) {
        SCOPED_TRACE(freeKb);
        const auto answer = testsupport::onTinyDisk(disk, [&]() -> std::string {
            const fs::path startFolder = disk / "start", transfer = disk / "Transfer";
            fs::create_directories(startFolder);
            fs::create_directories(transfer);
            fs::copy_file(source, transfer / "STATION2.INV");
            open({{.artnum = "A1", .ivstk = 1}});
            testsupport::leaveFree(disk, std::size_t(freeKb) * 1024);
            const ExchangeImport r =
                importIntoStocktaking(transfer / "STATION2.INV", false, startFolder, data, {}, [] { return kWhen; });
            const bool marked = fs::exists(transfer / "ZELVANOR.INI");
            const uint32_t records = db::used(stocktake::kStocktakingArea) ? iv().recCount() : 0;
            db::closeAll();
            std::string out = r.outcome == ImportOutcome::Imported
                                  ? (r.marked ? "imported marked" : "imported unmarked")
                              : r.outcome == ImportOutcome::Broken ? "broken"
                                                                   : "other";
            if (marked != r.marked) out += marked ? " THE MARK IS THERE" : " THE MARK IS MISSING";
            if (records != (r.outcome == ImportOutcome::Imported ? 52u : 1u))
                out += " RECORDS " + std::to_string(records);
            if (r.outcome == ImportOutcome::Imported && !r.marked &&
                r.status.text.find("markiert werden:") == std::string::npos)
                out += " NOT TOLD: " + r.status.text;
            if (r.outcome == ImportOutcome::Broken && r.status.text.find("voll") == std::string::npos)
                out += " NO REASON: " + r.status.text;
            for (const auto& e : fs::recursive_directory_iterator(disk)) {
                const std::string n = fs::relative(e.path(), disk).string();
                if (n != ".filler" && n != "start" && n != "Transfer" && n != "Transfer/STATION2.INV" &&
                    n != "Transfer/ZELVANOR.INI")
                    out += " LEFT " + n;
            }
            return out;
        });
        if (!answer) GTEST_SKIP() << "no mount namespace for a tiny file system here";
        EXPECT_TRUE(*answer == "imported marked" || *answer == "imported unmarked" || *answer == "broken") << *answer;
        outcomes.insert(*answer);
    }
    EXPECT_TRUE(outcomes.count("broken"));
    EXPECT_TRUE(outcomes.count("imported marked"));
}

// Where the backup archive and the end of the exchange dialog commit the stocktaking file and its
// new record cannot be written (no file may grow, as on a full disk), the run answers the failure
// in its status and the error handler hears nothing; the backup packs nothing then. Before, the
// commit's error went to the program's error box.
TEST_F(ExchangeTest, ACommitThatFailsIsTheRunsStatus) {
    const Bytes cannotWrite =
        cp(u8"Die Datei ") + utf8ToCp850((data / "INVENT42.DBF").u8string()) + cp(u8" kann nicht geschrieben werden (");
    const struct {
        const char* name;
        std::function<Status()> run;
        Bytes told;  // what the status's text begins with
    } cases[] = {
        {"the backup archive",
         [&] {
             const BackupRun r = backUpStocktaking(start, makeDate(2025, 1, 1));
             EXPECT_EQ(r.outcome, BackupOutcome::NoArchive);
             EXPECT_FALSE(fs::exists(start / "TEMP" / "INV5001.ZIP"));
             return r.status;
         },
         cp(u8"Das Archiv konnte nicht erstellt werden:\r\r") + cannotWrite},
        {"the end of the exchange dialog", [] { return settleAfterExchange(); }, cannotWrite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open({{.artnum = "A", .ivstk = 1}});
        const auto size = fs::file_size(data / "INVENT42.DBF");
        iv().appendBlank();
        iv().put("ARTNUM", Value("B"));
        std::string handled;
        ScopedErrorHandler program([&](ErrorRecord& e) {
            handled += e.operation + " " + e.description + "; ";
            return ErrorAnswer::breakOut();
        });
        Status status;
        bool ended = false;
        {
            const testsupport::FileSizeLimit full(off_t(size + 1));
            ended = sequence([&] { status = c.run(); });
        }
        EXPECT_TRUE(ended) << handled;
        EXPECT_EQ(handled, "");
        EXPECT_EQ(status.code, Status::Code::Failed);
        EXPECT_EQ(status.text.rfind(c.told, 0), 0u) << status.text;
        EXPECT_TRUE(status.failure.has_value());
        iv().revert();
    }
}

}  // namespace
}  // namespace korvan::domain::exchange::testing
