#include "domain/pool/poolupdate.h"

#include <optional>
#include <system_error>

#include "domain/pool/poolfile.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "platform/core/codepage.h"
#include "platform/core/filenaming.h"
#include "platform/core/path.h"
#include "platform/core/temporaries.h"
#include "platform/core/text.h"
#include "platform/os/extract.h"
#include "platform/table/workarea.h"

namespace korvan::domain::pool {

namespace {

fs::path host(const Bytes& programPath) { return hostPath(cp850ToUtf8(programPath)); }

bool blank(std::string_view bytes) { return bytes.find_first_not_of(' ') == std::string_view::npos; }

// Removes every file of the folder whose name equals the name without regard to case.
void removeAnyCase(const fs::path& folder, std::u8string_view name) {
    std::error_code ec;
    for (const std::u8string& found : listFolder(folder, name)) fs::remove(folder / found, ec);
}

}  // namespace

// ---- Folder

Bytes updateFolder() { return trim(settings::INVGHOWN() ? settings::INVQUELL() : settings::INVPFAD()); }

// ---- Record copy

RecordCopy::RecordCopy(const db::Table& from, const db::Table& to) {
    for (int i = 1; i <= from.fieldCount(); ++i) {
        const db::FieldInfo& f = from.field(i);
        const int j = to.fieldPos(f.name);
        if (j == 0) continue;
        const db::FieldInfo& g = to.field(j);
        if (g.type != f.type) continue;
        pairs_.push_back({i, j, f.type, f.length == g.length && f.decimals == g.decimals});
    }
}

void RecordCopy::copy(db::Table& from, db::Table& to) const {
    for (const Pair& p : pairs_) {
        switch (p.type) {
        case 'C': {
            const std::string_view v = from.raw(p.from);
            if (!blank(v)) to.putRaw(p.to, v);  // cut or padded to the target's width
            break;
        }
        case 'N': {
            const double n = from.num(p.from);
            if (n == 0) break;
            if (p.sameShape) to.putRaw(p.to, from.raw(p.from));
            else to.putNum(p.to, n);
            break;
        }
        case 'D': {
            const std::string_view v = from.raw(p.from);
            if (!blank(v) && v != "00000000") to.putRaw(p.to, v);
            break;
        }
        case 'L': {
            const std::string_view v = from.raw(p.from);
            if (!v.empty() && (v[0] == 'T' || v[0] == 't' || v[0] == 'Y' || v[0] == 'y')) to.putRaw(p.to, "T");
            break;
        }
        case 'M': {
            if (blank(from.raw(p.from))) break;  // no memo block
            const Value v = from.get(p.from);
            if (!blank(v.text())) to.put(p.to, v);
            break;
        }
        default: {
            const std::string_view v = from.raw(p.from);
            if (!blank(v) && p.sameShape) to.putRaw(p.to, v);
            break;
        }
        }
    }
}

bool RECCOPY(int from, int to) {
    const int selected = db::select();
    db::Table* source = db::find(from);
    db::Table* target = db::find(to);
    if (source && target && !source->eof() && !target->eof()) {
        db::select(to);
        RecordCopy(*source, *target).copy(*source, *target);
    }
    db::select(selected);
    return false;
}

// ---- Unpacking

Status unpackUpdate(const fs::path& package, const fs::path& folder) {
    removeAnyCase(folder, u8"QLMUPD.DBF");
    removeAnyCase(folder, u8"QLMUPD.DBT");
    std::error_code ec;
    const Status none = Status::error(Status::Code::NotFound, {});
    if (package.empty() || !fs::is_regular_file(package, ec) || !fs::is_directory(folder, ec)) return none;
    const os::ArchiveExtraction r = os::extractNamedMembers(package, {"QLMUPD.DBF", "QLMUPD.DBT"}, folder);
    if (r.status == os::ArchiveExtraction::Status::TooLarge)
        return Status::error(Status::Code::Refused, utf8ToCp850(utf8Of(r.message)));
    return r.ok() && r.has("QLMUPD.DBF") ? Status::okay() : none;
}

bool isPoolTable(const db::Table& table) {
    const int pos = table.fieldPos("FELD1");
    return pos > 0 && table.field(pos).type == 'C';
}

// ---- Merge

MergeCount mergeUpdate(db::Table& update, db::Table& pool, const std::function<void(uint32_t)>& advance,
                       uint32_t recordsPerRun) {
    MergeCount count;
    count.records = update.recCount();
    const int source = update.fieldPos("FELD1");
    const int target = pool.fieldPos("FELD1");
    if (source == 0 || target == 0) {
        count.passedOver = count.records;
        return count;
    }
    const int width = pool.field(target).length;
    const RecordCopy copier(update, pool);
    Status& failure = count.status;
    std::optional<db::BulkWrite> run;
    failure = quietly([&] {
        pool.setOrder(1);
        if (recordsPerRun > 0) run.emplace(pool);
    });
    // One update record: false when it was passed over.
    const auto merge = [&](uint32_t rec) {
        update.goTo(rec);
        const Bytes number = trim(update.raw(source));
        // A number wider than the pool's field would be cut into another article's number.
        if (int(number.size()) > width) return false;
        uint32_t at = 0;
        if (pool.seek(padr(number, width)) && trim(pool.raw(target)) == number) {
            if (pool.lockRecord()) at = pool.recNo();
        } else if (const Status appended = quietly([&pool] { pool.appendBlank(); }); !appended.ok()) {
            // An append the table refuses (the append lock, a file opened for reading) passes the
            // record over; one that cannot be written (a full disk) ends the merge.
            if (appended.failure && appended.failure->genCode == gen::Write) raiseError(*appended.failure);
        } else if (!pool.eof()) {
            at = pool.recNo();  // the record appended is locked and current, whatever number it took
        }
        if (at == 0) return false;
        copier.copy(update, pool);
        pool.unlockRecord(at);  // writes the record before the lock goes
        return true;
    };
    for (uint32_t rec = 1; rec <= count.records && failure.ok(); ++rec) {
        if (run && rec > 1 && (rec - 1) % recordsPerRun == 0) failure = quietly([&run] { run->renew(); });
        if (!failure.ok()) break;
        if (advance) advance(rec);
        bool merged = false;
        failure = quietly([&merge, &merged, rec] { merged = merge(rec); });
        if (failure.ok() && !merged) ++count.passedOver;
    }
    if (run) {
        // The run's end writes the orders' pages; a failure there ends the merge as well. What it
        // left undone is tried once more when the run goes, as quietly.
        const Status ended = quietly([&pool] { pool.endBulkWrite(); });
        if (failure.ok()) failure = ended;
        const Status left = quietly([&run] { run.reset(); });
        if (failure.ok()) failure = left;
    }
    if (failure.ok()) failure = quietly([&pool] { pool.commit(); });
    return count;
}

// ---- The whole update

UpdateResult runPoolUpdate(const fs::path& package, const UpdateHooks& hooks) {
    UpdateResult r;
    r.folder = updateFolder();
    auto step = [&](const Bytes& text) {
        if (hooks.step) hooks.step(text);
    };
    if (!settings::INVLQLM()) {
        r.outcome = UpdateOutcome::Refused;
        return r;
    }
    // An empty merchandise folder names no place: the pool open would not find a table there
    // either, so nothing is unpacked (never into the root folder).
    if (r.folder.empty()) {
        r.outcome = UpdateOutcome::NoFolder;
        return r;
    }
    const fs::path folder = host(r.folder);
    step(utf8ToCp850(package.u8string()) + cp(u8" wird eingelesen ...."));
    if (const Status unpacked = unpackUpdate(package, folder); !unpacked.ok()) {
        r.outcome = unpacked.code == Status::Code::Refused ? UpdateOutcome::TooLarge : UpdateOutcome::NoTable;
        if (r.outcome == UpdateOutcome::TooLarge) r.status = unpacked;
        return r;
    }
    step(cp(u8"Update wird eingelesen ... "));
    step(pathText(folder));
    const Status opened = db::open(kUpdateArea, filePath(r.folder, "QLMUPD.DBF"), "QLU", db::Share::Exclusive);
    if (!opened || !isPoolTable(db::area(kUpdateArea))) {
        if (db::used(kUpdateArea)) db::close(kUpdateArea);
        r.outcome = UpdateOutcome::NotPoolTable;
        return r;
    }
    if (hooks.switchOn) hooks.switchOn();
    db::Table& update = db::area(kUpdateArea);
    const auto open =
        hooks.openPool ? hooks.openPool : [](bool rebuild) { return openPool(rebuild).outcome == PoolOutcome::Opened; };
    std::error_code ec;
    const fs::path poolTable = filePath(r.folder, "QLMDBF.DBF");
    if (!fs::exists(poolTable, ec)) {
        // First installation: the update table (with its memo file) becomes the pool; a copy that
        // could not be finished leaves none.
        fs::path target = folder / "QLMDBF.DBF";
        r.status = quietly([&] { update.copyTo(target); });
        // The pool's name on the disk before the update says it is installed: the caller then
        // switches the pool on in the settings, which reach the disk whole, and after a power cut
        // they must not name a pool the folder lost.
        if (r.status.ok() && !flushFolder(folder)) {
            r.status = fileFailure(folder, errno);
            std::error_code ec;
            fs::remove(target, ec);
            fs::remove(fs::path(target).replace_extension(".DBT"), ec);
        }
        if (!r.status.ok()) {
            // Not the copy's temporary names (the table's and its memo file's).
            r.status = namingTarget(namingTarget(std::move(r.status), target, target),
                                    fs::path(target).replace_extension(".DBT"), target);
            db::close(kUpdateArea);
            r.outcome = UpdateOutcome::NotInstalled;
            return r;
        }
        r.count.records = update.recCount();
        if (hooks.installed) hooks.installed();
        db::close(kUpdateArea);
        open(true);
        // The orders the open built, likewise (one a power cut takes is built again at the next
        // open all the same).
        flushFolder(folder);
        r.outcome = UpdateOutcome::Installed;
        return r;
    }
    if (!open(false) || !db::used(kPoolArea)) {
        db::close(kUpdateArea);
        r.outcome = UpdateOutcome::PoolFailed;
        return r;
    }
    db::Table& pool = db::area(kPoolArea);
    if (hooks.start) hooks.start(update.recCount());
    r.count = mergeUpdate(update, pool, hooks.advance);
    db::close(kUpdateArea);
    db::select(kPoolArea);
    r.status = r.count.status;
    r.outcome = r.status.ok() ? UpdateOutcome::Merged : UpdateOutcome::Broken;
    return r;
}

Bytes updateOutcomeText(const UpdateResult& r) {
    switch (r.outcome) {
    case UpdateOutcome::NoFolder:
        return cp(u8"Der Artikelpool wird über Vururar geführt, aber der Daten-Pfad Lager ist leer.") + "\n\n" +
               cp(u8"Bitte in den Einstellungen den Daten-Pfad Lager eintragen") + "\n" +
               cp(u8"oder \"Artikelpool über Vururar\" abschalten.");
    case UpdateOutcome::NoTable:
    case UpdateOutcome::Refused:
        return cp(u8"Datei ") + filePathText(r.folder, "QLMUPD.DBF") + cp(u8"  nicht gefunden! ");
    case UpdateOutcome::TooLarge: return r.status.text;
    case UpdateOutcome::NotPoolTable:
        return cp(u8"Datei ") + filePathText(r.folder, "QLMUPD.DBF") + cp(u8" ist keine Artikelpool-Datei!");
    case UpdateOutcome::NotInstalled:
    case UpdateOutcome::Broken: {
        Bytes text = cp(u8"Das Update wurde abgebrochen:") + "\n\n";
        if (!r.status.ok()) text += r.status.text + ".\n\n";
        return text + (r.outcome == UpdateOutcome::NotInstalled
                           ? cp(u8"Der Artikelpool wurde nicht angelegt.")
                           : cp(u8"Die Sätze vor dem Fehler sind in den Artikelpool übernommen, die übrigen nicht."));
    }
    case UpdateOutcome::Merged: {
        Bytes text = cp(u8"Update mit ") + std::to_string(r.count.records) + cp(u8" Sätzen  eingelesen");
        if (r.count.passedOver > 0) text += cp(u8", ") + std::to_string(r.count.passedOver) + cp(u8" nicht übernommen");
        text += cp(u8" ...         weiter Taste ");
        return text;
    }
    case UpdateOutcome::Installed:
    case UpdateOutcome::PoolFailed: break;
    }
    return {};
}

}  // namespace korvan::domain::pool
