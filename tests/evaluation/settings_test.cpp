// The evaluation settings dialog by keys and buttons over the dozen records: what F2, PgDn, Up,
// Esc and the close button save, the bindings' widths, adding to the library and the picker.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "controls/xbpget.h"
#include "domain/evaluation/conditions.h"
#include "domain/evaluation/evaluation.h"
#include "domain/evaluation/fixture.h"
#include "evaluation/settings.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"

namespace korvan::evaluation::testing {
using namespace korvan::domain::evaluation::testing;
namespace {

namespace k = ui::key;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class SettingsDialogTest : public StocktakingTest {
protected:
    void SetUp() override {
        StocktakingTest::SetUp();
        driver = std::make_unique<ui::TestDriver>();
        open();
        domain::evaluation::resetState();
        domain::evaluation::padMacros();
    }
    void TearDown() override {
        driver.reset();
        StocktakingTest::TearDown();
    }
    // Runs the dialog; each step runs when its loop waits with nothing queued.
    void run(std::vector<std::function<void()>> steps) {
        for (auto& s : steps) driver->whenIdle(std::move(s));
        INFPARS(nullptr, root);
        EXPECT_EQ(driver->idleStepsLeft(), 0);
    }
    INFOPARS& dlg() { return *openSettingsDialog(); }
    static void setMacro(int n, const std::string& title, const std::string& condition) {
        Value all = memvars().get("_INVMACRO");
        all.items()[size_t(n - 1)] = Value::array({Value(Bytes(title)), Value(Bytes(condition))});
    }
    static Bytes macro(int n, int part) {
        return memvars().get("_INVMACRO").items()[size_t(n - 1)].items()[size_t(part)].text();
    }
    fs::path settingsFile() const { return root / "ZAVOINV.XPF"; }
    // The user conditions as the settings file holds them.
    Value savedMacros() {
        MemFileContent content;
        if (!readMemFile(settingsFile(), content)) return {};
        for (auto& [name, v] : content.vars)
            if (name == "_INVMACRO") return v;
        return {};
    }
    const ui::ShownMessage& message(size_t i) { return driver->messages().at(i); }
    void writeLibrary(std::string_view text) {
        std::ofstream out(root / "invmacro.mac", std::ios::binary);
        out << text;
    }

    std::unique_ptr<ui::TestDriver> driver;
};

// The defaults ("Bedingung" names nothing): F2 shows the invalid message and saves nothing; the
// values taken stay in memory at their widths.
TEST_F(SettingsDialogTest, DefaultConditionsBlockTheSave) {
    run({
        [&] {
            EXPECT_EQ(dlg().oDlg()->title(), " Didavero Parameter und Einstellungen:");
            EXPECT_TRUE(dlg().edit(1)->hasFocus());
            EXPECT_EQ(dlg().edit(3)->text(), padr("Macro 1", 50));
            driver->answerMessageBox(ui::mb::IdOk);
            driver->key(k::F2);
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(message(0).text, domain::evaluation::invalidConditionText(padr("Bedingung", 150)));
            EXPECT_EQ(message(0).title, "Fehler!");
            EXPECT_EQ(message(0).style, ui::mb::Ok | ui::mb::IconWarning);
            EXPECT_NE(openSettingsDialog(), nullptr);
            driver->key(k::Esc);
        },
    });
    EXPECT_EQ(openSettingsDialog(), nullptr);
    EXPECT_FALSE(fs::exists(settingsFile()));
    EXPECT_EQ(macro(1, 0), padr("Macro 1", 50));
    EXPECT_EQ(macro(4, 1), padr("Bedingung", 150));
}

// Conditions 1 and 2 valid, 3 invalid: PgDn and Up on field 1 test all four and save nothing, F2
// tests only 1 and 2 and saves; what it saves has titles of 50 and conditions of 150 characters.
TEST_F(SettingsDialogTest, F2TestsTwoConditionsThePageKeysAllFour) {
    setMacro(1, "Ohne Zugang", "iv->zuga = 0");
    setMacro(2, "Negativ", "(iv->ivstk-iv->ivkor) < 0");
    setMacro(3, "Kaputt", "iv->artnum");
    setMacro(4, "Leer", "");
    run({
        [&] {
            driver->answerMessageBox(ui::mb::IdOk);
            driver->key(k::PgDn);
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(message(0).text, domain::evaluation::invalidConditionText("iv->artnum"));
            EXPECT_FALSE(fs::exists(settingsFile()));
            EXPECT_NE(openSettingsDialog(), nullptr);
            driver->answerMessageBox(ui::mb::IdOk);
            dlg().LEDIT(1, 1);
            driver->key(k::Up);
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 2u);
            EXPECT_FALSE(fs::exists(settingsFile()));
            driver->key(k::F2);
        },
    });
    EXPECT_EQ(driver->messages().size(), 2u);
    ASSERT_TRUE(fs::exists(settingsFile()));
    const Value saved = savedMacros();
    ASSERT_TRUE(saved.isArray());
    ASSERT_EQ(saved.items().size(), 4u);
    EXPECT_EQ(saved.items()[0].items()[0].text(), padr("Ohne Zugang", 50));
    EXPECT_EQ(saved.items()[0].items()[1].text(), padr("iv->zuga = 0", 150));
    EXPECT_EQ(saved.items()[2].items()[1].text(), padr("iv->artnum", 150));
    EXPECT_EQ(saved.items()[3].items()[1].text(), Bytes(150, ' '));
}

// With all four valid, PgDn saves and the dialog stays; an empty condition 1 stops F2 with its
// own message before condition 2 is looked at.
TEST_F(SettingsDialogTest, PgDnSavesWhenAllPassAndAnEmptyFirstConditionHasItsMessage) {
    for (int n = 1; n <= 4; ++n) setMacro(n, "M" + std::to_string(n), "iv->zuga >= " + std::to_string(n));
    run({
        [&] { driver->key(k::PgDn); },
        [&] {
            EXPECT_TRUE(driver->messages().empty());
            EXPECT_TRUE(fs::exists(settingsFile()));
            fs::remove(settingsFile());
            EXPECT_NE(openSettingsDialog(), nullptr);
            setMacro(1, "M1", "");
            setMacro(2, "M2", "Bedingung");
            dlg().edit(4)->SETDATA();
            dlg().edit(6)->SETDATA();
            driver->answerMessageBox(ui::mb::IdOk);
            driver->key(k::F2);
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(message(0).text, cp(u8"Fehler keine Macro-Funktion ausgwählt!"));
            EXPECT_FALSE(fs::exists(settingsFile()));
            driver->key(k::Esc);
        },
    });
    EXPECT_EQ(driver->messages().size(), 1u);
}

// Esc and the window's close button leave without saving and without taking the fields' values.
TEST_F(SettingsDialogTest, EscAndTheCloseButtonSaveNothing) {
    setMacro(1, "Ohne Zugang", "iv->zuga = 0");
    setMacro(2, "Negativ", "(iv->ivstk-iv->ivkor) < 0");
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "Esc" : "close");
        run({
            [&] {
                dlg().LEDIT(1, 3);
                driver->type("XY");
            },
            [&] {
                EXPECT_NE(dlg().edit(3)->text(), padr("Ohne Zugang", 50));
                if (how == 0) driver->key(k::Esc);
                else driver->close(*dlg().oDlg());
            },
        });
        EXPECT_EQ(openSettingsDialog(), nullptr);
        EXPECT_FALSE(fs::exists(settingsFile()));
        EXPECT_EQ(trim(macro(1, 0)), "Ohne Zugang");
    }
}

// The navigation by keys, one at a time: Enter, Down and Tab go on (from the check box back to
// field 1), Up goes back.
TEST_F(SettingsDialogTest, NavigationMovesThroughTheElevenControls) {
    const int keys[] = {k::Enter, k::Down, k::Tab,   k::Enter, k::Down, k::Tab, k::Enter,
                        k::Down,  k::Tab,  k::Enter, k::Enter, k::Down, k::Up};
    const int focus[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2, 1};
    std::vector<std::function<void()>> steps;
    steps.push_back([&] {
        EXPECT_TRUE(dlg().edit(1)->hasFocus());
        driver->key(keys[0]);
    });
    for (size_t i = 0; i < std::size(keys); ++i) {
        steps.push_back([&, i] {
            EXPECT_TRUE(dlg().aEdits[size_t(focus[i] - 1)]->hasFocus()) << "after key " << i + 1;
            driver->key(i + 1 < std::size(keys) ? keys[i + 1] : k::Esc);
        });
    }
    run(steps);
    EXPECT_TRUE(driver->messages().empty());
}

// "Speichern" adds the row to the library: a question with No as default; Yes appends one line
// and reloads the list; No and an invalid condition add nothing.
TEST_F(SettingsDialogTest, SaveButtonAddsTheRowToTheLibrary) {
    setMacro(1, "Ohne Zugang", "iv->zuga = 0");
    setMacro(2, "Kaputt", "iv->nofield");
    writeLibrary("Alt;deleted()\r\n");
    run({
        [&] {
            EXPECT_EQ(dlg().aMaclist.size(), 1u);
            driver->answerMessageBox(ui::mb::IdNo);
            driver->click(*dlg().saveButtons[0]);
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(message(0).text, "Macro [Ohne Zugang]  speichern?");
            EXPECT_EQ(message(0).title, "Macro 1 speichern:");
            EXPECT_EQ(message(0).style, ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2);
            EXPECT_EQ(readFile(root / "invmacro.mac"), "Alt;deleted()\r\n");
            driver->answerMessageBox(ui::mb::IdYes);
            driver->click(*dlg().saveButtons[0]);
        },
        [&] {
            EXPECT_EQ(readFile(root / "invmacro.mac"), "Alt;deleted()\r\nOhne Zugang;iv->zuga = 0\r\n");
            ASSERT_EQ(dlg().aMaclist.size(), 2u);
            EXPECT_EQ(dlg().aMaclist[1], (domain::evaluation::MacroDefinition{"Ohne Zugang", "iv->zuga = 0"}));
            EXPECT_TRUE(dlg().edit(3)->hasFocus());
            driver->answerMessageBox(ui::mb::IdOk);
            driver->click(*dlg().saveButtons[1]);
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 3u);
            EXPECT_EQ(message(2).text, domain::evaluation::invalidConditionText("iv->nofield"));
            EXPECT_EQ(dlg().aMaclist.size(), 2u);
            driver->key(k::Esc);
        },
    });
    EXPECT_FALSE(fs::exists(settingsFile()));  // the library is not the settings file
}

// The picker over a library of four: marking names the position and enables the buttons; an
// entry without condition keeps the picker open; a blank title keeps the row's title; a condition
// of 140 characters is taken over whole; F8 deletes without a question and rewrites the file.
TEST_F(SettingsDialogTest, PickerMarksTakesOverAndDeletes) {
    const std::string longCond = "iv->artbez $ \"" + std::string(125, 'A') + "\"";
    ASSERT_EQ(longCond.size(), 140u);
    writeLibrary("Zugang null;iv->zuga = 0\r\nLeer;\r\n;iv->abga = 0\r\n" + std::string(40, 'L') + ";" + longCond +
                 "\r\n");
    setMacro(2, "Zweiter", "iv->ekpr = 0");
    run({
        [&] { driver->click(*dlg().pickButtons[1]); },
        [&] {
            ASSERT_NE(dlg().picker(), nullptr);
            EXPECT_EQ(dlg().picker()->title(), "Macro 2 Auswahl");
            ASSERT_EQ(dlg().pickList->count(), 4);
            EXPECT_EQ(dlg().pickList->item(1), " " + padr("Zugang null", 80));
            EXPECT_EQ(dlg().cmst->caption(), cp(u8"  Bitte Macro auswählen..."));
            EXPECT_FALSE(dlg().pickDelete->isEnabled());
            EXPECT_EQ(dlg().pickList->marked(), 0);
            // The list took its first entry as current with the focus: two steps down mark the third.
            driver->keys({k::Down, k::Down});
        },
        [&] {
            EXPECT_EQ(dlg().pickList->marked(), 3);
            EXPECT_TRUE(dlg().pickDelete->isEnabled());
            EXPECT_TRUE(dlg().pickOk->isEnabled());
            EXPECT_EQ(dlg().pickDelete->caption(), cp(u8"Macro 3 löschen F8"));
            EXPECT_EQ(dlg().cmst->caption(), "  " + padr("", 80));
            driver->key(k::F2);
        },
        [&] {
            EXPECT_EQ(dlg().picker(), nullptr);
            EXPECT_EQ(macro(2, 0), padr("Zweiter", 50));
            EXPECT_EQ(macro(2, 1), padr("iv->abga = 0", 150));
            EXPECT_EQ(dlg().edit(5)->text(), padr("Zweiter", 50));
            EXPECT_EQ(dlg().edit(6)->text(), padr("iv->abga = 0", 150));
            driver->click(*dlg().pickButtons[0]);
        },
        [&] {
            ASSERT_NE(dlg().picker(), nullptr);
            EXPECT_EQ(dlg().picker()->title(), "Macro 1 Auswahl");
            driver->answerMessageBox(ui::mb::IdOk);
            driver->keys({k::Down, k::F2});
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(message(0).text, domain::evaluation::noConditionText());
            ASSERT_NE(dlg().picker(), nullptr);
            driver->keys({k::Down, k::Down, k::F2});
        },
        [&] {
            EXPECT_EQ(dlg().picker(), nullptr);
            EXPECT_EQ(macro(1, 0), padr(std::string(40, 'L'), 50));
            EXPECT_EQ(macro(1, 1), padr(longCond, 150));
            EXPECT_EQ(memvars().text("mFilt"), padr(longCond, 150));
            driver->click(*dlg().pickButtons[3]);
        },
        [&] {
            EXPECT_EQ(dlg().picker()->title(), "Macro 4 Auswahl");
            driver->keys({k::Down, k::F8});
        },
        [&] {
            EXPECT_TRUE(driver->messages().size() == 1u);
            EXPECT_EQ(readFile(root / "invmacro.mac"),
                      "Zugang null;iv->zuga = 0\r\n;iv->abga = 0\r\n" + std::string(40, 'L') + ";" + longCond + "\r\n");
            ASSERT_EQ(dlg().aMaclist.size(), 3u);
            ASSERT_EQ(dlg().pickList->count(), 3);
            EXPECT_EQ(dlg().pickList->item(1), padr("Zugang null", 30));
            EXPECT_EQ(dlg().pickList->item(3), std::string(30, 'L'));
            EXPECT_EQ(dlg().pickList->marked(), 0);
            driver->key(k::Esc);
        },
        [&] {
            EXPECT_EQ(dlg().picker(), nullptr);
            driver->key(k::Esc);
        },
    });
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// A row the library cannot hold (a line end or the end-of-file character in it) is refused with a
// message before the question, and the file stays as it was.
TEST_F(SettingsDialogTest, SaveRefusesARowTheLibraryCannotHold) {
    setMacro(1, "Ende", "iv->zuga = 0\x1A");
    writeLibrary("Alt;deleted()\r\n");
    run({
        [&] {
            driver->answerMessageBox(ui::mb::IdOk);
            driver->click(*dlg().saveButtons[0]);
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(message(0).title, "Fehler!");
            EXPECT_EQ(message(0).text, domain::evaluation::libraryRefusal({"Ende", "iv->zuga = 0\x1A"}));
            EXPECT_EQ(readFile(root / "invmacro.mac"), "Alt;deleted()\r\n");
            EXPECT_EQ(dlg().aMaclist.size(), 1u);
            driver->key(k::Esc);
        },
    });
}

// A deletion whose rewrite fails shows a message and leaves the list and the file's place as they
// were.
TEST_F(SettingsDialogTest, AFailedDeletionChangesNothing) {
    writeLibrary("A;iv->zuga = 0\r\nB;iv->abga = 0\r\n");
    run({
        [&] {
            // The library's name is taken by a folder after the dialog read it.
            fs::remove(root / "invmacro.mac");
            fs::create_directory(root / "invmacro.mac");
            driver->click(*dlg().pickButtons[0]);
        },
        [&] {
            driver->answerMessageBox(ui::mb::IdOk);
            driver->keys({k::Down, k::F8});
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(message(0).title, "Fehler!");
            EXPECT_EQ(dlg().aMaclist.size(), 2u);
            EXPECT_EQ(dlg().pickList->count(), 2);
            EXPECT_TRUE(fs::is_directory(root / "invmacro.mac"));
            driver->key(k::Esc);
        },
        [&] { driver->key(k::Esc); },
    });
}

}  // namespace
}  // namespace korvan::evaluation::testing
