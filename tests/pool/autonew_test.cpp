// The mapping of a pool record into the stocktaking file, the automatic creation of scanned codes
// and the gate to the pool search.
#include "env/environment.h"
#include "fixture.h"
#include "frame/commands.h"
#include "stocktake/stockfixture.h"

namespace korvan::pool::testing {
using namespace korvan::domain::pool::testing;
namespace {

// Each case writes a one-record pool in the case's layout, maps it into a fresh blank stocktaking
// record and checks the pick result; after the loop an independent reader reads the stocktaking
// file and each case's expected fields are compared.
TEST_F(PoolTest, TheMappingFillsANewRecordAsAnIndependentReaderSeesIt) {
    struct Case {
        bool distributor;
        PoolRec rec;
        // Only the names listed are compared; all of them occur in case 0, whose keys build the
        // reader's field list.
        std::map<std::string, std::string> expected;  // dbfread's view of the new record
        std::vector<std::string> pick;                // the pick result, texts trimmed, numbers with 2 decimals
        bool memo = false;                            // the info text as a memo field
    } cases[] = {
        {false,
         gh("G1", "Kaffee", "0001000", "0001995"),
         {{"WGRUPP", "WG1"},
          {"ARTBEZ", "Kaffee"},
          {"TEX1", "Info G1"},
          {"EKPR", "10.00"},
          {"PREIS", "19.95"},
          {"STSATZ", "1.00"},
          {"STINK", "T"},
          {"IVNEU", "J"},
          {"LAORT", "3.00"}},
         {"G1", "WG1", "Kaffee", "Info G1", "10.00", "1.00", "19.95", "T", "SG1", "BG1", "nil"}},
        {false,
         gh("G2", "Tee", "0000050", "9999999", "2", "N"),
         {{"EKPR", "0.50"}, {"PREIS", "99999.99"}, {"STSATZ", "2.00"}, {"STINK", "F"}},
         {"G2", "WG1", "Tee", "Info G2", "0.50", "2.00", "99999.99", "F", "SG2", "BG2", "nil"}},
        {false, gh("G3", "Milch", "abc", "x12", "", "n"), {{"EKPR", "0.00"}, {"PREIS", "0.00"}, {"STINK", "T"}}, {}},
        {false, gh("G4", "Zucker", "0000100", "0000200", "", "B"), {{"STINK", "T"}}, {}},
        {false,
         gh("G5", std::string(50, 'L'), "0000100", "0000200", "", " N"),
         {{"ARTBEZ", std::string(50, 'L')}, {"STINK", "T"}},
         {}},
        {true,
         ql("Q1", "Hammer", "19.95", "10.00"),
         {{"WGRUPP", "WGQ"},
          {"ARTBEZ", "Hammer"},
          {"TEX1", "Text Q1"},
          {"EKPR", "10.00"},
          {"PREIS", "19.95"},
          {"STSATZ", "1.00"},
          {"STINK", "T"},
          {"IVNEU", "J"}},
         {"Q1", "WGQ", "Hammer", "Text Q1", "10.00", "1.00", "19.95", "T"}},
        {true,
         ql("Q2", narrowUtf8(u8"Säge"), "     7.5", "x", "2"),
         {{"ARTBEZ", narrowUtf8(u8"Säge")}, {"EKPR", "0.00"}, {"PREIS", "7.50"}, {"STSATZ", "2.00"}},
         {}},
        {false, gh("G6", "Notiz"), {{"ARTBEZ", "Notiz"}, {"TEX1", std::string(50, 'M')}}, {}, true},
    };
    cases[7].rec.f[17] = std::string(70, 'M');  // a memo text is cut to the 50 of TEX1 as well
    // A text of 60 in the wholesaler's info text is cut to the 50 of TEX1.
    cases[0].rec.f[17] = "Info G1";
    cases[3].rec.f[17] = std::string(60, 'T');
    cases[3].expected["TEX1"] = std::string(50, 'T');
    // The pool holds the description in code page 850, while the reader's view is expected in
    // UTF-8.
    cases[6].rec.f[2] = cp(u8"Säge");
    // The pool setting is off while the stocktaking file is opened and on for the GHOPEN calls in
    // the loop, which must succeed.
    domain::settings::setINVGHART(Value(false));
    open({});
    domain::settings::setINVGHART(Value(true));
    // 3 is the location that case 0 expects as LAORT "3.00".
    lagort = 3;
    // Prices given as seven digits carry two implied decimals, so "0001995" maps to 19.95 and
    // "9999999" to 99999.99; texts like "abc" or "x" become 0.00 and "     7.5" becomes 7.50; only
    // an exact "N" gives STINK false, while "n", "B" and " N" all give true.
    for (const Case& c : cases) {
        const std::string artnum = c.rec.f.at(1);
        SCOPED_TRACE(artnum);
        // Closed before each case because the layout and the pool file change from case to case.
        db::close(domain::pool::kPoolArea);
        layout(c.distributor);
        writePool(data, {c.rec}, {c.distributor, c.memo});
        ASSERT_TRUE(GHOPEN(false));
        db::Table& p = db::area(domain::pool::kPoolArea);
        p.goTop();
        // A new blank record per case, so the eight cases leave eight records, each found by its
        // article number afterwards.
        domain::counting::iv().appendBlank();
        domain::pool::fillFromPool(domain::counting::iv(), p, c.distributor, lagort);
        const Value pick = domain::pool::pickResult(p, c.distributor);
        ASSERT_TRUE(pick.isArray());
        // 8 values for the distributor layout, 11 for the other.
        EXPECT_EQ(pick.items().size(), c.distributor ? 8u : 11u);
        if (!c.pick.empty()) {
            std::vector<std::string> seen;
            for (const Value& v : pick.items()) {
                if (v.isNil()) seen.push_back("nil");
                else if (v.isLogical()) seen.push_back(v.logical() ? "T" : "F");
                else if (v.isNumber()) seen.push_back(alltrim(str(v.num(), 12, 2)));
                else seen.push_back(trim(v.text()));
            }
            EXPECT_EQ(seen, c.pick);
        }
    }
    // Committed and closed before the reader opens the file, so it sees all eight records.
    domain::counting::iv().commit();
    db::closeAll();
    std::string names;
    for (const auto& [n, v] : cases[0].expected) names += (names.empty() ? "" : ",") + n;
    const auto rows = domain::stocktake::testing::readWithDbfread(file(), names);
    for (const Case& c : cases) {
        const std::string artnum = c.rec.f.at(1);
        ASSERT_TRUE(rows.count(artnum)) << artnum;
        for (const auto& [name, value] : c.expected) {
            // A name missing from the reader's row is skipped, not failed.
            if (!rows.at(artnum).count(name)) continue;
            EXPECT_EQ(rows.at(artnum).at(name), value) << artnum << " " << name;
        }
    }
}

// Fixture with automatic creation switched on and a pool of four records, the fourth marked
// deleted.
class AutoNew : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        domain::settings::setINVAUTOA(Value(true));
        writeThePool();
    }
    void writeThePool() {
        writePool(data, {gh("4006381333931", "Dreizehn"), gh("777", "Kurz"), gh("1234567890123", "Lang"),
                         PoolRec{gh("555", "Geloescht").f, true}});
    }
};

TEST_F(AutoNew, CreatesTheArticleOnlyForTheWholePoolNumber) {
    struct Case {
        std::string code;
        const char* created;  // nullptr: nothing
    } cases[] = {
        {"4006381333931", "4006381333931"},  // 13 characters
        {padr("777", 20), "777"},            // the quick scan pads to 20
        {padr("777", 13), "777"},            // the express scan to 13
        {"12345678901234", nullptr},         // 14: never the 13-character article
        {"555", "555"},                      // a deleted pool record is copied like any other
        {"77", nullptr},                     // a prefix is no article number
        {"999", nullptr},
    };
    lagort = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        db::closeAll();
        // Each case starts from an emptied data folder with a fresh pool and a stocktaking file
        // holding only 1000, so created records never carry over.
        for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
        writeThePool();
        open({{"1000"}});
        const uint32_t before = domain::counting::iv().recCount();
        // True exactly when a record was created, as the counts below confirm.
        EXPECT_EQ(AUTONEW(c.code), c.created != nullptr);
        // Afterwards the pool area is closed and the stocktaking area selected again, whether or
        // not anything was created.
        EXPECT_FALSE(db::used(domain::pool::kPoolArea));
        EXPECT_EQ(db::select(), domain::stocktake::kStocktakingArea);
        if (c.created) {
            ASSERT_EQ(domain::counting::iv().recCount(), before + 1);
            // The new record is appended and current, counted at 0 and located at the lagort value
            // of 4.
            EXPECT_EQ(domain::counting::iv().recNo(), before + 1);
            EXPECT_EQ(trim(domain::counting::iv().get("ARTNUM").text()), c.created);
            EXPECT_EQ(domain::counting::iv().get("IVNEU").text(), "J");
            EXPECT_EQ(domain::counting::iv().get("LAORT").num(), 4);
            EXPECT_EQ(domain::counting::iv().get("IVSTK").num(), 0);
        } else {
            EXPECT_EQ(domain::counting::iv().recCount(), before);
        }
    }
    EXPECT_TRUE(driver->messages().empty());
}

TEST_F(AutoNew, FindsTheArticleWhateverTheWidthOfThePoolsNumberField) {
    for (int width : {10, 13, 20}) {
        SCOPED_TRACE(width);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
        // The last option is the width of the pool's number field; a code padded to 20 must still
        // find the three-character number at each width.
        writePool(data, {gh("4711", "Kaffee"), gh("777", "Tee")}, {false, false, width});
        open({{"1000"}});
        EXPECT_TRUE(AUTONEW(padr("777", 20)));
        EXPECT_EQ(trim(domain::counting::iv().get("ARTNUM").text()), "777");
        // 4712 differs from 4711 only in its last digit and must not match.
        EXPECT_FALSE(AUTONEW("4712"));
    }
}

TEST_F(AutoNew, AnArticleTheFilterHidesIsNotCreatedASecondTime) {
    open({{"777", "Kurz", 2}, {"1000"}});
    // The filter hides the existing 777; AUTONEW must still see it and not append a duplicate,
    // leaving two records once the filter is cleared.
    domain::counting::iv().setFilter([this] { return trim(domain::counting::iv().get("ARTNUM").text()) != "777"; },
                                     "ARTNUM <> '777'");
    EXPECT_FALSE(AUTONEW(padr("777", 20)));
    domain::counting::iv().clearFilter();
    EXPECT_EQ(domain::counting::iv().recCount(), 2u);
}

TEST_F(AutoNew, ClosesAreaTwentySevenAlsoWhenThePoolFails) {
    open({{"1000"}});
    ASSERT_TRUE(db::open(domain::pool::kPoolArea, poolFile(data, {}), "GH"));  // opened before by another routine
    db::select(domain::stocktake::kStocktakingArea);
    // With the pool switched off the call fails after one message, answered OK here.
    domain::settings::setINVGHART(Value(false));
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_FALSE(AUTONEW("777"));
    EXPECT_FALSE(db::used(domain::pool::kPoolArea));
    EXPECT_EQ(db::select(), domain::stocktake::kStocktakingArea);
    ASSERT_EQ(driver->messages().size(), 1u);
    // The failure also switches automatic creation off, and nothing is appended to the single
    // record.
    EXPECT_FALSE(domain::settings::INVAUTOA());
    EXPECT_EQ(domain::counting::iv().recCount(), 1u);
}

TEST_F(PoolTest, TheGateLeadsToTheUpdateOrTheSearchOrSaysTheTableIsMissing) {
    int updates = 0;
    env().poolUpdate = [&] { ++updates; };
    domain::settings::setINVAUTOA(Value(true));
    // Pool off: mode 0 leads to the update, mode 1 does nothing.
    domain::settings::setINVGHART(Value(false));
    EXPECT_TRUE(GHSUCHE(main.get(), "", 0).isNil());
    EXPECT_TRUE(GHSUCHE(main.get(), "12", 1).isNil());
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(driver->messages().empty());
    // On with its table missing: only the pool goes off.
    domain::settings::setINVGHART(Value(true));
    // The answer is queued before the call that shows the one message.
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_TRUE(GHSUCHE(main.get(), "12", 1).isNil());
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero Neu:"));
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Datei  ") + utf8ToCp850(data.u8string()) +
                  cp(u8"/GHLAGER.DBF kann nicht gefunden werden!\r\rbitte Pfad und Dateiname Artikelpool überprüfen "
                     u8"...\r\rZugriff auf Artikelpool wird abgeschaltet!"));
    // Only the pool switch goes off; automatic creation stays on.
    EXPECT_FALSE(domain::settings::INVGHART());
    EXPECT_TRUE(domain::settings::INVAUTOA());
    // On with its table: the search dialog opens with the text and mode passed in (Enter takes
    // the article the text found over).
    domain::settings::setINVGHART(Value(true));
    writePool(data, {gh("1", "A"), gh("12", "B"), gh("3", "C")});
    // Enter is pressed once the search dialog waits, taking the record the text "12" positioned
    // on.
    driver->whenIdle([&] { driver->key(ui::key::Enter); });
    const Value picked = GHSUCHE(main.get(), "12", 1);
    ASSERT_TRUE(picked.isArray());
    // The first item of the picked array is the article number padded to 13.
    EXPECT_EQ(picked.items()[0].text(), padr("12", 13));
    // The update ran only for mode 0 with the pool off, not again here.
    EXPECT_EQ(updates, 1);
    // Restores the command table for the tests that follow.
    frame::resetCommands();
}

}  // namespace
}  // namespace korvan::pool::testing
