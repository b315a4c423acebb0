/*
 * Tests saving variables to .XPF files and restoring them. saveMemFile writes the store's
 * variables whose names match a wildcard pattern, and restoreMemFile reads them back into a store.
 * readMemFile, encodeMemFile and decodeMemFile give access to the file content without a store.
 * Each test works in its own temporary folder from the MemFileTest fixture. Helpers build every
 * value kind, compare values deeply, and rewrite raw bytes with a fresh CRC-32, so files can be
 * damaged or forged on purpose while their check sum still holds.
 */
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/memvar/memvar.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Deep equality: arrays by their elements, numbers with their decimals, NaN equal to NaN.
bool deepEqual(const Value& a, const Value& b) {
    // Values of different types are never equal, so the switch below only ever compares two values
    // of one type.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    // Arrays recurse element by element; the sizes are compared first so that x[i] and y[i] stay
    // in range.
    case ValueType::Array: {
        const Array& x = a.items();
        const Array& y = b.items();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!deepEqual(x[i], y[i])) return false;
        return true;
    }
    case ValueType::Number:
        // The display decimals must agree too, so 1.95583 with 5 decimals differs from the same
        // double with 2.
        if (a.decimals() != b.decimals()) return false;
        // NaN is unequal to itself under ==, so it is handled here: any NaN matches any NaN,
        // whatever its bits.
        if (std::isnan(a.num())) return std::isnan(b.num());
        // Bit patterns are compared, so 0.0 and -0.0 count as different and a number must come
        // back exactly, not merely close.
        return std::bit_cast<uint64_t>(a.num()) == std::bit_cast<uint64_t>(b.num());
    // All remaining types fall back on the value's own same().
    default: return a.same(b);
    }
}

std::string readFile(const fs::path& p) {
    // Binary mode keeps bytes such as \r\n unchanged; a file that cannot be opened reads as an
    // empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeFile(const fs::path& p, const std::string& bytes) {
    // trunc drops any former content so the file holds exactly these bytes afterwards.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// CRC-32 (IEEE) for building deliberately odd files that still carry a valid check sum.
uint32_t crc32(std::string_view data) {
    // Reflected CRC-32 with the polynomial 0xEDB88320, starting from all ones and inverted at the
    // end.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}
void resealCrc(std::string& bytes) {
    // The check sum covers everything but the last four bytes and is stored there, least
    // significant byte first; the string must hold at least four bytes.
    uint32_t c = crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = char((c >> (8 * i)) & 0xFF);
}

class MemFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and tests apart; removing first clears
        // whatever an aborted earlier run left behind.
        dir_ = fs::temp_directory_path() / ("korvan-memvar-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Every value type the program stores, including the nesting of the settings' lists, bytes that
// only code page 850 gives meaning to, and numbers whose display decimals must come back.
std::vector<std::pair<std::string, Value>> allKinds() {
    // The byte strings here and below get an explicit length so embedded zero bytes are kept
    // instead of ending the string.
    const Bytes umlauts{"Alle Datens\x84tze \x81\x94\x8E\x99\x9A\xE1", 21};
    // Every name starts with _XI_ so the pattern "_XI_*" saves all of them; _XI_WIDE holds 70000
    // bytes, more than a 16-bit length can count.
    return {
        {"_XI_NIL", Value()},
        {"_XI_EMPTY", Value("")},
        {"_XI_TEXT", Value(umlauts)},
        {"_XI_BINARY", Value(Bytes("a\0b\xFF\r\n\x1A", 7))},
        {"_XI_WIDE", Value(Bytes(70000, 'x'))},
        {"_XI_INT", Value(999)},
        {"_XI_DEC", Value(1.95583, 5)},
        {"_XI_NEG", Value(-0.5, 2)},
        {"_XI_BIG", Value(1e300, 0)},
        {"_XI_NAN", Value(std::numeric_limits<double>::quiet_NaN(), 2)},
        {"_XI_DATE", Value(Date{2460000})},
        {"_XI_NODATE", Value(Date{})},
        {"_XI_TRUE", Value(true)},
        {"_XI_FALSE", Value(false)},
        {"_XI_EMPTYLIST", Value::array()},
        {"_XI_CONV", Value::array({Value::array({"DM ", "  1.95583", "EUR"}), Value::array({"", "", ""}),
                                   Value::array({"", "", ""})})},
        {"_XI_DEEP", Value::array({Value::array({Value::array({Value(Date{1}), Value(), Value::array()})}),
                                   Value(3.25, 2), Value(true)})},
    };
}

TEST_F(MemFileTest, EveryValueTypeSurvivesSaveAndRestore) {
    MemvarStore saved;
    for (auto& [name, value] : allKinds()) saved.set(name, value);
    // No extension is given, so the file is written as KINDS.XPF, which the next check expects.
    const MemFileResult w = saveMemFile(dir_ / "KINDS", "_XI_*", saved);
    ASSERT_TRUE(w) << narrowUtf8(w.message);
    EXPECT_EQ(w.file, dir_ / "KINDS.XPF");
    // count is the number of variables written, one per entry of allKinds().
    EXPECT_EQ(w.count, allKinds().size());

    MemvarStore restored;
    const MemFileResult r = restoreMemFile(dir_ / "KINDS", restored);
    ASSERT_TRUE(r) << narrowUtf8(r.message);
    EXPECT_EQ(r.count, allKinds().size());
    // Equal name lists in equal order show that restoring keeps the order in which the variables
    // were saved.
    EXPECT_EQ(restored.names(), saved.names());
    for (auto& [name, value] : allKinds()) {
        ASSERT_TRUE(restored.has(name)) << name;
        EXPECT_TRUE(deepEqual(restored.get(name), value)) << name;
    }
    // Restored arrays are fresh arrays, not the saved objects.
    EXPECT_NE(restored.array("_XI_CONV"), saved.array("_XI_CONV"));
}

TEST_F(MemFileTest, RestoreIsAdditive) {
    MemvarStore store;
    store.set("_INVA", 1);
    store.set("_INVB", "file");
    // The file holds _INVA=1 and _INVB="file"; the store is then changed so each restore rule
    // below has its own case.
    ASSERT_TRUE(saveMemFile(dir_ / "ADD.XPF", "_INV*", store));

    store.set("_INVB", "memory");
    store.set("_INVC", true);
    store.set("other", 7);
    store.erase("_INVA");
    ASSERT_TRUE(restoreMemFile(dir_ / "ADD.XPF", store));

    EXPECT_EQ(store.number("_INVA"), 1);     // missing, declared again from the file
    EXPECT_EQ(store.text("_INVB"), "file");  // the file's value replaces the declared one
    EXPECT_TRUE(store.logical("_INVC"));     // not in the file: kept
    // The variable was set as "other" and is read as "OTHER": names compare without letter case.
    EXPECT_EQ(store.number("OTHER"), 7);
    // Four names remain: _INVA, _INVB, _INVC and other.
    EXPECT_EQ(store.size(), 4u);
}

TEST_F(MemFileTest, SaveReplacesTheWholeFile) {
    // Flushed or not, the file is replaced whole, and no temporary file stays behind.
    for (const MemFileWrite how : {MemFileWrite::Durable, MemFileWrite::WholeOnly}) {
        // Each write mode gets its own folder so the listing below sees only that mode's files.
        const std::filesystem::path folder = dir_ / (how == MemFileWrite::Durable ? "durable" : "whole");
        std::filesystem::create_directories(folder);
        MemvarStore store;
        store.set("_INVA", 1);
        store.set("_INVB", 2);
        ASSERT_TRUE(saveMemFile(folder / "S", "_INV*", store, how));
        store.erase("_INVA");
        // The second save no longer has _INVA; had it merged into the old file, two variables
        // would still be there.
        ASSERT_TRUE(saveMemFile(folder / "S", "_INV*", store, how));

        MemFileContent content;
        ASSERT_TRUE(readMemFile(folder / "S", content));
        ASSERT_EQ(content.vars.size(), 1u);
        EXPECT_EQ(content.vars[0].first, "_INVB");
        EXPECT_EQ(content.pattern, "_INV*");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // Only S.XPF may remain; a temporary file left by either write mode would show up in this
        // listing.
        EXPECT_EQ(names, std::vector<std::string>{"S.XPF"});
    }
}

struct PatternCase {
    const char* pattern;
    std::vector<std::string> saved;
};

TEST_F(MemFileTest, SaveTakesOnlyNamesMatchingThePattern) {
    // Every pattern runs against the same names: "_INV*" must not take X_INVY, "_EAI*" must not
    // take "_EA", and "cmonitor" takes cMonitor but not cmonitor2.
    const std::vector<PatternCase> cases = {
        {"*_INV*", {"_INVPFAD", "_invname", "X_INVY"}},
        {"_INV*", {"_INVPFAD", "_invname"}},
        {"_XI_*", {"_XI_1", "_xi_Zwei"}},
        {"_EAI*", {"_EAI", "_EAIX"}},
        {"cmonitor", {"cMonitor"}},
        {"_INVPFAD", {"_INVPFAD"}},
        {"NOTHING", {}},
    };
    for (const PatternCase& c : cases) {
        MemvarStore store;
        for (const char* n : {"_INVPFAD", "_invname", "X_INVY", "_XI_1", "_xi_Zwei", "_EAI", "_EAIX", "_EA", "cMonitor",
                              "cmonitor2", "_INV", "INV"})
            store.set(n, Value(n));
        store.erase("_INV");  // "_INV" itself matches both settings patterns; keep the cases sharp
        ASSERT_TRUE(saveMemFile(dir_ / "P", c.pattern, store)) << c.pattern;
        MemFileContent content;
        ASSERT_TRUE(readMemFile(dir_ / "P", content)) << c.pattern;
        std::vector<std::string> names;
        for (auto& [n, v] : content.vars) {
            names.push_back(n);
            // Each variable was set to its own name, so this shows every value came back under the
            // right name.
            EXPECT_EQ(v.text(), n);
        }
        // The expected lists follow the order in which the names were set.
        EXPECT_EQ(names, c.saved) << c.pattern;
        // The pattern is stored in the file as given, in its own letter case.
        EXPECT_EQ(content.pattern, c.pattern);
    }
}

TEST_F(MemFileTest, RestoreGivesBackOnlyNamesMatchingTheSavedPattern) {
    // A file whose pattern does not cover all of its names (edited or built elsewhere).
    MemFileContent content;
    content.pattern = "_INV*";
    content.vars = {{"_INVPFAD", Value("C:\\DATEN")}, {"cmonitor", Value(1)}, {"X_INV", Value(2)}};
    std::string bytes;
    // The file is built from content directly, so it skips saveMemFile's filtering by the pattern.
    ASSERT_TRUE(encodeMemFile(content, bytes));
    writeFile(dir_ / "MIXED.XPF", bytes);

    MemvarStore store;
    store.set("cmonitor", "kept");
    const MemFileResult r = restoreMemFile(dir_ / "MIXED.XPF", store);
    ASSERT_TRUE(r) << narrowUtf8(r.message);
    // Only _INVPFAD matches "_INV*": cmonitor keeps its value in the store, X_INV is not created,
    // and the count is 1.
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(store.text("_INVPFAD"), "C:\\DATEN");
    EXPECT_EQ(store.text("cmonitor"), "kept");
    EXPECT_FALSE(store.has("X_INV"));
}

// Every shortened form and every single damaged byte of a valid file is refused with a message,
// and the store keeps every value it had.
TEST_F(MemFileTest, DamagedOrTruncatedFilesAreRefusedAndChangeNothing) {
    MemvarStore saved;
    for (auto& [name, value] : allKinds())
        if (name != "_XI_WIDE") saved.set(name, value);
    ASSERT_TRUE(saveMemFile(dir_ / "GOOD", "_XI_*", saved));
    const std::string good = readFile(dir_ / "GOOD.XPF");
    ASSERT_GT(good.size(), 100u);

    MemvarStore store;
    store.set("_XI_TEXT", "before");
    // Each refused restore must report failure with a message and leave the store's single value
    // untouched.
    const auto unchanged = [&](const MemFileResult& r, const std::string& what) {
        EXPECT_FALSE(r) << what;
        EXPECT_FALSE(r.message.empty()) << what;
        EXPECT_EQ(store.size(), 1u) << what;
        EXPECT_EQ(store.text("_XI_TEXT"), "before") << what;
    };
    // Every prefix is tried, from the empty file up to one byte short of the whole.
    for (std::size_t len = 0; len < good.size(); ++len) {
        writeFile(dir_ / "BAD.XPF", good.substr(0, len));
        const MemFileResult r = restoreMemFile(dir_ / "BAD.XPF", store);
        unchanged(r, "cut at " + std::to_string(len));
        if (len > 0) {
            // Any non-empty prefix must be reported as Truncated, not as Damaged or Foreign.
            EXPECT_EQ(r.status, MemFileResult::Status::Truncated) << len;
        }
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string bad = good;
        // Flipping one bit at each position damages the header, the body and the stored check sum
        // in turn.
        bad[at] = char(bad[at] ^ 0x10);
        writeFile(dir_ / "BAD.XPF", bad);
        unchanged(restoreMemFile(dir_ / "BAD.XPF", store), "byte " + std::to_string(at));
    }
    // One extra byte past the end must also be refused.
    writeFile(dir_ / "BAD.XPF", good + "x");
    unchanged(restoreMemFile(dir_ / "BAD.XPF", store), "trailing byte");
}

TEST_F(MemFileTest, ForeignAndNewerFilesAreRefusedWithTheirReason) {
    MemvarStore one;
    one.set("_XI_A", 1);
    ASSERT_TRUE(saveMemFile(dir_ / "GOOD", "_XI_*", one));
    std::string newer = readFile(dir_ / "GOOD.XPF");
    newer[8] = 2;  // format version
    // With the check sum recomputed, the version is the only fault the reader can find, so the
    // status must be NewerFormat rather than Damaged.
    resealCrc(newer);

    using S = MemFileResult::Status;
    const struct {
        const char* what;
        std::string bytes;
        S status;
    } cases[] = {
        {"dBASE table", std::string("\x03\x7C\x0C\x0C\x00\x00\x00\x00\x41\x00", 10) + std::string(40, '\0'),
         S::Foreign},
        {"text", "_INVPFAD = C:\\DATEN\r\n", S::Foreign},
        {"foreign binary", std::string("_INVPFADC\0\0\0\0\0", 14) + std::string(50, 'x'), S::Foreign},
        {"newer format", newer, S::NewerFormat},
        {"empty", "", S::Truncated},
    };
    // Every case must name the file in its message and add nothing to the empty store.
    for (const auto& c : cases) {
        writeFile(dir_ / "F.XPF", c.bytes);
        MemvarStore store;
        const MemFileResult r = restoreMemFile(dir_ / "F.XPF", store);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(narrowUtf8(r.message).find("F.XPF"), std::string::npos) << c.what << ": " << narrowUtf8(r.message);
        EXPECT_EQ(store.size(), 0u) << c.what;
    }
    MemvarStore store;
    const MemFileResult missing = restoreMemFile(dir_ / "NONE", store);
    // A missing file is told apart from a damaged one, and the reported path has .XPF appended.
    EXPECT_EQ(missing.status, S::NotFound);
    EXPECT_EQ(missing.file, dir_ / "NONE.XPF");
}

// Files with a valid check sum whose counts or nesting lie must be refused, not believed.
TEST_F(MemFileTest, LyingCountsAndNestingAreRefused) {
    const auto build = [](const std::string& body) {
        // The header is 12 bytes. It is followed by the body's length as four bytes, least
        // significant first, then the body, then four placeholder bytes that resealCrc overwrites.
        std::string b("KORVMEM\x1A\x01\x00\x00\x00", 12);
        for (int i = 0; i < 4; ++i) b.push_back(char((body.size() >> (8 * i)) & 0xFF));
        b += body + "CRC.";
        resealCrc(b);
        return b;
    };
    const std::string pattern("\x01\x00*", 3);
    // oneVar adds to the pattern the bytes of a single variable named A and leaves its value to
    // each case.
    const std::string oneVar = pattern + std::string(
                                             "\x01\x00\x00\x00\x01\x00"
                                             "A",
                                             7);
    std::string deep;
    // 100000 repeated array headers nest each array inside the previous one; the decoder must
    // refuse this depth rather than follow it.
    for (int i = 0; i < 100000; ++i) deep += std::string("A\x01\x00\x00\x00", 5);
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"huge variable count", pattern + std::string("\xFF\xFF\xFF\xFF", 4)},
        {"huge array", oneVar + std::string("A\xFF\xFF\xFF\xFF", 5)},
        {"huge text", oneVar + std::string("C\xFF\xFF\xFF\x7F", 5)},
        {"unknown type", oneVar + "Z"},
        {"logical 2", oneVar + std::string("L\x02", 2)},
        {"endless nesting", oneVar + deep},
        {"duplicate name", pattern + std::string("\x02\x00\x00\x00\x01\x00"
                                                 "aU\x01\x00"
                                                 "AU",
                                                 12)},
        {"empty name", pattern + std::string("\x01\x00\x00\x00\x00\x00U", 7)},
        {"bytes after the last variable", oneVar + "UU"},
    };
    // Each body is framed with a correct length and check sum, so only its lie can make the
    // decoder report Damaged; the duplicate names differ only as "a" and "A".
    for (const auto& c : cases) {
        MemFileContent content;
        const MemFileResult r = decodeMemFile(build(c.body), content);
        EXPECT_EQ(r.status, MemFileResult::Status::Damaged) << c.what;
    }
    MemFileContent content;
    ASSERT_TRUE(decodeMemFile(build(oneVar + "U"), content));  // the builder itself is sound
    EXPECT_EQ(content.vars.size(), 1u);
}

TEST_F(MemFileTest, UnsavableValuesLeaveTheFormerFileAlone) {
    MemvarStore store;
    store.set("_XI_A", 1);
    ASSERT_TRUE(saveMemFile(dir_ / "KEEP", "_XI_*", store));
    // The former bytes are kept to show that a refused save leaves the file as it was.
    const std::string before = readFile(dir_ / "KEEP.XPF");

    Value loop = Value::array({1});
    loop.items().push_back(loop);  // an array that contains itself
    store.set("_XI_LOOP", loop);
    const MemFileResult r = saveMemFile(dir_ / "KEEP", "_XI_*", store);
    loop.items().clear();  // break the cycle for the shared pointers
    // The self-containing array cannot be written, and the save is refused before the former file
    // is touched, as the byte comparison below checks.
    EXPECT_EQ(r.status, MemFileResult::Status::NotSavable);
    EXPECT_NE(narrowUtf8(r.message).find("_XI_LOOP"), std::string::npos);
    EXPECT_EQ(readFile(dir_ / "KEEP.XPF"), before);

    store.erase("_XI_LOOP");
    const MemFileResult noFolder = saveMemFile(dir_ / "missing" / "KEEP", "_XI_*", store);
    EXPECT_EQ(noFolder.status, MemFileResult::Status::WriteFailed);
    // A failed write carries the system's error code, which must be non-zero.
    EXPECT_NE(noFolder.osCode, 0);
    EXPECT_FALSE(noFolder.message.empty());
}

TEST_F(MemFileTest, CallablesAreNotStored) {
    MemvarStore store;
    const auto fn = std::make_shared<const Callable>([](std::span<const Value>) { return Value(); });
    store.set("_XI_CODE", Value(fn));
    store.set("_XI_LIST", Value::array({Value(fn), 5}));
    const MemFileResult w = saveMemFile(dir_ / "C", "_XI_*", store);
    ASSERT_TRUE(w) << narrowUtf8(w.message);
    // Only _XI_LIST is counted, because a variable that holds a callable is skipped entirely.
    EXPECT_EQ(w.count, 1u);
    MemvarStore restored;
    ASSERT_TRUE(restoreMemFile(dir_ / "C", restored));
    EXPECT_FALSE(restored.has("_XI_CODE"));
    // Inside an array the callable comes back as nil, so the list keeps its length and the 5 keeps
    // its place.
    EXPECT_TRUE(deepEqual(restored.get("_XI_LIST"), Value::array({Value(), 5})));
}

TEST_F(MemFileTest, AFileIsFoundWhateverTheLetterCaseOfItsName) {
    MemvarStore store;
    store.set("cmonitor", "first");
    ASSERT_TRUE(saveMemFile(dir_ / "monitor.xpf", "cmonitor", store));

    MemvarStore restored;
    // The name differs from the stored file in letter case and has no extension, yet the file is
    // found.
    const MemFileResult r = restoreMemFile(dir_ / "MONITOR", restored);
    ASSERT_TRUE(r) << narrowUtf8(r.message);
    EXPECT_EQ(r.file, dir_ / "monitor.xpf");
    EXPECT_EQ(restored.text("CMONITOR"), "first");

    // A save replaces that file rather than writing a second one beside it.
    store.set("cmonitor", "second");
    const MemFileResult w = saveMemFile(dir_ / "MONITOR.XPF", "cmonitor", store);
    ASSERT_TRUE(w) << narrowUtf8(w.message);
    // The save reuses the existing file's spelling instead of creating MONITOR.XPF beside it.
    EXPECT_EQ(w.file, dir_ / "monitor.xpf");
    EXPECT_FALSE(fs::exists(dir_ / "MONITOR.XPF"));
    ASSERT_TRUE(restoreMemFile(dir_ / "Monitor.Xpf", restored));
    EXPECT_EQ(restored.text("cmonitor"), "second");

    // The exact name wins when both spellings exist.
    store.set("cmonitor", "exact");
    ASSERT_TRUE(saveMemFile(dir_ / "other.xpf", "cmonitor", store));
    // Both spellings now exist; "MONITOR" gets .XPF appended and matches MONITOR.XPF exactly,
    // whose value is "exact".
    fs::copy_file(dir_ / "other.xpf", dir_ / "MONITOR.XPF");
    ASSERT_TRUE(restoreMemFile(dir_ / "MONITOR", restored));
    EXPECT_EQ(restored.text("cmonitor"), "exact");
}

TEST(MemFileName, ExtensionIsAddedOnlyWhenMissing) {
    const struct {
        const char* given;
        const char* used;
    } cases[] = {
        {"ZAVOINV", "ZAVOINV.XPF"},
        {"MONITOR.XPF", "MONITOR.XPF"},
        {"daten/alt.mem", "daten/alt.mem"},
        {"daten.v2/ZAVOINV", "daten.v2/ZAVOINV.XPF"},
    };
    // Only the last path component decides: the dot in "daten.v2" does not count, while "alt.mem"
    // keeps its own extension.
    for (const auto& c : cases) EXPECT_EQ(memFileName(c.given), fs::path(c.used)) << c.given;
}

}  // namespace
}  // namespace korvan
