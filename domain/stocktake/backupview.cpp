/*
 * Checks, opens, sums and reactivates stocktaking backups for the viewer, working on tables
 * through the db work-area layer. A picked file passes checkBackupChoice, and then
 * BackupForView::open puts it in the stocktaking work area under alias SV. A backup whose fields
 * match the current layout is opened directly; any other goes through a converted copy in a
 * per-process temporary folder, which the object deletes when it is destroyed. shownBackup finds
 * that table again and sumBackup totals it. reactivateShownBackup copies it over the data folder's
 * stocktaking file in one FileStep, then closes every work area. The layout tests compare field
 * names and types only, never lengths.
 */
#include "domain/stocktake/backupview.h"

#include <unistd.h>

#include <system_error>

#include "domain/common/common.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/wholestep.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

namespace {

// Any error, such as either path not existing, makes the answer false, so a missing live file
// never matches a backup.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

}  // namespace

// fieldPos returns 0 for a missing field, so a missing field or a differing type fails the test;
// lengths and decimals are not compared, and extra fields are allowed.
bool hasStocktakingLayout(const db::Table& t) {
    for (const db::FieldSpec& f : stocktakingFields()) {
        const int pos = t.fieldPos(f.name);
        if (pos == 0 || t.field(pos).type != f.type) return false;
    }
    return true;
}

// Three conditions in turn: not already the current layout, no shared field with a different type,
// and ARTNUM, ARTBEZ and IVSTK present.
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

// The checks run from cheapest to dearest: file kind, file name, identity with the live file, and
// only then opening the table; the first that fails decides the refusal.
BackupRefusal checkBackupChoice(const fs::path& chosen, const fs::path& dataFolder) {
    std::error_code ec;
    if (!fs::is_regular_file(chosen, ec)) return BackupRefusal::NotABackup;
    // Only the file's own name counts: a folder named after the program must not let every file pass.
    if (at("INVENT", upper(utf8ToCp850(chosen.filename().u8string()))) == 0) return BackupRefusal::NotABackup;
    if (sameFile(chosen, stocktakingFile(dataFolder))) return BackupRefusal::LiveFile;
    // A table held elsewhere is only refused; every other failure is not a backup.
    const db::Opened t = db::openAlone(chosen, db::Share::Shared, true, "CHK");
    // A backup held by another program passes here, so that the viewer's own exclusive open
    // reports it as held elsewhere instead of calling it no stocktaking file. The table is owned
    // by t and released when the function returns.
    if (!t.table) return t.status.code == Status::Code::InUse ? BackupRefusal::None : BackupRefusal::NotStocktaking;
    return hasStocktakingLayout(*t.table) || hasOlderStocktakingLayout(*t.table) ? BackupRefusal::None
                                                                                 : BackupRefusal::NotStocktaking;
}

// The whole path, folders included, is converted and upper-cased, so messages show where the file
// lies.
Bytes backupDisplayName(const fs::path& file) { return upper(utf8ToCp850(file.u8string())); }

Bytes backupRefusalText(BackupRefusal r, const fs::path& chosen) {
    const Bytes shown = backupDisplayName(chosen);
    switch (r) {
    case BackupRefusal::None: return {};
    case BackupRefusal::NotABackup: return shown + cp(u8" ist keine Sicherungs-Datei");
    case BackupRefusal::LiveFile: return shown + cp(u8" ist die aktuelle Didavero-Datei und keine Sicherungs-Datei");
    case BackupRefusal::NotStocktaking: return shown + cp(u8" ist keine Didavero-Datei und kann nicht gezeigt werden");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

Bytes viewOpenText(ViewOpenOutcome outcome, const fs::path& chosen) {
    if (outcome == ViewOpenOutcome::Opened) return {};
    // The two lines are separated by a blank line (two carriage returns); every outcome but
    // HeldElsewhere gets the unreadable-table reason.
    return backupDisplayName(chosen) + cp(u8" kann nicht geöffnet werden.") + "\r\r" +
           (outcome == ViewOpenOutcome::HeldElsewhere ? cp(u8"Die Datei wird von einem anderen Programm benutzt.")
                                                      : cp(u8"Die Datei ist keine lesbare Tabelle."));
}

// Walks record numbers 1 to recCount with goTo, so a filter or order on the table does not narrow
// the sums. Example: IVSTK 12, IVKOR 2, EKPR 3.50 gives a counted 10, adding 10 to quantity and
// 35.00 to value.
BackupSums sumBackup(db::Table& t, const std::function<void(uint32_t)>& step) {
    BackupSums sums;
    const int pStk = t.fieldPos("IVSTK");
    const int pKor = t.fieldPos("IVKOR");
    const int pEk = t.fieldPos("EKPR");
    const uint32_t count = t.recCount();
    for (uint32_t r = 1; r <= count; ++r) {
        t.goTo(r);
        const Decimal counted = exactField(t, pStk) - exactField(t, pKor);
        if (hasStock(counted)) {
            sums.value += counted * exactField(t, pEk);
            sums.quantity += counted;
        }
        // step is called after the record is summed, with its record number.
        if (step) step(r);
    }
    // Runs even for an empty table.
    t.goTo(1);
    return sums;
}

namespace {

// The viewer's message about a reactivation that did not go through, naming the backup as shown;
// reason is why a copy failed (code page 850, may be empty).
Bytes reactivationText(ReactivateOutcome outcome, const Bytes& shown, const Bytes& reason) {
    switch (outcome) {
    case ReactivateOutcome::Replaced: return {};
    case ReactivateOutcome::LiveFile: return shown + cp(u8" ist die aktuelle Didavero-Datei und wird nicht kopiert.");
    case ReactivateOutcome::NotStocktaking: return shown + cp(u8" ist keine Didavero-Datei und wird nicht aktiviert.");
    // The reason, when there is one, follows on its own line after the line saying the stocktaking
    // file stays unchanged.
    case ReactivateOutcome::Failed:
        return shown + cp(u8" konnte nicht aktiviert werden.") + "\r\r" +
               cp(u8"Die bestehende Didavero-Datei bleibt unverändert.") + (reason.empty() ? Bytes() : "\r" + reason);
    }
    return {};
}

// Refusals come before any file is touched, so there is no copy failure to name and the reason
// stays empty.
ReactivateResult refusedReactivation(ReactivateOutcome outcome, const fs::path& backup) {
    return {outcome, Status::error(Status::Code::Refused, reactivationText(outcome, backupDisplayName(backup), {}))};
}

}  // namespace

ReactivateResult reactivateBackup(db::Table& backup, const fs::path& dataFolder,
                                  const std::function<void(uint32_t)>& before) {
    const fs::path target = stocktakingFile(dataFolder);
    // Compared by file identity, not by path text, so another spelling of the live file's path is
    // refused too.
    if (sameFile(backup.path(), target)) return refusedReactivation(ReactivateOutcome::LiveFile, backup.path());
    // An older-layout backup is refused here; the viewer's converted copy has the current layout
    // and passes.
    if (!hasStocktakingLayout(backup)) return refusedReactivation(ReactivateOutcome::NotStocktaking, backup.path());
    // One step: the copy of the backup and its eight orders are made beside the stocktaking file
    // and its orders and take their places at once; the old orders are set aside before the new
    // file comes, so that they never stand beside records they were not built on.
    FileStep step;
    Status s = step.begin(common::startFolder(), FileStep::Kind::Restore);
    // Each following step runs only while s is ok, so the first failure skips the rest and is the
    // status reported.
    const FileStep::Staged copy = s ? step.stage(target) : FileStep::Staged{};
    if (s && !copy) s = copy.status;
    if (s) s = noteTableCopy(step, copy.temporary);
    uint32_t expected = 0;
    uint32_t copied = 0;
    if (s)
        s = quietly([&] {
            // The filter and order are cleared so copyTo takes every record in record-number
            // order; expected is counted after that, so it matches what the copy should write.
            backup.clearFilter();
            backup.setOrder(0);
            expected = backup.recCount();
            db::CopyOptions options;
            // The condition only reports progress: it returns true for every record, so it never
            // ends the copy early.
            options.whileCondition = [&] {
                if (before) before(backup.recNo());
                return true;
            };
            backup.goTop();
            copied = backup.copyTo(copy.temporary, options);
            // The backup is left at its first record again for the viewer.
            backup.goTop();
        });
    // A short copy is a failure whose text gives the written and expected counts, for example "990
    // / 1000".
    if (s && copied != expected)
        s = Status::error(Status::Code::Failed, std::to_string(copied) + " / " + std::to_string(expected));
    // When s has already failed, no table is opened and opened carries that failure, so the
    // assignment below keeps it.
    db::Opened opened = s ? openTemporary(copy.temporary) : db::Opened{nullptr, s};
    s = opened.status;
    std::unique_ptr<db::Table>& table = opened.table;
    if (s && table) s = finishNewTable(step, table, dataFolder);
    // The commit comes last, after the new table is finished; any earlier failure returns without
    // it.
    if (s) s = step.commit();
    if (!s) return {ReactivateOutcome::Failed, step.named(s)};
    return {ReactivateOutcome::Replaced, {}};
}

ReactivateResult reactivateShownBackup(db::Table& backup, const fs::path& picked, const fs::path& dataFolder,
                                       const std::function<void(uint32_t)>& before) {
    ReactivateResult result = reactivateBackup(backup, dataFolder, before);
    // Every work area is closed whatever the outcome, before the message is built; the message
    // needs only the path.
    db::closeAll();
    if (result.outcome == ReactivateOutcome::Replaced) return result;
    // A copy failure's own text becomes the reason line; refusals carry none, as their text is
    // rebuilt whole.
    const Bytes reason = result.outcome == ReactivateOutcome::Failed ? result.status.text : Bytes();
    // The picked file is named, not backup.path(), which may be the temporary copy.
    result.status.text = reactivationText(result.outcome, backupDisplayName(picked), reason);
    return result;
}

fs::path backupChoiceFolder(const fs::path& startFolder) {
    const fs::path save = saveFolder(startFolder);
    std::error_code ec;
    // Errors of the check and of the creation are ignored: the path is returned either way.
    if (!fs::is_directory(save, ec)) fs::create_directories(save, ec);
    return save;
}

BackupForView::~BackupForView() {
    // Only an object that made a copy removes anything; errors while removing are swallowed.
    if (copyFolder_.empty()) return;
    std::error_code ec;
    fs::remove_all(copyFolder_, ec);
}

Status BackupForView::openCopyOf(const fs::path& backup) {
    std::error_code ec;
    // One folder per process id, so two running programs never share a copy folder; it is emptied
    // first, removing what an earlier open in this process or a former process with the same id
    // left.
    copyFolder_ = fs::temp_directory_path(ec) / ("korvan-backup-" + std::to_string(::getpid()));
    fs::remove_all(copyFolder_, ec);
    fs::create_directories(copyFolder_, ec);
    // ec holds the creation's result here, so only a failure to create the folder is reported.
    if (ec) return fileFailure(copyFolder_, ec, gen::Create, "MKDIR");
    const fs::path copy = copyFolder_ / backup.filename();
    // The copy is made from the table open in the area, the backup that open() opened read-only;
    // the area is closed whatever the copy's outcome, and a failed copy is reported before a
    // failed close.
    Status made = copyToCurrentLayout(db::area(kStocktakingArea), copy);
    const Status closed = quietly([] { db::close(kStocktakingArea); });
    if (!made) return made;
    if (!closed) return closed;
    // The copy is opened like the backup, exclusive and read-only under the same alias, so
    // shownBackup finds it.
    return db::open(kStocktakingArea, copy, kBackupAlias, db::Share::Exclusive, true);
}

db::Table* shownBackup() {
    db::Table* t = db::find(kStocktakingArea);
    // Checking the alias keeps a table opened in the same area under another alias from being
    // taken as the shown backup.
    return t && t->alias() == kBackupAlias ? t : nullptr;
}

ViewOpenResult BackupForView::open(const fs::path& chosen) {
    // Every outcome but Opened carries an error status, InUse for HeldElsewhere and Damaged for
    // Unreadable, with the viewer's message as its text.
    auto result = [&chosen](ViewOpenOutcome outcome) {
        if (outcome == ViewOpenOutcome::Opened) return ViewOpenResult{outcome, {}};
        return ViewOpenResult{outcome, Status::error(outcome == ViewOpenOutcome::HeldElsewhere ? Status::Code::InUse
                                                                                               : Status::Code::Damaged,
                                                     viewOpenText(outcome, chosen))};
    };
    db::select(kStocktakingArea);
    // Held exclusively, so no one changes it while it is shown, and read-only, so that not even its
    // header's date changes.
    if (const Status opened = db::open(kStocktakingArea, chosen, kBackupAlias, db::Share::Exclusive, true); !opened)
        return result(opened.code == Status::Code::InUse ? ViewOpenOutcome::HeldElsewhere
                                                         : ViewOpenOutcome::Unreadable);
    // A table in the current layout is shown as it is; any other readable table goes through a
    // copy, without a test for the older layout here.
    if (hasStocktakingLayout(db::area(kStocktakingArea))) return result(ViewOpenOutcome::Opened);
    // A copy that cannot be made or opened makes the backup unreadable for the viewer.
    return result(openCopyOf(chosen) ? ViewOpenOutcome::Opened : ViewOpenOutcome::Unreadable);
}

}  // namespace korvan::domain::stocktake
