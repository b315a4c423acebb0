// The main window's quick search over orders 1 to 6 and the Joker search into the hit list AJOKER.
#include <algorithm>
#include <set>

#include "controls/xbpget.h"
#include "domain/counting/search.h"
#include "domain/counting/searcharticles.h"
#include "fixture.h"
#include "platform/core/date.h"
#include "platform/table/ntx.h"
#include "platform/ui/style.h"

namespace korvan::counting::testing {
using namespace korvan::domain::counting::testing;
namespace {

using Article = SearchArticle;

class Search : public CountingTest {
protected:
    // Order names one to six in order-number order; the captions the tests expect after a search
    // are these names with a leading blank, e.g. " Bezeichnung" for order 2.
    void SetUp() override {
        CountingTest::SetUp();
        aSortNames = Value::array({Value("Artikelnummer"), Value("Bezeichnung"), Value("Suchcode"),
                                   Value("Warengruppe"), Value("Lagerort"), Value("Joker")});
        // indxsle starts with the order 1 caption, so a test that expects " Artikelnummer" after a
        // miss only passes if the search writes that caption again.
        app.mainWindow.indxsle = new ui::Static(main->drawingArea(), {0, 0}, {91, 14});
        app.mainWindow.indxsle->setCaption(" Artikelnummer");
        app.mainSearch.jokst = new ui::Static(main->drawingArea(), {0, 20}, {205, 14});
        app.mainWindow.fsle = new ui::Static(main->drawingArea(), {0, 40}, {183, 14});
        // searchField is kept by the fixture and also handed to seeksle, so tests can check the
        // background colour INVSEEK leaves on the field it was given.
        searchField = field({0, 60});
        app.mainSearch.seeksle = searchField;
        // joksle gets the same data link as the quick search field, so both entry fields edit the
        // one string cSeek.
        app.mainSearch.joksle = field({0, 80});
        // Shown only after every widget the searches touch exists.
        main->show();
    }

    // The table must be open before putSearchFields writes the articles' search fields into iv().
    void openArticles(const std::vector<Article>& list) {
        open(searchRecords(list));
        putSearchFields(domain::counting::iv(), list);
    }

    // An entry field on the search text, as the main window has them.
    controls::XBPGET* field(ui::Point pos) {
        // The data link reads cSeek padded to 20 characters and writes the edited text back into
        // cSeek unpadded.
        auto* f = new controls::XBPGET(main->drawingArea(), pos, {120, 18});
        f->dataLink = {[this] { return Value(padr(app.mainSearch.cSeek, 20)); },
                       [this](const Value& v) { app.mainSearch.cSeek = v.text(); }};
        // CREATE comes after dataLink is set, so the field is created with its link in place.
        f->CREATE();
        return f;
    }

    // Returns "<eof>" instead of reading ARTNUM past the end, so a failed search shows up as a
    // readable mismatch in the assertion.
    Bytes artnum() {
        return domain::counting::iv().eof() ? Bytes("<eof>") : trim(domain::counting::iv().get("ARTNUM").text());
    }

    controls::XBPGET* searchField = nullptr;
};

// Each test text begins the key of one order only, except "A1": K200's name also begins with it,
// which shows order 1 is tried before order 2. The third member is the storage place (order 5),
// then search code, goods group and purchase date.
const std::vector<Article> kArticles = {
    {"A100", "APFELSAFT"},        {"K200", "A1 SAFT"},
    {"K300", "KIRSCHEN"},         {"K400", "KIRSCHKERNE"},
    {"M500", "MANGO", 0, "SC99"}, {"M600", "MELONE", 0, "", "WG5"},
    {"M700", "MILCH", 100},       {"M800", "MOHN", 0, "", "", "20190501"},
};

TEST_F(Search, EachOrderFindsItsTextAndNamesItself) {
    openArticles(kArticles);
    struct Case {
        const char* text;
        int order;
        const char* caption;
        const char* artnum;
    };
    const Case cases[] = {
        {"A1", 1, " Artikelnummer", "A100"},  // also begins a name: order 1 wins
        {"KIRSCH", 2, " Bezeichnung", "K300"}, {"SC9", 3, " Suchcode", "M500"}, {"WG5", 4, " Warengruppe", "M600"},
        {"100", 5, " Lagerort", "M700"},       {"2019", 6, " Joker", "M800"},  // the purchase date as its key yyyymmdd
        {"201905", 6, " Joker", "M800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts on order 3 at the top, so the order checked afterwards must have been
        // chosen by the search, not kept from before.
        domain::counting::iv().setOrder(3);
        domain::counting::iv().goTop();
        lFound = false;
        // The colour is set before the call, so the check below shows INVSEEK puts SystemRows
        // back.
        app.mainWindow.indxsle->setColorBG(ui::rgb(220, 220, 140));
        app.INVSEEK(app.mainWindow.MDIALOG, c.text, searchField, false);
        EXPECT_TRUE(lFound);
        EXPECT_EQ(nSeekOrder, c.order);
        EXPECT_EQ(domain::counting::iv().currentOrder(), c.order);
        EXPECT_EQ(artnum(), c.artnum);
        EXPECT_EQ(app.mainWindow.indxsle->caption(), c.caption);
        EXPECT_EQ(app.mainWindow.indxsle->colorBG(), ui::color::SystemRows);
    }
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_TRUE(driver->sounds().empty());  // the callers ask for no hit sound
}

TEST_F(Search, AMissAnsweredNoGoesBackToOrderOneAndTheFormerRecord) {
    openArticles(kArticles);
    domain::counting::iv().setOrder(2);
    // Places the record on K400 through order 2; before keeps its number to show a miss returns to
    // it.
    domain::counting::iv().seek("KIRSCHK");
    const uint32_t before = domain::counting::iv().recNo();
    app.mainWindow.indxsle->setCaption(" Bezeichnung");
    // lFound starts true so the check below proves a miss clears it.
    lFound = true;
    // The answer is queued before the call because the box is shown inside INVSEEK.
    driver->answerMessageBox(ui::mb::IdNo);
    app.INVSEEK(app.mainWindow.MDIALOG, "ZZZ", searchField, false);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Suchbegriff = [ZZZ]  nicht gefunden!\r\rwollen sie den Artikel neu anlegen!"));
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Artikel Suche:"));
    EXPECT_EQ(driver->messages()[0].style, 4 + 32 + 256);
    // Counted rather than compared whole, so the test only requires this sound once.
    EXPECT_EQ(std::count(driver->sounds().begin(), driver->sounds().end(), "wave ZAVO4.WAV"), 1);
    EXPECT_FALSE(lFound);
    EXPECT_EQ(nSeekOrder, 1);
    EXPECT_EQ(domain::counting::iv().currentOrder(), 1);
    EXPECT_EQ(domain::counting::iv().recNo(), before);
    EXPECT_EQ(app.mainWindow.indxsle->caption(), " Artikelnummer");
    EXPECT_EQ(searchField->colorBG(), ui::color::SystemRows);
}

TEST_F(Search, AMissAnsweredYesOpensTheNewArticleWithTheTextAndKeepsTheCaption) {
    openArticles(kArticles);
    domain::counting::iv().setOrder(4);
    app.mainWindow.indxsle->setCaption(" Warengruppe");
    driver->answerMessageBox(ui::mb::IdYes);
    Bytes offered;
    // Runs while the new-article editor is open: it reads the first edit field, then Esc closes
    // the editor without saving, which is why the record count stays eight.
    driver->whenIdle([&] {
        if (auto* f = dynamic_cast<controls::XBPGET*>(aeditList().at(0))) offered = f->text();
        driver->key(ui::key::Esc);
    });
    app.INVSEEK(app.mainWindow.MDIALOG, "ZZZ", searchField, false);
    EXPECT_EQ(trim(offered), "ZZZ");
    EXPECT_FALSE(lFound);
    EXPECT_EQ(nSeekOrder, 4);
    EXPECT_EQ(app.mainWindow.indxsle->caption(), " Warengruppe");
    EXPECT_EQ(domain::counting::iv().recCount(), kArticles.size());
    EXPECT_EQ(searchField->colorBG(), ui::color::SystemRows);
}

TEST_F(Search, AnEmptyTextSearchesNothing) {
    openArticles(kArticles);
    domain::counting::iv().setOrder(3);
    // Order 3 on record 4 is the state each empty text must leave unchanged.
    domain::counting::iv().goTo(4);
    // A text of blanks is no search text either: it would find the first key of order 1.
    for (const char* text : {"", "   "}) {
        // Both starting values of lFound are tried, to show an empty text neither sets nor clears
        // it.
        for (bool before : {true, false}) {
            SCOPED_TRACE("[" + std::string(text) + "]");
            lFound = before;
            app.INVSEEK(app.mainWindow.MDIALOG, text, searchField, false);
            EXPECT_EQ(lFound, before);
            EXPECT_EQ(nSeekOrder, 3);
            EXPECT_EQ(domain::counting::iv().currentOrder(), 3);
            EXPECT_EQ(domain::counting::iv().recNo(), 4u);
        }
    }
    EXPECT_TRUE(driver->messages().empty());
}

// ---- Joker search

// The keys the hit list's file holds on the disk now (read from a copy: the table holds the file).
std::vector<std::pair<std::string, uint32_t>> jokerKeys(const fs::path& folder) {
    // The copy sits beside the data folder; dump returns each key with its record number.
    const fs::path copy = folder.parent_path() / "AJOKERCOPY.NTX";
    fs::copy_file(folder / "AJOKER.NTX", copy, fs::copy_options::overwrite_existing);
    return db::NtxFile::open(copy.string(), db::NtxFile::Mode::Shared)->dump();
}

std::vector<uint32_t> jokerRecords(const fs::path& folder) {
    const auto keys = jokerKeys(folder);
    std::vector<uint32_t> recs;
    for (const auto& [key, recno] : keys) recs.push_back(recno);
    // Sorted, so the comparison ignores the key order of the list.
    std::sort(recs.begin(), recs.end());
    return recs;
}

// S5 is in lower case yet is a hit for "SCHUH" below, and S7 (last member true) is the deleted
// record the test counts as a hit.
const std::vector<Article> kShoes = {
    {"S1", "SCHUHCREME"},
    {"S2", "HAUSSCHUH"},
    {"S3", "ROTER SCHUH"},
    {"S4", "SOCKE"},
    {"S5", "Schuhband"},
    {"S6", "STRUMPF"},
    {"S7",
     "SCHUHL\x99"
     "FFEL",
     0, "", "", "", true},
};

TEST_F(Search, JokerCollectsEveryNameThatMatches) {
    openArticles(kShoes);
    struct Case {
        const char8_t* text;
        std::vector<uint32_t> hits;
        const char8_t* line;
    };
    // The text is trimmed and given a star at each end that lacks one: " ROT*SCHUH " shows as
    // "*ROT*SCHUH*", "**" stays "**". "S*E" needs an E after the S: SOCKE matches, ROTER SCHUH
    // does not.
    const Case cases[] = {
        {u8"SCHUH", {1, 2, 3, 5, 7}, u8"5 Joker [*SCHUH*] gefunden!"},  // deleted records are hits too
        {u8" ROT*SCHUH ", {3}, u8"1 Joker [*ROT*SCHUH*] gefunden!"},
        {u8"**", {1, 2, 3, 4, 5, 6, 7}, u8"7 Joker [**] gefunden!"},
        {u8"S*E", {1, 4, 7}, u8"3 Joker [*S*E*] gefunden!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowUtf8(c.text));
        // Reset to order 1 each time, so the switch to kJokerOrder is made by JOKSEEK itself.
        domain::counting::iv().setOrder(1);
        const Value result = app.JOKSEEK(app.mainWindow.MDIALOG, cp(c.text));
        EXPECT_TRUE(result.logical());
        EXPECT_TRUE(lFound);
        EXPECT_EQ(app.mainSearch.jokst->caption(), cp(c.line));
        EXPECT_EQ(app.mainWindow.indxsle->caption(), "Joker");
        EXPECT_EQ(app.mainWindow.indxsle->colorBG(), ui::color::SystemRows);
        EXPECT_EQ(domain::counting::iv().currentOrder(), domain::counting::kJokerOrder);
        std::vector<uint32_t> walked;
        // Walking the Joker order visits only the hits; the numbers are sorted because the order
        // runs by key, not record number.
        for (domain::counting::iv().goTop(); !domain::counting::iv().eof(); domain::counting::iv().skip())
            walked.push_back(iv().recNo());
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, c.hits);
        // Read from the disk copy, so the list is written before JOKSEEK returns.
        EXPECT_EQ(jokerRecords(data), c.hits);  // on the disk already
    }
}

TEST_F(Search, JokerMissAndTheListShownAgain) {
    openArticles(kShoes);
    ASSERT_TRUE(app.JOKSEEK(app.mainWindow.MDIALOG, "SCHUH").logical());
    // A marker caption that shows whether "*" rewrites the hit line.
    app.mainSearch.jokst->setCaption("davor");
    // "*" alone shows the list of the last search again, without searching.
    domain::counting::iv().setOrder(1);
    lFound = false;
    // "*" returns NIL rather than a logical value, yet sets lFound and the Joker order.
    EXPECT_TRUE(app.JOKSEEK(app.mainWindow.MDIALOG, "*").isNil());
    EXPECT_TRUE(lFound);
    EXPECT_EQ(domain::counting::iv().currentOrder(), domain::counting::kJokerOrder);
    EXPECT_EQ(app.mainSearch.jokst->caption(), "davor");
    EXPECT_EQ(app.mainWindow.indxsle->caption(), "suche Joker");
    // Caption and colour stay as a search in progress leaves them; "*" does not reset them.
    EXPECT_EQ(app.mainWindow.indxsle->colorBG(), ui::rgb(220, 220, 140));
    // The five hits of the "SCHUH" search are still in the file.
    EXPECT_EQ(jokerRecords(data).size(), 5u);

    // No hit: the list is gone, order 2 on the former record (the focus: see the main window's tests).
    domain::counting::iv().setOrder(1);
    domain::counting::iv().goTo(4);
    app.mainSearch.seeksle->setFocus();
    EXPECT_FALSE(app.JOKSEEK(app.mainWindow.MDIALOG, "XYZ").logical());
    EXPECT_FALSE(lFound);
    // A miss still writes the hit line, with the zero count.
    EXPECT_EQ(app.mainSearch.jokst->caption(), cp(u8"   0 Joker [*XYZ*] gefunden!"));
    EXPECT_EQ(domain::counting::iv().currentOrder(), domain::counting::kNameOrder);
    EXPECT_EQ(domain::counting::iv().recNo(), 4u);
    EXPECT_EQ(app.mainWindow.indxsle->caption(), "suche Joker");
    // After a miss, "*" shows an empty list: the file was emptied, not left with the former hits.
    app.JOKSEEK(app.mainWindow.MDIALOG, "*");
    domain::counting::iv().goTop();
    EXPECT_TRUE(iv().eof());
    EXPECT_TRUE(jokerRecords(data).empty());

    // An empty text does nothing at all.
    app.mainSearch.jokst->setCaption("bleibt");
    // A text of blanks returns NIL before touching the hit line.
    EXPECT_TRUE(app.JOKSEEK(app.mainWindow.MDIALOG, "   ").isNil());
    EXPECT_EQ(app.mainSearch.jokst->caption(), "bleibt");
}

TEST_F(Search, ARenamedHitKeepsItsOldKeyUntilTheNextSearch) {
    openArticles(kShoes);
    ASSERT_TRUE(app.JOKSEEK(app.mainWindow.MDIALOG, "HAUS").logical());
    domain::counting::iv().goTop();
    ASSERT_EQ(domain::counting::iv().recNo(), 2u);
    // Renaming the hit does not update its key in the hit list.
    domain::counting::iv().put("ARTBEZ", Value("PANTOFFEL"));
    domain::counting::iv().goTop();
    EXPECT_EQ(domain::counting::iv().recNo(), 2u);  // still in the list
    const auto keys = jokerKeys(data);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(trim(keys[0].first), "HAUSSCHUH");
    // The next search replaces the list.
    EXPECT_FALSE(app.JOKSEEK(app.mainWindow.MDIALOG, "HAUS").logical());
}

TEST_F(Search, JokerHitsComeFromAllRecordsAndTheFilterLineSaysSo) {
    openArticles(kShoes);
    // The filter admits S1 only; five hits below show it is dropped before the search.
    domain::counting::iv().setFilter([this] { return trim(domain::counting::iv().get("ARTNUM").text()) == "S1"; },
                                     "iv->artnum = 'S1'");
    // Whatever text stood in the filter setting, it is replaced by the all-records line.
    domain::settings::setINVCFILTER(Value(Bytes("Lieferant 7")));
    ASSERT_TRUE(app.JOKSEEK(app.mainWindow.MDIALOG, "SCHUH").logical());
    EXPECT_FALSE(domain::counting::iv().hasFilter());
    EXPECT_EQ(jokerRecords(data).size(), 5u);
    EXPECT_EQ(domain::settings::INVCFILTER(), cp(u8"Alle Datensätze"));
    EXPECT_EQ(app.mainWindow.fsle->caption(), cp(u8"Alle Datensätze"));
}

TEST_F(Search, AHitListThatCannotBeMadeLeavesTheOrdersAndSearchesNothing) {
    openArticles(kShoes);
    ASSERT_TRUE(app.JOKSEEK(app.mainWindow.MDIALOG, "SOCKE").logical());
    // The hit list's file cannot be replaced: a folder stands in its way.
    db::Table& t = domain::counting::iv();
    const fs::path list = data / "AJOKER.NTX";
    fs::remove(list);
    // A directory with content now stands at the list file's path, so the file cannot be created
    // there.
    fs::create_directories(list / "x");
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_FALSE(app.JOKSEEK(app.mainWindow.MDIALOG, "SCHUH").logical());
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_NE(driver->messages()[0].text.find("AJOKER"), Bytes::npos);
    EXPECT_FALSE(lFound);
    // The stocktaking table stays open after the failure.
    EXPECT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    // All eight orders are still attached, and seek below shows order 1 still works.
    EXPECT_EQ(t.orderCount(), 8);
    t.setOrder(1);
    EXPECT_TRUE(t.seek("S4"));  // the file still answers in its orders
}

TEST_F(Search, AnOrderFileDamagedMeanwhileIsBuiltAnew) {
    openArticles(kShoes);
    {
        // The order file is replaced by 1024 zero bytes while the table stays open.
        std::ofstream damage(data / "IV3.NTX", std::ios::binary | std::ios::trunc);
        damage << std::string(1024, '\0');
    }
    EXPECT_TRUE(app.JOKSEEK(app.mainWindow.MDIALOG, "SCHUH").logical());
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_EQ(domain::counting::iv().orderCount(), 8);
    EXPECT_EQ(jokerRecords(data).size(), 5u);
    domain::counting::iv().setOrder(3);
    domain::counting::iv().goTop();
    EXPECT_FALSE(domain::counting::iv().eof());
    // Order 3 was rebuilt over every record, so its key count equals the seven articles.
    EXPECT_EQ(domain::counting::iv().keyCount(), kShoes.size());
}

// The eight orders can neither be attached nor built anew (the orders kept then:
// tests/domain/counting/search_test.cpp): the rebuild's message is the only box, nothing else is
// raised, not at the next Joker search either, and the quick search goes on finding.
TEST_F(Search, AFailedRebuildIsToldOnceAndTheSearchesGoOn) {
    std::vector<Rec> recs;
    for (const Article& a : kShoes) recs.push_back({a.artnum, a.artbez, a.laort});
    openWithout("LIFERANT", recs);
    domain::counting::iv().goTo(4);
    std::vector<std::string> raised;
    // Every raised error is recorded and answered with break-out, so an error shows up in raised
    // instead of halting the search.
    ScopedErrorHandler watch([&](ErrorRecord& e) {
        raised.push_back(e.description);
        return ErrorAnswer::breakOut();
    });
    const Bytes told =
        cp(u8"Die Indexdateien in ") + utf8ToCp850(data.u8string()) + cp(u8" können nicht geöffnet werden!");
    // Two passes: each Joker search shows the same box once more (the message count equals the
    // pass), and leaves order and record as they were.
    for (size_t search = 1; search <= 2; ++search) {
        SCOPED_TRACE(search);
        driver->answerMessageBox(ui::mb::IdOk);
        EXPECT_FALSE(app.JOKSEEK(app.mainWindow.MDIALOG, "SCHUH").logical());
        // The streamed message is only built when the check fails, that is when raised is not
        // empty.
        EXPECT_TRUE(raised.empty()) << raised.front();
        ASSERT_EQ(driver->messages().size(), search);
        EXPECT_EQ(driver->messages().back().text, told);
        EXPECT_FALSE(lFound);
        EXPECT_EQ(domain::counting::iv().currentOrder(), domain::counting::kNameOrder);
        EXPECT_EQ(domain::counting::iv().recNo(), 4u);
    }
    // After both failures the quick search still finds ROTER SCHUH through the name order.
    app.INVSEEK(app.mainWindow.MDIALOG, "ROTER", searchField, false);
    EXPECT_TRUE(lFound);
    EXPECT_EQ(nSeekOrder, domain::counting::kNameOrder);
    EXPECT_EQ(artnum(), "S3");
    EXPECT_TRUE(raised.empty());
}

TEST_F(Search, JokerOverManyHitsShowsTheirNumber) {
    std::vector<Article> list;
    for (int i = 0; i < 250; ++i) list.push_back({"N" + std::to_string(i), "SCHUH " + std::to_string(i)});
    // Thirty non-matching names around the 250 hits show only matches are counted.
    for (int i = 0; i < 30; ++i) list.push_back({"X" + std::to_string(i), "HOSE " + std::to_string(i)});
    openArticles(list);
    // The hundredths themselves: tests/domain/counting/search_test.cpp.
    EXPECT_TRUE(app.JOKSEEK(app.mainWindow.MDIALOG, "SCHUH").logical());
    EXPECT_EQ(app.mainSearch.jokst->caption(), "250 Joker [*SCHUH*] gefunden!");
    EXPECT_EQ(jokerRecords(data).size(), 250u);
}

}  // namespace
}  // namespace korvan::counting::testing
