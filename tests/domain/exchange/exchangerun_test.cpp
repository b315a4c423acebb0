// The exchange dialog's runs without the dialog: the export with its target asked through a hook,
// the import's preview and the import with the new stocktaking and the mark, and the texts the
// dialog shows when they fail.
#include <cerrno>
#include <cstdio>
#include <random>

#include "domain/exchange/exchangerun.h"
#include "fixture.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "tests/support/opentable.h"

namespace korvan::domain::exchange::testing {
namespace {

class ExchangeRunTest : public ExchangeTest {
protected:
    // The exchange file of another station, written at kWhen.
    fs::path stationFile(const std::vector<Art>& arts) { return ExchangeTest::stationFile(arts, kWhen); }
    // What the import left in the data and start folders besides their own files: nothing.
    std::string leftovers() {
        std::string out;
        for (const fs::path& folder : {data, start})
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                if (name.find(".tmp") != std::string::npos || name.rfind("STEP-", 0) == 0 ||
                    name.find(".JRN") != std::string::npos)
                    out += name + " ";
            }
        return out;
    }
    // The numbers and counted quantities of the stocktaking file in record order.
    std::vector<std::pair<std::string, double>> counted() {
        std::vector<std::pair<std::string, double>> out;
        iv().setOrder(0);
        for (iv().goTop(); !iv().eof(); iv().skip())
            out.emplace_back(trim(iv().get("ARTNUM").text()), iv().get("IVSTK").num());
        iv().setOrder(1);
        return out;
    }
};

TEST_F(ExchangeRunTest, TheExportWritesIntoTempThenCopiesToTheTargetAsked) {
    open({{.artnum = "A", .ivstk = 1}, {.artnum = "B", .ivstk = 2, .ivkor = 2}, {.artnum = "C", .ivstk = 3}});
    fs::create_directories(root / "Transfer");
    std::vector<std::string> steps;
    std::vector<uint32_t> records;
    uint64_t askedBytes = 0;
    ExportRunHooks hooks;
    hooks.writing = [&](const fs::path& folder) { steps.push_back("writing " + folder.string()); };
    hooks.record = [&](uint32_t recno) { records.push_back(recno); };
    hooks.target = [&](uint64_t bytes) -> std::optional<fs::path> {
        steps.push_back("target");
        askedBytes = bytes;
        return root / "Transfer" / "Station2.inv";
    };
    const ExportRun r = exportStocktaking(iv(), start, true, "002", kWhen, hooks);
    ASSERT_EQ(r.outcome, ExportOutcome::Exported) << r.status.text;
    const fs::path temp = start / "TEMP" / "ZELVANOR.INV";
    EXPECT_EQ(steps, (std::vector<std::string>{"writing " + (start / "TEMP").string(), "target"}));
    EXPECT_EQ(records, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(r.file, temp);
    EXPECT_EQ(r.target, root / "Transfer" / "Station2.inv");
    EXPECT_EQ(r.bytes, fs::file_size(temp));
    EXPECT_EQ(askedBytes, r.bytes);
    EXPECT_EQ(fileBytes(r.target), fileBytes(temp));
    // Only the records with stock were asked for (B counted 2 and corrected 2): the header, A and C.
    EXPECT_EQ(lines(fileBytes(temp)), 3u);
    EXPECT_TRUE(r.status.text.empty());
}

TEST_F(ExchangeRunTest, EveryExportOutcomeWithItsText) {
    const fs::path readOnly = root / "nur-lesen";
    fs::create_directories(readOnly);
    struct Case {
        const char* name;
        ExportOutcome outcome;
        std::string messageStart;  // empty: no message
    };
    const Case cases[] = {
        {"empty", ExportOutcome::Empty, ""},
        {"not written", ExportOutcome::NotWritten, "Die Export-Datei konnte nicht geschrieben werden:\r\r"},
        {"no target", ExportOutcome::NoTarget, ""},
        {"not copied", ExportOutcome::NotCopied,
         "Die Export-Datei konnte nicht nach " + (readOnly / "ZELVANOR.INV").string() + " kopiert werden:\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.outcome == ExportOutcome::Empty) open({});
        else open({{.artnum = "A", .ivstk = 1}});
        fs::remove_all(start / "TEMP");
        if (c.outcome == ExportOutcome::NotWritten) writeFile(start / "TEMP", "a file where the folder belongs");
        if (c.outcome == ExportOutcome::NotCopied && !makeReadOnly(readOnly, true)) {
            makeReadOnly(readOnly, false);
            continue;  // the file system cannot make a folder read-only
        }
        int asked = 0;
        ExportRunHooks hooks;
        hooks.target = [&](uint64_t) -> std::optional<fs::path> {
            ++asked;
            if (c.outcome == ExportOutcome::NotCopied) return readOnly / "ZELVANOR.INV";
            return std::nullopt;
        };
        const ExportRun r = exportStocktaking(iv(), start, false, "002", kWhen, hooks);
        if (c.outcome == ExportOutcome::NotCopied) makeReadOnly(readOnly, false);
        EXPECT_EQ(r.outcome, c.outcome) << r.status.text;
        EXPECT_EQ(r.status.text.rfind(c.messageStart, 0), 0u) << r.status.text;
        EXPECT_EQ(r.status.text.empty(), c.messageStart.empty()) << r.status.text;
        const bool written = c.outcome == ExportOutcome::NoTarget || c.outcome == ExportOutcome::NotCopied;
        EXPECT_EQ(asked, written ? 1 : 0);
        EXPECT_EQ(fs::exists(start / "TEMP" / "ZELVANOR.INV"), written);
        EXPECT_TRUE(fs::is_empty(readOnly));
    }
}

TEST_F(ExchangeRunTest, ThePreviewNamesTheExportAndAnEarlierImportOfIt) {
    const fs::path file =
        stationFile({{.artnum = "A", .ivstk = 2, .izaeh = 1}, {.artnum = "N", .ivstk = 1, .izaeh = 1}});
    open({{.artnum = "A", .ivstk = 1, .izaeh = 1}});
    EXPECT_FALSE(previewImport(root / "missing.inv"));
    EXPECT_FALSE(previewImport(root / "Transfer"));  // a folder

    std::optional<ImportPreview> p = previewImport(file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size, fs::file_size(file));
    EXPECT_EQ(p->header.key, "_05.03.2025 09:07");
    EXPECT_EQ(p->header.description, "Export von 007 2 S\xE4tze");
    EXPECT_FALSE(p->earlier);

    ASSERT_EQ(importIntoStocktaking(file, false, start, data, {}, [] { return kWhen; }).outcome,
              ImportOutcome::Imported);
    p = previewImport(file);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->earlier);
    EXPECT_EQ(*p->earlier, "Import von 007 2 S\xE4tze addiert 09:07");
}

TEST_F(ExchangeRunTest, TheImportAddsTheCountsAndMarksTheFile) {
    const fs::path file =
        stationFile({{.artnum = "A", .ivstk = 2, .izaeh = 1}, {.artnum = "N", .ivstk = 1, .izaeh = 1}});
    open({{.artnum = "A", .ivstk = 1, .izaeh = 1}});
    std::vector<uint32_t> lines;
    ExchangeImportHooks hooks;
    hooks.copying = [](uint64_t, uint64_t) { ADD_FAILURE() << "no backup without a new stocktaking"; };
    hooks.backupEnded = [] { ADD_FAILURE() << "no backup without a new stocktaking"; };
    hooks.reading.line = [&](uint32_t line) { lines.push_back(line); };
    int clocked = 0;
    const ExchangeImport r = importIntoStocktaking(file, false, start, data, hooks, [&] {
        ++clocked;
        return clocked == 1 ? Moment{makeDate(2025, 3, 6), 23, 59} : Moment{makeDate(2025, 3, 7), 0, 0};
    });
    ASSERT_EQ(r.outcome, ImportOutcome::Imported);
    EXPECT_EQ(lines, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(r.read.lines, 3u);
    EXPECT_EQ(r.read.added, 1u);
    EXPECT_EQ(r.read.created, 2u);
    EXPECT_EQ(r.records, 3u);
    EXPECT_EQ(r.records, iv().recCount());
    EXPECT_TRUE(r.marked);
    // The header record has the moment the reading began, the mark the date after it.
    EXPECT_EQ(counted(), (std::vector<std::pair<std::string, double>>{{"A", 3}, {"_05.03.2025 09:07", 0}, {"N", 1}}));
    iv().goTo(2);
    EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Import von 007 2 S\xE4tze addiert 23:59");
    EXPECT_EQ(fileBytes(file.parent_path() / "ZELVANOR.INI"), " !!importiert am 07.03.2025!!");
}

// A file that cannot be opened when the import starts (gone since it was chosen) changes nothing,
// with or without a new stocktaking: no backup, no emptied file, no mark, and a text to show.
// Before, the old file was emptied and the run reported its records as imported.
TEST_F(ExchangeRunTest, AFileThatCannotBeReadChangesNothing) {
    for (bool newStocktaking : {false, true}) {
        SCOPED_TRACE(newStocktaking ? "new stocktaking" : "added");
        const fs::path file = stationFile({{.artnum = "X", .ivstk = 2, .izaeh = 1}});
        fs::remove(file);
        open({{.artnum = "X", .ivstk = 7}, {.artnum = "OLD2", .ivstk = 2}});
        ExchangeImportHooks hooks;
        hooks.copying = [](uint64_t, uint64_t) { ADD_FAILURE() << "no backup"; };
        hooks.backupEnded = [] { ADD_FAILURE() << "no backup"; };
        hooks.reading.line = [](uint32_t) { ADD_FAILURE() << "nothing read"; };
        const ExchangeImport r = importIntoStocktaking(file, newStocktaking, start, data, hooks, [] { return kWhen; });
        EXPECT_EQ(r.outcome, ImportOutcome::NotRead);
        EXPECT_EQ(r.status.text,
                  cp(u8"Die Import-Datei konnte nicht gelesen werden:\r\r") + utf8ToCp850(fileReason(file, ENOENT)));
        EXPECT_FALSE(r.marked);
        EXPECT_FALSE(fs::exists(file.parent_path() / "ZELVANOR.INI"));
        EXPECT_FALSE(fs::exists(start / "INVSAVE"));
        ASSERT_TRUE(db::used(stocktake::kStocktakingArea));
        EXPECT_EQ(counted(), (std::vector<std::pair<std::string, double>>{{"X", 7}, {"OLD2", 2}}));
    }
}

// A file that is not text (here 200 KB of random bytes, chosen as an exchange file by mistake) is
// refused before anything changes: no backup, no emptied file, no record, no mark. Before, its
// bytes were read as lines and stored as articles.
TEST_F(ExchangeRunTest, AFileThatIsNotTextChangesNothing) {
    std::mt19937 rng(59);
    std::string junk(200 * 1024, '\0');
    for (char& c : junk) c = static_cast<char>(rng() & 0xFF);
    for (bool newStocktaking : {false, true}) {
        SCOPED_TRACE(newStocktaking ? "new stocktaking" : "added");
        const fs::path file = root / "Transfer" / "ZELVANOR.INV";
        fs::create_directories(file.parent_path());
        writeFile(file, junk);
        open({{.artnum = "X", .ivstk = 7}, {.artnum = "OLD2", .ivstk = 2}});
        ExchangeImportHooks hooks;
        hooks.copying = [](uint64_t, uint64_t) { ADD_FAILURE() << "no backup"; };
        hooks.backupEnded = [] { ADD_FAILURE() << "no backup"; };
        hooks.reading.line = [](uint32_t) { ADD_FAILURE() << "nothing read"; };
        hooks.reading.faultyLine = [](const Bytes&, const Bytes&) {
            ADD_FAILURE() << "no question";
            return true;
        };
        const ExchangeImport r = importIntoStocktaking(file, newStocktaking, start, data, hooks, [] { return kWhen; });
        EXPECT_EQ(r.outcome, ImportOutcome::NotRead);
        EXPECT_TRUE(r.read.notText || newStocktaking);
        EXPECT_EQ(r.status.text, cp(u8"Die Import-Datei ") + utf8ToCp850(file.u8string()) +
                                     cp(u8" ist keine Textdatei.\r\rEs wurde nichts importiert."));
        EXPECT_FALSE(r.marked);
        EXPECT_FALSE(fs::exists(file.parent_path() / "ZELVANOR.INI"));
        EXPECT_FALSE(fs::exists(start / "INVSAVE"));
        ASSERT_TRUE(db::used(stocktake::kStocktakingArea));
        EXPECT_EQ(counted(), (std::vector<std::pair<std::string, double>>{{"X", 7}, {"OLD2", 2}}));
    }
}

// A mark that cannot be written does not undo the import, and is no success either: the outcome
// says so with the text the dialog shows (here a folder stands where the mark file belongs).
TEST_F(ExchangeRunTest, AMarkThatCannotBeWrittenIsInTheOutcome) {
    const fs::path file = stationFile({{.artnum = "A", .ivstk = 2, .izaeh = 1}});
    open({});
    const fs::path mark = file.parent_path() / "ZELVANOR.INI";
    fs::create_directories(mark / "inside");
    const ExchangeImport r = importIntoStocktaking(file, false, start, data, {}, [] { return kWhen; });
    ASSERT_EQ(r.outcome, ImportOutcome::Imported);
    EXPECT_EQ(r.records, 2u);
    EXPECT_FALSE(r.marked);
    EXPECT_EQ(r.status.text, cp(u8"Die Daten wurden importiert, die Datei konnte aber nicht als importiert "
                                u8"markiert werden:\r\r") +
                                 utf8ToCp850(fileReason(mark, EISDIR)));
    EXPECT_TRUE(fs::is_directory(mark / "inside"));
    // Marked: no text.
    fs::remove_all(mark);
    const ExchangeImport again = importIntoStocktaking(file, false, start, data, {}, [] { return kWhen; });
    EXPECT_TRUE(again.marked);
    EXPECT_TRUE(again.status.ok());
}

// A read of the file that fails part-way ends the import there and takes nothing of it in: the
// stocktaking file is as it was (a new stocktaking has made its backup all the same), the file is
// not marked, and the outcome says so; imported again once it reads, it counts once. Before, the
// run reported the import as done and marked the file; then the lines before the failure stayed
// imported with the header record, and a second import counted them twice. The file's reads fail
// from its second line on; the reader has its first block then, and the block ends inside field 18
// of a line, which cut there would still be a line with enough fields.
TEST_F(ExchangeRunTest, AReadThatFailsPartWayIsToldAndTheFileIsNotMarked) {
    constexpr std::size_t kBlock = 64 * 1024;  // the line reader's block
    auto line = [](int i) {
        char number[16];
        std::snprintf(number, sizeof number, "B%05d", i);
        return std::string(number) + ";Artikel;;;;F;1;;;;1.00;0.00;1;;;0;0.00;250.00;\r";
    };
    const std::size_t cutAfter = line(0).find("250.00") + 2;  // "25" of field 18 in the first block
    Bytes records;
    int whole = 0;  // lines wholly in the first block
    const Bytes headerStart = "_01.02.2025 10:00;Export von 7 S\xE4tze";
    const Bytes headerEnd = ";;;;;;;20250201;;;;;;;;;;;;\r";
    while (headerStart.size() + headerEnd.size() + records.size() + line(whole).size() + cutAfter <= kBlock)
        records += line(whole++);
    // The header's description fills the rest, so that the line after the whole ones is cut.
    const Bytes header = headerStart +
                         Bytes(kBlock - cutAfter - headerEnd.size() - records.size() - headerStart.size(), 'x') +
                         headerEnd;
    for (int i = whole; i < whole + 50; ++i) records += line(i);
    ASSERT_EQ((header + records).substr(kBlock - cutAfter, cutAfter), line(whole).substr(0, cutAfter));

    for (bool newStocktaking : {false, true}) {
        SCOPED_TRACE(newStocktaking ? "new stocktaking" : "added");
        const fs::path file = root / "Transfer" / "teilweise.inv";
        fs::create_directories(file.parent_path());
        writeFile(file, header + records);
        fs::remove_all(start / "INVSAVE");
        open({{.artnum = "OLD", .ivstk = 7}});
        bool failing = false;
        ExchangeImportHooks hooks;
        hooks.reading.line = [&](uint32_t n) {
            if (n == 2) failing = failReadsOf(file);
        };
        hooks.reading.faultyLine = [](const Bytes& text, const Bytes&) {
            ADD_FAILURE() << text;
            return true;
        };
        const ExchangeImport r = importIntoStocktaking(file, newStocktaking, start, data, hooks, [] { return kWhen; });
        ASSERT_TRUE(failing);
        EXPECT_EQ(r.outcome, ImportOutcome::Cut);
        EXPECT_EQ(r.status.text, cp(u8"Die Import-Datei ") + utf8ToCp850(file.u8string()) +
                                     cp(u8" konnte nicht vollständig gelesen werden.\r\rEs wurde nichts importiert, "
                                        u8"die Didavero-Datei ist unverändert."));
        EXPECT_TRUE(r.read.opened);
        EXPECT_TRUE(r.read.failed);
        EXPECT_EQ(r.read.lines, uint32_t(whole) + 1);
        EXPECT_EQ(r.read.created, uint32_t(whole) + 1);
        EXPECT_EQ(r.read.faulty, 0u);
        EXPECT_FALSE(r.marked);
        EXPECT_FALSE(fs::exists(file.parent_path() / "ZELVANOR.INI"));
        EXPECT_EQ(counted(), (std::vector<std::pair<std::string, double>>{{"OLD", 7}}));
        EXPECT_EQ(r.records, 1u);
        // Nothing of the step took effect: no backup generation moved either.
        EXPECT_FALSE(fs::exists(start / "INVSAVE" / "INVENT00.DBF"));
        EXPECT_EQ(leftovers(), "");
        // Once the file reads, it is imported whole, and once; a new stocktaking keeps the old file.
        const ExchangeImport again = importIntoStocktaking(file, newStocktaking, start, data, {}, [] { return kWhen; });
        ASSERT_EQ(again.outcome, ImportOutcome::Imported) << again.status.text;
        EXPECT_EQ(fs::exists(start / "INVSAVE" / "INVENT00.DBF"), newStocktaking);
        EXPECT_EQ(again.records, uint32_t(whole + 50) + (newStocktaking ? 1 : 2));
        iv().setOrder(0);
        for (iv().goTop(); !iv().eof(); iv().skip()) {
            const Art a = readArt(iv());
            if (a.artnum[0] == 'B') {
                EXPECT_EQ(a.ivstk, 1) << a.artnum;
            }
        }
        fs::remove(file.parent_path() / "ZELVANOR.INI");
    }

    // A file whose very first read fails (/proc/self/mem opens, but reads at offset 0 fail): the
    // same outcome, nothing came in.
    open({{.artnum = "OLD", .ivstk = 7}});
    const ExchangeImport r = importIntoStocktaking("/proc/self/mem", false, start, data, {}, [] { return kWhen; });
    EXPECT_EQ(r.outcome, ImportOutcome::Cut);
    EXPECT_EQ(r.status.text, cp(u8"Die Import-Datei /proc/self/mem konnte nicht vollständig gelesen werden.\r\rEs "
                                u8"wurde nichts importiert, die Didavero-Datei ist unverändert."));
    EXPECT_EQ(r.read.lines, 0u);
    EXPECT_EQ(r.records, 1u);
}

TEST_F(ExchangeRunTest, ANewStocktakingKeepsTheOldFileAsTheNewestBackup) {
    const fs::path file =
        stationFile({{.artnum = "X", .ivstk = 2, .izaeh = 1}, {.artnum = "Y", .ivstk = 1, .izaeh = 1}});
    open({{.artnum = "X", .ivstk = 7}, {.artnum = "OLD2", .ivstk = 2}});
    const uint64_t oldSize = fs::file_size(data / "INVENT42.DBF");
    std::vector<std::string> steps;
    uint64_t copiedAll = 0;
    ExchangeImportHooks hooks;
    hooks.copying = [&](uint64_t copied, uint64_t size) {
        if (steps.empty() || steps.back() != "copying") steps.push_back("copying");
        copiedAll = copied;
        EXPECT_EQ(size, oldSize);
    };
    hooks.backupEnded = [&] { steps.push_back("backup ended"); };
    hooks.reading.line = [&](uint32_t line) { steps.push_back("line " + std::to_string(line)); };
    const ExchangeImport r = importIntoStocktaking(file, true, start, data, hooks, [] { return kWhen; });
    ASSERT_EQ(r.outcome, ImportOutcome::Imported) << r.status.text;
    EXPECT_EQ(steps, (std::vector<std::string>{"copying", "backup ended", "line 1", "line 2", "line 3"}));
    EXPECT_EQ(copiedAll, oldSize);
    EXPECT_EQ(counted(), (std::vector<std::pair<std::string, double>>{{"_05.03.2025 09:07", 0}, {"X", 2}, {"Y", 1}}));
    EXPECT_EQ(r.records, 3u);
    bool refused = false;
    auto saved = db::OpenForTests::open(start / "INVSAVE" / "INVENT00.DBF", db::Share::Shared, true, "S", refused);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->recCount(), 2u);
}

// Without the backup nothing is removed and the file is not read: the dialog shows the text.
TEST_F(ExchangeRunTest, ANewStocktakingWithoutItsBackupChangesNothing) {
    const fs::path file = stationFile({{.artnum = "X", .ivstk = 2, .izaeh = 1}});
    open({{.artnum = "X", .ivstk = 7}, {.artnum = "OLD2", .ivstk = 2}});
    writeFile(start / "INVSAVE", "a file where the backup folder belongs");
    bool ended = false;
    ExchangeImportHooks hooks;
    hooks.backupEnded = [&] { ended = true; };
    hooks.reading.line = [](uint32_t) { ADD_FAILURE() << "the file is not read"; };
    const ExchangeImport r = importIntoStocktaking(file, true, start, data, hooks, [] { return kWhen; });
    EXPECT_EQ(r.outcome, ImportOutcome::NotAnew);
    EXPECT_TRUE(ended);
    EXPECT_EQ(r.status.text.rfind(cp(u8"Die Sicherung der Didavero-Datei konnte nicht erstellt werden.\r\r"
                                     u8"Die vorhandenen Daten bleiben unverändert."),
                                  0),
              0u)
        << r.status.text;
    EXPECT_FALSE(r.marked);
    EXPECT_FALSE(fs::exists(file.parent_path() / "ZELVANOR.INI"));
    ASSERT_TRUE(db::used(stocktake::kStocktakingArea));
    EXPECT_EQ(counted(), (std::vector<std::pair<std::string, double>>{{"X", 7}, {"OLD2", 2}}));
}

// The dialog ends on the stocktaking file, selected, in order 1 at its first record; without it open
// nothing is selected for it.
TEST_F(ExchangeRunTest, AfterTheDialogTheFileIsOnOrderOneAtItsFirstRecord) {
    open({{.artnum = "B"}, {.artnum = "A"}, {.artnum = "C"}});
    iv().setOrder(0);
    iv().goBottom();
    db::select(1);
    EXPECT_TRUE(settleAfterExchange().ok());
    EXPECT_EQ(db::select(), stocktake::kStocktakingArea);
    EXPECT_EQ(iv().currentOrder(), 1);
    EXPECT_EQ(trim(iv().get("ARTNUM").text()), "A");
    db::closeAll();
    db::select(1);
    EXPECT_TRUE(settleAfterExchange().ok());
    EXPECT_EQ(db::select(), 1);
}

}  // namespace
}  // namespace korvan::domain::exchange::testing
