#include "domain/exchange/backuparchive.h"

#include <system_error>

#include "domain/exchange/exchangefile.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/filestep.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/os/archive.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/table/workarea.h"

namespace korvan::domain::exchange {

Bytes archiveBaseName(Date d) {
    int year = 0, month = 0, day = 0;
    splitDate(d, year, month, day);
    return "INV" + std::to_string(year % 10) + strzero(dayOfYear(d), 3);
}

Bytes proposedArchiveName(Date d, int hour) {
    return archiveBaseName(d) + "_" + strzero(hour, 2) + ".ZIP";
}

namespace {

Status makeFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return Status::okay();
    fs::create_directories(folder, ec);
    if (ec) return Status::error(Status::Code::Failed, utf8ToCp850(fileReason(folder, ec.value())));
    return Status::okay();
}

// Copies the stocktaking file, committed, into INVSAVE/INVENT42.DBF (the file itself, so every
// record is in the copy whatever filter the main window has set), as a step: the copy takes the
// place of the one before once it is whole, and INVSAVE, made when missing, goes again with a copy
// that is not made.
Status copyStocktakingFile(db::Table& iv, const fs::path& startFolder, const fs::path& save,
                           const BackupProgress& progress) {
    if (Status committed = quietly([&] { iv.commit(); }); !committed) return committed;
    FileStep step;
    if (Status begun = step.begin(startFolder, "backup"); !begun) return begun;
    if (Status made = step.folder(save); !made) return made;
    const FileStep::Staged copy = step.stage(stocktake::folderFile(save, u8"INVENT42.DBF"));
    if (!copy) return copy.status;
    std::error_code ec;
    const uint64_t size = fs::file_size(iv.path(), ec);
    if (progress.copyStart) progress.copyStart(ec ? 0 : size / 1024);
    if (Status copied = copyChecked(iv.path(), copy.temporary, 1024 * 64,
                                    [&](uint64_t block) {
                                        if (progress.copyBlock) progress.copyBlock(block * 64);
                                    });
        !copied)
        return copied;
    return step.commit();
}

// Packs the tables of INVSAVE (*.dbf, *.dbt) into the archive.
Status packTables(const fs::path& save, const fs::path& archive, const BackupProgress& progress) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const std::u8string& name : listFolder(save, u8"*.dbf *.dbt")) {
        const fs::path f = save / name;
        if (fs::is_regular_file(f, ec)) files.push_back(f);
    }
    if (progress.packStart) progress.packStart();
    std::string zipError;  // the file and the reason, in German (UTF-8)
    if (!os::zipFiles(archive, files, progress.tick, &zipError))
        return Status::error(Status::Code::Failed, utf8ToCp850(utf8Of(zipError)));
    return Status::okay();
}

}  // namespace

ArchiveResult makeBackupArchive(db::Table& iv, const fs::path& startFolder, Date date, const BackupProgress& progress) {
    ArchiveResult r;
    const fs::path temp = stocktake::folderFile(startFolder, u8"TEMP");
    const fs::path save = stocktake::saveFolder(startFolder);
    r.status = copyStocktakingFile(iv, startFolder, save, progress);
    if (r.status) r.status = makeFolder(temp);
    if (!r.status) return r;
    r.archive = temp / (archiveBaseName(date) + ".ZIP");
    r.status = packTables(save, r.archive, progress);
    if (!r.status) return r;
    std::error_code ec;
    for (const std::u8string& name : listFolder(temp, u8"*.in?")) fs::remove(temp / name, ec);
    return r;
}

Status FCOPY(const fs::path& cSource, const fs::path& cTarget, const BlockProgress& progress) {
    if (progress.start) {
        std::error_code ec;
        const auto size = fs::file_size(cSource, ec);
        progress.start(ec ? 0 : uint64_t(size / 1024));
    }
    return copyChecked(cSource, cTarget, 1024, progress.block);
}

BackupRun backUpStocktaking(const fs::path& startFolder, Date date, const BackupRunHooks& hooks) {
    BackupRun run;
    db::Table* iv = db::find(stocktake::kStocktakingArea);
    if (!iv) {
        run.status = Status::error(Status::Code::NotFound, cp(u8"Die Didavero-Datei ist nicht geöffnet."));
        return run;
    }
    const Status placed = quietly([iv] {
        db::select(stocktake::kStocktakingArea);
        iv->setOrder(0);
        iv->goTop();
    });
    const ArchiveResult made = placed ? makeBackupArchive(*iv, startFolder, date, hooks.archive) : ArchiveResult{placed, {}};
    run.archive = made.archive;
    if (!made.status) {
        run.outcome = BackupOutcome::NoArchive;
        run.status = made.status;
        run.status.text = cp(u8"Das Archiv konnte nicht erstellt werden:") + "\r\r" + made.status.text;
        return run;
    }
    const std::optional<fs::path> target = hooks.target ? hooks.target() : std::nullopt;
    if (!target) {
        run.outcome = BackupOutcome::NoTarget;
        return run;
    }
    run.target = *target;
    if (const Status copied = FCOPY(made.archive, run.target, hooks.copy); !copied) {
        run.outcome = BackupOutcome::NotCopied;
        run.status = copied;
        run.status.text = cp(u8"Das Archiv konnte nicht nach ") + utf8ToCp850(run.target.u8string()) +
                          cp(u8" kopiert werden:") + "\r\r" + copied.text;
        return run;
    }
    run.outcome = BackupOutcome::Saved;
    return run;
}

}  // namespace korvan::domain::exchange
