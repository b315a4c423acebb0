/*
 * Runs the search dialog's work on the open pool table without any window. Type-ahead tries orders
 * 1..5, catches order damage, mends the orders once and retries, then gives up with a German
 * message. Grid cells, details and price texts read fields by name per layout; the wholesaler
 * layout keeps prices as cents. The three in-place edits all pass through writeLocked, which asks
 * the caller's lock, writes quietly and then releases the record lock.
 */
#include "domain/pool/poolsearch.h"

#include <algorithm>
#include <cmath>

#include "domain/common/common.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/text.h"

namespace korvan::domain::pool {

namespace {

// A field the table lacks reads as an empty text, so the readers below never fail on a layout
// without it.
Bytes fieldText(db::Table& t, const char* name) {
    const int pos = t.fieldPos(name);
    return pos ? t.get(pos).text() : Bytes();
}

double fieldNumber(db::Table& t, const char* name) { return val(fieldText(t, name)).num(); }

// A cent text read as a price, rounded to two decimals as the grid shows it.
Value centPrice(db::Table& t, const char* name) { return val(str(fieldNumber(t, name) / 100, 9, 2)); }

bool isSearchExtra(unsigned char c) {
    // Blank, Ä, Ö, Ü, ß in code page 850.
    return c == 0x20 || c == 0x8E || c == 0x99 || c == 0x9A || c == 0xE1;
}

// The largest prices poolPriceText accepts: 9999999.99 is exactly the 10 characters of STR(x, 10,
// 2), and 99999.99 gives 9999999 cents, the 7 digits FELD13 holds.
constexpr double kDistributorMax = 9999999.99;
constexpr double kWholesalerMax = 99999.99;

}  // namespace

const std::array<Bytes, 5>& poolOrderNames(bool distributor) {
    static const std::array<Bytes, 5> qlm = {cp(u8" Artikelnummer"), cp(u8" Suchcode"), cp(u8" Warengruppe"),
                                             cp(u8" Bestellnummer"), cp(u8" Bezeichnung")};
    // " Suchdode" is the name the program has always shown for the search code order.
    static const std::array<Bytes, 5> gh = {cp(u8" Artikelnummer"), cp(u8" Bezeichnung"), cp(u8" Suchdode"),
                                            cp(u8" Warengruppe"), cp(u8" Bestellnummer")};
    return distributor ? qlm : gh;
}

// For 1234 records: " Artikelpool:", 13 blanks, "  1234" and " Sätze".
Bytes poolTitle(uint32_t count) {
    return cp(u8" Artikelpool:") + Bytes(13, ' ') + str(double(count), 6) + cp(u8" Sätze");
}

Bytes preparePoolSearch(db::Table& pool) {
    const Bytes title = poolTitle(pool.recCount());
    pool.setOrder(1);
    pool.goTop();
    return title;
}

// An empty text returns before any order is touched; otherwise the first order that exists and
// seeks the text wins, so order 1 is preferred over the later ones.
int typeAhead(db::Table& pool, const Bytes& text, int before) {
    if (text.empty()) return 0;
    for (int n = 1; n <= 5; ++n) {
        if (!pool.order(n)) continue;
        pool.setOrder(n);
        if (pool.seek(text)) return n;
    }
    // The miss lands on the middle record by integer division: 101 records go to record 50.
    pool.setOrder(before);
    pool.goTo(pool.recCount() / 2);
    return 0;
}

// The order active now is both the remembered order and the `before` typeAhead falls back to. The
// loop mends at most once: damage after a mend ends the search with Damaged instead of building
// again.
TypeAheadResult searchPool(db::Table& pool, const Bytes& text, bool distributor, const IndexProgress& progress) {
    TypeAheadResult r;
    r.order = pool.currentOrder();
    int found = 0;
    for (;;) {
        const std::optional<ErrorRecord> damage = catchPoolOrderDamage([&] { found = typeAhead(pool, text, r.order); });
        if (!damage) break;
        // Damage again in orders built just now: nothing more to build.
        r.status =
            r.mended ? Status::error(Status::Code::Damaged, cp(u8"Die Indexdateien des Artikelpools sind beschädigt.") +
                                                                "\r\r" + cp(u8"Die Suche im Artikelpool wird beendet."))
                     : mendPoolOrders(pool, *damage, progress);
        if (!r.status.ok()) return r;
        r.mended = true;
    }
    if (found) {
        r.found = true;
        r.order = found;
        return r;
    }
    // The clamp keeps the name index in 0..4 even when the active order is 0 or out of range; it
    // then names order 1.
    const int active = std::clamp(pool.currentOrder(), 1, 5);
    r.missText = poolOrderNames(distributor)[size_t(active - 1)] + " = [" + text + cp(u8"]  nicht gefunden!");
    r.nextText = shortenedAfterMiss(text);
    return r;
}

// "ABCD" becomes "ABC"; "ABC  " has size 5, is trimmed to "ABC" and cut to 4, so only its blanks
// go; an empty text stays empty.
Bytes shortenedAfterMiss(const Bytes& text) {
    const size_t cut = text.empty() ? 0 : text.size() - 1;
    return left(trim(text), int(cut));
}

// The range 32..122 is checked on the key as typed, the extra characters on its upper-cased form,
// so a key upper-casing to Ä, Ö, Ü or ß is taken too.
std::optional<char> searchCharacter(int key) {
    if (key < 0 || key > 255) return std::nullopt;
    const Bytes c = upper(Bytes(1, char(key)));
    if ((key >= 32 && key <= 122) || isSearchExtra(static_cast<unsigned char>(c[0]))) return c[0];
    return std::nullopt;
}

// Distributor prices are read as stored, wholesaler prices as cents: a FELD13 of "1299" shows
// 12.99.
std::array<Value, 8> poolCells(db::Table& t, bool distributor) {
    if (distributor)
        return {Value(trim(fieldText(t, "FELD1"))),  Value(trim(fieldText(t, "FELD2"))),
                Value(upper(fieldText(t, "FELD8"))), val(fieldText(t, "FELD3")),
                val(fieldText(t, "FELD4")),          Value(fieldText(t, "FELD9")),
                Value(fieldText(t, "FELD5")),        Value(fieldText(t, "FELD13"))};
    return {Value(trim(fieldText(t, "FELD1"))),
            Value(trim(fieldText(t, "FELD8"))),
            Value(upper(fieldText(t, "FELD2"))),
            centPrice(t, "FELD13"),
            centPrice(t, "FELD12"),
            Value(fieldText(t, "FELD3")),
            Value(fieldText(t, "FELD14")),
            Value(fieldText(t, "FELD7"))};
}

Bytes poolArticleNumber(db::Table& t) { return trim(fieldText(t, "FELD1")); }

// The distributor's letter is always "B"; the wholesaler's is FELD11, or "B" when blank. A deleted
// record's status replaces the layout's status text.
PoolDetails poolDetails(db::Table& t, bool distributor) {
    PoolDetails d;
    if (distributor) {
        d.price = fieldNumber(t, "FELD3");
        d.info = fieldText(t, "FELD6");
        d.letter = "B";
        d.status = " " + fieldText(t, "FELD11");
    } else {
        d.price = fieldNumber(t, "FELD13") / 100;
        d.info = fieldText(t, "FELD17");
        const Bytes basis = fieldText(t, "FELD11");
        d.letter = trim(basis).empty() ? Bytes("B") : basis;
        d.status = " " + fieldText(t, "FELD6");
    }
    if (t.deleted()) {
        d.status = cp(u8" gelöscht !");
        d.deleteCaption = cp(u8"Entlöschen F8");
    } else {
        d.deleteCaption = cp(u8"Löschen  F8");
    }
    return d;
}

// The price is rounded before every check: 12.345 becomes 12.35 and is stored as 1235 cents. The
// field-length checks refuse a table whose price field is narrower than the text.
std::optional<Bytes> poolPriceText(db::Table& t, bool distributor, double price) {
    price = roundHalfAway(price, 2);
    if (price < 0) return std::nullopt;
    if (distributor) {
        const int pos = t.fieldPos("FELD3");
        if (!pos || price > kDistributorMax || t.field(pos).length < 10) return std::nullopt;
        return str(price, 10, 2);
    }
    const int pos = t.fieldPos("FELD13");
    if (!pos || price > kWholesalerMax || t.field(pos).length < 7) return std::nullopt;
    return common::STRNULL(std::round(price * 100), 7);
}

Bytes priceTooLargeText(double price) {
    return cp(u8" Maximale Länge mit  [ ") + alltrim(transform(Value(price, 2), "99999999.99")) +
           cp(u8" ]  überschritten!");
}

namespace {

// Writes the current record under its lock, which is let go whatever the write did.
Status writeLocked(db::Table& t, const std::function<bool()>& lock, const std::function<void()>& write) {
    // A refused lock writes nothing and unlocks nothing.
    if (!lock()) return Status::error(Status::Code::InUse, {});
    // The record is noted before the write so the unlock reaches the locked record even if the
    // write moves the table.
    const uint32_t rec = t.recNo();
    Status status = quietly(write);
    const Status unlocked = quietly([&t, rec] { t.unlockRecord(rec); });
    // A failed write is answered before a failed unlock.
    return status.ok() ? unlocked : status;
}

}  // namespace

Status storePoolPrice(db::Table& t, bool distributor, double price, const std::function<bool()>& lock) {
    const std::optional<Bytes> text = poolPriceText(t, distributor, price);
    // Refused is decided before the lock is asked, so the user sees no lock question for a price
    // that cannot be stored.
    if (!text) return Status::error(Status::Code::Refused, priceTooLargeText(price));
    return writeLocked(t, lock, [&] {
        // The price write also commits inside the lock; the info and delete edits here do not.
        t.put(distributor ? "FELD3" : "FELD13", Value(*text));
        t.commit();
    });
}

namespace {

const char* infoField(bool distributor) { return distributor ? "FELD6" : "FELD17"; }

}  // namespace

int poolInfoWidth(db::Table& t, bool distributor) {
    const int pos = t.fieldPos(infoField(distributor));
    return pos ? t.field(pos).length : 0;
}

bool poolInfoCut(db::Table& t, bool distributor, const Bytes& text) {
    // With the info field missing the width is 0, so any non-blank text counts as cut.
    return trim(text).size() > size_t(poolInfoWidth(t, distributor));
}

Status storePoolInfo(db::Table& t, bool distributor, const Bytes& text, const std::function<bool()>& lock) {
    // Blanks at the end are the field's filling, not text that is cut.
    const Bytes kept = trim(text).substr(0, size_t(poolInfoWidth(t, distributor)));
    return writeLocked(t, lock, [&] { t.put(infoField(distributor), Value(kept)); });
}

Bytes poolInfoForEdit(db::Table& t, bool distributor) { return trim(poolDetails(t, distributor).info); }

Bytes infoCutText(int width) {
    return cp(u8" Der Info-Text ist länger als ") + alltrim(str(double(width), 10, 0)) +
           cp(u8" Zeichen: gespeichert ist nur der Anfang!");
}

Status togglePoolDeleted(db::Table& t, const std::function<bool()>& lock) {
    return writeLocked(t, lock, [&t] {
        if (t.deleted()) t.recall();
        else t.deleteRecord();
    });
}

}  // namespace korvan::domain::pool
