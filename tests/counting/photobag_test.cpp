// Photo-bag counting: which bag numbers count, the list of the last 17, deleting, the start values
// and what survives the end of the dialog and a restart.
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "controls/xbpget.h"
#include "counting/photobag.h"
#include "fixture.h"
#include "platform/core/date.h"
#include "platform/ui/events.h"
#include "support/captions.h"
#include "support/filebytes.h"

namespace korvan::counting::testing {
using namespace korvan::domain::counting::testing;
namespace {

using ui::key::Esc;
using ui::key::F2;
using ui::key::F8;
using ui::key::Tab;

class PhotoBags : public CountingTest {
protected:
    void TearDown() override {
        domain::counting::erasePhotoBagVariables();
        CountingTest::TearDown();
    }
    // The six variables as the file holds them now.
    void reload() { ASSERT_TRUE(domain::counting::loadPhotoBags(domain::counting::photoBagFile()).ok()); }
    std::vector<Bytes> lines() {
        std::vector<Bytes> out;
        for (const Value& v : memvars().get("_EAI_1").items()) out.push_back(v.text());
        return out;
    }
    double num(const char* name) { return memvars().number(name); }
    // Runs the dialog with the steps queued before.
    void run() {
        EANFINV(app.mainWindow.MDIALOG);
        EXPECT_EQ(driver->idleStepsLeft(), 0);
    }
};

// Which numbers count and their lines are the domain's (tests/domain/counting/photobags_test.cpp);
// here: a bag that counts reaches the file at once, one that does not is told and saves nothing.
TEST_F(PhotoBags, ABagIsSavedAtOnceAndAWrongNumberIsTold) {
    struct Case {
        const char* bag;
        bool counts;
        double value;
    };
    const Case cases[] = {
        {"2000000012344", true, 12.34}, {"200000001234", false, 0},  // twelve digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bag);
        std::filesystem::remove(start / "EANFINV.XPF");
        if (!c.counts) driver->answerMessageBox(ui::mb::IdOk);
        const std::size_t before = driver->messages().size();
        steps({{c.bag}, key(Esc)});
        run();
        EXPECT_EQ(driver->messages().size(), before + (c.counts ? 0 : 1));
        if (!c.counts) {
            EXPECT_EQ(driver->messages().back().text, cp(u8"Taschen-Nummer ist ungültig! "));
            EXPECT_EQ(driver->messages().back().title, cp(u8"Fehler:"));
            EXPECT_EQ(driver->messages().back().style, 32);
            EXPECT_FALSE(std::filesystem::exists(start / "EANFINV.XPF"));
            continue;
        }
        reload();
        EXPECT_EQ(num("_EAI_MENG"), 1);
        EXPECT_DOUBLE_EQ(num("_EAI_SUM"), c.value);
        EXPECT_EQ(lines().front(), domain::counting::bagLine(c.bag, c.value));
        EXPECT_EQ(lines()[1], "-");
    }
    // An empty entry does nothing.
    steps({{""}, key(Esc)});
    run();
    EXPECT_FALSE(memvars().has("_EAI_SUM"));  // the variables end with the dialog
}

TEST_F(PhotoBags, DeletingAsksTwiceAndLeavesEmptyLines) {
    steps({{"2000000012344"}});
    driver->answerMessageBox(ui::mb::IdYes);
    driver->answerMessageBox(ui::mb::IdNo);  // second question declined: nothing changes
    steps({key(F8), key(Esc)});
    run();
    reload();
    EXPECT_EQ(num("_EAI_MENG"), 1);
    ASSERT_EQ(driver->messages().size(), 2u);
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Wollen Sie wirklich alle Werte löschen ?"));
    EXPECT_EQ(driver->messages()[1].text, cp(u8"Sind Sie sicher, alle Werte löschen ?"));
    EXPECT_EQ(driver->messages()[1].title, cp(u8"Taschen-Didavero löschen:"));
    EXPECT_EQ(driver->messages()[1].style, 4 + 16 + 256);

    memvars().set("_EAI_2", Value(korvan::stod("20200101")));
    domain::counting::savePhotoBags(domain::counting::photoBagFile());
    driver->answerMessageBox(ui::mb::IdYes);
    driver->answerMessageBox(ui::mb::IdYes);
    steps({key(F8), key(Esc)});
    run();
    EXPECT_EQ(driver->dialogTitles().back(), cp(u8"Foto-Taschen Didavero vom: 01.01.2020"));
    reload();
    EXPECT_EQ(lines(), std::vector<Bytes>(17, ""));
    EXPECT_EQ(num("_EAI_MENG") + num("_EAI_SUM") + num("_EAI_S1") + num("_EAI_S2"), 0);
    EXPECT_EQ(memvars().date("_EAI_2"), today());
}

TEST_F(PhotoBags, StartValuesAreSavedWhenTakenOverAndSurviveARestart) {
    steps({key(F2), {"5", 0, false}, key(Tab), key(F2), {"2000000001000"}, key(Esc)});
    run();
    reload();
    EXPECT_EQ(num("_EAI_S1"), 5);
    EXPECT_EQ(num("_EAI_MENG"), 1);
    // A restart of the dialog shows the totals from the file; start values taken over and the
    // dialog left at once are kept as well.
    domain::counting::erasePhotoBagVariables();
    steps({key(F2), {"7", 0, false}, key(F2), key(Esc)});
    run();
    reload();
    EXPECT_EQ(num("_EAI_S1"), 7);
    EXPECT_DOUBLE_EQ(num("_EAI_SUM"), 1.00);
}

// The dialog's entry fields in creation order: start quantity, start value, bag number, total
// quantity, total value.
void entryFields(ui::Window& w, std::vector<controls::XBPGET*>& out) {
    if (auto* f = dynamic_cast<controls::XBPGET*>(&w)) out.push_back(f);
    for (const auto& c : w.children()) entryFields(*c, out);
}

TEST_F(PhotoBags, StartValuesShowInTheTotals) {
    std::vector<Bytes> totals;
    bool bagEnabledInStartMode = true;
    steps({key(F2), {"5", 0, false}});
    driver->whenIdle([&] {
        std::vector<controls::XBPGET*> f;
        entryFields(*ui::Dialog::visibleDialogs().back(), f);
        ASSERT_EQ(f.size(), 5u);
        bagEnabledInStartMode = f[2]->isEnabled();
        driver->key(Tab);
    });
    steps({{"40", 0, false}, key(F2)});
    driver->whenIdle([&] {
        std::vector<controls::XBPGET*> f;
        entryFields(*ui::Dialog::visibleDialogs().back(), f);
        totals = {alltrim(f[3]->text()), alltrim(f[4]->text())};
        driver->key(Esc);
    });
    run();
    EXPECT_FALSE(bagEnabledInStartMode);
    EXPECT_EQ(totals, (std::vector<Bytes>{"5", "40.00"}));
    reload();
    EXPECT_DOUBLE_EQ(num("_EAI_S2"), 40);
}

TEST_F(PhotoBags, TheOpenedDialogShowsTheStartValuesAndTotalsOfTheFile) {
    domain::counting::loadPhotoBags(domain::counting::photoBagFile());
    memvars().set("_EAI_S1", Value(5.0, 0));
    memvars().set("_EAI_S2", Value(40.0, 2));
    domain::counting::countBag("2000000012344");
    ASSERT_TRUE(domain::counting::savePhotoBags(domain::counting::photoBagFile()).ok());
    domain::counting::erasePhotoBagVariables();
    std::vector<Bytes> shown;
    driver->whenIdle([&] {
        std::vector<controls::XBPGET*> f;
        entryFields(*ui::Dialog::visibleDialogs().back(), f);
        for (controls::XBPGET* e : f) shown.push_back(alltrim(e->text()));
        driver->key(Esc);
    });
    run();
    // Start quantity, start value, the empty bag number, total quantity and total value.
    EXPECT_EQ(shown, (std::vector<Bytes>{"5", "40.00", "", "6", "52.34"}));
}

TEST_F(PhotoBags, TheSumsShowThePhotoBagValue) {
    open({{"4711", "Kaffee", 0, 2, 0, 1, 1.0}});
    domain::counting::loadPhotoBags(domain::counting::photoBagFile());
    domain::counting::countBag("2000000012344");
    memvars().set("_EAI_S2", Value(10.0, 2));
    ASSERT_TRUE(domain::counting::savePhotoBags(domain::counting::photoBagFile()).ok());
    domain::counting::erasePhotoBagVariables();
    Bytes value;
    driver->whenIdle([&] {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (ui::TestDriver::findByCaption(*d, cp(u8"Vk. Wert Fototaschen:"))) {
                // The row's value follows its label.
                const std::vector<Bytes> captions = korvan::testing::captionsBelow(*d);
                const auto label = std::find(captions.begin(), captions.end(), cp(u8"Vk. Wert Fototaschen:"));
                if (label != captions.end() && label + 1 != captions.end()) value = alltrim(*(label + 1));
            }
        driver->key(Esc);
    });
    app.ISUMMS(false);
    EXPECT_EQ(value, "22.34");
}

// The dialog's value of the bags is the figure the sums window shows for the same file: one exact sum
// of the bags and the start value, rounded once, in every place the dialog's field shows whole (nine:
// up to 999999.99; beyond, stars and never a cut figure). Before, a start value of 10.00 with bags
// of 99,999.99 showed "*****.**" in the dialog and 100009.99 in the sums window, and a start value of
// 0.205 with bags of 0.25 showed 0.45 and 0.46.
TEST_F(PhotoBags, TheDialogShowsTheValueTheSumsShow) {
    open({{"4711", "Kaffee", 0, 2, 0, 1, 1.0}});
    struct Case {
        Value bags, start;
        const char* inSums;
        const char* inDialog;
    };
    const Case cases[] = {
        {Value(99999.99, 2), Value(10.0, 2), "100009.99", "100009.99"},
        {Value(0.25, 2), Value(0.205, 3), "0.46", "0.46"},
        {Value(0.1, 2), Value(0.2, 2), "0.30", "0.30"},
        {Value(999999.98, 2), Value(0.005, 3), "999999.99", "999999.99"},
        {Value(999999.99, 2), Value(0.005, 3), "1000000.00", "******.**"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inSums);
        domain::counting::loadPhotoBags(domain::counting::photoBagFile());
        domain::counting::countBag("2000000000000");
        memvars().set("_EAI_SUM", c.bags);
        memvars().set("_EAI_S2", c.start);
        ASSERT_TRUE(domain::counting::savePhotoBags(domain::counting::photoBagFile()).ok());
        domain::counting::erasePhotoBagVariables();
        Bytes inDialog;
        driver->whenIdle([&] {
            std::vector<controls::XBPGET*> f;
            entryFields(*ui::Dialog::visibleDialogs().back(), f);
            ASSERT_EQ(f.size(), 5u);
            inDialog = alltrim(f[4]->text());
            driver->key(Esc);
        });
        run();
        Bytes inSums;
        driver->whenIdle([&] {
            for (ui::Dialog* d : ui::Dialog::visibleDialogs())
                if (ui::TestDriver::findByCaption(*d, cp(u8"Vk. Wert Fototaschen:"))) {
                    const std::vector<Bytes> captions = korvan::testing::captionsBelow(*d);
                    const auto label = std::find(captions.begin(), captions.end(), cp(u8"Vk. Wert Fototaschen:"));
                    if (label != captions.end() && label + 1 != captions.end()) inSums = alltrim(*(label + 1));
                }
            driver->key(Esc);
        });
        app.ISUMMS(false);
        EXPECT_EQ(inSums, c.inSums);
        EXPECT_EQ(inDialog, c.inDialog);
        domain::counting::erasePhotoBagVariables();
    }
}

// A damaged EANFINV.XPF (cut short, or its bytes changed) is said in the sums window with the text
// and title the photo-bag dialog says it with, and no photo-bag value is shown: neither 0 nor what
// the program held from an earlier file.
TEST_F(PhotoBags, TheSumsSayADamagedFileAsTheDialogDoes) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
    };
    const Case cases[] = {
        {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
        {"a byte changed", [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x20; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open({{"4711", "Kaffee", 0, 2, 0, 1, 1.0}});
        domain::counting::loadPhotoBags(domain::counting::photoBagFile());
        domain::counting::countBag("2000000012344");
        ASSERT_TRUE(domain::counting::savePhotoBags(domain::counting::photoBagFile()).ok());
        std::string bytes = korvan::testing::fileBytes(start / "EANFINV.XPF");
        c.spoil(bytes);
        std::ofstream(start / "EANFINV.XPF", std::ios::binary | std::ios::trunc) << bytes;
        // What an earlier file left in the program: the photo-bag value shown before the damage.
        memvars().set("_EAI_SUM", Value(12.75, 2));
        memvars().set("_EAI_S2", Value(0.0, 2));

        driver->answerMessageBox(ui::mb::IdOk);
        steps({key(Esc)});
        run();
        ASSERT_FALSE(driver->messages().empty());
        const ui::ShownMessage told = driver->messages().back();
        EXPECT_EQ(told.title, cp(u8"Fehler:"));

        memvars().set("_EAI_SUM", Value(12.75, 2));
        memvars().set("_EAI_S2", Value(0.0, 2));
        const std::size_t before = driver->messages().size();
        bool row = false;
        driver->answerMessageBox(ui::mb::IdOk);
        driver->whenIdle([&] {
            for (ui::Dialog* d : ui::Dialog::visibleDialogs())
                if (ui::TestDriver::findByCaption(*d, cp(u8"Vk. Wert Fototaschen:"))) row = true;
        });
        steps({key(Esc)});
        app.ISUMMS(false);
        EXPECT_FALSE(row) << "no photo-bag value from a damaged file";
        ASSERT_EQ(driver->messages().size(), before + 1) << "the sums window says the damage";
        EXPECT_EQ(driver->messages().back().text, told.text);
        EXPECT_EQ(driver->messages().back().title, told.title);
        EXPECT_EQ(driver->messages().back().style, told.style);
    }
}

}  // namespace
}  // namespace korvan::counting::testing
