#include "domain/stocktake/backupview.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/oserror.h"
#include "platform/core/status.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::stocktake {

namespace {

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// Makes a rename in the folder durable.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool hasStocktakingLayout(const db::Table& t) {
    for (const db::FieldSpec& f : stocktakingFields()) {
        const int pos = t.fieldPos(f.name);
        if (pos == 0 || t.field(pos).type != f.type) return false;
    }
    return true;
}

bool hasOlderStocktakingLayout(const db::Table& t) {
    if (hasStocktakingLayout(t)) return false;
    for (const db::FieldSpec& f : stocktakingFields()) {
        const int pos = t.fieldPos(f.name);
        if (pos != 0 && t.field(pos).type != f.type) return false;
    }
    for (const char* needed : {"ARTNUM", "ARTBEZ", "IVSTK"})
        if (t.fieldPos(needed) == 0) return false;
    return true;
}

BackupRefusal checkBackupChoice(const fs::path& chosen, const fs::path& dataFolder) {
    std::error_code ec;
    if (!fs::is_regular_file(chosen, ec)) return BackupRefusal::NotABackup;
    // Only the file's own name counts: a folder named after the program must not let every file pass.
    if (at("INVENT", upper(utf8ToCp850(chosen.filename().u8string()))) == 0) return BackupRefusal::NotABackup;
    if (sameFile(chosen, stocktakingFile(dataFolder))) return BackupRefusal::LiveFile;
    // A table held elsewhere is only refused; every other failure is not a backup.
    const db::Opened t = db::openAlone(chosen, db::Share::Shared, true, "CHK");
    if (!t.table) return t.status.code == Status::Code::InUse ? BackupRefusal::None : BackupRefusal::NotStocktaking;
    return hasStocktakingLayout(*t.table) || hasOlderStocktakingLayout(*t.table) ? BackupRefusal::None
                                                                                 : BackupRefusal::NotStocktaking;
}

Bytes backupDisplayName(const fs::path& file) {
    return upper(utf8ToCp850(file.u8string()));
}

Bytes backupRefusalText(BackupRefusal r, const fs::path& chosen) {
    const Bytes shown = backupDisplayName(chosen);
    switch (r) {
    case BackupRefusal::None: return {};
    case BackupRefusal::NotABackup: return shown + cp(u8" ist keine Sicherungs-Datei");
    case BackupRefusal::LiveFile: return shown + cp(u8" ist die aktuelle Didavero-Datei und keine Sicherungs-Datei");
    case BackupRefusal::NotStocktaking: return shown + cp(u8" ist keine Didavero-Datei und kann nicht gezeigt werden");
    }
    return {};
}

Bytes viewOpenText(ViewOpenOutcome outcome, const fs::path& chosen) {
    if (outcome == ViewOpenOutcome::Opened) return {};
    return backupDisplayName(chosen) + cp(u8" kann nicht geöffnet werden.") + "\r\r" +
           (outcome == ViewOpenOutcome::HeldElsewhere ? cp(u8"Die Datei wird von einem anderen Programm benutzt.")
                                                      : cp(u8"Die Datei ist keine lesbare Tabelle."));
}

BackupSums sumBackup(db::Table& t, const std::function<void(uint32_t)>& step) {
    BackupSums sums;
    const int pStk = t.fieldPos("IVSTK");
    const int pKor = t.fieldPos("IVKOR");
    const int pEk = t.fieldPos("EKPR");
    const uint32_t count = t.recCount();
    for (uint32_t r = 1; r <= count; ++r) {
        t.goTo(r);
        const double counted = (pStk ? t.num(pStk) : 0) - (pKor ? t.num(pKor) : 0);
        if (counted > 0) {
            sums.value += counted * (pEk ? t.num(pEk) : 0);
            sums.quantity += counted;
        }
        if (step) step(r);
    }
    t.goTo(1);
    return sums;
}

ReactivateOutcome reactivateBackup(db::Table& backup, const fs::path& dataFolder,
                                   const std::function<void(uint32_t)>& before, std::u8string* error) {
    const fs::path target = stocktakingFile(dataFolder);
    if (sameFile(backup.path(), target)) return ReactivateOutcome::LiveFile;
    if (!hasStocktakingLayout(backup)) return ReactivateOutcome::NotStocktaking;
    // Without its first order file the next open builds all eight orders over the new records; it
    // goes before the copy, so that the orders can never outlive the records they were built on.
    std::error_code ec;
    const fs::path firstOrder = orderFile(dataFolder, stocktakingOrders()[0]);
    fs::remove(firstOrder, ec);
    if (ec) {
        if (error) *error = fileReason(firstOrder, ec.value());
        return ReactivateOutcome::Failed;
    }
    backup.clearFilter();
    backup.setOrder(0);
    const uint32_t expected = backup.recCount();
    uint32_t copied = 0;
    // copyTo writes a temporary file beside the target, syncs it and renames it over the target.
    const bool ran = sequence(
        [&] {
            db::CopyOptions options;
            options.whileCondition = [&] {
                if (before) before(backup.recNo());
                return true;
            };
            backup.goTop();
            copied = backup.copyTo(target, options);
        },
        [&](const ErrorRecord& e) {
            if (error) *error = germanDescription(e);
        });
    backup.goTop();
    if (!ran) return ReactivateOutcome::Failed;
    if (copied != expected) {
        if (error) *error = utf8Of(std::to_string(copied) + " / " + std::to_string(expected));
        return ReactivateOutcome::Failed;
    }
    syncFolder(dataFolder);
    return ReactivateOutcome::Replaced;
}

ReactivateResult reactivateShownBackup(db::Table& backup, const fs::path& picked, const fs::path& dataFolder,
                                       const std::function<void(uint32_t)>& before) {
    std::u8string error;
    ReactivateResult result{.outcome = reactivateBackup(backup, dataFolder, before, &error)};
    db::closeAll();
    const Bytes shown = backupDisplayName(picked);
    switch (result.outcome) {
    case ReactivateOutcome::Replaced: break;
    case ReactivateOutcome::LiveFile:
        result.message = shown + cp(u8" ist die aktuelle Didavero-Datei und wird nicht kopiert.");
        break;
    case ReactivateOutcome::NotStocktaking:
        result.message = shown + cp(u8" ist keine Didavero-Datei und wird nicht aktiviert.");
        break;
    case ReactivateOutcome::Failed:
        result.message = shown + cp(u8" konnte nicht aktiviert werden.") + "\r\r" +
                         cp(u8"Die bestehende Didavero-Datei bleibt unverändert.") +
                         (error.empty() ? Bytes() : "\r" + utf8ToCp850(error));
        break;
    }
    return result;
}

fs::path backupChoiceFolder(const fs::path& startFolder) {
    const fs::path save = saveFolder(startFolder);
    std::error_code ec;
    if (!fs::is_directory(save, ec)) fs::create_directories(save, ec);
    return save;
}

BackupForView::~BackupForView() {
    if (copyFolder_.empty()) return;
    std::error_code ec;
    fs::remove_all(copyFolder_, ec);
}

bool BackupForView::openCopyOf(const fs::path& backup) {
    std::error_code ec;
    copyFolder_ = fs::temp_directory_path(ec) / ("korvan-backup-" + std::to_string(::getpid()));
    fs::remove_all(copyFolder_, ec);
    fs::create_directories(copyFolder_, ec);
    const fs::path copy = copyFolder_ / backup.filename();
    bool made = false;
    sequence([&] { made = !ec && copyToCurrentLayout(db::area(kStocktakingArea), copy); });
    db::close(kStocktakingArea);
    bool opened = false;
    if (made)
        opened = db::open(kStocktakingArea, copy, kBackupAlias, db::Share::Exclusive, true).ok();
    return opened;
}

ViewOpenOutcome BackupForView::open(const fs::path& chosen) {
    db::select(kStocktakingArea);
    // Held exclusively, so no one changes it while it is shown, and read-only, so that not even its
    // header's date changes.
    if (const Status opened = db::open(kStocktakingArea, chosen, kBackupAlias, db::Share::Exclusive, true); !opened)
        return opened.code == Status::Code::InUse ? ViewOpenOutcome::HeldElsewhere : ViewOpenOutcome::Unreadable;
    if (hasStocktakingLayout(db::area(kStocktakingArea))) return ViewOpenOutcome::Opened;
    // A copy that cannot be made or opened makes the backup unreadable for the viewer; the failure
    // breaks out to the recovery points of the copy, never to an error box.
    bool opened = false;
    const Status copied = quietly([&] { opened = openCopyOf(chosen); });
    return copied.ok() && opened ? ViewOpenOutcome::Opened : ViewOpenOutcome::Unreadable;
}

}  // namespace korvan::stocktake
