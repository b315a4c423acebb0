// The article edit dialog of the evaluation screen: what is written when, the stock line, the
// limits of the two count fields, and the read-only variant.
#include <fstream>

#include "controls/xbpget.h"
#include "counting/articledialog.h"
#include "fixture.h"
#include "platform/ui/events.h"
#include "support/command.h"

namespace korvan::counting::testing {
using namespace korvan::domain::counting::testing;
namespace {

using ui::key::Enter;
using ui::key::Esc;
using ui::key::F2;
using ui::key::PgDn;
using ui::key::Tab;
using ui::key::Up;

// Position of the counted-quantity control in the dialog's edit list, counted from 1 as control()
// expects.
constexpr int kCountedControl = 13;

class ArticleEditTest : public CountingTest {
protected:
    // Opens the counting file with one article, stands on record 1 and sets the four monitor
    // counters to a sum of 100. Tests can then check that the dialog leaves the counters
    // untouched.
    void openRecord() {
        open({{"4711", "Kaffee", 0, 12, 2, 3, 1.5}});
        domain::counting::iv().goTo(1);
        app.monitor.mond1 = 10;
        app.monitor.mond2 = 20;
        app.monitor.mond3 = 30;
        app.monitor.mond4 = 40;
    }
    // Converts the 1-based control number to the 0-based index of the edit list. at() throws past
    // the end, and dynamic_cast gives null if that entry is not an XBPGET.
    controls::XBPGET* control(int n) { return dynamic_cast<controls::XBPGET*>(editList().at(std::size_t(n - 1))); }
    // Notes the stock line of the open dialog.
    void noteStock() {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs()) findStock(*d);
    }
    // Searches the window tree depth-first for a Static whose caption begins with "Bestand: =  "
    // (rfind at 0 tests a prefix). The last match found is kept.
    void findStock(ui::Window& w) {
        if (auto* s = dynamic_cast<ui::Static*>(&w); s && s->caption().rfind("Bestand: =  ", 0) == 0)
            stock = s->caption();
        for (const auto& c : w.children()) findStock(*c);
    }
    Bytes stock;
};

// Each case types into the focused first field, the product group. Leaving a field with Tab or
// Enter writes it at once, so the later Esc cannot undo it. Esc without leaving drops the typing.
// F2 also writes the field still being edited.
TEST_F(ArticleEditTest, WhatIsWrittenAndWhen) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
        const char* group;  // WGRUPP afterwards
        const char* code2;  // EANCD2 afterwards
    };
    const Case cases[] = {
        {"Tab then Esc keeps", {{"WG9", 0, false}, key(Tab), {"E2", 0, false}, key(Esc)}, "WG9", ""},
        {"Esc alone drops", {{"WG9", 0, false}, key(Esc)}, "", ""},
        {"Enter keeps", {{"WG9", 0, false}, key(Enter), key(Esc)}, "WG9", ""},
        {"F2 writes all", {{"WG9", 0, false}, key(Tab), {"E2", 0, false}, key(F2)}, "WG9", "E2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openRecord();
        steps(c.keys);
        // true selects the editable variant. The call returns once the scripted keys have ended
        // the dialog.
        app.AWSHOW(Value(true));
        EXPECT_EQ(trim(domain::counting::iv().get("WGRUPP").text()), c.group);
        EXPECT_EQ(trim(domain::counting::iv().get("EANCD2").text()), c.code2);
        // Whatever the keys, the dialog keeps the record pointer, the counts and the monitor sum.
        // No idle steps left means every scripted key was used.
        EXPECT_EQ(domain::counting::iv().recNo(), 1u);
        EXPECT_EQ(domain::counting::iv().get("IZAEH").num(), 3);
        EXPECT_EQ(domain::counting::iv().get("IVSTK").num(), 12);
        EXPECT_EQ(app.monitor.mond1 + app.monitor.mond2 + app.monitor.mond3 + app.monitor.mond4, 100);
        EXPECT_EQ(driver->idleStepsLeft(), 0);
        // Closing all tables lets the next openRecord start from a fresh file.
        db::closeAll();
    }
    // Every case ran the editable variant, so the last dialog title is the edit title.
    EXPECT_EQ(driver->dialogTitles().back(), " Artikel-Edit:");
}

// The stock line shows IVSTK less IVKOR with the INVDECI decimals. At opening it reads 12 − 2 =
// 10.00, and after the correction of 5 it reads 12 − 5 = 7.00. Enter in the correction field
// writes it at once and moves the focus round to the first control.
TEST_F(ArticleEditTest, EnterShowsTheStockAndWritesTheCorrection) {
    domain::settings::setINVDECI(Value(2));
    openRecord();
    Bytes opened;
    bool onFirst = false;
    // The idle callbacks run in the order given, one each time the dialog waits for input.
    driver->whenIdle([&] {
        noteStock();
        opened = stock;
        EXPECT_TRUE(control(2)->hasFocus());
        driver->key(PgDn);  // to the correction, cursor on its first place
    });
    driver->whenIdle([&] {
        driver->type("5");
        driver->key(Enter);
    });
    driver->whenIdle([&] {
        noteStock();
        onFirst = control(1)->hasFocus();
        EXPECT_EQ(domain::counting::iv().get("IVKOR").num(), 5);  // written at once
        driver->key(Esc);
    });
    app.AWSHOW(Value(true));
    EXPECT_EQ(opened, "Bestand: =  10.00");
    EXPECT_EQ(stock, "Bestand: =  7.00");
    EXPECT_TRUE(onFirst);
    EXPECT_EQ(domain::counting::iv().get("IVKOR").num(), 5);
    EXPECT_EQ(domain::counting::iv().get("IZAEH").num(), 3);
}

TEST_F(ArticleEditTest, ACountTooLargeForItsFieldIsRefusedAndNothingIsWritten) {
    domain::settings::setINVDECI(Value(0));  // nine integer places in the picture, six in the field
    openRecord();
    // Two answers are queued: one for the refused count and one for the refused F2.
    driver->answerMessageBox(ui::mb::IdOk);
    driver->answerMessageBox(ui::mb::IdOk);
    bool stayed = false;
    driver->whenIdle([&] {
        driver->type("WG9");  // the product group, not left
        driver->key(PgDn);    // the correction, without writing
    });
    driver->whenIdle([&] { driver->key(Up); });  // the counted quantity
    driver->whenIdle([&] {
        // Seven integer digits fit the picture but not the field, so Tab is refused and the focus
        // stays on the counted quantity.
        driver->type("1234567");
        driver->key(Tab);
    });
    driver->whenIdle([&] {
        stayed = control(kCountedControl)->hasFocus();
        driver->key(F2);
    });
    driver->whenIdle([&] { driver->key(Esc); });
    app.AWSHOW(Value(true));
    ASSERT_EQ(driver->messages().size(), 2u);
    EXPECT_EQ(driver->messages()[0].text, cp(u8" Maximale Länge mit  [ 1234567 ]  überschritten!"));
    EXPECT_EQ(driver->messages()[0].title, "Info:");
    EXPECT_EQ(driver->messages()[0].style, 65600);
    EXPECT_TRUE(stayed);
    // The product group typed earlier was never left, and the refused F2 did not write it either.
    EXPECT_EQ(domain::counting::iv().get("IVSTK").num(), 12);
    EXPECT_EQ(trim(domain::counting::iv().get("WGRUPP").text()), "");  // F2 refused wrote nothing
    EXPECT_NE(std::find(driver->sounds().begin(), driver->sounds().end(), "wave ZAVO3.WAV"), driver->sounds().end());
}

TEST_F(ArticleEditTest, CountFieldLimitsAndStockLine) {
    const std::pair<const char*, bool> limits[] = {{"999999.99", true}, {"999999.994", true}, {"999999.995", false},
                                                   {"1000000", false},  {"-99999.99", true},  {"-99999.995", false},
                                                   {"-100000", false},  {"0", true}};
    for (auto [n, fits] : limits) EXPECT_EQ(fitsCountField(Decimal::ofField(n, 0)), fits) << n;
    EXPECT_EQ(stockText("    12.00", "     2.00"), "Bestand: =  10.00");
    EXPECT_EQ(stockText("        5", "        7"), "Bestand: =  -2");
    EXPECT_EQ(stockText("   12.5", ""), "Bestand: =  12.5");
}

// Closing the window writes nothing typed so far and puts the Close event back on the application
// queue, so the main window closes as well.
TEST_F(ArticleEditTest, TheClosedWindowWritesNothingAndPassesTheCloseOn) {
    openRecord();
    driver->whenIdle([&] {
        driver->type("WG9");
        ASSERT_FALSE(ui::Dialog::visibleDialogs().empty());
        driver->close(*ui::Dialog::visibleDialogs().back());
    });
    app.AWSHOW(Value(true));
    EXPECT_EQ(trim(domain::counting::iv().get("WGRUPP").text()), "");
    const auto next = ui::nextAppEvent();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->code, ui::event::Close);
}

// The stored record must be a dBASE file that dbfread decodes as cp850. The code-page byte of
// ARTBEZ comes back as UTF-8, IVSTK stays 12, IVKOR becomes the 4 typed after PgDn, and IZAEH
// stays 3.
TEST_F(ArticleEditTest, TheSavedRecordIsReadByDbfread) {
    openRecord();
    domain::counting::iv().put("ARTBEZ", Value(Bytes("K\x84sebrot")));
    steps({{"WG9", 0, false}, key(PgDn), {"4", 0, false}, key(F2)});
    app.AWSHOW(Value(true));
    const fs::path py = root / "read.py";
    std::ofstream(py) << "import sys\nfrom dbfread import DBF\n"
                         "for r in DBF(sys.argv[1], encoding='cp850'):\n"
                         "    print('%s|%s|%s|%.2f|%.2f|%d' % (r['ARTNUM'].strip(), r['ARTBEZ'].strip(), "
                         "r['WGRUPP'].strip(), r['IVSTK'], r['IVKOR'], r['IZAEH']))\n";
    EXPECT_EQ(korvan::testing::runPython({py.string(), file().string()}), "4711|K\xC3\xA4sebrot|WG9|12.00|4.00|3\n");
}

// In the variant with false no control is editable. Enter only moves the focus, and any other key
// ends the dialog without writing.
TEST_F(ArticleEditTest, TheReadOnlyVariantMovesOnWithEnterAndWritesNothing) {
    openRecord();
    bool movedToFirst = false;
    driver->whenIdle([&] {
        EXPECT_FALSE(control(2)->editable());
        driver->key(Enter);
    });
    driver->whenIdle([&] {
        movedToFirst = control(1)->hasFocus();
        driver->key(F2);  // no saving here: any key but Enter ends
    });
    app.AWSHOW(Value(false));
    EXPECT_TRUE(movedToFirst);
    EXPECT_EQ(driver->dialogTitles().back(), " Artikel-Info");
    EXPECT_EQ(trim(domain::counting::iv().get("WGRUPP").text()), "");
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

}  // namespace
}  // namespace korvan::counting::testing
