/*
 * Keeps the program's global variables in a store whose names compare without regard to ASCII
 * letter case, and converts chosen variables to and from a checksummed binary memory file. The
 * store holds heap-allocated entries in a vector in declaration order, plus a hash map from name
 * to vector index; find, set and erase all go through that map. A save collects names(pattern)
 * from the store, serializes them with encodeMemFile and putValue, and hands the bytes to one of
 * the whole-file writers. A restore locates and reads the file, and decodeMemFile parses it with
 * Reader and getValue into a local MemFileContent; only names that match the stored pattern are
 * then set.
 */
#include "platform/memvar/memvar.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <unordered_set>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/temporaries.h"

// Byte layout of a memory file, all integers little-endian:
//
//   header   8 bytes  magic "KORVMEM" followed by 0x1A
//            2 bytes  format version (1)
//            2 bytes  flags (0)
//            4 bytes  length of the body in bytes
//   body     2 bytes  length of the pattern, then the pattern
//            4 bytes  number of variables, then per variable:
//                       2 bytes length of the name, the name, then its value
//   trailer  4 bytes  CRC-32 (IEEE) of header and body
//
// A value is a one-byte type letter followed by its data:
//   'U' nil (no data)            'L' logical: 1 byte, 0 or 1
//   'C' text: 4 bytes length, then the code page 850 bytes
//   'N' number: 8 bytes IEEE double, 4 bytes signed count of display decimals
//   'D' date: 4 bytes signed Julian day number (0 = empty date)
//   'A' array: 4 bytes number of elements, then the elements as values

namespace korvan {

namespace {

// Compared with the first eight bytes of every file before any other field is read.
constexpr std::string_view kMagic{"KORVMEM\x1A", 8};
constexpr uint16_t kVersion = 1;
// Magic (8) + version (2) + flags (2) + body length (4) = 16; the body length field sits at offset
// 12, where encodeMemFile patches it.
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kTrailerSize = 4;
constexpr int kMaxDepth = 64;  // the program nests two levels; more means a broken file or value
// The largest length the 16-bit name length field can hold.
constexpr std::size_t kMaxName = 0xFFFF;

// Folds only ASCII a to z; bytes above 127, such as code page 850 umlauts, stay as they are, so
// names differing only in the case of such a letter are different names.
unsigned char upperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Table-driven reflected CRC-32 with polynomial 0xEDB88320, starting value and final xor all ones;
// the empty input gives 0.
uint32_t crc32(std::string_view data) {
    // Built once, on the first call; C++ makes the initialization of a function-local static
    // happen only once even with several threads.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// --- writing -----------------------------------------------------------------------------------

void putU16(std::string& out, uint16_t v) {
    // Low byte first: 0x0102 becomes the bytes 02 01.
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void putU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void patchU32(std::string& out, std::size_t at, uint32_t v) {
    // Overwrites four bytes that were already appended, so `at + 3` must lie inside `out`;
    // encodeMemFile only patches placeholders it wrote itself.
    for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Appends a value; false when it cannot be stored (too deep, which an array containing itself
// always is, or too long for the layout).
bool putValue(std::string& out, const Value& v, int depth) {
    // A top-level value has depth 0 and each array level adds one, so at most 64 nested array
    // levels are stored. On false, `out` may already hold part of the value; encodeMemFile then
    // discards the whole buffer.
    switch (v.type()) {
    case ValueType::Nil:
    case ValueType::Callable:  // code cannot be stored; its place in an array stays as nil
        out.push_back('U');
        return true;
    case ValueType::Text: {
        const Bytes& t = v.text();
        if (t.size() > 0xFFFFFFFFu) return false;
        out.push_back('C');
        putU32(out, uint32_t(t.size()));
        out.append(t);
        return true;
    }
    case ValueType::Number:
        out.push_back('N');
        putU64(out, std::bit_cast<uint64_t>(v.num()));
        // The decimal count is stored as its 32-bit two's complement pattern, so a negative count
        // comes back unchanged through the matching cast in getValue.
        putU32(out, uint32_t(int32_t(v.decimals())));
        return true;
    case ValueType::Date:
        out.push_back('D');
        // The cast keeps the bit pattern of negative day numbers; 0 stands for the empty date.
        putU32(out, uint32_t(v.date().julian));
        return true;
    case ValueType::Logical:
        out.push_back('L');
        out.push_back(v.logical() ? 1 : 0);
        return true;
    case ValueType::Array: {
        if (depth >= kMaxDepth) return false;
        const Array& items = v.items();
        if (items.size() > 0xFFFFFFFFu) return false;
        out.push_back('A');
        putU32(out, uint32_t(items.size()));
        for (const Value& item : items)
            if (!putValue(out, item, depth + 1)) return false;
        return true;
    }
    }
    // Reached only for a type that the switch does not handle; such a value is refused.
    return false;
}

// --- reading -----------------------------------------------------------------------------------

class Reader {
public:
    // A bounded cursor over a byte view. Each read checks left() first and returns false on a
    // short read without assigning. Views handed out by bytes() point into the caller's data, so
    // that data must outlive them.
    explicit Reader(std::string_view data) : data_(data) {}
    std::size_t left() const { return data_.size() - pos_; }
    bool u8(uint8_t& v) {
        if (left() < 1) return false;
        v = uint8_t(data_[pos_++]);
        return true;
    }
    bool u16(uint16_t& v) {
        if (left() < 2) return false;
        // byte() widens to uint32_t before shifting, so byte(3) << 24 is done on an unsigned
        // value.
        v = uint16_t(byte(0) | byte(1) << 8);
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        if (left() < 4) return false;
        v = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        pos_ += 4;
        return true;
    }
    bool u64(uint64_t& v) {
        uint32_t lo, hi;
        // If the high half is short after the low half was read, the position has already moved
        // four bytes; every caller gives up on the first false.
        if (!u32(lo) || !u32(hi)) return false;
        v = uint64_t(hi) << 32 | lo;
        return true;
    }
    bool bytes(std::size_t n, std::string_view& v) {
        if (left() < n) return false;
        v = data_.substr(pos_, n);
        pos_ += n;
        return true;
    }

private:
    uint32_t byte(std::size_t i) const { return uint8_t(data_[pos_ + i]); }
    std::string_view data_;
    std::size_t pos_ = 0;
};

// Reads one tagged value in the layout described at the top of the file. It fails on an unknown
// tag, a short read, a logical byte other than 0 or 1, or array nesting that reaches kMaxDepth; on
// failure `v` may be left unassigned.
bool getValue(Reader& r, Value& v, int depth) {
    uint8_t tag;
    if (!r.u8(tag)) return false;
    switch (tag) {
    case 'U': v = Value(); return true;
    case 'C': {
        uint32_t n;
        std::string_view t;
        if (!r.u32(n) || !r.bytes(n, t)) return false;
        // Copies the bytes out of the view, so the value does not depend on the input buffer.
        v = Value(Bytes(t));
        return true;
    }
    case 'N': {
        uint64_t bits;
        uint32_t dec;
        if (!r.u64(bits) || !r.u32(dec)) return false;
        // The 32-bit pattern is turned back into a signed count, so 0xFFFFFFFF reads as -1.
        v = Value(std::bit_cast<double>(bits), int(int32_t(dec)));
        return true;
    }
    case 'D': {
        uint32_t j;
        if (!r.u32(j)) return false;
        v = Value(Date{int32_t(j)});
        return true;
    }
    case 'L': {
        uint8_t b;
        if (!r.u8(b) || b > 1) return false;
        v = Value(b == 1);
        return true;
    }
    case 'A': {
        uint32_t n;
        if (depth >= kMaxDepth || !r.u32(n)) return false;
        if (n > r.left()) return false;  // every element takes at least one byte
        Array items;
        // The bound above keeps this reservation no larger than the bytes left, so a count of
        // 0xFFFFFFFF in a short file is refused before any allocation.
        items.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            Value item;
            if (!getValue(r, item, depth + 1)) return false;
            items.push_back(std::move(item));
        }
        v = Value::array(std::move(items));
        return true;
    }
    default: return false;
    }
}

// Builds a failed result with `file` and `count` left at their defaults; callers that know the
// file set it afterwards.
MemFileResult refuse(MemFileResult::Status status, std::u8string message, int osCode = 0) {
    MemFileResult r;
    r.status = status;
    r.message = std::move(message);
    r.osCode = osCode;
    return r;
}

// Used only for messages: the last path component, or the whole path when it has none, as with a
// path ending in a separator.
std::string displayName(const std::filesystem::path& file) {
    std::string n = file.filename().string();
    return n.empty() ? file.string() : n;
}

}  // namespace

// --- names -------------------------------------------------------------------------------------

bool memvarNameMatches(std::string_view pattern, std::string_view name) {
    // Iterative glob with one backtracking point: linear in practice, never exponential.
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    // starP and starN remember the latest star and the name position where its run began. On a
    // mismatch the star absorbs one more character and matching resumes just after it. Example,
    // "A*C" against "abxc": 'A' matches 'a', then the star is recorded, 'C' fails on 'b' and on
    // 'x', and matches 'c'. An empty pattern matches only an empty name.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || upperAscii(uint8_t(pattern[p])) == upperAscii(uint8_t(name[n])))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over once the name is used up match an empty run, so "AB*" matches "ab" and "*"
    // matches the empty name.
    return p == pattern.size();
}

std::size_t MemvarStore::NoCaseHash::operator()(std::string_view s) const noexcept {
    // Must agree with NoCaseEqual, so both fold with upperAscii: "cmonitor" and "CMONITOR" hash
    // alike. is_transparent lets index_.find take a string_view without building a std::string.
    std::size_t h = 1469598103934665603ull;  // FNV-1a over the upper-cased bytes
    for (unsigned char c : s) {
        h ^= upperAscii(c);
        h *= 1099511628211ull;
    }
    return h;
}

bool MemvarStore::NoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(uint8_t(a[i])) != upperAscii(uint8_t(b[i]))) return false;
    return true;
}

// --- the store ---------------------------------------------------------------------------------

Value* MemvarStore::find(std::string_view name) {
    auto it = index_.find(name);
    // The map gives the vector position. Each Entry lives on the heap, so the returned pointer
    // stays valid when entries_ grows or when erase shifts the owning pointers.
    return it == index_.end() ? nullptr : &entries_[it->second]->value;
}

const Value* MemvarStore::find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second]->value;
}

Value MemvarStore::get(std::string_view name) const {
    const Value* v = find(name);
    // Returns a copy of the stored Value; a missing name gives the default-constructed Value.
    return v ? *v : Value();
}

Bytes MemvarStore::text(std::string_view name) const {
    const Value* v = find(name);
    // Only a missing name takes the fallback here; what a variable of another type yields is
    // decided by the Value accessor.
    return v ? v->text() : Bytes();
}
double MemvarStore::number(std::string_view name) const {
    const Value* v = find(name);
    return v ? v->num() : 0.0;
}
Date MemvarStore::date(std::string_view name) const {
    const Value* v = find(name);
    return v ? v->date() : Date{};
}
bool MemvarStore::logical(std::string_view name) const {
    const Value* v = find(name);
    return v && v->logical();
}
ArrayRef MemvarStore::array(std::string_view name) const {
    const Value* v = find(name);
    return v ? v->arrayRef() : ArrayRef();
}

void MemvarStore::set(std::string_view name, Value value) {
    // The lookup ignores case, so set("CMONITOR") after set("cmonitor") replaces only the value,
    // and names() still reports "cmonitor".
    if (Value* v = find(name)) {
        *v = std::move(value);
        return;
    }
    entries_.push_back(std::make_unique<Entry>(Entry{std::string(name), std::move(value)}));
    // The index key is its own copy of the entry's name. It is added after push_back, so size() -
    // 1 is the new entry's position.
    index_.emplace(entries_.back()->name, entries_.size() - 1);
}

bool MemvarStore::erase(std::string_view name) {
    auto it = index_.find(name);
    if (it == index_.end()) return false;
    std::size_t at = it->second;
    index_.erase(it);
    // Erasing from the vector shifts every later entry down by one, so their indices are
    // rewritten. Erasing position 1 of 4 moves the former positions 2 and 3 to 1 and 2, at a cost
    // linear in the entries after the erased one.
    entries_.erase(entries_.begin() + std::ptrdiff_t(at));
    for (std::size_t i = at; i < entries_.size(); ++i) index_[entries_[i]->name] = i;
    return true;
}

void MemvarStore::clear() {
    // Every pointer obtained from find becomes dangling here.
    index_.clear();
    entries_.clear();
}

std::vector<std::string> MemvarStore::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e->name);
    return out;
}

// Keeps declaration order, testing every entry against the pattern.
std::vector<std::string> MemvarStore::names(std::string_view pattern) const {
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (memvarNameMatches(pattern, e->name)) out.push_back(e->name);
    return out;
}

MemvarStore& memvars() {
    // Created on the first call and kept until the program ends.
    static MemvarStore store;
    return store;
}

// --- files -------------------------------------------------------------------------------------

std::filesystem::path memFileName(const std::filesystem::path& file) {
    // "SETUP" becomes "SETUP.XPF"; "setup.dat" keeps its own extension.
    if (file.has_extension()) return file;
    std::filesystem::path named = file;
    named += ".XPF";
    return named;
}

// The exact name wins. Otherwise the folder is scanned for names of the same length that are equal
// under ASCII case folding. Errors from exists or from the scan are ignored, and the result falls
// back to the exact name.
std::filesystem::path locateMemFile(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    const fs::path named = memFileName(file);
    std::error_code ec;
    if (fs::exists(named, ec)) return named;
    const std::string wanted = named.filename().string();
    const fs::path folder = named.has_parent_path() ? named.parent_path() : fs::path(".");
    // With "Setup.xpf" and "SETUP.XPF" both present, "SETUP.XPF" is chosen, since 'E' (0x45) sorts
    // before 'e' (0x65); the choice thus does not depend on directory order.
    std::string best;  // the first in byte order when several spellings exist
    // The scan stops at the first error from opening or advancing, keeping the best match found so
    // far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        if (candidate.size() == wanted.size() &&
            std::equal(candidate.begin(), candidate.end(), wanted.begin(),
                       [](char a, char b) { return upperAscii(uint8_t(a)) == upperAscii(uint8_t(b)); }) &&
            (best.empty() || candidate < best))
            best = candidate;
    }
    if (best.empty()) return named;
    // The folder part stays as given, relative or absolute.
    return named.has_parent_path() ? named.parent_path() / best : fs::path(best);
}

// Builds the whole image in a local string and moves it into `bytes` only on success, so a refusal
// leaves the caller's buffer as it was. Top-level callables are skipped and not counted.
MemFileResult encodeMemFile(const MemFileContent& content, std::string& bytes, std::string_view name) {
    using S = MemFileResult::Status;
    const std::u8string n = utf8Of(name);
    if (content.pattern.size() > 0xFFFF) return refuse(S::NotSavable, n + u8": das Namensmuster ist zu lang.");
    std::string out;
    out.append(kMagic);
    putU16(out, kVersion);
    putU16(out, 0);
    putU32(out, 0);  // body length, patched below
    putU16(out, uint16_t(content.pattern.size()));
    out.append(content.pattern);
    // Skipped callables make the count known only after the loop, so its position is kept for
    // patching.
    std::size_t countAt = out.size();
    putU32(out, 0);
    uint32_t count = 0;
    for (const auto& [varName, value] : content.vars) {
        if (value.isCallable()) continue;
        // Empty names are refused here because decodeMemFile rejects a name length of 0.
        if (varName.empty() || varName.size() > kMaxName)
            return refuse(S::NotSavable, n + u8": ungültiger Variablenname \"" + cp850ToUtf8(varName) + u8"\".");
        putU16(out, uint16_t(varName.size()));
        out.append(varName);
        if (!putValue(out, value, 0))
            return refuse(S::NotSavable, n + u8": die Variable " + cp850ToUtf8(varName) +
                                             u8" kann nicht gespeichert werden (Feld zu tief verschachtelt oder "
                                             u8"in sich selbst enthalten).");
        ++count;
    }
    // The body length has to fit the 32-bit header field.
    if (out.size() - kHeaderSize > 0xFFFFFFFFu)
        return refuse(S::NotSavable, n + u8": zu viele Daten für eine Speicherdatei.");
    patchU32(out, countAt, count);
    // The body is everything after the header, before the trailer. An empty pattern and no
    // variables give a body of 2 + 4 = 6 bytes and a file of 16 + 6 + 4 = 26 bytes.
    patchU32(out, 12, uint32_t(out.size() - kHeaderSize));
    // The check sum covers both patched lengths, so it must come after the patches.
    putU32(out, crc32(out));
    bytes = std::move(out);
    MemFileResult ok;
    ok.count = count;
    return ok;
}

// The checks run from the cheapest to the deepest: magic, minimal size, version, exact length,
// check sum, then structure. Results are built in a local `read` and moved into `content` only at
// the end, so any refusal leaves `content` untouched.
MemFileResult decodeMemFile(std::string_view bytes, MemFileContent& content, std::string_view name) {
    using S = MemFileResult::Status;
    const std::u8string n = utf8Of(name);
    // Input shorter than the magic counts as cut short when it is a prefix of the magic, and as
    // foreign otherwise.
    if (bytes.size() < kMagic.size()) {
        if (!bytes.empty() && kMagic.substr(0, bytes.size()) == bytes)
            return refuse(S::Truncated, n + u8" ist unvollständig (die Datei wurde abgeschnitten).");
        if (bytes.empty()) return refuse(S::Truncated, n + u8" ist leer.");
        return refuse(S::Foreign, n + u8" ist keine Speicherdatei dieses Programms.");
    }
    if (bytes.substr(0, kMagic.size()) != kMagic)
        return refuse(S::Foreign, n + u8" ist keine Speicherdatei dieses Programms.");
    if (bytes.size() < kHeaderSize + kTrailerSize)
        return refuse(S::Truncated, n + u8" ist unvollständig (die Datei wurde abgeschnitten).");

    Reader head(bytes.substr(kMagic.size()));
    uint16_t version = 0, flags = 0;
    uint32_t bodyLength = 0;
    // These reads cannot run short, because at least 20 bytes are known to be present.
    head.u16(version);
    head.u16(flags);
    head.u32(bodyLength);
    // Checked before the length, so a file from a later format is reported as such even if its
    // layout differs.
    if (version > kVersion)
        return refuse(S::NewerFormat, n +
                                          u8" wurde von einer neueren Programmversion gespeichert "
                                          u8"(Format " +
                                          utf8Of(std::to_string(version)) + u8").");
    // A body length of 6 means exactly 26 bytes are expected.
    const std::size_t expected = kHeaderSize + std::size_t(bodyLength) + kTrailerSize;
    if (bytes.size() < expected)
        return refuse(S::Truncated, n + u8" ist unvollständig (die Datei wurde abgeschnitten).");
    // Bytes beyond the trailer count as damage, not as a cut-short file.
    if (version == 0 || flags != 0 || bytes.size() > expected) return refuse(S::Damaged, n + u8" ist beschädigt.");
    Reader trailer(bytes.substr(expected - kTrailerSize));
    uint32_t stored = 0;
    trailer.u32(stored);
    // Covers header and body, which are the same bytes encodeMemFile summed.
    if (stored != crc32(bytes.substr(0, expected - kTrailerSize)))
        return refuse(S::Damaged, n + u8" ist beschädigt (Prüfsumme falsch).");

    // The check sum guards against accidents; the structure is still checked step by step.
    Reader r(bytes.substr(kHeaderSize, bodyLength));
    const auto damaged = [&] { return refuse(S::Damaged, n + u8" ist beschädigt (Aufbau fehlerhaft)."); };
    MemFileContent read;
    uint16_t patternLength;
    std::string_view pattern;
    uint32_t count;
    if (!r.u16(patternLength) || !r.bytes(patternLength, pattern) || !r.u32(count)) return damaged();
    read.pattern = std::string(pattern);
    if (count > r.left() / 4) return damaged();  // a name length, a name byte and a value tag at least
    // The bound above keeps this reservation proportional to the bytes actually present.
    read.vars.reserve(count);
    std::unordered_set<std::string> seen;  // names upper-cased: a name appears once
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t nameLength;
        std::string_view varName;
        Value value;
        if (!r.u16(nameLength) || nameLength == 0 || !r.bytes(nameLength, varName) || !getValue(r, value, 0))
            return damaged();
        std::string key(varName);
        // "abc" and "ABC" fold to the same key, so the second of them makes the file damaged.
        for (char& c : key) c = char(upperAscii(uint8_t(c)));
        if (!seen.insert(std::move(key)).second) return damaged();
        read.vars.emplace_back(std::string(varName), std::move(value));
    }
    // Every body byte must have been consumed by the declared variables.
    if (r.left() != 0) return damaged();
    content = std::move(read);
    MemFileResult ok;
    ok.count = content.vars.size();
    return ok;
}

MemFileResult saveMemFile(const std::filesystem::path& file, std::string_view pattern, const MemvarStore& store,
                          MemFileWrite how) {
    // Located first, so an existing file spelled in another letter case is replaced rather than
    // joined by a second file.
    const std::filesystem::path target = locateMemFile(file);
    MemFileContent content;
    content.pattern = std::string(pattern);
    for (const std::string& varName : store.names(pattern)) content.vars.emplace_back(varName, store.get(varName));
    std::string bytes;
    MemFileResult r = encodeMemFile(content, bytes, displayName(target));
    r.file = target;
    // An encoding refusal returns before the disk is touched.
    if (!r) return r;
    if (how == MemFileWrite::AsStep) {
        const Status written =
            replaceFileWhole(target, [&](int fd) { return writeAllTo(fd, bytes, target); }, {.asStep = true});
        if (written) return r;
        // A system's failure as every write of a memory file tells it; a refusal (the file held by
        // another program, rights that could not follow) in its own words.
        const int osCode = written.failure ? written.failure->osCode : 0;
        MemFileResult failed = refuse(MemFileResult::Status::WriteFailed,
                                      osCode ? u8"Speicherdatei " + target.u8string() +
                                                   u8" kann nicht geschrieben werden: " + germanReason(osCode)
                                             : cp850ToUtf8(written.text),
                                      osCode);
        failed.file = target;
        return failed;
    }
    // Durable requests a flush and WholeOnly does not; a failure without an OS error record is
    // reported as EIO.
    if (const Status written = writeFileWhole(target, bytes, how == MemFileWrite::Durable); !written) {
        const int osCode = written.failure ? written.failure->osCode : EIO;
        MemFileResult failed =
            refuse(MemFileResult::Status::WriteFailed,
                   u8"Speicherdatei " + target.u8string() + u8" kann nicht geschrieben werden: " + germanReason(osCode),
                   osCode);
        failed.file = target;
        return failed;
    }
    return r;
}

MemFileResult readMemFile(const std::filesystem::path& file, MemFileContent& content) {
    // The order is: locate, exists, file status, read, decode. An error from exists or status is
    // not reported on its own; the read that follows reports it.
    const std::filesystem::path source = locateMemFile(file);
    std::error_code ec;
    if (!std::filesystem::exists(source, ec) && !ec) {
        MemFileResult r = refuse(MemFileResult::Status::NotFound,
                                 u8"Speicherdatei " + source.u8string() + u8" nicht gefunden.", ENOENT);
        r.file = source;
        return r;
    }
    // Only a plain file is read: a folder in its place cannot be, and a pipe or a device would
    // keep the read waiting or never end it.
    const std::filesystem::file_status what = std::filesystem::status(source, ec);
    // Reached with `ec` clear only when the status is known, so a plain file and a status error
    // both go on to the read.
    if (!ec && !std::filesystem::is_regular_file(what)) {
        const bool folder = std::filesystem::is_directory(what);
        MemFileResult r =
            refuse(MemFileResult::Status::ReadFailed,
                   u8"Speicherdatei " + source.u8string() + u8" kann nicht gelesen werden: " +
                       (folder ? germanReason(EISDIR) : std::u8string(u8"sie ist keine gewöhnliche Datei")),
                   folder ? EISDIR : EINVAL);
        r.file = source;
        return r;
    }
    std::string bytes;
    try {
        bytes = readWholeFile(source);
    } catch (const std::system_error& e) {
        MemFileResult r =
            refuse(MemFileResult::Status::ReadFailed,
                   u8"Speicherdatei " + source.u8string() + u8" kann nicht gelesen werden: " + germanReason(e.code()),
                   e.code().value());
        r.file = source;
        return r;
    }
    MemFileResult r = decodeMemFile(bytes, content, source.string());
    // Decode messages begin with the path, so this prefix gives them the same wording as the other
    // read messages.
    if (!r) r.message = u8"Speicherdatei " + r.message;
    r.file = source;
    return r;
}

MemFileResult restoreMemFile(const std::filesystem::path& file, MemvarStore& store) {
    MemFileContent content;
    MemFileResult r = readMemFile(file, content);
    if (!r) return r;
    // readMemFile counts every variable in the file; here only those that are actually set are
    // counted.
    r.count = 0;
    for (auto& [varName, value] : content.vars) {
        // A file written by encodeMemFile with arbitrary content may hold names outside its own
        // pattern; those are skipped.
        if (!memvarNameMatches(content.pattern, varName)) continue;
        store.set(varName, std::move(value));
        ++r.count;
    }
    return r;
}

}  // namespace korvan
