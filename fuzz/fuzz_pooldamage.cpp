// The article pool's order files damaged while the pool is in use: a sound pool of some hundred
// articles whose order file is changed by the input, opened as the program opens it, then searched
// and walked through as the pool search and its grid do, each damage met mended as they mend it
// (catchPoolOrderDamage, mendPoolOrders). The pool table and its memo file are only read: their
// bytes stay whatever the orders hold. In the merchandise program's index folder the sound order
// files of that program stay byte for byte, also when a mend cannot be done. Orders the program
// built (at the open or in a mend) find what the table holds: each search then finds, in the first
// order that has it, the first record of the text, as a search over the records themselves does.
//
// Input: one byte: bit 0 the layout (distributor, else wholesaler), bit 1 the index folder is the
// merchandise program's (else the pool's own), bits 2-4 the order file changed (1 to 5), bit 5 a
// folder stands where the next order file goes once the pool is open (its mend cannot be done),
// bit 6 the rest is the whole order file (else changes of it: three bytes giving an offset, little
// endian, then the byte put there, again and again).

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "domain/pool/poolfile.h"
#include "domain/pool/poolsearch.h"
#include "domain/settings/settings.h"
#include "fuzz/poolseed.h"
#include "fuzz/support.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"

using namespace korvan;
using namespace korvan::fuzz;
namespace pool = domain::pool;

namespace {

constexpr int kArticles = 300;

// The settings of a run: the pool kept in the data folder, its orders there or in the merchandise
// program's folder.
void settingsFor(bool distributor, bool theirFolder) {
    poolSettings(distributor);
    domain::settings::setINVINDEX(Value(!theirFolder));
    domain::settings::setINVQUELL(Value(utf8ToCp850((startFolder() / "WARE").u8string())));
}

fs::path indexFolder(bool theirFolder) { return theirFolder ? startFolder() / "WARE" : dataFolder(); }

Bytes baseOf(bool distributor) { return distributor ? "QLMDBF" : "GHLAGER"; }

fs::path orderFileOf(bool distributor, bool theirFolder, int n) {
    return indexFolder(theirFolder) / ("IV" + std::string(distributor ? "QL" : "GH") + std::to_string(n) + ".NTX");
}

// The sound pool of a layout: its table, memo file and five order files, and the keys of each order
// in the order's sequence (key, record), made once.
struct Template {
    std::string dbf, dbt;
    std::array<std::string, 5> orders;
    std::array<std::vector<std::pair<Bytes, uint32_t>>, 5> keys;
};

const Template& templateOf(bool distributor) {
    static std::optional<Template> made[2];
    std::optional<Template>& t = made[distributor];
    if (t) return *t;
    reset();
    t.emplace();
    settingsFor(distributor, false);
    const fs::path dbf = dataFolder() / (baseOf(distributor) + ".DBF");
    makePoolTable(dbf, distributor, kArticles);
    if (pool::openPool(false).outcome != pool::PoolOutcome::Opened) fail("the sound pool does not open");
    db::Table& p = db::area(pool::kPoolArea);
    const auto& keyTexts = pool::poolKeys(distributor);
    for (uint32_t r = 1; r <= p.recCount(); ++r) {
        p.goTo(r);
        for (int n = 0; n < 5; ++n) {
            std::string_view text = keyTexts[size_t(n)];
            const bool upperCase = text.starts_with("UPPER(");
            if (upperCase) text = text.substr(6, text.size() - 7);
            const Bytes field = p.get(text).text();
            t->keys[size_t(n)].emplace_back(upperCase ? upper(field) : field, r);
        }
    }
    for (auto& k : t->keys) std::sort(k.begin(), k.end());
    db::closeAll();
    t->dbf = readFile(dbf);
    t->dbt = readFile(dataFolder() / (baseOf(distributor) + ".DBT"));
    for (int n = 1; n <= 5; ++n) t->orders[size_t(n - 1)] = readFile(orderFileOf(distributor, false, n));
    reset();
    return *t;
}

// What a search over the records finds for text: the first order (1..5) with a key that begins
// with it, and there the first record in the order's sequence; nothing when none has one.
std::optional<std::pair<int, uint32_t>> modelSearch(const Template& t, const Bytes& text) {
    if (text.empty()) return std::nullopt;
    for (int n = 1; n <= 5; ++n) {
        const auto& keys = t.keys[size_t(n - 1)];
        const auto at = std::lower_bound(keys.begin(), keys.end(), std::pair<Bytes, uint32_t>(text, 0));
        if (at != keys.end() && at->first.starts_with(text)) return std::pair{n, at->second};
    }
    return std::nullopt;
}

std::string input(uint8_t options, const std::string& rest) { return std::string(1, char(options)) + rest; }

// Changes that put two keys of a leaf out of order, a page count too high, a child page pointing at
// the header: three bytes of offset, then the byte.
std::string change(uint32_t offset, uint8_t byte) {
    return {char(offset & 0xFF), char((offset >> 8) & 0xFF), char(offset >> 16), char(byte)};
}

void seeds(const fs::path& folder) {
    for (const bool distributor : {false, true}) {
        const Template& t = templateOf(distributor);
        const std::string name = distributor ? "distributor" : "wholesaler";
        for (const bool theirs : {false, true}) {
            const uint8_t base = uint8_t((distributor ? 1 : 0) | (theirs ? 2 : 0));
            const std::string where = name + (theirs ? "-their-folder" : "-own-folder");
            writeFile(folder / (where + "-sound"), input(base, ""));
            // The first key byte of an item in the middle of the file's pages, changed.
            for (int n : {1, 3}) {
                const std::string& order = t.orders[size_t(n - 1)];
                const uint32_t middle = uint32_t(order.size() / 2 / 1024 * 1024);
                const uint8_t options = uint8_t(base | (n - 1) << 2);
                writeFile(folder / (where + "-order" + std::to_string(n) + "-middle-page"),
                          input(options, change(middle + 2 * 1 + 0, 0xFF) + change(middle + 30, '~')));
                writeFile(folder / (where + "-order" + std::to_string(n) + "-no-mend"),
                          input(uint8_t(options | 0x20), change(middle + 30, '~') + change(middle + 31, '~')));
            }
            writeFile(folder / (where + "-whole-file"), input(uint8_t(base | 0x40 | 4 << 2), t.orders[4]));
        }
    }
}

struct Run {
    bool distributor = false, theirFolder = false;
    int changed = 1;  // the order file the input changed
    int blocked = 0;  // the order file a folder stands in place of, once the pool is open
    const Template* t = nullptr;
    bool built = false;  // every order of the pool is one the program built or the template's
};

// Order file n as it lies in its folder before the input changes it: in the merchandise program's
// folder with the change counter that program's updates left (bytes 2 and 3 of the header), so that
// a file built anew there is told from it.
std::string orderAsKept(const Run& r, int n) {
    std::string bytes = r.t->orders[size_t(n - 1)];
    if (r.theirFolder && bytes.size() >= 4) {
        bytes[2] = char(0xBD);
        bytes[3] = char(0x02);
    }
    return bytes;
}

void checkPoolUnread(const Run& r, const char* when) {
    if (readFile(dataFolder() / (baseOf(r.distributor) + ".DBF")) != r.t->dbf)
        fail(std::string("the pool table changed ") + when);
    if (readFile(dataFolder() / (baseOf(r.distributor) + ".DBT")) != r.t->dbt)
        fail(std::string("the pool's memo file changed ") + when);
    if (!r.theirFolder) return;
    for (int n = 1; n <= 5; ++n)
        if (n != r.changed && n != r.blocked && readFile(orderFileOf(r.distributor, true, n)) != orderAsKept(r, n))
            fail("the merchandise program's order file " + std::to_string(n) + " changed " + when);
}

// A search as the pool search makes it; its result against the model where the orders are the
// program's own. False when the search ended on orders that could not be mended.
bool search(Run& r, db::Table& p, const Bytes& text) {
    const pool::TypeAheadResult got = pool::searchPool(p, text, r.distributor);
    if (!got.status.ok()) {
        if (got.status.text.empty()) fail("a mend that could not be done, without its text");
        checkPoolUnread(r, "by a mend that could not be done");
        return false;
    }
    if (got.mended) r.built = true;
    if (!r.built) return true;
    const auto want = modelSearch(*r.t, text);
    if (got.found != want.has_value())
        fail("the search for [" + text + "] " + (got.found ? "finds" : "misses") +
             " an article in orders the program built");
    if (want && (got.order != want->first || p.recNo() != want->second))
        fail("the search for [" + text + "] finds record " + std::to_string(p.recNo()) + " in order " +
             std::to_string(got.order) + ", not record " + std::to_string(want->second) + " in order " +
             std::to_string(want->first));
    return true;
}

// A walk through an order as the grid makes it, mended where it meets damage; the orders the program
// built hold a key per record. False when the mend could not be done.
bool walk(Run& r, db::Table& p, int order) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t keys = 0;
        const std::optional<ErrorRecord> damage = pool::catchPoolOrderDamage([&] {
            p.setOrder(order);
            for (p.goTop(); !p.eof() && keys <= p.recCount(); p.skip(1)) ++keys;
        });
        if (!damage) {
            if (r.built && keys != p.recCount())
                fail("order " + std::to_string(order) + " the program built holds " + std::to_string(keys) +
                     " keys for " + std::to_string(p.recCount()) + " records");
            return true;
        }
        if (r.built) fail("order " + std::to_string(order) + ", built by the program, is found damaged");
        const Status mended = pool::mendPoolOrders(p, *damage);
        if (!mended.ok()) {
            if (mended.text.empty()) fail("a mend that could not be done, without its text");
            checkPoolUnread(r, "by a mend that could not be done");
            return false;
        }
        r.built = true;
    }
    return true;
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Run r;
    r.distributor = data[0] & 1;
    r.theirFolder = data[0] & 2;
    r.changed = (data[0] >> 2 & 7) % 5 + 1;
    r.t = &templateOf(r.distributor);
    reset();
    settingsFor(r.distributor, r.theirFolder);
    fs::create_directories(startFolder() / "WARE");
    writeFile(dataFolder() / (baseOf(r.distributor) + ".DBF"), r.t->dbf);
    writeFile(dataFolder() / (baseOf(r.distributor) + ".DBT"), r.t->dbt);
    bool sound = true;
    for (int n = 1; n <= 5; ++n) {
        std::string bytes = orderAsKept(r, n);
        if (n == r.changed) {
            const std::string_view rest = asText(data + 1, size - 1);
            if (data[0] & 0x40) {
                bytes = rest;
            } else {
                for (std::size_t at = 0; at + 4 <= rest.size() && !bytes.empty(); at += 4) {
                    const uint32_t offset =
                        uint8_t(rest[at]) | uint8_t(rest[at + 1]) << 8 | uint8_t(rest[at + 2]) << 16;
                    bytes[offset % bytes.size()] = rest[at + 3];
                }
            }
        }
        sound = sound && bytes == orderAsKept(r, n);
        writeFile(orderFileOf(r.distributor, r.theirFolder, n), bytes);
    }
    try {
        const pool::PoolOpenResult opened = pool::openPool(false);
        if (opened.outcome != pool::PoolOutcome::Opened) {
            checkPoolUnread(r, "by an open that failed");
        } else {
            // Orders the open built, or the sound ones, find what the table holds.
            r.built = opened.indexesBuilt || sound;
            if (data[0] & 0x20) {
                r.blocked = r.changed % 5 + 1;
                const fs::path file = orderFileOf(r.distributor, r.theirFolder, r.blocked);
                fs::remove(file);
                fs::create_directory(file);
            }
            db::Table& p = db::area(pool::kPoolArea);
            (void)pool::preparePoolSearch(p);
            const Template& t = *r.t;
            const Bytes texts[] = {"4711",
                                   t.keys[0][t.keys[0].size() / 2].first.substr(0, 6),
                                   t.keys[0].back().first,
                                   t.keys[1][t.keys[1].size() / 3].first.substr(0, 2),
                                   t.keys[2][t.keys[2].size() * 2 / 3].first,
                                   "ZZZ"};
            bool going = true;
            for (const Bytes& text : texts)
                if (going) going = search(r, p, trim(text));
            for (int order = 1; order <= 5 && going; ++order) going = walk(r, p, order);
            for (const Bytes& text : texts)
                if (going) going = search(r, p, trim(text));
            checkPoolUnread(r, "by the searches");
        }
    } catch (const BreakException&) {
    }
    reset();
    return 0;
}
