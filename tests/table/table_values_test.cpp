// Field encodings: what goes into the record bytes for each type, and what comes back out.

#include <cstring>

#include "platform/core/date.h"
#include "platform/core/number.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// Creates T.DBF with seven fields, plus NOTE as the eighth when memo is set, opens it exclusively
// and appends one blank record, so every test starts with a current record to put into and read
// from.
std::unique_ptr<db::Table> makeTable(const ScratchDir& dir, bool memo = false) {
    std::vector<db::FieldSpec> fields = {{"NAME", 'C', 10}, {"QTY", 'N', 9, 2}, {"COUNT", 'N', 5, 0}, {"DAY", 'D'},
                                         {"FLAG", 'L'},     {"BIG", 'C', 300},  {"SMALL", 'N', 1, 0}};
    if (memo) fields.push_back({"NOTE", 'M'});
    EXPECT_TRUE(db::Table::create(dir / "T.DBF", fields));
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "T.DBF", db::Share::Exclusive, false, "", refused);
    EXPECT_TRUE(t);
    t->appendBlank();
    return t;
}

// One number written into an N(len,dec) field; bytes is the exact field text expected, or null
// when the rounded value needs more than len characters and a DataWidth error is expected instead.
struct NumberCase {
    double value;
    int len, dec;
    const char* bytes;  // nullptr: does not fit
};

}  // namespace

TEST(TableValues, NumbersAreWrittenAsStrWithHalvesAwayFromZero) {
    ScratchDir dir;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3 in N(5,0). 999999.995 rounds to
    // 1000000.00, ten characters for a nine-wide field, so it does not fit. -0.004 rounds to 0.00
    // and is written with no minus sign.
    const NumberCase cases[] = {
        {0, 9, 2, "     0.00"},
        {12.5, 9, 2, "    12.50"},
        {-3.25, 9, 2, "    -3.25"},
        {1.005, 9, 2, "     1.01"},
        {2.675, 9, 2, "     2.68"},
        {-2.675, 9, 2, "    -2.68"},
        {0.125, 9, 2, "     0.13"},
        {-0.004, 9, 2, "     0.00"},
        {999999.99, 9, 2, "999999.99"},
        {-99999.99, 9, 2, "-99999.99"},
        {1000000, 9, 2, nullptr},
        {-100000, 9, 2, nullptr},
        {999999.995, 9, 2, nullptr},
        {12345, 5, 0, "12345"},
        {2.5, 5, 0, "    3"},
        {-2.5, 5, 0, "   -3"},
        {123456, 5, 0, nullptr},
        {-1234, 5, 0, "-1234"},
        {-12345, 5, 0, nullptr},
        {7, 1, 0, "7"},
        {10, 1, 0, nullptr},
        {-1, 1, 0, nullptr},
        {0.49999, 1, 0, "0"},
    };
    auto t = makeTable(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " in N(" + std::to_string(c.len) + "," + std::to_string(c.dec) + ")");
        // The case's width picks the field: 9 is QTY as N(9,2), 5 is COUNT as N(5,0), 1 is SMALL
        // as N(1,0), so each case's len and dec must match one of these three fields.
        int pos = c.len == 9 ? t->fieldPos("QTY") : c.len == 5 ? t->fieldPos("COUNT") : t->fieldPos("SMALL");
        // A snapshot of the field taken before the write, so a failed put can be shown to leave
        // its bytes untouched.
        std::string before(t->raw(pos));
        ErrorLog log;
        t->put(pos, Value(c.value, c.dec));
        if (c.bytes) {
            EXPECT_TRUE(log.records.empty());
            EXPECT_EQ(t->raw(pos), c.bytes);
            // The runtime's STR gives the same text, and reading it back gives the rounded value.
            EXPECT_EQ(str(c.value, c.len, c.dec), c.bytes);
            // Reading back gives the rounded value parsed from the bytes, not c.value; for 1.005
            // that is 1.01.
            EXPECT_DOUBLE_EQ(t->get(pos).num(), std::atof(c.bytes));
            EXPECT_EQ(t->get(pos).decimals(), c.dec);
        } else {
            ASSERT_EQ(log.records.size(), 1u);
            EXPECT_EQ(log.records[0].genCode, gen::DataWidth);
            EXPECT_EQ(log.records[0].subSystem, "DBFNTX");
            EXPECT_EQ(t->raw(pos), before) << "the record must stay unchanged";
        }
        // The fast path writes the same bytes and fails the same way.
        ErrorLog log2;
        // putNum is given no decimals, so the count comes from the field itself; it must still
        // match put byte for byte.
        t->putNum(pos, c.value);
        if (c.bytes) EXPECT_EQ(t->raw(pos), c.bytes);
        else EXPECT_TRUE(log2.has(gen::DataWidth));
    }
}

TEST(TableValues, OverflowWithoutHandlerBreaksAndLeavesTheRecord) {
    ScratchDir dir;
    auto t = makeTable(dir);
    // With no ErrorLog in scope, the overflow of 1e12 throws BreakException, and the 5.00 written
    // here must survive it.
    t->put("QTY", Value(5.0, 2));
    EXPECT_THROW(t->put("QTY", Value(1e12, 2)), BreakException);
    EXPECT_EQ(t->raw(t->fieldPos("QTY")), "     5.00");
}

TEST(TableValues, TextDateAndLogicalEncodings) {
    ScratchDir dir;
    auto t = makeTable(dir);
    struct Case {
        const char* field;
        Value value;
        std::string bytes;
    } cases[] = {
        {"NAME", Value("abc"), "abc       "},
        {"NAME", Value("exactly10!"), "exactly10!"},
        {"NAME", Value("longer than ten"), "longer tha"},
        {"NAME", Value(""), "          "},
        {"NAME", Value(std::string("\x8e\x99\x9a\xe1", 4)), std::string("\x8e\x99\x9a\xe1      ", 10)},
        {"DAY", Value(makeDate(2026, 12, 12)), "20261212"},
        {"DAY", Value(makeDate(1999, 1, 5)), "19990105"},
        {"DAY", Value(Date{}), "        "},
        {"FLAG", Value(true), "T"},
        {"FLAG", Value(false), "F"},
        {"BIG", Value(std::string(300, 'x')), std::string(300, 'x')},
        {"BIG", Value("short"), "short" + std::string(295, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Character fields are padded with blanks or cut to their length, bytes above 0x7F are
        // kept as they are, dates are written as YYYYMMDD and an empty date as eight blanks.
        t->put(c.field, c.value);
        int pos = t->fieldPos(c.field);
        EXPECT_EQ(t->raw(pos), c.bytes);
        Value back = t->get(pos);
        EXPECT_EQ(back.typeLetter(), c.value.typeLetter());
        // Text comes back at the full field width, so it is compared with the padded bytes rather
        // than the value that was put.
        if (c.value.isText()) EXPECT_EQ(back.text(), c.bytes);
        else EXPECT_TRUE(back.same(c.value));
    }
}

TEST(TableValues, WrongTypeIsAnErrorAndLeavesTheField) {
    ScratchDir dir;
    auto t = makeTable(dir);
    t->put("NAME", Value("keep"));
    t->put("QTY", Value(1.5, 2));
    struct Case {
        const char* field;
        Value value;
    } cases[] = {{"NAME", Value(3)}, {"QTY", Value("3")}, {"DAY", Value(true)}, {"FLAG", Value(1)}, {"NAME", Value()}};
    // The whole record is captured after the valid puts and must be byte-identical once all the
    // rejected puts have run.
    std::string before(t->record(), size_t(t->recordLength()));
    for (const auto& c : cases) {
        ErrorLog log;
        t->put(c.field, c.value);
        EXPECT_TRUE(log.has(gen::DataType)) << c.field;
    }
    EXPECT_EQ(std::string(t->record(), size_t(t->recordLength())), before);
}

TEST(TableValues, ReadingForeignBytes) {
    // Bytes other writers leave: logical variants, zero dates, asterisks, blanks.
    ScratchDir dir;
    auto t = makeTable(dir);
    struct Case {
        const char* field;
        std::string bytes;
        Value expected;
    } cases[] = {
        {"FLAG", "T", Value(true)},
        {"FLAG", "t", Value(true)},
        {"FLAG", "Y", Value(true)},
        {"FLAG", "y", Value(true)},
        {"FLAG", "F", Value(false)},
        {"FLAG", "n", Value(false)},
        {"FLAG", "?", Value(false)},
        {"FLAG", " ", Value(false)},
        {"DAY", "00000000", Value(Date{})},
        {"DAY", "        ", Value(Date{})},
        {"DAY", "20240229", Value(makeDate(2024, 2, 29))},
        {"QTY", "*********", Value(0.0, 2)},
        {"QTY", "         ", Value(0.0, 2)},
        {"QTY", "  -0.5   ", Value(-0.5, 2)},
        {"QTY", "123456.78", Value(123456.78, 2)},
        {"COUNT", "  +12", Value(12.0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <" + c.bytes + ">");
        // putRaw stores the bytes without encoding them, as another program might have written
        // them. Only T, t, Y and y read as true; all-zero or blank dates read as empty; asterisks
        // or blanks in a number read as 0 with the field's decimals.
        t->putRaw(t->fieldPos(c.field), c.bytes);
        Value v = t->get(c.field);
        EXPECT_TRUE(v.same(c.expected));
        if (c.expected.isNumber()) {
            // The num() fast path must agree with get() on every one of these foreign encodings.
            EXPECT_DOUBLE_EQ(t->num(t->fieldPos(c.field)), c.expected.num());
        }
    }
}

TEST(TableValues, FieldLookupIgnoresCase) {
    ScratchDir dir;
    auto t = makeTable(dir);
    EXPECT_EQ(t->fieldCount(), 7);
    // Field positions start at 1. Lookup ignores case but not a trailing blank, and 0 means no
    // such field.
    EXPECT_EQ(t->fieldPos("qty"), 2);
    EXPECT_EQ(t->fieldPos("Qty"), 2);
    EXPECT_EQ(t->fieldPos("QTY "), 0);
    EXPECT_EQ(t->fieldPos("MISSING"), 0);
    EXPECT_EQ(t->fieldName(6), "BIG");
    EXPECT_EQ(t->fieldName(8), "");
    EXPECT_EQ(t->field(6).length, 300);
    EXPECT_EQ(t->field(2).decimals, 2);
    // QTY's offset of 11 is the one byte before the first field plus NAME's ten bytes; the record
    // length below adds the same leading byte.
    EXPECT_EQ(t->field(2).offset, 11u);
    EXPECT_EQ(t->recordLength(), 1 + 10 + 9 + 5 + 8 + 1 + 300 + 1);
    t->put("name", Value("x"));
    EXPECT_EQ(t->get("NaMe").text(), "x         ");
    ErrorLog log;
    // An unknown name yields nil and raises an Arg error rather than returning some other field.
    EXPECT_TRUE(t->get("nothing").isNil());
    EXPECT_TRUE(log.has(gen::Arg));
}

TEST(TableValues, MemoTextsRoundTripAcrossBlocks) {
    ScratchDir dir;
    // The lengths sit on either side of the 512-byte block that the header check below works in.
    const std::string texts[] = {"",
                                 "short",
                                 std::string(510, 'a'),
                                 std::string(511, 'b'),
                                 std::string(1200, 'c'),
                                 "line1\r\nline2 \x84\x94\x81"};
    {
        auto t = makeTable(dir, true);
        for (size_t i = 0; i < std::size(texts); ++i) {
            // makeTable already appended record 1, so six texts make six records.
            if (i) t->appendBlank();
            t->put("NOTE", Value(texts[i]));
        }
        // Rewriting a memo keeps the other memos intact.
        t->goTo(2);
        t->put("NOTE", Value("changed"));
    }
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "T", db::Share::Shared, true, "", refused);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->recCount(), std::size(texts));
    for (uint32_t i = 0; i < std::size(texts); ++i) {
        t->goTo(i + 1);
        EXPECT_EQ(t->get("NOTE").text(), i == 1 ? "changed" : texts[i]) << i;
    }
    t->goTo(1);
    // Record 1 holds the empty text, and its memo reference stays as ten blanks.
    EXPECT_EQ(t->raw(t->fieldPos("NOTE")), "          ") << "an empty memo takes no block";
    std::string dbt = readFile(dir / "T.DBT");
    // The first two bytes of T.DBT, read little-endian, are the next free block; the file must end
    // inside the block just before it. For example, next = 8 requires a size above 3584 and at
    // most 4096.
    uint32_t next = uint32_t(uint8_t(dbt[0])) | uint32_t(uint8_t(dbt[1])) << 8;
    EXPECT_GE(next * 512, dbt.size());
    EXPECT_LT((next - 1) * 512, dbt.size());
    // The shared handle is closed first, so nothing else holds the table when it is opened
    // exclusively below.
    t.reset();
    ErrorLog log;
    auto w = db::OpenForTests::open(dir / "T", db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(w);
    w->goTo(3);
    // Text containing byte 0x1A is refused with a DataType error, and the memo keeps its old 510
    // characters.
    w->put("NOTE", Value(std::string("a\x1a"
                                     "b")));
    EXPECT_TRUE(log.has(gen::DataType));
    EXPECT_EQ(w->get("NOTE").text(), texts[2]);
}
