// The pool update dialog: the interface list and its file, the keys of the list, the file picker,
// the refused updates and an update that runs.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QWheelEvent>
#include <fstream>

#include "controls/xbpget.h"
#include "fixture.h"
#include "platform/core/date.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/browse.h"
#include "pool/iupdate.h"
#include "pool/update.h"
#include "support/archivemaker.h"

namespace korvan::pool::testing {
using namespace korvan::domain::pool::testing;
namespace {

// Every window below root (root included) of a type.
template <class T>
void collect(ui::Window& root, std::vector<T*>& out) {
    if (auto* t = dynamic_cast<T*>(&root)) out.push_back(t);
    for (const auto& c : root.children()) collect(*c, out);
}

template <class T>
std::vector<T*> visible() {
    std::vector<T*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (ui::Window* win = ui::Window::fromWidget(w); win && w->isVisible()) collect(*win, out);
    return out;
}

class Interfaces : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        layout(true);
        domain::settings::setINVGHART(Value(false));
        domain::settings::setINVINDEX(Value(false));
        asyspos = Value::array({Value(0), Value(0)});
        asysize = Value::array({Value(800), Value(600)});
        laktiv = false;
    }
    void TearDown() override {
        laktiv = false;
        PoolTest::TearDown();
    }
    void marker(const std::string& name) { std::ofstream(start / name) << "x"; }
    // The rows GHIMPORT.XPF holds now.
    std::vector<Value> stored() {
        MemFileContent c;
        if (!readMemFile(start / "GHIMPORT.XPF", c)) return {};
        for (const auto& [name, value] : c.vars)
            if (upper(name) == "AIMPORTS" && value.isArray()) return value.items();
        return {};
    }
    static std::vector<std::string> texts(const Value& row) {
        std::vector<std::string> t;
        for (const Value& e : row.items()) t.push_back(e.isDate() ? dtoc(e.date()) : e.text());
        return t;
    }
    // The list's rows as shown: {column 1, column 2}.
    static std::vector<std::vector<std::string>> shownRows() {
        std::vector<std::vector<std::string>> out;
        for (ui::Browse* b : visible<ui::Browse>())
            for (const auto& r : b->visibleRows()) out.push_back({r.at(0).text, r.at(1).text});
        return out;
    }
    // The path and date fields (the path field is the wider one).
    static Bytes pathField() {
        for (controls::XBPGET* f : visible<controls::XBPGET>())
            if (f->size().width > 100) return f->text();
        return "?";
    }
    static ui::PushButton* button(std::string_view caption) {
        for (ui::PushButton* b : visible<ui::PushButton>())
            if (b->caption() == caption) return b;
        return nullptr;
    }
    // Runs the dialog with the steps; each runs when the dialog waits. Esc at the end when it is
    // still open.
    void runDialog(std::vector<std::function<void()>> steps) {
        for (auto& s : steps) driver->whenIdle(std::move(s));
        driver->whenIdle([&] { driver->key(ui::key::Esc); });
        IUPDATE();
    }
    size_t tones(int frequency) const {
        size_t n = 0;
        for (const std::string& s : driver->sounds()) n += s.starts_with("tone " + std::to_string(frequency) + " ");
        return n;
    }
    // A package with one distributor article; answers its program path.
    Bytes makePackage() {
        const fs::path folder = root / "paket";
        fs::create_directories(folder);
        writePool(folder, {ql("100", "Axt")}, PoolLayout{true});
        korvan::testing::makeArchive(folder / "Update.qlm", korvan::testing::ArchiveKind::Zip,
                                     {{"QLMUPD.DBF", korvan::testing::readFile(folder / "QLMDBF.DBF")}});
        return utf8ToCp850((folder / "Update.qlm").u8string());
    }
    void setRows(const std::vector<Value>& rows) {
        memvars().set("aImports", Value::array(rows));
        ASSERT_TRUE(saveMemFile(start / "GHIMPORT", "aImports"));
        memvars().erase("aImports");
    }
    static Value row(const std::string& name, const Bytes& path, const char* date = "01.01.2000") {
        return Value::array({Value(Bytes(name)), Value(padr(path, 50)), Value(ctod(date)), Value("QLMUPD.QLM")});
    }
};

TEST_F(Interfaces, FirstStartListsTheMarkerFilesAndWritesTheFileAtOnce) {
    marker("QLM01IFS.DLL");
    marker("ABC01IFS.DLL");
    marker("README.TXT");
    std::vector<std::vector<std::string>> shown;
    bool fileAtOnce = false;
    runDialog({[&] {
        shown = shownRows();
        fileAtOnce = stored().size() == 2;
    }});
    EXPECT_TRUE(fileAtOnce);
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"ABC01", "C:\\"}, {"QLM01", "C:\\"}}));
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(texts(rows[0]), (std::vector<std::string>{"ABC01IFS.DLL", padr("C:\\", 70), "01.01.2000", "QLMUPD.QLM"}));
    EXPECT_EQ(texts(rows[1])[0], "QLM01IFS.DLL");
    EXPECT_EQ(driver->dialogTitles(), std::vector<Bytes>{cp(u8" Artikelpool Update")});
    EXPECT_FALSE(memvars().has("aImports"));
}

// Without any marker the list gets a placeholder; F2 on it names no interface and ends the dialog.
TEST_F(Interfaces, FirstStartWithoutMarkersGivesThePlaceholderAndF2EndsTheDialog) {
    driver->answerMessageBox(ui::mb::IdOk);
    driver->whenIdle([&] { driver->key(ui::key::F2); });
    IUPDATE();  // no Esc needed: F2 ends it
    ASSERT_EQ(driver->messages().size(), 1u);
    const ui::ShownMessage& m = driver->messages()[0];
    EXPECT_EQ(m.text, cp(u8"Die Schnittstelle      ist nicht\n\nfunktionsfähig oder nicht korrekt installiert.\n\n"
                         u8"Wenden Sie sich an Ihren Hotline-Service !"));
    EXPECT_EQ(m.title, cp(u8"GH Artikelstamm - Update"));
    EXPECT_EQ(m.style, 65600);
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(texts(rows[0]), (std::vector<std::string>{"", padr("C:\\", 70), "01.01.1990", "QLMUPD.QLM"}));
}

TEST_F(Interfaces, TheFirstColumnShowsTheNameWithoutItsLastThreeCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"ABC01IFS.DLL", "ABC01"},
                                                                    {"QLM01IFS.DLL", "QLM01"},
                                                                    {"IFS.DLL", ""},
                                                                    {"XIFS.DLL", "X"},
                                                                    {"ABC01IFS", ""},
                                                                    {"", ""},
                                                                    {"A.B.C", ""},
                                                                    {"ABCDE.F.G", "AB"}};
    for (const auto& [name, shown] : cases) EXPECT_EQ(domain::pool::interfaceColumn(Bytes(name)), shown) << name;
}

TEST_F(Interfaces, TheListHasNoScrollBars) {
    marker("QLM01IFS.DLL");
    std::vector<Qt::ScrollBarPolicy> policies;
    runDialog({[&] {
        for (ui::Browse* b : visible<ui::Browse>()) {
            auto* area = static_cast<QAbstractScrollArea*>(b->widget());
            policies = {area->verticalScrollBarPolicy(), area->horizontalScrollBarPolicy()};
        }
    }});
    EXPECT_EQ(policies, (std::vector<Qt::ScrollBarPolicy>{Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff}));
}

// F7 takes one new marker per call (the first empty row or a new one), F8 removes or blanks a row;
// the file follows each confirmed change.
TEST_F(Interfaces, NewAndDeletedInterfaces) {
    marker("AAA01IFS.DLL");
    std::vector<std::vector<std::string>> afterNew, afterDelete, afterBlank, afterRefill;
    runDialog({
        [&] { driver->key(ui::key::F7); },     // nothing new: the info box, no question
        [&] { driver->key(ui::key::Enter); },  // a key closes the box
        [&] {
            marker("BBB02IFS.DLL");
            marker("CCC03IFS.DLL");
            driver->answerMessageBox(ui::mb::IdYes);
            driver->key(ui::key::F7);
        },
        [&] {
            afterNew = shownRows();
            const auto now = stored();
            ASSERT_EQ(now.size(), 2u);
            EXPECT_EQ(texts(now[1]), (std::vector<std::string>{"BBB02IFS.DLL", padr("C:\\", 50), "01.01.2000", "*.*"}));
            driver->answerMessageBox(ui::mb::IdNo);  // the second new one is declined
            driver->key(ui::key::F7);
        },
        [&] {
            driver->answerMessageBox(ui::mb::IdYes);
            driver->keys({ui::key::Down, ui::key::F8});  // BBB02 goes, CCC03 would move up
        },
        [&] {
            afterDelete = shownRows();
            driver->answerMessageBox(ui::mb::IdYes);
            driver->key(ui::key::F8);  // AAA01 is the only row: it stays, blanked
        },
        [&] {
            afterBlank = shownRows();
            const auto now = stored();
            ASSERT_EQ(now.size(), 1u);
            EXPECT_EQ(texts(now[0]), (std::vector<std::string>{std::string(8, ' '), std::string(50, ' '), "  .  .    ",
                                                               "QLMUPD.QLM"}));
            driver->key(ui::key::F8);  // a blank row: no question
        },
        [&] {
            driver->answerMessageBox(ui::mb::IdYes);
            driver->key(ui::key::F7);  // the blank row takes the first unlisted marker
        },
        [&] { afterRefill = shownRows(); },
    });
    const auto& msgs = driver->messages();
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[0].text, cp(u8"Schnittstelle BBB02IFS gefunden  Installieren ?"));
    EXPECT_EQ(msgs[0].title, cp(u8"Neue Schittstelle"));
    EXPECT_EQ(msgs[1].text, cp(u8"Schnittstelle CCC03IFS gefunden  Installieren ?"));
    EXPECT_EQ(msgs[2].text, cp(u8"Schnittstelle  BBB02IFS wirklich löschen !?"));
    EXPECT_EQ(msgs[2].title, cp(u8" Schittstelle löschen"));
    EXPECT_EQ(msgs[3].text, cp(u8"Schnittstelle  AAA01IFS wirklich löschen !?"));
    EXPECT_EQ(msgs[4].text, cp(u8"Schnittstelle AAA01IFS gefunden  Installieren ?"));
    EXPECT_EQ(afterNew, (std::vector<std::vector<std::string>>{{"AAA01", "C:\\"}, {"BBB02", "C:\\"}}));
    EXPECT_EQ(afterDelete, (std::vector<std::vector<std::string>>{{"AAA01", "C:\\"}}));
    EXPECT_EQ(afterBlank, (std::vector<std::vector<std::string>>{{"", ""}}));
    EXPECT_EQ(afterRefill, (std::vector<std::vector<std::string>>{{"AAA01", "C:\\"}}));
    const std::vector<Bytes> titles = driver->dialogTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), cp(u8" Info !")), titles.end());
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(texts(rows[0]),
              (std::vector<std::string>{"AAA01IFS.DLL", padr("C:\\", 50), "01.01.2000", padr("QLMUPD.QLM", 20)}));
}

// Three rows: deleting the middle one moves the rows below up; deleting the last one makes the row
// above it current; Up on the first row and Down on the last beep; Ctrl+End reaches the last row.
TEST_F(Interfaces, MovingAndDeletingKeepTheCurrentRowInTheList) {
    for (auto n : {"A1IFS.DLL", "B2IFS.DLL", "C3IFS.DLL"}) marker(n);
    setRows({row("A1IFS.DLL", "/A.QLM"), row("B2IFS.DLL", "/B.QLM"), row("C3IFS.DLL", "/C.QLM")});
    Bytes atBottom, afterLastGone;
    runDialog({
        [&] { driver->key(ui::key::Up); },
        [&] { driver->key(ui::key::ctrl(ui::key::End)); },
        [&] {
            atBottom = pathField();
            driver->key(ui::key::Down);
        },
        [&] {
            driver->answerMessageBox(ui::mb::IdYes);
            driver->key(ui::key::F8);  // C3 goes
        },
        [&] { afterLastGone = pathField(); },
    });
    EXPECT_EQ(tones(1000), 1u);
    EXPECT_EQ(tones(500), 1u);
    EXPECT_EQ(trim(atBottom), "/C.QLM");
    EXPECT_EQ(trim(afterLastGone), "/B.QLM");
    ASSERT_EQ(stored().size(), 2u);

    setRows({row("A1IFS.DLL", "/A.QLM"), row("B2IFS.DLL", "/B.QLM"), row("C3IFS.DLL", "/C.QLM")});
    runDialog({[&] {
        driver->answerMessageBox(ui::mb::IdYes);
        driver->keys({ui::key::Down, ui::key::F8});
    }});
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(texts(rows[0])[0], "A1IFS.DLL");
    EXPECT_EQ(texts(rows[1])[0], "C3IFS.DLL");
}

TEST_F(Interfaces, ASecondCallWhileTheDialogRunsReturnsAtOnceAndClosingRestoresTheAppWindow) {
    marker("QLM01IFS.DLL");
    ui::Window* appBefore = ui::appWindow();
    ui::Window* appDuring = nullptr;
    runDialog({[&] {
        appDuring = ui::appWindow();
        IUPDATE();
    }});
    EXPECT_EQ(driver->dialogTitles(), std::vector<Bytes>{cp(u8" Artikelpool Update")});
    EXPECT_FALSE(laktiv);
    EXPECT_NE(appDuring, appBefore);  // the dialog is the application window while it runs
    EXPECT_EQ(ui::appWindow(), appBefore);
}

// The refused updates: each shows its message and leaves the pool and the row's date alone; F2
// ends the dialog, the button leaves it open.
TEST_F(Interfaces, RefusedUpdatesShowTheirMessageAndChangeNothing) {
    marker("QLM01IFS.DLL");
    writePool(data, {ql("100", "Axt")}, PoolLayout{true});
    const std::string before = korvan::testing::readFile(data / "QLMDBF.DBF");
    const Bytes missing = utf8ToCp850((root / "FEHLT.QLM").u8string());
    struct Case {
        const char* label;
        Value row;
        Bytes text;
    };
    const std::vector<Case> cases = {
        {"package missing", row("QLM01IFS.DLL", missing),
         cp(u8"Datei ") + missing + cp(u8"  wurde nicht gefunden\n\nüberprüfen Sie Pfad und Dateiname ...")},
        {"empty path", row("QLM01IFS.DLL", ""),
         cp(u8"Dateiname für Update wurde nicht angegeben\n\ntragen Sie einen gültigen Dateinamen ein  ...")},
        {"folder only", row("QLM01IFS.DLL", "C:\\"),
         cp(u8"Dateiname für Update wurde nicht angegeben\n\ntragen Sie einen gültigen Dateinamen ein  ...")},
        {"marker missing", row("ABC01IFS.DLL", makePackage()),
         cp(u8"Die Schnittstelle   ABC01IFS   ist nicht\n\nfunktionsfähig oder nicht korrekt installiert.\n\n"
            u8"Wenden Sie sich an Ihren Hotline-Service !")},
    };
    for (const Case& c : cases) {
        for (bool byKey : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (byKey ? " F2" : " button"));
            setRows({c.row});
            const size_t shown = driver->messages().size();
            driver->answerMessageBox(ui::mb::IdOk);
            bool stillOpen = false;
            if (byKey) {
                driver->whenIdle([&] { driver->key(ui::key::F2); });
                IUPDATE();
            } else {
                runDialog({[&] { driver->click(*button(cp(u8"Update Start   F2"))); },
                           [&] { stillOpen = !driver->visibleTitles().empty(); }});
                EXPECT_TRUE(stillOpen);
            }
            ASSERT_EQ(driver->messages().size(), shown + 1);
            EXPECT_EQ(driver->messages().back().text, c.text);
            EXPECT_EQ(driver->messages().back().style, 65600);
            EXPECT_EQ(texts(stored().at(0))[2], "01.01.2000");
            EXPECT_EQ(korvan::testing::readFile(data / "QLMDBF.DBF"), before);
            EXPECT_EQ(driver->idleStepsLeft(), 0);
        }
    }
}

// F6 opens the path field; the typed path (upper case) goes into the row with Enter, and the list
// view takes F2 again.
TEST_F(Interfaces, ATypedPathGoesIntoTheRowWithEnter) {
    marker("QLM01IFS.DLL");
    setRows({row("QLM01IFS.DLL", "C:\\")});
    driver->answerMessageBox(ui::mb::IdOk);
    driver->whenIdle([&] { driver->key(ui::key::F6); });
    driver->whenIdle([&] {
        driver->type("/nirgends/paket.qlm   ");
        driver->key(ui::key::Enter);
    });
    driver->whenIdle([&] { driver->key(ui::key::F2); });
    IUPDATE();
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Datei /NIRGENDS/PAKET.QLM  wurde nicht gefunden\n\nüberprüfen Sie Pfad und Dateiname ..."));
    EXPECT_EQ(trim(texts(stored().at(0))[1]), "/NIRGENDS/PAKET.QLM");
}

// A path typed for one row never lands on another: the wheel over the list moves it while the
// path field is open, which ends the edit without storing.
TEST_F(Interfaces, ATypedPathStaysOffTheRowTheWheelMovedTo) {
    marker("QLM01IFS.DLL");
    marker("QLM02IFS.DLL");
    setRows({row("QLM01IFS.DLL", "C:\\EINS.QLM"), row("QLM02IFS.DLL", "C:\\ZWEI.QLM")});
    Bytes shown;
    driver->whenIdle([&] { driver->key(ui::key::F6); });
    driver->whenIdle([&] {
        driver->type("/ANDERS.QLM   ");
        for (ui::Browse* b : visible<ui::Browse>()) {
            QWidget* view = static_cast<QAbstractScrollArea*>(b->widget())->viewport();
            const QPointF at(view->width() / 2.0, view->height() / 2.0);
            QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
        }
        shown = trim(pathField());
        driver->key(ui::key::Enter);
    });
    runDialog({});
    EXPECT_EQ(shown, "C:\\ZWEI.QLM") << "the field shows the row the list moved to";
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(trim(texts(stored().at(0))[1]), "C:\\EINS.QLM");
    EXPECT_EQ(trim(texts(stored().at(1))[1]), "C:\\ZWEI.QLM");
}

// The wholesaler edition refuses the package; the row's date is stamped all the same, as after
// every return of the update, and the dialog ends.
TEST_F(Interfaces, TheWholesalerEditionRefusesThePackage) {
    layout(false);
    marker("QLM01IFS.DLL");
    writePool(data, {gh("100", "Axt")});
    const std::string before = korvan::testing::readFile(data / "GHLAGER.DBF");
    setRows({row("QLM01IFS.DLL", makePackage())});
    driver->answerMessageBox(ui::mb::IdOk);
    driver->whenIdle([&] { driver->doubleClick(*visible<ui::Browse>().at(0)); });
    IUPDATE();
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Ein Update-Paket kann nur in den Artikelpool QLMDBF übernommen werden!"));
    EXPECT_EQ(driver->messages()[0].title, cp(u8"QLM Update:"));
    EXPECT_EQ(texts(stored().at(0))[2], dtoc(today()));
    EXPECT_EQ(korvan::testing::readFile(data / "GHLAGER.DBF"), before);
    EXPECT_FALSE(fs::exists(data / "QLMDBF.DBF"));
}

// The file picker: the chosen file goes into the row as the path field writes it (upper case, found
// again without regard to case); F2 then installs the pool, stamps the date and ends the dialog.
TEST_F(Interfaces, TheChosenPackageIsInstalledAndTheDateStamped) {
    marker("QLM01IFS.DLL");
    const Bytes pkg = makePackage();
    driver->answerFileDialog(narrowUtf8(cp850ToUtf8(pkg)));
    Bytes shownPath;
    driver->whenIdle([&] {
        std::vector<ui::PushButton*> picker;
        for (ui::PushButton* b : visible<ui::PushButton>())
            if (b->caption().empty()) picker.push_back(b);
        ASSERT_EQ(picker.size(), 1u);
        driver->click(*picker[0]);
    });
    driver->whenIdle([&] {
        shownPath = pathField();
        driver->key(ui::key::F2);
    });
    IUPDATE();
    ASSERT_EQ(driver->fileDialogs().size(), 1u);
    EXPECT_EQ(driver->fileDialogs()[0].title, cp(u8"Artikelpool-Daten:"));
    ASSERT_EQ(driver->fileDialogs()[0].masks.size(), 2u);
    EXPECT_EQ(driver->fileDialogs()[0].masks[0].patterns, std::vector<std::string>{"*.QLM"});
    EXPECT_EQ(trim(shownPath), upper(pkg));
    EXPECT_TRUE(driver->messages().empty());
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(trim(texts(rows[0])[1]), upper(pkg));
    EXPECT_EQ(texts(rows[0])[2], dtoc(today()));
    EXPECT_TRUE(fs::exists(data / "QLMDBF.DBF"));
    EXPECT_TRUE(domain::settings::INVGHART());
    EXPECT_EQ(db::select(), domain::pool::kPoolArea);
}

// A damaged list file: its message, then the list as at a first start; rows of another shape are
// dropped from a sound file.
TEST_F(Interfaces, ADamagedListFileAndBadRows) {
    marker("QLM01IFS.DLL");
    korvan::testing::writeFile(start / "GHIMPORT.XPF", "kein Speicher");
    driver->answerMessageBox(ui::mb::IdOk);
    runDialog({});
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"GH Artikelstamm - Update"));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(texts(stored()[0])[0], "QLM01IFS.DLL");

    setRows({Value(5), row("QLM01IFS.DLL", "/X.QLM"), Value::array({Value("nur"), Value("zwei")})});
    std::vector<std::vector<std::string>> shown;
    runDialog({[&] { shown = shownRows(); }});
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"QLM01", "/X.QLM"}}));
    EXPECT_EQ(stored().size(), 1u);
}

}  // namespace
}  // namespace korvan::pool::testing
