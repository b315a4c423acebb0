// The article's record in the stocktaking file: lookup, stored counts, labels, margin.
#include "domain/counting/article.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/table/fieldcodec.h"
#include "platform/table/workarea.h"

namespace korvan::domain::counting {

db::Table& iv() { return db::area(stocktake::kStocktakingArea); }

// db::find is used instead of area, so a closed file commits nothing and raises nothing. Whatever
// commit raises comes back as the Status.
Status commitStocktaking() {
    return quietly([] {
        if (db::Table* t = db::find(stocktake::kStocktakingArea)) t->commit();
    });
}

count::Fields ivFields() { return count::Fields::of(iv()); }

Stored storeCount(const count::Fields& fields, const count::Change& change, count::Totals& totals, Value& history) {
    Stored stored;
    stored.status = quietly([&] { stored.outcome = count::apply(iv(), fields, change); });
    // The monitor takes the count only after the table write succeeded, so a failed write leaves
    // totals and history as they were.
    if (stored.status.ok()) stored.monitorChanged = count::addToMonitor(totals, history, stored.outcome);
    return stored;
}

RefusalMessage countRefusalMessage(Refusal refusal) {
    switch (refusal) {
    case Refusal::NegativeStock: return {cp(u8"Negativer Bestand ist nicht möglich!"), cp(u8"Bestands- Eingabe:")};
    case Refusal::TooLarge: return {cp(u8"Mengen-Eingabe zu groß !"), cp(u8"Mengen-Eingabe:")};
    default: return {};
    }
}

RefusalMessage correctionRefusalMessage(Refusal refusal) {
    return {refusal == Refusal::NegativeInput ? cp(u8"Negative Eingabe ist nicht möglich!")
                                              : cp(u8"Negativer Bestand ist nicht möglich!"),
            cp(u8"Bestands- Korrektur:")};
}

Corrected storeCorrection(uint32_t record, const count::Fields& fields, const Decimal& q) {
    Corrected r;
    db::Table& t = iv();
    r.status = quietly([&] {
        // goTo runs inside quietly, so a record it refuses is answered in the status and no
        // correction is applied.
        t.goTo(record);
        r.outcome = count::apply(t, fields, count::correctionOf(q));
    });
    // A correction reaches the disk at once, as every stored count does.
    if (r.status.ok() && r.outcome.stored()) r.status = commitStocktaking();
    return r;
}

Bytes DECPICT() {
    Bytes picture = "999999999";
    const int decimals = int(settings::INVDECI());
    // Eight decimals leave no whole digit (".99999999"); with nine or more there is no room for the
    // point at all and the picture stays whole.
    if (decimals > 0 && decimals <= 8) picture[std::size_t(8 - decimals)] = '.';
    return picture;
}

double RENDITE(double salesPrice, double purchasePrice) {
    db::Table& t = iv();
    double net = salesPrice;
    // Only an inclusive price (STINK) is reduced. Example: 119 with STSATZ 1 and INVSTS1 19 gives
    // 119 / 119 * 100 = 100 net. Any other class keeps the gross price.
    if (t.get("STINK").logical()) {
        const int vatClass = int(t.get("STSATZ").num());
        if (vatClass == 1) net = salesPrice / (100 + settings::INVSTS1()) * 100;
        if (vatClass == 2) net = salesPrice / (100 + settings::INVSTS2()) * 100;
    }
    return net - purchasePrice;
}

Bytes labelMessageTitle() { return cp(u8"Didavero Info:"); }

Status requestLabel() {
    const std::filesystem::path file = filePath(settings::INVQUELL(), "LLABEL.DBF");
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return Status::error(Status::Code::NotFound, cp(u8"Etiketten Datei nicht gefunden!"));
    db::Table& source = iv();
    const Value fields[] = {Value(settings::INVNAME()), source.get("ARTBEZ"), source.get("TEX1"),
                            source.get("ARTNUM"),       source.get("PREIS"),  source.get("EKPR")};
    // The merchandise program uses the queue at the same time: shared, and only for this append.
    if (!db::open(0, file, "LL", db::Share::Shared)) {
        // The stocktaking area is selected again on this early answer as well, as it is after the
        // write below.
        db::select(stocktake::kStocktakingArea);
        return Status::error(Status::Code::InUse, cp(u8"Etiketten Datei kann nicht geöffnet werden!"));
    }
    const int area = db::select();
    db::Table& ll = db::current();
    Status status = quietly([&] {
        const char* names[] = {"kopf", "artbez", "text1", "artnum", "preis", "ekpr"};
        // Each value is encoded for its field before the request is appended: one its field cannot
        // take (a number too wide, a value of another type) raises here, and the merchandise
        // program finds no label request without it.
        std::string scratch;
        for (int i = 0; i < 6; ++i)
            if (const int pos = ll.fieldPos(names[i])) {
                const db::FieldInfo& f = ll.field(pos);
                // The scratch buffer is resized to each field's width, because encode writes into
                // it only to check the value.
                scratch.resize(f.length);
                if (f.type != 'M') db::codec::encode(f, fields[i], scratch.data(), ll.path().string());
                else if (!fields[i].isText()) db::codec::typeError(f, fields[i], ll.path().string());
            }
        ll.appendBlank();
        for (int i = 0; i < 6; ++i)
            if (ll.fieldPos(names[i])) ll.put(names[i], fields[i]);
        ll.commit();
        ll.unlockAll();
    });
    // The queue is closed even after a failed write. A failed close is reported only when the
    // write itself succeeded, so the first failure wins.
    const Status closed = quietly([area] { db::close(area); });
    if (status.ok()) status = closed;
    db::select(stocktake::kStocktakingArea);
    if (!status.ok()) return status;
    // ETIKETT is raised by one only after the request reached the queue, and is stored with no
    // decimals.
    return quietly([&source] { source.put("ETIKETT", Value(source.get("ETIKETT").num() + 1, 0)); });
}

namespace {

// The copy for a storage location, raising what the table raises.
void appendLocationCopy(double location) {
    db::Table& t = iv();
    const int n = t.fieldCount();
    std::vector<Value> values;
    values.reserve(std::size_t(n));
    // All values, and the deleted mark, are read before appendBlank moves to the new record. The
    // copy gets them, then its own location and zeroed counts.
    for (int i = 1; i <= n; ++i) values.push_back(t.get(i));
    const bool deleted = t.deleted();
    t.appendBlank();
    for (int i = 1; i <= n; ++i) t.put(i, values[std::size_t(i - 1)]);
    if (deleted) t.deleteRecord();
    t.put("LAORT", Value(location, 0));
    count::apply(t, count::Fields::of(t), count::zeroed());
}

// seekArticle's steps, raising what the table raises.
bool seekArticleRecord(const Bytes& code, double location) {
    db::Table& t = iv();
    t.setOrder(1);
    const Bytes artnum = padr(code, 20);
    // The seek alone is not taken as a hit: the found record's ARTNUM must equal the code padded
    // to 20 characters, otherwise the answer is a miss.
    if (!t.seek(code) || t.get("ARTNUM").text() != artnum) return false;
    if (settings::INVLORT()) {
        const uint32_t first = t.recNo();
        const double held = t.get("LAORT").num();
        // A record without a location (0) is claimed for this one. A record at another location
        // leads to a search for the location's own record, and failing that, the first record is
        // made current again and copied for this location.
        if (held == 0) {
            t.put("LAORT", Value(location, 0));
        } else if (held != location) {
            if (!seekLocationRecord(artnum, location)) {
                t.goTo(first);
                appendLocationCopy(location);
            }
        }
    }
    return true;
}

}  // namespace

Status copyForLocation(double location) {
    return quietly([location] { appendLocationCopy(location); });
}

bool seekLocationRecord(const Bytes& artnum20, double location) {
    db::Table& t = iv();
    t.setOrder(1);
    // The key in order 1 is the padded number followed by str(location, 3). On a miss, the number
    // alone is sought, so the article's first record is current.
    if (t.seek(artnum20 + str(location, 3))) return true;
    t.seek(artnum20);
    return false;
}

ArticleSeek seekArticle(const Bytes& code, double location) {
    ArticleSeek r;
    r.status = quietly([&] { r.found = seekArticleRecord(code, location); });
    // This keeps the header's rule that a failed status always comes with found false.
    if (!r.status.ok()) r.found = false;
    return r;
}

std::optional<Bytes> followSecondCode(int width) {
    db::Table& t = iv();
    // The record is remembered before the seek because a failed seek moves the file; a blank
    // EANCD2 is answered empty without seeking.
    const uint32_t rec = t.recNo();
    const Bytes ean = t.get("EANCD2").text();
    if (isEmptyText(ean)) return std::nullopt;
    if (t.seek(padr(ean, width))) return ean;
    t.goTo(rec);
    return std::nullopt;
}

Decimal prefixQuantity(const Bytes& code, std::size_t prefixLength) {
    // A prefix as long as the code or longer leaves nothing to read, and the answer is 0.
    const Bytes rest = prefixLength < code.size() ? code.substr(prefixLength, 10) : Bytes();
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') ++i;
    std::size_t end = i;
    if (end < rest.size() && (rest[end] == '-' || rest[end] == '+')) ++end;
    bool digits = false, point = false;
    // Example: prefix length 1 on "Q  12.5X" gives the rest "  12.5X". The blanks are skipped,
    // "12.5" is read and "X" ends it. A second point also ends the number.
    while (end < rest.size()) {
        const char c = rest[end];
        if (std::isdigit(static_cast<unsigned char>(c))) digits = true;
        else if (c == '.' && !point) point = true;
        else break;
        ++end;
    }
    // A sign or point without digits, such as "-.", gives 0.
    if (!digits) return {};
    return Decimal::ofField(std::string_view(rest).substr(i, end - i), 0);
}

Decimal typedQuantity(std::string_view shown) {
    Bytes number;
    bool negative = false, point = false;
    for (const char c : shown) {
        if (c == '-') {
            negative = true;
        } else if ((c == '.' && !point) || (c >= '0' && c <= '9')) {
            point = point || c == '.';
            number += c;
        }
    }
    // A text made only of signs or points, such as "-", is 0.
    if (number.find_first_of("0123456789") == Bytes::npos) return {};
    const Decimal q = Decimal::ofField(number, 0);
    return negative ? -q : q;
}

}  // namespace korvan::domain::counting
