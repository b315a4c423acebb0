// The settings dialog driven through the event queue (offscreen): it shows the settings, moves
// between its 25 fields, saves with F2 (and closes) or PgDn (and stays), leaves the file alone on
// Esc, its button and the close button, and keeps folders in the letter case they were typed in.

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/entryfield.h"
#include "controls/help.h"
#include "controls/radiogroup.h"
#include "controls/xbpget.h"
#include "domain/settings/settings.h"
#include "env/environment.h"
#include "frame/errorhandler.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "settings/settingsdialog.h"
#include "support/application.h"
#include "support/fulldisk.h"

using namespace korvan;
using namespace korvan::settings;
namespace fs = std::filesystem;
namespace key = korvan::ui::key;

namespace {

class SettingsDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { korvan::testing::ensureApplication("test_settings"); }
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("korvan-settingsdlg-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder / "Daten" / "Mixed");
        memvars().clear();
        memvars().set("_L_QLM", Value(false));
        domain::settings::INVWARS(folder);
        domain::settings::setINVNAME(Value(cp(u8"Müller & Söhne Filiale")));
        domain::settings::setINVQUELL(Value(Bytes("/srv/Lager")));
        domain::settings::setINVGHART(Value(false));
        domain::settings::setINVAUFLOES(Value(2));
        domain::settings::saveSettings(domain::settings::kSaveAll, folder);
        controls::setInsertMode(false);
        env().statusLineText = [this](std::string_view t) { status = Bytes(t); };
        while (ui::nextAppEvent()) ui::appEvent();
    }
    void TearDown() override {
        env().statusLineText = {};
        controls::setInsertMode(true);
        fs::remove_all(folder);
    }

    std::string fileBytes() const {
        std::ifstream in(domain::settings::settingsFile(folder), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A setting as the settings file holds it.
    Value inFile(std::string_view name) const {
        MemvarStore store;
        EXPECT_TRUE(restoreMemFile(domain::settings::settingsFile(folder), store).ok());
        return store.get(name);
    }
    static bool dialogOpen() {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title() == " Didavero Parameter und Einstellungen:") return true;
        return false;
    }
    static int fieldWithFocus(const INVENTPARS& dlg) {
        ui::Window* f = ui::Window::focusWindow();
        for (std::size_t i = 0; i < dlg.aEdits.size(); ++i) {
            if (dlg.aEdits[i] == f) return int(i) + 1;
            if (auto* g = dynamic_cast<controls::XBPRADIOGROUP*>(dlg.aEdits[i]))
                for (auto* b : g->radioButtons())
                    if (b == f) return int(i) + 1;
        }
        return 0;
    }

    // A folder as the dialog writes it: padded to 80 characters, never cut.
    static Bytes padPath(const Bytes& p) { return padr(p, int(std::max<std::size_t>(80, p.size()))); }

    fs::path folder;
    Bytes status;
};

}  // namespace

TEST_F(SettingsDialogTest, ShowsTheSettingsInItsFields) {
    domain::settings::setINVGHART(Value(true));
    ui::TestDriver driver;
    INVENTPARS dlg(folder);
    driver.whenIdle([&] {
        ASSERT_EQ(dlg.aEdits.size(), 25u);
        struct Case {
            int field;
            Bytes shown;
        } cases[] = {
            {1, cp(u8"MÜLLER & SÖHNE FILIALE")},  // through "@!"
            {2, padr("/srv/Lager", 80)},
            {4, "MLAGER     "},
            {5, "001   "},  // the mask is six places wide
            {8, "19.00"},
            {9, " 7.00"},
            {10, "UER"},
            {11, "*  "},
            {12, "   999"},
            {24, "0"},
        };
        for (const Case& c : cases) EXPECT_EQ(dlg.edit(c.field)->buffer(), c.shown) << "field " << c.field;
        EXPECT_FALSE(dlg.edit(1)->isEnabled()) << "the firm name is shown only";
        auto* pool = dynamic_cast<ui::CheckBox*>(dlg.aEdits[15]);
        ASSERT_NE(pool, nullptr);
        EXPECT_TRUE(pool->isChecked());
        EXPECT_EQ(pool->caption(), "Artikelpool aktivieren");
        auto* owner = dynamic_cast<ui::CheckBox*>(dlg.aEdits[16]);
        EXPECT_TRUE(owner->isChecked()) << "_INVGHOWN defaults to true";
        const controls::XBPRADIOGROUP* sizes = dlg.sizeGroup();
        ASSERT_NE(sizes, nullptr);
        EXPECT_TRUE(sizes->radioButtons()[1]->isChecked());
        EXPECT_EQ(sizes->radioButtons()[0]->caption(), padr("800 x 600 Pixel", 44));
        EXPECT_EQ(dlg.header->caption(), "Lagerdatei = MLAGER                     Artikelpool = GHLAGER");
        EXPECT_EQ(fieldWithFocus(dlg), 2) << "the dialog starts in field 2";
        for (ui::PushButton* b : {dlg.pfbtn1, dlg.pfbtn3, dlg.pfbtn4}) {
            ASSERT_NE(b, nullptr);
            EXPECT_FALSE(b->widget()->focusPolicy() & Qt::TabFocus) << "a folder button has no tab stop";
        }
        for (ui::PushButton* b : {dlg.escButton, dlg.oButton})
            EXPECT_TRUE(b->widget()->focusPolicy() & Qt::TabFocus) << b->caption();
        driver.key(key::Esc);
    });
    dlg.CREATE();
    EXPECT_EQ(driver.idleStepsLeft(), 0);
    EXPECT_FALSE(dialogOpen());
}

TEST_F(SettingsDialogTest, HeaderLineNamesThePoolFile) {
    struct Case {
        bool poolOn, edition;
        Bytes text;
    } cases[] = {
        {false, false, "Lagerdatei = MLAGER                     Artikelpool =  nicht aktiv"},
        {true, false, "Lagerdatei = MLAGER                     Artikelpool = GHLAGER"},
        {true, true, "Lagerdatei = MLAGER                     Artikelpool = QLMDBF"},
    };
    for (const Case& c : cases) {
        domain::settings::setINVGHART(Value(c.poolOn));
        memvars().set("_L_QLM", Value(c.edition));
        EXPECT_EQ(INVENTPARS::headerText(), c.text);
    }
}

TEST_F(SettingsDialogTest, NavigationMovesBetweenTheFieldsAndWrapsFromTheLastToTheFirst) {
    const std::string before = fileBytes();
    struct Case {
        int from, key, to;
    } cases[] = {
        {2, key::Enter, 3},
        {3, key::Down, 4},
        {5, key::Tab, 6},
        {6, key::Enter, 7},
        {24, key::Enter, 25},
        {25, key::Up, 24},
        {7, key::Up, 6},
        // Field 1 is disabled: a move to it leaves the focus where it was.
        {25, key::Enter, 25},
        {25, key::Down, 25},
        {25, key::Tab, 25},
        {2, key::Up, 2},
    };
    ui::TestDriver driver;
    INVENTPARS dlg(folder);
    for (const Case& c : cases) {
        driver.whenIdle([&dlg, &driver, c] {
            dlg.LEDIT(1, c.from);
            driver.key(c.key);
        });
        driver.whenIdle([&dlg, c] { EXPECT_EQ(fieldWithFocus(dlg), c.to) << c.key << " in field " << c.from; });
    }
    driver.whenIdle([&] { driver.key(key::Esc); });
    dlg.CREATE();
    EXPECT_EQ(driver.idleStepsLeft(), 0);
    EXPECT_EQ(fileBytes(), before) << "moving saves nothing";
}

TEST_F(SettingsDialogTest, F2SavesEveryFieldAndCloses) {
    for (bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "OK button" : "F2");
        SetUp();
        ui::TestDriver driver;
        INVENTPARS dlg(folder);
        // Field 2 has the focus with its cursor at the start: overwrite the folder.
        driver.whenIdle([&] { driver.type("/Daten/Lager-Mixed/Case"); });
        driver.whenIdle([&] {
            dlg.LEDIT(1, 16);
            driver.key(key::Space);
        });
        driver.whenIdle([&] {
            if (byButton) driver.click(*dlg.oButton);
            else driver.key(key::F2);
        });
        dlg.CREATE();
        EXPECT_EQ(driver.idleStepsLeft(), 0);
        EXPECT_FALSE(dialogOpen());
        EXPECT_EQ(inFile("_INVQUELL").text(), padr("/Daten/Lager-Mixed/Case", 80)) << "letter case kept";
        EXPECT_EQ(domain::settings::INVQUELL(), padr("/Daten/Lager-Mixed/Case", 80));
        EXPECT_TRUE(inFile("_INVGHART").logical());
        EXPECT_EQ(inFile("_INVNAME").text(), cp(u8"MÜLLER & SÖHNE FILIALE"))
            << "the firm name is written back through \"@!\"";
        EXPECT_EQ(domain::settings::INVNAME(), cp(u8"MÜLLER & SÖHNE FILIALE"));
        EXPECT_EQ(inFile("_INVSTS1").num(), 19);
        EXPECT_EQ(inFile("_INVAUFLOES").num(), 2);
        EXPECT_EQ(status, " Pfad  Lager = /Daten/Lager-Mixed/Case");
        TearDown();
    }
}

// A new data path typed the way a desktop user does: into the data path field (Tab or Down), the old
// path marked with Shift+End or Shift+Home, then the new one typed. Before, Shift+End and typing put
// the first character on the field's last place, out of sight, and the saved path ended in blanks
// and that character.
TEST_F(SettingsDialogTest, ANewDataPathTypedOverAMarkingIsSavedAsTyped) {
    struct Case {
        const char* what;
        std::vector<int> keys;
    } cases[] = {
        {"Tab, Shift+End", {key::Tab, key::ShiftEnd}},
        {"Down, End, Shift+Home", {key::Down, key::End, key::ShiftHome}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        domain::settings::setINVPFAD(Value(padr("/home/laden/daten", 80)));
        ui::TestDriver driver;
        INVENTPARS dlg(folder);
        for (int k : c.keys) driver.whenIdle([&driver, k] { driver.key(k); });
        driver.whenIdle([&] { driver.type("/srv/inventur/daten"); });
        driver.whenIdle([&] {
            EXPECT_EQ(fieldWithFocus(dlg), 3);
            driver.key(key::F2);
        });
        dlg.CREATE();
        EXPECT_EQ(driver.idleStepsLeft(), 0);
        EXPECT_EQ(inFile("_INVPFAD").text(), padr("/srv/inventur/daten", 80));
        EXPECT_EQ(domain::settings::INVPFAD(), padr("/srv/inventur/daten", 80));
        TearDown();
    }
}

// Ctrl+A in a path field marks the whole path, as in the CSV import, and the new path typed then
// takes its place. Before, Ctrl+A only put the cursor on the first place and the typed path
// overwrote the start of the old one ("/srv/neu/daten/inventur").
TEST_F(SettingsDialogTest, CtrlAInAPathFieldMarksThePathAndTypingReplacesIt) {
    const Bytes old = padr("/home/laden/daten/inventur", 80);
    const struct {
        int field;
        const char* setting;
        int tabs;  // from field 2, where the dialog starts
    } fields[] = {{2, "_INVQUELL", 0}, {3, "_INVPFAD", 1}, {22, "_INVBMPFAD", 20}};
    for (bool insert : {false, true}) {
        for (const auto& f : fields) {
            SCOPED_TRACE(std::string(f.setting) + (insert ? ", insert mode" : ", overwrite mode"));
            SetUp();
            controls::setInsertMode(insert);
            domain::settings::setINVQUELL(Value(old));
            domain::settings::setINVPFAD(Value(old));
            domain::settings::setINVBMPFAD(Value(old));
            ui::TestDriver driver;
            INVENTPARS dlg(folder);
            for (int i = 0; i < f.tabs; ++i) driver.whenIdle([&driver] { driver.key(key::Tab); });
            driver.whenIdle([&] {
                driver.key(key::End);
                driver.key(key::CtrlA);
            });
            driver.whenIdle([&] {
                EXPECT_EQ(fieldWithFocus(dlg), f.field);
                EXPECT_EQ(dlg.edit(f.field)->queryMarked(), std::make_pair(1, 27));
                driver.type("/srv/neu");
            });
            driver.whenIdle([&] { driver.key(key::F2); });
            dlg.CREATE();
            EXPECT_EQ(driver.idleStepsLeft(), 0);
            EXPECT_EQ(inFile(f.setting).text(), padr("/srv/neu", 80));
            TearDown();
        }
    }
}

TEST_F(SettingsDialogTest, PgDnSavesAndTheDialogStaysOpen) {
    ui::TestDriver driver;
    INVENTPARS dlg(folder);
    bool openAfterSave = false;
    driver.whenIdle([&] {
        driver.type("/Pfad/Nach/PgDn");
        driver.key(key::PgDn);
    });
    driver.whenIdle([&] {
        openAfterSave = dialogOpen();
        EXPECT_EQ(inFile("_INVQUELL").text(), padr("/Pfad/Nach/PgDn", 80));
        dlg.LEDIT(1, 16);
        driver.key(key::Space);  // changed after the save, then left with Esc
        driver.key(key::Esc);
    });
    dlg.CREATE();
    EXPECT_TRUE(openAfterSave);
    EXPECT_FALSE(inFile("_INVGHART").logical()) << "Esc after PgDn keeps what PgDn saved";
    EXPECT_EQ(inFile("_INVQUELL").text(), padr("/Pfad/Nach/PgDn", 80));
}

TEST_F(SettingsDialogTest, LeavingWithoutSavingWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(ui::TestDriver&, INVENTPARS&)> leave;
        bool closeRepeated;
    } cases[] = {
        {"Esc", [](ui::TestDriver& d, INVENTPARS&) { d.key(key::Esc); }, false},
        {"beenden   ESC", [](ui::TestDriver& d, INVENTPARS& dlg) { d.click(*dlg.escButton); }, false},
        {"close button", [](ui::TestDriver& d, INVENTPARS& dlg) { d.close(*dlg.oDlg()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = fileBytes();
        const Bytes quellBefore = domain::settings::INVQUELL();
        ui::TestDriver driver;
        INVENTPARS dlg(folder);
        driver.whenIdle([&] { driver.type("/Nicht/Gespeichert"); });
        driver.whenIdle([&] {
            EXPECT_EQ(dlg.edit(2)->buffer(), padr("/Nicht/Gespeichert", 80));
            dlg.LEDIT(1, 16);
            driver.key(key::Space);
        });
        driver.whenIdle([&] { c.leave(driver, dlg); });
        dlg.CREATE();
        EXPECT_EQ(driver.idleStepsLeft(), 0);
        EXPECT_FALSE(dialogOpen());
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(domain::settings::INVQUELL(), quellBefore) << "fields are not written back either";
        EXPECT_FALSE(domain::settings::INVGHART());
        bool closeQueued = false;
        while (ui::nextAppEvent()) closeQueued = closeQueued || ui::appEvent().code == ui::event::Close;
        EXPECT_EQ(closeQueued, c.closeRepeated);
    }
}

TEST_F(SettingsDialogTest, ASizeChosenIsSetAtOnceButSavedOnlyWithTheNextSave) {
    ui::TestDriver driver;
    INVENTPARS dlg(folder);
    driver.whenIdle([&] {
        dlg.sizeGroup()->radioButtons()[2]->setFocus();
        driver.key(key::Space);
    });
    driver.whenIdle([&] {
        EXPECT_EQ(domain::settings::INVAUFLOES(), 3);
        driver.key(key::Esc);
    });
    dlg.CREATE();
    EXPECT_EQ(domain::settings::INVAUFLOES(), 3);
    EXPECT_EQ(inFile("_INVAUFLOES").num(), 2);
}

// Ctrl+U in a folder field goes back to the folder shown at opening, also after a chooser.
// (A short test name: the scratch folder's path must fit the 80-character field.)
TEST_F(SettingsDialogTest, UndoInAFolderField) {
    const Bytes daten = utf8ToCp850((folder / "Daten").u8string());
    const Bytes wide = utf8ToCp850((folder / "Daten" / Bytes(90, 'x').c_str()).u8string());
    fs::create_directories(folder / "Daten" / std::string(90, 'x'));
    struct Case {
        const char* what;
        Bytes chosenFile;  // in the chosen folder
        Bytes chosen;
        Bytes afterUndo;
    } cases[] = {
        {"a folder that fits the field", narrowUtf8(cp850ToUtf8(daten)) + "/MLAGER.DBF", daten, padr("/srv/Lager", 80)},
        // A folder wider than the field gets a new field; its value at opening is the chosen one.
        {"a folder wider than the field", narrowUtf8(cp850ToUtf8(wide)) + "/MLAGER.DBF", wide, wide},
    };
    for (const Case& c : cases) {
        domain::settings::setINVQUELL(Value(Bytes("/srv/Lager")));
        ui::TestDriver driver;
        driver.answerFileDialog(c.chosenFile);
        INVENTPARS dlg(folder);
        driver.whenIdle([&] { driver.click(*dlg.pfbtn1); });
        driver.whenIdle([&] {
            EXPECT_EQ(dlg.edit(2)->buffer(), padPath(c.chosen)) << c.what;
            EXPECT_EQ(domain::settings::INVQUELL(), padPath(c.chosen)) << c.what << ": written at once";
            dlg.edit(2)->KEYBOARD(key::CtrlU);
            EXPECT_EQ(dlg.edit(2)->buffer(), c.afterUndo) << c.what;
            EXPECT_EQ(domain::settings::INVQUELL(), c.afterUndo) << c.what << ": undo writes the value back";
            driver.key(key::Esc);
        });
        dlg.CREATE();
        EXPECT_EQ(driver.idleStepsLeft(), 0) << c.what;
    }
}

TEST_F(SettingsDialogTest, FolderButtonsTakeTheChosenFolderInItsLetterCase) {
    const Bytes mixed = utf8ToCp850((folder / "Daten" / "Mixed").u8string());
    const Bytes daten = utf8ToCp850((folder / "Daten").u8string());
    domain::settings::setINVPFAD(Value(mixed));
    ui::TestDriver driver;
    // The stock folder from the file dialog, the data folder from the folder picker.
    driver.answerFileDialog((folder / "Daten" / "MLAGER.DBF").string());
    INVENTPARS dlg(folder);
    driver.whenIdle([&] { driver.click(*dlg.pfbtn1); });
    driver.whenIdle([&] { driver.click(*dlg.pfbtn3); });
    driver.whenIdle([&] { driver.key(key::Enter); });  // in the picker: take the start folder
    driver.whenIdle([&] {
        EXPECT_EQ(dlg.edit(2)->buffer(), padPath(daten));
        EXPECT_EQ(dlg.edit(3)->buffer(), padPath(mixed));
        driver.key(key::F2);
    });
    dlg.CREATE();
    EXPECT_EQ(driver.idleStepsLeft(), 0);
    ASSERT_EQ(driver.fileDialogs().size(), 1u);
    EXPECT_EQ(driver.fileDialogs()[0].title, "Suche Vururar Daten-Ordner ");
    ASSERT_EQ(driver.fileDialogs()[0].masks.size(), 1u);
    EXPECT_EQ(driver.fileDialogs()[0].masks[0].patterns, std::vector<std::string>{"MLAGER.DBF"});
    EXPECT_EQ(inFile("_INVQUELL").text(), padPath(daten));
    EXPECT_EQ(inFile("_INVPFAD").text(), padPath(mixed));
    EXPECT_EQ(std::vector<Bytes>(driver.dialogTitles().begin(), driver.dialogTitles().end()).size(), 2u);
    EXPECT_EQ(driver.dialogTitles()[1], "Didavero Ordner suchen:");
}

TEST_F(SettingsDialogTest, TheReservedKeyTakesTheEditionOverSavesAndStays) {
    struct Case {
        bool edition, poolOn;
        Bytes pool, header;
    } cases[] = {
        {true, true, "QLMDBF", "Lagerdatei = MLAGER                     GH-Artikelstamm =QLMDBF"},
        {false, true, "GHLAGER", "Lagerdatei = MLAGER                     GH-Artikelstamm =GHLAGER"},
        {false, false, "GHLAGER", "Lagerdatei = MLAGER                     GH-Artikelstamm = nicht aktiv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        memvars().set("_L_QLM", Value(c.edition));
        domain::settings::setINVLQLM(Value(!c.edition));
        domain::settings::setINVGHART(Value(c.poolOn));
        Bytes pool;
        env().poolTableName = [&pool](std::string_view p) { pool = Bytes(p); };
        ui::TestDriver driver;
        INVENTPARS dlg(folder);
        driver.whenIdle([&] { driver.key(kReservedKey); });
        driver.whenIdle([&] {
            EXPECT_TRUE(dialogOpen());
            EXPECT_TRUE(dlg.oButton->isEnabled());
            EXPECT_EQ(dlg.header->caption(), c.header);
            driver.key(key::Esc);
        });
        dlg.CREATE();
        env().poolTableName = {};
        EXPECT_EQ(pool, c.pool);
        EXPECT_EQ(domain::settings::INVLQLM(), c.edition);
        EXPECT_EQ(inFile("_INVLQLM").logical(), c.edition) << "saved";
    }
}

TEST_F(SettingsDialogTest, TheHelpKeyShowsTheSettingsTopic) {
    std::ofstream(folder / "korvan42.chm") << "x";
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    std::vector<std::vector<std::string>> launched;
    env().launch = ([&launched](const std::string&, const std::vector<std::string>& a) {
        launched.push_back(a);
        return true;
    });
    env().findProgram = ([](const std::string& name) { return "/usr/bin/" + name; });
    ui::TestDriver driver;
    INVENTPARS dlg(folder);
    driver.whenIdle([&] { driver.keys({key::F1, key::Esc}); });
    dlg.CREATE();
    env().launch = {};
    env().findProgram = {};
    fs::current_path(previous);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].at(1), "invent1.html#param");
}

// A settings file that cannot be written (a folder in its place, a file that may not grow as on a
// full disk) is told in the dialog's own box with the file and the reason; no error box comes, the
// dialog closes as after every F2, the file keeps its bytes and nothing is left beside it. Before,
// the error box came, whose default answer ended the program.
TEST_F(SettingsDialogTest, AFailedSaveIsToldInTheDialogsOwnBoxAndTheFileStaysAsItWas) {
    const struct {
        const char* what;
        bool folderInPlace;
        std::u8string_view reason;
    } cases[] = {
        {"a folder in the file's place", true, u8"an ihrer Stelle steht ein Ordner"},
        {"a file that cannot grow", false, u8"die Datei ist zu groß"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const fs::path file = domain::settings::settingsFile(folder);
        if (c.folderInPlace) {
            fs::remove(file);
            fs::create_directories(file / "x");
        }
        const std::string before = c.folderInPlace ? std::string() : fileBytes();
        std::vector<std::string> errorBoxes;
        frame::errorEnvironment().messageBox = [&errorBoxes](const std::u8string& text, const std::u8string&, int,
                                                             int) {
            errorBoxes.push_back(narrowUtf8(text));
            return 5;
        };
        frame::ERRORSYS();
        ui::TestDriver driver;
        driver.answerMessageBox(ui::mb::IdOk);
        {
            INVENTPARS dlg(folder);
            driver.whenIdle([&] { driver.type("/Neues/Lager"); });
            driver.whenIdle([&] { driver.key(key::F2); });
            korvan::testsupport::FileSizeLimit limit(c.folderInPlace ? off_t(1) << 40 : 16);
            dlg.CREATE();
        }
        setErrorHandler({});
        frame::resetErrorEnvironment();
        EXPECT_FALSE(dialogOpen());
        EXPECT_TRUE(errorBoxes.empty()) << errorBoxes.front();
        ASSERT_EQ(driver.messages().size(), 1u);
        EXPECT_EQ(driver.messages()[0].title, "Fehler!");
        EXPECT_EQ(driver.messages()[0].text, cp(u8"Die Einstellungen konnten nicht gespeichert werden:") + "\r" +
                                                 utf8ToCp850(file.u8string() + u8": " + std::u8string(c.reason)) +
                                                 ".\r\r" + cp(u8"Die bisherigen Einstellungen bleiben erhalten."));
        if (c.folderInPlace) EXPECT_TRUE(fs::is_directory(file / "x"));
        else EXPECT_EQ(fileBytes(), before);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"Daten", file.filename().string()}));
        TearDown();
    }
}

// The start-size group sizes itself to its captions, which are padded with blanks; the blanks give
// way where the group would reach past the dialog's right edge, so its frame and every caption
// stay in sight. Before, the frame's right side lay outside the window.
TEST_F(SettingsDialogTest, TheStartSizeGroupStaysInsideTheDialog) {
    ui::TestDriver driver;
    INVENTPARS dlg(folder);
    driver.whenIdle([&] {
        const controls::XBPRADIOGROUP* group = dlg.sizeGroup();
        ASSERT_NE(group, nullptr);
        const QRect r = group->widget()->geometry();
        EXPECT_LE(r.right(), dlg.oGroup->widget()->width() - 1) << "the group ends at " << r.right();
        for (const ui::RadioButton* b : group->radioButtons()) {
            const QFont font = b->widget()->font();
            const int text = QFontMetrics(font).horizontalAdvance(ui::qs(trim(b->caption())));
            EXPECT_LT(text + 24, b->widget()->width()) << b->caption();
            EXPECT_LE(b->widget()->geometry().right(), r.width() - 1);
        }
        driver.key(key::Esc);
    });
    dlg.CREATE();
    EXPECT_EQ(driver.idleStepsLeft(), 0);
}

// An empty picture folder setting becomes the start folder's "pics" written with a drive letter
// ("C:\tmp\...\pics"); the dialog names it as the folder on this machine. Saving without touching
// the field keeps the setting as it was; a folder typed there is stored as typed.
TEST_F(SettingsDialogTest, TheMadeUpPictureFolderIsShownAsTheFolderOnThisMachine) {
    const Bytes madeUp = domain::settings::programFolder(folder) + "\\pics";
    const Bytes shown = utf8ToCp850((folder / "pics").u8string());
    struct Case {
        const char* what;
        Bytes setting;
        const char* typed;  // nullptr: the field is left alone
        Bytes shownInField;
        Bytes stored;
    } cases[] = {
        {"made up, saved unchanged", padPath(madeUp), nullptr, padPath(shown), padPath(madeUp)},
        // The field is as wide as the folder it shows, and so is what is typed there.
        {"made up, a folder typed", padPath(madeUp), "/srv/bilder", padPath(shown),
         padr("/srv/bilder", int(padPath(shown).size()))},
        {"a folder of the user's", padr("C:\\BILDER", 80), nullptr, padr("C:\\BILDER", 80), padr("C:\\BILDER", 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        domain::settings::setINVBMPFAD(Value(c.setting));
        EXPECT_EQ(shownPictureFolder(folder), trim(c.shownInField));
        ui::TestDriver driver;
        INVENTPARS dlg(folder);
        driver.whenIdle([&] {
            EXPECT_EQ(dlg.edit(22)->buffer(), c.shownInField);
            dlg.LEDIT(1, 22);
            if (c.typed) {
                driver.key(key::End);
                driver.key(key::CtrlA);
            }
        });
        if (c.typed) driver.whenIdle([&] { driver.type(c.typed); });
        driver.whenIdle([&] { driver.key(key::F2); });
        dlg.CREATE();
        EXPECT_EQ(driver.idleStepsLeft(), 0);
        EXPECT_EQ(domain::settings::INVBMPFAD(), c.stored);
        EXPECT_EQ(inFile("_INVBMPFAD").text(), c.stored);
        TearDown();
    }
}
