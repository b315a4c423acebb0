// The finishing as one whole step: the finished stock file is built beside the stock file and
// takes its place in one rename. It holds the bytes the steps write into the stock file itself; a
// full or refusing folder at any phase leaves every file as it was and says so in the finishing's
// own words; a kill at any moment leaves the stock file as it was or wholly finished for every
// reader (read with dbfread before the program opens anything), and the next start puts the rest
// in order.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "domain/stocktake/finishing.h"
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stockfixture.h"
#include "domain/stocktake/stockmessages.h"
#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/table/dbfio.h"
#include "support/fulldisk.h"
#include "support/killinside.h"
#include "support/settlekills.h"
#include "tests/support/opentable.h"

namespace korvan::domain::stocktake::testing {
namespace {

using testsupport::KillInside;

// The files of a folder, name and bytes (a folder as "<name>/").
std::map<std::string, std::string> filesOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) files[name + "/"] = "";
        else files[name] = fileBytes(it->path());
    }
    return files;
}

// How two snapshots of a folder differ, "" when they do not.
std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& now) {
    std::string out;
    for (const auto& [name, bytes] : before) {
        const auto it = now.find(name);
        if (it == now.end()) out += " missing " + name;
        else if (it->second != bytes) out += " changed " + name;
    }
    for (const auto& [name, bytes] : now)
        if (!before.count(name)) out += " new " + name;
    return out;
}

class WholeFinishing : public DomainTest {
protected:
    void SetUp() override {
        DomainTest::SetUp();
        lager = makeStockFolder(root);
        saves = start / "INVSAVE";
    }
    fs::path stockFile() const { return lager / "MLAGER.DBF"; }

    // The shop's files: the stock file (stockRecords articles A1, A2, ..., every fifth deleted)
    // with its index, an older backup and an older temporary order; the stocktaking file counts
    // `counted` of the articles (every third at two locations) and `added` ones the stock file
    // lacks, and is open.
    void prepare(int stockRecords, int counted, int added, const StockLayout& layout = {}) {
        db::closeAll();
        std::vector<StockRec> stock;
        for (int i = 1; i <= stockRecords; ++i) {
            StockRec r{"A" + std::to_string(i),
                       "AB",
                       "",
                       double(1 + i % 50),
                       double(2 + i % 90),
                       double(i % 4),
                       double(i % 7),
                       double(i % 3),
                       double(i % 5)};
            r.deleted = i % 5 == 0;
            stock.push_back(r);
        }
        writeStockFile(stockFile(), stock, layout);
        {
            bool refused = false;
            auto t = db::OpenForTests::open(stockFile(), db::Share::Exclusive, false, "LAGER", refused);
            ASSERT_TRUE(t);
            db::NtxOrderSpec def;
            def.file = lager / "MLAGER.NTX";
            def.keyText = "ARTNUM";
            ASSERT_TRUE(db::NtxOrder::create(*t, def));
        }
        fs::create_directories(saves);
        std::ofstream(saves / "MLAGER.DBF", std::ios::binary) << "the backup of an earlier finishing";
        std::ofstream(data / "MLTEMP.NTX", std::ios::binary) << "the order of an earlier finishing";
        std::vector<Rec> counts;
        for (int k = 0; k < counted; ++k) {
            const int i = 1 + (k * 7) % stockRecords;
            for (int loc = 0; loc <= (k % 3 == 0); ++loc)
                counts.push_back(
                    {.artnum = "A" + std::to_string(i), .laort = double(loc), .ivstk = double(1 + k % 9), .ekpr = 3});
        }
        for (int k = 0; k < added; ++k)
            counts.push_back({.artnum = "N" + std::to_string(k), .artbez = "Neu", .ivstk = double(k % 4), .ekpr = 2});
        writeStocktaking(data, counts);
        ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    }

    FinishResult finish(const FinishOptions& options, const FinishHooks& hooks = {}) {
        return finishStocktaking(stockFile(), data, start, iv().count(), options, hooks);
    }

    // What the finishing left in the folders besides what it finishes, "" when nothing.
    std::string leftovers() const {
        std::string out;
        for (const fs::path& folder : {lager, data, start, saves})
            for (const auto& [name, bytes] : filesOf(folder))
                if (name.find(".tmp") != std::string::npos || name.find(".old") != std::string::npos ||
                    name.starts_with("STEP-") || name.ends_with(".JRN") || name.starts_with("~"))
                    out += " " + (folder / name).string();
        return out;
    }

    fs::path lager, saves;
};

FinishOptions everything() {
    FinishOptions o;
    o.deleteUncounted = true;
    o.zeroUncounted = true;
    o.passPrices = true;
    return o;
}

// The whole finishing against its steps written into the stock file itself, as the finishing did
// before it built the finished file beside it: the same bytes in the stock file and in the
// temporary order, the memo file untouched, the backup the stock file's bytes, the stock file's
// index gone, nothing else left.
TEST_F(WholeFinishing, TheFinishedFileHoldsTheBytesTheStepsWriteIntoTheStockFileItself) {
    StockLayout rich;
    rich.memo = true;
    rich.picture = true;
    rich.extras = true;
    StockLayout narrow;
    narrow.zugaWidth = 7;  // receipts up to 9999.99
    struct Case {
        const char* name;
        StockLayout layout;
        FinishOptions options;
        bool wideIssues = false;  // some issues too wide for the receipts: listed by the zeroing and the transfer
    };
    FinishOptions reset, deleteOnly, zeroOnly;
    reset.resetIssues = true;
    deleteOnly.deleteUncounted = true;
    zeroOnly.zeroUncounted = true;
    for (const Case& c : std::vector<Case>{{"plain", {}, {}},
                                           {"everything", {}, everything()},
                                           {"memo, picture, extras", rich, everything()},
                                           {"issues reset", rich, reset},
                                           {"issues too wide", narrow, everything(), true},
                                           {"deletion marks only", {}, deleteOnly},
                                           {"book stock 0 only", narrow, zeroOnly, true}}) {
        SCOPED_TRACE(c.name);
        std::error_code gone;
        fs::remove(lager / "MLAGER.DBT", gone);  // a memo file of the case before
        prepare(600, 300, 60, c.layout);         // the extra fields take up to 666 records
        if (c.wideIssues) {
            bool refused = false;
            auto t = db::OpenForTests::open(stockFile(), db::Share::Exclusive, false, "LAGER", refused);
            ASSERT_TRUE(t);
            for (const uint32_t recno : {2u, 7u, 140u, 299u, 598u}) {
                t->goTo(recno);
                t->put("ABGA", Value(123456.5, 2));
            }
        }
        const std::string original = fileBytes(stockFile());
        const std::string memo = c.layout.memo ? fileBytes(lager / "MLAGER.DBT") : "";
        // The steps in place, on a copy in a folder of its own.
        const fs::path inPlace = root / "inplace";
        fs::remove_all(inPlace);
        fs::create_directories(inPlace);
        fs::copy_file(stockFile(), inPlace / "MLAGER.DBF");
        if (c.layout.memo) fs::copy_file(lager / "MLAGER.DBT", inPlace / "MLAGER.DBT");
        TransferResult steps;
        {
            ASSERT_TRUE(db::open(kStockArea, inPlace / "MLAGER.DBF", kStockAlias, db::Share::Exclusive, false));
            db::Table& stock = db::area(kStockArea);
            ASSERT_TRUE(attachTempOrder(stock, inPlace / "MLTEMP.NTX"));
            Problems problems;
            if (c.options.deleteUncounted) markAllDeleted(stock);
            if (c.options.zeroUncounted) zeroAllStock(stock, problems);
            steps = transferCounts(iv(), stock, c.options);
            problems.insert(problems.end(), steps.problems.begin(), steps.problems.end());
            steps.problems = problems;
            db::close(kStockArea);
        }
        FinishHooks hooks;
        size_t captions = 0;
        hooks.step = [&](std::string_view) { ++captions; };
        const FinishResult result = finish(c.options, hooks);
        ASSERT_EQ(result.outcome, FinishOutcome::Finished) << finishText(result);
        EXPECT_TRUE(result.status);
        EXPECT_EQ(result.transfer.articles, steps.articles);
        EXPECT_EQ(result.transfer.problems, steps.problems);
        // The copy, the backup, the stock-wide steps and the transfer, each told once.
        EXPECT_EQ(captions, 3 + size_t(c.options.deleteUncounted) + size_t(c.options.zeroUncounted));
        if (c.wideIssues) {
            EXPECT_GE(result.transfer.problems.size(), c.options.zeroUncounted ? 5u : 1u);
        }
        EXPECT_EQ(result.transfer.appended, 60u);
        EXPECT_FALSE(db::used(kStockArea));
        EXPECT_TRUE(fileBytes(stockFile()) == fileBytes(inPlace / "MLAGER.DBF"));
        EXPECT_TRUE(fileBytes(data / "MLTEMP.NTX") == fileBytes(inPlace / "MLTEMP.NTX"));
        EXPECT_TRUE(fileBytes(saves / "MLAGER.DBF") == original);
        std::set<std::string> names = {"MLAGER.DBF"};
        if (c.layout.memo) {
            EXPECT_TRUE(fileBytes(lager / "MLAGER.DBT") == memo);
            EXPECT_TRUE(fileBytes(saves / "MLAGER.DBT") == memo);
            names.insert("MLAGER.DBT");
        }
        std::set<std::string> found;
        for (const auto& [name, bytes] : filesOf(lager)) found.insert(name);
        EXPECT_EQ(found, names);
        EXPECT_EQ(leftovers(), "");
    }
}

// Stock figures of any width: the receipts are the stock record's issues as their field's text says
// them plus the counted total, exactly (the figures here hold more digits than a double); book stock
// 0 takes the issues' text; a figure that does not fit is told with every digit. The same in both
// ways the transfer finds the stock records (one pass over the exclusive copy, article by article
// on a shared one) and through the whole finishing.
TEST_F(WholeFinishing, WideStockFiguresAreAddedExactly) {
    struct Case {
        const char* name;
        int zugaWidth, zugaDecimals, abgaWidth, abgaDecimals;
        FinishOptions options;
        const char* issues;    // A1's, A2's and A3's issues (the text of their fields); A2 is counted nowhere
        const char* receipts;  // what their receipts field holds afterwards (alltrim)
        const char* problem;   // the one problem told, "" for none
    };
    FinishOptions kept, zero, receiptsOnly;
    zero.zeroUncounted = true;
    receiptsOnly.receiptsOnly = true;
    const Case cases[] = {
        {"issues kept", 20, 4, 20, 4, kept, "123456789012345.6789|987654321098765.4321|-99999999999999.9999",
         "123456789012351.9289|0.0000|-99999999999998.7499", ""},
        {"book stock 0", 20, 4, 20, 4, zero, "123456789012345.6789|987654321098765.4321|-99999999999999.9999",
         "123456789012351.9289|987654321098765.4321|-99999999999998.7499", ""},
        {"receipts only", 20, 4, 20, 4, receiptsOnly, "123456789012345.6789|987654321098765.4321|-99999999999999.9999",
         "6.2500|0.0000|1.2500", ""},
        {"narrower receipts", 19, 2, 20, 4, zero, "900719925474099.1234|9007199254740992.5|1.25",
         "900719925474105.37|9007199254740992.50|2.50", ""},
        {"too wide", 18, 2, 20, 2, kept, "9007199254740993.00|0|0", "0.00|0.00|1.25",
         "Artikel A1: Feld ZUGA: 9007199254740999.25 passt nicht in 18 Stellen mit 2 Dezimalen"},
    };
    auto split = [](const std::string& s) {
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t bar; (bar = s.find('|', from)) != std::string::npos; from = bar + 1)
            parts.push_back(s.substr(from, bar - from));
        parts.push_back(s.substr(from));
        return parts;
    };
    for (const Case& c : cases) {
        for (const int way : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.name) + (way == 0   ? ", one pass"
                                                : way == 1 ? ", article by article"
                                                           : ", the whole finishing"));
            db::closeAll();
            StockLayout layout;
            layout.zugaWidth = c.zugaWidth;
            layout.zugaDecimals = c.zugaDecimals;
            layout.abgaWidth = c.abgaWidth;
            layout.abgaDecimals = c.abgaDecimals;
            writeStockFile(stockFile(), {{"A1"}, {"A2"}, {"A3"}}, layout);
            const std::vector<std::string> issues = split(c.issues);
            {
                bool refused = false;
                auto t = db::OpenForTests::open(stockFile(), db::Share::Exclusive, false, "LAGER", refused);
                ASSERT_TRUE(t);
                const int abga = t->fieldPos("ABGA");
                for (uint32_t r = 1; r <= 3; ++r) {
                    t->goTo(r);
                    const std::string& text = issues[r - 1];
                    t->putRaw(abga, std::string(size_t(c.abgaWidth) - text.size(), ' ') + text);
                }
            }
            // A1 counted 6.25 in all at two locations (4.50 and 2.00, less a correction of 0.25), A3 1.25.
            writeStocktaking(data, std::vector<Rec>{{.artnum = "A1", .laort = 1, .ivstk = 4.5, .ivkor = 0.25},
                                                    {.artnum = "A1", .laort = 2, .ivstk = 2},
                                                    {.artnum = "A3", .ivstk = 1.25}});
            ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
            Problems problems;
            if (way == 2) {
                const FinishResult result = finish(c.options);
                ASSERT_EQ(result.outcome, FinishOutcome::Finished) << finishText(result);
                problems = result.transfer.problems;
            } else {
                ASSERT_TRUE(db::open(kStockArea, stockFile(), kStockAlias,
                                     way == 0 ? db::Share::Exclusive : db::Share::Shared, false));
                db::Table& stock = db::area(kStockArea);
                ASSERT_TRUE(attachTempOrder(stock, data / "MLTEMP.NTX"));
                if (c.options.zeroUncounted) zeroAllStock(stock, problems);
                const TransferResult result = transferCounts(iv(), stock, c.options);
                ASSERT_TRUE(result.status) << result.status.text;
                problems.insert(problems.end(), result.problems.begin(), result.problems.end());
                db::close(kStockArea);
            }
            EXPECT_EQ(problems.size(), *c.problem ? 1u : 0u);
            if (*c.problem && !problems.empty()) {
                EXPECT_EQ(problems[0], c.problem);
            }
            db::closeAll();
            bool refused = false;
            auto t = db::OpenForTests::open(stockFile(), db::Share::Shared, true, "CHK", refused);
            ASSERT_TRUE(t);
            std::string receipts;
            for (uint32_t r = 1; r <= 3; ++r) {
                t->goTo(r);
                receipts += (r > 1 ? "|" : "") + alltrim(Bytes(t->raw(t->fieldPos("ZUGA"))));
            }
            EXPECT_EQ(receipts, c.receipts);
        }
    }
}

// The finishing never writes the stock file or its memo file, also where a writer's open of them
// would put something right: a memo file whose next free block lies beyond its end (the finished
// file shares that memo file, so a repair would stay in it), a header that counts fewer records
// than the file holds. Finished, the backup is the stock file's bytes, the memo file is as it was
// and the finished file holds every record with its memo text; stopped at its backup (a folder
// where the backup goes), every file of the stock folder is as it was.
TEST_F(WholeFinishing, NeitherTheStockFileNorItsMemoFileIsWrittenWhateverTheirHeadersSay) {
    auto patch = [](const fs::path& file, size_t at, uint32_t value) {
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        const unsigned char bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                        uint8_t(value >> 24)};
        f.seekp(std::streamoff(at));
        f.write(reinterpret_cast<const char*>(bytes), 4);
    };
    constexpr uint32_t kRecords = 12;
    const fs::path memoFile = lager / "MLAGER.DBT";
    struct Case {
        const char* name;
        const char* file;  // the file damaged
        size_t at;         // where its four bytes are set
        std::function<uint32_t()> value;
    };
    const Case cases[] = {
        {"memo file: next free block of blanks", "MLAGER.DBT", 0, [] { return 0x20202020u; }},
        {"memo file: next free block one past the end", "MLAGER.DBT", 0,
         [&] { return uint32_t((fs::file_size(memoFile) + 511) / 512 + 1); }},
        {"header counts a record less", "MLAGER.DBF", 4, [&] { return kRecords - 1; }},
    };
    StockLayout layout;
    layout.memo = true;
    for (const Case& c : cases) {
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stopped ? ", stopped at the backup" : ", finished"));
            std::error_code gone;
            fs::remove_all(saves, gone);
            fs::remove(memoFile, gone);
            prepare(int(kRecords), 4, 1, layout);
            const uint32_t value = c.value();
            patch(lager / c.file, c.at, value);
            const std::string dbf = fileBytes(stockFile()), dbt = fileBytes(memoFile);
            const auto before = filesOf(lager);
            if (stopped) {
                fs::remove(saves / "MLAGER.DBF", gone);
                fs::create_directories(saves / "MLAGER.DBF");
            }
            const FinishResult result = finish(everything());
            if (stopped) {
                EXPECT_NE(result.outcome, FinishOutcome::Finished);
                EXPECT_EQ(differences(before, filesOf(lager)), "");
                continue;
            }
            ASSERT_EQ(result.outcome, FinishOutcome::Finished) << finishText(result);
            EXPECT_TRUE(fileBytes(saves / "MLAGER.DBF") == dbf);
            EXPECT_TRUE(fileBytes(memoFile) == dbt);
            bool refused = false;
            auto finished = db::OpenForTests::open(stockFile(), db::Share::Shared, true, "LAGER", refused);
            ASSERT_TRUE(finished);
            EXPECT_EQ(finished->recCount(), kRecords + result.transfer.appended);
            finished->goTo(kRecords);
            EXPECT_EQ(finished->get("NOTIZ").text(), "Notiz zu A" + std::to_string(kRecords) + "\r\nzweite Zeile");
        }
    }
}

// A full or refusing folder, or a file-size limit, at each phase of the finishing: the finishing's
// own outcome and text, naming the file and the reason and saying the stock file is unchanged;
// every file as it was, nothing of the run left, and no error past the finishing. Each case runs
// in a process of its own with a small file system over the folder that fills up (or a file-size
// limit set when the phase begins).
// The backup is the stock file as it was, for good: the merchandise program writing its stock
// file and its memo file in place afterwards changes neither (the memo file stays in use by the
// finished file).
TEST_F(WholeFinishing, LaterWritesIntoTheStockFileLeaveTheBackupAsItWas) {
    StockLayout memo;
    memo.memo = true;
    auto scribble = [](const fs::path& file) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(400);
        f.write("XXXXXXXX", 8);
    };
    prepare(300, 100, 20, memo);
    const std::string original = fileBytes(stockFile());
    const std::string originalMemo = fileBytes(lager / "MLAGER.DBT");
    ASSERT_EQ(finish(everything()).outcome, FinishOutcome::Finished);
    db::closeAll();
    scribble(stockFile());
    scribble(lager / "MLAGER.DBT");
    EXPECT_TRUE(fileBytes(saves / "MLAGER.DBF") == original);
    EXPECT_TRUE(fileBytes(saves / "MLAGER.DBT") == originalMemo);
    EXPECT_EQ(leftovers(), "");
}

TEST_F(WholeFinishing, AFullOrRefusingFolderAtAnyPhaseLeavesEveryFileAsItWas) {
    enum class Fill { Disk, Limit };
    struct Case {
        const char* name;
        const char* folder;  // the folder on the small file system: "lager", "daten", "start"
        const char* when;    // the caption that begins the phase; "" before the run
        Fill fill;
        FinishOutcome outcome;
        const char* file;  // the file named, below root
        const char8_t* reason;
    };
    const Case cases[] = {
        {"start folder full: the step's record", "start", "", Fill::Disk, FinishOutcome::Failed, "start/STEP-",
         u8"das Laufwerk ist voll"},
        {"data folder full: the temporary order", "daten", "", Fill::Disk, FinishOutcome::NoTempOrder,
         "daten/MLTEMP.NTX", u8"das Laufwerk ist voll"},
        {"stock folder full: the copy", "lager", "", Fill::Disk, FinishOutcome::Failed, "lager/MLAGER.DBF",
         u8"das Laufwerk ist voll"},
        {"start folder full: the backup", "start", "Lager Datei", Fill::Disk, FinishOutcome::Failed,
         "start/INVSAVE/MLAGER.DBF", u8"das Laufwerk ist voll"},
        {"size limit: the stock-wide steps", "lager", "Bestand", Fill::Limit, FinishOutcome::Failed, "lager/MLAGER.DBF",
         u8"die Datei ist zu groß"},
        {"size limit: the transfer", "lager", "Didavero-Werte", Fill::Limit, FinishOutcome::Failed, "lager/MLAGER.DBF",
         u8"die Datei ist zu groß"},
        {"stock folder full: the appends", "lager", "Didavero-Werte", Fill::Disk, FinishOutcome::Failed,
         "lager/MLAGER.DBF", u8"das Laufwerk ist voll"},
        {"data folder full: the temporary order's new keys", "daten", "Didavero-Werte", Fill::Disk,
         FinishOutcome::Failed, "daten/MLTEMP.NTX", u8"das Laufwerk ist voll"},
    };
    StockLayout layout;
    layout.memo = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tiny = root / c.folder;
        const auto answer = testsupport::onTinyDisk(
            tiny,
            [&]() -> std::string {
                prepare(20, 10, 120, layout);  // on the small file system, which hides what the folder held
                if (::testing::Test::HasFailure()) return "no fixture";
                const auto before =
                    std::map<std::string, std::map<std::string, std::string>>{{"lager", filesOf(lager)},
                                                                              {"daten", filesOf(data)},
                                                                              {"start", filesOf(start)},
                                                                              {"saves", filesOf(saves)}};
                std::unique_ptr<testsupport::FileSizeLimit> limit;
                auto fill = [&] {
                    if (c.fill == Fill::Disk) testsupport::fillUp(tiny);
                    else limit = std::make_unique<testsupport::FileSizeLimit>(2048);
                };
                if (!*c.when) fill();
                FinishHooks hooks;
                hooks.step = [&](std::string_view caption) {
                    if (*c.when && caption.starts_with(c.when)) fill();
                };
                bool reached = false;
                ScopedErrorHandler outer([&](ErrorRecord&) {
                    reached = true;
                    return ErrorAnswer::breakOut();
                });
                const FinishResult result = finish(everything(), hooks);
                limit.reset();
                std::error_code ec;
                fs::remove(tiny / ".filler", ec);
                std::string out;
                if (result.outcome != c.outcome) out += " outcome " + std::to_string(int(result.outcome));
                const Bytes text = finishText(result);
                if (text.find(utf8ToCp850((root / c.file).u8string())) == Bytes::npos) out += " file not named";
                if (text.find(utf8ToCp850(c.reason)) == Bytes::npos) out += " reason not named";
                if (text.find(cp(u8"bleibt unverändert")) == Bytes::npos) out += " unchanged not said";
                if (reached) out += " an error went past the finishing";
                if (db::used(kStockArea)) out += " the copy is open";
                out += differences(before.at("lager"), filesOf(lager));
                out += differences(before.at("daten"), filesOf(data));
                out += differences(before.at("start"), filesOf(start));
                out += differences(before.at("saves"), filesOf(saves));
                db::closeAll();
                return out.empty() ? std::string() : out + "\n" + narrowUtf8(cp850ToUtf8(text));
            },
            "256k");
        if (!answer) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(*answer, "");
    }
}

// The kills inside a write count the writes into the finishing's copy of the stock file (or its
// journal).
bool intoTheCopy(const std::string& name) { return name.starts_with("MLAGER.DBF."); }

// The kill loop: the finishing is killed at random moments and inside the writes of its copy (after
// each page boundary of a write in turn). Before anything of the program opens a file again, the
// stock file is read as another program reads it: byte for byte the stock file of before or the
// finished one, and dbfread reads the one or the other. Then the next start's settle: it names the
// finishing when it was cut off, says whether it took effect as the stock file shows, and leaves
// nothing of it behind; the backup is the older one or the stock file of before. A finishing run
// again after a kill that came before the swap keeps the stock file of before the first run in the
// backup.
TEST_F(WholeFinishing, AKillAtAnyMomentLeavesTheStockFileAsItWasOrWhollyFinished) {
    prepare(2000, 1000, 200);
    db::closeAll();
    const fs::path base = root / "base";
    // The folders' contents (the folders stay: the start folder is the current one).
    auto copyTree = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(to)) fs::remove_all(e.path(), ec);
        fs::copy(from, to, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
    };
    for (const char* f : {"lager", "daten", "start"}) copyTree(root / f, base / f);
    auto restore = [&] {
        for (const char* f : {"lager", "daten", "start"}) copyTree(base / f, root / f);
    };
    const std::string original = fileBytes(stockFile());
    const std::string olderBackup = fileBytes(saves / "MLAGER.DBF");
    const std::string olderOrder = fileBytes(data / "MLTEMP.NTX");

    // The run in a process of its own; with a target it ends inside that write of the copy.
    auto runChild = [&](long target, long stop) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ScopedErrorHandler quiet([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
            try {
                if (openStocktaking(data, false, false).outcome != OpenOutcome::Opened) ::_exit(3);
                KillInside::counts = intoTheCopy;
                KillInside::target = target;
                KillInside::stop = stop;
                KillInside::seen = 0;
                if (target) db::io::setWriteHook(KillInside::hook);
                const FinishResult r = finish(everything());
                db::io::setWriteHook(nullptr);
                db::closeAll();
                ::_exit(r.outcome == FinishOutcome::Finished ? 0 : 5);
            } catch (...) {
                ::_exit(4);
            }
        }
        return pid;
    };
    auto wait = [](pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };

    // The finished file, and how long the finishing takes here.
    restore();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(wait(runChild(0, 0)), 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    const std::string finished = fileBytes(stockFile());
    ASSERT_NE(finished, original);
    ASSERT_EQ(fileBytes(saves / "MLAGER.DBF"), original);

    const fs::path seen = root / "seen";  // the stock file after each kill, for dbfread
    fs::create_directories(seen);
    int old = 0, done = 0, rounds = 0;
    std::mt19937 rng(20261214);
    auto afterKill = [&](const std::string& at) {
        ++rounds;
        const std::string now = fileBytes(stockFile());
        const bool isOld = now == original, isNew = now == finished;
        ASSERT_TRUE(isOld || isNew) << at << ": the stock file is neither the one of before nor the finished one";
        fs::copy_file(stockFile(), seen / (std::to_string(rounds) + ".DBF"));
        const std::vector<SettledStep> settled = settleInterruptedSteps(start);
        ASSERT_LE(settled.size(), 1u) << at;
        for (const SettledStep& s : settled) {
            EXPECT_EQ(s.kind, FileStep::Kind::Finish) << at;
            EXPECT_TRUE(s.status) << at;
            EXPECT_EQ(s.tookEffect, isNew) << at;
        }
        EXPECT_EQ(leftovers(), "") << at;
        std::set<std::string> names;
        for (const auto& [name, bytes] : filesOf(lager)) names.insert(name);
        const std::set<std::string> wanted =
            isOld ? std::set<std::string>{"MLAGER.DBF", "MLAGER.NTX"} : std::set<std::string>{"MLAGER.DBF"};
        EXPECT_EQ(names, wanted) << at;
        EXPECT_EQ(fileBytes(saves / "MLAGER.DBF") == original, isNew) << at;
        if (isOld) {
            EXPECT_EQ(fileBytes(saves / "MLAGER.DBF"), olderBackup) << at;
            EXPECT_EQ(fileBytes(data / "MLTEMP.NTX"), olderOrder) << at;
            ++old;
            // Every so often the finishing again: the backup is the stock file of before.
            if (old % 15 == 1) {
                EXPECT_EQ(wait(runChild(0, 0)), 0) << at;
                EXPECT_TRUE(fileBytes(stockFile()) == finished) << at;
                EXPECT_TRUE(fileBytes(saves / "MLAGER.DBF") == original) << at;
            }
        } else {
            ++done;
        }
    };
    // The kills fall over the run's span and a little past it, so that some find it done; on a slow
    // or busy machine the span grows until enough kills have fallen either side of the swap.
    unsigned range = unsigned(span.count()) * 5 / 4 + 500;
    for (int round = 0; (round < 120 || old <= 20 || done <= 5) && round < 600 && !HasFailure(); ++round) {
        if (round >= 120 && round % 20 == 0 && done <= 5) range += range / 4;
        restore();
        const pid_t pid = runChild(0, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % range));
        ::kill(pid, SIGKILL);
        wait(pid);
        afterKill("random kill " + std::to_string(round));
    }
    // Inside every write of the copy (a pass writes a block of records at once): cut before its
    // first byte and after each of its first three page boundaries.
    int inside = 0;
    for (long target = 1; !HasFailure(); ++target) {
        bool any = false;
        for (long stop = 0; stop <= 3 && !HasFailure(); ++stop) {
            restore();
            const int status = wait(runChild(target, stop));
            if (WIFEXITED(status) && WEXITSTATUS(status) == 42) continue;  // no such boundary in it
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;      // fewer writes than target
            ASSERT_TRUE(WIFSIGNALED(status)) << "write " << target << ": status " << status;
            any = true;
            ++inside;
            afterKill("inside write " + std::to_string(target) + " after " + std::to_string(stop) + " boundaries");
        }
        if (!any) break;
    }
    EXPECT_GT(old, 20);
    EXPECT_GT(done, 5);
    EXPECT_GT(inside, 8);

    // What another program reads: every file seen is the one of before or the finished one.
    fs::copy_file(base / "lager" / "MLAGER.DBF", seen / "before.DBF");
    std::ofstream(seen / "after.DBF", std::ios::binary) << finished;
    std::vector<fs::path> files = {seen / "before.DBF", seen / "after.DBF"};
    for (int i = 1; i <= rounds; ++i) files.push_back(seen / (std::to_string(i) + ".DBF"));
    const std::vector<std::string> lines = readerDigests(files);
    const std::string &before = lines[0], &after = lines[1];
    ASSERT_NE(before, after);
    for (size_t i = 2; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i] == before || lines[i] == after) << files[i].filename() << ": " << lines[i];
}

// A start folder without backups: the backup folder the finishing makes is the step's. Killed at
// each phase after the backup was made, the next start's settle takes it away again with the
// backup, as a failed run does; a run that took effect keeps it.
TEST_F(WholeFinishing, ABackupFolderAKilledRunMadeGoesAtTheNextStart) {
    prepare(200, 50, 20);
    fs::remove_all(saves);
    db::closeAll();
    const auto lagerBefore = filesOf(lager);
    const auto startBefore = filesOf(start);
    for (const char* phase : {"Bestand wird", "Didavero-Werte"}) {
        SCOPED_TRACE(phase);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ScopedErrorHandler quiet([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
            if (openStocktaking(data, false, false).outcome != OpenOutcome::Opened) ::_exit(3);
            FinishHooks hooks;
            hooks.step = [phase](std::string_view caption) {
                if (caption.starts_with(phase)) ::kill(::getpid(), SIGKILL);
            };
            (void)finish(everything(), hooks);
            ::_exit(5);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        ASSERT_TRUE(fs::is_directory(saves)) << "the run had made the backup folder";
        const std::vector<SettledStep> settled = settleInterruptedSteps(start);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].kind, FileStep::Kind::Finish);
        EXPECT_TRUE(settled[0].status);
        EXPECT_FALSE(settled[0].tookEffect);
        EXPECT_FALSE(fs::exists(saves)) << "the backup folder is left";
        EXPECT_EQ(differences(lagerBefore, filesOf(lager)), "");
        EXPECT_EQ(differences(startBefore, filesOf(start)), "");
        EXPECT_EQ(leftovers(), "");
    }
    ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    EXPECT_EQ(finish(everything()).outcome, FinishOutcome::Finished);
    EXPECT_TRUE(fs::exists(saves / "MLAGER.DBF")) << "the finished run keeps its backup folder";
}

// The finishing killed before each act of its swap (a line of its record flushed, a rename, a
// removal), the next start's settling killed before each of its own, and a third start: the stock
// file is byte for byte the one of before, with the older backup, or the finished one, with the
// stock file of before as the backup; dbfread reads the one or the other before this program opens
// anything; nothing of the step is left; and the start tells which: took effect exactly when the
// finished stock file is in place. Also when the rename over the stock file fails and the finishing
// is killed while it undoes itself.
TEST_F(WholeFinishing, TwoKillsInARowLeaveTheStockFileAsItWasOrWhollyFinishedAndTheStartTellsWhich) {
    prepare(200, 80, 20);
    db::closeAll();
    const fs::path base = root / "base2";
    auto copyTree = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(to)) fs::remove_all(e.path(), ec);
        fs::copy(from, to, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
    };
    for (const char* f : {"lager", "daten", "start"}) copyTree(root / f, base / f);
    auto restore = [&] {
        for (const char* f : {"lager", "daten", "start"}) copyTree(base / f, root / f);
    };
    const std::string original = fileBytes(stockFile());
    const std::string olderBackup = fileBytes(saves / "MLAGER.DBF");
    auto run = [&] {
        ScopedErrorHandler quiet([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
        try {
            if (openStocktaking(data, false, false).outcome != OpenOutcome::Opened) ::_exit(3);
            const FinishResult r = finish(everything());
            db::closeAll();
            if (r.outcome != FinishOutcome::Finished) ::_exit(5);
        } catch (...) {
            ::_exit(4);
        }
    };
    restore();
    ASSERT_EQ(testsupport::inChild(0, {}, [&](int) { run(); }), 0);
    const std::string finished = fileBytes(stockFile());
    ASSERT_NE(finished, original);

    const fs::path seen = root / "seen2";  // the stock file after each double kill, for dbfread
    fs::create_directories(seen);
    std::vector<std::pair<fs::path, bool>> readings;
    int old = 0, done = 0;
    auto check = [&](const std::string& at, const std::vector<SettledStep>& told) {
        const std::string now = fileBytes(stockFile());
        const bool isOld = now == original, isNew = now == finished;
        ASSERT_TRUE(isOld || isNew) << at << ": the stock file is neither the one of before nor the finished one";
        (isOld ? old : done) += 1;
        const fs::path copy = seen / (std::to_string(readings.size()) + ".DBF");
        fs::copy_file(stockFile(), copy);
        readings.emplace_back(copy, isNew);
        EXPECT_EQ(fileBytes(saves / "MLAGER.DBF"), isNew ? original : olderBackup) << at;
        std::set<std::string> names;
        for (const auto& [name, bytes] : filesOf(lager)) names.insert(name);
        const std::set<std::string> wanted =
            isOld ? std::set<std::string>{"MLAGER.DBF", "MLAGER.NTX"} : std::set<std::string>{"MLAGER.DBF"};
        EXPECT_EQ(names, wanted) << at;
        EXPECT_EQ(leftovers(), "") << at;
        ASSERT_LE(told.size(), 1u) << at;
        for (const SettledStep& s : told) {
            EXPECT_EQ(s.kind, FileStep::Kind::Finish) << at;
            EXPECT_TRUE(s.status) << at;
            EXPECT_EQ(s.tookEffect, isNew) << at << ": told the opposite of what the stock file is";
        }
    };
    const long runs = testsupport::killStepThenSettling({lager, data, start}, start, restore, run, {}, check);
    EXPECT_GT(runs, 10);
    EXPECT_GT(old, 0);
    EXPECT_GT(done, 0);
    // The rename of the finished file over the stock file fails once the swap has begun, and the
    // finishing is killed while it undoes itself (or the settling after it is): nothing took effect,
    // and the start says so.
    done = 0;
    const long failing =
        testsupport::killStepThenSettling({lager, data, start}, start, restore, run, "MLAGER.DBF", check);
    EXPECT_GT(failing, 5);
    EXPECT_EQ(done, 0);

    // What another program reads: every stock file left is the one of before or the finished one.
    fs::copy_file(base / "lager" / "MLAGER.DBF", seen / "before.DBF");
    std::ofstream(seen / "after.DBF", std::ios::binary) << finished;
    std::vector<fs::path> files = {seen / "before.DBF", seen / "after.DBF"};
    for (const auto& reading : readings) files.push_back(reading.first);
    const std::vector<std::string> lines = readerDigests(files);
    ASSERT_NE(lines[0], lines[1]);
    for (size_t i = 0; i < readings.size(); ++i)
        EXPECT_EQ(lines[i + 2], readings[i].second ? lines[1] : lines[0]) << readings[i].first;
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
