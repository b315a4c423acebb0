#include "domain/pool/poolfile.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "domain/common/common.h"
#include "domain/common/precondition.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/path.h"
#include "platform/core/status.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/keyexpr.h"
#include "platform/table/ntxorder.h"
#include "platform/table/workarea.h"

namespace korvan::domain::pool {

namespace {

fs::path host(const Bytes& programPath) { return hostPath(cp850ToUtf8(programPath)); }

// A failure of the table file found before the table engine opens it: damage (errorNumber 0) or a
// refused system call with its reason.
Status tableFailure(const fs::path& file, int genCode, int errorNumber) {
    ErrorRecord e;
    e.genCode = genCode;
    e.subSystem = "BASE";
    e.osCode = errorNumber;
    e.operation = "DBUSEAREA";
    e.fileName = file.string();
    return Status::of(e);
}

// Whether the table file's header declares a memo field. Unless the status is Ok, the header
// could not be read: the file refused to open (with the system's reason) or is damaged.
struct MemoFlag {
    Status status;
    bool memo = false;
};
MemoFlag headerHasMemo(const fs::path& file) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        const int why = errno ? errno : EIO;
        return {tableFailure(file, gen::Open, why)};
    }
    const MemoFlag damaged{tableFailure(file, gen::Corruption, 0)};
    char head[32];
    if (!in.read(head, 32)) return damaged;
    const unsigned headerLength = unsigned(uint8_t(head[8])) | unsigned(uint8_t(head[9])) << 8;
    if (headerLength < 33) return damaged;
    for (unsigned at = 32; at + 32 <= headerLength; at += 32) {
        char d[32];
        if (!in.read(d, 1)) return damaged;
        if (d[0] == '\r') return {};
        if (!in.read(d + 1, 31)) return damaged;
        if (d[11] == 'M' || d[11] == 'm') return {Status::okay(), true};
    }
    return {};
}

// The status of an order step that failed: the runtime's record when there is one, else the text
// of orders that could not be used.
Status orderFailure(const std::optional<ErrorRecord>& failure, const Bytes& indexBase) {
    if (failure) return Status::of(*failure);
    return Status::error(Status::Code::Failed,
                         cp(u8"Die Indexdateien ") + indexBase + cp(u8"1..5.NTX können nicht benutzt werden"));
}

enum class FileState { Good, Missing, Unreadable, Foreign, Stale };

// What an order file is to the pool table: usable, missing, damaged, made for another key, or made
// for this key over another field width.
FileState inspect(const fs::path& file, std::string_view keyText, const db::Table& table) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return FileState::Missing;
    const std::optional<db::NtxInfo> info = db::NtxOrder::headerOf(file);
    if (!info) return FileState::Unreadable;
    if (upper(alltrim(info->keyText)) != upper(keyText)) return FileState::Foreign;
    db::KeyExpr key;
    if (!key.compile(keyText, "", table) || key.length() != info->keyLength) return FileState::Stale;
    return FileState::Good;
}

// Attaches the five files as orders 1..5 and walks each to its first and last key (the pages the
// search reads first), order 1 active on the first record. A file is taken only when its header
// names its key, unless it is one of the merchandise program's kept as it is (asItIs). Nothing is
// attached when a file cannot be used or is found damaged on the way; the failure then names it.
struct Attached {
    bool ok = false;
    std::optional<ErrorRecord> failure;
    int order = 0;  // the order (1..5) whose file could not be opened, when it was the open that failed
};
Attached attach(db::Table& table, const Bytes& indexBase, bool distributor, const std::array<bool, 5>& asItIs = {}) {
    Attached r;
    const auto& keys = poolKeys(distributor);
    const Status opened = quietly([&] {
        std::vector<db::OrderPtr> opened;
        for (int n = 1; n <= 5; ++n) {
            const size_t i = size_t(n - 1);
            db::NtxOrder::Opened order = db::NtxOrder::tryOpen(table, host(indexBase + std::to_string(n) + ".NTX"),
                                                               asItIs[i] ? std::string_view() : keys[i]);
            if (!order.order) {
                r.failure = order.status.failure;
                r.order = n;
                return;
            }
            opened.push_back(std::move(order.order));
        }
        table.clearOrders();
        for (auto& o : opened) table.addOrder(std::move(o));
    });
    if (!opened.ok()) r.failure = opened.failure;
    if (!opened.ok() || r.failure) return r;
    const Status walked = common::walkEveryOrder(table);
    if (!walked.ok()) {
        table.clearOrders();
        r.failure = walked.failure;
        return r;
    }
    r.ok = true;
    return r;
}

// The order (1..5) of the pool's order file a failure names; 0 when it names none of them.
int orderOfFile(const PoolPlaces& places, const std::string& fileName) {
    if (fileName.empty()) return 0;
    const fs::path named = fs::path(fileName).lexically_normal();
    for (int n = 1; n <= 5; ++n) {
        const fs::path file = places.index(n);
        std::error_code ec;
        if (named == file.lexically_normal() || fs::equivalent(named, file, ec)) return n;
    }
    return 0;
}

// The failure of a file of another key in the merchandise program's index folder that cannot be
// attached as it is: the file, its key and why.
Status foreignUnusable(const fs::path& file, const std::optional<ErrorRecord>& failure) {
    const std::optional<db::NtxInfo> info = db::NtxOrder::headerOf(file);
    Bytes text = cp(u8"Die Indexdatei ") + utf8ToCp850(file.u8string()) + cp(u8" des Warenwirtschaftsprogramms");
    if (info) text += cp(u8" (Schlüssel ") + alltrim(info->keyText) + ")";
    text += cp(u8" kann nicht benutzt werden");
    // Damage said as the program says it, anything else (a key that does not compile) by its own text.
    if (failure)
        text += ": " + (isDamage(*failure) || failure->description.empty() ? Status::of(*failure).text
                                                                           : utf8ToCp850(utf8Of(failure->description)));
    return Status::error(Status::Code::Failed, text);
}

Bytes fileText(const PoolPlaces& places, std::string_view extension) {
    return filePathText(places.dataFolder, places.base + Bytes(extension));
}

}  // namespace

// ---- Places and keys

PoolPlaces poolPlaces() {
    PoolPlaces p;
    p.distributor = settings::INVLQLM();
    p.base = trim(memvars().text("GHLAGER"));
    if (p.base.empty()) p.base = p.distributor ? "QLMDBF" : "GHLAGER";
    p.alias = left(p.base, 2);
    const Bytes pfad = trim(settings::INVPFAD());
    const Bytes quell = trim(settings::INVQUELL());
    p.dataFolder = p.indexFolder = pfad;
    if (settings::INVGHART()) {
        if (settings::INVGHOWN()) p.dataFolder = quell;
        if (!settings::INVINDEX()) p.indexFolder = quell;
    }
    return p;
}

fs::path PoolPlaces::table() const {
    if (dataFolder.empty()) return {};
    return host(tableText());
}

fs::path PoolPlaces::memo() const {
    if (dataFolder.empty()) return {};
    return filePath(dataFolder, base + ".DBT");
}

Bytes PoolPlaces::indexBase() const { return filePathText(indexFolder, "IV" + alias); }

fs::path PoolPlaces::index(int n) const { return host(indexBase() + std::to_string(n) + ".NTX"); }

Bytes PoolPlaces::tableText() const { return filePathText(dataFolder, base + ".DBF"); }

const std::array<std::string_view, 5>& poolKeys(bool distributor) {
    static const std::array<std::string_view, 5> qlm = {"FELD1", "UPPER(FELD8)", "FELD9", "FELD13", "FELD2"};
    static const std::array<std::string_view, 5> gh = {"FELD1", "FELD8", "UPPER(FELD2)", "FELD3", "FELD7"};
    return distributor ? qlm : gh;
}

// ---- Orders

Status buildPoolIndexes(db::Table& table, const Bytes& indexBase, bool distributor, const IndexProgress& progress,
                        const std::array<bool, 5>& skip) {
    const auto& keys = poolKeys(distributor);
    std::vector<db::NtxOrderSpec> defs;
    for (int n = 1; n <= 5; ++n)
        if (!skip[size_t(n - 1)])
            defs.push_back(
                {host(indexBase + std::to_string(n) + ".NTX"), std::string(keys[size_t(n - 1)]), {}, false, false});
    if (progress.begin) progress.begin();
    const uint32_t count = table.recCount();
    // The five are built side by side in one pass over the records. The window still shows each
    // order's caption with a bar from 1 to the record count: the pass is shown as five equal runs.
    int shown = 0;
    auto show = [&](int n) {
        shown = n;
        if (progress.step) progress.step(cp(u8"erzeuge Index ") + std::to_string(n) + cp(u8"  ....."));
        if (progress.restart) progress.restart(count);
        if (progress.advance) progress.advance(1);
    };
    show(1);
    db::NtxProgress step;
    if (progress.advance || progress.step)
        step = [&](size_t order, uint32_t recno, uint32_t total) {
            if (order != 0 || total == 0) return;
            const uint64_t scaled = uint64_t(recno) * 5;
            const int run = int(std::min<uint64_t>(4, (scaled - 1) / total)) + 1;
            while (shown < run) show(shown + 1);
            const uint64_t pos = scaled - uint64_t(run - 1) * total;
            if (progress.advance) progress.advance(uint32_t(std::max<uint64_t>(1, pos)));
        };
    // A build that fails answers nullptr for its order (its failure is kept for the message); one
    // that may not go on ends the builds.
    bool allBuilt = false;
    std::optional<ErrorRecord> firstFailure;
    Status built = quietly([&] {
        const ScopedErrorHandler keep([&firstFailure](ErrorRecord& e) {
            if (!firstFailure) firstFailure = e;
            return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
        });
        table.clearOrders();
        auto orders = db::NtxOrder::createAll(table, defs, step);
        allBuilt = std::all_of(orders.begin(), orders.end(), [](const db::OrderPtr& o) { return o != nullptr; });
    });
    if (built.ok() && !allBuilt) built = orderFailure(firstFailure, indexBase);
    while (shown < 5) show(shown + 1);
    if (progress.advance) progress.advance(count);
    if (built.ok()) {
        const Attached attached = attach(table, indexBase, distributor, skip);
        if (!attached.ok) built = orderFailure(attached.failure, indexBase);
    }
    if (progress.end) progress.end();
    return built;
}

// ---- Open

bool PoolPlaces::tableFound() const {
    // An empty folder setting names no folder (never the root).
    const fs::path file = table();
    std::error_code ec;
    return !file.empty() && fs::is_regular_file(file, ec);
}

namespace {

// The outcome of a failed step with its status: damage, another program holding the file, or a
// failure of another kind (missing rights, a full disk).
PoolOpenResult failedOpen(Status status) {
    PoolOpenResult r;
    switch (status.code) {
    case Status::Code::InUse: r.outcome = PoolOutcome::Busy; break;
    case Status::Code::Damaged: r.outcome = PoolOutcome::Damaged; break;
    default: r.outcome = PoolOutcome::Failed; break;
    }
    r.status = std::move(status);
    return r;
}

}  // namespace

PoolOpenResult openPool(bool rebuild, const IndexProgress& progress) {
    PoolOpenResult r;
    const PoolPlaces places = poolPlaces();
    memvars().set("GAL", Value(places.alias));
    if (!settings::INVGHART()) {
        r.outcome = PoolOutcome::Off;
        return r;
    }
    const fs::path table = places.table();
    if (!places.tableFound()) {
        r.outcome = PoolOutcome::TableMissing;
        r.status = tableFailure(table, gen::Open, ENOENT);
        r.status.code = Status::Code::NotFound;
        return r;
    }
    std::error_code ec;
    const MemoFlag memo = headerHasMemo(table);
    if (!memo.status) return failedOpen(memo.status);
    if (memo.memo && !fs::is_regular_file(places.memo(), ec)) {
        r.outcome = PoolOutcome::MemoMissing;
        r.status = tableFailure(places.memo(), gen::Open, ENOENT);
        r.status.code = Status::Code::NotFound;
        return r;
    }
    if (Status opened = db::open(kPoolArea, table, places.alias, db::Share::Shared); !opened) {
        if (db::used(kPoolArea)) db::close(kPoolArea);
        return failedOpen(std::move(opened));
    }
    db::select(kPoolArea);
    db::Table& t = db::area(kPoolArea);
    // With the index folder the merchandise program's, its files stay as they are wherever they can:
    // only missing and damaged ones are built there, and files of another key belong to that
    // program and are attached as they are. In the own folder every unusable file means all five
    // are built.
    const bool theirFolder = settings::INVGHART() && !settings::INVINDEX();
    const auto& keys = poolKeys(places.distributor);
    std::array<bool, 5> keep{}, foreign{};
    bool build = rebuild && settings::INVINDEX();
    for (int n = 1; n <= 5; ++n) {
        const size_t i = size_t(n - 1);
        const FileState s = inspect(places.index(n), keys[i], t);
        if (s == FileState::Good) {
            keep[i] = theirFolder;
            continue;
        }
        if (s == FileState::Foreign && theirFolder) {
            keep[i] = foreign[i] = true;
            continue;
        }
        build = true;
    }
    bool attachedAsThey = false;
    if (!build) {
        const Attached attached = attach(t, places.indexBase(), places.distributor, foreign);
        attachedAsThey = attached.ok;
        // A file that looked sound but would not attach, or was found damaged on the way to its
        // first and last key, is built; in the merchandise program's folder only that one when the
        // failure names it.
        const int failed = attached.order     ? attached.order
                           : attached.failure ? orderOfFile(places, attached.failure->fileName)
                                              : 0;
        // A file of another key there is the merchandise program's: one that cannot be attached as
        // it is (a key this program cannot read, damage) fails the open with nothing built (the
        // other files are sound, and the attach would meet the same file again).
        if (theirFolder && failed != 0 && foreign[size_t(failed - 1)]) {
            db::close(kPoolArea);
            return failedOpen(foreignUnusable(places.index(failed), attached.failure));
        }
        if (!theirFolder) keep = {};
        else if (failed == 0 || foreign[size_t(failed - 1)]) keep = foreign;
        else keep[size_t(failed - 1)] = false;
    }
    if (!attachedAsThey) {
        Status built = buildPoolIndexes(t, places.indexBase(), places.distributor, progress, keep);
        if (!built) {
            db::close(kPoolArea);
            PoolOpenResult failed = failedOpen(std::move(built));
            failed.indexesBuilt = true;
            return failed;
        }
        r.indexesBuilt = true;
    }
    db::select(kPoolArea);
    r.outcome = PoolOutcome::Opened;
    return r;
}

// ---- Orders found damaged while the pool is in use

bool isPoolOrderDamage(const ErrorRecord& e) {
    return e.subSystem == "DBFNTX" && isDamage(e) && orderOfFile(poolPlaces(), e.fileName) != 0;
}

std::optional<ErrorRecord> catchPoolOrderDamage(const std::function<void()>& step) {
    std::optional<ErrorRecord> damage;
    const ErrorHandler outer = errorHandler();
    const ScopedErrorHandler quiet([&outer](ErrorRecord& e) {
        if (isPoolOrderDamage(e)) return ErrorAnswer::breakOut();
        return outer ? outer(e) : ErrorAnswer::breakOut();
    });
    sequence(step, [&damage](const ErrorRecord& e) {
        if (!isPoolOrderDamage(e)) throw BreakException(e);
        damage = e;
    });
    return damage;
}

Status mendPoolOrders(db::Table& pool, const ErrorRecord& damage, const IndexProgress& progress) {
    KORVAN_EXPECTS(&pool == db::find(kPoolArea), "pool is the pool's table, open in its work area");
    const PoolPlaces places = poolPlaces();
    const int damaged = orderOfFile(places, damage.fileName);
    const int order = pool.currentOrder();
    const uint32_t rec = pool.recNo();
    // As the open does: in the own folder all five are built, in the merchandise program's only the
    // damaged one (its others, of whatever key, stay as they are).
    std::array<bool, 5> keep{};
    if (settings::INVGHART() && !settings::INVINDEX()) {
        const auto& keys = poolKeys(places.distributor);
        for (int n = 1; n <= 5; ++n) {
            if (n == damaged) continue;
            const FileState s = inspect(places.index(n), keys[size_t(n - 1)], pool);
            keep[size_t(n - 1)] = s == FileState::Good || s == FileState::Foreign;
        }
    }
    if (!buildPoolIndexes(pool, places.indexBase(), places.distributor, progress, keep).ok()) {
        const fs::path file = damaged ? places.index(damaged) : fs::path(damage.fileName);
        return Status::error(Status::Code::Damaged,
                             cp(u8"Die Indexdatei ") + utf8ToCp850(file.u8string()) +
                                 cp(u8" des Artikelpools ist beschädigt und kann nicht neu aufgebaut werden.") +
                                 "\r\r" + cp(u8"Die Suche im Artikelpool wird beendet."));
    }
    // Back where the search stood: the order it used and its record. Only the place of the search:
    // the orders are built, and a read that fails here meets the search again and is told there.
    static_cast<void>(quietly([&] {
        if (order >= 1 && order <= pool.orderCount()) pool.setOrder(order);
        if (rec >= 1 && rec <= pool.recCount()) pool.goTo(rec);
    }));
    return Status::okay();
}

// ---- Spells of work on the pool

PoolVisit::PoolVisit() : returnArea_(db::select()) {}

PoolVisit::PoolVisit(int returnArea) : returnArea_(returnArea) {}

PoolVisit::~PoolVisit() {
    db::close(kPoolArea);
    db::select(returnArea_);
}

db::Table* PoolVisit::pool() const { return makePoolCurrent(); }

db::Table* makePoolCurrent() {
    db::Table* t = db::find(kPoolArea);
    if (t) db::select(kPoolArea);
    return t;
}

Status reopenAfterImport(const std::function<void()>& open) {
    db::close(kPoolArea);
    if (open) open();
    db::Table* t = stocktake::makeStocktakingCurrent();
    if (!t) return Status::error(Status::Code::NotFound, cp(u8"Die Didavero-Datei ist nicht geöffnet."));
    return quietly([t] {
        t->setOrder(1);
        t->goTop();
    });
}

// ---- The texts of a failed open

Bytes poolMissingText(const Bytes& file) {
    return cp(u8"Datei  ") + file + cp(u8" kann nicht gefunden werden!") + "\r\r" +
           cp(u8"bitte Pfad und Dateiname Artikelpool überprüfen ...") + "\r\r" +
           cp(u8"Zugriff auf Artikelpool wird abgeschaltet!");
}

Bytes openFailureText(const PoolOpenResult& result, const PoolPlaces& places) {
    switch (result.outcome) {
    case PoolOutcome::Opened:
    case PoolOutcome::Off: return {};
    case PoolOutcome::TableMissing: return poolMissingText(fileText(places, ".DBF"));
    case PoolOutcome::MemoMissing: return poolMissingText(fileText(places, ".DBT"));
    case PoolOutcome::Busy:
        return cp(u8"Datei  ") + fileText(places, ".DBF") + cp(u8" kann nicht geöffnet werden!") + "\r\r" +
               cp(u8"vermutlich von anderer Anwendung beleg  ...") + "\r\r" +
               cp(u8"Zugriff auf Artikelstpool wird abgeschaltet!");
    case PoolOutcome::Failed:
        return cp(u8"Datei  ") + fileText(places, ".DBF") + cp(u8" kann nicht geöffnet werden!") + "\r\r" +
               result.status.text + ".\r\r" + cp(u8"bitte Zugriffsrechte und Laufwerk Artikelpool überprüfen ...") +
               "\r\r" + cp(u8"Zugriff auf Artikelpool wird abgeschaltet!");
    case PoolOutcome::Damaged: break;
    }
    // a table or orders that cannot be used
    return cp(u8"Datei  ") + fileText(places, ".DBF") + cp(u8" kann nicht geöffnet werden!") + "\r\r" +
           cp(u8"bitte Pfad und Dateiname Artikelpool überprüfen ...") + "\r\r" +
           cp(u8"Zugriff auf Artikelpool wird abgeschaltet!");
}

}  // namespace korvan::domain::pool
