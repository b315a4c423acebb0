#include "domain/stocktake/backups.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/wholestep.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/filenaming.h"
#include "platform/core/path.h"
#include "platform/core/status.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

fs::path saveFolder(const fs::path& folder) { return folderFile(folder, u8"INVSAVE"); }

namespace {

Status makeFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) return fileFailure(folder, ec, gen::Create, "MKDIR");
    return {};
}

std::u8string generation(int i) { return u8"INVENT0" + utf8Of(std::to_string(i)) + u8".DBF"; }

}  // namespace

Status stageGenerations(FileStep& step, const fs::path& startFolder, const fs::path& dataFolder, fs::path* newest) {
    if (newest) newest->clear();
    const fs::path save = saveFolder(startFolder);
    if (Status made = step.folder(save); !made) return made;
    std::error_code ec;
    const fs::path source = stocktakingFile(dataFolder);
    if (!fs::exists(source, ec)) return {};
    // What the rotation leaves: generation k holds what k - 1 held, a missing one stays missing
    // and moves up, 07 stays when there was no 06, and 00 is the stocktaking file. A generation
    // found under another letter case of its name gives way to the name as the rotation writes it.
    fs::path found[8];
    bool present[8];
    for (int k = 0; k < 8; ++k) {
        found[k] = folderFile(save, generation(k));
        present[k] = fs::is_regular_file(found[k], ec);
    }
    auto stageAs = [&](int k, const fs::path& from) -> Status {
        const fs::path exact = save / generation(k);
        const FileStep::Staged staged = step.stageCopy(exact, from);
        if (!staged) return staged.status;
        if (Status linked = secondName(from, staged.temporary); !linked) return linked;
        if (present[k] && found[k] != exact) return step.retire(found[k]);
        return {};
    };
    for (int k = 7; k >= 1; --k) {
        if (present[k - 1]) {
            if (Status s = stageAs(k, found[k - 1]); !s) return s;
        } else if (present[k] && k <= 6) {
            if (Status s = step.retire(found[k]); !s) return s;
        }
    }
    if (Status s = stageAs(0, source); !s) return s;
    if (newest) *newest = save / generation(0);
    return {};
}

Status writeDeletionBackup(db::Table& table, const fs::path& dataFolder, const std::function<void(uint32_t)>& before) {
    const fs::path save = saveFolder(dataFolder);
    std::error_code ec;
    const bool folderThere = fs::is_directory(save, ec);
    if (Status made = makeFolder(save); !made) return made;
    // A backup that is not made leaves no folder of its own behind.
    auto dropFolder = [&] {
        if (!folderThere) fs::remove(save, ec);
    };
    const fs::path target = folderFile(save, u8"INVENTSS.DBF");
    uint32_t expected = 0;
    uint32_t copied = 0;
    int previousOrder = 0;
    Status status = quietly([&] {
        table.clearFilter();
        previousOrder = table.setOrder(0);
        expected = table.recCount();
        db::CopyOptions options;
        options.whileCondition = [&] {
            if (before) before(table.recNo());
            return true;
        };
        table.goTop();
        copied = table.copyTo(target, options);
    });
    const Status reordered = quietly([&] { table.setOrder(previousOrder); });
    if (!status) {
        dropFolder();
        // The copy is written under a name of the engine's own first: the user reads the backup's.
        return namingTarget(status, target, target);
    }
    if (copied != expected) {
        dropFolder();
        return Status::error(Status::Code::Failed, std::to_string(copied) + " / " + std::to_string(expected));
    }
    // The deletion relies on the backup: its name, and the folder's name in the data folder, are on
    // the disk before the question (the copy itself is flushed as it is made).
    if (Status flushed = flushStepFolder(save); !flushed) return flushed;
    if (Status flushed = flushStepFolder(dataFolder.empty() ? fs::path(".") : dataFolder); !flushed) return flushed;
    return reordered;
}

fs::path deletionBackupFile(const fs::path& dataFolder) { return folderFile(saveFolder(dataFolder), u8"INVENTSS.DBF"); }

BackupOnDisk backupOnDisk(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};
    return {.present = true, .date = db::fileDate(file)};
}

namespace {

// The step of the deletion: an empty file of the open file's layout with its orders takes its place.
Status emptyingStep(db::Table& table, const fs::path& dataFolder, const fs::path& startFolder) {
    const fs::path file = stocktakingFile(dataFolder);
    FileStep step;
    if (Status begun = step.begin(startFolder, FileStep::Kind::Delete); !begun) return begun;
    const FileStep::Staged empty = step.stage(file);
    if (!empty) return empty.status;
    // The backup made before the step holds the records of before: its folder is one the step needs.
    if (Status named = step.source(deletionBackupFile(dataFolder)); !named) return named;
    std::vector<db::FieldSpec> fields;
    for (const db::FieldInfo& f : table.fields()) fields.push_back({f.name, f.type, f.length, f.decimals});
    bool made = false;
    Status s = quietly([&] { made = db::Table::create(empty.temporary, fields); });
    if (s && !made) s = fileFailure(empty.temporary, EIO);
    db::Opened opened = s ? openTemporary(empty.temporary) : db::Opened{nullptr, s};
    s = opened.status;
    if (s && opened.table) s = finishNewTable(step, opened.table, dataFolder);
    if (s) s = step.commit();
    return step.named(s);
}

}  // namespace

DeletionResult deleteStocktaking(const fs::path& dataFolder, const fs::path& startFolder, const DeletionHooks& hooks) {
    DeletionResult r;
    db::Table* table = stocktaking();
    if (!table) {
        r.status = Status::error(Status::Code::NotFound, Bytes(kStocktakingFile));
        return r;
    }
    if (Status saved = writeDeletionBackup(*table, dataFolder, hooks.copying); !saved) {
        r.outcome = DeletionOutcome::NotSaved;
        r.status = std::move(saved);
        return r;
    }
    if (hooks.backedUp) hooks.backedUp();
    if (!hooks.confirm || !hooks.confirm()) {
        r.outcome = DeletionOutcome::Kept;
        return r;
    }
    if (const Status s = emptyingStep(*table, dataFolder, startFolder); !s) {
        r.outcome = DeletionOutcome::Failed;
        r.status =
            Status::error(Status::Code::Failed, cp(u8"Die Didavero-Daten wurden nicht gelöscht:") + "\r" + s.text +
                                                    "\r\r" + cp(u8"Die Didavero-Datei bleibt unverändert."));
        r.status.failure = s.failure;
        return r;
    }
    // The old file was held until the empty one had taken its place.
    db::close(kStocktakingArea);
    r.outcome = DeletionOutcome::Deleted;
    return r;
}

}  // namespace korvan::domain::stocktake
