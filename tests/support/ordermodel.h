#pragma once
// The order engine against a model: a table with the orders the program keeps on it (the
// stocktaking file's eight and the temporary ones built over it, the article pool's five), built
// as the program builds them (one sorted pass, the files closed and attached again), then worked
// on by appends, key changes, deletions, recalls, hand-filled keys, packs and reopens. The model
// is the table's key fields and the hand-filled order's entries; from it every order's expected
// entries follow. A check compares, for every order, the walk through the table in that order,
// the order file as the independent reader (ntxwalk.h) finds it, the key count and a seek for
// every key (and for prefixes and missing keys) with the model. Used by the table tests and by
// the fuzz target of the orders; every answer is a text (empty: as the model says).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/error.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "tests/support/ntxwalk.h"
#include "tests/support/opentable.h"

namespace korvan::testsupport {

namespace fs = std::filesystem;

// The fields of a record the orders' keys are made of, as their raw bytes in the record.
using KeyFields = std::vector<std::string>;

struct ModelOrder {
    std::string file;  // base name; ".NTX" in the table's folder
    std::string keyText;
    bool unique = false;
    bool handFilled = false;
    std::function<std::string(const KeyFields&)> key;  // the key bytes, made by the test itself
};

// A table layout with its orders and how its key fields are filled at random.
struct ModelLayout {
    std::string name;
    std::string tableFile;
    std::string alias;
    std::vector<db::FieldSpec> fields;
    std::vector<std::string> keyFields;  // names of the fields in KeyFields, in that order
    std::vector<ModelOrder> orders;
    // New values for a record: all fields (fresh) or some of them (a change); rng decides.
    std::function<void(KeyFields&, std::mt19937&, uint32_t records, bool fresh)> fill;
    // How a changed field gets its bytes: by default they are put as they are.
    std::function<void(db::Table&, int pos, const std::string& bytes)> write;
};

namespace ordermodel_detail {

inline std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}
// Code page 850's capital of a byte, written out here from the code page's chart (not taken from
// the program): a to z, and every small letter beyond ASCII whose capital the code page holds.
// Sharp s (0xE1), y with diaeresis (0x98) and dotless i (0xD5) have none there and stay.
inline unsigned char upper850(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    switch (c) {
    case 0x81: return 0x9A;  // u diaeresis
    case 0x82: return 0x90;  // e acute
    case 0x83: return 0xB6;  // a circumflex
    case 0x84: return 0x8E;  // a diaeresis
    case 0x85: return 0xB7;  // a grave
    case 0x86: return 0x8F;  // a ring
    case 0x87: return 0x80;  // c cedilla
    case 0x88: return 0xD2;  // e circumflex
    case 0x89: return 0xD3;  // e diaeresis
    case 0x8A: return 0xD4;  // e grave
    case 0x8B: return 0xD8;  // i diaeresis
    case 0x8C: return 0xD7;  // i circumflex
    case 0x8D: return 0xDE;  // i grave
    case 0x91: return 0x92;  // ae
    case 0x93: return 0xE2;  // o circumflex
    case 0x94: return 0x99;  // o diaeresis
    case 0x95: return 0xE3;  // o grave
    case 0x96: return 0xEA;  // u circumflex
    case 0x97: return 0xEB;  // u grave
    case 0x9B: return 0x9D;  // o stroke
    case 0xA0: return 0xB5;  // a acute
    case 0xA1: return 0xD6;  // i acute
    case 0xA2: return 0xE0;  // o acute
    case 0xA3: return 0xE9;  // u acute
    case 0xA4: return 0xA5;  // n tilde
    case 0xC6: return 0xC7;  // a tilde
    case 0xD0: return 0xD1;  // eth
    case 0xE4: return 0xE5;  // o tilde
    case 0xE7: return 0xE8;  // thorn
    case 0xEC: return 0xED;  // y acute
    default: return c;
    }
}
inline std::string upper(std::string s) {
    for (char& c : s) c = char(upper850(static_cast<unsigned char>(c)));
    return s;
}
inline std::string number(long v, int width) {
    char b[32];
    std::snprintf(b, sizeof b, "%*ld", width, v);
    return std::string(b);
}
// STR(n, 3) of a whole number below 1000 written in a numeric field.
inline std::string str3(const std::string& raw) { return number(std::stol(raw), 3); }

// Text from a small alphabet: many repeats and long common beginnings, the way article texts are.
inline std::string pick(std::mt19937& rng, const std::vector<std::string>& words, int most) {
    std::string s;
    const int n = int(rng() % unsigned(most)) + 1;
    for (int i = 0; i < n; ++i) s += words[rng() % words.size()];
    return s;
}

}  // namespace ordermodel_detail

// The stocktaking file with the program's eight orders (the order list the program attaches), the
// evaluation's product-group order and the supplier order of the stock lists.
inline ModelLayout stocktakingModel() {
    using namespace ordermodel_detail;
    enum { Artnum, Laort, Artbez, Suchcod, Wgrupp, Datum, Liferant };
    ModelLayout l;
    l.name = "stocktaking";
    l.tableFile = "INVENT42.DBF";
    l.alias = "IV";
    l.fields = domain::stocktake::stocktakingFields();
    l.keyFields = {"ARTNUM", "LAORT", "ARTBEZ", "SUCHCOD", "WGRUPP", "DATUM", "LIFERANT"};
    std::map<std::string, std::function<std::string(const KeyFields&)>> keys = {
        {"IV1", [](const KeyFields& f) { return f[Artnum] + str3(f[Laort]); }},
        {"IV2", [](const KeyFields& f) { return upper(f[Artbez]); }},
        {"IV3", [](const KeyFields& f) { return upper(f[Suchcod]) + upper(f[Artbez]); }},
        {"IV4", [](const KeyFields& f) { return upper(f[Wgrupp] + f[Artbez].substr(0, 20)); }},
        {"IV5", [](const KeyFields& f) { return str3(f[Laort]) + f[Artnum]; }},
        {"IV6", [](const KeyFields& f) { return f[Datum]; }},
        {"AJOKER", [](const KeyFields& f) { return upper(f[Artbez]); }},
        {"IV8", [](const KeyFields& f) { return upper(f[Liferant]); }},
    };
    for (const auto& o : domain::stocktake::stocktakingOrders())
        l.orders.push_back(
            {std::string(o.file), std::string(o.keyText), o.unique, o.handFilled, keys.at(std::string(o.file))});
    l.orders.push_back({"IVTEMP", "UPPER(iv->WGRUPP)+iv->artnum", false, false,
                        [](const KeyFields& f) { return upper(f[Wgrupp]) + f[Artnum]; }});
    l.orders.push_back({"IVLIEF", "iv->liferant", false, false, [](const KeyFields& f) { return f[Liferant]; }});
    l.fill = [](KeyFields& f, std::mt19937& rng, uint32_t records, bool fresh) {
        static const std::vector<std::string> digits = {"0", "1", "2", "9", "\x8E", "a", "40", "\x84"};
        // Small umlauts and accented letters beside their capitals and plain letters (code page
        // 850: "\x84pfel" is the small a with diaeresis, "\x8Epfel" its capital, "caf\x82" ends in
        // e acute, "Cr\x8Ame" holds e grave, "gar\x87on" c cedilla, "Ma\xA4ana" n tilde, "S\x81\xE1"
        // u diaeresis and sharp s, "\x94l" o diaeresis, "\xA0gua" a acute, "\xE7orn" thorn).
        static const std::vector<std::string> words = {"Apfel ",
                                                       "apfel",
                                                       "BIRNE ",
                                                       "Schraube M",
                                                       "8x",
                                                       "40 ",
                                                       "Zitrone",
                                                       "z",
                                                       "Kabel",
                                                       "      ",
                                                       "Hose Gr. ",
                                                       "\x84pfel ",
                                                       "\x8Epfel ",
                                                       "caf\x82",
                                                       "Cr\x8Ame",
                                                       "gar\x87on",
                                                       "Ma\xA4"
                                                       "ana",
                                                       "S\x81\xE1 ",
                                                       "\x94l",
                                                       "\x99L",
                                                       "\xA0gua",
                                                       "\xE7orn",
                                                       "\x98",
                                                       "\xD5"};
        static const std::vector<std::string> groups = {"", "WG1", "wg2", "WG10", "Textil", "A"};
        f.resize(7);
        const bool all = fresh || rng() % 3 == 0;
        if (all || rng() % 2) f[Artnum] = pad(pick(rng, digits, 12), 20);
        if (all || rng() % 3 == 0) f[Laort] = number(rng() % 4 == 0 ? 0 : long(rng() % 1000), 8);
        if (all || rng() % 2) f[Artbez] = pad(pick(rng, words, 9), 50);
        if (all || rng() % 3 == 0) f[Suchcod] = pad(rng() % 3 ? std::string() : pick(rng, digits, 6), 13);
        if (all || rng() % 4 == 0) f[Wgrupp] = pad(groups[rng() % groups.size()], 13);
        if (all || rng() % 4 == 0)
            f[Datum] = rng() % 5 == 0 ? std::string(8, ' ')
                                      : number(2020 + long(rng() % 7), 4) + "0" + number(1 + long(rng() % 9), 1) +
                                            number(10 + long(rng() % 19), 2);
        // Suppliers: about one for every three records, so that the unique order grows too.
        if (all || rng() % 4 == 0)
            f[Liferant] = pad(rng() % 8 == 0 ? std::string() : "Lief" + std::to_string(rng() % (records / 3 + 2)), 30);
    };
    return l;
}

// The article pool of the merchandise program's layout with its five orders.
inline ModelLayout poolModel() {
    using namespace ordermodel_detail;
    ModelLayout l;
    l.name = "pool";
    l.tableFile = "GHLAGER.DBF";
    l.alias = "GH";
    const int widths[17] = {13, 20, 13, 10, 10, 30, 20, 50, 10, 1, 1, 7, 7, 30, 10, 10, 60};
    for (int n = 1; n <= 17; ++n) l.fields.push_back({"FELD" + std::to_string(n), 'C', widths[n - 1], 0});
    l.keyFields = {"FELD1", "FELD8", "FELD2", "FELD3", "FELD7"};
    l.orders = {
        {"IVGH1", "FELD1", false, false, [](const KeyFields& f) { return f[0]; }},
        {"IVGH2", "FELD8", false, false, [](const KeyFields& f) { return f[1]; }},
        {"IVGH3", "UPPER(FELD2)", false, false, [](const KeyFields& f) { return upper(f[2]); }},
        {"IVGH4", "FELD3", false, false, [](const KeyFields& f) { return f[3]; }},
        {"IVGH5", "FELD7", false, false, [](const KeyFields& f) { return f[4]; }},
    };
    l.fill = [](KeyFields& f, std::mt19937& rng, uint32_t, bool fresh) {
        static const std::vector<std::string> digits = {"0", "4", "7", "1", "\x99", "\xE1", "\x94"};
        static const std::vector<std::string> words = {"Dose ", "dose",    "Tee",     "TEE 50g",    "  ",      "Milch",
                                                       "m",     "k\x84se", "K\x8ESE", "p\x83t\x82", "\x88tre", "\x9Bl"};
        f.resize(5);
        const bool all = fresh || rng() % 3 == 0;
        if (all || rng() % 2) f[0] = pad(pick(rng, digits, 13), 13);
        if (all || rng() % 2) f[1] = pad(pick(rng, words, 10), 50);
        if (all || rng() % 3 == 0) f[2] = pad(pick(rng, words, 4), 20);
        if (all || rng() % 3 == 0) f[3] = pad(rng() % 2 ? std::string("WG") + digits[rng() % 6] : std::string(), 13);
        if (all || rng() % 3 == 0) f[4] = pad(pick(rng, digits, 8), 20);
    };
    return l;
}

namespace ordermodel_detail {

// A number field's text as the field holds it (right-aligned, "-" before the first digit, the point
// and every decimal), chosen at random: up to 19 significant digits, often more than a double
// keeps, negative now and then.
inline std::string wideNumber(std::mt19937& rng, int width, int decimals) {
    const bool negative = rng() % 4 == 0;
    const int room = width - (decimals > 0 ? decimals + 1 : 0) - (negative ? 1 : 0);
    const int whole = int(rng() % unsigned(std::min(room, 19 - decimals) + 1));
    std::string text;
    for (int i = 0; i < whole; ++i) text += char('0' + (i == 0 ? 1 + rng() % 9 : rng() % 10));
    if (text.empty()) text = "0";
    if (decimals > 0) {
        text += '.';
        for (int i = 0; i < decimals; ++i) text += char('0' + rng() % 10);
    }
    if (negative && text.find_first_of("123456789") != std::string::npos) text.insert(text.begin(), '-');
    return std::string(size_t(width) - text.size(), ' ') + text;
}

// The key of a numeric order on a field holding text: blanks become zeros; in a negative number
// the sign becomes a zero and every digit d the character 92 - d (the order file's format).
inline std::string numericKey(std::string text) {
    const bool negative = text.find('-') != std::string::npos;
    for (char& c : text) {
        if (c == ' ' || c == '-') c = '0';
        if (negative && c >= '0' && c <= '9') c = char(92 - c);
    }
    return text;
}

// How many significant digits a field's text has.
inline int significantDigits(const std::string& text) {
    const size_t first = text.find_first_of("123456789");
    if (first == std::string::npos) return 0;
    int n = 0;
    for (size_t i = first; i < text.size(); ++i) n += text[i] >= '0' && text[i] <= '9';
    return n;
}

}  // namespace ordermodel_detail

// A table of wide numeric fields (16 to 20 bytes, with and without decimals) with an order on each
// and one on the text of one of them: every key is the field's text, whatever its digits. A value
// of up to 15 significant digits is written as a number (put), and must come out as the text the
// model holds; longer ones are written as their text.
inline ModelLayout wideNumbersModel() {
    using namespace ordermodel_detail;
    ModelLayout l;
    l.name = "wide_numbers";
    l.tableFile = "WIDE.DBF";
    l.alias = "WN";
    l.fields = {
        {"NAME", 'C', 10, 0}, {"Q16", 'N', 16, 3}, {"Q18", 'N', 18, 6}, {"Q20", 'N', 20, 4}, {"Z20", 'N', 20, 0}};
    l.keyFields = {"NAME", "Q16", "Q18", "Q20", "Z20"};
    l.orders = {
        {"WNQ16", "Q16", false, false, [](const KeyFields& f) { return numericKey(f[1]); }},
        {"WNQ18", "wn->Q18", false, false, [](const KeyFields& f) { return numericKey(f[2]); }},
        {"WNQ20", "Q20", false, false, [](const KeyFields& f) { return numericKey(f[3]); }},
        {"WNZ20", "Z20", false, false, [](const KeyFields& f) { return numericKey(f[4]); }},
        {"WNSTR", "STR(Q20,20,4)+NAME", false, false, [](const KeyFields& f) { return f[3] + f[0]; }},
    };
    l.fill = [](KeyFields& f, std::mt19937& rng, uint32_t, bool fresh) {
        static const std::vector<std::string> names = {"A", "b", "Kabel", "Zitrone", "  ", "\x8Epfel"};
        f.resize(5);
        const bool all = fresh || rng() % 3 == 0;
        if (all || rng() % 2) f[0] = pad(names[rng() % names.size()], 10);
        if (all || rng() % 2) f[1] = wideNumber(rng, 16, 3);
        if (all || rng() % 2) f[2] = wideNumber(rng, 18, 6);
        if (all || rng() % 2) f[3] = wideNumber(rng, 20, 4);
        if (all || rng() % 2) f[4] = wideNumber(rng, 20, 0);
    };
    l.write = [](db::Table& t, int pos, const std::string& bytes) {
        const db::FieldInfo& f = t.field(pos);
        if (f.type != 'N' || significantDigits(bytes) > 15) {
            t.putRaw(pos, bytes);
            return;
        }
        t.put(pos, Value(std::strtod(bytes.c_str(), nullptr), int(f.decimals)));
        if (t.raw(pos) != bytes)
            throw std::runtime_error("the number '" + bytes + "' was written as '" + std::string(t.raw(pos)) + "'");
    };
    return l;
}

// One step of a sequence. `pick` chooses the record (modulo the records there are), `seed` the values.
struct ModelOp {
    enum Kind : uint8_t {
        Append,       // a new record with its fields written
        Change,       // key fields of a record changed
        Delete,       // the deletion mark set
        Recall,       // the deletion mark taken away
        JokerAdd,     // the record's key added to the hand-filled order
        JokerRemove,  // and removed again
        AppendBlock,  // several records appended in one call as whole images
        Run,          // several appends and changes as one run of writes
        Commit,
        Reopen,  // closed and opened again with its order files; pick: shared or exclusive
        Pack,    // the deleted records dropped, the orders built anew
        Kinds
    };
    Kind kind = Append;
    uint32_t pick = 0;
    uint32_t seed = 0;
};

inline const char* opName(ModelOp::Kind k) {
    static const char* names[] = {"append",       "change", "delete", "recall", "joker-add", "joker-remove",
                                  "append-block", "run",    "commit", "reopen", "pack"};
    return k < ModelOp::Kinds ? names[k] : "?";
}

// The kinds of steps with the weights of a day's work: mostly appends and changes.
inline const std::pair<ModelOp::Kind, int> (&dayWeights())[ModelOp::Kinds] {
    static const std::pair<ModelOp::Kind, int> weights[ModelOp::Kinds] = {
        {ModelOp::Append, 30},   {ModelOp::Change, 34},     {ModelOp::Delete, 8},      {ModelOp::Recall, 4},
        {ModelOp::JokerAdd, 12}, {ModelOp::JokerRemove, 4}, {ModelOp::AppendBlock, 2}, {ModelOp::Run, 3},
        {ModelOp::Commit, 2},    {ModelOp::Reopen, 1},      {ModelOp::Pack, 1},
    };
    return weights;
}

// A random step with the weights of a day's work. Packs only when asked.
inline ModelOp randomOp(std::mt19937& rng, bool packs = true) {
    const auto& weights = dayWeights();
    int total = 0;
    for (const auto& w : weights) total += w.first == ModelOp::Pack && !packs ? 0 : w.second;
    int r = int(rng() % unsigned(total));
    ModelOp op;
    for (const auto& w : weights) {
        if (w.first == ModelOp::Pack && !packs) continue;
        if (r < w.second) {
            op.kind = w.first;
            break;
        }
        r -= w.second;
    }
    op.pick = rng();
    op.seed = rng();
    return op;
}

class OrderModel {
public:
    OrderModel(ModelLayout layout, fs::path folder) : l_(std::move(layout)), folder_(std::move(folder)) {}
    OrderModel(const OrderModel&) = delete;
    OrderModel& operator=(const OrderModel&) = delete;

    const ModelLayout& layout() const { return l_; }
    uint32_t records() const { return uint32_t(recs_.size()); }
    db::Table* table() const { return t_.get(); }

    // The model of the records build(records, seed) writes, with nothing touched yet and no table
    // open.
    void modelOf(uint32_t records, uint32_t seed) {
        std::mt19937 rng(seed);
        recs_.assign(records, Rec{});
        for (auto& r : recs_) l_.fill(r.f, rng, records, true);
        joker_.clear();
        forgetTouched();
        t_.reset();
    }

    // A new table of `records` records written in one go, its orders built by one sorted pass (a
    // new stocktaking's way), closed and attached again. Answers an error text or "".
    std::string build(uint32_t records, uint32_t seed, db::Share share = db::Share::Shared,
                      size_t runBytes = db::NtxOrder::kRunBytes) {
        return guarded("build", [&] {
            modelOf(records, seed);
            fs::create_directories(folder_);
            if (!db::Table::create(tablePath(), l_.fields)) throw std::runtime_error("table not created");
            open(db::Share::Exclusive, false);
            std::string images;
            for (const auto& r : recs_) images += image(r);
            if (t_->appendRecords(images.data(), records) != records) throw std::runtime_error("records not appended");
            t_->commit();
            t_.reset();
            open(share, false);
            buildOrders(runBytes);
            rebuildUnique();
        });
    }

    // The table build(records, seed, ...) makes, whose files an earlier build made and which were
    // copied into the folder since (a table file and its order files as that build left them):
    // the model of its records, the table opened with its orders as build leaves it. Answers an
    // error text or "".
    std::string adopt(uint32_t records, uint32_t seed, db::Share share = db::Share::Shared) {
        return guarded("adopt", [&] {
            modelOf(records, seed);
            open(share, true);
            rebuildUnique();
        });
    }
    // The table file and the order files (their paths), as they lie in the folder.
    std::vector<fs::path> files() const {
        std::vector<fs::path> f = {tablePath()};
        for (const auto& o : l_.orders) f.push_back(orderPath(o));
        return f;
    }

    std::string apply(const ModelOp& op) {
        return guarded(opName(op.kind), [&] { step(op); });
    }

    // Compares every order with the model. everything: a seek for every key and a walk backwards
    // through the whole order; else seeks for at most 2,000 keys spread over the order and a walk
    // backwards over its last 2,000 entries (for orders of a shop's size).
    std::string check(bool everything = true) { return checkWith(everything ? Scope::Everything : Scope::Spread, 0); }

    // The check after a short sequence of steps on a table built or adopted just before, with the
    // work spent where the steps wrote: every order's file read whole by the independent reader
    // and compared with the model, its key count, and seeks for the first and last entry of every
    // leaf and every entry of a branch page (where a walk or a seek crosses from page to page),
    // every entry of a record the steps wrote since the build, each key a record had before the
    // steps took it away, and `sample` further entries picked with `seed`. An order of up to
    // kWholeSeeks entries is walked forwards and backwards whole (and sought whole after a pack,
    // which builds it anew); a larger one is walked at its ends and, from every key sought, one
    // step back and steps on past the entries chosen with that key.
    static constexpr size_t kWholeSeeks = 400;
    std::string checkTouched(uint32_t seed, size_t sample = 32) { return checkWith(Scope::Touched, seed, sample); }

private:
    enum class Scope { Everything, Spread, Touched };
    std::string checkWith(Scope scope, uint32_t seed, size_t sample = 0) {
        return guarded("check", [&] {
            t_->commit();
            // On a shared table the orders are held for the whole check, as for a run of writes:
            // nothing else writes meanwhile, and a lock and a look at the header for every step
            // of a walk through 200,000 keys would make the check the slowest part of a test.
            std::optional<db::BulkWrite> hold;
            if (t_->shared()) hold.emplace(*t_);
            std::mt19937 rng(seed);
            for (size_t i = 0; i < l_.orders.size(); ++i) {
                const std::string e = checkOrder(i, scope, rng, sample);
                if (!e.empty()) throw std::runtime_error("order " + l_.orders[i].file + ": " + e);
            }
            t_->setOrder(1);
        });
    }

public:
    // Each order's file as the independent reader finds it (depth, pages), after a commit.
    std::vector<NtxWalk> walks() {
        t_->commit();
        std::vector<NtxWalk> w;
        for (const auto& o : l_.orders) w.push_back(walkNtxFile(orderPath(o)));
        return w;
    }

    void close() { t_.reset(); }

private:
    struct Rec {
        KeyFields f;
        bool deleted = false;
    };

    fs::path tablePath() const { return folder_ / l_.tableFile; }
    fs::path orderPath(const ModelOrder& o) const { return folder_ / (o.file + ".NTX"); }

    template <class F>
    std::string guarded(const char* what, F&& body) {
        // Every failure the engine raises ends the step: the sequence stops there with its reason.
        ScopedErrorHandler handler([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
        try {
            body();
            return {};
        } catch (const BreakException& e) {
            const ErrorRecord& r = e.record();
            return std::string(what) + ": error " + std::to_string(r.genCode) + " " + r.operation + " " +
                   r.description + " (" + r.fileName + ")";
        } catch (const std::exception& e) {
            return std::string(what) + ": " + e.what();
        }
    }

    void open(db::Share share, bool withOrders) {
        bool refused = false;
        t_ = db::OpenForTests::open(tablePath(), share, false, l_.alias, refused);
        if (!t_) throw std::runtime_error("table not opened");
        pos_.clear();
        for (const auto& name : l_.keyFields) pos_.push_back(t_->fieldPos(name));
        if (!withOrders) return;
        for (const auto& o : l_.orders) {
            db::NtxOrder::Opened opened = db::NtxOrder::tryOpen(*t_, orderPath(o), o.keyText);
            if (!opened.order)
                throw std::runtime_error(
                    "order " + o.file + " not opened: " +
                    (opened.status.failure ? opened.status.failure->description : opened.status.text));
            t_->addOrder(std::move(opened.order));
        }
        t_->setOrder(1);
    }

    // One sorted pass over the records builds every order; the files are closed and attached
    // again, as the program does after a new stocktaking or a pack.
    void buildOrders(size_t runBytes) {
        t_->clearOrders();
        std::vector<db::NtxOrderSpec> defs;
        for (const auto& o : l_.orders) defs.push_back({orderPath(o), o.keyText, {}, o.unique, o.handFilled});
        {
            std::vector<db::OrderPtr> built = db::NtxOrder::createAll(*t_, defs, {}, runBytes);
            for (size_t i = 0; i < built.size(); ++i)
                if (!built[i]) throw std::runtime_error("order " + l_.orders[i].file + " not built");
        }
        const db::Share share = t_->shared() ? db::Share::Shared : db::Share::Exclusive;
        t_.reset();
        open(share, true);
    }

    std::string image(const Rec& r) const {
        std::string img(size_t(t_->recordLength()), ' ');
        img[0] = r.deleted ? '*' : ' ';
        for (size_t i = 0; i < pos_.size(); ++i) {
            const db::FieldInfo& fi = t_->field(pos_[i]);
            img.replace(fi.offset, fi.length, ordermodel_detail::pad(r.f[i], fi.length));
        }
        return img;
    }

    // formerly: the record had keys before (not a blank one just appended, whose fields need not
    // make a key).
    void writeFields(uint32_t recno, const KeyFields& f, bool formerly = true) {
        touched_.insert(recno);
        for (size_t i = 0; i < l_.orders.size() && formerly; ++i) {
            if (l_.orders[i].handFilled) continue;
            const std::string was = l_.orders[i].key(recs_[recno - 1].f);
            if (was != l_.orders[i].key(f)) gone_[i].insert(was);
        }
        for (size_t i = 0; i < pos_.size(); ++i) {
            if (f[i] == recs_[recno - 1].f[i]) continue;
            if (l_.write) l_.write(*t_, pos_[i], f[i]);
            else t_->putRaw(pos_[i], f[i]);
        }
        recs_[recno - 1].f = f;
    }

    int jokerOrder() const {
        for (size_t i = 0; i < l_.orders.size(); ++i)
            if (l_.orders[i].handFilled) return int(i) + 1;
        return 0;
    }

    void goLocked(uint32_t recno) {
        t_->goTo(recno);
        if (t_->shared() && !t_->lockRecord())
            throw std::runtime_error("record " + std::to_string(recno) + " not locked");
    }
    void release() {
        if (t_->shared()) t_->unlockAll();
    }

    void append(std::mt19937& rng) {
        t_->appendBlank();
        KeyFields blank;
        for (size_t i = 0; i < pos_.size(); ++i) blank.push_back(std::string(t_->raw(pos_[i])));
        recs_.push_back(Rec{blank, false});
        KeyFields f = blank;
        l_.fill(f, rng, records(), true);
        writeFields(records(), f, false);
        // Whether the orders meet the blank record first or only the written one, a unique order
        // ends the same: the new value enters when no entry has it.
        applyUniqueAppend(records());
    }

    void change(uint32_t recno, std::mt19937& rng) {
        KeyFields f = recs_[recno - 1].f;
        const KeyFields old = f;
        l_.fill(f, rng, records(), false);
        goLocked(recno);
        writeFields(recno, f);
        applyUniqueChange(recno, old);
    }

    void step(const ModelOp& op) {
        std::mt19937 rng(op.seed);
        const uint32_t n = records();
        const uint32_t recno = n ? op.pick % n + 1 : 0;
        switch (op.kind) {
        case ModelOp::Append:
            append(rng);
            release();
            break;
        case ModelOp::Change:
            if (!recno) return;
            change(recno, rng);
            release();
            break;
        case ModelOp::Delete:
        case ModelOp::Recall:
            if (!recno) return;
            goLocked(recno);
            if (op.kind == ModelOp::Delete) t_->deleteRecord();
            else t_->recall();
            recs_[recno - 1].deleted = op.kind == ModelOp::Delete;
            release();
            break;
        case ModelOp::JokerAdd:
        case ModelOp::JokerRemove: {
            const int j = jokerOrder();
            if (!j || !recno) return;
            const std::string key = l_.orders[size_t(j - 1)].key(recs_[recno - 1].f);
            const auto at = joker_.find(recno);
            // A record's key is added once; it is taken away while the record still has it.
            if (op.kind == ModelOp::JokerAdd ? at != joker_.end() : (at == joker_.end() || at->second != key)) return;
            const int previous = t_->setOrder(j);
            t_->goTo(recno);
            touched_.insert(recno);
            if (op.kind == ModelOp::JokerAdd) {
                t_->orderKeyAdd();
                joker_[recno] = key;
            } else {
                t_->orderKeyRemove();
                gone_[size_t(j - 1)].insert(key);
                joker_.erase(at);
            }
            t_->setOrder(previous);
            break;
        }
        case ModelOp::AppendBlock: {
            const uint32_t k = 2 + op.pick % 30;
            std::string images;
            for (uint32_t i = 0; i < k; ++i) {
                Rec r;
                l_.fill(r.f, rng, records() + k, true);
                recs_.push_back(r);
                touched_.insert(records());
                images += image(r);
                applyUniqueAppend(records());
            }
            if (t_->appendRecords(images.data(), k) != k) throw std::runtime_error("block not appended");
            release();
            break;
        }
        case ModelOp::Run: {
            db::BulkWrite run(*t_);
            for (uint32_t i = 0, k = 2 + op.pick % 12; i < k; ++i) {
                if (rng() % 3 == 0 || !records()) append(rng);
                else change(uint32_t(rng() % records()) + 1, rng);
            }
            release();
            break;
        }
        case ModelOp::Commit: t_->commit(); break;
        case ModelOp::Reopen:
            t_->commit();
            t_.reset();
            open(op.pick % 2 ? db::Share::Shared : db::Share::Exclusive, true);
            break;
        case ModelOp::Pack: pack(op.pick % 2 ? db::Share::Shared : db::Share::Exclusive); break;
        case ModelOp::Kinds: break;
        }
    }

    // The program's pack: the live records copied into a new file that takes the old one's place,
    // the orders built anew over it.
    void pack(db::Share share) {
        t_->commit();
        t_->setOrder(0);
        const fs::path packed = folder_ / "PACKED.DBF";
        db::CopyOptions keep;
        db::Table& t = *t_;
        keep.forCondition = [&t] { return !t.deleted(); };
        t_->copyTo(packed, keep);
        t_.reset();
        fs::rename(packed, tablePath());
        std::vector<Rec> live;
        for (auto& r : recs_)
            if (!r.deleted) live.push_back(std::move(r));
        recs_ = std::move(live);
        // The records are numbered anew and every order built anew: all of it is written.
        touched_.clear();
        packed_ = true;
        for (const auto& [recno, key] : joker_) gone_[size_t(jokerOrder() - 1)].insert(key);
        joker_.clear();
        open(share, false);
        buildOrders(db::NtxOrder::kRunBytes);
        rebuildUnique();
    }

    // The unique orders, as maintenance keeps them: one entry per value, that of the first record
    // reaching it; a record whose key changes takes its entry away although others may still hold
    // that value, and its new value enters only when no entry has it yet.
    void rebuildUnique() {
        unique_.assign(l_.orders.size(), {});
        for (uint32_t r = 1; r <= records(); ++r) applyUniqueAppend(r);
    }
    void applyUniqueAppend(uint32_t recno) {
        if (unique_.size() != l_.orders.size()) unique_.assign(l_.orders.size(), {});
        for (size_t i = 0; i < l_.orders.size(); ++i)
            if (l_.orders[i].unique) unique_[i].emplace(l_.orders[i].key(recs_[recno - 1].f), recno);
    }
    void applyUniqueChange(uint32_t recno, const KeyFields& old) {
        for (size_t i = 0; i < l_.orders.size(); ++i) {
            if (!l_.orders[i].unique) continue;
            const std::string was = l_.orders[i].key(old), now = l_.orders[i].key(recs_[recno - 1].f);
            if (was == now) continue;
            auto& u = unique_[i];
            if (auto at = u.find(was); at != u.end() && at->second == recno) u.erase(at);
            u.emplace(now, recno);
        }
    }

    // The entries the model expects in order i, sorted by key and record number.
    std::vector<NtxEntry> expected(size_t i) const {
        const ModelOrder& o = l_.orders[i];
        std::vector<NtxEntry> e;
        if (o.handFilled) {
            for (const auto& [recno, key] : joker_) e.push_back({key, recno});
        } else if (o.unique) {
            for (const auto& [key, recno] : unique_[i]) e.push_back({key, recno});
        } else {
            e.reserve(recs_.size());
            for (uint32_t r = 1; r <= records(); ++r) e.push_back({o.key(recs_[r - 1].f), r});
        }
        sortEntries(e);
        return e;
    }
    static void sortEntries(std::vector<NtxEntry>& e) {
        std::sort(e.begin(), e.end(), [](const NtxEntry& a, const NtxEntry& b) {
            const int c = a.key.compare(b.key);
            return c < 0 || (c == 0 && a.recno < b.recno);
        });
    }

    void forgetTouched() {
        touched_.clear();
        gone_.assign(l_.orders.size(), {});
        packed_ = false;
    }

    std::string checkOrder(size_t i, Scope scope, std::mt19937& rng, size_t sample) {
        const bool everything = scope != Scope::Spread;
        const ModelOrder& o = l_.orders[i];
        const NtxWalk file = walkNtxFile(orderPath(o));
        if (!file.ok()) return "the file breaks the layout: " + file.error;
        // Pages are taken from the free chain before the file grows; none is lost on the way.
        if (file.strayPages != 0)
            return std::to_string(file.strayPages) + " pages of the file neither in the tree nor free";
        if (int(file.keySize) != t_->order(int(i) + 1)->keyLength())
            return "key size " + std::to_string(file.keySize) + " in the file";
        if (file.unique != o.unique || file.custom != o.handFilled) return "unique or hand-filled flag in the file";
        const std::vector<NtxEntry> want = expected(i);
        std::vector<NtxEntry> got = file.entries;
        sortEntries(got);
        if (got != want) return "the file holds other entries than the model: " + firstDifference(got, want);
        t_->setOrder(int(i) + 1);
        // A large order after a short sequence is walked where a walk crosses from page to page and
        // around the entries the steps wrote (from each key sought, see checkSeeks), and at its ends.
        const bool windows = scope == Scope::Touched && want.size() > kWholeSeeks;
        if (windows) {
            const size_t n = want.size();
            const std::string e = checkEnds(file.entries);
            if (!e.empty()) return e;
            if (t_->keyCount() != n) return "key count " + std::to_string(t_->keyCount());
            return checkSeeks(file, seeksFor(file, scope, rng, sample), &gone_[i], true);
        }
        // The walk through the table in this order meets the file's entries one by one.
        std::vector<uint32_t> walk;
        walk.reserve(want.size());
        for (t_->goTop(); !t_->eof() && walk.size() <= want.size(); t_->skip(1)) walk.push_back(t_->recNo());
        for (size_t k = 0; k < walk.size() && k < file.entries.size(); ++k)
            if (walk[k] != file.entries[k].recno)
                return "walk meets record " + std::to_string(walk[k]) + " at " + std::to_string(k + 1) +
                       ", the file has " + std::to_string(file.entries[k].recno);
        if (walk.size() != want.size())
            return "walk meets " + std::to_string(walk.size()) + " records, the model has " +
                   std::to_string(want.size());
        // Backwards over the whole order, or over its last 2,000 entries when not everything is asked.
        size_t back = walk.size();
        const size_t stop = everything || back < 2000 ? 0 : back - 2000;
        for (t_->goBottom(); !t_->bof() && back > stop; t_->skip(-1))
            if (walk[--back] != t_->recNo())
                return "walk backwards meets record " + std::to_string(t_->recNo()) + " at " + std::to_string(back + 1);
        if (back != stop) return "walk backwards stops " + std::to_string(back - stop) + " entries early";
        if (t_->keyCount() != want.size()) return "key count " + std::to_string(t_->keyCount());
        return checkSeeks(file, seeksFor(file, scope, rng, sample), scope == Scope::Touched ? &gone_[i] : nullptr,
                          false);
    }

    // The first two and last two entries from the top and the bottom, and nothing before or after.
    std::string checkEnds(const std::vector<NtxEntry>& inOrder) {
        const size_t n = inOrder.size();
        const auto at = [&](const char* where, size_t k) -> std::string {
            if (t_->eof() || t_->bof() || t_->recNo() != inOrder[k].recno)
                return std::string(where) + " meets " +
                       (t_->eof() || t_->bof() ? "the end" : "record " + std::to_string(t_->recNo())) +
                       ", the file has record " + std::to_string(inOrder[k].recno) + " at " + std::to_string(k + 1);
            return {};
        };
        std::string e;
        t_->goTop();
        if (!(e = at("the top", 0)).empty()) return e;
        t_->skip(1);
        if (!(e = at("the step after the top", 1)).empty()) return e;
        t_->goTop();
        t_->skip(-1);
        if (!t_->bof()) return "a step back from the top meets record " + std::to_string(t_->recNo());
        t_->goBottom();
        if (!(e = at("the bottom", n - 1)).empty()) return e;
        t_->skip(-1);
        if (!(e = at("the step before the bottom", n - 2)).empty()) return e;
        t_->goBottom();
        t_->skip(1);
        if (!t_->eof()) return "a step on from the bottom meets record " + std::to_string(t_->recNo());
        return {};
    }

    // The entries of the file whose keys are sought (by index, in the order of the file).
    std::vector<bool> seeksFor(const NtxWalk& file, Scope scope, std::mt19937& rng, size_t sample) const {
        const size_t n = file.entries.size();
        if (scope == Scope::Everything || (scope == Scope::Touched && packed_ && n <= kWholeSeeks))
            return std::vector<bool>(n, true);
        std::vector<bool> chosen(n, false);
        if (scope == Scope::Spread) {
            const size_t stride = std::max<size_t>(1, n / 2000);
            for (size_t k = 0; k < n; ++k) chosen[k] = k % stride == 0 || k + 1 == n;
            return chosen;
        }
        // The first and last entry of each leaf and every entry of a branch (whose entries lie
        // between those of two pages below it): where a seek crosses from one page to the next.
        struct Span {
            size_t first, last, entries;
        };
        std::map<uint32_t, Span> pages;
        for (size_t k = 0; k < n; ++k) {
            auto [at, fresh] = pages.try_emplace(file.entryPages[k], Span{k, k, 0});
            at->second.last = k;
            ++at->second.entries;
        }
        for (const auto& [page, span] : pages) {
            chosen[span.first] = chosen[span.last] = true;
            if (span.last - span.first + 1 != span.entries)
                for (size_t k = span.first; k <= span.last; ++k) chosen[k] = chosen[k] || file.entryPages[k] == page;
        }
        for (size_t k = 0; k < n; ++k)
            if (touched_.count(file.entries[k].recno)) chosen[k] = true;
        for (size_t s = 0; s < sample && n > 0; ++s) chosen[rng() % n] = true;
        return chosen;
    }

    // A seek of a key finds its first entry in the file's order; a prefix the first entry that
    // begins with it; a key that is not there nothing. Sought: the keys of the entries chosen (the
    // first entry of a key stands for the others with it), and each of the keys `gone` that records
    // had before a step took them away (its first entry where others still have it, else nothing).
    // A prefix is sought once: nothing changes between the seeks, so a second seek of it must answer
    // as the first.
    // windows: from each key sought, a step back to the entry before it and steps on to the entry
    // after the last entry chosen with that key (at most kWindow of them).
    static constexpr size_t kWindow = 64;
    std::string checkSeeks(const NtxWalk& file, std::vector<bool> chosen, const std::set<std::string>* gone,
                           bool windows) {
        const std::vector<NtxEntry>& inOrder = file.entries;
        const auto firstNotBelow = [&inOrder](const std::string& key) {
            return size_t(
                std::lower_bound(inOrder.begin(), inOrder.end(), key,
                                 [](const NtxEntry& e, const std::string& p) { return e.key.compare(p) < 0; }) -
                inOrder.begin());
        };
        // A chosen entry stands for the first entry of its key; the window from there reaches it.
        std::vector<size_t> reach(inOrder.size());
        for (size_t k = 0; k < inOrder.size(); ++k) {
            reach[k] = k;
            if (chosen[k] && k > 0 && inOrder[k - 1].key == inOrder[k].key) {
                const size_t first = firstNotBelow(inOrder[k].key);
                chosen[first] = true;
                reach[first] = k;
            }
        }
        std::string previous;
        std::set<std::string> prefixesSought;
        for (size_t k = 0; k < inOrder.size(); ++k) {
            const std::string& key = inOrder[k].key;
            if (k > 0 && key == previous) continue;
            previous = key;
            if (!chosen[k]) continue;
            const bool found = t_->seek(key);
            if (!found || t_->recNo() != inOrder[k].recno)
                return "seek '" + key + "' finds " + (found ? "record " + std::to_string(t_->recNo()) : "nothing") +
                       ", the first entry is record " + std::to_string(inOrder[k].recno);
            if (windows) {
                const std::string e = checkWindow(inOrder, k, reach[k]);
                if (!e.empty()) return "after the seek '" + key + "': " + e;
            }
            // A prefix: the key up to its last non-blank byte but one.
            const size_t end = key.find_last_not_of(' ');
            if (end != std::string::npos && end > 0 && prefixesSought.insert(key.substr(0, end)).second) {
                const std::string prefix = key.substr(0, end);
                // The first entry that begins with it: the first whose key is not below it.
                const size_t first = firstNotBelow(prefix);
                if (!t_->seek(prefix) || t_->recNo() != inOrder[first].recno)
                    return "seek of the prefix '" + prefix + "' misses record " + std::to_string(inOrder[first].recno);
            }
            // A key just after this one and before the next: not there.
            size_t next = k + 1;
            while (next < inOrder.size() && inOrder[next].key == key) ++next;
            std::string missing = key;
            missing.back() = char(uint8_t(missing.back()) + 1);
            if (missing.back() != 0 && (next == inOrder.size() || missing < inOrder[next].key) && missing > key &&
                t_->seek(missing))
                return "seek '" + missing + "' finds record " + std::to_string(t_->recNo()) + " but no key is so";
        }
        if (gone)
            for (const std::string& key : *gone) {
                if (key.size() != file.keySize) continue;
                const size_t first = firstNotBelow(key);
                const bool there = first < inOrder.size() && inOrder[first].key == key;
                const bool found = t_->seek(key);
                if (found != there || (there && t_->recNo() != inOrder[first].recno))
                    return "seek of the former key '" + key + "' finds " +
                           (found ? "record " + std::to_string(t_->recNo()) : "nothing") + ", the file has " +
                           (there ? "record " + std::to_string(inOrder[first].recno) : "none");
            }
        return {};
    }

    // From entry k, where a seek put the table: a step back meets the entry before it (or the
    // beginning), a step on k again, and steps on every entry up to the one after `last`.
    std::string checkWindow(const std::vector<NtxEntry>& inOrder, size_t k, size_t last) {
        t_->skip(-1);
        if (k == 0) {
            if (!t_->bof())
                return "a step back meets record " + std::to_string(t_->recNo()) + " before the first entry";
            t_->goTop();
        } else {
            if (t_->bof() || t_->recNo() != inOrder[k - 1].recno)
                return "a step back meets " +
                       (t_->bof() ? std::string("the beginning") : "record " + std::to_string(t_->recNo())) +
                       ", the file has record " + std::to_string(inOrder[k - 1].recno);
            t_->skip(1);
        }
        if (t_->eof() || t_->recNo() != inOrder[k].recno)
            return "a step back and on meets record " + std::to_string(t_->recNo());
        const size_t end = std::min({last + 1, k + kWindow, inOrder.size()});
        for (size_t j = k + 1; j <= end; ++j) {
            t_->skip(1);
            if (j == inOrder.size()) {
                if (!t_->eof())
                    return "a step on meets record " + std::to_string(t_->recNo()) + " after the last entry";
            } else if (t_->eof() || t_->recNo() != inOrder[j].recno) {
                return "a step on meets " +
                       (t_->eof() ? std::string("the end") : "record " + std::to_string(t_->recNo())) +
                       ", the file has record " + std::to_string(inOrder[j].recno) + " at " + std::to_string(j + 1);
            }
        }
        return {};
    }

    static std::string firstDifference(const std::vector<NtxEntry>& got, const std::vector<NtxEntry>& want) {
        const size_t n = std::min(got.size(), want.size());
        size_t k = 0;
        while (k < n && got[k] == want[k]) ++k;
        std::string s = std::to_string(got.size()) + " entries against " + std::to_string(want.size());
        if (k < got.size()) s += "; file: '" + got[k].key + "' record " + std::to_string(got[k].recno);
        if (k < want.size()) s += "; model: '" + want[k].key + "' record " + std::to_string(want[k].recno);
        return s;
    }

    ModelLayout l_;
    fs::path folder_;
    std::unique_ptr<db::Table> t_;
    std::vector<int> pos_;
    std::vector<Rec> recs_;
    std::map<uint32_t, std::string> joker_;
    std::vector<std::map<std::string, uint32_t>> unique_;
    // What the steps wrote since the table was built or adopted: the records whose fields or
    // hand-filled keys they wrote, per order the keys records had before, and whether a pack built
    // the orders anew.
    std::set<uint32_t> touched_;
    std::vector<std::set<std::string>> gone_;
    bool packed_ = false;
};

}  // namespace korvan::testsupport
