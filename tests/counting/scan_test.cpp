// The scan dialog with its lookup and the count entry, driven through the event queue with
// scanner-like input.
#include <functional>

#include "controls/xbpget.h"
#include "fixture.h"
#include "support/pooltables.h"
#include "tests/support/opentable.h"

namespace korvan::counting::testing {
using namespace korvan::domain::counting::testing;
namespace {

using ui::key::Enter;
using ui::key::Esc;

// Shares the CountingTest fixture as it stands, with its `open` records, `steps` queue, `driver`
// and `recordOf`/`field`/`diskField` helpers; the scan dialog is always entered through
// `app.ISCAN(2)`, except in the mode-one tests, which call `ISCAN(1)`.
class Scan : public CountingTest {};

TEST_F(Scan, AScanAndAQuantityAddToTheRecordTheMonitorAndTheDisk) {
    // The record for 4711 starts with IVSTK 3 and IZAEH 2 at a price of 2.5, so the scan of
    // quantity 5 can be traced: IVSTK 3 + 5 = 8, IZAEH 2 → 3, mond2 = 5 × 2.5 = 12.5 and mond1 =
    // 100 + 12.5 = 112.5.
    open({{"1000", "Anfang", 0, 0, 0, 0, 1.0}, {"4711", "Kaffee", 0, 3, 0, 2, 2.5}, {"5000", "Tee"}});
    // Non-zero start values show that the scan adds to mond1 instead of replacing it, and that
    // mond3 is left untouched when the article already had stock.
    app.monitor.mond1 = 100;
    app.monitor.mond3 = 7;
    // Code, then quantity, then Esc to leave the dialog when it asks for the next code; every
    // queued step must be used up or later tests inherit it.
    steps({{"4711"}, {"5"}, key(Esc)});
    app.ISCAN(2);

    const uint32_t rec = recordOf("4711", 0);
    EXPECT_EQ(field(rec, "IVSTK"), 8);
    EXPECT_EQ(field(rec, "IZAEH"), 3);
    EXPECT_DOUBLE_EQ(app.monitor.mond1, 112.5);
    EXPECT_DOUBLE_EQ(app.monitor.mond2, 12.5);
    EXPECT_EQ(app.monitor.mond3, 7);  // the article had stock before
    EXPECT_EQ(app.monitor.mond4, 1);
    ASSERT_EQ(app.monitor.amond.items().size(), 2u);
    // The newest monitor entry carries the article number and name padded, hence the trims, and as
    // its third item the new count number 3 (IZAEH after the scan).
    const Array& last = app.monitor.amond.items().back().items();
    EXPECT_EQ(trim(last[0].text()), "4711");
    EXPECT_EQ(trim(last[1].text()), "Kaffee");
    EXPECT_EQ(last[2].num(), 3);
    // The history file holds the list, and the count is on the disk while the file stays open.
    MemFileContent content;
    // The history is read back from disk, not from memory: exactly one variable, compared in upper
    // case so the file's spelling of CMONITOR does not matter.
    ASSERT_TRUE(readMemFile(start / "MONITOR.XPF", content).ok());
    ASSERT_EQ(content.vars.size(), 1u);
    EXPECT_EQ(upper(content.vars[0].first), "CMONITOR");
    EXPECT_EQ(content.vars[0].second.items().size(), 2u);
    // diskField reads the stored text, so the number format is checked too: IVSTK with two
    // decimals, IZAEH as a whole number.
    EXPECT_EQ(diskField(file(), rec, "IVSTK"), "8.00");
    EXPECT_EQ(diskField(file(), rec, "IZAEH"), "3");
    EXPECT_TRUE(driver->messages().empty());
    // After ISCAN returns, the status line no longer shows the scan caption and the main dialog is
    // enabled again, so the scan dialog restored both on exit.
    EXPECT_NE(cStatusText, cp(u8" Didavero erfassen"));
    EXPECT_TRUE(app.mainWindow.MDIALOG->isEnabled());
}

TEST_F(Scan, CodesTypedAheadAtScannerSpeedAreTakenWhole) {
    open({{"1000"}, {"4711"}, {"4712"}});
    // Everything queued at once, as a scanner and a quick hand type it: code, quantity, code,
    // quantity, Esc. Keys that arrive for the closed count entry's field reach the code field.
    driver->whenIdle([this] {
        driver->scan("4711");
        driver->scan("2");
        driver->scan("4712");
        driver->scan("3");
        driver->key(Esc);
    });
    app.ISCAN(2);
    // Each code got its own quantity: 2 went to 4711 and 3 to 4712, so no key was lost or given to
    // the wrong field.
    EXPECT_EQ(field(recordOf("4711", 0), "IVSTK"), 2);
    EXPECT_EQ(field(recordOf("4712", 0), "IVSTK"), 3);
}

TEST_F(Scan, KeysPostedToTheClosedCountEntryFieldReachTheCodeField) {
    open({{"4711"}, {"4712"}});
    // The first idle step scans 4711, which opens the count entry and moves the focus to its
    // quantity field; the second step then finds that field as the focus window.
    driver->whenIdle([this] { driver->scan("4711"); });
    driver->whenIdle([this] {
        // The quantity field has the focus; the next code is typed while it still exists.
        ui::Window* quantity = ui::Window::focusWindow();
        ASSERT_NE(quantity, nullptr);
        // After the quantity 4 is entered, the count entry closes, so the next keys and Enter,
        // posted to the closed quantity window, have to be passed on to the code field to count
        // 4712.
        driver->scan("4");
        for (char c : std::string("4712")) ui::postAppEvent(ui::event::Keyboard, Value(int(c)), {}, quantity);
        ui::postAppEvent(ui::event::Keyboard, Value(Enter), {}, quantity);
    });
    // The 6 is the quantity for 4712, whose code arrived through the redirected keys; the Esc then
    // ends the dialog.
    steps({{"6"}, key(Esc)});
    app.ISCAN(2);
    EXPECT_EQ(field(recordOf("4711", 0), "IVSTK"), 4);
    EXPECT_EQ(field(recordOf("4712", 0), "IVSTK"), 6);
}

TEST_F(Scan, RefusedQuantitiesKeepTheRecordAndSayWhy) {
    struct Case {
        double ivstk, ivkor;
        const char* quantity;
        double expected;
        const char8_t* text;  // empty: stored without a message
        const char8_t* title;
    } cases[] = {
        {5, 2, "-3", 2, u8"", u8""},
        {5, 2, "-4", 5, u8"Negativer Bestand ist nicht möglich!", u8"Bestands- Eingabe:"},
        {999990, 0, "9", 999999, u8"", u8""},
        {999990, 0, "10", 999990, u8"Mengen-Eingabe zu groß !", u8"Mengen-Eingabe:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        // Each case rebuilds the data folder from scratch, so a count stored in one case cannot
        // leak into the next.
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"4711", "Kaffee", 0, c.ivstk, c.ivkor, 1, 1.0}});
        const size_t before = driver->messages().size();
        // A case is a refusal exactly when its expected text is non-empty; only then are an OK
        // answer for the message box and an extra Esc queued.
        const bool refused = *c.text != 0;
        if (refused) driver->answerMessageBox(ui::mb::IdOk);
        steps({{"4711"}, {c.quantity}});
        // After a refusal the count entry is still open, so one Esc closes it and the second
        // closes the scan dialog.
        if (refused) steps({key(Esc)});
        steps({key(Esc)});
        app.ISCAN(2);
        EXPECT_EQ(field(1, "IVSTK"), c.expected);
        // IZAEH goes from 1 to 2 only when the quantity is stored; a refused entry does not count
        // as a count.
        EXPECT_EQ(field(1, "IZAEH"), refused ? 1 : 2);
        if (refused) {
            ASSERT_EQ(driver->messages().size(), before + 1);
            EXPECT_EQ(driver->messages().back().text, cp(c.text));
            EXPECT_EQ(driver->messages().back().title, cp(c.title));
        } else {
            EXPECT_EQ(driver->messages().size(), before);
        }
    }
}

TEST_F(Scan, DecimalQuantitiesKeepTheirSignAndMayReachTheCorrection) {
    struct Case {
        double ivstk, ivkor;
        const char* quantity;
        const char* stored;  // IVSTK on the disk afterwards
        bool refused;
    } cases[] = {
        {5, 0, "-.5", "4.50", false},
        {0.3, 0, "-0.10", "0.20", false},
        {1.3, 0.2, "-1.10", "0.20", false},
        {1.3, 0.2, "-1.11", "1.30", true},
    };
    // INVDECI 2 lets the quantity field take two decimals; the setting is made once, before the
    // loop, and holds for every case.
    domain::settings::setINVDECI(Value(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"4711", "Kaffee", 0, c.ivstk, c.ivkor, 1, 1.0}});
        const size_t before = driver->messages().size();
        if (c.refused) driver->answerMessageBox(ui::mb::IdOk);
        steps({{"4711"}, {c.quantity}});
        if (c.refused) steps({key(Esc)});
        steps({key(Esc)});
        app.ISCAN(2);
        // Checking the text on disk, for example "0.20", tests the stored value as written,
        // without comparing binary doubles.
        EXPECT_EQ(diskField(file(), 1, "IVSTK"), c.stored);
        EXPECT_EQ(diskField(file(), 1, "IZAEH"), c.refused ? "1" : "2");
        ASSERT_EQ(driver->messages().size(), before + (c.refused ? 1 : 0));
        if (c.refused) {
            EXPECT_EQ(driver->messages().back().text, cp(u8"Negativer Bestand ist nicht möglich!"));
        }
    }
}

TEST_F(Scan, TheCountEntryShowsItsTextsInTheDisplayCodePage) {
    struct Case {
        bool prices, gross;
        const char8_t* priceText;
    } cases[] = {
        {false, false, u8"Preise editieren ist ausgeschaltet "},
        {true, true, u8"Vk.Preis inclusive Steuer"},
        {true, false, u8"Vk.Preis zuzüglich Steuer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowUtf8(c.priceText));
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        domain::settings::setINVPREDI(Value(c.prices));
        open({{"4711", "Kaffee", 0, 3, 0, 2, 1.0}});
        domain::counting::iv().goTo(1);
        // STINK is written on record 1 after open and before the scan, so the count entry reads
        // the gross flag from the current record.
        domain::counting::iv().put("STINK", Value(c.gross));
        std::vector<std::string> missing;
        steps({{"4711"}});
        driver->whenIdle([&] {
            // IZAEH 2 makes this the third count and IVSTK 3 the quantity so far; every text is
            // converted by cp before it is looked up, so a text matches only if the dialog shows
            // it in the display code page.
            const char8_t* texts[] = {u8"Artikel:  4711 Kaffee",
                                      u8"3. Zählung   bisher  gezählte  Menge  =  3",
                                      u8"Menge:",
                                      u8"Eingabe gezählte Menge",
                                      u8"0 Etiketten gespeichert",
                                      c.priceText};
            for (const char8_t* utf8 : texts) {
                bool found = false;
                for (ui::Dialog* d : ui::Dialog::visibleDialogs())
                    if (ui::TestDriver::findByCaption(*d, cp(utf8))) found = true;
                if (!found) missing.push_back(narrowUtf8(utf8));
            }
            driver->key(Esc);
        });
        steps({key(Esc)});
        app.ISCAN(2);
        // Only the first missing text is reported, so that a failure names one caption.
        EXPECT_TRUE(missing.empty()) << (missing.empty() ? "" : missing.front());
    }
}

// The code field makes room for the count entry's article line (it stood over it) and comes back
// for the next code.
TEST_F(Scan, TheCodeFieldGivesWayToTheArticleLineWhileTheCountEntryRuns) {
    open({{"4711", "Kaffee", 0, 3, 0, 2, 1.0}});
    // The code field is recognised by its picture of thirteen '!' characters; the recursion
    // searches every child window of a dialog.
    std::function<controls::XBPGET*(ui::Window&)> codeField = [&](ui::Window& w) -> controls::XBPGET* {
        if (auto* f = dynamic_cast<controls::XBPGET*>(&w); f && f->Picture == "!!!!!!!!!!!!!") return f;
        for (const auto& child : w.children())
            if (controls::XBPGET* found = codeField(*child)) return found;
        return nullptr;
    };
    // Returns 1 or 0 for the first code field that is shown or hidden, and −1 if no visible dialog
    // has one, so a closed dialog is not mistaken for a hidden field.
    auto shown = [&] {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (controls::XBPGET* f = codeField(*d)) return f->widget()->isVisible() ? 1 : 0;
        return -1;
    };
    std::vector<int> seen;
    steps({{"4711"}});
    driver->whenIdle([&] {
        seen.push_back(shown());  // the count entry runs
        driver->key(Esc);
    });
    driver->whenIdle([&] {
        seen.push_back(shown());  // asked for the next code
        driver->key(Esc);
    });
    app.ISCAN(2);
    // Expected: hidden (0) while the count entry runs, visible (1) once the dialog asks for the
    // next code.
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST_F(Scan, AMissAsksToCreateAndClosesTheDialog) {
    open({{"4711"}});
    // The question is answered No and no Esc is queued: the miss itself ends the dialog.
    driver->answerMessageBox(ui::mb::IdNo);
    steps({{"999"}});
    app.ISCAN(2);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Suchbegriff = [999]  nicht gefunden!\r\rwollen sie den Artikel neu anlegen!"));
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Artikel Suche:"));
    // DefButton2 makes No the default answer of the create question.
    EXPECT_EQ(driver->messages()[0].style, ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2);
    EXPECT_EQ(domain::counting::iv().recCount(), 1u);
    EXPECT_FALSE(lFound);
    // The miss leaves no record behind, clears lFound and leaves no search text in the main
    // search.
    EXPECT_TRUE(app.mainSearch.cSeek.empty());
}

TEST_F(Scan, AMissAnsweredYesCreatesTheArticleWithTheCode) {
    open({{"4711"}});
    driver->answerMessageBox(ui::mb::IdYes);
    // Yes starts the creation with the code 999; F2 is the key queued for what follows it.
    steps({{"999"}, key(ui::key::F2)});
    app.ISCAN(2);
    ASSERT_EQ(domain::counting::iv().recCount(), 2u);
    EXPECT_EQ(recordOf("999", 0), 2u);
    // The new record 2 carries the code but IZAEH 0: creating it counts nothing.
    EXPECT_EQ(field(2, "IZAEH"), 0);
}

TEST_F(Scan, AShorterCodeDoesNotFindALongerNumber) {
    open({{"1234"}});
    driver->answerMessageBox(ui::mb::IdNo);
    steps({{"123"}});
    app.ISCAN(2);
    // The single message is the create question, so 123 did not match 1234 as a prefix.
    EXPECT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(field(1, "IVSTK"), 0);
}

TEST_F(Scan, StorageLocationsCountIntoTheArticlesRecordForTheLocation) {
    domain::settings::setINVLORT(Value(true));
    open({{"4711", "Kaffee", 2, 4, 0, 1, 1.0}, {"4711", "Kaffee", 7, 9, 0, 1, 1.0}, {"5000", "Tee", 0, 0, 0, 0, 1.0}});
    lagort = 5;
    // Location 5 has no record for 4711 (only 2 and 7), so the first scan copies one; the second
    // scan of 4711 counts into that copy, and 5000, which has no location, is used as it is.
    steps({{"4711"}, {"3"}, {"4711"}, {"2"}, {"5000"}, {"1"}, key(Esc)});
    app.ISCAN(2);
    ASSERT_EQ(domain::counting::iv().recCount(), 4u);  // one copy for location 5, none for the second scan
    const uint32_t copy = recordOf("4711", 5);
    // The copy is appended as record 4; its IVSTK is 3 + 2 = 5 and its IZAEH is 2 after two
    // counts, while the records at locations 2 and 7 keep 4 and 9.
    EXPECT_EQ(copy, 4u);
    EXPECT_EQ(field(copy, "IVSTK"), 5);
    EXPECT_EQ(field(copy, "IZAEH"), 2);
    EXPECT_EQ(field(copy, "IVKOR"), 0);
    EXPECT_EQ(field(recordOf("4711", 2), "IVSTK"), 4);
    EXPECT_EQ(field(recordOf("4711", 7), "IVSTK"), 9);
    // A record without location is taken over for the current one; no copy.
    EXPECT_EQ(recordOf("5000", 5), 3u);
    EXPECT_EQ(field(3, "IVSTK"), 1);
}

// A copy for the storage location the file refuses (opened for reading only, as without write
// rights on the server) is told in the scan dialog's own box: nothing is counted, no new article is
// offered, and the dialog ends as after a miss.
TEST_F(Scan, ACopyForTheLocationTheFileRefusesIsTold) {
    domain::settings::setINVLORT(Value(true));
    open({{"4711", "Kaffee", 2, 4, 0, 1, 1.0}});
    // The stocktaking area is closed and reopened on the same file read-only, and its orders are
    // attached again so that the lookup can still search by code.
    db::close(domain::stocktake::kStocktakingArea);
    ASSERT_TRUE(db::open(domain::stocktake::kStocktakingArea, file(), "IV", db::Share::Shared, true));
    ASSERT_TRUE(domain::stocktake::attachStocktakingOrders(domain::counting::iv(), data));
    lagort = 5;
    steps({{"4711"}});
    // Only the OK for the stop box is queued, with no Esc: the dialog must end by itself, and
    // idleStepsLeft 0 confirms the scan step was used.
    driver->answerMessageBox(ui::mb::IdOk);
    app.ISCAN(2);
    EXPECT_EQ(driver->idleStepsLeft(), 0);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_NE(driver->messages()[0].text.find(cp(u8"nur zum Lesen")), Bytes::npos) << driver->messages()[0].text;
    // Only the IconStop bits are compared, so other style bits are allowed.
    EXPECT_EQ(driver->messages()[0].style & ui::mb::IconStop, ui::mb::IconStop);
    // No copy was appended and record 1 keeps IVSTK 4 and IZAEH 1.
    EXPECT_EQ(domain::counting::iv().recCount(), 1u);
    EXPECT_EQ(field(1, "IVSTK"), 4);
    EXPECT_EQ(field(1, "IZAEH"), 1);
}

TEST_F(Scan, ModeOneCountsTheCurrentArticleAtTheCurrentLocation) {
    domain::settings::setINVLORT(Value(true));
    open({{"4711", "Kaffee", 2, 4, 0, 1, 1.0}});
    lagort = 5;
    domain::counting::iv().goTo(1);
    // Mode one asks for no code, so the only step is the quantity for the current record 1.
    steps({{"7"}});
    app.ISCAN(1);
    // Record 1 stands at location 2 while lagort is 5, so the 7 goes to the record for location 5
    // and record 1 keeps its 4.
    EXPECT_EQ(field(1, "IVSTK"), 4);
    EXPECT_EQ(field(recordOf("4711", 5), "IVSTK"), 7);
}

TEST_F(Scan, ModeOneCountsARowWithoutArticleNumber) {
    open({{"4711", "Kaffee", 0, 4}, {"", "ohne Nummer", 0, 1}});
    domain::counting::iv().goTo(2);
    steps({{"6"}});
    app.ISCAN(1);
    // Record 2 has no article number yet is counted: 1 + 6 = 7, and record 1 is untouched.
    EXPECT_EQ(diskField(file(), 2, "IVSTK"), "7.00");
    EXPECT_EQ(diskField(file(), 1, "IVSTK"), "4.00");
}

TEST_F(Scan, TheSecondCodeLinkCountsTheMainArticle) {
    struct Case {
        bool linkOn;
        const char* mainNumber;
        const char* counted;
    } cases[] = {{true, "A100", "A100"}, {false, "A100", "B200"}, {true, "X999", "B200"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.linkOn) + c.mainNumber);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        domain::settings::setINVEAN2(Value(c.linkOn));
        open({{c.mainNumber, "Haupt"}, {"B200", "Zweit", 0, 0, 0, 0, 0, "A100"}});
        steps({{"B200"}, {"4"}, key(Esc)});
        app.ISCAN(2);
        EXPECT_EQ(field(recordOf(c.counted, 0), "IVSTK"), 4);
        EXPECT_EQ(lLinked, std::string(c.counted) == "A100");
    }
}

TEST_F(Scan, TheTwentiethSaveStepReopensAndStaysOnTheCountedRecord) {
    open({{"1000"}, {"4711"}, {"5000"}});
    // Starting at 18, the two stored counts make the twentieth save step, which closes and reopens
    // the file and resets the counter to 0.
    nSaveCount = 18;
    ui::Browse* before = app.mainWindow.hBrowse;
    steps({{"4711"}, {"1"}, {"5000"}, {"2"}});
    driver->whenIdle([this] {
        // After the twentieth step: the file was closed and opened again, on the counted record.
        EXPECT_EQ(nSaveCount, 0);
        EXPECT_EQ(trim(domain::counting::iv().get("ARTNUM").text()), "5000");
        // The check runs during the dialog, before the Esc: the reopen has already happened while
        // the scan dialog still disables the main dialog.
        EXPECT_FALSE(app.mainWindow.MDIALOG->isEnabled());  // the scan dialog is still open over it
        driver->key(Esc);
    });
    app.ISCAN(2);
    // A new browse object shows that the main window's browse was built again by the reopen.
    EXPECT_NE(app.mainWindow.hBrowse, before);
    EXPECT_EQ(trim(domain::counting::iv().get("ARTNUM").text()), "5000");
    EXPECT_EQ(field(recordOf("5000", 0), "IVSTK"), 2);
    EXPECT_EQ(field(recordOf("4711", 0), "IVSTK"), 1);
    EXPECT_EQ(nSaveCount, 0);
}

TEST_F(Scan, F5AppendsALabelRequestToTheMerchandiseQueue) {
    // The label queue LLABEL.DBF is created in the merchandise folder with the columns the label
    // request writes.
    ASSERT_TRUE(db::Table::create(merch / "LLABEL.DBF", {{"KOPF", 'C', 30},
                                                         {"ARTBEZ", 'C', 50},
                                                         {"TEXT1", 'C', 50},
                                                         {"ARTNUM", 'C', 20},
                                                         {"PREIS", 'N', 10, 2},
                                                         {"EKPR", 'N', 10, 2},
                                                         {"MENGE", 'N', 5}}));
    open({{"4711", "Kaffee", 0, 0, 0, 0, 2.5}});
    domain::counting::iv().goTo(1);
    domain::counting::iv().put("PREIS", Value(4.99, 2));
    // Two F5 presses in the count entry, then Esc leaves the count entry without a quantity and
    // Esc ends the dialog.
    steps({{"4711"}, key(ui::key::F5), key(ui::key::F5), key(Esc), key(Esc)});
    app.ISCAN(2);
    EXPECT_EQ(field(1, "ETIKETT"), 2);
    // ETIKETT counts the two requests, and IZAEH stays 0 because no quantity was stored.
    EXPECT_EQ(field(1, "IZAEH"), 0);
    // Tables are closed first so that the queue is read again from disk, opened shared under the
    // alias CHK.
    db::closeAll();
    bool refused = false;
    auto ll = db::OpenForTests::open(merch / "LLABEL.DBF", db::Share::Shared, true, "CHK", refused);
    ASSERT_TRUE(ll);
    // One request per key; what a request holds is the domain's (tests/domain/counting).
    EXPECT_EQ(ll->recCount(), 2u);
}

TEST_F(Scan, F5FindsTheLabelQueueInAMerchandiseFolderWithUmlauts) {
    // The setting is code page 850 text, the folder's name on the disk UTF-8.
    const fs::path folder = root / u8"Warenwirtschaft Größe";
    fs::create_directories(folder);
    // The setting holds the folder path converted from UTF-8 to code page 850; F5 must turn it
    // back to find the folder on disk.
    domain::settings::setINVQUELL(Value(utf8ToCp850(folder.u8string())));
    ASSERT_TRUE(db::Table::create(folder / "LLABEL.DBF", {{"KOPF", 'C', 30},
                                                          {"ARTBEZ", 'C', 50},
                                                          {"TEXT1", 'C', 50},
                                                          {"ARTNUM", 'C', 20},
                                                          {"PREIS", 'N', 10, 2},
                                                          {"EKPR", 'N', 10, 2},
                                                          {"MENGE", 'N', 5}}));
    open({{"4711", "Kaffee"}});
    steps({{"4711"}, key(ui::key::F5), key(Esc), key(Esc)});
    app.ISCAN(2);
    // No message means the queue was found; one request with article 4711 landed in it.
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_EQ(field(1, "ETIKETT"), 1);
    db::closeAll();
    bool refused = false;
    auto ll = db::OpenForTests::open(folder / "LLABEL.DBF", db::Share::Shared, true, "CHK", refused);
    ASSERT_TRUE(ll);
    ASSERT_EQ(ll->recCount(), 1u);
    ll->goTo(1);
    EXPECT_EQ(trim(ll->get("ARTNUM").text()), "4711");
}

TEST_F(Scan, F5WithoutTheLabelQueueSaysSoAndCountingGoesOn) {
    open({{"4711"}});
    driver->answerMessageBox(ui::mb::IdOk);
    // The OK answers the missing-file message; the count entry stays open, so the 3 is still
    // stored as the quantity.
    steps({{"4711"}, key(ui::key::F5), {"3"}, key(Esc)});
    app.ISCAN(2);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Etiketten Datei nicht gefunden!"));
    EXPECT_EQ(field(1, "ETIKETT"), 0);
    EXPECT_EQ(field(1, "IVSTK"), 3);
    // The request neither creates the queue nor counts a label.
    EXPECT_FALSE(fs::exists(merch / "LLABEL.DBF"));
}

TEST_F(Scan, APoolArticleOpensTheCountEntryOnce) {
    open({{"1000"}});
    domain::settings::setINVAUTOA(Value(true));
    domain::settings::setINVGHART(Value(true));
    domain::settings::setINVGHOWN(Value(false));
    domain::pool::testing::writePool(data, {domain::pool::testing::gh("777", "Pool-Artikel")});
    // One quantity for the new article, then the dialog waits for the next code: no second entry.
    steps({{"777"}, {"2"}});
    bool waitingForCode = false;
    driver->whenIdle([&] {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (ui::TestDriver::findByCaption(*d, cp(u8"Artikel wählen"))) waitingForCode = true;
        driver->key(Esc);
    });
    app.ISCAN(2);
    EXPECT_TRUE(waitingForCode);
    // The pool article 777 was appended as the second record, counted once with 2.
    EXPECT_EQ(domain::counting::iv().recCount(), 2u);
    const uint32_t rec = recordOf("777", 0);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(field(rec, "IVSTK"), 2);
    EXPECT_EQ(field(rec, "IZAEH"), 1);
}

// The lookup answers what it found: the record, its storage location, whether it was linked to a
// main article or created from the pool and whether the count entry has run for it. Which record
// the lookup finds for a code and a storage location is the domain's
// (tests/domain/counting/scans_test.cpp); here: what EANSEEK makes of it.
TEST_F(Scan, TheLookupAnswersWhatItFound) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        bool locations, link, autoNew;
        const char* code;
        bool found;
        uint32_t record;
        double location;
        bool linked, fromPool;
    };
    // Expected answers: a plain hit is record 2; the copy for location 5 is appended as record 2
    // with location 5; the link answers the main record 1; the pool article is appended as record
    // 2; a miss answers record 0.
    const Case cases[] = {
        {"plain", {{"1000"}, {"4711"}}, false, false, false, "4711", true, 2, 0, false, false},
        {"copied for the location", {{"4711", "Kaffee", 2}}, true, false, false, "4711", true, 2, 5, false, false},
        {"linked",
         {{"A100", "Haupt"}, {"B200", "Zweit", 0, 0, 0, 0, 0, "A100"}},
         false,
         true,
         false,
         "B200",
         true,
         1,
         0,
         true,
         false},
        {"from the pool", {{"1000"}}, false, false, true, "777", true, 2, 0, false, true},
        {"missed", {{"4711"}}, false, false, false, "999", false, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty data folder, and the pool is written before open so that
        // open can see it.
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        domain::settings::setINVLORT(Value(c.locations));
        domain::settings::setINVEAN2(Value(c.link));
        domain::settings::setINVAUTOA(Value(c.autoNew));
        domain::settings::setINVGHART(Value(c.autoNew));
        domain::settings::setINVGHOWN(Value(false));
        // lagort 5 only when locations are on; otherwise 0, as the expected locations of the other
        // cases show.
        lagort = c.locations ? 5 : 0;
        if (c.autoNew) domain::pool::testing::writePool(data, {domain::pool::testing::gh("777", "Pool-Artikel")});
        open(c.recs);
        // EANSEEK needs a panel to run the count entry on; a Static on the main dialog's drawing
        // area plays that part and is destroyed at the end of each case.
        auto* panel = new ui::Static(app.mainWindow.MDIALOG->drawingArea(), {0, 0}, {344, 186});
        // Only the pool case runs the count entry, so only it gets the quantity 2 queued; the miss
        // gets a No for the create question.
        if (c.autoNew) steps({{"2"}});
        if (!c.found) driver->answerMessageBox(ui::mb::IdNo);
        const ScanLookup answer = app.EANSEEK(nullptr, c.code, panel);
        EXPECT_EQ(answer.found, c.found);
        EXPECT_EQ(lFound, c.found) << "the flag follows the answer";
        EXPECT_EQ(answer.record, c.record);
        if (c.found) {
            EXPECT_EQ(domain::counting::iv().recNo(), c.record);
        }
        EXPECT_EQ(answer.location, c.location);
        EXPECT_EQ(answer.linked, c.linked);
        EXPECT_EQ(answer.fromPool, c.fromPool);
        // The count entry runs for the pool case only, so countEntryRan equals fromPool in every
        // case.
        EXPECT_EQ(answer.countEntryRan, c.fromPool);
        if (c.fromPool) {
            EXPECT_EQ(field(c.record, "IVSTK"), 2) << "the count entry ran on the panel";
        }
        panel->destroy();
    }
    // An empty code looks nothing up: the answer is the one that stands.
    for (bool standing : {true, false}) {
        // A blank code answers with lFound as it stands, whichever way it was set, because no
        // lookup takes place.
        lFound = standing;
        EXPECT_EQ(app.EANSEEK(nullptr, "   ", nullptr).found, standing);
    }
}

TEST_F(Scan, TheTitleNamesTheLocationAndTheOrderOfTheLastHit) {
    struct Case {
        bool locations;
        double order;
        const char8_t* title;
    } cases[] = {{false, 1, u8" Didavero erfassen:        ohne Lager-Ort 1"},
                 {true, 2, u8" Didavero erfassen:         Lager-Ort = 3 2"}};
    for (const Case& c : cases) {
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        domain::settings::setINVLORT(Value(c.locations));
        open({{"1000"}});
        lagort = 3;
        nSeekOrder = c.order;
        // A single Esc closes the dialog at once; the title is read from the driver's record of
        // dialog titles.
        steps({key(Esc)});
        app.ISCAN(2);
        EXPECT_EQ(driver->dialogTitles().back(), cp(c.title));
    }
}

}  // namespace
}  // namespace korvan::counting::testing
