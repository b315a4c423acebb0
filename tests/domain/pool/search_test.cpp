// The pool search without its window: the type-ahead search over the five orders, the search
// text's rules, the details and the three record edits.
#include "domain/pool/poolsearch.h"
#include "fixture.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"

namespace korvan::domain::pool::testing {
namespace {

// Each test opens a fresh pool through open(); TearDown closes the pool area before the base
// fixture's own teardown, so a test that stops early still leaves nothing open there.
class PoolSearchCore : public DomainPoolTest {
protected:
    // Writes the pool in the layout and opens it (five orders, order 1 active).
    db::Table& open(const std::vector<PoolRec>& recs, bool distributor) { return openNewPool(data, recs, distributor); }
    void TearDown() override {
        db::close(kPoolArea);
        DomainPoolTest::TearDown();
    }
};

// Four records in natural order: 200, 100 (the record a), 300 and 400.
TEST_F(PoolSearchCore, TheSearchTriesTheFiveOrdersInTurnAndAMissGoesToTheMiddleRecord) {
    // Wholesaler orders: number, description, search code (upper case), group, order number.
    PoolRec a = gh("100", "ZANGE");
    // The extra fields give orders 3, 4 and 5 a key to find. The search code is written in lower
    // case, so the upper-case key finds "HAM" but never "hammer".
    a.f[2] = "hammer";
    a.f[3] = "GRP7";
    a.f[7] = "ORD55";
    const std::vector<PoolRec> recs = {gh("200", "BOHRER"), a, gh("300", "SCHRAUBE"), gh("400", "DUEBEL")};
    struct Case {
        std::string text;
        int order;           // the order that finds it, 0 for a miss
        std::string artnum;  // the record then current
    };
    // "1" and "10" are prefixes of article 100 in order 1, while "1000" is longer than any key and
    // misses. "SCHRAUBE" misses order 1 and is then found by description in order 2.
    const std::vector<Case> cases = {
        {"1", 1, "100"},    {"10", 1, "100"},       {"ZAN", 2, "100"},    {"HAM", 3, "100"},
        {"GRP", 4, "100"},  {"ORD5", 5, "100"},     {"hammer", 0, "100"},  // keys are upper case
        {"1000", 0, "100"}, {"SCHRAUBE", 2, "300"},
    };
    db::Table& t = open(recs, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Order 2 here also stands in the missText tests for the order whose field a miss names.
        t.setOrder(2);  // the order active before: a miss comes back to it
        const int found = typeAhead(t, c.text, 2);
        EXPECT_EQ(found, c.order);
        EXPECT_EQ(t.currentOrder(), c.order ? c.order : 2);
        if (c.order == 0) {
            // A miss goes to the middle record by number: with 4 records, INT(4 / 2) = 2. That is
            // the record a, so both misses read article "100".
            EXPECT_EQ(t.recNo(), 2u) << "INT(4 / 2)";
        }
        EXPECT_EQ(trim(t.get("FELD1").text()), c.artnum);
    }
    // Nothing to search: nothing moves.
    t.setOrder(3);
    t.goTo(3);
    // An empty text is answered with 0 before any order is tried.
    EXPECT_EQ(typeAhead(t, "", 3), 0);
    EXPECT_EQ(t.recNo(), 3u);
    EXPECT_EQ(t.currentOrder(), 3);
}

// In an empty pool the miss cannot go to any middle record and stays at eof. The title pads the
// count to six places: "     0" beside "123456".
TEST_F(PoolSearchCore, AnEmptyPoolMissesAndStandsAtItsEnd) {
    db::Table& t = open({}, true);
    EXPECT_EQ(typeAhead(t, "1", 1), 0);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(poolTitle(t.recCount()), cp(u8" Artikelpool:             ") + "     0" + cp(u8" Sätze"));
    EXPECT_EQ(poolTitle(123456), cp(u8" Artikelpool:             123456 Sätze"));
}

// searchPool answers the order the dialog keeps. On a find it is the order that matched: "S2" from
// active order 4 is found in order 3. On a miss it stays the active one. missText names the active
// order's field. nextText is the shortened text: "XYZ" gives "XY", and "Q  " gives "Q".
TEST_F(PoolSearchCore, ASearchFromTheActiveOrderAnswersTheOrderToRememberAndTheMissMessage) {
    struct Case {
        bool distributor;
        int active;  // the order active before the search
        std::string text;
        bool found;
        int order;  // the order the dialog remembers afterwards
        std::string missText;
        std::string nextText;
    };
    const std::vector<Case> cases = {
        {false, 2, "ZAN", true, 2, "", ""},
        {false, 4, "S2", true, 3, "", ""},  // the search code of article 200, in order 3
        {false, 2, "XYZ", false, 2, " Bezeichnung = [XYZ]  nicht gefunden!", "XY"},
        {false, 3, "Q  ", false, 3, " Suchdode = [Q  ]  nicht gefunden!", "Q"},
        {true, 3, "WG9", false, 3, " Warengruppe = [WG9]  nicht gefunden!", "WG"},
        {true, 5, "2", true, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case writes and opens its own two-record pool. The pool is closed again at the end
        // of the loop, so the next case starts fresh.
        db::Table& t = open(c.distributor ? std::vector<PoolRec>{ql("100", "ZANGE"), ql("200", "BOHRER")}
                                          : std::vector<PoolRec>{gh("100", "ZANGE"), gh("200", "BOHRER")},
                            c.distributor);
        t.setOrder(c.active);
        const TypeAheadResult r = searchPool(t, c.text, c.distributor);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.order, c.order);
        EXPECT_EQ(t.currentOrder(), c.order);
        EXPECT_EQ(r.missText, c.missText);
        EXPECT_EQ(r.nextText, c.nextText);
        db::close(kPoolArea);
    }
}

// Records are written as 300, 100, 200. The search is prepared from order 2 at the bottom, and
// afterwards order 1 stands on its first key, "100".
TEST_F(PoolSearchCore, ASearchStartsOnOrderOneAtItsFirstRecordAndTheTitleCountsTheRecords) {
    db::Table& t = open({gh("300", "A"), gh("100", "B"), gh("200", "C")}, false);
    t.setOrder(2);
    t.goBottom();
    EXPECT_EQ(preparePoolSearch(t), poolTitle(3));
    EXPECT_EQ(t.currentOrder(), 1);
    EXPECT_EQ(trim(t.get("FELD1").text()), "100");
    EXPECT_EQ(poolArticleNumber(t), "100");
    // The price is shown with two decimals: 12345678.9 becomes "12345678.90".
    EXPECT_EQ(priceTooLargeText(100000), cp(u8" Maximale Länge mit  [ 100000.00 ]  überschritten!"));
    EXPECT_EQ(priceTooLargeText(12345678.9), cp(u8" Maximale Länge mit  [ 12345678.90 ]  überschritten!"));
}

// shortenedAfterMiss drops the filling and one character: "12  " gives "12", and "A B" gives "A ",
// keeping the inner space. An empty text stays empty.
TEST(PoolSearchText, AMissShortensTheTextAndTypedKeysAddUpperCaseCharacters) {
    // Keys that are no character: 65536 + the virtual-key code of Home and F3.
    constexpr int kHome = 65536 + 0x24;
    constexpr int kF3 = 65536 + 0x72;
    const std::vector<std::pair<std::string, std::string>> shortened = {
        {"123", "12"}, {"12  ", "12"}, {"A", ""}, {"", ""}, {"A B", "A "}};
    for (const auto& [in, out] : shortened) EXPECT_EQ(shortenedAfterMiss(in), out) << in;

    struct Key {
        int key;
        int expected;  // the character added, -1 for none
    };
    // Only characters up to '[' and the CP850 umlauts and ß are taken. Lower-case letters and
    // umlauts are upper-cased (0x84 becomes 0x8E). '{', '~', é, Enter, Backspace and the keys
    // above 65536 add nothing.
    const std::vector<Key> keys = {
        {'1', '1'},
        {'a', 'A'},
        {'z', 'Z'},
        {' ', ' '},
        {'[', '['},
        {'{', -1},
        {'~', -1},
        {0x84, 0x8E} /* ä */,
        {0x8E, 0x8E} /* Ä */,
        {0x94, 0x99} /* ö */,
        {0x81, 0x9A} /* ü */,
        {0xE1, 0xE1} /* ß */,
        {0x82, -1} /* é */,
        {13, -1},
        {8, -1},
        {kHome, -1},
        {kF3, -1},
    };
    for (const Key& k : keys) {
        const std::optional<char> c = searchCharacter(k.key);
        if (k.expected < 0) EXPECT_FALSE(c) << k.key;
        else EXPECT_EQ(c ? static_cast<unsigned char>(*c) : -1, k.expected) << k.key;
    }
}

// The letter column shows the field's letter, or "B" when the field is blank. A deleted record
// shows " gelöscht !" and offers "Entlöschen" in place of "Löschen".
TEST_F(PoolSearchCore, TheDetailsShowLetterStatusAndTheDeleteCaption) {
    PoolRec n = gh("1", "A");
    n.f[11] = "N";
    n.f[6] = "Aktiv";
    PoolRec blank = gh("2", "B");
    blank.f[6] = "Aktiv";
    PoolRec gone = gh("3", "C");
    gone.deleted = true;
    db::Table& t = open({n, blank, gone}, false);
    struct Case {
        uint32_t rec;
        Bytes letter, status, caption;
        double price;
    };
    for (const Case& c : std::vector<Case>{{1, "N", " Aktiv", cp(u8"Löschen  F8"), 19.95},
                                           {2, "B", " Aktiv", cp(u8"Löschen  F8"), 19.95},
                                           {3, "B", cp(u8" gelöscht !"), cp(u8"Entlöschen F8"), 19.95}}) {
        t.goTo(c.rec);
        const PoolDetails d = poolDetails(t, false);
        EXPECT_EQ(d.letter, c.letter) << c.rec;
        EXPECT_EQ(trim(d.status), trim(c.status)) << c.rec;
        EXPECT_EQ(d.deleteCaption, c.caption) << c.rec;
        EXPECT_DOUBLE_EQ(d.price, c.price) << c.rec;
    }
    db::close(kPoolArea);
    // In the distributor layout, field 6 is the info text. Its line breaks must come back
    // unchanged in d.info.
    PoolRec q = ql("1", "A");
    q.f[11] = "frei";
    q.f[6] = "Zeile 1\r\nZeile 2";
    db::Table& dt = open({q}, true);
    dt.goTop();
    const PoolDetails d = poolDetails(dt, true);
    EXPECT_EQ(d.letter, "B");
    EXPECT_EQ(trim(d.status), " frei");
    EXPECT_EQ(trim(d.info), "Zeile 1\r\nZeile 2");
}

// The distributor field FELD3 holds STR(x, 10, 2), right-aligned. The wholesaler field FELD13
// holds seven digits of cents with leading zeros: 19.95 becomes "0001995". 1.005 is rounded half
// away from zero to 1.01, giving "0000101". 99999.99 is the largest amount that fits.
TEST_F(PoolSearchCore, APriceIsStoredAsTheFieldHoldsItOrRefusedWhenItDoesNotFit) {
    struct Case {
        bool distributor;
        double price;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {true, 19.95, "     19.95"},    {true, 0, "      0.00"},       {true, 9999999.99, "9999999.99"},
        {true, 10000000, std::nullopt}, {false, 19.95, "0001995"},     {false, 0.1, "0000010"},
        {false, 99999.99, "9999999"},   {false, 100000, std::nullopt}, {false, 1.005, "0000101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.price));
        db::Table& t = open({c.distributor ? ql("1", "A") : gh("1", "A")}, c.distributor);
        t.goTop();
        int locks = 0;
        // The lock callback counts how often it is asked and then takes the real record lock.
        const Status out = storePoolPrice(t, c.distributor, c.price, [&] { return ++locks, t.lockRecord(); });
        const Bytes stored = t.get(c.distributor ? "FELD3" : "FELD13").text();
        if (c.text) {
            EXPECT_TRUE(out.ok()) << out.text;
            EXPECT_EQ(stored, *c.text);
            EXPECT_FALSE(t.recordLocked(1) && t.shared()) << "unlocked after the store";
            EXPECT_DOUBLE_EQ(poolDetails(t, c.distributor).price, roundHalfAway(c.price, 2)) << "reads back as entered";
        } else {
            EXPECT_EQ(out.code, Status::Code::Refused);
            EXPECT_EQ(out.text, priceTooLargeText(c.price));
            EXPECT_EQ(locks, 0) << "nothing is locked for an amount that does not fit";
            // A refused amount leaves the record's original 19.95 in the field.
            EXPECT_EQ(stored, c.distributor ? "19.95     " : "0001995");
        }
        db::close(kPoolArea);
    }
    // A distributor price field narrower than ten characters cannot hold STR(x, 10, 2).
    layout(true);
    writePool(data, {ql("1", "A")}, {.distributor = true});
    {
        auto fields = poolFields({.distributor = true});
        fields[2].length = 8;
        ASSERT_TRUE(db::Table::create(poolFile(data, {.distributor = true}), fields));
    }
    bool refused = false;
    auto narrow = db::OpenForTests::open(poolFile(data, {.distributor = true}), db::Share::Shared, false, "N", refused);
    ASSERT_TRUE(narrow);
    narrow->appendBlank();
    EXPECT_EQ(storePoolPrice(*narrow, true, 1.5, [] { return true; }).code, Status::Code::Refused);
}

// A lock the callback refuses is answered InUse by all three edits, and the price, info and
// deletion flag keep their values.
TEST_F(PoolSearchCore, ARefusedLockStoresNothing) {
    db::Table& t = open({gh("1", "A")}, false);
    t.goTop();
    auto refuse = [] { return false; };
    EXPECT_EQ(storePoolPrice(t, false, 5, refuse).code, Status::Code::InUse);
    EXPECT_EQ(storePoolInfo(t, false, "neu", refuse).code, Status::Code::InUse);
    EXPECT_EQ(togglePoolDeleted(t, refuse).code, Status::Code::InUse);
    EXPECT_EQ(t.get("FELD13").text(), "0001995");
    EXPECT_EQ(trim(t.get("FELD17").text()), "Info 1");
    EXPECT_FALSE(t.deleted());
    // Each toggle flips the deletion flag, so two toggles in a row undo each other.
    auto grant = [&] { return t.lockRecord(); };
    EXPECT_TRUE(togglePoolDeleted(t, grant).ok());
    EXPECT_TRUE(t.deleted());
    EXPECT_TRUE(togglePoolDeleted(t, grant).ok());
    EXPECT_FALSE(t.deleted()) << "twice leaves the record as it was";
}

// The info editor shows the text without the field's filling, so that End stands after the text;
// what is typed is stored as far as the field holds it, and a text longer than the field is
// stored cut and answered as such.
TEST_F(PoolSearchCore, AnInfoTextIsShownWithoutItsFillingAndALongerOneIsStoredCut) {
    // The same cases run for both layouts, each with its own info field.
    for (const bool distributor : {true, false}) {
        SCOPED_TRACE(distributor ? "distributor" : "wholesaler");
        PoolRec rec = distributor ? ql("1", "A") : gh("1", "A");
        rec.f[distributor ? 6 : 17] = "Info 1";
        db::Table& t = open({rec}, distributor);
        t.goTop();
        const char* name = distributor ? "FELD6" : "FELD17";
        // The width is read from the opened table, so the cases below fit either layout.
        const size_t width = size_t(t.field(t.fieldPos(name)).length);
        EXPECT_EQ(poolInfoForEdit(t, distributor), "Info 1");
        auto grant = [&] { return t.lockRecord(); };
        // Trailing spaces are filling, so "Info 1E" plus a full width of spaces is stored without
        // a cut. Exactly width characters fit. Two characters more are stored cut to the width,
        // and poolInfoCut says so.
        const struct {
            Bytes typed;
            bool cut;
            Bytes stored;
        } cases[] = {
            {"Info 1E", false, "Info 1E"},
            {"Info 1E" + Bytes(width, ' '), false, "Info 1E"},
            {Bytes(width, 'x'), false, Bytes(width, 'x')},
            {Bytes(width, 'x') + "yz", true, Bytes(width, 'x')},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(poolInfoCut(t, distributor, c.typed), c.cut);
            EXPECT_TRUE(storePoolInfo(t, distributor, c.typed, grant).ok());
            EXPECT_EQ(trim(t.get(name).text()), c.stored);
            EXPECT_EQ(poolInfoForEdit(t, distributor), c.stored);
        }
        db::close(kPoolArea);
    }
    // The message names the width it cut at.
    EXPECT_EQ(infoCutText(60), cp(u8" Der Info-Text ist länger als 60 Zeichen: gespeichert ist nur der Anfang!"));
}

// An edit whose write fails (a pool open only for reading) answers the failure and lets the record
// lock go; the process-wide error handler is never asked.
TEST_F(PoolSearchCore, AnEditWhoseWriteFailsAnswersItsFailure) {
    // The pool is written through open() and closed at once. The test then opens it again, only
    // for reading, through the test opener.
    open({gh("1", "A")}, false);
    db::close(kPoolArea);
    bool refused = false;
    auto t = db::OpenForTests::open(poolFile(data, {}), db::Share::Shared, true, "R", refused);
    ASSERT_TRUE(t);
    t->goTop();
    int asked = 0;
    // The handler counts every call and breaks out. The edits must report their failures
    // themselves, so asked stays 0.
    ScopedErrorHandler box([&](ErrorRecord&) {
        ++asked;
        return ErrorAnswer::breakOut();
    });
    const auto grant = [&] { return t->lockRecord(); };
    const Status edits[] = {storePoolPrice(*t, false, 5, grant), storePoolInfo(*t, false, "neu", grant),
                            togglePoolDeleted(*t, grant)};
    // The lock is granted, so no edit is InUse. Each one fails at the write and carries its
    // failure and a text.
    for (const Status& s : edits) {
        EXPECT_FALSE(s.ok());
        EXPECT_NE(s.code, Status::Code::InUse);
        EXPECT_FALSE(s.text.empty());
        EXPECT_TRUE(s.failure);
    }
    EXPECT_EQ(asked, 0);
    // The record lock is let go even though the write failed.
    EXPECT_FALSE(t->recordLocked(1));
    EXPECT_EQ(trim(t->get("FELD17").text()), "Info 1");
    EXPECT_FALSE(t->deleted());
}

}  // namespace
}  // namespace korvan::domain::pool::testing
