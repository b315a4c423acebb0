// A damaged memo file: a next-free block number that does not fit the file is repaired from the
// file size (never a hole of terabytes, never a memo written over another), and a memo pointer or
// memo that cannot be right is reported as damage, with no text returned or copied.

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/table_support.h"
#include "tests/support/opentable.h"

namespace {

namespace db = korvan::db;

using namespace tabletest;
using korvan::Value;

// A table with a memo field and two memos, made by our own writer.
void makeMemoTable(const fs::path& dbf) {
    ASSERT_TRUE(db::Table::create(dbf, {{"NAME", 'C', 8}, {"NOTE", 'M'}}));
    bool refused = false;
    auto t = db::OpenForTests::open(dbf, db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(t);
    t->appendBlank();
    t->put("NAME", Value("first"));
    t->put("NOTE", Value(std::string(700, 'a')));  // blocks 1 and 2
    t->appendBlank();
    t->put("NAME", Value("second"));
    t->put("NOTE", Value("second memo"));  // block 3
    t->commit();
}

uint32_t nextFree(const fs::path& dbt) {
    std::string h = readFile(dbt);
    return uint32_t(uint8_t(h[0])) | uint32_t(uint8_t(h[1])) << 8 | uint32_t(uint8_t(h[2])) << 16 |
           uint32_t(uint8_t(h[3])) << 24;
}

TEST(MemoDamage, ANextFreeBlockThatDoesNotFitTheFileIsRepairedFromItsSize) {
    struct Case {
        const char* what;
        uint32_t next;
    } cases[] = {
        {"all bits set", 0xFFFFFFFFu},
        {"far beyond the end", 0x00070004u},
        {"one block beyond the end", 5},
        {"below the end (memos would be overwritten)", 2},
    };
    for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (share == db::Share::Shared ? " shared" : " exclusive"));
            ScratchDir dir;
            makeMemoTable(dir / "M.DBF");
            const fs::path dbt = dir / "M.DBT";
            const uintmax_t sizeBefore = fs::file_size(dbt);
            ASSERT_EQ(nextFree(dbt), 4u);
            std::string h = readFile(dbt);
            for (int i = 0; i < 4; ++i) h[size_t(i)] = char((c.next >> (8 * i)) & 0xFF);
            writeFile(dbt, h);
            ErrorLog log;
            {
                bool refused = false;
                auto t = db::OpenForTests::open(dir / "M.DBF", share, false, "", refused);
                ASSERT_TRUE(t);
                t->goTo(2);
                ASSERT_TRUE(t->lockRecord());
                t->put("NOTE", Value("a new memo"));
                t->commit();
                t->goTo(1);
                EXPECT_EQ(t->get("NOTE").text(), std::string(700, 'a'));
                t->goTo(2);
                EXPECT_EQ(t->get("NOTE").text(), "a new memo");
            }
            EXPECT_TRUE(log.records.empty());
            // The new memo went to the end of the file, and the header points right behind it.
            EXPECT_EQ(fs::file_size(dbt), 4 * 512 + std::string("a new memo").size() + 2);
            EXPECT_LT(fs::file_size(dbt), sizeBefore + 512);
            EXPECT_EQ(nextFree(dbt), 5u);
            std::string f = readFile(dir / "M.DBF");
            EXPECT_NE(f.find("         4"), std::string::npos);
        }
    }
}

TEST(MemoDamage, AnExclusiveOpenRepairsAHeaderPointingBeyondTheEnd) {
    ScratchDir dir;
    makeMemoTable(dir / "M.DBF");
    std::string h = readFile(dir / "M.DBT");
    h[0] = h[1] = h[2] = h[3] = char(0xFF);
    writeFile(dir / "M.DBT", h);
    {
        bool refused = false;
        auto t = db::OpenForTests::open(dir / "M.DBF", db::Share::Exclusive, false, "", refused);
        ASSERT_TRUE(t);
    }
    EXPECT_EQ(nextFree(dir / "M.DBT"), 4u);
    // An independent reader takes the repaired file.
    int status = 0;
    const std::string out = runPython(R"(
import dbfread
for r in dbfread.DBF(')" + (dir / "M.DBF").string() +
                                          R"(', encoding='cp850'):
    print(r['NAME'], len(r['NOTE']))
)",
                                      status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "first 700\nsecond 11\n");
}

TEST(MemoDamage, ADamagedPointerOrMemoIsReportedAndNothingIsReturnedOrCopied) {
    struct Case {
        const char* what;
        std::string pointer;     // the ten bytes of record 2's memo field
        uintmax_t memoFileSize;  // 0: as written
    } cases[] = {
        {"negative", "        -3", 0},
        {"beyond 32 bits", "9999999999", 0},
        {"not a number", "   12abc  ", 0},
        {"beyond the end of the file", "       500", 0},
        {"into a hole of zeros larger than any memo", "        20", 64u << 20},
        {"no terminator before the end of the file", "         3", 3 * 512 + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        makeMemoTable(dir / "M.DBF");
        std::string f = readFile(dir / "M.DBF");
        const size_t at = f.find("         3");
        ASSERT_NE(at, std::string::npos);
        f.replace(at, 10, c.pointer);
        writeFile(dir / "M.DBF", f);
        if (c.memoFileSize) fs::resize_file(dir / "M.DBT", c.memoFileSize);
        ErrorLog log;
        bool refused = false;
        auto t = db::OpenForTests::open(dir / "M.DBF", db::Share::Shared, true, "", refused);
        ASSERT_TRUE(t);
        t->goTo(2);
        EXPECT_EQ(t->get("NOTE").text(), "");
        ASSERT_EQ(log.records.size(), 1u);
        EXPECT_EQ(log.records[0].genCode, korvan::gen::Corruption);
        EXPECT_NE(log.records[0].description.find("Memo"), std::string::npos) << log.records[0].description;
        // A copy carries no garbage: the damaged memo arrives empty, the sound one whole.
        log.records.clear();
        EXPECT_EQ(t->copyTo(dir / "C.DBF"), 2u);
        EXPECT_LT(fs::file_size(dir / "C.DBT"), 4u * 512);
        auto copy = db::OpenForTests::open(dir / "C.DBF", db::Share::Shared, true, "", refused);
        ASSERT_TRUE(copy);
        copy->goTo(1);
        EXPECT_EQ(copy->get("NOTE").text(), std::string(700, 'a'));
        copy->goTo(2);
        EXPECT_EQ(copy->get("NOTE").text(), "");
        EXPECT_EQ(copy->get("NAME").text(), "second  ");
    }
}

}  // namespace
