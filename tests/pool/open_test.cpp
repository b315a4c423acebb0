// The pool's places, its five orders and the failures of its open.
#include <fstream>

#include "fixture.h"
#include "platform/table/ntxorder.h"
#include "tests/support/opentable.h"

namespace korvan::pool::testing {
using namespace korvan::domain::pool::testing;
namespace {

// A default PoolLayout, passed to poolFile wherever a test needs the path of the pool table in
// that layout.
const PoolLayout kGh{};

// The numbers are written out of order so that order 1 (FELD1) must sort them and put "1000"
// first. The lower-case "zucker" gives the UPPER(FELD2) order some case to fold.
std::vector<PoolRec> someArticles() { return {gh("4711", "Kaffee"), gh("1000", "Apfel"), gh("2000", "zucker")}; }

// The eight cases cover every combination of the three flags. With INVGHART off, GHOPEN returns
// false, writes no index, and both places point to the data folder. With it on, INVGHOWN moves the
// table to the merchandise folder and INVINDEX keeps the indexes in the data folder. For example,
// {true, false, false} puts the table in data and the indexes in merch.
TEST_F(PoolTest, TheThreeFlagsChooseTheFoldersOfTableAndIndexes) {
    struct Case {
        bool ghart, ghown, index;
        bool tableInMerch, indexInMerch;
    } cases[] = {
        {false, false, false, false, false}, {false, false, true, false, false}, {false, true, false, false, false},
        {false, true, true, false, false},   {true, false, false, false, true},  {true, false, true, false, false},
        {true, true, false, true, true},     {true, true, true, true, false},
    };
    const Bytes dataText = utf8ToCp850(data.u8string()), merchText = utf8ToCp850(merch.u8string());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ghart) + std::to_string(c.ghown) + std::to_string(c.index));
        // Each case starts with no open tables and both folders emptied, so index files left by an
        // earlier case cannot count as this case's output.
        db::closeAll();
        for (const fs::path& d : {data, merch})
            for (const auto& e : fs::directory_iterator(d)) fs::remove(e.path());
        domain::settings::setINVGHART(Value(c.ghart));
        domain::settings::setINVGHOWN(Value(c.ghown));
        domain::settings::setINVINDEX(Value(c.index));
        const domain::pool::PoolPlaces p = domain::pool::poolPlaces();
        EXPECT_EQ(p.dataFolder, c.tableInMerch ? merchText : dataText);
        EXPECT_EQ(p.indexFolder, c.indexInMerch ? merchText : dataText);
        writePool(c.tableInMerch ? merch : data, someArticles());
        // GHOPEN returns the INVGHART flag here because a readable table always exists. GAL is
        // "GH" even when the pool stays off.
        EXPECT_EQ(GHOPEN(false), c.ghart);
        EXPECT_EQ(memvars().text("GAL"), "GH");
        EXPECT_TRUE(driver->messages().empty());
        const fs::path indexes = c.indexInMerch ? merch : data, other = c.indexInMerch ? data : merch;
        // Each of the five index files must appear only in the folder chosen for indexes, and only
        // when the pool is on.
        for (int n = 1; n <= 5; ++n) {
            EXPECT_EQ(fs::exists(indexFile(indexes, false, n)), c.ghart) << n;
            EXPECT_FALSE(fs::exists(indexFile(other, false, n))) << n;
        }
        EXPECT_EQ(db::used(domain::pool::kPoolArea), c.ghart);
    }
}

// Plain ("GH") and distributor ("QL") tables, with or without memo, each get their own five keys.
// Whichever of the three damages order 3 takes, the next GHOPEN rewrites all five files, not just
// the damaged one.
TEST_F(PoolTest, BothLayoutsGetFiveOrdersAndAnUnusableFileRebuildsAllFive) {
    struct Case {
        bool distributor, memo;
        const char* keys[5];
        const char* alias;
    } cases[] = {
        {false, false, {"FELD1", "FELD8", "UPPER(FELD2)", "FELD3", "FELD7"}, "GH"},
        {false, true, {"FELD1", "FELD8", "UPPER(FELD2)", "FELD3", "FELD7"}, "GH"},
        {true, false, {"FELD1", "UPPER(FELD8)", "FELD9", "FELD13", "FELD2"}, "QL"},
        {true, true, {"FELD1", "UPPER(FELD8)", "FELD9", "FELD13", "FELD2"}, "QL"},
    };
    enum class Damage { Delete, Garble, OtherKey };
    for (const Case& c : cases) {
        for (Damage damage : {Damage::Delete, Damage::Garble, Damage::OtherKey}) {
            SCOPED_TRACE(std::string(c.alias) + (c.memo ? " memo" : "") + " damage " + std::to_string(int(damage)));
            db::closeAll();
            // The folder is emptied except for INVENT42.DBF, so the previous case's indexes and
            // memo are gone before this layout is written.
            for (const auto& e : fs::directory_iterator(data))
                if (e.path().filename() != "INVENT42.DBF") fs::remove(e.path());
            layout(c.distributor);
            const PoolLayout l{c.distributor, c.memo};
            writePool(data,
                      c.distributor ? std::vector<PoolRec>{ql("300", "Zange"), ql("100", "Axt"), ql("200", "Beil")}
                                    : someArticles(),
                      l);
            // A memo layout must leave its .DBT beside the table; its name differs by layout.
            if (c.memo) {
                ASSERT_TRUE(fs::exists(data / (c.distributor ? "QLMDBF.DBT" : "GHLAGER.DBT")));
            }
            ASSERT_TRUE(GHOPEN(false));
            EXPECT_EQ(memvars().text("GAL"), c.alias);
            EXPECT_EQ(db::select(), domain::pool::kPoolArea);
            db::Table& t = db::area(domain::pool::kPoolArea);
            EXPECT_EQ(t.alias(), c.alias);
            ASSERT_EQ(t.orderCount(), 5);
            EXPECT_EQ(t.currentOrder(), 1);
            // Order 1 keys on FELD1, so the smallest number comes first although it was written
            // second.
            EXPECT_EQ(trim(t.get("FELD1").text()), c.distributor ? "100" : "1000");  // first in order 1
            for (int n = 1; n <= 5; ++n) EXPECT_EQ(keyOf(indexFile(data, c.distributor, n)), c.keys[n - 1]) << n;
            db::close(domain::pool::kPoolArea);

            // Present and sound: reused.
            for (int n = 1; n <= 5; ++n) age(indexFile(data, c.distributor, n));
            ASSERT_TRUE(GHOPEN(false));
            db::close(domain::pool::kPoolArea);
            for (int n = 1; n <= 5; ++n) EXPECT_FALSE(fresh(indexFile(data, c.distributor, n))) << n;

            for (int n = 1; n <= 5; ++n) age(indexFile(data, c.distributor, n));
            const fs::path third = indexFile(data, c.distributor, 3);
            // The three damages are: order 3 removed, its first 64 bytes overwritten, or replaced
            // by a valid index on the wrong key FELD5. The last one can only be caught by
            // comparing keys.
            if (damage == Damage::Delete) {
                fs::remove(third);
            } else if (damage == Damage::Garble) {
                std::ofstream(third, std::ios::binary | std::ios::in | std::ios::out) << std::string(64, '\x7f');
            } else {
                bool refused = false;
                auto pool = db::OpenForTests::open(poolFile(data, l), db::Share::Exclusive, false, "X", refused);
                ASSERT_TRUE(pool);
                ASSERT_TRUE(db::NtxOrder::create(*pool, {third, "FELD5"}));
            }
            // The damaged file is aged again, so any freshness afterwards can only come from the
            // rebuild.
            if (fs::exists(third)) age(third);
            ASSERT_TRUE(GHOPEN(false));
            EXPECT_EQ(db::area(domain::pool::kPoolArea).orderCount(), 5);
            db::close(domain::pool::kPoolArea);
            // Even the four undamaged files come back fresh, each with its layout's own key.
            for (int n = 1; n <= 5; ++n) {
                EXPECT_TRUE(fresh(indexFile(data, c.distributor, n))) << n;
                EXPECT_EQ(keyOf(indexFile(data, c.distributor, n)), c.keys[n - 1]) << n;
            }
            EXPECT_TRUE(driver->messages().empty());
        }
    }
}

// The stocktaking file's reorganisation makes the article pool's own orders anew as well.
TEST_F(PoolTest, AReorganisationOfTheStocktakingFileRebuildsThePoolsOrders) {
    domain::settings::setINVINDEX(Value(true));
    writePool(data, someArticles());
    open({{"4711", "Kaffee"}});
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(fs::exists(indexFile(data, false, n))) << n;
        age(indexFile(data, false, n));
    }
    // IVOPEN with true reorganises the stocktaking file; the pool's five files, aged just before,
    // must come back fresh.
    app.IVOPEN(app.mainWindow.MDIALOG, true);
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(fresh(indexFile(data, false, n))) << n;
}

// GHOPEN(true) rewrites the indexes only when they sit in the program's own data folder. In the
// merchandise folder it reuses them and opens no window.
TEST_F(PoolTest, ARebuildRequestRebuildsOnlyOwnIndexes) {
    writePool(data, someArticles());
    ASSERT_TRUE(GHOPEN(false));
    db::close(domain::pool::kPoolArea);
    for (bool own : {false, true}) {
        domain::settings::setINVINDEX(Value(own));
        // With INVGHOWN following !own, the merch case finds its table there. It is copied over
        // and opened once so that merch holds all five index files before they are aged.
        domain::settings::setINVGHOWN(Value(!own));  // the table goes with the indexes into the merchandise folder
        if (!own) {
            fs::copy_file(poolFile(data, kGh), poolFile(merch, kGh));
            ASSERT_TRUE(GHOPEN(false));  // the merchandise folder gets its files first
            db::close(domain::pool::kPoolArea);
        }
        const fs::path folder = own ? data : merch;
        for (int n = 1; n <= 5; ++n) age(indexFile(folder, false, n));
        // The dialog count taken before the call lets the assert show that exactly one window was
        // added, and only by a build.
        const size_t windows = driver->dialogTitles().size();
        ASSERT_TRUE(GHOPEN(true));
        db::close(domain::pool::kPoolArea);
        for (int n = 1; n <= 5; ++n) EXPECT_EQ(fresh(indexFile(folder, false, n)), own) << n;
        // The build shows its window; a reuse does not.
        ASSERT_EQ(driver->dialogTitles().size(), windows + (own ? 1 : 0));
        if (own) {
            EXPECT_EQ(driver->dialogTitles().back(), cp(u8"Indizierung Artikelpool ..."));
        }
    }
}

// An order 2 made by the test on FELD14 in the merchandise folder counts as that program's file.
// GHOPEN keeps it and builds only the four missing ones with the standard poolKeys.
TEST_F(PoolTest, TheMerchandiseProgramsOrderOfAnotherKeyIsKept) {
    domain::settings::setINVINDEX(Value(false));  // indexes in the merchandise folder
    writePool(data, someArticles());
    {
        bool refused = false;
        auto pool = db::OpenForTests::open(poolFile(data, kGh), db::Share::Exclusive, false, "X", refused);
        ASSERT_TRUE(pool);
        ASSERT_TRUE(db::NtxOrder::create(*pool, {indexFile(merch, false, 2), "FELD14"}));
    }
    ASSERT_TRUE(GHOPEN(false));  // the other four are missing: built
    EXPECT_EQ(db::area(domain::pool::kPoolArea).orderCount(), 5);
    db::close(domain::pool::kPoolArea);
    EXPECT_EQ(keyOf(indexFile(merch, false, 2)), "FELD14");
    for (int n : {1, 3, 4, 5})
        EXPECT_EQ(keyOf(indexFile(merch, false, n)), std::string(domain::pool::poolKeys(false)[size_t(n - 1)]));
    // A damaged file there is built alone: the program's sound files stay untouched.
    for (int n = 1; n <= 5; ++n) age(indexFile(merch, false, n));
    // Order 4 is overwritten and then aged like the others, so only the rebuilt order 4 turns
    // fresh. Its key FELD3 is the plain layout's fourth key, while order 2 keeps FELD14.
    std::ofstream(indexFile(merch, false, 4), std::ios::binary | std::ios::in | std::ios::out)
        << std::string(64, '\x7f');
    age(indexFile(merch, false, 4));
    ASSERT_TRUE(GHOPEN(false));
    db::close(domain::pool::kPoolArea);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(fresh(indexFile(merch, false, n)), n == 4) << n;
    EXPECT_EQ(keyOf(indexFile(merch, false, 4)), "FELD3");
    EXPECT_EQ(keyOf(indexFile(merch, false, 2)), "FELD14");
    // In the own folder the same file is replaced.
    domain::settings::setINVINDEX(Value(true));
    // Once INVINDEX points back to the data folder, the same FELD14 file copied there is not kept.
    // GHOPEN replaces it with FELD8, the plain layout's second key.
    fs::copy_file(indexFile(merch, false, 2), indexFile(data, false, 2));
    ASSERT_TRUE(GHOPEN(false));
    db::close(domain::pool::kPoolArea);
    EXPECT_EQ(keyOf(indexFile(data, false, 2)), "FELD8");
}

// ---- Failures

Bytes text(std::u8string_view utf8) { return cp(utf8); }

// Each of the four failing opens shows exactly one message and plays ZAVO4.WAV. It also clears
// both INVGHART and INVAUTOA, which the later save must keep.
TEST_F(PoolTest, AFailureShowsItsMessageSwitchesThePoolOffAndTheNextSaveKeepsThat) {
    const std::string folder = data.string();
    const std::string check = narrowUtf8(
        u8"\r\rbitte Pfad und Dateiname Artikelpool überprüfen ...\r\rZugriff auf Artikelpool wird abgeschaltet!");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string message;
    } cases[] = {
        {"missing table", [] {}, "Datei  " + folder + "/GHLAGER.DBF kann nicht gefunden werden!" + check},
        {"missing memo",
         [&] {
             // The memo layout is written and its .DBT removed, so the table exists but its memo
             // is missing.
             writePool(data, someArticles(), {false, true});
             fs::remove(data / "GHLAGER.DBT");
         },
         "Datei  " + folder + "/GHLAGER.DBT kann nicht gefunden werden!" + check},
        {"held by another",
         [&] {
             writePool(data, someArticles());
             // Area 5 holds the table exclusively under alias HOLD, so GHOPEN's own open is
             // refused.
             ASSERT_TRUE(db::open(5, poolFile(data, kGh), "HOLD", db::Share::Exclusive));
         },
         "Datei  " + folder +
             narrowUtf8(
                 u8"/GHLAGER.DBF kann nicht geöffnet werden!\r\rvermutlich von anderer Anwendung beleg  ...\r\rZugriff auf "
                 u8"Artikelstpool wird abgeschaltet!")},
        {"damaged table",
         [&] { std::ofstream(data / "GHLAGER.DBF", std::ios::binary) << std::string(40, '\x03') + "garbage"; },
         "Datei  " + folder + narrowUtf8(u8"/GHLAGER.DBF kann nicht geöffnet werden!") + check},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
        domain::settings::setINVGHART(Value(true));
        domain::settings::setINVAUTOA(Value(true));
        c.prepare();
        // The counts are taken before the call, so only this case's message and sounds are
        // checked.
        const size_t before = driver->messages().size(), sounds = driver->sounds().size();
        // The answer is queued before GHOPEN, so its message box returns IdOk instead of waiting
        // for input.
        driver->answerMessageBox(ui::mb::IdOk);
        EXPECT_FALSE(GHOPEN(false));
        EXPECT_FALSE(db::used(domain::pool::kPoolArea));
        ASSERT_EQ(driver->messages().size(), before + 1);
        const ui::ShownMessage& m = driver->messages().back();
        EXPECT_EQ(m.text, utf8ToCp850(utf8Of(c.message)));
        EXPECT_EQ(m.title, text(u8"Datei öffnen:"));
        EXPECT_EQ(m.style, 16);
        bool sound4 = false;
        for (size_t i = sounds; i < driver->sounds().size(); ++i)
            if (driver->sounds()[i].ends_with("ZAVO4.WAV")) sound4 = true;
        EXPECT_TRUE(sound4);
        EXPECT_FALSE(domain::settings::INVGHART());
        EXPECT_FALSE(domain::settings::INVAUTOA());
    }
    db::closeAll();
    // The next whole-set save writes the pool off.
    domain::settings::saveSettings(domain::settings::kSaveAll, start);
    domain::settings::setINVGHART(Value(true));
    domain::settings::setINVAUTOA(Value(true));
    domain::settings::INVWARS(start);
    EXPECT_FALSE(domain::settings::INVGHART());
    EXPECT_FALSE(domain::settings::INVAUTOA());
}

// With both INVGHART and INVAUTOA off, GHOPEN fails silently but still sets GAL. With INVAUTOA on,
// it shows one message without the ZAVO4 sound and clears INVAUTOA, so a second call stays silent.
TEST_F(PoolTest, ThePoolOffSaysSoOnlyWhileAutomaticCreationIsOnAndWithoutSound) {
    domain::settings::setINVGHART(Value(false));
    writePool(data, someArticles());
    domain::settings::setINVAUTOA(Value(false));
    EXPECT_FALSE(GHOPEN(true));
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_EQ(memvars().text("GAL"), "GH");
    domain::settings::setINVAUTOA(Value(true));
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_FALSE(GHOPEN(false));
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text, text(u8"\r\rZugriff auf Artikelpool ist abgeschaltet!"));
    EXPECT_EQ(driver->messages()[0].title, text(u8"Datei öffnen:"));
    EXPECT_EQ(driver->messages()[0].style, 16);
    for (const auto& s : driver->sounds()) EXPECT_FALSE(s.ends_with("ZAVO4.WAV"));
    EXPECT_FALSE(domain::settings::INVAUTOA());
    EXPECT_FALSE(db::used(domain::pool::kPoolArea));
    EXPECT_FALSE(GHOPEN(false));  // once only
    EXPECT_EQ(driver->messages().size(), 1u);
}

TEST_F(PoolTest, AnEmptyMerchandiseFolderIsNeverTheRoot) {
    domain::settings::setINVGHOWN(Value(true));
    // An INVQUELL of 60 blanks, with INVGHOWN on, makes the merchandise folder empty. The open
    // then fails with the not-found message for "/GHLAGER.DBF" and switches the pool off.
    domain::settings::setINVQUELL(Value(Bytes(60, ' ')));
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_FALSE(GHOPEN(false));
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text,
              text(u8"Datei  /GHLAGER.DBF kann nicht gefunden werden!\r\rbitte Pfad und Dateiname Artikelpool "
                   u8"überprüfen ...\r\rZugriff auf Artikelpool wird abgeschaltet!"));
    EXPECT_FALSE(domain::settings::INVGHART());
}

}  // namespace
}  // namespace korvan::pool::testing
