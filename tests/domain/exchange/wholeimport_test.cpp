// The exchange imports (into a file with counts, and as a new stocktaking) and the CSV import as
// whole steps, on a data or start folder that fills up at each of their phases (a tiny file system
// of the test's own): the run ends in its own message naming the file and the reason and saying
// that the stocktaking file is unchanged; the stocktaking file and its eight order files are byte
// for byte as before; nothing of the step is left behind; and once there is room again, the same
// file imported again counts once. Before, an import into a file with counts that filled the disk
// kept the counts added to the known articles, and the second import added them again.
#include <functional>
#include <map>

#include "domain/exchange/csvimport.h"
#include "domain/exchange/exchangerun.h"
#include "domain/stocktake/stockfile.h"
#include "fixture.h"
#include "support/fulldisk.h"

namespace korvan::domain::exchange::testing {
namespace {

constexpr int kKnown = 12;  // articles of the file that the stocktaking file holds
constexpr int kNew = 400;   // articles it does not hold

// Where the disk fills up: the folder on the tiny file system and what is left free there.
struct Phase {
    const char* name;
    ImportKind kind;
    bool startFolder;  // the start folder fills up (else the data folder)
    // The bytes left free, from the sizes of the stocktaking file and its order files (in pages).
    std::function<size_t(size_t tablePages, size_t orderPages)> free;
    std::string told;  // what the message says after "Der Import wurde abgebrochen:\r\r"
};

size_t pages(const fs::path& file) { return (fs::file_size(file) + 4095) / 4096; }

class WholeImportTest : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        std::vector<Art> lines;
        for (int i = 1; i <= kKnown; ++i) lines.push_back({.artnum = "A" + std::to_string(i), .ivstk = 1, .izaeh = 1});
        for (int i = 0; i < kNew; ++i) lines.push_back({.artnum = "N" + std::to_string(i), .ivstk = 2, .izaeh = 1});
        exchangeFile = stationFile(lines, kWhen);
        csvFile = root / "artikel.csv";
        std::string csv;
        for (const Art& a : lines) csv += a.artnum + ";Neu " + a.artnum + ";Text;1,00;2,00;WG\r\n";
        writeFile(csvFile, csv);
    }

    std::vector<fs::path> files() const {
        std::vector<fs::path> f{data / "INVENT42.DBF"};
        for (const auto& o : stocktake::stocktakingOrders()) f.push_back(stocktake::orderFile(data, o));
        return f;
    }

    // The import of the kind, as its dialog runs it: ok, or the message it shows.
    std::string import(ImportKind kind) {
        if (kind == ImportKind::Csv) {
            CsvOptions mapped;
            for (int i = 0; i < 6; ++i) mapped.columns[i] = i + 1;
            const CsvRun r = importCsvIntoStocktaking(csvFile, start, mapped, 6, kWhen.date);
            return r.status ? "ok" : narrowUtf8(cp850ToUtf8(r.status.text));
        }
        const ExchangeImport r =
            importIntoStocktaking(exchangeFile, kind == ImportKind::Anew, start, data, {}, [] { return kWhen; });
        if (r.outcome == ImportOutcome::Imported)
            return r.status ? "ok" : "imported, " + narrowUtf8(cp850ToUtf8(r.status.text));
        return narrowUtf8(cp850ToUtf8(r.status.text));
    }

    // The articles A1, N0 and the header record with their counted quantities, and the records.
    std::string counts() {
        db::Table& t = iv();
        std::map<std::string, double> counted;
        std::map<std::string, int> seen;
        t.setOrder(0);
        for (t.goTop(); !t.eof(); t.skip()) {
            const std::string n = trim(t.get("ARTNUM").text());
            counted[n] += t.get("IVSTK").num();
            ++seen[n];
        }
        t.setOrder(1);
        std::string out = std::to_string(t.recCount()) + " records";
        for (const char* n : {"A1", "N0", "_05.03.2025 09:07"})
            out += std::string(", ") + n + " " + std::to_string(seen[n]) + "x " + std::to_string(int(counted[n]));
        return out;
    }

    // What is left of a step in the data and start folders: temporaries, records, journals.
    std::string leftovers() {
        std::string out;
        for (const fs::path& folder : {data, start})
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string n = e.path().filename().string();
                if (n.find(".tmp") != std::string::npos || n.find(".old") != std::string::npos ||
                    n.rfind("STEP-", 0) == 0 || n.find(".JRN") != std::string::npos)
                    out += n + " ";
            }
        return out.empty() ? "none" : out;
    }

    // The phase in a child on a tiny file system: the message, the files, what is left, and the
    // import once there is room.
    std::optional<std::string> run(const Phase& p) {
        const fs::path tiny = p.startFolder ? start : data;
        return testsupport::onTinyDisk(
            tiny,
            [&] {
                std::vector<Art> arts;
                for (int i = 1; i <= 20; ++i) arts.push_back({.artnum = "A" + std::to_string(i), .ivstk = double(i)});
                open(arts);
                std::map<fs::path, std::string> before;
                size_t orderPages = 0;
                for (const fs::path& f : files()) {
                    before[f] = fileBytes(f);
                    if (f.extension() == ".NTX") orderPages += pages(f);
                }
                std::string handled;
                ScopedErrorHandler program([&](ErrorRecord& e) {
                    handled += e.operation + " " + e.description + "; ";
                    return ErrorAnswer::breakOut();
                });
                testsupport::leaveFree(tiny, p.free(pages(data / "INVENT42.DBF"), orderPages));
                std::string out;
                if (!sequence([&] { out = "message: " + import(p.kind) + "\n"; })) return "broke out: " + handled;
                out += "handler: " + (handled.empty() ? std::string("none") : handled) + "\n";
                out += "open: " + std::string(db::used(stocktake::kStocktakingArea) ? "yes" : "no") + "\n";
                db::closeAll();
                std::string changed;
                for (const auto& [f, bytes] : before)
                    if (fileBytes(f) != bytes) changed += f.filename().string() + " ";
                out += "changed: " + (changed.empty() ? std::string("none") : changed) + "\n";
                out += "left: " + leftovers() + "\n";
                out +=
                    "marked: " + std::string(fs::exists(exchangeFile.parent_path() / "ZELVANOR.INI") ? "yes" : "no") +
                    "\n";
                // Room again: the import counts once.
                fs::remove(tiny / ".filler");
                const stocktake::OpenResult again = stocktake::openStocktaking(data, false, false);
                if (again.outcome != stocktake::OpenOutcome::Opened) return out + "not opened";
                const std::string imported = import(p.kind);
                out += "again: " + imported + ", " + counts() + "\n";
                out += "left: " + leftovers() + "\n";
                return out;
            },
            "512k");
    }

    fs::path exchangeFile, csvFile;
};

TEST_F(WholeImportTest, EveryPhaseThatFailsLeavesTheFileAsItWasAndASecondImportCountsOnce) {
    const std::string table = (data / "INVENT42.DBF").string();
    const std::string full = " kann nicht geschrieben werden (das Laufwerk ist voll)";
    const auto zero = [](size_t, size_t) { return size_t(0); };
    const auto tableOnly = [](size_t table, size_t) { return table * 4096; };
    const auto copies = [](size_t table, size_t orders) { return (table + orders) * 4096; };
    // A new stocktaking of the file: its header record and the 412 articles, then its orders.
    const auto newRecords = [](size_t, size_t) { return size_t(4096); };
    const auto newOrders = [](size_t, size_t) { return (929 + 413 * 381 + 1 + 4095) / 4096 * 4096 + 4096; };
    const std::string unchanged = narrowUtf8(u8".\r\rEs wurde nichts importiert, die Didavero-Datei ist unverändert.");
    // Where the import's own records or orders fill the disk, the file that fails first may be the
    // stocktaking file or one of its orders (ANY); the step's record has a name of its own (STEP).
    const Phase phases[] = {
        {"added: the copy of the file", ImportKind::Added, false, zero, "Die Datei " + table + full},
        {"added: the copies of its orders", ImportKind::Added, false, tableOnly,
         "Die Datei " + (data / "IV1.NTX").string() + full},
        {"added: the import's records", ImportKind::Added, false, copies, "ANY"},
        {"added: the step's record", ImportKind::Added, true, zero, "STEP"},
        {"new stocktaking: the new file", ImportKind::Anew, false, zero, "ANY"},
        {"new stocktaking: its records", ImportKind::Anew, false, newRecords, "ANY"},
        {"new stocktaking: its orders", ImportKind::Anew, false, newOrders, "ANY"},
        {"CSV: the copy of the file", ImportKind::Csv, false, zero, "Die Datei " + table + full},
        {"CSV: the copies of its orders", ImportKind::Csv, false, tableOnly,
         "Die Datei " + (data / "IV1.NTX").string() + full},
        {"CSV: the import's records", ImportKind::Csv, false, copies, "ANY"},
        {"CSV: the step's record", ImportKind::Csv, true, zero, "STEP"},
    };
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.name);
        fs::remove(exchangeFile.parent_path() / "ZELVANOR.INI");
        fs::remove_all(start / "INVSAVE");
        const std::optional<std::string> report = run(p);
        if (!report) GTEST_SKIP() << "no mount namespace for a tiny file system here";
        const std::string again =
            p.kind == ImportKind::Csv    ? "again: ok, 420 records, A1 1x 1, N0 1x 0, _05.03.2025 09:07 0x 0\n"
            : p.kind == ImportKind::Anew ? "again: ok, 413 records, A1 1x 1, N0 1x 2, _05.03.2025 09:07 1x 0\n"
                                         : "again: ok, 421 records, A1 1x 2, N0 1x 2, _05.03.2025 09:07 1x 0\n";
        const std::string after =
            "handler: none\nopen: yes\nchanged: none\nleft: none\nmarked: no\n" + again + "left: none\n";
        const std::string head = "message: Der Import wurde abgebrochen:\r\r";
        ASSERT_EQ(report->rfind(head, 0), 0u) << *report;
        const size_t end = report->find(unchanged + "\n");
        ASSERT_NE(end, std::string::npos) << *report;
        const std::string told = report->substr(head.size(), end - head.size());
        if (p.told == "STEP")
            EXPECT_TRUE(told.rfind(start.string() + "/STEP-", 0) == 0 && told.ends_with(": das Laufwerk ist voll"))
                << told;
        else if (p.told == "ANY")
            EXPECT_TRUE(told.rfind("Die Datei " + data.string() + "/", 0) == 0 &&
                        (told.find("/INVENT42.DBF ") != std::string::npos || told.find(".NTX ") != std::string::npos) &&
                        told.ends_with("(das Laufwerk ist voll)"))
                << told;
        else EXPECT_EQ(told, p.told);
        EXPECT_EQ(report->substr(end + unchanged.size() + 1), after);
    }
}

// The whole step writes the files the import in place writes, byte for byte: the stocktaking file
// and its eight order files after an import into a file with counts (its orders kept up line by
// line in the copy, as in the file itself), after a new stocktaking (its orders built at the end,
// as the import into an emptied file builds them) and after a CSV import.
TEST_F(WholeImportTest, TheWholeStepWritesTheFilesTheImportInPlaceWrites) {
    std::vector<Art> arts, lines;
    for (int i = 1; i <= 3000; ++i)
        arts.push_back({.artnum = "A" + std::to_string((i * 7919) % 10007),
                        .artbez = "Artikel " + std::to_string(i),
                        .laort = double(i % 3),
                        .ivstk = double(i % 11),
                        .izaeh = 1,
                        .wgrupp = "G" + std::to_string(i % 40)});
    for (int i = 1; i <= 3000; i += 2) lines.push_back({.artnum = arts[size_t(i)].artnum, .ivstk = 2, .izaeh = 1});
    for (int i = 0; i < 1500; ++i)
        lines.push_back({.artnum = "N" + std::to_string((i * 104729) % 99991),
                         .artbez = "Neu " + std::to_string(i),
                         .ivstk = 1,
                         .izaeh = 1,
                         .wgrupp = "W" + std::to_string(i % 30)});
    const fs::path file = stationFile(lines, kWhen);
    std::string csv;
    for (const Art& a : lines) csv += a.artnum + ";" + a.artbez + ";Text;1,00;2,00;" + a.wgrupp + "\r\n";
    writeFile(csvFile, csv);
    CsvOptions mapped;
    for (int i = 0; i < 6; ++i) mapped.columns[i] = i + 1;
    mapped.overwrite = true;
    const auto bytes = [&] {
        db::closeAll();
        std::vector<std::string> out;
        for (const fs::path& f : files()) out.push_back(fileBytes(f));
        return out;
    };
    for (const ImportKind kind : {ImportKind::Added, ImportKind::Anew, ImportKind::Csv}) {
        SCOPED_TRACE(kind == ImportKind::Added ? "added" : kind == ImportKind::Anew ? "new stocktaking" : "CSV");
        // In place: into the open file (a new stocktaking into an emptied file without orders, which
        // are built afterwards).
        open(kind == ImportKind::Anew ? std::vector<Art>{} : arts);
        if (kind == ImportKind::Csv) {
            ASSERT_TRUE(importCsvFile(iv(), csvFile, mapped, 6, kWhen.date).status);
        } else if (kind == ImportKind::Added) {
            ASSERT_TRUE(importExchangeFile(iv(), file, false, kWhen).status);
        } else {
            iv().clearOrders();
            ASSERT_TRUE(importExchangeFile(iv(), file, true, kWhen).status);
            ASSERT_TRUE(stocktake::rebuildStocktakingOrders(iv(), data));
        }
        const std::vector<std::string> inPlace = bytes();
        // The whole step.
        open(arts);
        if (kind == ImportKind::Csv) {
            ASSERT_TRUE(importCsvIntoStocktaking(csvFile, start, mapped, 6, kWhen.date).status);
        } else {
            const ExchangeImport r =
                importIntoStocktaking(file, kind == ImportKind::Anew, start, data, {}, [] { return kWhen; });
            ASSERT_EQ(r.outcome, ImportOutcome::Imported) << r.status.text;
        }
        const std::vector<std::string> whole = bytes();
        for (size_t i = 0; i < whole.size(); ++i)
            EXPECT_TRUE(whole[i] == inPlace[i]) << files()[i].filename() << " differs";
        EXPECT_EQ(leftovers(), "none");
    }
}

// A new stocktaking whose backup cannot be made (the start folder is full) does not begin: the
// stocktaking file is as it was, and the message says why.
TEST_F(WholeImportTest, ANewStocktakingWithoutRoomForItsBackupDoesNotBegin) {
    const std::optional<std::string> report = testsupport::onTinyDisk(start, [&] {
        std::vector<Art> arts;
        for (int i = 1; i <= 20; ++i) arts.push_back({.artnum = "A" + std::to_string(i), .ivstk = double(i)});
        open(arts);
        const std::string before = fileBytes(data / "INVENT42.DBF");
        testsupport::fillUp(start);
        const ExchangeImport r = importIntoStocktaking(exchangeFile, true, start, data, {}, [] { return kWhen; });
        std::string out = r.outcome == ImportOutcome::NotAnew ? "not anew" : "other";
        out += db::used(stocktake::kStocktakingArea) ? ", open" : ", closed";
        db::closeAll();
        out += fileBytes(data / "INVENT42.DBF") == before ? ", unchanged" : ", changed";
        out += ", " + leftovers();
        return out + "\n" + narrowUtf8(cp850ToUtf8(r.status.text));
    });
    if (!report) GTEST_SKIP() << "no mount namespace for a tiny file system here";
    EXPECT_EQ(report->rfind("not anew, open, unchanged, none\n" +
                                narrowUtf8(u8"Die Sicherung der Didavero-Datei konnte nicht erstellt werden.\r\r"
                                           u8"Die vorhandenen Daten bleiben unverändert."),
                            0),
              0u)
        << *report;
}

}  // namespace
}  // namespace korvan::domain::exchange::testing
