// Record images carried between two layouts (RecordMapping) and appended in blocks (appendRecords):
// the same bytes as get() of each source field and put() of its value into a new record, whatever
// the source field's bytes are.

#include <cstring>

#include "platform/table/ntxorder.h"
#include "platform/table/recordcopy.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// Creates the table file, then opens it exclusively and writable with an empty alias. A failed
// create is recorded by EXPECT_TRUE but the open is still tried, so callers get null and stop at
// their own ASSERT_TRUE.
std::unique_ptr<db::Table> make(const fs::path& file, const std::vector<db::FieldSpec>& fields) {
    EXPECT_TRUE(db::Table::create(file, fields));
    bool refused = false;
    return db::OpenForTests::open(file, db::Share::Exclusive, false, "", refused);
}

// Field n of the source goes into field n of the target.
std::vector<db::RecordMapping::Link> straight(int n) {
    // Builds the links 1..n in order. For example, n = 3 gives {1,1}, {2,2}, {3,3}. Both numbers
    // of a link are equal here, so their order does not matter.
    std::vector<db::RecordMapping::Link> links;
    for (int i = 1; i <= n; ++i) links.push_back({i, i});
    return links;
}

}  // namespace

// Two paths are compared for each case. The slow path appends a blank record and puts each get()
// of the source. The fast path carries the source image through the mapping. At the end, the
// carried images are appended as one block and the two files must match byte for byte.
TEST(RecordMapping, CarriesTheBytesThatGetAndPutGiveForEveryKindOfField) {
    ScratchDir dir;
    // Source and target differ in width and decimals; the raw source bytes are what other
    // programs write: blank numbers, one decimal too few, signs, dates that are no dates.
    const std::vector<db::FieldSpec> from = {{"T1", 'C', 8},    {"T2", 'C', 3}, {"N1", 'N', 8, 2}, {"N2", 'N', 6, 0},
                                             {"N3", 'N', 9, 3}, {"D1", 'D', 8}, {"L1", 'L', 1}};
    // T1 narrows from 8 to 5 (cut), T2 widens from 3 to 6 (padded), N2 gains two decimals and N3
    // drops two, so every field kind sees a width or scale change.
    const std::vector<db::FieldSpec> to = {{"T1", 'C', 5},    {"T2", 'C', 6}, {"N1", 'N', 10, 2}, {"N2", 'N', 9, 2},
                                           {"N3", 'N', 7, 1}, {"D1", 'D', 8}, {"L1", 'L', 1}};
    struct Case {
        const char* bytes;  // the source record image without its flag byte
    };
    // Each case is 43 bytes (8+3+8+6+9+8+1). With the flag byte this matches the source record
    // length checked below.
    const Case cases[] = {
        {"abcdefghxyz   12.50     7    1.25020250301T"}, {"        ab     -3.5        -12.345        ?"},
        {"A       B        .5    12        320250231t"}, {"Umlaut\x81 \x84\x94\xe1  1234.5 99999   0.000 00000000Y"},
        {"x       y         0     -   -0.0012025ab01 "},
    };
    auto src = make(dir / "SRC.DBF", from);
    auto slow = make(dir / "SLOW.DBF", to);
    auto fast = make(dir / "FAST.DBF", to);
    ASSERT_TRUE(src && slow && fast);
    // One mapping serves every case, because it depends only on the two layouts.
    const auto mapping = db::RecordMapping::make(*src, *fast, straight(7));
    ASSERT_TRUE(mapping);
    std::string images;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The leading blank is the flag byte of a record that is not deleted.
        const std::string image = std::string(" ") + c.bytes;
        ASSERT_EQ(image.size(), size_t(src->recordLength()));
        ASSERT_EQ(src->appendRecords(image.data(), 1), 1u);
        slow->appendBlank();
        // This is the reference path: field by field, whatever put() writes from get() is what
        // carry must produce.
        for (int i = 1; i <= 7; ++i) slow->put(i, src->get(i));
        // The blank-filled buffer stands for a fresh target record. carry writes only the mapped
        // fields, and all seven are mapped.
        std::string carried(size_t(fast->recordLength()), ' ');
        ASSERT_TRUE(mapping->carry(image.data(), carried.data()));
        EXPECT_EQ(carried, std::string(slow->record(), size_t(slow->recordLength())));
        // Images are collected here so the same bytes can be block-appended into FAST after the
        // loop.
        images += carried;
    }
    // A single appendRecords call takes all five images and answers how many it wrote.
    ASSERT_EQ(fast->appendRecords(images.data(), uint32_t(std::size(cases))), std::size(cases));
    slow->commit();
    fast->commit();
    // Both tables were committed, so this whole-file comparison also covers the header's record
    // count and end marker written by the block append.
    EXPECT_EQ(readFile(dir / "FAST.DBF"), readFile(dir / "SLOW.DBF"));
}

TEST(RecordMapping, NumbersKeepOnlyTheBytesAPutWouldWriteInTheSameWidthOrAnother) {
    ScratchDir dir;
    // Holds the errors that put logs for values too wide for the narrower target, so they reach no
    // handler.
    ErrorLog quiet;  // a value too wide for its field is not written by put (and not carried)
    // The source record is 14 bytes: flag, 8 for N1 and 5 for N2.
    const std::vector<db::FieldSpec> fields = {{"N1", 'N', 8, 2}, {"N2", 'N', 5, 0}};
    auto src = make(dir / "SRC.DBF", fields);
    ASSERT_TRUE(src);
    // As written, and the ways other programs write the same numbers.
    const char* cases[] = {"   12.50   12",  "    0.50    0", "   -0.50   -7", "12345.67-9999", "   12.5   12 ",
                           "  -0.00   -0",   "00012.50 0012", "  +12.50  +12", "           ",   "     .50     ",
                           "   12.501  1.0", "1234567.8 9.",  "  1 2.50 1 2 ", "  123.45  123", " -123.45 -123"};
    struct Target {
        const char* name;
        std::vector<db::FieldSpec> fields;
    };
    const Target targets[] = {{"same", fields},
                              {"narrower", {{"N1", 'N', 6, 2}, {"N2", 'N', 3, 0}}},
                              {"wider", {{"N1", 'N', 12, 2}, {"N2", 'N', 9, 0}}}};
    // SRC keeps growing across targets. appendRecords leaves it on the record just added, so get()
    // reads that record.
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        auto slow = make(dir / (std::string(target.name) + ".DBF"), target.fields);
        ASSERT_TRUE(slow);
        const auto mapping = db::RecordMapping::make(*src, *slow, straight(2));
        ASSERT_TRUE(mapping);
        for (const char* c : cases) {
            SCOPED_TRACE(c);
            std::string image = std::string(" ") + c;
            // Short cases are blank-padded and long ones are cut. For example, "   12.501  1.0"
            // loses its final "0", so N2 holds "1  1.".
            image.resize(size_t(src->recordLength()), ' ');
            ASSERT_EQ(src->appendRecords(image.data(), 1), 1u);
            slow->appendBlank();
            for (int i = 1; i <= 2; ++i) slow->put(i, src->get(i));
            std::string carried(size_t(slow->recordLength()), ' ');
            // carry may refuse a value that does not fit the target width. Only when it accepts
            // must its bytes equal what put wrote.
            if (mapping->carry(image.data(), carried.data())) {
                EXPECT_EQ(carried, std::string(slow->record(), size_t(slow->recordLength())));
            }
        }
    }
}

TEST(RecordMapping, DatesKeepOnlyTheBytesAPutWouldWrite) {
    ScratchDir dir;
    // Two 8-byte dates give a 17-byte record, and each case holds 16 bytes.
    const std::vector<db::FieldSpec> fields = {{"D1", 'D', 8}, {"D2", 'D', 8}};
    auto src = make(dir / "SRC.DBF", fields);
    auto slow = make(dir / "SLOW.DBF", fields);
    ASSERT_TRUE(src && slow);
    const auto mapping = db::RecordMapping::make(*src, *slow, straight(2));
    ASSERT_TRUE(mapping);
    // Valid dates, the empty date as blanks and as zeros, dates that are none, other characters.
    const char* cases[] = {"2025030119991231", "00000000        ", "2025023120241301", "2025ab01 2025030",
                           "0001010199991231", "0000010120240229", "20230229+2025031", "2025030 20250301"};
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const std::string image = std::string(" ") + c;
        ASSERT_EQ(image.size(), size_t(src->recordLength()));
        ASSERT_EQ(src->appendRecords(image.data(), 1), 1u);
        slow->appendBlank();
        for (int i = 1; i <= 2; ++i) slow->put(i, src->get(i));
        std::string carried(size_t(slow->recordLength()), ' ');
        // Unlike the number cases, carry must accept every date image, including invalid dates and
        // zeros.
        ASSERT_TRUE(mapping->carry(image.data(), carried.data()));
        EXPECT_EQ(carried, std::string(slow->record(), size_t(slow->recordLength())));
    }
}

TEST(RecordMapping, AValueTooWideIsLeftToPutAndFieldsThatNeverFitAreRefused) {
    ScratchDir dir;
    // The memo field is present in both tables but is never linked: straight(3) stops at C1.
    auto src = make(dir / "SRC.DBF", {{"N1", 'N', 12, 2}, {"D1", 'D', 8}, {"C1", 'C', 4}, {"M1", 'M'}});
    auto dst = make(dir / "DST.DBF", {{"N1", 'N', 6, 2}, {"D1", 'D', 8}, {"C1", 'C', 4}, {"M1", 'M'}});
    ASSERT_TRUE(src && dst);
    const auto mapping = db::RecordMapping::make(*src, *dst, straight(3));
    ASSERT_TRUE(mapping);
    std::string target(size_t(dst->recordLength()), ' ');
    // 123.45 needs 6 characters and fits the target's N(6,2), so carry accepts it.
    EXPECT_TRUE(mapping->carry(" 123.45      20250301abcd          ", target.data()));
    // 1234567.00 needs 10 characters, more than 6, so carry answers false and leaves the record to
    // put.
    EXPECT_FALSE(mapping->carry(" 1234567.00  20250301abcd          ", target.data()));

    struct Refused {
        const char* what;
        std::vector<db::RecordMapping::Link> links;
    };
    // As these cases show, a link names the target field first and the source field second. For
    // example, {2,1} puts source N1 into target D1, and field 0 or 5 exists in neither table.
    const Refused refused[] = {
        {"a number into a date", {{2, 1}}},     {"a text into a number", {{1, 3}}},     {"a memo", {{4, 4}}},
        {"a field the source lacks", {{1, 5}}}, {"a field the target lacks", {{0, 1}}},
    };
    for (const Refused& r : refused) EXPECT_FALSE(db::RecordMapping::make(*src, *dst, r.links)) << r.what;
}

TEST(RecordMapping, BlocksAppendedKeepTheOrdersAsAppendsOneByOne) {
    ScratchDir dir;
    auto t = make(dir / "T.DBF", {{"K", 'C', 4}});
    ASSERT_TRUE(t);
    // An NTX order keyed on K is made the controlling order, so the block append must add each key
    // to it.
    db::NtxOrderSpec spec;
    spec.file = dir / "T.NTX";
    spec.keyText = "K";
    t->addOrder(db::NtxOrder::create(*t, spec));
    t->setOrder(1);
    std::string images;
    // Each image is the blank flag byte, a 2-letter key and 2 blanks, which makes 5 bytes, one
    // record.
    for (const char* key : {"dd", "bb", "cc", "aa"}) images += std::string(" ") + key + "  ";
    ASSERT_EQ(images.size(), 4 * size_t(t->recordLength()));
    EXPECT_EQ(t->appendRecords(images.data(), 4), 4u);
    // After a block append the table stands on the last record written.
    EXPECT_EQ(t->recNo(), 4u);
    std::string walked;
    // Walking in key order yields the keys sorted, which proves all four keys were inserted.
    // raw(1) gives K's field bytes.
    for (t->goTop(); !t->eof(); t->skip(1)) walked += std::string(t->raw(1)).substr(0, 2);
    EXPECT_EQ(walked, "aabbccdd");
}
