#include "domain/stocktake/finishing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/table/dbfio.h"
#include "platform/table/fieldcodec.h"
#include "platform/table/ntxorder.h"
#include "platform/table/recordcopy.h"
#include "platform/table/workarea.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::domain::stocktake {

namespace {

// Why a value cannot go into a field of the stock file as its header declares it; empty when it fits.
Bytes misfit(const db::FieldInfo& f, const Value& v) {
    switch (f.type) {
    case 'N':
    case 'F': {
        if (!v.isNumber()) return cp(u8"kein Zahlenwert");
        char buf[300];
        if (f.length >= sizeof buf || !db::io::formatNumber(v.num(), f.length, f.decimals, buf)) {
            char text[120];
            std::snprintf(text, sizeof text, "%.2f passt nicht in %d Stellen mit %d Dezimalen", v.num(), int(f.length),
                          int(f.decimals));
            return text;
        }
        return {};
    }
    case 'C':
        if (!v.isText()) return cp(u8"kein Text");
        if (trim(v.text()).size() > f.length)
            return "\"" + trim(v.text()) + cp(u8"\" ist länger als ") + std::to_string(f.length) + " Zeichen";
        return {};
    case 'L': return v.isLogical() ? Bytes() : cp(u8"kein logischer Wert");
    case 'D': return v.isDate() ? Bytes() : cp(u8"kein Datum");
    default: return cp(u8"Feldtyp ") + Bytes(1, f.type) + cp(u8" wird nicht beschrieben");
    }
}

// The writes of one article, checked before any of them is made. A value is encoded for its
// field once, when it is checked, and its bytes are written; one the encoding does not take
// goes through put (which reports it).
struct Writes {
    struct Item {
        int pos;
        Value value;
        size_t at;  // its bytes in encoded, npos when it goes through put
    };
    db::Table& t;
    std::vector<Item> items;
    Bytes problem;
    Bytes encoded;

    void clear() {
        items.clear();
        problem.clear();
        encoded.clear();
    }

    void add(std::string_view name, Value v) { add(name, t.fieldPos(name), std::move(v)); }
    // The same with the field's position looked up before (0: the stock file lacks it).
    void add(std::string_view name, int pos, Value v) {
        if (!problem.empty()) return;
        if (!pos) {
            problem = cp(u8"Feld ") + Bytes(name) + cp(u8" fehlt in der Lagerdatei");
            return;
        }
        const db::FieldInfo& f = t.field(pos);
        if ((f.type == 'N' || f.type == 'F') && v.isNumber() && f.length < 300) {
            // A number is checked by its encoding: what fits is encoded once.
            const size_t at = encoded.size();
            encoded.resize(at + f.length);
            if (db::io::formatNumber(v.num(), f.length, f.decimals, encoded.data() + at)) {
                items.push_back({pos, Value(), at});
                return;
            }
            encoded.resize(at);
        }
        const Bytes why = misfit(f, v);
        if (!why.empty()) {
            problem = cp(u8"Feld ") + f.name + ": " + why;
            return;
        }
        const size_t at = encoded.size();
        encoded.resize(at + f.length);
        if (db::codec::encodeQuietly(f, v, encoded.data() + at) == db::codec::Encoded::Done) {
            items.push_back({pos, Value(), at});
        } else {
            encoded.resize(at);
            items.push_back({pos, std::move(v), Bytes::npos});
        }
    }
    // The value a field of another table holds, given by its bytes (not a memo field): the same
    // as add() with the decoded value. A number into a number field and a text into a text field
    // that fit go in without the value.
    void addBytes(std::string_view name, int pos, const db::FieldInfo& from, std::string_view raw) {
        if (!problem.empty()) return;
        if (pos) {
            const db::FieldInfo& f = t.field(pos);
            const size_t at = encoded.size();
            if ((from.type == 'N' || from.type == 'F') && (f.type == 'N' || f.type == 'F') && f.length < 300) {
                encoded.resize(at + f.length);
                if (db::io::formatNumber(db::io::parseNumber(raw), f.length, f.decimals, encoded.data() + at)) {
                    items.push_back({pos, Value(), at});
                    return;
                }
                encoded.resize(at);
            } else if (from.type == 'C' && f.type == 'C') {
                size_t used = raw.size();
                while (used > 0 && raw[used - 1] == ' ') --used;
                if (used <= f.length) {
                    const size_t n = std::min<size_t>(raw.size(), f.length);
                    encoded.append(raw.substr(0, n));
                    encoded.append(f.length - n, ' ');
                    items.push_back({pos, Value(), at});
                    return;
                }
            }
        }
        add(name, pos, db::codec::decode(from, raw));
    }
    void write() {
        for (const Item& i : items) {
            if (i.at == Bytes::npos)
                t.put(i.pos, i.value);
            else
                t.putRaw(i.pos, std::string_view(encoded).substr(i.at, t.field(i.pos).length));
        }
    }
};

Bytes problemLine(std::string_view artnum, std::string_view why) {
    return cp(u8"Artikel ") + trim(artnum) + ": " + Bytes(why);
}

}  // namespace

bool attachTempOrder(db::Table& stock, const fs::path& folder, const std::function<void(uint32_t)>& advance) {
    stock.clearOrders();
    db::NtxOrderSpec def;
    def.file = folderFile(folder, utf8Of(kTempOrderName) + u8".NTX");
    def.keyText = Bytes(kStockAlias) + "->artnum";
    db::NtxProgress progress;
    if (advance) progress = [&](size_t, uint32_t recno, uint32_t) { advance(recno); };
    db::OrderPtr order = db::NtxOrder::create(stock, def, progress);
    if (!order) return false;
    stock.addOrder(std::move(order));
    stock.setOrder(1);
    return true;
}

StockBackup backupStockFile(db::Table& stock, const fs::path& startFolder,
                             const std::function<void(uint32_t)>& advance) {
    StockBackup result;
    uint32_t reached = 0;
    result.status = quietly([&] {
                const fs::path folder = saveFolder(startFolder);
                std::error_code ec;
                if (!fs::is_directory(folder, ec)) {
                    fs::create_directories(folder, ec);
                    if (ec || !fs::is_directory(folder)) {
                        ErrorRecord e;
                        e.genCode = gen::Create;
                        e.subSystem = "BASE";
                        e.operation = "MAKEDIR";
                        e.description = "Fehler beim Anlegen: " + narrowUtf8(germanReason(ec));
                        e.fileName = folder.string();
                        raiseError(e);
                        return;
                    }
                }
                const fs::path target = folderFile(folder, stock.path().filename().u8string());
                const int previous = stock.setOrder(0);
                stock.goTop();
                db::CopyOptions options;
                options.advance = [&](uint32_t recno) {
                    reached = recno;
                    if (advance) advance(recno);
                };
                stock.copyTo(target, options);
                stock.setOrder(previous);
    });
    if (result.status) return result;
    result.failure.error = result.status.failure.value_or(ErrorRecord{});
    // The record the copy had reached: the one after the last copied, or the last.
    const uint32_t count = stock.recCount();
    const uint32_t at = reached < count ? reached + 1 : reached;
    if (at) {
        stock.goTo(at);
        if (int pos = stock.fieldPos("artnum")) result.failure.artnum = Bytes(stock.raw(pos));
    }
    return result;
}

void markAllDeleted(db::Table& stock, const std::function<void(uint32_t)>& advance) {
    if (!stock.shared() && !stock.hasFilter()) {
        // The stock file is ours alone: the marks go in in large blocks.
        stock.changeRecords([&](uint32_t recno, char* image) {
            const bool change = image[0] != '*';
            image[0] = '*';
            if (advance) advance(recno);
            return change;
        });
        return;
    }
    const int previous = stock.setOrder(0);
    uint32_t n = 0;
    for (stock.goTop(); !stock.eof(); stock.skip(1)) {
        ++n;
        stock.lockRecord();
        stock.deleteRecord();
        stock.unlockRecord(stock.recNo());
        if (advance) advance(n);
    }
    stock.setOrder(previous);
}

void zeroAllStock(db::Table& stock, Problems& problems, const std::function<void(uint32_t)>& advance) {
    const int previous = stock.setOrder(0);
    const int artnum = stock.fieldPos("artnum");
    const int abga = stock.fieldPos("abga");
    const int zuga = stock.fieldPos("zuga");
    // Numbers into a number field: the issues formatted for the receipts' field once, written as
    // those bytes (what the value's write gives); a number that does not fit goes the way below.
    const bool numbers = abga && zuga && std::string_view("NF").find(stock.field(abga).type) != std::string_view::npos &&
                         std::string_view("NF").find(stock.field(zuga).type) != std::string_view::npos;
    char formatted[256];
    if (numbers && !stock.shared() && !stock.hasFilter()) {
        // The stock file is ours alone: the receipts go in in large blocks. A number that does
        // not fit leaves its record as it was and is reported, as the way below reports it.
        const db::FieldInfo& from = stock.field(abga);
        const db::FieldInfo& to = stock.field(zuga);
        stock.changeRecords([&](uint32_t recno, char* image) {
            bool change = false;
            if (db::io::formatNumber(db::io::parseNumber(std::string_view(image + from.offset, from.length)), to.length,
                                     to.decimals, formatted)) {
                change = std::memcmp(image + to.offset, formatted, to.length) != 0;
                std::memcpy(image + to.offset, formatted, to.length);
            } else {
                Writes w{stock, {}, {}, {}};
                w.add("zuga", zuga, db::codec::decode(from, std::string_view(image + from.offset, from.length)));
                const db::FieldInfo* number = artnum ? &stock.field(artnum) : nullptr;
                if (!w.problem.empty())
                    problems.push_back(
                    problemLine(number ? std::string_view(image + number->offset, number->length) : std::string_view(),
                                w.problem));
            }
            if (advance) advance(recno);
            return change;
        });
        stock.setOrder(previous);
        return;
    }
    uint32_t n = 0;
    for (stock.goTop(); !stock.eof(); stock.skip(1)) {
        ++n;
        if (numbers && db::io::formatNumber(stock.num(abga), stock.field(zuga).length, stock.field(zuga).decimals,
                                            formatted)) {
            stock.lockRecord();
            stock.putRaw(zuga, std::string_view(formatted, stock.field(zuga).length));
            stock.unlockRecord(stock.recNo());
            if (advance) advance(n);
            continue;
        }
        Writes w{stock, {}, {}, {}};
        w.add("zuga", zuga, abga ? stock.get(abga) : Value());
        if (!w.problem.empty()) {
            problems.push_back(problemLine(artnum ? stock.raw(artnum) : std::string_view(), w.problem));
        } else {
            stock.lockRecord();
            w.write();
            stock.unlockRecord(stock.recNo());
        }
        if (advance) advance(n);
    }
    stock.setOrder(previous);
}

namespace {

// The stock file's fields the transfer writes, looked up once.
struct StockFields {
    struct Field {
        std::string_view name;
        int pos;
    };
    explicit StockFields(db::Table& t) : t_(t) {}
    Field operator()(std::string_view name) const { return {name, t_.fieldPos(name)}; }
    db::Table& t_;
};

// The stock record of each article through the temporary order, for articles that come in the
// order's key order: a cursor walks the order alongside them (a merge of two sorted runs) instead
// of a seek for each. An article that comes out of that order is sought.
class StockCursor {
public:
    StockCursor(db::Table& stock, db::Order* order) : stock_(stock), order_(order) {}

    // Makes the first record with exactly this key (as long as the order's keys) current, as a
    // seek does; false and the end of the file when there is none.
    bool find(const Bytes& key) {
        if (!placed_ || key < last_) return seek(key);
        last_ = key;
        if (!atEnd_) {
            stock_.goTo(at_);
            while (!stock_.eof()) {
                const std::string current = order_->keyOf(stock_.recNo(), stock_.record());
                if (current.size() != key.size()) return seek(key);
                const int c = current.compare(key);
                if (c == 0) {
                    at_ = stock_.recNo();
                    return true;
                }
                if (c > 0) {
                    at_ = stock_.recNo();
                    stock_.goTo(stock_.recCount() + 1);
                    return false;
                }
                stock_.skip(1);
            }
            atEnd_ = true;
        }
        stock_.goTo(stock_.recCount() + 1);
        return false;
    }
    // The current record was written, or appended with the key sought last: the walk goes on
    // from it.
    void keep() {
        at_ = stock_.recNo();
        atEnd_ = false;
    }

private:
    bool seek(const Bytes& key) {
        last_ = key;
        placed_ = stock_.seek(key);
        at_ = stock_.recNo();
        atEnd_ = false;
        return placed_;
    }

    db::Table& stock_;
    db::Order* order_;
    bool placed_ = false;  // at_ is the first record whose key is not below the key sought last
    bool atEnd_ = false;   // ... and every key is below it
    Bytes last_;
    uint32_t at_ = 0;
};

// A list of plain records in memory taken from the system in large pages (NtxMemory), for the
// lists of a pass over every record: filled with a few page faults instead of thousands.
template <class T>
class LargeList {
public:
    explicit LargeList(size_t capacity) : memory_(std::max<size_t>(capacity, 1) * sizeof(T)), capacity_(capacity) {}
    bool push(const T& v) {
        if (size_ == capacity_) return false;
        std::memcpy(memory_.data() + size_ * sizeof(T), &v, sizeof(T));
        ++size_;
        return true;
    }
    T* begin() { return reinterpret_cast<T*>(memory_.data()); }
    T* end() { return begin() + size_; }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return begin()[i]; }

private:
    db::NtxMemory memory_;
    size_t capacity_;
    size_t size_ = 0;
};

}  // namespace

TransferResult transferCounts(db::Table& iv, db::Table& stock, const FinishOptions& options,
                              const std::function<void(uint32_t)>& advance) {
    TransferResult result;
    const int artnum = iv.fieldPos("ARTNUM");
    const int ivstk = iv.fieldPos("IVSTK");
    const int ivkor = iv.fieldPos("IVkor");
    const int ivArtbez = iv.fieldPos("ARTBEZ");
    const int stockArtnum = stock.fieldPos("artnum");
    const bool hasPicture = stock.fieldPos("IBILD1") > 0;
    db::Order* order = stock.order(stock.currentOrder());
    const size_t keyLength = order ? size_t(order->keyLength()) : 0;

    // The stocktaking record's values and the stock file's fields, by position.
    auto ivValue = [&iv](int pos, std::string_view name) { return pos ? iv.get(pos) : iv.get(name); };
    const int ivEkpr = iv.fieldPos("EKPR"), ivPreis = iv.fieldPos("PREIS"), ivSuchcod = iv.fieldPos("SUCHCOD"),
              ivWgrupp = iv.fieldPos("WGRUPP"), ivStsatz = iv.fieldPos("Stsatz"), ivStink = iv.fieldPos("Stink"),
              ivWeb = iv.fieldPos("WebArtikel"), ivAbga = iv.fieldPos("ABGA"), ivPicture = iv.fieldPos("IBild1");
    const StockFields field(stock);
    const StockFields::Field fArtnum = field("artnum"), fArtbez = field("artbez"), fEkpr = field("ekpr"),
                             fPreis = field("preis"), fSuchcod = field("suchcod"), fWgrupp = field("wgrupp"),
                             fEkdat = field("ekdat"), fEinzel = field("einzel"), fStsatz = field("stsatz"),
                             fStink = field("stink"), fWeb = field("webartikel"), fZuga = field("zuga"),
                             fAbga = field("abga"), fVjabga = field("vjabga"), fKond = field("kond"),
                             fPicture = field("IBILD1");
    auto add = [](Writes& w, const StockFields::Field& f, Value v) { w.add(f.name, f.pos, std::move(v)); };
    // The writes of one article, checked before any of them is made (kept from one article to the
    // next, so that their room is kept too).
    Writes create{stock, {}, {}, {}}, update{stock, {}, {}, {}};
    // The receipts are the counted total plus the stock record's issues.
    const bool issuesKept = !options.receiptsOnly && !options.resetIssues;

    // The writes of the current article (the stocktaking file on its last record). With
    // receiptsLater the receipts are left out: receiptsAt then tells after how many of update's
    // items they belong, and problemBefore whether update had a problem before them.
    size_t receiptsAt = 0;
    bool problemBefore = false;
    // A value of the stocktaking record into a field of the stock file.
    auto addIv = [&](Writes& w, const StockFields::Field& f, int ivPos, std::string_view ivName) {
        if (ivPos && iv.field(ivPos).type != 'M')
            w.addBytes(f.name, f.pos, iv.field(ivPos), iv.raw(ivPos));
        else
            add(w, f, ivValue(ivPos, ivName));
    };
    auto fill = [&](const Bytes& wanted, bool found, double total, double issues, bool receiptsLater) {
        create.clear();
        if (!found) {
            add(create, fArtnum, Value(wanted));
            addIv(create, fArtbez, ivArtbez, "ARTBEZ");
            addIv(create, fEkpr, ivEkpr, "EKPR");
            addIv(create, fPreis, ivPreis, "PREIS");
            addIv(create, fSuchcod, ivSuchcod, "SUCHCOD");
            addIv(create, fWgrupp, ivWgrupp, "WGRUPP");
            add(create, fEkdat, Value(today()));
            add(create, fEinzel, Value(Bytes("N")));
            addIv(create, fStsatz, ivStsatz, "Stsatz");
            addIv(create, fStink, ivStink, "Stink");
        }
        update.clear();
        addIv(update, fWeb, ivWeb, "WebArtikel");
        const Value counted(total, 2);
        if (options.receiptsOnly) {
            add(update, fZuga, counted);
        } else if (options.resetIssues) {
            addIv(update, fVjabga, ivAbga, "ABGA");
            add(update, fZuga, counted);
            add(update, fAbga, Value(0.0, 2));
        } else if (receiptsLater) {
            receiptsAt = update.items.size();
            problemBefore = !update.problem.empty();
        } else {
            add(update, fZuga, Value(issues + total, 2));
        }
        if (options.passPrices) {
            addIv(update, fEkpr, ivEkpr, "EKPR");
            addIv(update, fPreis, ivPreis, "PREIS");
            add(update, fKond, Value(0.0, 2));
        }
        if (hasPicture) addIv(update, fPicture, ivPicture, "IBild1");
    };

    // Walks the articles of the stocktaking file (order 1, its filter, from the top): visit gets
    // each article's number and counted total, the file standing on the article's last record.
    // An answer false from visit ends the walk, and the walk answers false.
    // The checked writes of an article no stock record has: a new record, created and updated.
    auto appendArticle = [&] {
        stock.appendBlank();
        create.write();
        ++result.appended;
        stock.lockRecord();
        if (stock.deleted()) stock.recall();
        update.write();
        stock.unlockAll();
    };

    auto eachArticle = [&](const std::function<bool(const Bytes& number, double total)>& visit) {
        iv.setOrder(1);
        iv.goTop();
        while (!iv.eof()) {
            // One article: its records follow each other in order 1, one per location.
            const Bytes number(iv.raw(artnum));
            double total = 0;
            uint32_t last = 0;
            while (!iv.eof() && iv.raw(artnum) == number) {
                total += iv.num(ivstk) - iv.num(ivkor);
                last = iv.recNo();
                iv.skip(1);
            }
            // The record after the run is where the next article begins: going back there later
            // keeps the order's place (a skip from the last record would seek it anew).
            const uint32_t after = iv.eof() ? iv.recCount() + 1 : iv.recNo();
            iv.goTo(last);
            // An import's mark stays in the stocktaking file: it is not written into the stock file.
            if (isImportMark(number, iv.raw(ivArtbez))) {
                iv.goTo(after);
                continue;
            }
            if (advance) advance(result.articles);
            if (!visit(number, total)) return false;
            ++result.articles;
            iv.goTo(after);
        }
        return true;
    };

    // An exclusive stock file under the temporary order, its keys the stock records' numbers:
    // the writes of every article are worked out first as if its record were found, without
    // touching the stock file; one pass over the stock file in record order then finds the
    // articles by their records' numbers (the lowest record of a number is the one the order
    // yields first) and writes them; the articles no record has are appended afterwards, in
    // their order. The files end as the article-by-article way below leaves them. Where that way
    // could end differently (a number two articles share, a value only put can write) the
    // transfer goes that way instead, before anything was written.
    const bool numberKeys = order && stockArtnum && stock.field(stockArtnum).type == 'C' &&
                            stock.field(stockArtnum).length == keyLength && keyLength > 0 &&
                            sameName(order->fileName(), kTempOrderName) && order->holdsEveryRecord() &&
                            (sameName(order->keyText(), "ARTNUM") ||
                             sameName(order->keyText(), stock.alias() + "->ARTNUM"));
    const bool receiptsAreNumbers =
        fZuga.pos && std::string_view("NF").find(stock.field(fZuga.pos).type) != std::string_view::npos;
    // What the pass holds for each stocktaking record at most: its place, total and key, and the
    // bytes of the fields it writes. A stocktaking file that would need more than kPlanBytes
    // goes article by article, which holds next to nothing.
    constexpr size_t kPlanBytes = size_t(64) << 20;
    size_t perArticle = 32 + keyLength;
    for (const StockFields::Field* f : {&fWeb, &fZuga, &fVjabga, &fAbga, &fEkpr, &fPreis, &fKond, &fPicture})
        if (f->pos) perArticle += stock.field(f->pos).length;
    if (numberKeys && !stock.shared() && !stock.readOnly() && !stock.hasFilter() &&
        (!issuesKept || receiptsAreNumbers) && size_t(iv.recCount()) * perArticle <= kPlanBytes) {
        struct Article {
            uint32_t article;  // its place in the walk
            uint32_t last;     // its last stocktaking record
            double total;      // the counted total
            int32_t problem;   // -1, or a problem of its writes to a found record (in texts)
            bool waits;        // issues kept: the problem comes after the receipts, which go first
        };
        const size_t most = iv.recCount();
        LargeList<Article> articles(most);
        db::NtxMemory keys(std::max<size_t>(most, 1) * keyLength);  // each article's key, as the order has it
        db::NtxMemory bytes;  // the encoded writes to each article's found record
        size_t encodedSize = 0;
        std::vector<std::pair<int, size_t>> layout;  // those writes: field, place
        size_t layoutReceiptsAt = 0;
        std::vector<Bytes> texts;
        struct Unfound {
            uint32_t article;
            uint32_t last;
            double total;
            bool operator<(const Unfound& o) const { return article < o.article; }
        };
        std::vector<Unfound> unkeyed;  // articles whose numbers are longer than a key
        std::vector<std::pair<uint32_t, Bytes>> problems;    // place, line
        bool ascending = true;
        uint32_t place = 0;
        const bool planned = eachArticle([&](const Bytes& number, double total) {
            const uint32_t article = place++;
            const Bytes wanted = trim(number);
            if (wanted.size() > keyLength) {
                unkeyed.push_back({article, iv.recNo(), total});
                return true;
            }
            fill(wanted, true, total, 0.0, issuesKept);
            if (!std::all_of(update.items.begin(), update.items.end(),
                             [](const Writes::Item& i) { return i.at != Bytes::npos; }))
                return false;
            const size_t n = articles.size();
            if (n == most) return false;
            char* key = keys.data() + n * keyLength;
            std::memcpy(key, wanted.data(), wanted.size());
            std::memset(key + wanted.size(), ' ', keyLength - wanted.size());
            if (n && std::memcmp(key - keyLength, key, keyLength) >= 0) ascending = false;
            Article a{article, iv.recNo(), total, -1, false};
            if (!update.problem.empty()) {
                a.problem = int32_t(texts.size());
                a.waits = issuesKept && !problemBefore;
                texts.push_back(update.problem);
            } else {
                if (!encodedSize) {
                    encodedSize = std::max<size_t>(update.encoded.size(), 1);
                    bytes = db::NtxMemory(most * encodedSize);
                    for (const Writes::Item& i : update.items) layout.emplace_back(i.pos, i.at);
                    layoutReceiptsAt = receiptsAt;
                }
                if (update.items.size() != layout.size() || receiptsAt != layoutReceiptsAt ||
                    std::max<size_t>(update.encoded.size(), 1) != encodedSize)
                    return false;
                for (size_t k = 0; k < layout.size(); ++k)
                    if (update.items[k].pos != layout[k].first || update.items[k].at != layout[k].second) return false;
                std::memcpy(bytes.data() + n * encodedSize, update.encoded.data(), update.encoded.size());
            }
            return articles.push(a);
        });
        // The articles in key order (as they come, mostly); two with one number go the way below.
        const size_t count = articles.size();
        LargeList<uint32_t> sorted(ascending ? 0 : count);
        auto keyOf = [&](uint32_t i) { return std::string_view(keys.data() + size_t(i) * keyLength, keyLength); };
        bool distinct = planned;
        if (planned && !ascending) {
            for (uint32_t i = 0; i < count; ++i) sorted.push(i);
            std::sort(sorted.begin(), sorted.end(), [&](uint32_t x, uint32_t y) { return keyOf(x) < keyOf(y); });
            for (size_t k = 1; k < count && distinct; ++k) distinct = keyOf(sorted[k - 1]) != keyOf(sorted[k]);
        }
        if (distinct) {
            auto at = [&](size_t k) { return ascending ? uint32_t(k) : sorted[k]; };
            std::vector<bool> written(count);
            const db::FieldInfo& numberField = stock.field(stockArtnum);
            const db::FieldInfo* issuesField = fAbga.pos ? &stock.field(fAbga.pos) : nullptr;
            Writes receipts{stock, {}, {}, {}};
            std::string lastKey;
            size_t next = 0;
            bool placed = false;
            stock.changeRecords([&](uint32_t, char* image) {
                const std::string_view key(image + numberField.offset, keyLength);
                // The first article whose key is not below this record's: walked to along rising
                // numbers, sought for a number out of order.
                if (!placed || key < std::string_view(lastKey)) {
                    size_t lo = 0, hi = count;
                    while (lo < hi) {
                        const size_t mid = lo + (hi - lo) / 2;
                        if (keyOf(at(mid)) < key)
                            lo = mid + 1;
                        else
                            hi = mid;
                    }
                    next = lo;
                    placed = true;
                } else {
                    while (next < count && keyOf(at(next)) < key) ++next;
                }
                lastKey.assign(key);
                if (next >= count || keyOf(at(next)) != key || written[at(next)]) return false;
                const uint32_t i = at(next);
                written[i] = true;
                const Article& a = articles[i];
                Bytes problem = a.problem >= 0 && !a.waits ? texts[size_t(a.problem)] : Bytes();
                if (problem.empty() && issuesKept) {
                    receipts.clear();
                    const double issues =
                        issuesField ? db::io::parseNumber(std::string_view(image + issuesField->offset, issuesField->length))
                                    : 0.0;
                    add(receipts, fZuga, Value(issues + a.total, 2));
                    problem = receipts.problem;
                }
                if (problem.empty() && a.problem >= 0) problem = texts[size_t(a.problem)];
                if (!problem.empty()) {
                    problems.emplace_back(a.article, problemLine(key, problem));
                    return false;
                }
                bool change = false;
                auto put = [&](int pos, const char* from) {
                    const db::FieldInfo& into = stock.field(pos);
                    if (std::memcmp(image + into.offset, from, into.length) == 0) return;
                    std::memcpy(image + into.offset, from, into.length);
                    change = true;
                };
                if (image[0] == '*') {
                    image[0] = ' ';
                    change = true;
                }
                const char* encoded = bytes.data() + size_t(i) * encodedSize;
                for (size_t k = 0; k <= layout.size(); ++k) {
                    if (issuesKept && k == layoutReceiptsAt) put(receipts.items[0].pos, receipts.encoded.data());
                    if (k < layout.size()) put(layout[k].first, encoded + layout[k].second);
                }
                return change;
            }, true);
            // The articles no stock record has, in their order: appended as the way below does.
            std::vector<Unfound> added;
            for (size_t i = 0; i < count; ++i)
                if (!written[i]) added.push_back({articles[i].article, articles[i].last, articles[i].total});
            std::vector<Unfound> all;
            std::merge(added.begin(), added.end(), unkeyed.begin(), unkeyed.end(), std::back_inserter(all));
            for (const Unfound& u : all) {
                iv.goTo(u.last);
                const Bytes number(iv.raw(artnum));
                fill(trim(number), false, u.total, 0.0, false);
                const Bytes& problem = !create.problem.empty() ? create.problem : update.problem;
                if (!problem.empty()) {
                    problems.emplace_back(u.article, problemLine(number, problem));
                } else if (!stock.lockFile()) {
                    problems.emplace_back(u.article, problemLine(number, cp(u8"die Lagerdatei lässt sich nicht sperren")));
                } else {
                    appendArticle();
                }
            }
            // The stocktaking file at its end, as after the walk.
            iv.goTo(iv.recCount() + 1);
            std::stable_sort(problems.begin(), problems.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            for (auto& problem : problems) result.problems.push_back(std::move(problem.second));
            stock.commit();
            return result;
        }
        // Nothing was written: the articles go the way below from the first one again.
        result = TransferResult{};
    }

    // Article by article: each one's stock record sought through the order and written.
    StockCursor cursor(stock, order);
    eachArticle([&](const Bytes& number, double total) {
        // The stock record: the first one the temporary order yields with exactly this number.
        const Bytes wanted = trim(number);
        bool found = false;
        if (stockArtnum && order && wanted.size() <= keyLength && cursor.find(padr(wanted, int(keyLength))))
            found = trim(stock.raw(stockArtnum)) == wanted;
        fill(wanted, found, total, found && fAbga.pos ? stock.num(fAbga.pos) : 0.0, false);

        const Bytes& problem = !create.problem.empty() ? create.problem : update.problem;
        if (!problem.empty()) {
            result.problems.push_back(problemLine(number, problem));
        } else if (!found && !stock.lockFile()) {
            result.problems.push_back(problemLine(number, cp(u8"die Lagerdatei lässt sich nicht sperren")));
        } else {
            if (!found) {
                appendArticle();
            } else {
                stock.lockRecord();
                if (stock.deleted()) stock.recall();
                update.write();
                stock.unlockAll();
            }
            cursor.keep();
        }
        return true;
    });
    stock.commit();
    return result;
}

FinishResult finishStocktaking(const fs::path& stockFile, const fs::path& dataFolder, const fs::path& startFolder,
                               uint32_t articles, const FinishOptions& options, const FinishHooks& hooks) {
    FinishResult result;
    auto step = [&](const Bytes& caption) {
        if (hooks.step) hooks.step(caption);
    };
    auto restart = [&](uint32_t maximum, uint32_t every) {
        if (hooks.restart) hooks.restart(maximum, every);
    };
    std::error_code ec;
    if (!fs::is_regular_file(stockFile, ec)) {
        result.outcome = FinishOutcome::NoStockFile;
        return result;
    }
    if (!db::open(kStockArea, stockFile, kStockAlias, db::Share::Exclusive, false)) {
        // Refused: the stock file and its index file stay as they are.
        result.outcome = FinishOutcome::Refused;
        return result;
    }
    ScopeExit closeStock([] { db::close(kStockArea); });
    db::Table& stock = db::area(kStockArea);
    restart(stock.recCount(), 100);
    step(cp(u8"Artikelpool wird Indiziert ..."));
    if (!attachTempOrder(stock, dataFolder, hooks.advance)) {
        result.outcome = FinishOutcome::NoTempOrder;
        return result;
    }
    step(cp(u8"Lager Datei ") + stockFileText() + cp(u8" wird gesichert ..."));
    restart(stock.recCount(), 100);
    StockBackup backup = backupStockFile(stock, startFolder, hooks.advance);
    if (!backup) {
        result.failure = std::move(backup.failure);
        // Without a complete backup the stock file is not changed.
        result.outcome = FinishOutcome::NotSaved;
        return result;
    }
    // The merchandise program's index would go stale with our writes; it builds it anew. Until
    // here nothing of the stock file has changed.
    fs::remove(stockIndexPath(), ec);
    Problems problems;
    if (options.deleteUncounted) {
        step(cp(u8"Löschmarken werden gesetzt ..."));
        restart(stock.recCount(), 100);
        markAllDeleted(stock, hooks.advance);
    }
    if (options.zeroUncounted) {
        step(cp(u8"Bestand wird auf 0 gesetzt ..."));
        restart(stock.recCount(), 100);
        zeroAllStock(stock, problems, hooks.advance);
    }
    step(cp(u8"Didavero-Werte werden an Lager übergeben"));
    restart(articles, 10);
    db::select(kStocktakingArea);
    result.transfer = transferCounts(db::area(kStocktakingArea), stock, options, hooks.advance);
    problems.insert(problems.end(), result.transfer.problems.begin(), result.transfer.problems.end());
    result.transfer.problems = std::move(problems);
    result.outcome = FinishOutcome::Finished;
    return result;
}

}  // namespace korvan::domain::stocktake
