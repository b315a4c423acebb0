#pragma once
// The steps that replace a file whole, run on a shop's files below one root the way the program
// runs them: the scene of the whole steps' tests and of the tests of the other users of their files.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/backupview.h"
#include "domain/stocktake/conversion.h"
#include "domain/stocktake/finishing.h"
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stockfixture.h"
#include "platform/core/filestep.h"
#include "tests/support/opentable.h"

namespace korvan::domain::stocktake::testing {

// The steps: a new stocktaking from the stock file, zeroing, the currency conversion, a pack at the
// open, the finishing into the stock file, a backup generation reactivated, the deletion.
enum class Kind { New, Zero, Convert, Pack, Finish, Restore, Delete };

// The kind the step's record names.
inline FileStep::Kind stepKind(Kind k) {
    switch (k) {
    case Kind::New: return FileStep::Kind::New;
    case Kind::Zero: return FileStep::Kind::Zero;
    case Kind::Convert: return FileStep::Kind::Convert;
    case Kind::Pack: return FileStep::Kind::Restructure;
    case Kind::Finish: return FileStep::Kind::Finish;
    case Kind::Restore: return FileStep::Kind::Restore;
    case Kind::Delete: return FileStep::Kind::Delete;
    }
    return FileStep::Kind::Unknown;
}

// The word the step's record is written with ("restructure" for a pack): the name of the step in
// the tests' traces and folders.
inline std::string word(Kind k) { return std::string(stepWord(stepKind(k))); }

// The folders of a scene below one root: the start folder (the current folder while a step runs),
// the data folder and the merchandise folder.
struct Scene {
    fs::path root;
    fs::path start() const { return root / "start"; }
    fs::path data() const { return root / "daten"; }
    fs::path lager() const { return root / "lager"; }
    fs::path stocktaking() const { return data() / "INVENT42.DBF"; }
    fs::path stock() const { return lager() / "MLAGER.DBF"; }
    // The file the step replaces.
    fs::path replaced(Kind k) const { return k == Kind::Finish ? stock() : stocktaking(); }
};

// What the stocktaking file of a scene counts: articles of its own (A1001, A1002, ...), or the
// stock file's articles (S1, S2, ...), so that a finishing has counts to pass on.
enum class Articles { OwnNumbers, OfTheStockFile };

// A shop's files: a stocktaking file with counts, prices and deleted records (every eleventh, when
// withDeleted) and its orders, two backup generations, the settings file naming DM as the
// currency, and a stock file of as many articles.
inline void makeScene(const Scene& s, int records, bool withDeleted = true, Articles articles = Articles::OwnNumbers) {
    for (const fs::path& f : {s.start(), s.data(), s.lager(), s.start() / "INVSAVE"}) fs::create_directories(f);
    std::vector<Rec> recs;
    for (int i = 1; i <= records; ++i) {
        Rec r;
        r.artnum = articles == Articles::OfTheStockFile ? "S" + std::to_string(i) : "A" + std::to_string(1000 + i);
        r.artbez = "Artikel " + std::to_string(i);
        r.liferant = i % 3 ? "Meyer" : "Adler";
        r.ivstk = i % 7;
        r.ivkor = i % 5 == 0 ? 1 : 0;
        r.izaeh = i % 4;
        r.ekpr = 1.25 * i;
        r.deleted = withDeleted && i % 11 == 0;
        recs.push_back(r);
    }
    writeStocktaking(s.data(), recs);
    ASSERT_EQ(openStocktaking(s.data(), false, false).outcome, OpenOutcome::Opened);
    db::closeAll();
    writeTableAt(s.start() / "INVSAVE" / "INVENT00.DBF", {{"G0"}});
    writeTableAt(s.start() / "INVSAVE" / "INVENT01.DBF", {{"G1"}});
    std::vector<StockRec> stock;
    for (int i = 1; i <= records; ++i)
        stock.push_back({"S" + std::to_string(i), i % 2 ? "AB" : "XY", i % 3 ? "Meyer" : "Adler", 2.5 * i, 5.0 * i,
                         double(i % 4) * 5, double(i % 9), double(i % 4)});
    writeStockFile(s.stock(), stock);
    settings::setINVPFAD(Value(utf8ToCp850(s.data().u8string())));
    settings::setINVWSYM(Value("DM "));
    settings::saveSettings(settings::kSaveAll, s.start());
}

// Runs a step on the scene as the program does (the start folder current); ok or what it says.
inline Status runStep(Kind kind, const Scene& s) {
    fs::current_path(s.start());
    auto said = [](const Status& st) { return st.ok() ? Status::error(Status::Code::Failed, "?") : st; };
    switch (kind) {
    case Kind::New: {
        const NewStocktakingResult r = newStocktaking(s.stock(), s.data(), s.start(), "", true, {});
        db::closeAll();
        return r.outcome == NewOutcome::Made ? Status::okay() : said(r.error);
    }
    case Kind::Zero:
    case Kind::Pack: {
        const OpenResult r = openStocktaking(s.data(), kind == Kind::Pack, kind == Kind::Zero);
        db::closeAll();
        if (r.outcome != OpenOutcome::Opened) return r.status;
        return r.notDone;
    }
    case Kind::Convert: {
        const OpenResult opened = openStocktaking(s.data(), false, false);
        if (opened.outcome != OpenOutcome::Opened) return opened.status;
        const ConversionResult r = convertStocktaking(s.start(), 1.95583, "EUR", s.data() / "INVENTSS.DM");
        db::closeAll();
        return r.outcome == ConversionOutcome::Converted ? Status::okay() : said(r.status);
    }
    case Kind::Finish: {
        const OpenResult opened = openStocktaking(s.data(), false, false);
        if (opened.outcome != OpenOutcome::Opened) return opened.status;
        FinishOptions options;
        options.passPrices = true;
        const FinishResult r =
            finishStocktaking(s.stock(), s.data(), s.start(), db::area(kStocktakingArea).recCount(), options, {});
        db::closeAll();
        return r.outcome == FinishOutcome::Finished ? Status::okay() : said(r.status);
    }
    case Kind::Restore: {
        // The older backup generation made the stocktaking file again.
        bool refused = false;
        auto backup =
            db::OpenForTests::open(s.start() / "INVSAVE" / "INVENT01.DBF", db::Share::Exclusive, false, "SV", refused);
        if (!backup) return Status::error(Status::Code::Failed, "INVENT01.DBF");
        const ReactivateResult r = reactivateBackup(*backup, s.data());
        backup.reset();
        db::closeAll();
        return r.outcome == ReactivateOutcome::Replaced ? Status::okay() : r.status;
    }
    case Kind::Delete: {
        const OpenResult opened = openStocktaking(s.data(), false, false);
        if (opened.outcome != OpenOutcome::Opened) return opened.status;
        DeletionHooks hooks;
        hooks.confirm = [] { return true; };
        const DeletionResult r = deleteStocktaking(s.data(), s.start(), hooks);
        db::closeAll();
        return r.outcome == DeletionOutcome::Deleted ? Status::okay() : said(r.status);
    }
    }
    return Status::okay();
}

}  // namespace korvan::domain::stocktake::testing
