#include "domain/exchange/backuparchive.h"

#include <system_error>

#include "domain/exchange/exchangefile.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/os/archive.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/table/workarea.h"

namespace korvan::exchange {

Bytes archiveBaseName(Date d) {
    int year = 0, month = 0, day = 0;
    splitDate(d, year, month, day);
    return "INV" + std::to_string(year % 10) + strzero(dayOfYear(d), 3);
}

Bytes proposedArchiveName(Date d, int hour) {
    return archiveBaseName(d) + "_" + strzero(hour, 2) + ".ZIP";
}

namespace {

bool makeFolder(const fs::path& folder, BackupResult& r) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (ec) {
        r.message = utf8ToCp850(fileReason(folder, ec.value()));
        return false;
    }
    return true;
}

}  // namespace

BackupResult makeBackupArchive(db::Table& iv, const fs::path& startFolder, Date date, const BackupProgress& progress) {
    BackupResult r;
    const fs::path temp = stocktake::folderFile(startFolder, u8"TEMP");
    const fs::path save = stocktake::saveFolder(startFolder);
    if (!makeFolder(temp, r) || !makeFolder(save, r)) return r;

    // The file itself is copied (after a commit), so every record is in the copy whatever filter
    // the main window has set.
    iv.commit();
    std::error_code ec;
    const uint64_t size = fs::file_size(iv.path(), ec);
    if (progress.copyStart) progress.copyStart(ec ? 0 : size / 1024);
    std::u8string error;
    if (!copyChecked(iv.path(), stocktake::folderFile(save, u8"INVENT42.DBF"), 1024 * 64,
                     [&](uint64_t block) {
                         if (progress.copyBlock) progress.copyBlock(block * 64);
                     },
                     &error)) {
        r.message = utf8ToCp850(error);
        return r;
    }

    std::vector<fs::path> files;
    for (const std::u8string& name : listFolder(save, u8"*.dbf *.dbt")) {
        const fs::path f = save / name;
        if (fs::is_regular_file(f, ec)) files.push_back(f);
    }
    if (progress.packStart) progress.packStart();
    r.archive = temp / (archiveBaseName(date) + ".ZIP");
    std::string zipError;  // the file and the reason, in German (UTF-8)
    if (!os::zipFiles(r.archive, files, progress.tick, &zipError)) {
        r.message = utf8ToCp850(utf8Of(zipError));
        return r;
    }
    for (const std::u8string& name : listFolder(temp, u8"*.in?")) fs::remove(temp / name, ec);
    r.ok = true;
    return r;
}

bool FCOPY(const fs::path& cSource, const fs::path& cTarget, const BlockProgress& progress, std::u8string* error) {
    if (progress.start) {
        std::error_code ec;
        const auto size = fs::file_size(cSource, ec);
        progress.start(ec ? 0 : uint64_t(size / 1024));
    }
    return copyChecked(cSource, cTarget, 1024, progress.block, error);
}

BackupRun backUpStocktaking(const fs::path& startFolder, Date date, const BackupRunHooks& hooks) {
    BackupRun run;
    db::Table* iv = db::find(stocktake::kStocktakingArea);
    if (!iv) {
        run.message = cp(u8"Die Didavero-Datei ist nicht geöffnet.");
        return run;
    }
    db::select(stocktake::kStocktakingArea);
    iv->setOrder(0);
    iv->goTop();
    const BackupResult made = makeBackupArchive(*iv, startFolder, date, hooks.archive);
    run.archive = made.archive;
    if (!made.ok) {
        run.outcome = BackupOutcome::NoArchive;
        run.message = cp(u8"Das Archiv konnte nicht erstellt werden:") + "\r\r" + made.message;
        return run;
    }
    const std::optional<fs::path> target = hooks.target ? hooks.target() : std::nullopt;
    if (!target) {
        run.outcome = BackupOutcome::NoTarget;
        return run;
    }
    run.target = *target;
    std::u8string error;
    if (!FCOPY(made.archive, run.target, hooks.copy, &error)) {
        run.outcome = BackupOutcome::NotCopied;
        run.message = cp(u8"Das Archiv konnte nicht nach ") + utf8ToCp850(run.target.u8string()) +
                      cp(u8" kopiert werden:") + "\r\r" + utf8ToCp850(error);
        return run;
    }
    run.outcome = BackupOutcome::Saved;
    return run;
}

}  // namespace korvan::exchange
