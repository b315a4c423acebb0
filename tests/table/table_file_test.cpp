// The file itself: the header we write, headers other writers leave, and damaged files.

#include <sys/resource.h>

#include <csignal>
#include <ctime>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// Reads little-endian. For example, the bytes 01 02 00 00 give 0x0201 = 513.
uint32_t u32(const std::string& s, size_t off) {
    return uint32_t(uint8_t(s[off])) | uint32_t(uint8_t(s[off + 1])) << 8 | uint32_t(uint8_t(s[off + 2])) << 16 |
           uint32_t(uint8_t(s[off + 3])) << 24;
}
uint16_t u16(const std::string& s, size_t off) { return uint16_t(uint8_t(s[off]) | uint8_t(s[off + 1]) << 8); }

std::unique_ptr<db::Table> openTable(const fs::path& p, db::Share share = db::Share::Exclusive, bool readOnly = false) {
    bool refused = false;
    return db::OpenForTests::open(p, share, readOnly, "", refused);
}

// A table file put together byte by byte the way another writer might have left it.
struct RawField {
    std::string name;
    char type;
    uint8_t len, dec;
};
std::string rawTable(const std::vector<RawField>& fields, const std::vector<std::string>& records,
                     bool twoByteTerminator, bool endMarker, uint8_t reservedFill = 0, int countOverride = -1) {
    size_t recLen = 1;
    // For C fields the decimals byte is the high byte of the length. For example, len 44 with dec
    // 1 gives 44 + 256 = 300.
    for (const auto& f : fields) recLen += f.type == 'C' ? size_t(f.len | f.dec << 8) : f.len;
    // reservedFill goes into every header and descriptor byte that is not set below.
    std::string h(32, char(reservedFill));
    h[0] = 0x03;
    h[1] = 99;  // 1999 the way a two-digit writer puts it
    h[2] = 7;
    h[3] = 14;
    // countOverride lets the header's count disagree with the records actually written.
    uint32_t count = countOverride >= 0 ? uint32_t(countOverride) : uint32_t(records.size());
    for (int i = 0; i < 4; ++i) h[size_t(4 + i)] = char(count >> (8 * i));
    // The header length is 32 plus 32 per field plus the terminator. For example, one field with a
    // two-byte terminator gives 66.
    size_t headerLen = 32 + 32 * fields.size() + (twoByteTerminator ? 2 : 1);
    h[8] = char(headerLen & 0xFF);
    h[9] = char(headerLen >> 8);
    h[10] = char(recLen & 0xFF);
    h[11] = char(recLen >> 8);
    for (const auto& f : fields) {
        std::string d(32, char(reservedFill));
        // Names are cut to 11 bytes and padded with zeros.
        for (size_t i = 0; i < 11; ++i) d[i] = i < f.name.size() ? f.name[i] : '\0';
        d[11] = f.type;
        d[16] = char(f.len);
        d[17] = char(f.dec);
        h += d;
    }
    h.push_back(0x0D);
    if (twoByteTerminator) h.push_back(0x00);
    for (const auto& r : records) h += r;
    if (endMarker) h.push_back(0x1A);
    return h;
}

}  // namespace

TEST(TableFile, CreateWritesTheClipperHeader) {
    ScratchDir dir;
    struct Case {
        std::vector<db::FieldSpec> fields;
        uint8_t version;
        int recLen;
    } cases[] = {
        {{{"A", 'C', 5}}, 0x03, 6},
        {{{"ARTNUM", 'C', 20}, {"EKPR", 'N', 10, 2}, {"DATUM", 'D'}, {"STINK", 'L'}}, 0x03, 40},
        {{{"TEXT", 'C', 300}, {"NOTE", 'M'}}, 0x83, 311},
    };
    int y, m, d;
    splitDate(today(), y, m, d);
    for (const auto& c : cases) {
        fs::path p = dir / "NEW.DBF";
        ASSERT_TRUE(db::Table::create(p, c.fields));
        std::string f = readFile(p);
        size_t n = c.fields.size();
        // A new table is a header, the two terminator bytes 0D 00 and the 1A end marker, with no
        // records.
        ASSERT_EQ(f.size(), 32 + 32 * n + 2 + 1);
        EXPECT_EQ(uint8_t(f[0]), c.version);
        EXPECT_EQ(uint8_t(f[1]), y - 1900);
        EXPECT_EQ(uint8_t(f[2]), m);
        EXPECT_EQ(uint8_t(f[3]), d);
        EXPECT_EQ(u32(f, 4), 0u);
        EXPECT_EQ(u16(f, 8), 32 + 32 * n + 2);
        EXPECT_EQ(u16(f, 10), c.recLen);
        EXPECT_EQ(uint8_t(f[32 + 32 * n]), 0x0D);
        EXPECT_EQ(uint8_t(f[32 + 32 * n + 1]), 0x00);
        EXPECT_EQ(uint8_t(f.back()), 0x1A);
        for (size_t i = 0; i < n; ++i) {
            std::string desc = f.substr(32 + 32 * i, 32);
            EXPECT_EQ(desc.substr(0, desc.find('\0')), c.fields[i].name);
            EXPECT_EQ(desc[11], c.fields[i].type);
            // A sample of the descriptors' reserved bytes must stay zero.
            for (size_t r : {12u, 13u, 14u, 15u, 18u, 20u, 31u}) EXPECT_EQ(desc[r], '\0');
        }
        if (c.version == 0x83) {
            std::string m = readFile(dir / "NEW.DBT");
            ASSERT_EQ(m.size(), 512u);
            // The new memo file is one 512-byte block that records block 1 as the next free block.
            EXPECT_EQ(u32(m, 0), 1u);
            // C(300): the high byte of the length in the decimals byte.
            EXPECT_EQ(uint8_t(f[32 + 16]), 300 & 0xFF);
            EXPECT_EQ(uint8_t(f[32 + 17]), 300 >> 8);
        }
    }
}

TEST(TableFile, AppendsUpdateCountAndEndMarker) {
    ScratchDir dir;
    ASSERT_TRUE(db::Table::create(dir / "A.DBF", {{"NAME", 'C', 4}, {"N", 'N', 3, 0}}));
    // The same file gets three more records in shared mode, so the count goes from 3 to 6.
    for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
        {
            auto t = openTable(dir / "A.DBF", share);
            ASSERT_TRUE(t);
            for (int i = 0; i < 3; ++i) {
                t->appendBlank();
                t->put("NAME", Value("r" + std::to_string(i)));
                t->put("N", Value(i));
            }
            t->commit();
            std::string f = readFile(dir / "A.DBF");
            uint32_t count = share == db::Share::Exclusive ? 3 : 6;
            EXPECT_EQ(u32(f, 4), count);
            // The record length is 8: flag, NAME(4) and N(3).
            EXPECT_EQ(f.size(), 32 + 64 + 2 + count * 8 + 1);
            EXPECT_EQ(uint8_t(f.back()), 0x1A);
            EXPECT_EQ(f.substr(32 + 64 + 2 + (count - 1) * 8, 8), " r2    2");
        }
    }
    // A fresh read-only open shows what the two runs left in the file.
    auto t = openTable(dir / "A.DBF", db::Share::Shared, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->recCount(), 6u);
    t->goTo(4);
    // Record 4 is the first record of the shared run, with its name blank-padded to 4.
    EXPECT_EQ(t->get("NAME").text(), "r0  ");
}

TEST(TableFile, ReadsHeadersOfOtherWriters) {
    ScratchDir dir;
    // LONGTEXT is 44 with dec 1, which gives a 300-byte field. The lower-case qty must be read as
    // QTY.
    std::vector<RawField> fields = {{"NAME", 'C', 5, 0}, {"qty", 'N', 6, 2}, {"LONGTEXT", 'C', 44, 1}};
    // Each record is 312 bytes: flag, 5, 6 and 300. The "*" flag marks r2 deleted.
    std::string r1 = " Alpha  1.50" + std::string(300, 'L');
    std::string r2 = "*Beta  -2.25" + std::string(300, 'M');
    struct Case {
        const char* what;
        bool twoByte, endMarker;
        uint8_t fill;
    } cases[] = {
        {"Clipper form", true, true, 0},
        {"dBASE form (one terminator byte)", false, true, 0},
        {"no end marker", true, false, 0},
        {"random reserved bytes", false, false, 0xA5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "R.DBF", rawTable(fields, {r1, r2}, c.twoByte, c.endMarker, c.fill));
        for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
            auto t = openTable(dir / "R.DBF", share, true);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->recCount(), 2u);
            EXPECT_EQ(t->fieldCount(), 3);
            EXPECT_EQ(t->fieldName(2), "QTY");
            EXPECT_EQ(t->field(3).length, 300);
            // Header year 99 is read as 1999.
            EXPECT_EQ(t->lastUpdate(), makeDate(1999, 7, 14));
            EXPECT_EQ(t->get("name").text(), "Alpha");
            EXPECT_DOUBLE_EQ(t->get("QTY").num(), 1.5);
            EXPECT_EQ(t->get("LONGTEXT").text(), std::string(300, 'L'));
            EXPECT_FALSE(t->deleted());
            // skip answers how far it moved, and from the last record it answers 0 and sets eof.
            EXPECT_EQ(t->skip(1), 1);
            EXPECT_TRUE(t->deleted());
            EXPECT_DOUBLE_EQ(t->get("QTY").num(), -2.25);
            EXPECT_EQ(t->skip(1), 0);
            EXPECT_TRUE(t->eof());
        }
    }
}

TEST(TableFile, WideNumericFieldsOfOtherWritersAreWrittenWhole) {
    // Other writers allow numeric fields far wider than our own creation list does.
    ScratchDir dir;
    std::vector<RawField> fields = {{"WIDE", 'N', 250, 2}, {"MID", 'N', 33, 0}, {"TAIL", 'C', 4, 0}};
    // The record is 1 + 250 + 33 + 4 = 288 bytes, all blank except TAIL.
    writeFile(dir / "W.DBF", rawTable(fields, {" " + std::string(283, ' ') + "tail"}, true, true));
    struct Case {
        const char* field;
        double value;
        std::string bytes;
    } cases[] = {
        {"WIDE", 1.5, std::string(246, ' ') + "1.50"},
        {"WIDE", -123456789.125, std::string(237, ' ') + "-123456789.13"},
        {"MID", 42, std::string(31, ' ') + "42"},
        {"MID", -7, std::string(31, ' ') + "-7"},
    };
    auto t = openTable(dir / "W.DBF");
    ASSERT_TRUE(t);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const int pos = t->fieldPos(c.field);
        // putNum and put with a Value must both write the full right-aligned width and leave TAIL
        // untouched.
        t->putNum(pos, c.value);
        EXPECT_EQ(t->raw(pos), c.bytes);
        t->put(pos, Value(c.value, t->field(pos).decimals));
        EXPECT_EQ(t->raw(pos), c.bytes);
        EXPECT_EQ(t->get("TAIL").text(), "tail");
    }
}

TEST(TableFile, DamagedFilesGiveAClearError) {
    ScratchDir dir;
    std::vector<RawField> fields = {{"NAME", 'C', 5, 0}};
    // good is 79 bytes: a 66-byte header, two 6-byte records and the end marker.
    std::string good = rawTable(fields, {" aaaaa", " bbbbb"}, true, true);
    std::string wrongLength = good;
    wrongLength[10] = 9;  // record length no longer the sum of the fields
    std::string hugeHeader = good;
    // The header length becomes 0x7FFF = 32767, far beyond the file.
    hugeHeader[8] = char(0xFF);
    hugeHeader[9] = char(0x7F);
    std::string noFields = good;
    // The terminator is placed where the first descriptor starts.
    noFields[32] = 0x0D;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"shorter than a header", good.substr(0, 20)},
        {"header longer than the file", hugeHeader},
        {"cut inside the field list", good.substr(0, 50)},
        {"count beyond the end", rawTable(fields, {" aaaaa", " bbbbb"}, true, false, 0, 5)},
        {"cut inside the last record", good.substr(0, good.size() - 4)},
        {"record length does not match", wrongLength},
        {"no fields", noFields},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "D.DBF", c.bytes);
        for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
            ErrorLog log;
            auto t = openTable(dir / "D.DBF", share, true);
            EXPECT_FALSE(t);
            // Each failed open logs exactly one Corruption error naming the file.
            ASSERT_EQ(log.records.size(), 1u);
            EXPECT_EQ(log.records[0].genCode, gen::Corruption);
            EXPECT_EQ(log.records[0].subSystem, "DBFNTX");
            EXPECT_NE(log.records[0].description.find(narrowUtf8(u8"Datei beschädigt")), std::string::npos)
                << log.records[0].description;
            EXPECT_EQ(log.records[0].fileName, (dir / "D.DBF").string());
            // Without a handler the caller gets the break, never a crash.
        }
        {
            // With no handler installed the open must end in a BreakException.
            korvan::ScopedErrorHandler none(nullptr);
            EXPECT_THROW(openTable(dir / "D.DBF"), BreakException);
        }
    }
    // A missing file is an open error, not a table held elsewhere; the work area's open says so in
    // its Status and nothing else.
    ErrorLog log;
    // The work-area open reports the missing file in its Status, with an Open failure, and logs
    // nothing.
    const korvan::Status missing = db::open(3, dir / "MISSING.DBF");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.code, korvan::Status::Code::InUse);
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->genCode, gen::Open);
    EXPECT_TRUE(log.records.empty());
    EXPECT_FALSE(db::used(3));
}

TEST(TableFile, TruncatedBehindAnOpenTableIsAReadError) {
    ScratchDir dir;
    ASSERT_TRUE(db::Table::create(dir / "S.DBF", {{"NAME", 'C', 100}}));
    {
        auto t = openTable(dir / "S.DBF");
        // Fifty blank records of 101 bytes each.
        for (int i = 0; i < 50; ++i) t->appendBlank();
    }
    auto t = openTable(dir / "S.DBF", db::Share::Shared, true);
    ASSERT_TRUE(t);
    // The file keeps the header, 10 whole records and 50 bytes of the 11th, so record 40 lies
    // beyond the end.
    fs::resize_file(dir / "S.DBF", 32 + 32 + 2 + 101 * 10 + 50);
    ErrorLog log;
    t->goTo(40);
    EXPECT_TRUE(log.has(gen::Read));
    EXPECT_TRUE(t->eof());
}

TEST(TableFile, CreateRefusesBadFieldLists) {
    ScratchDir dir;
    // The cases, in order: an empty list, an over-long name, a blank in a name, a leading digit,
    // length 0, length 70000, N wider than 20, 4 decimals in width 5, an unknown type, and two
    // names that differ only in case.
    std::vector<std::vector<db::FieldSpec>> cases = {
        {},
        {{"TOOLONGNAME1", 'C', 5}},
        {{"A B", 'C', 5}},
        {{"1ST", 'C', 5}},
        {{"X", 'C', 0}},
        {{"X", 'C', 70000}},
        {{"X", 'N', 21}},
        {{"X", 'N', 5, 4}},
        {{"X", 'Q', 5}},
        {{"X", 'C', 5}, {"x", 'N', 5}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ErrorLog log;
        EXPECT_FALSE(db::Table::create(dir / "BAD.DBF", cases[i])) << i;
        EXPECT_TRUE(log.has(gen::Create)) << i;
        // A refused create leaves no file behind.
        EXPECT_FALSE(fs::exists(dir / "BAD.DBF")) << i;
    }
}

TEST(TableFile, FileDateIsTheLastChange) {
    ScratchDir dir;
    ASSERT_TRUE(db::Table::create(dir / "F.DBF", {{"A", 'C', 1}}));
    EXPECT_EQ(db::fileDate(dir / "F.DBF"), today());
    std::tm tm{};
    tm.tm_year = 2019 - 1900;
    // tm_mon counts from 0, so 2 is March. The 2 of 2019-03-03 is tm_mday's 3 read against the
    // zero-based month.
    tm.tm_mon = 2;
    tm.tm_mday = 3;
    tm.tm_hour = 12;
    std::time_t t = std::mktime(&tm);
    fs::last_write_time(dir / "F.DBF", fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t)));
    EXPECT_EQ(db::fileDate(dir / "F.DBF"), makeDate(2019, 3, 3));
    // A missing file answers an empty date.
    EXPECT_TRUE(db::fileDate(dir / "NONE.DBF").empty());
}

TEST(TableFile, RecordsBeyondTheCountAreNeverCutOff) {
    // A whole record the header does not count was left by an append cut short: it is kept and
    // counted in both open modes, and an exclusive writer puts the count into the header.
    ScratchDir dir;
    std::vector<RawField> fields = {{"NAME", 'C', 5, 0}};
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t count;
        // The header is 66 bytes: 32, one 32-byte descriptor, and 2 for the terminator.
        size_t sizeAfter;  // header 66 + records + end marker
    } cases[] = {
        {"a whole record the header does not count",
         rawTable(fields, {" aaaaa", " bbbbb", " ccccc"}, true, false, 0, 2), 3, 66 + 18 + 1},
        {"a stray byte after the records", rawTable(fields, {" aaaaa", " bbbbb"}, true, false) + "xy", 2, 66 + 12 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "X.DBF", c.bytes);
        // Both open modes must count the uncounted whole record.
        for (auto share : {db::Share::Shared, db::Share::Exclusive}) {
            bool refused = false;
            auto t = db::OpenForTests::open(dir / "X.DBF", share, false, "", refused);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->recCount(), c.count);
        }
        {
            bool refused = false;
            auto t = db::OpenForTests::open(dir / "X.DBF", db::Share::Exclusive, false, "", refused);
            ASSERT_TRUE(t);
            // A write in exclusive mode is what makes the header's count and the end marker be
            // rewritten.
            t->goTo(1);
            t->put("NAME", Value("zz"));
        }
        std::string f = readFile(dir / "X.DBF");
        EXPECT_EQ(f.size(), c.sizeAfter);
        // The low byte of the count is enough here, since the counts are 2 and 3.
        EXPECT_EQ(uint8_t(f[4]), c.count);
        EXPECT_EQ(f.substr(66, 6), " zz   ");
        EXPECT_EQ(f.substr(72, 6), " bbbbb");
        if (c.count == 3) {
            EXPECT_EQ(f.substr(78, 6), " ccccc");
        }
        EXPECT_EQ(uint8_t(f.back()), 0x1A);
    }
}

TEST(TableFile, AFailedWriteIsAnErrorNeverSilent) {
    // The file size limit makes the disk refuse writes past 64 KiB, like a full disk would.
    ScratchDir dir;
    for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
        fs::path p = dir / (share == db::Share::Shared ? "WS.DBF" : "WX.DBF");
        ASSERT_TRUE(db::Table::create(p, {{"NAME", 'C', 99}}));
        // The limits apply only in the child process. Its exit code tells the outcome, and 2 to 5
        // name each failure.
        int rc = inChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim {
                65536, 65536
            };
            ::setrlimit(RLIMIT_FSIZE, &lim);
            ErrorLog log;
            bool refused = false;
            auto t = db::OpenForTests::open(p, share, false, "", refused);
            if (!t) return 2;
            // In shared mode the file is locked before the appends.
            if (share == db::Share::Shared) t->lockFile();
            // The loop stops at the first logged error. At 100 bytes a record, 65536 bytes are
            // reached after about 655 appends.
            for (int i = 0; i < 2000 && log.records.empty(); ++i) {
                t->appendBlank();
                t->put("NAME", Value("record " + std::to_string(i)));
            }
            t->commit();
            if (log.records.empty()) return 3;
            for (const auto& r : log.records) {
                if (r.genCode != gen::Write || r.osCode != EFBIG) return 4;
                // The error box shows the description: the reason in German, not the system's text.
                if (r.description.find(narrowUtf8(u8"die Datei ist zu groß")) == std::string::npos ||
                    r.description.find("File too large") != std::string::npos)
                    return 5;
            }
            return 0;
        });
        EXPECT_EQ(rc, 0) << p << " (5: the reason is not told in German)";
    }
}
