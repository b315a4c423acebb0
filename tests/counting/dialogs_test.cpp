// The correction, new-article, article information and storage-location dialogs.
#include <functional>

#include "controls/xbpget.h"
#include "fixture.h"
#include "platform/core/date.h"
#include "platform/ui/browse.h"

namespace korvan::counting::testing {
using namespace korvan::domain::counting::testing;
namespace {

using ui::key::Enter;
using ui::key::Esc;
using ui::key::F2;

// Tests of the correction dialog, each on a fresh counting file.
class Correction : public CountingTest {};

// The arithmetic and the limits of a correction are tested in the domain; here what the dialog
// shows and that a stored correction is on the disk when the dialog ends.
TEST_F(Correction, AddsToTheCorrectionOrRefuses) {
    // The record starts with IVSTK 10, IVKOR 3 and IZAEH 2. An entry of 7 raises IVKOR to 10 and
    // IZAEH to 3, while -1 is refused and changes nothing. The count line names the third count
    // and shows 7 for IVSTK 10 less IVKOR 3.
    struct Case {
        const char* entry;
        double ivkor;
        double izaeh;
        const char8_t* text;  // UTF-8; empty: accepted
    } cases[] = {
        {"7", 10, 3, u8""},
        {"-1", 3, 2, u8"Negative Eingabe ist nicht möglich!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Each case starts from closed tables and an empty data directory, so no record of the
        // previous case remains.
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"4711", "Kaffee", 0, 10, 3, 2}});
        domain::counting::iv().goTo(1);
        const bool refused = *c.text != 0;
        const size_t before = driver->messages().size();
        // The answer is queued before the dialog runs, so the driver dismisses the refusal's
        // message box.
        if (refused) driver->answerMessageBox(ui::mb::IdOk);
        bool countLine = false;
        driver->whenIdle([&] {
            for (ui::Dialog* d : ui::Dialog::visibleDialogs())
                if (ui::TestDriver::findByCaption(*d, cp(u8"3.  Zählung      bisher  gezählte  Menge  =        7")))
                    countLine = true;
            // The scan is made inside the idle step, after the count line has been checked, so the
            // check sees the dialog before any entry.
            driver->scan(c.entry);
        });
        // A refused entry leaves the dialog open, so Esc has to end it.
        if (refused) steps({key(Esc)});
        app.IVKORR();
        EXPECT_TRUE(countLine);
        EXPECT_EQ(field(1, "IVKOR"), c.ivkor);
        EXPECT_EQ(field(1, "IVSTK"), 10);
        EXPECT_EQ(field(1, "IZAEH"), c.izaeh);
        // Checks the stored text on disk, not only the buffer: str(10, 9, 2) trimmed gives
        // "10.00".
        EXPECT_EQ(diskField(file(), 1, "IVKOR"), alltrim(str(c.ivkor, 9, 2)));
        ASSERT_EQ(driver->messages().size(), before + (refused ? 1 : 0));
        if (refused) {
            EXPECT_EQ(driver->messages().back().text, cp(c.text));
            EXPECT_EQ(driver->messages().back().title, cp(u8"Bestands- Korrektur:"));
        }
    }
}

// With INVDECI 2, 0.1 + 0.20 gives 0.30, which the stock of 0.3 allows. 0.21 would make 0.31 and
// leave the stock negative, so it is refused and 0.10 stays. Negative entries are refused even
// when written as "-.5". IZAEH rises only when an entry is accepted.
TEST_F(Correction, DecimalCorrectionsKeepTheirSignAndMayReachZero) {
    struct Case {
        double ivstk, ivkor;
        const char* entry;
        const char* stored;   // IVkor on the disk afterwards
        const char8_t* text;  // UTF-8; empty: accepted
    } cases[] = {
        {0.3, 0.1, "0.20", "0.30", u8""},
        {0.3, 0.1, "0.21", "0.10", u8"Negativer Bestand ist nicht möglich!"},
        {1, 0, "-0.50", "0.00", u8"Negative Eingabe ist nicht möglich!"},
        {1, 0, "-.5", "0.00", u8"Negative Eingabe ist nicht möglich!"},
    };
    domain::settings::setINVDECI(Value(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"4711", "Kaffee", 0, c.ivstk, c.ivkor, 2}});
        domain::counting::iv().goTo(1);
        const bool refused = *c.text != 0;
        const size_t before = driver->messages().size();
        if (refused) driver->answerMessageBox(ui::mb::IdOk);
        steps({{c.entry}});
        if (refused) steps({key(Esc)});
        app.IVKORR();
        EXPECT_EQ(diskField(file(), 1, "IVKOR"), c.stored);
        EXPECT_EQ(field(1, "IZAEH"), refused ? 2 : 3);
        ASSERT_EQ(driver->messages().size(), before + (refused ? 1 : 0));
        if (refused) {
            EXPECT_EQ(driver->messages().back().text, cp(c.text));
        }
    }
}

TEST_F(Correction, TheCloseButtonStoresNothingAndPassesTheCloseOn) {
    open({{"4711", "Kaffee", 0, 10, 3, 2}});
    domain::counting::iv().goTo(1);
    bool closed = false;
    driver->whenIdle([&] {
        driver->type("2");
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title().rfind(cp(u8" Didavero Korrektur:"), 0) == 0) {
                driver->close(*d);
                closed = true;
            }
    });
    app.IVKORR();
    ASSERT_TRUE(closed);
    EXPECT_EQ(field(1, "IVKOR"), 3);
    EXPECT_EQ(field(1, "IZAEH"), 2);
    // The main window's loop receives the close event next.
    const std::optional<ui::Event> next = ui::nextAppEvent();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->code, ui::event::Close);
    // Takes the forwarded Close event off the queue so it does not reach later code.
    ui::appEvent();
}

// With locations off the title says there is none. With them on, it names the current location,
// here 4.
TEST_F(Correction, TheTitleNamesTheCurrentLocation) {
    struct Case {
        bool locations;
        const char8_t* title;
    } cases[] = {{false, u8" Didavero Korrektur:   ohne Lager-Ort"}, {true, u8" Didavero Korrektur:    Lager-Ort = 4"}};
    for (const Case& c : cases) {
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        domain::settings::setINVLORT(Value(c.locations));
        open({{"4711", "Kaffee", 9}});
        lagort = 4;
        steps({key(Esc)});
        app.IVKORR();
        EXPECT_EQ(driver->dialogTitles().back(), cp(c.title));
    }
}

// Tests of the new-article dialog.
class NewArticle : public CountingTest {
protected:
    // Types into the focused field: the text, then Enter (moves to the next field).
    void fieldEntries(std::vector<std::string> texts) {
        for (auto& t : texts) steps({{t}});
    }
};

// With INVPRINC on and no entries besides the number, F2 stores an empty name, zero prices, STSATZ
// 1, STINK true, today's date, IVNEU "J" and IZAEH 0. The monitor list gains one row, one save is
// counted, and the main dialog is enabled again.
TEST_F(NewArticle, ANewArticleGetsItsDefaults) {
    domain::settings::setINVPRINC(Value(true));
    open({{"1000"}});
    lagort = 0;
    steps({{"4711"}, key(F2)});
    app.IVNEW();
    ASSERT_EQ(domain::counting::iv().recCount(), 2u);
    domain::counting::iv().goTo(2);
    EXPECT_EQ(trim(domain::counting::iv().get("ARTNUM").text()), "4711");
    EXPECT_EQ(trim(domain::counting::iv().get("ARTBEZ").text()), "");
    EXPECT_EQ(domain::counting::iv().get("EKPR").num(), 0);
    EXPECT_EQ(domain::counting::iv().get("PREIS").num(), 0);
    EXPECT_EQ(domain::counting::iv().get("STSATZ").num(), 1);
    EXPECT_TRUE(domain::counting::iv().get("STINK").logical());
    EXPECT_EQ(domain::counting::iv().get("DATUM").date(), today());
    EXPECT_EQ(domain::counting::iv().get("IVNEU").text(), "J");
    EXPECT_EQ(domain::counting::iv().get("IZAEH").num(), 0);
    EXPECT_EQ(app.monitor.mond4, 0);
    EXPECT_EQ(app.monitor.amond.items().size(), 1u);
    EXPECT_EQ(nSaveCount, 1);
    EXPECT_TRUE(app.mainWindow.MDIALOG->isEnabled());
}

// The open-dialog counter must return to 0 even when IVNEW leaves with an exception.
TEST_F(NewArticle, AnEntryEndedByAnErrorNoLongerCountsAsOpen) {
    open({{"1000"}});
    ASSERT_EQ(counting::openDialogs, 0);
    // The file goes away under the open entry; saving then breaks out with the error.
    steps({{"4711"}});
    driver->whenIdle([] { db::close(domain::stocktake::kStocktakingArea); });
    steps({key(F2)});
    EXPECT_ANY_THROW(app.IVNEW());
    EXPECT_EQ(counting::openDialogs, 0);
}

TEST_F(NewArticle, AQuantityIsStoredAsOneCount) {
    domain::settings::setINVLORT(Value(true));
    open({{"1000"}});
    lagort = 6;
    // Number, group, name, description, purchase price 2.00, VAT class, sales price, the check
    // box, quantity 5, then F2.
    fieldEntries({"4711", "WG1", "Kakao", "fein", "2"});
    steps({key(Enter), key(Enter), key(Enter), {"5"}, key(F2)});  // Enter in the last field goes to field 1
    app.IVNEW();
    // recordOf finds a record by article number and location and gives 0 when there is none.
    const uint32_t rec = recordOf("4711", 6);
    ASSERT_EQ(rec, 2u);
    EXPECT_EQ(trim(domain::counting::iv().get("ARTBEZ").text()), "Kakao");
    EXPECT_EQ(trim(domain::counting::iv().get("WGRUPP").text()), "WG1");
    EXPECT_EQ(field(rec, "EKPR"), 2);
    EXPECT_EQ(field(rec, "IVSTK"), 5);
    EXPECT_EQ(field(rec, "IZAEH"), 1);
    EXPECT_DOUBLE_EQ(app.monitor.mond1, 10);
    EXPECT_EQ(app.monitor.mond3, -1);
    EXPECT_EQ(app.monitor.mond4, 1);
    EXPECT_EQ(trim(app.monitor.amond.items().back().items()[1].text()), "Kakao");
}

// A quantity of -1 is refused as negative stock and 1000000 as too large. Either way no record is
// added, and Esc then closes the dialog.
TEST_F(NewArticle, TheCountLimitsHoldHere) {
    struct Case {
        const char* quantity;
        const char8_t* text;
    } cases[] = {{"-1", u8"Negativer Bestand ist nicht möglich!"}, {"1000000", u8"Mengen-Eingabe zu groß !"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"1000"}});
        const size_t before = driver->messages().size();
        driver->answerMessageBox(ui::mb::IdOk);
        fieldEntries({"4711"});
        steps({key(ui::key::PgDn), {c.quantity}, key(F2), key(Esc)});
        app.IVNEW();
        EXPECT_EQ(domain::counting::iv().recCount(), 1u);
        ASSERT_EQ(driver->messages().size(), before + 1);
        EXPECT_EQ(driver->messages().back().text, cp(c.text));
    }
}

// With locations on, the article counted at location 2 is taken over at location 5 after the Yes
// answer. That makes a second record for location 5 with the name copied, IVSTK 3, IZAEH 1 and
// IVNEU "J". The record at location 2 keeps its 4. The info line shows 0.00 counted so far at this
// location.
TEST_F(NewArticle, TakingOverAnArticleAtAnotherLocationKeepsOneRecordPerLocation) {
    domain::settings::setINVLORT(Value(true));
    open({{"4711", "Kaffee", 2, 4, 0, 1, 1.0}});
    domain::counting::iv().goTo(1);
    domain::counting::iv().put("DATUM", Value(makeDate(2020, 5, 1)));
    lagort = 5;
    driver->answerMessageBox(ui::mb::IdYes);
    bool info = false;
    steps({{"4711"}});
    driver->whenIdle([&] {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (ui::TestDriver::findByCaption(*d, cp(u8"bisher gezählt 0.00"))) info = true;
        driver->key(ui::key::PgDn);
    });
    steps({{"3"}, key(F2), key(F2)});
    app.IVNEW();
    EXPECT_TRUE(info);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Artikel-Nummer bereits vorhanden!\r\rwollen Sie diesen Artikel bearbeiten?"));
    ASSERT_EQ(domain::counting::iv().recCount(), 2u);
    EXPECT_EQ(field(recordOf("4711", 2), "IVSTK"), 4);  // the other location keeps its count
    const uint32_t here = recordOf("4711", 5);
    ASSERT_NE(here, 0u);
    EXPECT_EQ(field(here, "IVSTK"), 3);
    EXPECT_EQ(field(here, "IZAEH"), 1);
    EXPECT_EQ(domain::counting::iv().get("IVNEU").text(), "J");
    EXPECT_EQ(trim(domain::counting::iv().get("ARTBEZ").text()), "Kaffee");
}

// At the article's own location the quantity is added to the record: 4 + 3 = 7, and IZAEH goes
// from 1 to 2. DATUM keeps its old date instead of becoming today.
TEST_F(NewArticle, TakingOverTheRecordOfTheLocationAddsToIt) {
    open({{"4711", "Kaffee", 0, 4, 0, 1, 1.0}});
    domain::counting::iv().goTo(1);
    domain::counting::iv().put("DATUM", Value(makeDate(2020, 5, 1)));
    driver->answerMessageBox(ui::mb::IdYes);
    steps({{"4711", 0, false}, key(F2), key(ui::key::PgDn), {"3"}, key(F2)});
    app.IVNEW();
    ASSERT_EQ(domain::counting::iv().recCount(), 1u);
    EXPECT_EQ(field(1, "IVSTK"), 7);
    EXPECT_EQ(field(1, "IZAEH"), 2);
    EXPECT_EQ(domain::counting::iv().get("DATUM").date(), makeDate(2020, 5, 1));
}

// The 3 is typed without leaving the field, so each key that leaves it must take the typed value
// along before F2 saves.
TEST_F(NewArticle, TheQuantityTypedIsTheQuantityStoredWhateverKeyLeavesTheField) {
    struct Case {
        const char* name;
        std::vector<int> keys;
    } cases[] = {{"F2", {F2}}, {"Enter", {Enter, F2}}, {"Tab", {ui::key::Tab, F2}}, {"Up", {ui::key::Up, F2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"1000"}});
        steps({{"4711"}, key(ui::key::PgDn), {"3", 0, false}});
        for (int k : c.keys) steps({key(k)});
        app.IVNEW();
        ASSERT_EQ(domain::counting::iv().recCount(), 2u);
        EXPECT_EQ(field(2, "IVSTK"), 3);
    }
}

// With location 5 set, the one record moves there. With location 0 it keeps LAORT 2, stored as
// str(2, 3) trimmed, "2". Either way IVSTK becomes 4 + 3 = 7.
TEST_F(NewArticle, AnExistingArticleMovesToTheCurrentLocationAlsoWithLocationsOff) {
    struct Case {
        double location;
        double laort;              // of the record afterwards
    } cases[] = {{5, 5}, {0, 2}};  // without a location set the record keeps its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"4711", "Kaffee", 2, 4, 0, 1, 1.0}});
        lagort = c.location;
        driver->answerMessageBox(ui::mb::IdYes);
        steps({{"4711", 0, false}, key(F2), key(ui::key::PgDn), {"3"}, key(F2)});
        app.IVNEW();
        ASSERT_EQ(domain::counting::iv().recCount(), 1u);
        EXPECT_EQ(field(1, "IVSTK"), 7);
        EXPECT_EQ(diskField(file(), 1, "LAORT"), alltrim(str(c.laort, 3)));
    }
}

// After saving, the browse shows the new article among the rows before it, not alone at its top.
TEST_F(NewArticle, TheBrowseShowsTheSavedArticleAmongItsNeighbours) {
    // The articles are stored in the order 1000, 2000, 5000, so 3000 must appear between them
    // after saving.
    open({{"1000"}, {"2000"}, {"5000"}});
    ASSERT_NE(app.mainWindow.hBrowse, nullptr);
    steps({{"3000"}, key(F2)});
    app.IVNEW();
    const auto rows = app.mainWindow.hBrowse->visibleRows();
    std::vector<std::string> numbers;
    for (const auto& r : rows) numbers.push_back(trim(r.at(0).text));
    EXPECT_EQ(numbers, (std::vector<std::string>{"1000", "2000", "3000", "5000"}));
    // The cursor row counts from 0, so 2 is the third visible row, where 3000 stands.
    EXPECT_EQ(app.mainWindow.hBrowse->cursorRow(), 2);
    EXPECT_EQ(trim(domain::counting::iv().get("ARTNUM").text()), "3000");
}

// The second argument makes IVNEW copy the current article, and the title names its number. The
// copy takes name, group, prices and VAT class under 4712 but starts with IVSTK 0, while the
// source keeps its 4.
TEST_F(NewArticle, ACopyTakesTheCurrentArticlesValuesUnderANewNumber) {
    open({{"4711", "Kaffee", 0, 4, 0, 1, 2.5}});
    domain::counting::iv().goTo(1);
    domain::counting::iv().put("WGRUPP", Value("WG7"));
    domain::counting::iv().put("PREIS", Value(3.99, 2));
    domain::counting::iv().put("STSATZ", Value(2));
    steps({{"4712"}, key(F2)});
    app.IVNEW(Value(), Value(true));
    EXPECT_EQ(driver->dialogTitles().back(), cp(u8" Didavero Artikel 4711 kopieren!"));
    ASSERT_EQ(iv().recCount(), 2u);
    const uint32_t copy = recordOf("4712", 0);
    ASSERT_EQ(copy, 2u);
    EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Kaffee");
    EXPECT_EQ(trim(iv().get("WGRUPP").text()), "WG7");
    EXPECT_DOUBLE_EQ(iv().get("PREIS").num(), 3.99);
    EXPECT_DOUBLE_EQ(iv().get("EKPR").num(), 2.5);
    EXPECT_EQ(iv().get("STSATZ").num(), 2);
    EXPECT_EQ(iv().get("IVSTK").num(), 0);
    EXPECT_EQ(field(1, "IVSTK"), 4);
}

// With lanew set, each save opens the dialog again. Esc ends the series and clears lanew, so this
// makes three records in all.
TEST_F(NewArticle, ContinuousEntryOpensTheNextDialogUntilEsc) {
    open({{"1000"}});
    app.articleDialogs.lanew = true;
    steps({{"A1", 0, false}, key(F2), {"A2", 0, false}, key(F2), key(Esc)});
    app.IVNEW();
    EXPECT_EQ(domain::counting::iv().recCount(), 3u);
    EXPECT_FALSE(app.articleDialogs.lanew);
    EXPECT_TRUE(app.mainWindow.MDIALOG->isEnabled());
}

// F2 with no number is refused with a message, no record is added, and Esc closes the dialog.
TEST_F(NewArticle, AnEmptyNumberIsRefused) {
    open({{"1000"}});
    driver->answerMessageBox(ui::mb::IdOk);
    steps({key(F2), key(Esc)});
    app.IVNEW();
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Artikel-Nummer muß angegeben werden!"));
    EXPECT_EQ(domain::counting::iv().recCount(), 1u);
}

// Tests of the article dialog shown with IVSHOW.
class ArticleInfo : public CountingTest {};

TEST_F(ArticleInfo, AnyKeyClosesEnterEditsAndF2Writes) {
    open({{"4711", "Kaffee"}, {"5000", "Tee"}});
    domain::counting::iv().goTo(1);
    steps({key(Enter)});  // information mode: Enter opens the edit mode
    // Edit mode: the focus is on the product group; Enter moves on, so the EAN code is next.
    steps({{"WG9"}, {""}, {"SUCH"}, key(F2)});
    app.IVSHOW();
    EXPECT_EQ(domain::counting::iv().recNo(), 1u);
    EXPECT_EQ(trim(domain::counting::iv().get("WGRUPP").text()), "WG9");
    EXPECT_EQ(trim(domain::counting::iv().get("SUCHCOD").text()), "SUCH");
    EXPECT_EQ(trim(domain::counting::iv().get("ARTNUM").text()), "4711");
    // Both modes must have shown a dialog, first the information one and then the edit one.
    const auto& titles = driver->dialogTitles();
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles[titles.size() - 2], " Artikel-Info");
    EXPECT_EQ(titles.back(), " Artikel-Edit:");
}

// Neither a key sent straight to the focused control nor typed text changes the read-only field.
// Nothing reaches the buffer or the disk.
TEST_F(ArticleInfo, InformationModeWritesNothing) {
    open({{"4711", "Kaffee"}});
    domain::counting::iv().goTo(1);
    bool typedIntoTheField = false;
    driver->whenIdle([&] {
        // The key goes into the product group's field, which the information mode shows read-only.
        auto* group = dynamic_cast<controls::XBPGET*>(editList()[1]);
        ASSERT_NE(group, nullptr);
        group->setFocus();
        typedIntoTheField = ui::Window::focusWindow() == group;
        const Bytes shown = group->text();
        group->keyboard('X');
        EXPECT_EQ(group->text(), shown);
        driver->type("X");
    });
    app.IVSHOW();
    EXPECT_TRUE(typedIntoTheField);
    EXPECT_EQ(trim(domain::counting::iv().get("WGRUPP").text()), "");
    EXPECT_EQ(diskField(file(), 1, "WGRUPP"), "");
    EXPECT_EQ(driver->dialogTitles().back(), " Artikel-Info");
}

// In edit mode the article number is read-only until it is clicked. The nested idle step runs
// after the click has made it editable. The record keeps its place, and the index on the number
// finds the new value padded to 20.
TEST_F(ArticleInfo, TheArticleNumberChangesOnlyAfterAClick) {
    open({{"4711", "Kaffee"}, {"5000", "Tee"}});
    domain::counting::iv().goTo(1);
    steps({key(Enter)});
    driver->whenIdle([&] {
        controls::XBPGET* number = dynamic_cast<controls::XBPGET*>(editList()[0]);
        ASSERT_NE(number, nullptr);
        EXPECT_FALSE(number->editable());
        driver->click(*number);
        driver->whenIdle([this] {
            driver->type("4712");
            driver->key(F2);
        });
    });
    app.IVSHOW();
    EXPECT_EQ(domain::counting::iv().recNo(), 1u);
    EXPECT_EQ(trim(domain::counting::iv().get("ARTNUM").text()), "4712");
    domain::counting::iv().setOrder(1);
    EXPECT_TRUE(domain::counting::iv().seek(padr("4712", 20)));
}

// The dialogs that edit an article store on the record they opened on, also when the file stands
// on another record by the time the entry is taken.
class RowMoved : public CountingTest {};

// Each case moves the file to record 2 while the dialog is open, yet the entry lands on record 1.
// For the takeover case that gives IVSTK 10 + 3 = 13. For the two article dialogs, the 7 left with
// Enter in the product group gives WGRUPP 7 despite Esc. Record 2 must stay as it was.
TEST_F(RowMoved, ADialogStoresOnTheRecordItOpenedOn) {
    struct Case {
        const char* name;
        std::function<void(DIDAVERO&)> open;
        std::vector<Step> before;  // typed before the row moves
        std::vector<Step> after;   // typed after
        const char* field;         // written on the first article
        double value;
    };
    const Case cases[] = {
        {"correction", [](DIDAVERO& a) { a.IVKORR(); }, {}, {{"2"}}, "IVKOR", 2},
        {"new article taking one over",
         [this](DIDAVERO& a) {
             driver->answerMessageBox(ui::mb::IdYes);  // take the existing article over
             a.IVNEW();
         },
         {{"4711"}},
         {key(ui::key::PgDn), {"3"}, key(F2)},
         "IVSTK",
         13},
        {"article information, a field left with Enter",
         [](DIDAVERO& a) { a.IVSHOW(true); },
         {},
         {{"7"}, key(Esc)},
         "WGRUPP",
         7},
        {"article edit, a field left with Enter",
         [](DIDAVERO& a) { a.AWSHOW(Value(true)); },
         {},
         {{"7"}, key(Esc)},
         "WGRUPP",
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"4711", "Kaffee", 0, 10, 0, 1, 1.0}, {"5000", "Tee", 0, 10, 0, 1, 1.0}});
        domain::counting::iv().goTo(1);
        steps(c.before);
        // The move happens between the keys typed before and after, so the dialog is already open
        // on record 1.
        driver->whenIdle([this] { domain::counting::iv().goTo(2); });
        steps(c.after);
        c.open(app);
        domain::counting::iv().goTo(1);
        const Value first = domain::counting::iv().get(c.field);
        // Numeric fields are read as numbers, while text fields are trimmed and read with val.
        EXPECT_EQ(first.isNumber() ? first.num() : val(trim(first.text())).num(), c.value);
        domain::counting::iv().goTo(2);
        EXPECT_EQ(trim(iv().get("ARTNUM").text()), "5000");
        EXPECT_EQ(trim(iv().get("WGRUPP").text()), "");
        EXPECT_EQ(iv().get("IVSTK").num(), 10);
        EXPECT_EQ(iv().get("IVKOR").num(), 0);
        EXPECT_EQ(iv().recCount(), 2u);
    }
}

// A quantity typed with three decimals (_INVDECI 3) into the count entry, the correction and the new
// article's count is added to the record's exactly and rounded once into the field, where the sum
// of two doubles falls a hundredth short.
class TypedQuantities : public CountingTest {};

TEST_F(TypedQuantities, AreAddedToTheRecordExactly) {
    struct Case {
        const char* name;
        double ivstk, ivkor;  // the record's before
        std::function<void(DIDAVERO&)> open;
        std::vector<Step> keys;
        const char* field;   // written
        const char* stored;  // on the disk afterwards
    };
    const Case cases[] = {
        {"count entry", -0.1, 0, [](DIDAVERO& a) { a.ISCAN(2); }, {{"4711"}, {"2.675"}, key(Esc)}, "IVSTK", "2.58"},
        {"count entry onto 0.25",
         0.25,
         0,
         [](DIDAVERO& a) { a.ISCAN(2); },
         {{"4711"}, {"0.205"}, key(Esc)},
         "IVSTK",
         "0.46"},
        {"correction", 10, 0.25, [](DIDAVERO& a) { a.IVKORR(); }, {{"0.205"}}, "IVKOR", "0.46"},
        {"new article taking one over",
         -2,
         0,
         [this](DIDAVERO& a) {
             driver->answerMessageBox(ui::mb::IdYes);  // take the existing article over
             a.IVNEW();
         },
         {{"4711"}, key(ui::key::PgDn), {"2.675"}, key(F2)},
         "IVSTK",
         "0.68"},
    };
    domain::settings::setINVDECI(Value(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"4711", "Kaffee", 0, c.ivstk, c.ivkor, 1, 1.0}});
        domain::counting::iv().goTo(1);
        steps(c.keys);
        c.open(app);
        EXPECT_EQ(diskField(file(), 1, c.field), c.stored);
    }
}

// Tests of the location dialog, which sets lagort.
class Location : public CountingTest {};

// Enter on an empty entry is refused and the location is set to 0 even though it was 5. Then 7
// confirmed with Enter sets 7. A 9 typed without Enter and ended by Esc leaves it at 7.
TEST_F(Location, EnterSetsTheLocationAndAnEmptyEntryIsRefused) {
    open({{"1000"}});
    lagort = 5;
    driver->answerMessageBox(ui::mb::IdOk);
    steps({key(Enter), key(Esc)});
    app.LAGERORT();
    EXPECT_EQ(lagort, 0);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Lagerort muß angegeben werden!"));
    steps({{"7"}});
    app.LAGERORT();
    EXPECT_EQ(lagort, 7);
    steps({{"9", 0, false}, key(Esc)});
    app.LAGERORT();
    EXPECT_EQ(lagort, 7);
}

}  // namespace
}  // namespace korvan::counting::testing
