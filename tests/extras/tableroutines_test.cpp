// Group browsing, record copies, table size and the closing of the address table.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "controls/locks.h"
#include "env/environment.h"
#include "extras/tableroutines.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/events.h"
#include "platform/ui/window.h"
#include "tables.h"

namespace korvan::extras {
namespace {

using test::Address;
namespace fs = std::filesystem;

// Each test gets its own folder, named after the test, with the six addresses open in area 1 and
// ordered by postcode.
class TableRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::tableFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        test::makeAddresses(folder, {{"Berg, Anna", "20095", "Hamburg", 3, ""},
                                     {"Adler, Ben", "80331", "M\x81nchen", 1, ""},
                                     {"Cron, Carl", "20095", "Hamburg", 2, ""},
                                     {"Dorn, Dana", "10115", "Berlin", 4, ""},
                                     {"Eck, Emil", "20099", "Hamburg", 5, ""},
                                     {"Falk, Fritz", "80331", "M\x81nchen", 6, ""}});
        db::current().setOrder(4);  // postcode: 10115 D, 20095 B C, 20099 E, 80331 A F
    }
    // The tables are closed before their folder is removed, and the lock wait and _PR_NPFAD are
    // reset for later tests.
    void TearDown() override {
        env().lockWait = {};
        db::closeAll();
        memvars().erase("_PR_NPFAD");
        fs::remove_all(folder);
    }
    // The value is trimmed because NAME1 is 40 characters wide and padded with blanks.
    Bytes name() { return trim(db::current().get("NAME1").text()); }
    fs::path folder;
};

// In postcode order the group "20" is Berg, Cron, Eck. From Berg a skip of 3 finds only 2 more
// records in the group, so it answers 2 and stays on Eck. The empty key takes the whole order, so
// going back from Cron passes Berg to Dorn and stops at the top with -2.
TEST_F(TableRoutines, SkipStaysInsideTheGroup) {
    const struct {
        const char* start;  // the record (by name) the skip starts on
        const char* key;
        long request;
        long moved;
        const char* end;
    } cases[] = {
        {"Berg, Anna", "20", 3, 2, "Eck, Emil"},  // 2 left: ends on the group's last, not at end of file
        {"Eck, Emil", "20", -5, -2, "Berg, Anna"},
        {"Cron, Carl", "20", 1, 1, "Eck, Emil"},
        {"Adler, Ben", "20", 1, 0, "Adler, Ben"},  // outside the group: nothing moves
        {"Adler, Ben", "20", -1, 0, "Adler, Ben"},
        {"Dorn, Dana", "", -1, 0, "Dorn, Dana"},   // the table's top counts nothing
        {"Cron, Carl", "", -3, -2, "Dorn, Dana"},  // two back, then the top: no more counted
        {"Adler, Ben", "80331", 5, 1, "Falk, Fritz"},
        {"Berg, Anna", "20", 0, 0, "Berg, Anna"},
    };
    db::Table& t = db::current();
    for (const auto& c : cases) {
        t.goTop();
        while (!t.eof() && name() != c.start) t.skip(1);
        ASSERT_FALSE(t.eof()) << c.start;
        EXPECT_EQ(SKIPINDEX(c.key, c.request), c.moved) << c.start << " " << c.key << " " << c.request;
        EXPECT_FALSE(t.eof());
        EXPECT_EQ(name(), c.end) << c.start << " " << c.key << " " << c.request;
    }
}

// "200" covers 20095 and 20099, so the top is Berg, the bottom is Eck, and the found group returns
// its key. The blank key returns false, and "5", which starts no postcode, leaves end of file.
TEST_F(TableRoutines, TopAndBottomOfAGroup) {
    db::Table& t = db::current();
    EXPECT_TRUE(TOPINDEX("200"));
    EXPECT_EQ(name(), "Berg, Anna");
    EXPECT_EQ(BOTTOMINDEX("200").text(), "200");
    EXPECT_EQ(name(), "Eck, Emil");
    EXPECT_EQ(BOTTOMINDEX("8").text(), "8");
    EXPECT_EQ(name(), "Falk, Fritz");
    EXPECT_EQ(BOTTOMINDEX("  ").logical(), false);
    EXPECT_EQ(name(), "Falk, Fritz") << "blank key: the order's last record";
    BOTTOMINDEX("5");
    EXPECT_TRUE(t.eof()) << "an empty group leaves the pointer at end of file";
    TOPINDEX("");
    EXPECT_EQ(name(), "Dorn, Dana");
}

// In record order, record 2 (Adler, NDAT 1) is copied over record 5, and blanking record 3 empties
// NAME1 and zeroes NDAT. The count stays at 6, so the size is six record lengths plus the header
// plus one byte.
TEST_F(TableRoutines, RecordsAreBlankedAndCopied) {
    db::Table& t = db::current();
    t.setOrder(0);
    COPYREC(2, 5);
    EXPECT_EQ(t.recNo(), 5u);
    EXPECT_TRUE(t.recordLocked(5)) << "the copy stays locked";
    EXPECT_EQ(name(), "Adler, Ben");
    EXPECT_EQ(t.get("NDAT").num(), 1);
    t.unlockAll();
    t.goTo(3);
    BLANKREC();
    EXPECT_TRUE(t.recordLocked(3));
    EXPECT_EQ(name(), "");
    EXPECT_EQ(t.get("NDAT").num(), 0);
    t.unlockAll();
    EXPECT_EQ(DBFFILESIZE(), (long long)t.recordLength() * 6 + t.headerLength() + 1);
}

// The source fields are NAME1, PLZ, ORT and the target's are ORT, NAME1, PLZ. So record 4 (Dorn,
// 10115, Berlin) lands with the name in ORT, the postcode in NAME1 and the town in PLZ.
TEST_F(TableRoutines, CopyBetweenAreasGoesByPosition) {
    const fs::path other = folder / "KOPIE.DBF";
    // The same fields in another order, and fewer of them: positions count, not names.
    ASSERT_TRUE(db::Table::create(other, {{"ORT", 'C', 40, 0}, {"NAME1", 'C', 5, 0}, {"PLZ", 'C', 30, 0}}));
    ASSERT_TRUE(db::open(3, other, "KOPIE"));
    db::current().appendBlank();
    db::current().unlockAll();
    db::select(1);
    db::current().setOrder(0);
    db::current().goTo(4);
    COPYDBREC(Value(1), Value("KOPIE"));
    EXPECT_EQ(db::select(), 1) << "the area selected before";
    db::Table& k = db::area(3);
    EXPECT_EQ(trim(k.get(1).text()), "Dorn, Dana");
    EXPECT_EQ(trim(k.get(2).text()), "10115");
    EXPECT_EQ(trim(k.get(3).text()), "Berlin");
    EXPECT_FALSE(k.recordLocked(1)) << "the target's locks are released";
}

// The folder comes from _PR_NPFAD, padded with blanks. While another process holds record 1,
// closing keeps the marker; once that process lets go, the next close deletes it.
TEST_F(TableRoutines, CloseDeletesTheMarkerOnlyAfterItsOwnExclusiveOpen) {
    const fs::path marker = folder / "ZAVONTX.DEL";
    memvars().set("_PR_NPFAD", Value(" " + folder.string() + "  "));
    const fs::path table = folder / "ADRES1.DBF";
    {
        std::ofstream(marker) << "x";
        test::Holder other(table, 1);  // another station has the table open
        ASSERT_TRUE(other.holding());
        ZAVODBCLOSE();
        EXPECT_TRUE(fs::exists(marker)) << "the table is in use elsewhere";
        EXPECT_FALSE(db::used(1));
    }
    ZAVODBCLOSE();
    EXPECT_FALSE(fs::exists(marker));
    for (int a = 1; a <= 3; ++a) EXPECT_FALSE(db::used(a));

    // An earlier refused open does not count when no open was tried.
    std::ofstream(marker) << "x";
    {
        test::Holder other(table, -1);
        ASSERT_TRUE(other.holding());
        // The test makes this refused exclusive open itself. The close that follows finds no table
        // under that name and must leave the marker.
        EXPECT_EQ(db::open(5, table, "X", db::Share::Exclusive).code, korvan::Status::Code::InUse);
    }
    fs::rename(table, folder / "ADRES1.OLD");
    ZAVODBCLOSE();
    EXPECT_TRUE(fs::exists(marker));
    // The memo is renamed along with the table, so the table still opens under the lower-case
    // name.
    fs::rename(folder / "ADRES1.OLD", folder / "adres1.dbf");
    fs::rename(folder / "ADRES1.DBT", folder / "adres1.dbt");
    ZAVODBCLOSE();
    EXPECT_FALSE(fs::exists(marker)) << "the table is found in any letter case";
}

}  // namespace
}  // namespace korvan::extras
