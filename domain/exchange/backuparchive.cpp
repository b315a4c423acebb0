#include "domain/exchange/backuparchive.h"

#include <system_error>

#include "domain/exchange/exchangefile.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/filenaming.h"
#include "platform/core/filestep.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/os/archive.h"
#include "platform/table/workarea.h"

namespace korvan::domain::exchange {

Bytes archiveBaseName(Date d) {
    int year = 0, month = 0, day = 0;
    splitDate(d, year, month, day);
    return "INV" + std::to_string(year % 10) + strzero(dayOfYear(d), 3);
}

Bytes proposedArchiveName(Date d, int hour) { return archiveBaseName(d) + "_" + strzero(hour, 2) + ".ZIP"; }

namespace {

// Makes the folder when it is missing; made tells whether it was made here.
Status makeFolder(const fs::path& folder, bool& made) {
    made = false;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return Status::okay();
    fs::create_directories(folder, ec);
    if (ec) return fileFailure(folder, ec, gen::Create, "MKDIR");
    made = true;
    return Status::okay();
}

// The members of the archive: the tables of INVSAVE (*.dbf, *.dbt) in the folder's order, the
// stocktaking file's new copy (still under its temporary name) in place of the old one.
std::vector<os::ZipMember> archiveMembers(const fs::path& save, const fs::path& copy, const fs::path& copyTarget) {
    const std::string name = copyTarget.filename().string();
    const auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return s;
    };
    std::vector<os::ZipMember> members;
    bool placed = false;
    std::error_code ec;
    for (const std::u8string& listed : listFolder(save, u8"*.dbf *.dbt")) {
        const fs::path f = save / listed;
        if (!fs::is_regular_file(f, ec)) continue;
        const std::string n = f.filename().string();
        if (!placed && upper(n) >= upper(name)) {
            members.push_back({copy, name});
            placed = true;
            if (n == name) continue;
        }
        members.push_back({f, {}});
    }
    if (!placed) members.push_back({copy, name});
    return members;
}

}  // namespace

ArchiveResult makeBackupArchive(db::Table& iv, const fs::path& startFolder, Date date, const BackupProgress& progress) {
    ArchiveResult r;
    const fs::path temp = stocktake::folderFile(startFolder, u8"TEMP");
    const fs::path save = stocktake::saveFolder(startFolder);
    const fs::path copyTarget = stocktake::folderFile(save, u8"INVENT42.DBF");
    r.archive = temp / (archiveBaseName(date) + ".ZIP");
    // One step (its record in the start folder) makes the archive and the copy it holds: both take
    // their places only when the archive is complete and read back, and a kill before leaves the
    // temporaries for the next start to remove.
    FileStep step;
    bool madeTemp = false, madeSave = false;
    r.status = makeFolder(temp, madeTemp);
    if (r.status) r.status = makeFolder(save, madeSave);
    if (r.status) r.status = step.begin(startFolder, FileStep::Kind::Backup);
    FileStep::Staged archive, copy;
    if (r.status) r.status = (archive = step.stage(r.archive)).status;
    if (r.status) r.status = (copy = step.stage(copyTarget)).status;
    // The stocktaking file's own file, committed, so that every record is in the copy whatever
    // filter the main window has set.
    if (r.status) r.status = quietly([&] { iv.commit(); });
    if (r.status) {
        std::error_code ec;
        const uint64_t size = fs::file_size(iv.path(), ec);
        if (progress.copyStart) progress.copyStart(ec ? 0 : size / 1024);
        r.status = namingTarget(copyFile(iv.path(), copy.temporary,
                                         [&](uint64_t copied, uint64_t) {
                                             if (progress.copyBlock) progress.copyBlock((copied + 1023) / 1024);
                                         })
                                    .status,
                                copy.temporary, copyTarget);
    }
    if (r.status) {
        if (progress.packStart) progress.packStart();
        r.status =
            os::zipInto(archive.temporary, archiveMembers(save, copy.temporary, copyTarget), progress.tick, r.archive);
    }
    // The files "*.in?" of TEMP (the exchange file and its mark among them) go with the archive:
    // set aside in the swap and removed once the archive is in place, so that after a kill they
    // are there exactly when the archive is not, also once the next start has settled the step.
    if (r.status)
        for (const std::u8string& name : listFolder(temp, u8"*.in?"))
            if (r.status) r.status = step.retire(temp / name);
    if (r.status) r.status = step.commit();
    if (!r.status) {
        step.abandon();
        // A folder made for the archive goes with it.
        std::error_code ec;
        if (madeSave) fs::remove(save, ec);
        if (madeTemp) fs::remove(temp, ec);
    }
    return r;
}

namespace {

// The copy's step begun, with the file it copies from named in its record.
Status beginCopy(FileStep& step, const fs::path& cSource, const fs::path& startFolder) {
    Status s = step.begin(startFolder, FileStep::Kind::BackupCopy);
    if (s) s = step.source(cSource);
    return s;
}

}  // namespace

Status FCOPY(const fs::path& cSource, const fs::path& cTarget, const fs::path& startFolder,
             const BlockProgress& progress, FileStep* begun) {
    if (progress.start) {
        std::error_code ec;
        const auto size = fs::file_size(cSource, ec);
        progress.start(ec ? 0 : uint64_t(size / 1024));
    }
    // One step (its record in the start folder): the copy is made beside the target under a name
    // the record holds and takes the target's place once it is whole and on the disk. So the next
    // start removes what a kill left of it wherever the chosen folder lies, also where it is none
    // of the folders the start clears, and tells where the archive lies.
    FileStep own;
    FileStep& step = begun && begun->active() ? *begun : own;
    Status s = step.active() ? Status::okay() : beginCopy(step, cSource, startFolder);
    FileStep::Staged copy;
    if (s) s = (copy = step.stage(cTarget)).status;
    if (s) s = copyChecked(cSource, copy.temporary, 1024, progress.block, CopyFlush::Along);
    if (s) s = step.commit();
    if (!s) step.abandon();
    return step.named(s);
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
    const ArchiveResult made =
        placed ? makeBackupArchive(*iv, startFolder, date, hooks.archive) : ArchiveResult{placed, {}};
    run.archive = made.archive;
    if (!made.status) {
        run.outcome = BackupOutcome::NoArchive;
        run.status = made.status;
        run.status.text = cp(u8"Das Archiv konnte nicht erstellt werden:") + "\r\r" + made.status.text;
        return run;
    }
    // The copy's step begins before the user chooses where the archive goes: should the program be
    // cut off meanwhile, the next start tells that the archive was not copied, and where it lies.
    // Where its record cannot be made now, the copy begins it again.
    FileStep copyStep;
    (void)beginCopy(copyStep, made.archive, startFolder);
    const std::optional<fs::path> target = hooks.target ? hooks.target() : std::nullopt;
    if (!target) {
        copyStep.abandon();
        run.outcome = BackupOutcome::NoTarget;
        return run;
    }
    run.target = *target;
    if (const Status copied = FCOPY(made.archive, run.target, startFolder, hooks.copy, &copyStep); !copied) {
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
