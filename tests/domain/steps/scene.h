#pragma once
// A shop's files below one root, and every whole step of the program run on them as its dialog
// runs it, for the kill matrix (matrix.h). The root holds the start folder (settings, the backup
// generations, an earlier finishing's backup of the stock file, TEMP), the data folder (the
// stocktaking file with its eight orders), the merchandise folder (the stock file with its memo file
// and the merchandise program's index), an exchange file of another station, a CSV file and the
// backup the user chose the day before (SICHER/BACKUP.ZIP, which the next backup replaces).
//
// The stocktaking file's first records hold no counts and no prices, so that a step that changes
// counts or prices changes the file from its second block on: the block where the new file first
// differs from the old one is neither the first nor the last. The backup generations are the file
// as it was before the last counts (each with another count in its last record): of its size and
// alike in its first blocks. Generation 03 is missing, so that a rotation sets generation 04 aside,
// and generation 07 is there, so that a rotation drops it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/exchange/backuparchive.h"
#include "domain/exchange/csvimport.h"
#include "domain/exchange/exchangefile.h"
#include "domain/exchange/exchangerun.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/backupview.h"
#include "domain/stocktake/conversion.h"
#include "domain/stocktake/finishing.h"
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocktakefile.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/filestep.h"
#include "platform/table/workarea.h"
#include "support/files.h"
#include "support/stockfile.h"
#include "tests/domain/steps/claims.h"
#include "tests/support/opentable.h"

namespace korvan::domain::steps::testing {

namespace fs = std::filesystem;

// The folders of a shop below one root.
struct Scene {
    fs::path root;
    fs::path start() const { return root / "start"; }
    fs::path data() const { return root / "daten"; }
    fs::path lager() const { return root / "lager"; }
    fs::path exchangeFile() const { return root / "Transfer" / "STATION2.INV"; }
    fs::path csvFile() const { return root / "artikel.csv"; }
    fs::path backupCopy() const { return root / "SICHER" / "BACKUP.ZIP"; }
};

// Which stocktaking file the shop has: one with counts and deleted records, one without deleted
// records (a pack only builds its orders anew), or one emptied of its records.
enum class Variant { Counted, Undeleted, Emptied };

inline constexpr int kArticles = 100;
inline constexpr int kNeutral = 10;  // the first records: no counts, no prices
inline constexpr int kMissingGeneration = 3;
inline const exchange::Moment kImportMoment{makeDate(2025, 3, 5), 9, 7};
inline const Date kArchiveDate = makeDate(2025, 1, 1);
inline constexpr std::string_view kArchive = "start/TEMP/INV5001.ZIP";

// The stocktaking file's records; a backup generation differs in its last record's count.
inline std::vector<stocktake::testing::Rec> stocktakingRecords(Variant v, int generation = -1) {
    std::vector<stocktake::testing::Rec> recs;
    if (v == Variant::Emptied) return recs;
    for (int i = 1; i <= kArticles; ++i) {
        stocktake::testing::Rec r;
        r.artnum = "S" + std::to_string(i);
        r.artbez = "Artikel " + std::to_string(i);
        r.liferant = i % 3 ? "Meyer" : "Adler";
        if (i > kNeutral) {
            r.ivstk = i % 7;
            r.ivkor = i % 5 == 0 ? 1 : 0;
            r.izaeh = i % 4;
            r.ekpr = 1.25 * i;
            r.midlek = 1.1 * i;
            r.laort = i % 3;
            r.deleted = v == Variant::Counted && i % 11 == 0;
        }
        if (i == kArticles && generation >= 0) r.ivstk = 40 + generation;
        recs.push_back(r);
    }
    return recs;
}

inline std::vector<korvan::testing::StockRec> stockRecords(double priceFactor) {
    std::vector<korvan::testing::StockRec> stock;
    for (int i = 1; i <= kArticles; ++i)
        stock.push_back({"S" + std::to_string(i), i % 2 ? "AB" : "XY", i % 3 ? "Meyer" : "Adler", 2.5 * i * priceFactor,
                         5.0 * i * priceFactor, double(i % 4) * 5, double(i % 9), double(i % 4)});
    return stock;
}

// Writes the shop's files at s.root (which is made) and names its folders in the settings, in
// memory and in the settings file.
inline void makeShop(const Scene& s, Variant v) {
    namespace st = stocktake::testing;
    for (const fs::path& f :
         {s.start() / "INVSAVE", s.start() / "TEMP", s.data(), s.lager(), s.root / "Transfer", s.root / "SICHER"})
        fs::create_directories(f);
    st::writeStocktaking(s.data(), stocktakingRecords(v));
    for (int g = 0; g < 8; ++g)
        if (g != kMissingGeneration)
            st::writeTableAt(s.start() / "INVSAVE" / ("INVENT0" + std::to_string(g) + ".DBF"),
                             stocktakingRecords(Variant::Counted, g));
    korvan::testing::StockLayout withMemo;
    withMemo.memo = true;
    korvan::testing::writeStockFile(s.lager() / "MLAGER.DBF", stockRecords(1), withMemo);
    korvan::testing::writeStockFile(s.start() / "INVSAVE" / "MLAGER.DBF", stockRecords(0.8), withMemo);
    testsupport::writeFile(s.lager() / "MLAGER.NTX", std::string(2048, 'x') + "Index der Warenwirtschaft");
    testsupport::writeFile(s.start() / "TEMP" / "ZELVANOR.INV", "Austausch einer Station");
    testsupport::writeFile(s.start() / "TEMP" / "ZELVANOR.INI", "Marke eines Austauschs");
    testsupport::writeFile(s.backupCopy(), "Sicherung vom Vortag");
    // The exchange file of station 007: articles the file has and new ones.
    {
        const fs::path other = s.root / "other";
        fs::create_directories(other);
        std::vector<st::Rec> lines;
        for (int i = 1; i <= 30; ++i) lines.push_back({.artnum = "S" + std::to_string(i), .ivstk = 1});
        for (int i = 0; i < 15; ++i) lines.push_back({.artnum = "N" + std::to_string(i), .ivstk = 2});
        st::writeTableAt(other / "INVENT42.DBF", lines);
        bool refused = false;
        auto t = db::OpenForTests::open(other / "INVENT42.DBF", db::Share::Exclusive, false, "X", refused);
        ASSERT_TRUE(t);
        ASSERT_TRUE(exchange::writeExchangeFile(*t, s.exchangeFile(), false, "007", kImportMoment).status.ok());
        t.reset();
        fs::remove_all(other);
    }
    std::string csv;
    for (int i = 1; i <= 45; ++i)
        csv += (i <= 30 ? "S" : "C") + std::to_string(i) + ";Artikel aus CSV " + std::to_string(i) +
               ";Text;1,00;2,00;WG\r\n";
    testsupport::writeFile(s.csvFile(), csv);
    settings::setINVPFAD(Value(utf8ToCp850(s.data().u8string())));
    settings::setINVQUELL(Value(utf8ToCp850(s.lager().u8string())));
    settings::setINVLNAME(Value(Bytes("MLAGER")));
    settings::setINVWSYM(Value("DEM"));
    settings::setINVSTNR(Value(Bytes("002")));
    settings::saveSettings(settings::kSaveAll, s.start());
    fs::current_path(s.start());
    ASSERT_EQ(stocktake::openStocktaking(s.data(), false, false).outcome, stocktake::OpenOutcome::Opened);
    db::closeAll();
}

// One whole step of the program, as the matrix runs it and what its message says of it.
struct StepRow {
    const char* word;  // the step's name in a cell
    Variant variant;
    FileStep::Kind kind;
    std::string main;  // the file the step replaces (its main file), below the root
    // Runs the step in the start folder (the current folder); ok when it says it is done.
    std::function<bool(const Scene&)> run;
    // What the sentence that tells the step completed says of the files besides the main file: they
    // hold what the whole step leaves there (`made`), or the bytes another file held before the
    // step (`keeps`: file, the file whose bytes it holds).
    std::vector<std::string> made;
    std::vector<std::pair<std::string, std::string>> keeps;
    // What the sentence that tells the step took no effect says: these files are as before.
    std::vector<std::string> unchanged;
    // What the step drops by design when it completes: the bytes these files held before it (and
    // every order file's, which the open builds anew).
    std::vector<std::string> drops;
    // Whether the whole step leaves the same bytes each time (not the backup archive, which holds
    // the times of its members).
    bool sameEachTime = true;
    // A step made of two whole steps, one after the other: the row of the first (its acts come
    // first, and a kill among them leaves that step's record); this row tells of the second, whose
    // main file gets what the first one's main file holds at the kill.
    const char* firstPart = nullptr;
};

namespace detail {

// Runs f with the stocktaking file opened as the program holds it while the user works.
inline bool withStocktakingOpen(const Scene& s, const std::function<bool()>& f) {
    if (stocktake::openStocktaking(s.data(), false, false).outcome != stocktake::OpenOutcome::Opened) return false;
    bool done = false;
    const bool went = sequence([&] { done = f(); });
    db::closeAll();
    return went && done;
}

inline std::vector<std::string> generations() {
    std::vector<std::string> g;
    for (int k = 0; k < 8; ++k) g.push_back("start/INVSAVE/INVENT0" + std::to_string(k) + ".DBF");
    return g;
}

inline std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline bool finishWith(const Scene& s, const stocktake::FinishOptions& options) {
    if (stocktake::openStocktaking(s.data(), false, false).outcome != stocktake::OpenOutcome::Opened) return false;
    const stocktake::FinishResult r = stocktake::finishStocktaking(
        s.lager() / "MLAGER.DBF", s.data(), s.start(), db::area(stocktake::kStocktakingArea).recCount(), options, {});
    db::closeAll();
    return r.outcome == stocktake::FinishOutcome::Finished;
}

inline bool importExchange(const Scene& s, bool anew) {
    return withStocktakingOpen(s, [&] {
        const exchange::ExchangeImport r = exchange::importIntoStocktaking(s.exchangeFile(), anew, s.start(), s.data(),
                                                                           {}, [] { return kImportMoment; });
        return r.status.ok();
    });
}

}  // namespace detail

// Every whole step, each option set of the finishing on its own.
inline const std::vector<StepRow>& stepRows() {
    using K = FileStep::Kind;
    const std::string file = "daten/INVENT42.DBF", stock = "lager/MLAGER.DBF";
    static const std::vector<StepRow> rows = [&] {
        std::vector<StepRow> r;
        r.push_back({"zero",
                     Variant::Counted,
                     K::Zero,
                     file,
                     [](const Scene& s) {
                         const bool opened = stocktake::openStocktaking(s.data(), false, true).outcome ==
                                             stocktake::OpenOutcome::Opened;
                         db::closeAll();
                         return opened;
                     },
                     {},
                     {{"start/INVSAVE/INVENT00.DBF", file}},
                     detail::with({file}, detail::generations()),
                     {"start/INVSAVE/INVENT07.DBF"}});
        const std::pair<const char*, std::function<void(stocktake::FinishOptions&)>> finishes[] = {
            {"finish-none", [](stocktake::FinishOptions&) {}},
            {"finish-wide", [](stocktake::FinishOptions& o) { o.deleteUncounted = o.zeroUncounted = true; }},
            {"finish-yearly", [](stocktake::FinishOptions& o) { o.resetIssues = o.passPrices = true; }},
            {"finish-receipts", [](stocktake::FinishOptions& o) { o.receiptsOnly = true; }},
        };
        for (const auto& [word, set] : finishes) {
            stocktake::FinishOptions options;
            set(options);
            r.push_back({word,
                         Variant::Counted,
                         K::Finish,
                         stock,
                         [options](const Scene& s) { return detail::finishWith(s, options); },
                         {},
                         {},
                         {stock, file},
                         {"start/INVSAVE/MLAGER.DBF", "start/INVSAVE/MLAGER.DBT"}});
        }
        r.push_back({"new",
                     Variant::Counted,
                     K::New,
                     file,
                     [](const Scene& s) {
                         const stocktake::NewStocktakingResult n =
                             stocktake::newStocktaking(s.lager() / "MLAGER.DBF", s.data(), s.start(), "", true, {});
                         db::closeAll();
                         return n.outcome == stocktake::NewOutcome::Made;
                     },
                     {},
                     {},
                     detail::with({file}, detail::generations()),
                     {"start/INVSAVE/INVENT07.DBF", "start/ZAVOINV.XPF"}});
        r.push_back({"convert",
                     Variant::Counted,
                     K::Convert,
                     file,
                     [](const Scene& s) {
                         return detail::withStocktakingOpen(s, [&] {
                             return stocktake::convertStocktaking(s.start(), 1.95583, "EUR", s.data() / "INVENTSS.DEM")
                                        .outcome == stocktake::ConversionOutcome::Converted;
                         });
                     },
                     {"start/ZAVOINV.XPF"},
                     {},
                     {file, "start/ZAVOINV.XPF"},
                     {"start/ZAVOINV.XPF"}});
        auto pack = [](const Scene& s) {
            const stocktake::OpenResult o = stocktake::openStocktaking(s.data(), true, false);
            db::closeAll();
            return o.outcome == stocktake::OpenOutcome::Opened && o.notDone.ok();
        };
        r.push_back({"pack", Variant::Counted, K::Restructure, file, pack, {}, {}, {file}, {file}});
        // Without deleted records the pack writes no file: its main file is the first order.
        r.push_back({"reorganise", Variant::Undeleted, K::Restructure, "daten/IV1.NTX", pack, {}, {}, {file}, {}});
        r.push_back({"delete",
                     Variant::Counted,
                     K::Delete,
                     file,
                     [](const Scene& s) {
                         return detail::withStocktakingOpen(s, [&] {
                             stocktake::DeletionHooks hooks;
                             hooks.confirm = [] { return true; };
                             return stocktake::deleteStocktaking(s.data(), s.start(), hooks).outcome ==
                                    stocktake::DeletionOutcome::Deleted;
                         });
                     },
                     {"daten/INVSAVE/INVENTSS.DBF"},
                     {},
                     {file},
                     {file}});
        r.push_back({"restore",
                     Variant::Counted,
                     K::Restore,
                     file,
                     [](const Scene& s) {
                         bool refused = false;
                         auto backup = db::OpenForTests::open(s.start() / "INVSAVE" / "INVENT01.DBF",
                                                              db::Share::Exclusive, false, "SV", refused);
                         if (!backup) return false;
                         const stocktake::ReactivateResult rr = stocktake::reactivateBackup(*backup, s.data());
                         backup.reset();
                         db::closeAll();
                         return rr.outcome == stocktake::ReactivateOutcome::Replaced;
                     },
                     {},
                     {},
                     {file},
                     {file}});
        r.push_back({"import-counted",
                     Variant::Counted,
                     K::Import,
                     file,
                     [](const Scene& s) { return detail::importExchange(s, false); },
                     {},
                     {},
                     {file},
                     {file}});
        r.push_back({"import-anew",
                     Variant::Counted,
                     K::Import,
                     file,
                     [](const Scene& s) { return detail::importExchange(s, true); },
                     {},
                     {},
                     {file},
                     {"start/INVSAVE/INVENT07.DBF"}});
        r.push_back({"import-empty",
                     Variant::Emptied,
                     K::Import,
                     file,
                     [](const Scene& s) { return detail::importExchange(s, false); },
                     {},
                     {},
                     {file},
                     {file}});
        r.push_back({"csv",
                     Variant::Counted,
                     K::Csv,
                     file,
                     [](const Scene& s) {
                         return detail::withStocktakingOpen(s, [&] {
                             exchange::CsvOptions mapped;
                             for (int i = 0; i < 6; ++i) mapped.columns[i] = i + 1;
                             return exchange::importCsvIntoStocktaking(s.csvFile(), s.start(), mapped, 6,
                                                                       kImportMoment.date)
                                 .status.ok();
                         });
                     },
                     {},
                     {},
                     {file},
                     {file}});
        r.push_back({"backup",
                     Variant::Counted,
                     K::Backup,
                     std::string(kArchive),
                     [](const Scene& s) {
                         return detail::withStocktakingOpen(s, [&] {
                             return exchange::makeBackupArchive(db::area(stocktake::kStocktakingArea), s.start(),
                                                                kArchiveDate)
                                 .status.ok();
                         });
                     },
                     {},
                     {{"start/INVSAVE/INVENT42.DBF", file}},
                     {std::string(kArchive), "start/INVSAVE/INVENT42.DBF"},
                     {"start/TEMP/ZELVANOR.INV", "start/TEMP/ZELVANOR.INI"},
                     false});
        // The backup as the program runs it when it ends: the archive, then its copy into the file
        // the user chose (an older backup there).
        r.push_back({"backup-copy",
                     Variant::Counted,
                     K::Backup,
                     "SICHER/BACKUP.ZIP",
                     [](const Scene& s) {
                         return detail::withStocktakingOpen(s, [&] {
                             exchange::BackupRunHooks hooks;
                             hooks.target = [&] { return std::optional<fs::path>(s.backupCopy()); };
                             return exchange::backUpStocktaking(s.start(), kArchiveDate, hooks).outcome ==
                                    exchange::BackupOutcome::Saved;
                         });
                     },
                     {},
                     {},
                     {"SICHER/BACKUP.ZIP"},
                     {"SICHER/BACKUP.ZIP"},
                     false,
                     "backup"});
        r.push_back({"settings",
                     Variant::Counted,
                     K::Settings,
                     "start/ZAVOINV.XPF",
                     [](const Scene& s) {
                         settings::setINVNAME(Value(Bytes("Filiale Nord")));
                         return settings::trySaveSettings(settings::kSaveAll, s.start()).ok();
                     },
                     {},
                     {},
                     {"start/ZAVOINV.XPF"},
                     {"start/ZAVOINV.XPF"}});
        return r;
    }();
    return rows;
}

// What the step's sentences speak of.
inline StepFiles claimedFiles(const StepRow& r) {
    return {r.kind, r.main, r.made, r.keeps, r.unchanged, r.sameEachTime};
}

inline const StepRow* stepNamed(std::string_view word) {
    for (const StepRow& r : stepRows())
        if (r.word == word) return &r;
    return nullptr;
}

}  // namespace korvan::domain::steps::testing
