#include "domain/stocktake/finishing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/table/dbfio.h"
#include "platform/table/fieldcodec.h"
#include "platform/table/memofile.h"
#include "platform/table/ntxorder.h"
#include "platform/table/recordcopy.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

namespace {

// A number as a problem text shows it: every digit of its decimal text, at least two decimals.
Bytes shownNumber(std::string_view text) {
    Bytes shown(text);
    const size_t point = shown.find('.');
    if (point == Bytes::npos) shown += ".00";
    else if (shown.size() - point < 3) shown.append(3 - (shown.size() - point), '0');
    // Zeros beyond the second decimal say nothing.
    const size_t keep = shown.find('.') + 3;
    while (shown.size() > keep && shown.back() == '0') shown.pop_back();
    return shown;
}
Bytes shownNumber(const Decimal& n) {
    if (n.tooLarge()) return cp(u8"eine Zahl von mehr als 38 Stellen");
    char text[Decimal::kTextSize];
    return shownNumber(n.text(text));
}
Bytes shownNumber(double n) {
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, n, std::chars_format::fixed);
    return r.ec == std::errc() ? shownNumber(std::string_view(text, size_t(r.ptr - text))) : Bytes("?");
}

Bytes tooWideText(const Bytes& number, const db::FieldInfo& f) {
    return number + cp(u8" passt nicht in ") + std::to_string(f.length) + cp(u8" Stellen mit ") +
           std::to_string(f.decimals) + cp(u8" Dezimalen");
}

// Why a value cannot go into a field of the stock file as its header declares it; empty when it fits.
Bytes misfit(const db::FieldInfo& f, const Value& v) {
    switch (f.type) {
    case 'N':
    case 'F': {
        if (!v.isNumber()) return cp(u8"kein Zahlenwert");
        char buf[300];
        if (f.length >= sizeof buf || !db::io::formatNumber(v.num(), f.length, f.decimals, buf))
            return tooWideText(shownNumber(v.num()), f);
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
    // An exact number the transfer worked out: into a number field from all of its digits,
    // whatever the field's width; into any other field as its value.
    void add(std::string_view name, int pos, const Decimal& n) {
        if (!problem.empty()) return;
        if (pos) {
            const db::FieldInfo& f = t.field(pos);
            if ((f.type == 'N' || f.type == 'F') && f.length < 300) {
                const size_t at = encoded.size();
                encoded.resize(at + f.length);
                if (db::io::formatNumber(n, f.length, f.decimals, encoded.data() + at)) {
                    items.push_back({pos, Value(), at});
                } else {
                    encoded.resize(at);
                    problem = cp(u8"Feld ") + f.name + ": " + tooWideText(shownNumber(n), f);
                }
                return;
            }
        }
        add(name, pos, Value(n.toDouble(), std::max(n.scale(), 2)));
    }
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
                if ((from.decimals == f.decimals &&
                     db::io::carryWrittenNumber(raw, from.decimals, f.length, encoded.data() + at)) ||
                    formatDecimalText(raw, f.length, f.decimals, encoded.data() + at)) {
                    items.push_back({pos, Value(), at});
                    return;
                }
                encoded.resize(at);
                // Told with every digit the field holds.
                add(name, pos, Decimal::ofField(raw, from.decimals));
                return;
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
            if (i.at == Bytes::npos) t.put(i.pos, i.value);
            else t.putRaw(i.pos, std::string_view(encoded).substr(i.at, t.field(i.pos).length));
        }
    }
};

Bytes problemLine(std::string_view artnum, std::string_view why) {
    return cp(u8"Artikel ") + trim(artnum) + ": " + Bytes(why);
}

// The system's error number of a failed copy.
int osCodeOf(const FileCopy& copy) { return copy.status.failure ? copy.status.failure->osCode : EIO; }

// The failure of a copy of a file's bytes, as the runtime records one.
ErrorRecord copyError(const fs::path& file, int osCode, int genCode) {
    ErrorRecord e;
    e.genCode = genCode;
    e.subSystem = "BASE";
    e.operation = "COPYTO";
    e.osCode = osCode;
    e.description = narrowUtf8(germanReason(osCode));
    e.fileName = file.string();
    return e;
}

}  // namespace

bool attachTempOrder(db::Table& stock, const fs::path& orderFile, const std::function<void(uint32_t)>& advance) {
    stock.clearOrders();
    db::NtxOrderSpec def;
    def.file = orderFile;
    def.keyText = Bytes(kStockAlias) + "->artnum";
    db::NtxProgress progress;
    if (advance) progress = [&](size_t, uint32_t recno, uint32_t) { advance(recno); };
    db::OrderPtr order = db::NtxOrder::create(stock, def, progress);
    if (!order) return false;
    stock.addOrder(std::move(order));
    stock.setOrder(1);
    return true;
}

StockBackup backupStockFile(FileStep& step, db::Table& stock, const fs::path& startFolder,
                            const std::function<void(uint32_t)>& advance) {
    StockBackup result;
    const fs::path folder = saveFolder(startFolder);
    const fs::path target = folderFile(folder, stock.path().filename().u8string());
    auto fail = [&](const fs::path& file, int osCode, int genCode) {
        result.failure.error = copyError(file, osCode, genCode);
        result.status = Status::of(result.failure.error);
        return result;
    };
    // A folder the run makes is the step's: it goes again when the run takes no effect, also when
    // the next start settles a run that was cut off.
    if (Status made = step.folder(folder); !made) {
        result.status = std::move(made);
        return result;
    }
    // The stock file and its memo file, each into the file of its name in the folder, which the
    // step's rename replaces: so a file must stand there, if anything.
    std::vector<std::pair<fs::path, fs::path>> copies = {{stock.path(), target}};
    if (stock.hasMemo()) copies.emplace_back(db::MemoFile::pathFor(stock.path()), db::MemoFile::pathFor(target));
    for (const auto& [from, to] : copies) {
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return fail(to, S_ISDIR(st.st_mode) ? EISDIR : EEXIST, gen::Create);
    }
    const uint32_t count = stock.recCount();
    const uint64_t headerLength = uint64_t(stock.headerLength()), recordLength = uint64_t(stock.recordLength());
    uint32_t reached = 0;
    for (const auto& [from, to] : copies) {
        const FileStep::Staged staged = step.stageCopy(to, from);
        if (!staged) {
            result.status = staged.status;
            return result;
        }
        const bool table = &to == &copies.front().second;
        CopyProgress progress;
        if (table)
            progress = [&](uint64_t copied, uint64_t) {
                const uint32_t recno = copied > headerLength
                                           ? uint32_t(std::min<uint64_t>(count, (copied - headerLength) / recordLength))
                                           : 0;
                if (recno == reached) return;
                reached = recno;
                if (advance) advance(recno);
            };
        // The stock file itself is never written while it is backed up: its finished form is built
        // beside it and takes its name. So the backup can be the file under a second name, which
        // needs neither a copy nor a flush of its bytes; after the step that name is the only one
        // it has. Where the folders lie on different file systems, or a link is refused, a copy.
        // The memo file stays in use by the finished file: it is always copied.
        if (table && ::link(from.c_str(), staged.temporary.c_str()) == 0) {
            if (advance && count > 0) advance(count);
            continue;
        }
        const FileCopy copied = copyFile(from, staged.temporary, progress, CopyFlush::Along);
        if (copied) continue;
        fail(copied.reading ? from : to, osCodeOf(copied), copied.reading ? gen::Read : gen::Write);
        result.unreadable = copied.reading;
        if (table && copied.reading) {
            // The record the copy had reached: the one after the last copied, or the last.
            const uint32_t at = reached < count ? reached + 1 : reached;
            if (const int pos = stock.fieldPos("artnum"); at && pos)
                (void)quietly([&] {
                    stock.goTo(at);
                    result.failure.artnum = Bytes(stock.raw(pos));
                });
        }
        return result;
    }
    return result;
}

namespace {

// The deletion mark in a record's image; answers whether it changed.
bool markInImage(char* image) {
    const bool change = image[0] != '*';
    image[0] = '*';
    return change;
}

// Book stock 0 in a record's image: the issues as the receipts, both number fields. A number that
// does not fit leaves the image as it was and is reported, as the write of its value reports it.
class ZeroInImage {
public:
    explicit ZeroInImage(db::Table& stock)
        : stock_(stock),
          artnum_(stock.fieldPos("artnum")),
          abga_(stock.fieldPos("abga")),
          zuga_(stock.fieldPos("zuga")),
          numbers_(abga_ && zuga_ && std::string_view("NF").find(stock.field(abga_).type) != std::string_view::npos &&
                   std::string_view("NF").find(stock.field(zuga_).type) != std::string_view::npos) {}
    // Both fields are numbers: the images can be worked on.
    bool numbers() const { return numbers_; }
    // Answers whether the image changed.
    bool operator()(char* image, Problems& problems) const {
        const db::FieldInfo& from = stock_.field(abga_);
        const db::FieldInfo& to = stock_.field(zuga_);
        char formatted[256];
        const std::string_view issues(image + from.offset, from.length);
        if (to.length < sizeof formatted && formatDecimalText(issues, to.length, to.decimals, formatted)) {
            const bool change = std::memcmp(image + to.offset, formatted, to.length) != 0;
            std::memcpy(image + to.offset, formatted, to.length);
            return change;
        }
        Writes w{stock_, {}, {}, {}};
        w.add("zuga", zuga_, Decimal::ofField(issues, from.decimals));
        const db::FieldInfo* number = artnum_ ? &stock_.field(artnum_) : nullptr;
        if (!w.problem.empty())
            problems.push_back(problemLine(
                number ? std::string_view(image + number->offset, number->length) : std::string_view(), w.problem));
        return false;
    }

private:
    db::Table& stock_;
    const int artnum_, abga_, zuga_;
    const bool numbers_;
};

}  // namespace

void markAllDeleted(db::Table& stock, const std::function<void(uint32_t)>& advance) {
    if (!stock.shared() && !stock.hasFilter()) {
        // The stock file is ours alone: the marks go in in large blocks.
        stock.changeRecords([&](uint32_t recno, char* image) {
            const bool change = markInImage(image);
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
    const ZeroInImage zero(stock);
    const bool numbers = zero.numbers();
    char formatted[256];
    if (numbers && !stock.shared() && !stock.hasFilter()) {
        // The stock file is ours alone: the receipts go in in large blocks.
        stock.changeRecords([&](uint32_t recno, char* image) {
            const bool change = zero(image, problems);
            if (advance) advance(recno);
            return change;
        });
        stock.setOrder(previous);
        return;
    }
    uint32_t n = 0;
    for (stock.goTop(); !stock.eof(); stock.skip(1)) {
        ++n;
        if (numbers && stock.field(zuga).length < sizeof formatted &&
            formatDecimalText(stock.raw(abga), stock.field(zuga).length, stock.field(zuga).decimals, formatted)) {
            stock.lockRecord();
            stock.putRaw(zuga, std::string_view(formatted, stock.field(zuga).length));
            stock.unlockRecord(stock.recNo());
            if (advance) advance(n);
            continue;
        }
        Writes w{stock, {}, {}, {}};
        if (numbers) w.add("zuga", zuga, exactField(stock, abga));
        else w.add("zuga", zuga, abga ? stock.get(abga) : Value());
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

// Whether an order is the temporary order by its file's name: MLTEMP, or the name the finishing
// builds it under until it takes MLTEMP's place (MLTEMP.NTX.<...>).
bool isTempOrderName(std::string_view name) {
    const Bytes building = Bytes(kTempOrderName) + ".NTX.";
    return sameName(name, kTempOrderName) ||
           (name.size() > building.size() && sameName(name.substr(0, building.size()), building));
}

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

namespace {

// The transfer of the counts in its steps: the walk over the articles of the stocktaking file, the
// writes of one article checked before any of them is made, and the two ways of finding the stock
// records: one pass over every stock record after a plan (the plan, the pass, the appends), or
// article by article through the order.
class CountTransfer {
public:
    CountTransfer(db::Table& iv, db::Table& stock, const FinishOptions& options,
                  const std::function<void(uint32_t)>& advance);

    // The one-pass way, where the stock file allows it: an exclusive stock file under the
    // temporary order, its keys the stock records' numbers. The writes of every article are worked
    // out first as if its record were found, without touching the stock file (the plan); one pass
    // over the stock file in record order then finds the articles by their records' numbers (the
    // lowest record of a number is the one the order yields first) and writes them (the pass); the
    // articles no record has are appended afterwards, in their order (the appends). The files end
    // as the article-by-article way leaves them. False, with nothing written, where that way could
    // end differently (a number two articles share, a value only put can write): the transfer
    // then goes article by article from the first article again.
    bool inOnePass(const std::function<bool(uint32_t, char*)>& before);
    // Article by article: each one's stock record sought through the order and written.
    void articleByArticle();
    // What was transferred; the stock file committed.
    TransferResult finish();
    // What was transferred before a failure ended the transfer; nothing committed.
    TransferResult sofar() { return std::move(result_); }

private:
    // What the plan holds for each article whose number fits the order's key.
    struct Article {
        Decimal total;     // the counted total (first: the rest fills its alignment's room)
        uint32_t article;  // its place in the walk
        uint32_t last;     // its last stocktaking record
        int32_t problem;   // -1, or a problem of its writes to a found record (in texts)
        bool waits;        // issues kept: the problem comes after the receipts, which go first
    };
    struct Unfound {
        uint32_t article;
        uint32_t last;
        Decimal total;
        bool operator<(const Unfound& o) const { return article < o.article; }
    };
    struct Plan {
        explicit Plan(size_t records, size_t keyLength)
            : most(records), articles(records), keys(std::max<size_t>(records, 1) * keyLength) {}
        size_t most;
        LargeList<Article> articles;
        db::NtxMemory keys;   // each article's key, as the order has it
        db::NtxMemory bytes;  // the encoded writes to each article's found record
        size_t encodedSize = 0;
        std::vector<std::pair<int, size_t>> layout;  // those writes: field, place
        size_t layoutReceiptsAt = 0;
        std::vector<Bytes> texts;
        std::vector<Unfound> unkeyed;                      // articles whose numbers are longer than a key
        std::vector<std::pair<uint32_t, Bytes>> problems;  // place, line
        bool ascending = true;
        LargeList<uint32_t> sorted{0};  // the articles in key order, when they did not come so
        std::vector<bool> written;      // the articles the pass wrote
    };

    bool onePassFits() const;
    bool plan(Plan& p);
    bool keysDistinct(Plan& p);
    void pass(Plan& p, const std::function<bool(uint32_t, char*)>& before);
    void appendUnfound(Plan& p);

    // Walks the articles of the stocktaking file (order 1, its filter, from the top): visit gets
    // each article's number and counted total, the file standing on the article's last record.
    // An answer false from visit ends the walk, and the walk answers false.
    bool eachArticle(const std::function<bool(const Bytes& number, const Decimal& total)>& visit);
    // The writes of the current article (the stocktaking file on its last record) into create
    // (a record no stock record has) and update. With receiptsLater the receipts are left out:
    // receiptsAt_ then tells after how many of update's items they belong, and problemBefore_
    // whether update had a problem before them.
    void fill(const Bytes& wanted, bool found, const Decimal& total, const Decimal& issues, bool receiptsLater);
    // A value of the stocktaking record into a field of the stock file.
    void addIv(Writes& w, const StockFields::Field& f, int ivPos, std::string_view ivName);
    static void add(Writes& w, const StockFields::Field& f, Value v) { w.add(f.name, f.pos, std::move(v)); }
    static void add(Writes& w, const StockFields::Field& f, const Decimal& n) { w.add(f.name, f.pos, n); }
    // The checked writes of an article no stock record has: a new record, created and updated.
    void appendArticle();

    db::Table& iv_;
    db::Table& stock_;
    const FinishOptions& options_;
    const std::function<void(uint32_t)>& advance_;
    TransferResult result_;
    const int artnum_, ivstk_, ivkor_, ivArtbez_, stockArtnum_;
    const bool hasPicture_;
    db::Order* order_;
    const size_t keyLength_;
    // The stocktaking record's values and the stock file's fields, by position.
    const int ivEkpr_, ivPreis_, ivSuchcod_, ivWgrupp_, ivStsatz_, ivStink_, ivWeb_, ivAbga_, ivPicture_;
    const StockFields field_;
    const StockFields::Field fArtnum_, fArtbez_, fEkpr_, fPreis_, fSuchcod_, fWgrupp_, fEkdat_, fEinzel_, fStsatz_,
        fStink_, fWeb_, fZuga_, fAbga_, fVjabga_, fKond_, fPicture_;
    // The writes of one article, checked before any of them is made (kept from one article to the
    // next, so that their room is kept too).
    Writes create_, update_;
    // The receipts are the counted total plus the stock record's issues.
    const bool issuesKept_;
    size_t receiptsAt_ = 0;
    bool problemBefore_ = false;
};

CountTransfer::CountTransfer(db::Table& iv, db::Table& stock, const FinishOptions& options,
                             const std::function<void(uint32_t)>& advance)
    : iv_(iv),
      stock_(stock),
      options_(options),
      advance_(advance),
      artnum_(iv.fieldPos("ARTNUM")),
      ivstk_(iv.fieldPos("IVSTK")),
      ivkor_(iv.fieldPos("IVkor")),
      ivArtbez_(iv.fieldPos("ARTBEZ")),
      stockArtnum_(stock.fieldPos("artnum")),
      hasPicture_(stock.fieldPos("IBILD1") > 0),
      order_(stock.order(stock.currentOrder())),
      keyLength_(order_ ? size_t(order_->keyLength()) : 0),
      ivEkpr_(iv.fieldPos("EKPR")),
      ivPreis_(iv.fieldPos("PREIS")),
      ivSuchcod_(iv.fieldPos("SUCHCOD")),
      ivWgrupp_(iv.fieldPos("WGRUPP")),
      ivStsatz_(iv.fieldPos("Stsatz")),
      ivStink_(iv.fieldPos("Stink")),
      ivWeb_(iv.fieldPos("WebArtikel")),
      ivAbga_(iv.fieldPos("ABGA")),
      ivPicture_(iv.fieldPos("IBild1")),
      field_(stock),
      fArtnum_(field_("artnum")),
      fArtbez_(field_("artbez")),
      fEkpr_(field_("ekpr")),
      fPreis_(field_("preis")),
      fSuchcod_(field_("suchcod")),
      fWgrupp_(field_("wgrupp")),
      fEkdat_(field_("ekdat")),
      fEinzel_(field_("einzel")),
      fStsatz_(field_("stsatz")),
      fStink_(field_("stink")),
      fWeb_(field_("webartikel")),
      fZuga_(field_("zuga")),
      fAbga_(field_("abga")),
      fVjabga_(field_("vjabga")),
      fKond_(field_("kond")),
      fPicture_(field_("IBILD1")),
      create_{stock, {}, {}, {}},
      update_{stock, {}, {}, {}},
      issuesKept_(!options.receiptsOnly && !options.resetIssues) {}

void CountTransfer::addIv(Writes& w, const StockFields::Field& f, int ivPos, std::string_view ivName) {
    if (ivPos && iv_.field(ivPos).type != 'M') w.addBytes(f.name, f.pos, iv_.field(ivPos), iv_.raw(ivPos));
    else add(w, f, ivPos ? iv_.get(ivPos) : iv_.get(ivName));
}

void CountTransfer::fill(const Bytes& wanted, bool found, const Decimal& total, const Decimal& issues,
                         bool receiptsLater) {
    create_.clear();
    if (!found) {
        add(create_, fArtnum_, Value(wanted));
        addIv(create_, fArtbez_, ivArtbez_, "ARTBEZ");
        addIv(create_, fEkpr_, ivEkpr_, "EKPR");
        addIv(create_, fPreis_, ivPreis_, "PREIS");
        addIv(create_, fSuchcod_, ivSuchcod_, "SUCHCOD");
        addIv(create_, fWgrupp_, ivWgrupp_, "WGRUPP");
        add(create_, fEkdat_, Value(today()));
        add(create_, fEinzel_, Value(Bytes("N")));
        addIv(create_, fStsatz_, ivStsatz_, "Stsatz");
        addIv(create_, fStink_, ivStink_, "Stink");
    }
    update_.clear();
    addIv(update_, fWeb_, ivWeb_, "WebArtikel");
    if (options_.receiptsOnly) {
        add(update_, fZuga_, total);
    } else if (options_.resetIssues) {
        addIv(update_, fVjabga_, ivAbga_, "ABGA");
        add(update_, fZuga_, total);
        add(update_, fAbga_, Value(0.0, 2));
    } else if (receiptsLater) {
        receiptsAt_ = update_.items.size();
        problemBefore_ = !update_.problem.empty();
    } else {
        add(update_, fZuga_, issues + total);
    }
    if (options_.passPrices) {
        addIv(update_, fEkpr_, ivEkpr_, "EKPR");
        addIv(update_, fPreis_, ivPreis_, "PREIS");
        add(update_, fKond_, Value(0.0, 2));
    }
    if (hasPicture_) addIv(update_, fPicture_, ivPicture_, "IBild1");
}

void CountTransfer::appendArticle() {
    stock_.appendBlank();
    create_.write();
    ++result_.appended;
    stock_.lockRecord();
    if (stock_.deleted()) stock_.recall();
    update_.write();
    stock_.unlockAll();
}

bool CountTransfer::eachArticle(const std::function<bool(const Bytes& number, const Decimal& total)>& visit) {
    iv_.setOrder(1);
    iv_.goTop();
    while (!iv_.eof()) {
        // One article: its records follow each other in order 1, one per location.
        const Bytes number(iv_.raw(artnum_));
        // The counted total exactly, each quantity at its field's decimals.
        Decimal total;
        uint32_t last = 0;
        while (!iv_.eof() && iv_.raw(artnum_) == number) {
            total += exactField(iv_, ivstk_) - exactField(iv_, ivkor_);
            last = iv_.recNo();
            iv_.skip(1);
        }
        // The record after the run is where the next article begins: going back there later
        // keeps the order's place (a skip from the last record would seek it anew).
        const uint32_t after = iv_.eof() ? iv_.recCount() + 1 : iv_.recNo();
        iv_.goTo(last);
        // An import's mark stays in the stocktaking file: it is not written into the stock file.
        if (isImportMark(number, iv_.raw(ivArtbez_))) {
            iv_.goTo(after);
            continue;
        }
        if (advance_) advance_(result_.articles);
        if (!visit(number, total)) return false;
        ++result_.articles;
        iv_.goTo(after);
    }
    return true;
}

bool CountTransfer::onePassFits() const {
    const bool numberKeys =
        order_ && stockArtnum_ && stock_.field(stockArtnum_).type == 'C' &&
        stock_.field(stockArtnum_).length == keyLength_ && keyLength_ > 0 && isTempOrderName(order_->fileName()) &&
        order_->holdsEveryRecord() &&
        (sameName(order_->keyText(), "ARTNUM") || sameName(order_->keyText(), stock_.alias() + "->ARTNUM"));
    const bool receiptsAreNumbers =
        fZuga_.pos && std::string_view("NF").find(stock_.field(fZuga_.pos).type) != std::string_view::npos;
    // What the pass holds for each stocktaking record at most: its place, total and key, and the
    // bytes of the fields it writes. A stocktaking file that would need more than kPlanBytes
    // goes article by article, which holds next to nothing.
    constexpr size_t kPlanBytes = size_t(64) << 20;
    size_t perArticle = sizeof(Article) + sizeof(uint32_t) + keyLength_;
    for (const StockFields::Field* f : {&fWeb_, &fZuga_, &fVjabga_, &fAbga_, &fEkpr_, &fPreis_, &fKond_, &fPicture_})
        if (f->pos) perArticle += stock_.field(f->pos).length;
    return numberKeys && !stock_.shared() && !stock_.readOnly() && !stock_.hasFilter() &&
           (!issuesKept_ || receiptsAreNumbers) && size_t(iv_.recCount()) * perArticle <= kPlanBytes;
}

bool CountTransfer::inOnePass(const std::function<bool(uint32_t, char*)>& before) {
    if (!onePassFits()) return false;
    Plan p(iv_.recCount(), keyLength_);
    if (!plan(p) || !keysDistinct(p)) {
        // Nothing was written: the articles go the other way from the first one again.
        result_ = TransferResult{};
        return false;
    }
    pass(p, before);
    appendUnfound(p);
    std::stable_sort(p.problems.begin(), p.problems.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& problem : p.problems) result_.problems.push_back(std::move(problem.second));
    return true;
}

// The plan: every article's key and total, and the encoded writes to its record as if it were
// found, all of one layout. False where the one-pass way cannot take an article.
bool CountTransfer::plan(Plan& p) {
    uint32_t place = 0;
    return eachArticle([&](const Bytes& number, const Decimal& total) {
        const uint32_t article = place++;
        const Bytes wanted = trim(number);
        if (wanted.size() > keyLength_) {
            p.unkeyed.push_back({article, iv_.recNo(), total});
            return true;
        }
        fill(wanted, true, total, Decimal(), issuesKept_);
        if (!std::all_of(update_.items.begin(), update_.items.end(),
                         [](const Writes::Item& i) { return i.at != Bytes::npos; }))
            return false;
        const size_t n = p.articles.size();
        if (n == p.most) return false;
        char* key = p.keys.data() + n * keyLength_;
        std::memcpy(key, wanted.data(), wanted.size());
        std::memset(key + wanted.size(), ' ', keyLength_ - wanted.size());
        if (n && std::memcmp(key - keyLength_, key, keyLength_) >= 0) p.ascending = false;
        Article a{total, article, iv_.recNo(), -1, false};
        if (!update_.problem.empty()) {
            a.problem = int32_t(p.texts.size());
            a.waits = issuesKept_ && !problemBefore_;
            p.texts.push_back(update_.problem);
        } else {
            if (!p.encodedSize) {
                p.encodedSize = std::max<size_t>(update_.encoded.size(), 1);
                p.bytes = db::NtxMemory(p.most * p.encodedSize);
                for (const Writes::Item& i : update_.items) p.layout.emplace_back(i.pos, i.at);
                p.layoutReceiptsAt = receiptsAt_;
            }
            if (update_.items.size() != p.layout.size() || receiptsAt_ != p.layoutReceiptsAt ||
                std::max<size_t>(update_.encoded.size(), 1) != p.encodedSize)
                return false;
            for (size_t k = 0; k < p.layout.size(); ++k)
                if (update_.items[k].pos != p.layout[k].first || update_.items[k].at != p.layout[k].second)
                    return false;
            std::memcpy(p.bytes.data() + n * p.encodedSize, update_.encoded.data(), update_.encoded.size());
        }
        return p.articles.push(a);
    });
}

// The articles in key order (as they come, mostly); false when two share a number (they go the
// other way).
bool CountTransfer::keysDistinct(Plan& p) {
    if (p.ascending) return true;
    const size_t count = p.articles.size();
    auto keyOf = [&](uint32_t i) { return std::string_view(p.keys.data() + size_t(i) * keyLength_, keyLength_); };
    p.sorted = LargeList<uint32_t>(count);
    for (uint32_t i = 0; i < count; ++i) p.sorted.push(i);
    std::sort(p.sorted.begin(), p.sorted.end(), [&](uint32_t x, uint32_t y) { return keyOf(x) < keyOf(y); });
    for (size_t k = 1; k < count; ++k)
        if (keyOf(p.sorted[k - 1]) == keyOf(p.sorted[k])) return false;
    return true;
}

// The pass: one walk over every stock record in record order, each record whose number an article
// has written with that article's planned bytes, after before (when given) changed it.
void CountTransfer::pass(Plan& p, const std::function<bool(uint32_t, char*)>& before) {
    const size_t count = p.articles.size();
    auto at = [&](size_t k) { return p.ascending ? uint32_t(k) : p.sorted[k]; };
    auto keyOf = [&](uint32_t i) { return std::string_view(p.keys.data() + size_t(i) * keyLength_, keyLength_); };
    p.written.assign(count, false);
    const db::FieldInfo& numberField = stock_.field(stockArtnum_);
    const db::FieldInfo* issuesField = fAbga_.pos ? &stock_.field(fAbga_.pos) : nullptr;
    Writes receipts{stock_, {}, {}, {}};
    std::string lastKey;
    size_t next = 0;
    bool placed = false;
    auto own = [&](char* image) {
        const std::string_view key(image + numberField.offset, keyLength_);
        // The first article whose key is not below this record's: walked to along rising
        // numbers, sought for a number out of order.
        if (!placed || key < std::string_view(lastKey)) {
            size_t lo = 0, hi = count;
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (keyOf(at(mid)) < key) lo = mid + 1;
                else hi = mid;
            }
            next = lo;
            placed = true;
        } else {
            while (next < count && keyOf(at(next)) < key) ++next;
        }
        lastKey.assign(key);
        if (next >= count || keyOf(at(next)) != key || p.written[at(next)]) return false;
        const uint32_t i = at(next);
        p.written[i] = true;
        const Article& a = p.articles[i];
        Bytes problem = a.problem >= 0 && !a.waits ? p.texts[size_t(a.problem)] : Bytes();
        if (problem.empty() && issuesKept_) {
            receipts.clear();
            // The stock record's issues as its field says them, plus the counted total.
            const Decimal issues =
                issuesField ? Decimal::ofField(std::string_view(image + issuesField->offset, issuesField->length),
                                               issuesField->decimals)
                            : Decimal();
            add(receipts, fZuga_, issues + a.total);
            problem = receipts.problem;
        }
        if (problem.empty() && a.problem >= 0) problem = p.texts[size_t(a.problem)];
        if (!problem.empty()) {
            p.problems.emplace_back(a.article, problemLine(key, problem));
            return false;
        }
        bool change = false;
        auto put = [&](int pos, const char* from) {
            const db::FieldInfo& into = stock_.field(pos);
            if (std::memcmp(image + into.offset, from, into.length) == 0) return;
            std::memcpy(image + into.offset, from, into.length);
            change = true;
        };
        if (image[0] == '*') {
            image[0] = ' ';
            change = true;
        }
        const char* encoded = p.bytes.data() + size_t(i) * p.encodedSize;
        for (size_t k = 0; k <= p.layout.size(); ++k) {
            if (issuesKept_ && k == p.layoutReceiptsAt) put(receipts.items[0].pos, receipts.encoded.data());
            if (k < p.layout.size()) put(p.layout[k].first, encoded + p.layout[k].second);
        }
        return change;
    };
    stock_.changeRecords(
        [&](uint32_t recno, char* image) {
            const bool changed = before && before(recno, image);
            return own(image) || changed;
        },
        true);
}

// The appends: the articles no stock record has, in their order, appended as the way article by
// article does.
void CountTransfer::appendUnfound(Plan& p) {
    std::vector<Unfound> added;
    for (size_t i = 0; i < p.articles.size(); ++i)
        if (!p.written[i]) added.push_back({p.articles[i].article, p.articles[i].last, p.articles[i].total});
    std::vector<Unfound> all;
    std::merge(added.begin(), added.end(), p.unkeyed.begin(), p.unkeyed.end(), std::back_inserter(all));
    for (const Unfound& u : all) {
        iv_.goTo(u.last);
        const Bytes number(iv_.raw(artnum_));
        fill(trim(number), false, u.total, Decimal(), false);
        const Bytes& problem = !create_.problem.empty() ? create_.problem : update_.problem;
        if (!problem.empty()) {
            p.problems.emplace_back(u.article, problemLine(number, problem));
        } else if (!stock_.lockFile()) {
            p.problems.emplace_back(u.article, problemLine(number, cp(u8"die Lagerdatei lässt sich nicht sperren")));
        } else {
            appendArticle();
        }
    }
    // The stocktaking file at its end, as after the walk.
    iv_.goTo(iv_.recCount() + 1);
}

void CountTransfer::articleByArticle() {
    StockCursor cursor(stock_, order_);
    eachArticle([&](const Bytes& number, const Decimal& total) {
        // The stock record: the first one the temporary order yields with exactly this number.
        const Bytes wanted = trim(number);
        bool found = false;
        if (stockArtnum_ && order_ && wanted.size() <= keyLength_ && cursor.find(padr(wanted, int(keyLength_))))
            found = trim(stock_.raw(stockArtnum_)) == wanted;
        fill(wanted, found, total, found ? exactField(stock_, fAbga_.pos) : Decimal(), false);

        const Bytes& problem = !create_.problem.empty() ? create_.problem : update_.problem;
        if (!problem.empty()) {
            result_.problems.push_back(problemLine(number, problem));
        } else if (!found && !stock_.lockFile()) {
            result_.problems.push_back(problemLine(number, cp(u8"die Lagerdatei lässt sich nicht sperren")));
        } else {
            if (!found) {
                appendArticle();
            } else {
                stock_.lockRecord();
                if (stock_.deleted()) stock_.recall();
                update_.write();
                stock_.unlockAll();
            }
            cursor.keep();
        }
        return true;
    });
}

TransferResult CountTransfer::finish() {
    stock_.commit();
    return std::move(result_);
}

}  // namespace

StockWideSteps stockWideSteps(db::Table& stock, const FinishOptions& options, Problems& problems,
                              std::function<void()> alone) {
    auto zero = std::make_shared<ZeroInImage>(stock);
    if ((!options.deleteUncounted && !options.zeroUncounted) || stock.shared() || stock.hasFilter() ||
        (options.zeroUncounted && !zero->numbers()))
        return {};
    const bool mark = options.deleteUncounted, zeroed = options.zeroUncounted;
    StockWideSteps wide;
    wide.each = [mark, zeroed, zero, &problems](uint32_t, char* image) {
        const bool marked = mark && markInImage(image);
        const bool changed = zeroed && (*zero)(image, problems);
        return marked || changed;
    };
    wide.alone = std::move(alone);
    return wide;
}

TransferResult transferCounts(db::Table& iv, db::Table& stock, const FinishOptions& options,
                              const std::function<void(uint32_t)>& advance, const StockWideSteps& wide) {
    std::optional<CountTransfer> transfer;
    TransferResult result;
    Status status = quietly([&] {
        transfer.emplace(iv, stock, options, advance);
        if (!transfer->inOnePass(wide.each)) {
            if (wide.alone) wide.alone();
            transfer->articleByArticle();
        }
        result = transfer->finish();
    });
    if (!status) {
        if (transfer) result = transfer->sofar();
        result.status = std::move(status);
    }
    return result;
}

namespace {

// Closes what close() closes and tells whether everything it held reached its files: a table's
// close cannot pass a failure on, so the first one is caught on its way.
Status closedQuietly(const std::function<void()>& close) {
    std::optional<ErrorRecord> failure;
    {
        ScopedErrorHandler keep([&failure](ErrorRecord& e) {
            if (!failure) failure = e;
            return ErrorAnswer::breakOut();
        });
        close();
    }
    return failure ? Status::of(*failure) : Status::okay();
}

}  // namespace

FinishResult finishStocktaking(const fs::path& stockFile, const fs::path& dataFolder, const fs::path& startFolder,
                               uint32_t articles, const FinishOptions& options, const FinishHooks& hooks) {
    FinishResult result;
    auto step = [&](const Bytes& caption) {
        if (hooks.step) hooks.step(caption);
    };
    auto restart = [&](uint32_t maximum, uint32_t every) {
        if (hooks.restart) hooks.restart(maximum, every);
    };
    auto advance = [&](uint32_t n) {
        if (hooks.advance) hooks.advance(n);
    };
    // Once the run is there, a failure names the files the user knows (the stock file for its copy,
    // MLTEMP.NTX for the order built under another name), not their temporaries.
    const FileStep* naming = nullptr;
    auto stop = [&](FinishOutcome outcome, const Status& status) {
        result.outcome = outcome;
        result.status = naming ? naming->named(status) : status;
        return result;
    };
    std::error_code ec;
    if (!fs::is_regular_file(stockFile, ec))
        return stop(FinishOutcome::NoStockFile, fileFailure(stockFile, ENOENT, gen::Open, "OPEN"));
    // The stock file itself is ours alone until the end: nobody opens it while its finished form
    // is built beside it, and it is never written. Refused: it and its index file stay as they are.
    // Opened for reading only, so that the open puts nothing right in it either (a memo file's next
    // free block beyond its end, records the header does not count): the finished file shares the
    // memo file, and the backup is the stock file's bytes. The copy gets those repairs.
    db::Opened original = db::openAlone(stockFile, db::Share::Exclusive, true, {});
    if (!original.status)
        return stop(original.status.code == Status::Code::InUse ? FinishOutcome::Refused : FinishOutcome::Failed,
                    original.status);
    ScopeExit releaseOriginal([&] { (void)closedQuietly([&] { original.table.reset(); }); });
    db::Table& source = *original.table;

    FileStep run;
    naming = &run;
    if (Status begun = run.begin(startFolder, FileStep::Kind::Finish); !begun)
        return stop(FinishOutcome::Failed, begun);
    ScopeExit closeCopy([] { (void)closedQuietly([] { db::close(kStockArea); }); });

    // The copy of the stock file beside it, which the run finishes, in work area 26 under its
    // temporary order. The memo file is not changed: the copy keeps its blocks' numbers and is
    // opened with a copy of it, and the finished file shares the stock file's own.
    const uint32_t records = source.recCount();
    const uint32_t half = records / 2;
    restart(records, 100);
    step(cp(u8"Artikelpool wird Indiziert ..."));
    const FileStep::Staged copy = run.stage(stockFile);
    if (!copy) return stop(FinishOutcome::Failed, copy.status);
    std::vector<std::pair<fs::path, fs::path>> copies = {{stockFile, copy.temporary}};
    if (source.hasMemo()) {
        const fs::path memo = db::MemoFile::pathFor(copy.temporary);
        if (Status s = run.scratchNamed(memo, db::MemoFile::pathFor(stockFile)); !s)
            return stop(FinishOutcome::Failed, s);
        copies.emplace_back(db::MemoFile::pathFor(stockFile), memo);
    }
    const uint64_t headerLength = uint64_t(source.headerLength()), recordLength = uint64_t(source.recordLength());
    for (const auto& [from, to] : copies) {
        CopyProgress progress;
        if (&to == &copies.front().second)
            progress = [&](uint64_t copied, uint64_t) {
                if (copied > headerLength)
                    advance(uint32_t(std::min<uint64_t>(records, (copied - headerLength) / recordLength)) / 2);
            };
        const FileCopy copied = copyFile(from, to, progress);
        if (!copied)
            return stop(FinishOutcome::Failed, Status::of(copyError(copied.reading ? from : to, osCodeOf(copied),
                                                                    copied.reading ? gen::Read : gen::Write)));
    }
    if (Status opened = db::open(kStockArea, copy.temporary, kStockAlias, db::Share::Private, false); !opened)
        return stop(FinishOutcome::Failed, opened);
    db::Table& stock = db::area(kStockArea);
    const fs::path orderFile = folderFile(dataFolder, utf8Of(kTempOrderName) + u8".NTX");
    const FileStep::Staged order = run.stageIndex(orderFile);
    if (!order) return stop(FinishOutcome::Failed, order.status);
    bool ordered = false;
    if (Status built = quietly([&] {
            ordered = attachTempOrder(stock, order.temporary, [&](uint32_t recno) { advance(half + recno / 2); });
        });
        !built || !ordered)
        return stop(FinishOutcome::NoTempOrder,
                    built ? Status::error(Status::Code::Failed, utf8ToCp850(orderFile.u8string())) : built);

    step(cp(u8"Lager Datei ") + stockFileText() + cp(u8" wird gesichert ..."));
    restart(records, 100);
    StockBackup backup = backupStockFile(run, source, startFolder, hooks.advance);
    if (!backup) {
        result.failure = std::move(backup.failure);
        return stop(backup.unreadable ? FinishOutcome::NotSaved : FinishOutcome::Failed, backup.status);
    }
    // The merchandise program's index would not fit the finished file; it builds it anew. It goes
    // once the finished file is in place.
    if (Status s = run.retire(stockIndexPath()); !s) return stop(FinishOutcome::Failed, s);

    Problems problems;
    // The stock-wide options, each a pass over the stock file of its own; or, where the stock file
    // lets them, all in the transfer's pass (one pass instead of three, with the same bytes).
    auto wideAlone = [&] {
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
    };
    const StockWideSteps wide = stockWideSteps(stock, options, problems, [&] {
        wideAlone();
        step(cp(u8"Didavero-Werte werden an Lager übergeben"));
        restart(articles, 10);
    });
    if (Status done = quietly([&] {
            if (wide.each) {
                // Their captions still come in their order.
                if (options.deleteUncounted) step(cp(u8"Löschmarken werden gesetzt ..."));
                if (options.zeroUncounted) step(cp(u8"Bestand wird auf 0 gesetzt ..."));
            } else {
                wideAlone();
            }
            step(cp(u8"Didavero-Werte werden an Lager übergeben"));
            restart(articles, 10);
            db::select(kStocktakingArea);
            result.transfer = transferCounts(db::area(kStocktakingArea), stock, options, hooks.advance, wide);
        });
        !done)
        return stop(FinishOutcome::Failed, done);
    if (!result.transfer.status) return stop(FinishOutcome::Failed, result.transfer.status);
    problems.insert(problems.end(), result.transfer.problems.begin(), result.transfer.problems.end());
    result.transfer.problems = std::move(problems);

    // The copy closed, then the finished files take their places; the stock file is let go last.
    if (Status closed = closedQuietly([] { db::close(kStockArea); }); !closed)
        return stop(FinishOutcome::Failed, closed);
    if (Status committed = run.commit(); !committed) return stop(FinishOutcome::Failed, committed);
    result.outcome = FinishOutcome::Finished;
    return result;
}

}  // namespace korvan::domain::stocktake
