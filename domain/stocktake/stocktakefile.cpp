#include "domain/stocktake/stocktakefile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include "domain/common/common.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/count.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/wholestep.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/fileholders.h"
#include "platform/core/filestep.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/status.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

namespace {

// The outcome of an open the table engine refused: held elsewhere (its refusal for sharing comes
// with the code of a sharing violation, 32), or not possible for the system's reason.
void refused(OpenResult& r, const fs::path& file, const ErrorRecord& e) {
    if (e.osCode == 32) {
        r.outcome = OpenOutcome::InUse;
        r.status = Status::error(Status::Code::InUse,
                                 cp(u8"Die Didavero-Datei ") + utf8ToCp850(file.u8string()) +
                                     cp(u8" wird von einer anderen Station oder einem anderen Programm benutzt."));
        return;
    }
    r.outcome = OpenOutcome::Failed;
    const std::u8string why = germanReason(e.osCode);
    r.status = Status::error(Status::Code::Failed, cp(u8"Die Didavero-Datei ") + utf8ToCp850(file.u8string()) +
                                                       cp(u8" kann nicht geöffnet werden") +
                                                       (why.empty() ? Bytes(".") : utf8ToCp850(u8": " + why + u8".")));
}

// The outcome of a step the table engine broke off with an error: a damaged file (the table or one
// of its files), or one that could not be used for the system's reason. The engine's own
// description is for the error log; the user is told in German.
void brokenOff(OpenResult& r, const fs::path& file, const ErrorRecord& rec);

// Opens the file exclusively in work area 25 without orders. On failure the result says why: the
// open's own refusal (held elsewhere, not possible) or, for any other error, as a step broken off.
bool openExclusive(const fs::path& file, OpenResult& r) {
    const Status status = db::open(kStocktakingArea, file, kStocktakingAlias, db::Share::Exclusive, false);
    if (status) return true;
    if (!status.failure) refused(r, file, ErrorRecord{});  // refused without a word of the engine
    else if (status.failure->genCode == gen::Open && status.failure->canDefault) refused(r, file, *status.failure);
    else brokenOff(r, file, *status.failure);
    return false;
}

bool removeIfPresent(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return true;
    fs::remove(file, ec);
    return !ec && !fs::exists(file, ec);
}

// The detail is a reason in German (UTF-8), as germanReason gives it.
void failed(OpenResult& r, std::u8string_view utf8, const std::u8string& detail = {},
            Status::Code code = Status::Code::Failed) {
    r.outcome = OpenOutcome::Failed;
    r.status = Status::error(code, utf8ToCp850(utf8));
    if (!detail.empty()) r.status.text += utf8ToCp850(u8" (" + detail + u8")");
}

// The record folder of the steps: the start folder.
fs::path stepFolder() { return common::startFolder(); }

// A step that failed: the lead text, then the file and the system's reason.
void stepFailed(OpenResult& r, std::u8string_view lead, const Status& why) {
    r.outcome = OpenOutcome::Failed;
    r.status = Status::error(Status::Code::Failed, utf8ToCp850(lead));
    if (!why.text.empty()) r.status.text += " (" + why.text + ")";
    r.status.failure = why.failure;
}

// The progress of an order build as the open shows it: the caption of each order as it starts,
// the bar over the records.
OrderBuildProgress orderProgress(const OpenProgress& progress, uint32_t count) {
    OrderBuildProgress p;
    p.starting = [&progress, count](int order) {
        if (progress.step) progress.step(cp(stocktakingOrders()[size_t(order - 1)].caption));
        if (progress.restart) progress.restart(count);
        if (progress.advance) progress.advance(1);
    };
    if (progress.advance) p.record = [&progress](int, uint32_t recno, uint32_t) { progress.advance(recno); };
    return p;
}

// A record length other than the layout's: the records move into a table of the current layout,
// fields matched by name, record order and deletion marks kept, and the old file stays as ITEMP.DBF.
// One step: INVENT42.DBF is replaced only by the complete new table, ITEMP.DBF with it.
Status restructureStep(const fs::path& folder, const fs::path& file) {
    FileStep step;
    if (Status s = step.begin(stepFolder(), FileStep::Kind::Restructure); !s) return s;
    const FileStep::Staged fresh = step.stage(file);
    if (!fresh) return fresh.status;
    const fs::path itempFile = folderFile(folder, u8"ITEMP.DBF");
    const FileStep::Staged itemp = step.stage(itempFile);
    if (!itemp) return itemp.status;
    Status s = secondName(file, itemp.temporary);
    db::Opened old;
    if (s) s = quietly([&] { old = db::openAlone(file, db::Share::Exclusive, true, ""); });
    if (s) s = old.status;
    if (s) s = copyToCurrentLayout(*old.table, fresh.temporary);
    old.table.reset();
    if (s) s = step.commit();
    if (!s) return step.named(s);
    touch(itempFile);
    return s;
}

bool restructure(const fs::path& folder, const fs::path& file, OpenResult& r) {
    db::close(kStocktakingArea);
    if (const Status s = restructureStep(folder, file); !s) {
        stepFailed(r, u8"Die Didavero-Datei kann nicht umgebaut werden; sie bleibt unverändert.", s);
        return false;
    }
    r.restructured = true;
    return openExclusive(file, r);
}

// The pack: the records without deletion mark copied into a new file, which takes the file's place
// with its orders built anew, as one step. The file in work area 25 is closed once the new one
// has taken its place.
// Whether any record of the table is marked deleted, read in large runs past its orders.
Status anyDeleted(db::Table& t, bool& found) {
    found = false;
    return quietly([&] {
        constexpr uint32_t kRun = 2048;
        const uint32_t count = t.recCount();
        std::vector<char> run(size_t(kRun) * t.recordLength());
        for (uint32_t first = 1; first <= count && !found;) {
            const uint32_t got = t.readRecords(first, std::min(kRun, count - first + 1), run.data());
            if (got == 0) return;  // the read raised its error
            for (uint32_t i = 0; i < got && !found; ++i) found = run[size_t(i) * t.recordLength()] == '*';
            first += got;
        }
    });
}

Status packStep(const fs::path& folder, const fs::path& file, const OpenProgress& progress) {
    db::Table& t = db::area(kStocktakingArea);
    if (progress.step) progress.step(cp(u8"Didavero Datenbank wird gepackt ..."));
    if (progress.restart) progress.restart(t.recCount());
    bool deleted = false;
    if (Status read = anyDeleted(t, deleted); !read) return read;
    FileStep step;
    if (Status begun = step.begin(stepFolder(), FileStep::Kind::Restructure); !begun) return begun;
    if (!deleted) {
        // Nothing to take out: the file keeps its records where they are and is not written; its
        // orders are built anew beside their files and take their places, as one step. Every reader
        // sees the file with its old orders or its new ones, or an order missing (the next open
        // builds it): each of them fits the file.
        OrderFiles files, temporaries;
        Status s = stageStocktakingOrders(step, folder, files, temporaries, OrdersStaged::FirstAsMain);
        if (s) s = buildStagedOrders(t, temporaries, orderProgress(progress, t.recCount()));
        if (s) s = step.commit();
        if (!s) return step.named(s);
        db::close(kStocktakingArea);
        return s;
    }
    const FileStep::Staged packed = step.stage(file);
    if (!packed) return packed.status;
    Status s = noteTableCopy(step, packed.temporary);
    if (s)
        s = quietly([&] {
            db::CopyOptions options;
            options.whileCondition = [&t, &progress] {
                if (progress.advance) progress.advance(t.recNo());
                return true;
            };
            options.forCondition = [&t] { return !t.deleted(); };
            t.goTop();
            t.copyTo(packed.temporary, options);
        });
    db::Opened opened = s ? openTemporary(packed.temporary) : db::Opened{nullptr, s};
    s = opened.status;
    std::unique_ptr<db::Table>& table = opened.table;
    if (s && table) s = finishNewTable(step, table, folder, orderProgress(progress, table->recCount()));
    if (s) s = step.commit();
    if (!s) return step.named(s);
    // The old file was held until the new one had taken its place.
    db::close(kStocktakingArea);
    return s;
}

// The zeroing: a copy of the file with IVSTK, IVkor and izaeh of every record (deleted ones
// included) set to 0 takes the file's place with its orders built anew, and the file becomes the
// newest backup generation of the start folder, as one step. The file in work area 25 is closed
// once the new one has taken its place.
Status zeroStep(const fs::path& folder, const fs::path& file, const OpenProgress& progress) {
    // The old file stays open, and held, until the new one has taken its place; its changes are on
    // the disk first: the backup generation is the file itself.
    Status s = quietly([] { db::area(kStocktakingArea).commit(); });
    if (!s) return s;
    FileStep step;
    if (s = step.begin(stepFolder(), FileStep::Kind::Zero); !s) return s;
    const FileStep::Staged zeroed = step.stage(file);
    if (!zeroed) return zeroed.status;
    fs::path newest;
    s = stageGenerations(step, stepFolder(), folder, &newest);
    if (s) s = copyStatus(copyFile(file, zeroed.temporary));
    db::Opened opened = s ? openTemporary(zeroed.temporary) : db::Opened{nullptr, s};
    s = opened.status;
    std::unique_ptr<db::Table>& table = opened.table;
    if (table)
        s = quietly([&] {
            db::Table& t = *table;
            if (progress.step) progress.step(cp(u8"Didaverobestände werden auf Null gesetzt..."));
            const uint32_t records = t.recCount();
            if (progress.restart) progress.restart(records);
            const count::Fields fields = count::Fields::of(t);
            for (uint32_t rec = 1; rec <= records; ++rec) {
                t.goTo(rec);
                if (progress.advance) progress.advance(rec);
                count::apply(t, fields, count::zeroed());
            }
            t.commit();
            t.goTop();
        });
    if (s && table) s = finishNewTable(step, table, folder, orderProgress(progress, table->recCount()));
    if (s) s = step.commit();
    if (!s) return step.named(s);
    db::close(kStocktakingArea);
    if (!newest.empty()) touch(newest);
    return s;
}

// An order file another program holds (a lock on it, its open byte among them, or an open that can
// be seen): the file is in use, never damaged. The open says so and builds nothing over it, for its
// new file would take the place of the one that program goes on using.
void orderInUse(OpenResult& r, const fs::path& order) {
    r.outcome = OpenOutcome::InUse;
    r.status = orderFileInUse(order);
}

bool rebuildOrders(const fs::path& folder, const fs::path& file, const OpenProgress& progress, OpenResult& r) {
    db::Table& t = db::area(kStocktakingArea);
    t.clearOrders();
    if (const fs::path held = heldOrderFile(folder); !held.empty()) {
        orderInUse(r, held);
        db::close(kStocktakingArea);
        return false;
    }
    std::vector<db::OrderPtr> built;
    Status s = quietly([&] { built = buildStocktakingOrders(t, folder, orderProgress(progress, t.recCount())); });
    for (auto& o : built)
        if (s && !o) s = fileFailure(folder, EIO);
    built.clear();
    if (!s) {
        // The file is as it was; without its orders it cannot be worked with (a full disk: room
        // is to be made first).
        stepFailed(r,
                   u8"Die Indexdateien der Didavero-Datei können nicht erstellt werden; die Didavero-Datei "
                   u8"bleibt unverändert.",
                   s);
        db::close(kStocktakingArea);
        return false;
    }
    r.ordersRebuilt = true;
    db::close(kStocktakingArea);
    return openExclusive(file, r);
}

// A header counting more records than the file holds whole: a copy of the file is kept aside, the
// count is set to the whole records, and the user is told. False (r as the failed open left it)
// when the damage is another or the file cannot be mended.
bool mendCount(const fs::path& file, OpenResult& r) {
    fs::path copy;
    const db::Table::CountMend m = db::Table::mendCount(file, [&] {
        copy = common::keepDamagedCopy(file);
        return !copy.empty();
    });
    if (m.outcome != db::Table::CountMend::Outcome::Mended) return false;
    r.outcome = OpenOutcome::Failed;
    r.status = {};
    if (!openExclusive(file, r)) return false;
    r.note = cp(u8"Die Didavero-Datei ") + utf8ToCp850(file.u8string()) +
             cp(u8" war beschädigt: ihr Dateikopf zählte ") + std::to_string(m.counted) +
             cp(u8" Sätze, sie enthält aber nur ") + std::to_string(m.whole) + cp(u8" vollständige.") + "\r\r" +
             cp(u8"Sie wurde mit den ") + std::to_string(m.whole) +
             cp(u8" vollständigen Sätzen geöffnet. Die Datei vor der Reparatur liegt als ") +
             utf8ToCp850(copy.u8string()) + cp(u8" bereit.");
    return true;
}

// Whether the key at an end of an order (its first or its last) is the key of the record it
// names. The table is moved.
bool endFits(db::Table& t, db::NtxOrder& o, bool first) {
    const uint32_t recno = first ? o.first() : o.last();
    if (recno == 0) return t.recCount() == 0;
    const char* key = o.file().currentKey();
    if (!key || recno > t.recCount()) return false;
    const std::string stored(key, size_t(o.keyLength()));
    t.goTo(recno);
    return o.keyOf(recno, t.record()) == stored;
}

// Whether the orders that hold every record once (orders 1 to 6) index this file's records: the
// first and the last key of each are those of the records they name, and order 1 (the article
// number, which the lookups and the sums walk) holds as many keys as the file has records. The
// order files of another stocktaking file laid beside this one (copied from another station or a
// backup's folder) fail it, also those of a file that began with this file's records. Counting
// walks every page of order 1 once; the table engine keeps the count for the next open of the
// unchanged file (the reopen every twenty counts).
bool ordersIndexTheFile(db::Table& t) {
    bool fit = true;
    const Status read = quietly([&] {
        for (int k = 1; k <= t.orderCount() && fit; ++k) {
            auto* o = dynamic_cast<db::NtxOrder*>(t.order(k));
            if (!o || !o->holdsEveryRecord()) continue;
            fit = endFits(t, *o, true) && endFits(t, *o, false) && (k != 1 || o->keyCount() == t.recCount());
        }
    });
    return read.ok() && fit;
}

// Attaches the eight order files and walks each to its first and its last key, the pages the main
// window reads first; unless the orders were just built from the file (built), each that holds
// every record must index this file's records (ordersIndexTheFile). Unsound when a file cannot be
// used, is found damaged on the way or indexes other records (no error box; the orders are let go
// then); InUse (held names the file) when another program holds one, so that the open's own lock
// on it failed.
enum class Attached { Sound, Unsound, InUse };
Attached attachSound(db::Table& t, const fs::path& folder, fs::path& held, bool built) {
    OrderAttach attach;
    const Status opened = quietly([&] { attach = attachOrders(t, folder); });
    if (opened.ok() && attach.attached && (built || ordersIndexTheFile(t)) && common::walkEveryOrder(t).ok())
        return Attached::Sound;
    t.clearOrders();
    // The table engine tells a file another process holds with the code of a sharing violation.
    if (attach.error && attach.error->osCode == 32) {
        held = attach.failedFile;
        return Attached::InUse;
    }
    if (!opened && opened.failure && opened.failure->osCode == 32 && !opened.failure->fileName.empty()) {
        held = fs::path(opened.failure->fileName);
        return Attached::InUse;
    }
    return Attached::Unsound;
}

void brokenOff(OpenResult& r, const fs::path& file, const ErrorRecord& rec) {
    if (isDamage(rec)) {
        const fs::path what = rec.fileName.empty() ? file : fs::path(rec.fileName);
        failed(r,
               what.filename() == file.filename()
                   ? u8"Die Didavero-Datei " + file.u8string() + u8" ist beschädigt und kann nicht geöffnet werden."
                   : u8"Die Datei " + what.u8string() +
                         u8" der Didavero-Datei ist beschädigt und kann nicht "
                         u8"geöffnet werden.",
               {}, Status::Code::Damaged);
        r.status.failure = rec;
    } else {
        failed(r, u8"Die Didavero-Datei " + file.u8string() + u8" kann nicht geöffnet werden.",
               germanReason(rec.osCode));
        r.status.failure = rec;
    }
}

}  // namespace

fs::path dataFolder(std::string_view setting) { return hostPath(cp850ToUtf8(trim(setting))); }

fs::path folderFile(const fs::path& folder, std::u8string_view name) { return hostPath((folder / name).u8string()); }

fs::path stocktakingFile(const fs::path& folder) { return folderFile(folder, utf8Of(kStocktakingFile)); }

Status copyToCurrentLayout(db::Table& source, const fs::path& target) {
    removeIfPresent(target);
    bool made = false;
    Status notOpened;
    Status status = quietly([&] {
        if (!db::Table::create(target, stocktakingFields())) return;
        db::Opened opened = db::openAlone(target, db::Share::Private, false, kStocktakingAlias);
        if (!opened.table) {
            notOpened = std::move(opened.status);
            return;
        }
        const std::unique_ptr<db::Table> table = std::move(opened.table);
        table->lockFile();
        table->appendFrom(source);
        table->unlockAll();
        table->commit();
        made = true;
    });
    if (status && !notOpened) status = std::move(notOpened);
    if (status && !made)
        status = Status::error(Status::Code::Failed, cp(u8"Die Datei ") + utf8ToCp850(target.u8string()) +
                                                         cp(u8" kann nicht angelegt werden"));
    if (!status) removeIfPresent(target);
    return status;
}

bool isImportMark(std::string_view artnum, std::string_view artbez) {
    const Bytes number = trim(artnum);
    static constexpr std::string_view shape = "_99.99.9999 99:99";
    if (number.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = number[i];
        if (shape[i] == '9' ? !(c >= '0' && c <= '9') : c != shape[i]) return false;
    }
    return artbez.substr(0, 11) == "Import von ";
}

namespace {

// The steps of the open once the folder is there; a step that fails leaves its outcome in r.
void openSteps(OpenResult& r, const fs::path& folder, bool reorg, bool zero, const OpenProgress& progress) {
    const fs::path& file = r.file;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        // A new file gets new orders: the maintained order files of an older file go with it.
        for (const auto& name : listFolder(folder, u8"IV?.NTX")) removeIfPresent(folder / name);
        if (!db::Table::create(file, stocktakingFields())) {
            failed(r, u8"Die Didavero-Datei kann nicht angelegt werden.");
            return;
        }
    }
    r.fileDate = db::fileDate(file);
    // A header counting records the file does not hold is mended (a copy kept aside); the
    // orders may name those records and are built anew.
    bool mended = false;
    if (!openExclusive(file, r)) {
        if (!r.damaged() || !mendCount(file, r)) return;
        mended = true;
    }
    // The length is checked only on a table that is really open here: a refused open above never
    // reaches the restructure.
    if (db::area(kStocktakingArea).recordLength() != stocktakingRecordLength() && !restructure(folder, file, r)) return;
    // Packing and zeroing replace the file with its orders as one step each. One that fails
    // leaves the file as it was, and it is opened as it is; the user is told what did not happen.
    if (zero || reorg) {
        const Status s = zero ? zeroStep(folder, file, progress) : packStep(folder, file, progress);
        if (!s) {
            r.notDone = Status::error(Status::Code::Failed,
                                      cp(zero ? u8"Die Bestandswerte wurden nicht auf Null gesetzt:"
                                              : u8"Die Didavero-Datei wurde nicht reorganisiert:") +
                                          "\r" + s.text + "\r\r" +
                                          cp(zero ? u8"Die Didavero-Datei und ihre Sicherungen bleiben unverändert."
                                                  : u8"Die Didavero-Datei bleibt unverändert."));
            r.notDone.failure = s.failure;
        } else {
            r.ordersRebuilt = true;
            mended = false;
        }
        if (!openExclusive(file, r)) return;
    }
    if ((mended || !allOrderFilesPresent(folder)) && !rebuildOrders(folder, file, progress, r)) return;
    if (progress.step) progress.step(cp(u8"öffne Index Didavero5  ....."));
    fs::path held;
    Attached attached = attachSound(db::area(kStocktakingArea), folder, held, r.ordersRebuilt);
    if (attached == Attached::InUse) {
        orderInUse(r, held);
        db::close(kStocktakingArea);
        return;
    }
    if (attached == Attached::Unsound) {
        // An order file that exists but cannot be used (damaged, foreign key), one found damaged
        // on the way to its first and last key, or one of another file's records: build all anew.
        if (!rebuildOrders(folder, file, progress, r)) return;
        attached = attachSound(db::area(kStocktakingArea), folder, held, true);
        if (attached == Attached::InUse) {
            orderInUse(r, held);
            db::close(kStocktakingArea);
            return;
        }
        if (attached != Attached::Sound) {
            failed(r, u8"Die Indexdateien der Didavero-Datei können nicht geöffnet werden.");
            db::close(kStocktakingArea);
            return;
        }
    }
    db::select(kStocktakingArea);
    r.outcome = OpenOutcome::Opened;
    r.status = {};
}

}  // namespace

OpenResult openStocktaking(const fs::path& folder, bool reorg, bool zero, const OpenProgress& progress) {
    OpenResult r;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        r.outcome = OpenOutcome::FolderMissing;
        r.status = Status::error(Status::Code::NotFound, utf8ToCp850(folder.u8string()));
        return r;
    }
    r.file = stocktakingFile(folder);
    // Every step runs without the error box: a failure the table engine raises ends the open and
    // is told in German.
    const Status ran = quietly([&] { openSteps(r, folder, reorg, zero, progress); });
    if (!ran) {
        r.outcome = OpenOutcome::Failed;
        brokenOff(r, r.file, *ran.failure);
    }
    return r;
}

Bytes brokenImportText(const ErrorRecord& failure, bool asBefore) {
    return cp(u8"Der Import wurde abgebrochen:") + "\r\r" + utf8ToCp850(germanDescription(failure)) + ".\r\r" +
           (asBefore ? cp(u8"Die Datensätze dieses Imports wurden nicht übernommen.")
                     : cp(u8"Die neuen Datensätze dieses Imports wurden nicht übernommen, vorhandene können schon "
                          u8"geändert sein. Die Indexdateien werden neu aufgebaut."));
}

Bytes openFailureText(const OpenResult& r, const fs::path& startFolder, const fs::path& dataFolder) {
    Bytes text = r.status.text + "\r\r";
    if (r.damaged()) {
        const fs::path saves = saveFolder(startFolder);
        const fs::path newest = newestBackup(startFolder, dataFolder);
        if (!newest.empty())
            text += cp(u8"Die letzte Sicherung ist ") + utf8ToCp850(newest.u8string()) + cp(u8" vom ") +
                    dtoc(db::fileDate(newest)) + cp(u8".") + "\r";
        else text += cp(u8"Eine Sicherung der Didavero-Datei ist nicht vorhanden.") + "\r";
        text += cp(u8"Die Sicherungen liegen im Ordner ") + utf8ToCp850(saves.u8string()) +
                cp(u8" (Optionen, Sicherung zeigen).") + "\r\r";
    } else {
        text += cp(u8"Bitte die Zugriffsrechte prüfen oder einen anderen Daten-Pfad wählen.") + "\r";
    }
    return text;
}

fs::path newestBackup(const fs::path& startFolder, const fs::path& dataFolder) {
    std::vector<fs::path> candidates;
    const fs::path generations = saveFolder(startFolder);
    for (int n = 0; n <= 7; ++n) candidates.push_back(generations / ("INVENT0" + std::to_string(n) + ".DBF"));
    candidates.push_back(generations / "INVENT42.DBF");
    candidates.push_back(saveFolder(dataFolder) / "INVENTSS.DBF");
    fs::path newest;
    fs::file_time_type newestTime{};
    std::error_code ec;
    for (const fs::path& c : candidates) {
        const fs::path found = hostPath(c.u8string());
        const auto t = fs::last_write_time(found, ec);
        if (ec || !fs::is_regular_file(found, ec)) continue;
        if (newest.empty() || t > newestTime) {
            newest = found;
            newestTime = t;
        }
    }
    return newest;
}

}  // namespace korvan::domain::stocktake
