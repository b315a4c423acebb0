#include "pool/pool.h"

#include "pool/ighseek.h"

#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "controls/progresswindow.h"
#include "controls/sound.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/keyexpr.h"
#include "platform/table/ntx.h"
#include "platform/table/ntxorder.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/msgbox.h"
#include "pool/ighseek.h"
#include "pool/iupdate.h"
#include "pool/poolapp.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::pool {

namespace {

constexpr int kIvArea = stocktake::kStocktakingArea;

fs::path host(const Bytes& programPath) {
    return hostPath(cp850ToUtf8(programPath));
}

// Answers every failure the table engine raises with "use the default" where it may, so that an
// open or an attach reports failure to its caller instead of the error box; breaks otherwise.
ScopedErrorHandler quietHandler() {
    return ScopedErrorHandler([](ErrorRecord& e) {
        return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
    });
}

// Whether the table file's header declares a memo field. nullopt when the header cannot be read.
std::optional<bool> headerHasMemo(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[32];
    if (!in.read(head, 32)) return std::nullopt;
    const unsigned headerLength = unsigned(uint8_t(head[8])) | unsigned(uint8_t(head[9])) << 8;
    if (headerLength < 33) return std::nullopt;
    for (unsigned at = 32; at + 32 <= headerLength; at += 32) {
        char d[32];
        if (!in.read(d, 1)) return std::nullopt;
        if (d[0] == '\r') return false;
        if (!in.read(d + 1, 31)) return std::nullopt;
        if (d[11] == 'M' || d[11] == 'm') return true;
    }
    return false;
}

enum class FileState { Good, Missing, Unreadable, Foreign, Stale };

// What an order file is to the pool table: usable, missing, damaged, made for another key, or made
// for this key over another field width.
FileState inspect(const fs::path& file, std::string_view keyText, const db::Table& table) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return FileState::Missing;
    db::NtxInfo info;
    try {
        auto f = db::NtxFile::open(file.string(), db::NtxFile::Mode::Shared);
        if (!f) return FileState::Unreadable;
        info = f->info();
    } catch (...) {
        return FileState::Unreadable;
    }
    if (upper(alltrim(info.keyText)) != upper(keyText)) return FileState::Foreign;
    db::KeyExpr key;
    if (!key.compile(keyText, "", table) || key.length() != info.keyLength) return FileState::Stale;
    return FileState::Good;
}

// Attaches the five files as orders 1..5; false (nothing attached) when one cannot be used.
bool attach(db::Table& table, const Bytes& indexBase) {
    auto quiet = quietHandler();
    std::vector<db::OrderPtr> opened;
    for (int n = 1; n <= 5; ++n) {
        db::OrderPtr order;
        try {
            order = db::NtxOrder::open(table, host(indexBase + std::to_string(n) + ".NTX"));
        } catch (...) {
            order = nullptr;
        }
        if (!order) return false;
        opened.push_back(std::move(order));
    }
    table.clearOrders();
    for (auto& o : opened) table.addOrder(std::move(o));
    table.setOrder(1);
    table.goTop();
    return true;
}

// A field's text whatever its type (a memo field reads its memo).
Bytes fieldText(db::Table& t, int pos) {
    if (pos <= 0) return {};
    if (t.field(pos).type == 'C') return Bytes(t.raw(pos));
    return t.get(pos).text();
}

double number(std::string_view text) {
    const Value v = val(text);
    return v.isNumber() ? v.num() : 0;
}

// The pool's field positions for one layout, looked up once per table.
struct PoolFields {
    int artnum, group, name, text, ekpr, vat, preis, basis, search, orderNo;
    PoolFields(const db::Table& p, bool distributor) {
        auto f = [&](const char* name) { return p.fieldPos(name); };
        artnum = f("FELD1");
        if (distributor) {
            group = f("FELD9"), name = f("FELD2"), text = f("FELD7"), ekpr = f("FELD4"), vat = f("FELD12");
            preis = f("FELD3"), basis = 0, search = f("FELD8"), orderNo = f("FELD13");
        } else {
            group = f("FELD3"), name = f("FELD8"), text = f("FELD17"), ekpr = f("FELD12"), vat = f("FELD10");
            preis = f("FELD13"), basis = f("FELD11"), search = f("FELD2"), orderNo = f("FELD7");
        }
    }
};

// The mapped values of the current pool record.
struct Mapped {
    Bytes artnum, group, name, text;
    double ekpr = 0, vat = 1, preis = 0;
    bool stink = true;
};

Mapped mapRecord(db::Table& p, const PoolFields& f, bool distributor) {
    Mapped m;
    m.artnum = left(fieldText(p, f.artnum), 20);
    m.group = left(fieldText(p, f.group), 13);
    m.name = left(fieldText(p, f.name), 50);
    m.text = left(fieldText(p, f.text), 50);
    const double scale = distributor ? 1 : 100;
    m.ekpr = number(fieldText(p, f.ekpr)) / scale;
    const Bytes vat = fieldText(p, f.vat);
    m.vat = alltrim(vat).empty() ? 1 : number(vat);
    m.preis = number(fieldText(p, f.preis)) / scale;
    m.stink = distributor ? true : !fieldText(p, f.basis).starts_with('N');
    return m;
}

struct IvFields {
    int ivneu, artnum, wgrupp, artbez, tex1, ekpr, stsatz, preis, stink, laort;
    explicit IvFields(const db::Table& t) {
        auto f = [&](const char* name) { return t.fieldPos(name); };
        ivneu = f("ivneu"), artnum = f("ARTNUM"), wgrupp = f("WGRUPP"), artbez = f("ARTBEZ"), tex1 = f("TEX1");
        ekpr = f("EKPR"), stsatz = f("Stsatz"), preis = f("PREIS"), stink = f("Stink"), laort = f("LAORT");
    }
};

void writeMapped(db::Table& iv, const IvFields& f, const Mapped& m, double laort) {
    iv.putText(f.ivneu, "J");
    iv.putText(f.artnum, m.artnum);
    iv.putText(f.wgrupp, m.group);
    iv.putText(f.artbez, m.name);
    iv.putText(f.tex1, m.text);
    iv.putNum(f.ekpr, m.ekpr);
    iv.putNum(f.stsatz, m.vat);
    iv.putNum(f.preis, m.preis);
    iv.put(f.stink, Value(m.stink));
    iv.putNum(f.laort, laort);
}

// Whether the stocktaking file holds the article number at any storage location, whatever its
// filter lets through: the seek goes to order 1 itself, which knows no filter. The table stays on
// its record.
bool holdsArticle(db::Table& iv, const Bytes& artnum) {
    iv.goTo(iv.recNo());  // a record just written reaches the orders first
    db::Order* o = iv.order(1);
    return o && o->seek(padr(trim(artnum), 20)) != 0;
}

void showPoolMessage(ui::Window* owner, const Bytes& text, std::u8string_view title) {
    ui::messageBox(owner, text, cp(title), ui::mb::Ok | ui::mb::IconStop);
}

ui::Window* applicationWindow() {
    return ui::appWindow();
}

Bytes missingText(const Bytes& file) {
    return cp(u8"Datei  ") + file + cp(u8" kann nicht gefunden werden!") + "\r\r" +
           cp(u8"bitte Pfad und Dateiname Artikelpool überprüfen ...") + "\r\r" +
           cp(u8"Zugriff auf Artikelpool wird abgeschaltet!");
}

// The hooks of an index build that show it in the window, opened when the build begins.
IndexProgress indexProgress(controls::ProgressWindow& window) {
    IndexProgress p;
    p.begin = [&window] {
        if (window.isOpen()) return;
        window.open({.owner = applicationWindow(),
                     .pos = controls::overMainWindow({320, 100}, 80),
                     .size = {320, 100},
                     .title = cp(u8"Indizierung Artikelpool ...")});
    };
    p.step = [&window](std::string_view text) { window.step(text); };
    p.restart = [&window](uint32_t maximum) { window.restart(maximum); };
    p.advance = [&window](uint32_t position) { window.advance(position); };
    p.end = [&window] { window.close(); };
    return p;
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
    return host(dataFolder + "\\" + base + ".DBT");
}

Bytes PoolPlaces::indexBase() const {
    return indexFolder + "\\IV" + alias;
}

fs::path PoolPlaces::index(int n) const {
    return host(indexBase() + std::to_string(n) + ".NTX");
}

Bytes PoolPlaces::tableText() const {
    return dataFolder + "\\" + base + ".DBF";
}

const std::array<std::string_view, 5>& poolKeys(bool distributor) {
    static const std::array<std::string_view, 5> qlm = {"FELD1", "UPPER(FELD8)", "FELD9", "FELD13", "FELD2"};
    static const std::array<std::string_view, 5> gh = {"FELD1", "FELD8", "UPPER(FELD2)", "FELD3", "FELD7"};
    return distributor ? qlm : gh;
}

// ---- Orders

bool buildPoolIndexes(db::Table& table, const Bytes& indexBase, bool distributor, const IndexProgress& progress,
                      const std::array<bool, 5>& skip) {
    const auto& keys = poolKeys(distributor);
    std::vector<db::NtxOrderSpec> defs;
    for (int n = 1; n <= 5; ++n)
        if (!skip[size_t(n - 1)])
            defs.push_back({host(indexBase + std::to_string(n) + ".NTX"), std::string(keys[size_t(n - 1)]), {}, false, false});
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
    bool ok = true;
    try {
        auto quiet = quietHandler();
        table.clearOrders();
        auto built = db::NtxOrder::createAll(table, defs, step);
        for (auto& o : built)
            if (!o) ok = false;
    } catch (...) {
        ok = false;
    }
    while (shown < 5) show(shown + 1);
    if (progress.advance) progress.advance(count);
    ok = ok && attach(table, indexBase);
    if (progress.end) progress.end();
    return ok;
}

// ---- Open

PoolOpenResult openPool(bool rebuild, const IndexProgress& progress) {
    PoolOpenResult r;
    const PoolPlaces places = poolPlaces();
    memvars().set("GAL", Value(places.alias));
    if (!settings::INVGHART()) {
        r.outcome = PoolOutcome::Off;
        return r;
    }
    std::error_code ec;
    const fs::path table = places.table();
    // An empty folder setting names no folder (never the root).
    if (table.empty() || !fs::is_regular_file(table, ec)) {
        r.outcome = PoolOutcome::TableMissing;
        return r;
    }
    const std::optional<bool> memo = headerHasMemo(table);
    if (!memo) {
        r.outcome = PoolOutcome::Damaged;
        return r;
    }
    if (*memo && !fs::is_regular_file(places.memo(), ec)) {
        r.outcome = PoolOutcome::MemoMissing;
        return r;
    }
    bool opened = false;
    try {
        auto quiet = quietHandler();
        opened = db::use(kPoolArea, table, places.alias, db::Share::Shared);
    } catch (...) {
        opened = false;
    }
    if (!opened) {
        r.outcome = db::neterr() ? PoolOutcome::Busy : PoolOutcome::Damaged;
        if (db::used(kPoolArea)) db::close(kPoolArea);
        return r;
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
    bool ok = false;
    try {
        if (!build) {
            ok = attach(t, places.indexBase());
            keep = foreign;  // a file that looked sound but would not attach is built as well
        }
        if (!ok) {
            ok = buildPoolIndexes(t, places.indexBase(), places.distributor, progress, keep);
            r.indexesBuilt = true;
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        db::close(kPoolArea);
        r.outcome = PoolOutcome::Damaged;
        return r;
    }
    db::select(kPoolArea);
    r.outcome = PoolOutcome::Opened;
    return r;
}

bool GHOPEN(bool lRebuild) {
    controls::ProgressWindow window;
    const PoolOpenResult r = openPool(lRebuild, indexProgress(window));
    window.close();
    if (r.outcome == PoolOutcome::Opened) return true;
    const PoolPlaces places = poolPlaces();
    ui::Window* owner = applicationWindow();
    const Bytes title = cp(u8"Datei öffnen:");
    if (r.outcome == PoolOutcome::Off) {
        if (settings::INVAUTOA()) {
            ui::messageBox(owner, "\r\r" + cp(u8"Zugriff auf Artikelpool ist abgeschaltet!"), title,
                           ui::mb::Ok | ui::mb::IconStop);
            settings::setINVAUTOA(Value(false));
        }
        return false;
    }
    Bytes text;
    const Bytes folder = places.dataFolder;
    switch (r.outcome) {
    case PoolOutcome::TableMissing:
        text = missingText(folder + "\\" + places.base + ".DBF");
        break;
    case PoolOutcome::MemoMissing:
        text = missingText(folder + "\\" + places.base + ".DBT");
        break;
    case PoolOutcome::Busy:
        text = cp(u8"Datei  ") + folder + "\\" + places.base + cp(u8".DBF kann nicht geöffnet werden!") + "\r\r" +
               cp(u8"vermutlich von anderer Anwendung beleg  ...") + "\r\r" +
               cp(u8"Zugriff auf Artikelstpool wird abgeschaltet!");
        break;
    default:  // a table or orders that cannot be used
        text = cp(u8"Datei  ") + folder + "\\" + places.base + cp(u8".DBF kann nicht geöffnet werden!") + "\r\r" +
               cp(u8"bitte Pfad und Dateiname Artikelpool überprüfen ...") + "\r\r" +
               cp(u8"Zugriff auf Artikelpool wird abgeschaltet!");
        break;
    }
    controls::PLAYSOUND(4);
    settings::setINVGHART(Value(false));
    settings::setINVAUTOA(Value(false));
    showPoolMessage(owner, text, u8"Datei öffnen:");
    return false;
}

void GHINDEX(const Bytes& indexBase) {
    if (!db::used()) return;
    controls::ProgressWindow window;
    buildPoolIndexes(db::current(), indexBase, settings::INVLQLM(), indexProgress(window));
    window.close();
}

// ---- Mapping

void fillFromPool(db::Table& stocktaking, db::Table& pool, bool distributor, double laort) {
    writeMapped(stocktaking, IvFields(stocktaking), mapRecord(pool, PoolFields(pool, distributor), distributor), laort);
}

Value pickResult(db::Table& pool, bool distributor) {
    const PoolFields f(pool, distributor);
    const Mapped m = mapRecord(pool, f, distributor);
    Array a;
    a.reserve(11);
    a.emplace_back(m.artnum);
    a.emplace_back(m.group);
    a.emplace_back(m.name);
    a.emplace_back(m.text);
    a.emplace_back(m.ekpr, 2);
    a.emplace_back(m.vat, 0);
    a.emplace_back(m.preis, 2);
    a.emplace_back(m.stink);
    if (!distributor) {
        a.emplace_back(fieldText(pool, f.search));
        a.emplace_back(fieldText(pool, f.orderNo));
        a.resize(11);  // the empty last value
    }
    return Value::array(std::move(a));
}

// ---- Automatic creation

bool AUTONEW(const Bytes& code) {
    bool made = false;
    if (GHOPEN(false)) {
        db::Table& p = db::area(kPoolArea);
        p.setOrder(1);
        const Bytes wanted = trim(code);
        // Only a code of at most 13 characters can be a pool article number; the seek key is the
        // code padded or cut to 13 (shorter when the order's keys are shorter).
        if (wanted.size() <= 13 && !wanted.empty()) {
            db::Order* o = p.order(1);
            const int keyLength = o ? o->keyLength() : 13;
            const Bytes key = trim(left(padr(wanted, 13), std::min(13, keyLength)));
            if (p.seek(padr(key, std::min(13, keyLength))) && trim(fieldText(p, p.fieldPos("FELD1"))) == wanted) {
                p.goTo(p.recNo());
                if (db::Table* iv = db::find(kIvArea)) {
                    const Bytes artnum = left(fieldText(p, p.fieldPos("FELD1")), 20);
                    // An article the stocktaking file holds, also one its filter hides, is never
                    // appended a second time.
                    if (!holdsArticle(*iv, artnum)) {
                        db::select(kIvArea);
                        iv->appendBlank();
                        fillFromPool(*iv, p, settings::INVLQLM(), lagort);
                        made = true;
                    }
                }
            }
        }
    }
    db::close(kPoolArea);
    db::select(kIvArea);
    return made;
}

// ---- The gate to the pool search

Value GHSUCHE(ui::Window* parent, const Bytes& text, int mode) {
    if (!settings::INVGHART()) {
        if (mode == 0) IUPDATE();
        return Value();
    }
    const PoolPlaces places = poolPlaces();
    std::error_code ec;
    const fs::path table = places.table();
    if (table.empty() || !fs::is_regular_file(table, ec)) {
        controls::PLAYSOUND(4);
        settings::setINVGHART(Value(false));
        showPoolMessage(parent, missingText(places.tableText()), u8"Didavero Neu:");
        return Value();
    }
    // The pool search dialog opens the pool itself.
    return IGHSUCHE(parent, parent, text, mode);
}

// ---- Import

uint32_t importPool(db::Table& pool, db::Table& stocktaking, bool distributor, double laort,
                    const std::function<void(uint32_t)>& advance) {
    stocktaking.clearFilter();
    stocktaking.setOrder(1);
    pool.setOrder(0);
    const PoolFields pf(pool, distributor);
    const IvFields sf(stocktaking);
    uint32_t imported = 0;
    const uint32_t count = pool.recCount();
    for (uint32_t rec = 1; rec <= count; ++rec) {
        pool.goTo(rec);
        if (advance) advance(rec);
        const Bytes artnum = left(fieldText(pool, pf.artnum), 20);
        if (holdsArticle(stocktaking, artnum)) continue;
        ++imported;
        stocktaking.appendBlank();
        writeMapped(stocktaking, sf, mapRecord(pool, pf, distributor), laort);
    }
    pool.goTop();
    return imported;
}

}  // namespace korvan::pool

namespace korvan {

bool PoolApp::openArticlePool(bool lRebuild) { return pool::GHOPEN(lRebuild); }

}  // namespace korvan
