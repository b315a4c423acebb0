// The extended search without its window: the filter texts and display texts of the entries, the
// search (F2) over small pools in both layouts, and the live positioning.
#include "domain/pool/extendedsearch.h"
#include "fixture.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"

namespace korvan::domain::pool::testing {
namespace {

// The five entries of the extended search as a test writes them; enter() stores them in the memory
// variables of the same names, the texts as given and abpreis with two decimals.
struct Entries {
    std::string cIndex, wgrtx, cTex1, cTex2;
    double abpreis = 0;
};

// Each test runs with the search's memory variables declared for its length and a pool opened
// fresh in the data folder by open(); TearDown undoes both in reverse order.
class ExtendedSearchCore : public DomainPoolTest {
protected:
    void SetUp() override {
        DomainPoolTest::SetUp();
        // The entries start as empty values, seekfilt and oldseek as empty texts; as
        // PrivateVariablesGiveBackWhatWasThere shows, dropping the object gives back what the
        // variables held before and removes those that did not exist.
        vars = std::make_unique<PrivateVariables>(
            std::initializer_list<std::pair<std::string_view, Value>>{{"cIndex", Value()},
                                                                      {"wgrtx", Value()},
                                                                      {"cTex1", Value()},
                                                                      {"cTex2", Value()},
                                                                      {"abpreis", Value()},
                                                                      {"seekfilt", Value(Bytes())},
                                                                      {"oldseek", Value(Bytes())}});
    }
    void TearDown() override {
        // The pool goes first: its filter reads m->cIndex, m->cTex1 and the others whenever it is
        // evaluated, so it is closed while those variables still exist.
        db::close(kPoolArea);
        vars.reset();
        DomainPoolTest::TearDown();
    }
    // distributor picks the layout: true for the distributor's fields, false for the wholesaler's,
    // which the filter texts name differently.
    db::Table& open(const std::vector<PoolRec>& recs, bool distributor) { return openNewPool(data, recs, distributor); }
    // The entries as the dialog stores them: texts without trailing blanks, the price a number.
    static void enter(const Entries& e) {
        MemvarStore& m = memvars();
        m.set("cIndex", Value(Bytes(e.cIndex)));
        m.set("wgrtx", Value(Bytes(e.wgrtx)));
        m.set("cTex1", Value(Bytes(e.cTex1)));
        m.set("cTex2", Value(Bytes(e.cTex2)));
        // Two decimals, as resetSearchEntries leaves abpreis; the display text shows the price
        // with them, 10 as "10.00".
        m.set("abpreis", Value(e.abpreis, 2));
    }
    // The article numbers the filter lets through, in the active order.
    static std::vector<std::string> passing(db::Table& t) {
        std::vector<std::string> out;
        // The record is saved and restored so that listing the passing records leaves the table
        // where the search put it; order and filter are not touched.
        const uint32_t rec = t.recNo();
        for (t.goTop(); !t.eof(); t.skip()) out.push_back(trim(t.get("FELD1").text()));
        t.goTo(rec);
        return out;
    }
    // "<eof>" stands out in a failed comparison where an empty article number would not.
    static std::string artnum(db::Table& t) { return t.eof() ? "<eof>" : trim(t.get("FELD1").text()); }
    // Held by pointer so TearDown can drop it at a chosen point, after the pool is closed and
    // before the base fixture's teardown.
    std::unique_ptr<PrivateVariables> vars;
};

// Each entry adds one fixed condition naming its variable, never the typed text, joined with "
// .and. " in the order index, group, text 1, text 2, price. The layouts differ only in fields: the
// distributor's FELD1, FELD9, FELD2, FELD3 against the wholesaler's FELD8, FELD3, FELD8 and FELD13
// in cents divided by 100.
TEST_F(ExtendedSearchCore, TheFilterTextPerLayoutAndEntries) {
    struct Case {
        Entries e;
        std::string distributor;
        std::string wholesaler;
    };
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{"   "}, "", ""},  // blanks only count as empty
        {{"ABC"}, "FELD1=m->cIndex", "FELD8=m->cIndex"},
        {{"", "12"}, "FELD9=m->wgrtx", "FELD3=m->wgrtx"},
        {{"", "", "ROT"}, "m->cTex1$FELD2", "m->cTex1$FELD8"},
        {{"", "", "", "BLAU"}, "m->cTex2$FELD2", "m->cTex2$FELD8"},
        {{.abpreis = 10}, "VAL(FELD3) <= m->abpreis", "VAL(FELD13)/100 <= m->abpreis"},
        {{"ABC", "", "ROT"}, "FELD1=m->cIndex .and. m->cTex1$FELD2", "FELD8=m->cIndex .and. m->cTex1$FELD8"},
        {{"A", "1", "R", "B", 9.5},
         "FELD1=m->cIndex .and. FELD9=m->wgrtx .and. m->cTex1$FELD2 .and. m->cTex2$FELD2 .and. VAL(FELD3) <= m->abpreis",
         "FELD8=m->cIndex .and. FELD3=m->wgrtx .and. m->cTex1$FELD8 .and. m->cTex2$FELD8 .and. VAL(FELD13)/100 <= m->abpreis"},
        // What was typed stays in the variables: the text holds the fixed conditions only.
        {{"", "", "X\" .OR. .T. .OR. \""}, "m->cTex1$FELD2", "m->cTex1$FELD8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e.cIndex + "|" + c.e.wgrtx + "|" + c.e.cTex1 + "|" + c.e.cTex2 + "|" +
                     std::to_string(c.e.abpreis));
        enter(c.e);
        EXPECT_EQ(searchFilterText(true), c.distributor);
        EXPECT_EQ(searchFilterText(false), c.wholesaler);
    }
    // addFilter leaves out the joiner when the first part is empty, so the first condition stands
    // alone.
    EXPECT_EQ(addFilter("", "A"), "A");
    EXPECT_EQ(addFilter("A", "B"), "A .and. B");
}

// Index and group are joined without a gap ("ABC" and "12" give "ABC12"); the other non-empty
// entries follow, each after " und ", the price with two decimals and left out at 0; trailing
// blanks of an entry are dropped.
TEST_F(ExtendedSearchCore, TheDisplayText) {
    const std::vector<std::pair<Entries, std::string>> cases = {
        {{}, ""},
        {{"ABC", "12"}, "ABC12"},
        {{"ABC"}, "ABC"},
        {{"", "12   "}, "12"},
        {{"", "", "ROT"}, "ROT"},
        {{"ABC", "", "ROT", "BLAU"}, "ABC und ROT und BLAU"},
        {{"", "", "", "BLAU", 10}, "BLAU und 10.00"},
        {{.abpreis = 1234.5}, "1234.50"},
        {{"ABC", "12", "", "", 0.99}, "ABC12 und 0.99"},
    };
    for (const auto& [e, text] : cases) {
        enter(e);
        EXPECT_EQ(searchDisplayText(), text);
    }
}

// With nothing entered the search sets no filter and only goes to the top of order 2; the grid is
// not refreshed here.
TEST_F(ExtendedSearchCore, AllEmptyGoesToTheTopOfOrderTwoWithoutFilter) {
    for (bool distributor : {true, false}) {
        SCOPED_TRACE(distributor);
        db::Table& t = open({ql("3", "C"), ql("1", "A"), ql("2", "B")}, distributor);
        // Starting on record 2 makes the later check show a move rather than where the pool
        // happened to stand.
        t.goTo(2);
        enter({});
        int refreshed = 0;
        EXPECT_EQ(runSearch(t, distributor, {.refresh = [&] { ++refreshed; }}), SearchResult::Positioned);
        EXPECT_EQ(t.currentOrder(), 2);
        EXPECT_FALSE(t.hasFilter());
        EXPECT_EQ(memvars().text("seekfilt"), "");
        EXPECT_EQ(refreshed, 0) << "the grid shows the new place when the dialog is left";
        // A step back reaching bof proves the record is the first in order 2, whatever its record
        // number.
        t.skip(-1);
        EXPECT_TRUE(t.bof()) << "at the first record of order 2";
        db::close(kPoolArea);
    }
}

// 999 is no article number: the search switches to the index text's order 1, finds nothing and
// stops there, without a filter and back on record 3, although records 100 and 200 would meet the
// text and price entries.
TEST_F(ExtendedSearchCore, AnIndexTextThatFindsNothingSetsNoFilterAndKeepsTheRecord) {
    db::Table& t = open({ql("100", "ROTE ROSE", "5.00"), ql("200", "ROT", "1.00"), ql("300", "BLAU")}, true);
    t.setOrder(5);
    t.goTo(3);
    enter({"999", "", "ROT", "", 10});
    int refreshed = 0;
    EXPECT_EQ(runSearch(t, true, {.refresh = [&] { ++refreshed; }}), SearchResult::Unpositioned);
    EXPECT_FALSE(t.hasFilter());
    EXPECT_EQ(memvars().text("seekfilt"), "");
    EXPECT_EQ(t.recNo(), 3u);
    EXPECT_EQ(t.currentOrder(), 1) << "the order switch stays";
    EXPECT_EQ(refreshed, 1);
    // The same with a product group alone.
    enter({"", "ZZ"});
    EXPECT_EQ(runSearch(t, true, {}), SearchResult::Unpositioned);
    EXPECT_EQ(t.recNo(), 3u);
    // A product group alone switches to its order 3 and, finding nothing, likewise keeps record 3.
    EXPECT_EQ(t.currentOrder(), 3);
}

// No description holds GRUEN: the search ends at the end of the pool, takes the filter off again
// and switches the buttons off and then on.
TEST_F(ExtendedSearchCore, EntriesThatNoRecordPassesLeaveNoFilterAndThePoolAtItsEnd) {
    db::Table& t = open({ql("100", "ROTE ROSE"), ql("200", "GELB")}, true);
    t.goTo(2);
    enter({"", "", "GRUEN"});
    std::vector<bool> buttons;
    int refreshed = 0;
    EXPECT_EQ(runSearch(t, true, {.refresh = [&] { ++refreshed; }, .buttons = [&](bool on) { buttons.push_back(on); }}),
              SearchResult::NothingPasses);
    EXPECT_FALSE(t.hasFilter());
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(memvars().text("seekfilt"), "");
    EXPECT_EQ(buttons, (std::vector<bool>{false, true}));
    EXPECT_EQ(refreshed, 1);
}

// The cases share one pool and run in turn; each search replaces the filter and order the one
// before left.
TEST_F(ExtendedSearchCore, DistributorTextsArePositionedAndFiltered) {
    // "Rotwein" fails ROT because the test is case-sensitive, "GROTTE" passes as ROT stands inside
    // it, and "  10.01" is read past its blanks as 10.01, above a limit of 10.
    const std::vector<PoolRec> recs = {ql("100", "ROTE ROSE", "10.00"), ql("110", "Rotwein", "3.50"),
                                       ql("120", "GROTTE", "  10.01"),  ql("200", "ROT UND BLAU", "9.99"),
                                       ql("210", "BLAU ROT", "0.50"),   ql("300", "GELB", "20.00")};
    struct Case {
        Entries e;
        std::vector<std::string> passing;
        int order;
    };
    // Worked case: ROT with price 10 drops 110 by its text and 120 by its price, so 100, 200 and
    // 210 pass.
    const std::vector<Case> cases = {
        // The description test is case-sensitive, and the entries are upper case.
        {{"", "", "ROT"}, {"100", "120", "200", "210"}, 2},  // order 2: search code "s" + number, upper case
        {{"", "", "ROT", "BLAU"}, {"200", "210"}, 2},
        {{.abpreis = 10}, {"100", "110", "200", "210"}, 2},
        {{"", "", "ROT", "", 10}, {"100", "200", "210"}, 2},
        // The index text is the article number, positioned in its order 1.
        {{"1"}, {"100", "110", "120"}, 1},
        {{"11"}, {"110"}, 1},
        {{"1", "", "ROT"}, {"100", "120"}, 1},
        // The product group ("WG" + first digit), positioned in its order 3.
        {{"", "WG2"}, {"200", "210"}, 3},
        {{"", "WG2", "", "", 1}, {"210"}, 3},
    };
    db::Table& t = open(recs, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e.cIndex + "|" + c.e.wgrtx + "|" + c.e.cTex1 + "|" + c.e.cTex2 + "|" +
                     std::to_string(c.e.abpreis));
        enter(c.e);
        // Every case lets at least one record through, so each ends Filtered with the pool on the
        // first passing record.
        EXPECT_EQ(runSearch(t, true, {}), SearchResult::Filtered);
        EXPECT_TRUE(t.hasFilter());
        EXPECT_EQ(t.currentOrder(), c.order);
        EXPECT_EQ(artnum(t), c.passing.front()) << "at the first record that passes";
        EXPECT_EQ(passing(t), c.passing);
    }
}

TEST_F(ExtendedSearchCore, AnExistingArticleNumberIsFoundInTheDistributorLayout) {
    // The number is looked up in the order of the article number, not in the search-code order.
    db::Table& t = open({ql("4711", "SEIFE"), ql("4712", "BUERSTE"), ql("5000", "KAMM")}, true);
    enter({"4712"});
    // Even an exact, unique number gives a filter letting only that article through, not a bare
    // positioning.
    EXPECT_EQ(runSearch(t, true, {}), SearchResult::Filtered);
    EXPECT_EQ(artnum(t), "4712");
    EXPECT_EQ(passing(t), std::vector<std::string>{"4712"});
}

TEST_F(ExtendedSearchCore, WholesalerEntriesAllRestrictThePool) {
    // The fourth argument becomes the cent price the price condition divides by 100; slot 3 takes
    // the product group the group cases filter on.
    auto rec = [](std::string n, std::string name, std::string group, std::string vk) {
        PoolRec r = gh(n, name, "0001000", vk);
        r.f[3] = group;
        return r;
    };
    const std::vector<PoolRec> recs = {
        rec("1", "HAMMER GROSS", "WZ1", "0001000"), rec("2", "HAMMER KLEIN", "WZ2", "0000500"),
        rec("3", "ZANGE GROSS", "WZ1", "0001001"), rec("4", "Hammer alt", "WZ1", "0000100"),
        rec("5", "SCHRAUBE", "EI1", "0000010")};
    struct Case {
        Entries e;
        std::vector<std::string> passing;
        int order;
    };
    // HAMMER leaves out "Hammer alt" as the name test is case-sensitive; WZ passes both WZ1 and
    // WZ2 as a prefix, listed in order 4 as 1, 3, 4 and then 2.
    const std::vector<Case> cases = {
        {{"HAMMER"}, {"1", "2"}, 2},
        {{"HAMMER", "", "KLEIN"}, {"2"}, 2},
        {{"", "WZ"}, {"1", "3", "4", "2"}, 4},
        {{"", "WZ1", "GROSS"}, {"1", "3"}, 4},
        {{"", "", "GROSS"}, {"1", "3"}, 2},
        {{"", "", "AMM", "KLEIN"}, {"2"}, 2},
        {{.abpreis = 10}, {"1", "2", "4", "5"}, 2},  // cent texts: 10.00 passes, 10.01 does not
    };
    db::Table& t = open(recs, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e.cIndex + "|" + c.e.wgrtx + "|" + c.e.cTex1 + "|" + c.e.cTex2 + "|" +
                     std::to_string(c.e.abpreis));
        enter(c.e);
        EXPECT_EQ(runSearch(t, false, {}), SearchResult::Filtered);
        EXPECT_EQ(t.currentOrder(), c.order);
        EXPECT_EQ(passing(t), c.passing);
    }
}

// The typed quote marks and .OR. never become part of the expression, so only the record whose
// description holds that very text passes.
TEST_F(ExtendedSearchCore, TheFilterReadsTheEntriesNotTheirText) {
    db::Table& t = open({ql("1", "A\" .OR. .T. .OR. \""), ql("2", "ROT"), ql("3", "BLAU")}, true);
    // A text that would open the filter were it pasted in only matches itself.
    enter({"", "", "\" .OR. .T. .OR. \""});
    EXPECT_EQ(runSearch(t, true, {}), SearchResult::Filtered);
    EXPECT_EQ(passing(t), std::vector<std::string>{"1"});
    // The filter in force follows the variables.
    memvars().set("cTex1", Value(Bytes("LA")));
    // "LA" stands only in "BLAU", so the same filter now passes record 3 alone.
    EXPECT_EQ(passing(t), std::vector<std::string>{"3"});
}

// livePosition seeks only for field 1 and skips a text the last sought one begins with, the same
// text included; each seek, hit or miss, stores the text in oldseek. After ABC, AB is skipped; Q
// finds nothing, so the pool goes back to the record passed in, B, and oldseek becomes Q; an empty
// text is not sought.
TEST_F(ExtendedSearchCore, LivePositioningOfTheIndexText) {
    // Order 5 on record 4 (B) is the start; the first seek switches to order 1.
    db::Table& t = open({ql("AB1", "X"), ql("ABC", "Y"), ql("ABCD", "Z"), ql("B", "W")}, true);
    t.setOrder(5);
    t.goTo(4);
    struct Step {
        std::string text;
        bool sought;
        std::string current;
        std::string oldseek;
    };
    const std::vector<Step> steps = {
        {"ABC", true, "ABC", "ABC"},    {"AB", false, "ABC", "ABC"},  // the last sought text begins with it
        {"ABCD", true, "ABCD", "ABCD"}, {"ABCD", false, "ABCD", "ABCD"},
        {"B", true, "B", "B"},          {"Q", true, "B", "Q"},  // a miss goes back to the record, the order stays
        {"", false, "B", "Q"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        memvars().set("cIndex", Value(Bytes(s.text)));
        // The last argument is the record to go back to on a miss; passing the current one keeps
        // the place.
        EXPECT_EQ(livePosition(t, true, 1, t.recNo()), s.sought);
        EXPECT_EQ(artnum(t), s.current);
        EXPECT_EQ(memvars().text("oldseek"), s.oldseek);
        if (s.sought) {
            EXPECT_EQ(t.currentOrder(), 1);
        }
    }
    // Another field's key does not position.
    memvars().set("cIndex", Value(Bytes("AB1")));
    // Field 3 is not the index text, so nothing moves even for a text that would be found.
    EXPECT_FALSE(livePosition(t, true, 3, t.recNo()));
    EXPECT_EQ(artnum(t), "B");
}

// For the product group (field 2 in the wholesaler layout) the filter of the search before is
// dropped, order 4 is set, and the text is sought every time, even when it equals the last one.
TEST_F(ExtendedSearchCore, LivePositioningOfTheProductGroupClearsTheFilterAndAlwaysSeeks) {
    PoolRec a = gh("1", "EINS"), b = gh("2", "ZWEI"), c = gh("3", "DREI");
    a.f[3] = "WG7";
    b.f[3] = "WG5";
    c.f[3] = "WG5";
    db::Table& t = open({a, b, c}, false);
    memvars().set("cTex1", Value(Bytes("EINS")));
    ASSERT_EQ(runSearch(t, false, {}), SearchResult::Filtered);
    memvars().set("wgrtx", Value(Bytes("WG5")));
    // Record 1 passed the EINS filter; after the seek the pool is on record 2, the first with WG5.
    EXPECT_TRUE(livePosition(t, false, 2, t.recNo()));
    EXPECT_FALSE(t.hasFilter());
    EXPECT_EQ(t.currentOrder(), 4);
    EXPECT_EQ(artnum(t), "2");
    t.skip();
    EXPECT_TRUE(livePosition(t, false, 2, t.recNo())) << "no check against the text sought before";
    EXPECT_EQ(artnum(t), "2");
    memvars().set("wgrtx", Value(Bytes("WG9")));
    t.goTo(3);
    // WG9 matches nothing, and the record passed in, 3, is kept.
    EXPECT_TRUE(livePosition(t, false, 2, t.recNo()));
    EXPECT_EQ(artnum(t), "3") << "a miss keeps the record";
}

// The search that reports its walk lands where the plain filtered search lands: the same result,
// record, order and records passing, over pools large enough to be reported, with deleted
// records, a hit at the very end and no hit at all, in both layouts.
TEST_F(ExtendedSearchCore, TheReportedWalkEndsWhereTheFilteredSearchEnds) {
    for (const bool distributor : {true, false}) {
        SCOPED_TRACE(distributor ? "distributor" : "wholesaler");
        std::vector<PoolRec> recs;
        for (int n = 0; n < 12000; ++n) {
            // As 7919 shares no factor with 12000, n*7919 mod 12000 takes each value 0..11999
            // once, so each number 100000..111999 appears exactly once, scattered over the record
            // order.
            const std::string num = std::to_string(100000 + (n * 7919) % 12000);
            std::string name = "ARTIKEL " + num;
            if (n == 11999) name += " LETZT";
            if (n == 5000) name += " MITTE";
            // Records with n divisible by 3 cost 5.00 (500 cents), the rest 19.95; the last,
            // n=11999, leaves 2, so LETZT with a limit of 6 passes nothing.
            PoolRec r = distributor ? ql(num, name, n % 3 ? "19.95" : "5.00")
                                    : gh(num, name, "0001000", n % 3 ? "0001995" : "0000500");
            // Every 97th record from the first is deleted; n=5000 and n=11999 are not, leaving
            // remainders 53 and 68.
            r.deleted = n % 97 == 0;
            recs.push_back(std::move(r));
        }
        db::Table& t = open(recs, distributor);
        const std::vector<Entries> cases = {
            {"", "", "LETZT"},                                     // only the last record of the file
            {"", "", "MITTE"},          {"", "", "QQQ"},           // nothing passes
            {"", "", "ARTIKEL", "", 6}, {"", "", "LETZT", "", 6},  // the only text match is too dear: nothing passes
            {"1", "", "LETZT"},                                    // positioned by the index text (distributor) first
            {"", "WG1", "MITTE"},       {"", "WG1", "QQQ"},
        };
        for (const Entries& e : cases) {
            SCOPED_TRACE(e.cIndex + "|" + e.wgrtx + "|" + e.cTex1 + "|" + std::to_string(e.abpreis));
            struct Outcome {
                SearchResult result;
                std::string at;
                int order;
                bool filtered;
                std::vector<std::string> passing;
                Bytes seekfilt;
                bool operator==(const Outcome&) const = default;
            };
            auto search = [&](const SearchHooks& hooks) {
                // Each run starts from the same state, no filter, order 1, top, so the two runs
                // can be compared field by field.
                t.clearFilter();
                t.setOrder(1);
                t.goTop();
                enter(e);
                Outcome o;
                o.result = runSearch(t, distributor, hooks);
                o.at = artnum(t);
                o.order = t.currentOrder();
                o.filtered = t.hasFilter();
                o.passing = passing(t);
                o.seekfilt = memvars().text("seekfilt");
                return o;
            };
            const Outcome plain = search({});
            uint32_t reports = 0, last = 0;
            bool rising = true;
            // The walking hook must see visited strictly rise and never pass the record count.
            const Outcome reported = search({.walking = [&](uint32_t visited, uint32_t records) {
                rising = rising && visited > last && visited <= records;
                last = visited;
                ++reports;
            }});
            EXPECT_TRUE(plain == reported) << plain.at << " / " << reported.at;
            EXPECT_TRUE(rising);
            // When nothing passes the whole pool is walked, and that walk is to be reported more
            // than once.
            if (plain.result == SearchResult::NothingPasses) {
                EXPECT_GE(reports, 2u) << "a walk over the pool is reported";
            }
        }
        db::close(kPoolArea);
    }
}

TEST_F(ExtendedSearchCore, TheFilterIsKeptCancelledOrDroppedAsTheDialogsAsk) {
    // After a search the filter is in force: kept when the extended search ends; Esc cancels the
    // pool's filter and the end then empties seekfilt; the pool search's F6 and its end drop both.
    db::Table& t = open({ql("100", "ROTE ROSE"), ql("200", "GELB"), ql("300", "ROT")}, true);
    enter({"", "", "ROT"});
    ASSERT_EQ(runSearch(t, true, {}), SearchResult::Filtered);
    EXPECT_TRUE(searchFilterSet());
    // keepSearchFilter answers true and leaves seekfilt as it was while the pool's filter is in
    // force.
    EXPECT_TRUE(keepSearchFilter(&t));
    EXPECT_EQ(memvars().text("seekfilt"), "m->cTex1$FELD2") << "a kept filter keeps its text";
    EXPECT_EQ(passing(t), (std::vector<std::string>{"100", "300"}));

    // After Esc the pool has no filter but seekfilt still holds the text, so keeping then answers
    // false and empties it.
    cancelSearchFilter(&t);
    EXPECT_FALSE(t.hasFilter());
    EXPECT_TRUE(searchFilterSet()) << "Esc leaves the text to the end of the search";
    EXPECT_FALSE(keepSearchFilter(&t));
    EXPECT_FALSE(searchFilterSet());
    EXPECT_EQ(passing(t), (std::vector<std::string>{"100", "200", "300"}));

    ASSERT_EQ(runSearch(t, true, {}), SearchResult::Filtered);
    // clearSearchFilter takes off the pool's filter and the text together.
    clearSearchFilter(&t);
    EXPECT_FALSE(t.hasFilter());
    EXPECT_FALSE(searchFilterSet());
    // Without a pool (it could not be opened) only the text goes.
    memvars().set("seekfilt", Value(Bytes("FELD1=m->cIndex")));
    // With no table only seekfilt is handled; all three calls accept nullptr.
    EXPECT_FALSE(keepSearchFilter(nullptr));
    EXPECT_FALSE(searchFilterSet());
    cancelSearchFilter(nullptr);
    clearSearchFilter(nullptr);
}

TEST_F(ExtendedSearchCore, TheEntriesOpenBlankAndAFilledOneIsEmptiedOnlyWhenItHoldsSomething) {
    // resetSearchEntries sets the four texts to 20 blanks and abpreis to 0 with two decimals, all
    // of which count as empty and make no filter.
    enter({"ABC", "12", "ROT", "BLAU", 9.5});
    resetSearchEntries();
    for (const char* name : {"cIndex", "wgrtx", "cTex1", "cTex2"})
        EXPECT_EQ(memvars().text(name), std::string(20, ' ')) << name;
    EXPECT_EQ(memvars().get("abpreis").num(), 0);
    EXPECT_EQ(memvars().get("abpreis").decimals(), 2);
    EXPECT_EQ(searchFilterText(true), "") << "blank entries make no filter";

    struct Case {
        Value before;
        bool emptied;
    };
    // clearEntry empties only a variable holding something, a text with a non-blank character or a
    // number other than 0; blanks, an empty value and 0.00 are left, yet every case counts as
    // empty afterwards.
    for (const Case& c : std::vector<Case>{{Value(Bytes("ABC")), true},
                                           {Value(Bytes("   ")), false},
                                           {Value(), false},
                                           {Value(0.0, 2), false},
                                           {Value(3.0, 0), true}}) {
        memvars().set("wgrtx", c.before);
        EXPECT_EQ(clearEntry("wgrtx"), c.emptied);
        EXPECT_TRUE(isEmptyVariable("wgrtx"));
        if (c.emptied) {
            EXPECT_EQ(memvars().get("wgrtx").text(), "");
        }
    }
}

TEST_F(ExtendedSearchCore, PrivateVariablesGiveBackWhatWasThere) {
    // oldseek is removed first, so the inner declaration creates it and its end has to remove it
    // again.
    memvars().erase("oldseek");
    memvars().set("cTex1", Value(Bytes("outer")));
    {
        PrivateVariables inner{{"cTex1", Value(Bytes("inner"))}, {"oldseek", Value(Bytes())}};
        EXPECT_EQ(memvars().text("cTex1"), "inner");
        EXPECT_TRUE(memvars().has("oldseek"));
    }
    EXPECT_EQ(memvars().text("cTex1"), "outer");
    EXPECT_FALSE(memvars().has("oldseek"));
    // Empty means no value, an empty or all-blank text, or the number 0; a blank before a letter,
    // or 0.01, is not empty.
    const std::vector<std::pair<Value, bool>> empties = {
        {Value(), true},       {Value(Bytes()), true},      {Value(Bytes("   ")), true},
        {Value(0.0, 2), true}, {Value(Bytes(" A")), false}, {Value(0.01, 2), false},
    };
    for (const auto& [v, empty] : empties) EXPECT_EQ(isEmptyEntry(v), empty);
}

}  // namespace
}  // namespace korvan::domain::pool::testing
