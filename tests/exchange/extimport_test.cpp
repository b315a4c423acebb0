// The CSV import dialog driven through the test driver: keys typed while its loop waits, the file
// dialog and the faulty-line question answered, the settings file read back.
#include <functional>

#include "controls/xbpget.h"
#include "domain/exchange/csvimport.h"
#include "domain/stocktake/stocksums.h"
#include "exchange/exchange.h"
#include "fixture.h"
#include "frame/commands.h"
#include "frame/didavero.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

namespace korvan::exchange::testing {
using namespace korvan::domain::exchange::testing;
namespace {

namespace k = ui::key;

class CsvDialogTest : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        driver = std::make_unique<ui::TestDriver>();
        csvImportChoices() = {};
    }
    void TearDown() override {
        driver.reset();
        ExchangeTest::TearDown();
    }
    static ui::Dialog* shown() {
        const auto all = ui::Dialog::visibleDialogs();
        return all.empty() ? nullptr : all.back();
    }
    template <class T>
    static std::vector<T*> all() {
        std::vector<T*> out;
        std::function<void(ui::Window*)> walk = [&](ui::Window* w) {
            for (const auto& child : w->children()) {
                if (auto* c = dynamic_cast<T*>(child.get())) out.push_back(c);
                walk(child.get());
            }
        };
        if (ui::Dialog* d = shown()) walk(d->drawingArea());
        return out;
    }
    static std::vector<Bytes> texts() {
        std::vector<Bytes> out;
        for (ui::Static* s : all<ui::Static>()) out.push_back(s->caption());
        return out;
    }
    static bool showsBytes(std::string_view cp850) {
        for (const Bytes& t : texts())
            if (t.find(cp850) != Bytes::npos) return true;
        return false;
    }
    static bool shows(std::u8string_view utf8) { return showsBytes(cp(utf8)); }
    // The entry fields: source, separator, tax code, product group.
    static controls::XBPGET* entry(int i) { return all<controls::XBPGET>()[std::size_t(i)]; }
    // The file chosen through the dialog's folder button (the button without a caption).
    void choose(const fs::path& file) {
        ui::PushButton* folder = nullptr;
        for (ui::PushButton* b : all<ui::PushButton>())
            if (b->caption().empty()) folder = b;
        ASSERT_NE(folder, nullptr);
        driver->answerFileDialog(file.string());
        driver->click(*folder);
    }
    // Writes EXTIMPO.XPF with the source file and the mapping.
    void settingsFile(const fs::path& source, std::vector<int> mapping) {
        MemvarStore s;
        s.set("_XI_SOURCE", Value(utf8ToCp850(source.u8string())));
        Array a(10, Value(0));
        for (std::size_t i = 0; i < mapping.size(); ++i) a[i] = Value(mapping[i]);
        s.set("_XI_ASTRUC", Value::array(a));
        ASSERT_TRUE(saveMemFile(start / "EXTIMPO.XPF", "_XI_*", s).ok());
    }
    MemFileContent savedSettings() {
        MemFileContent c;
        EXPECT_TRUE(readMemFile(start / "EXTIMPO.XPF", c).ok());
        return c;
    }
    static Value saved(const MemFileContent& c, std::string_view name) {
        for (const auto& [n, v] : c.vars)
            if (n == name) return v;
        return {};
    }
    void step(std::function<void()> f) { driver->whenIdle(std::move(f)); }

    std::unique_ptr<ui::TestDriver> driver;
};

TEST_F(CsvDialogTest, EnterWalksTheFieldsAndReReadsOnTheSeparator) {
    open({});
    const fs::path csv = root / "a.csv";
    writeFile(csv, "A,B,C;D\r\n");
    settingsFile(csv, {1});
    step([&] {
        EXPECT_EQ(ui::Window::focusWindow(), entry(0));
        EXPECT_TRUE(shows(u8"2 Felder."));
        driver->key(k::Enter);
    });
    step([&] {
        EXPECT_EQ(ui::Window::focusWindow(), entry(1));
        driver->type(",");  // over the ";" at the start
        driver->key(k::Enter);
    });
    step([&] {
        EXPECT_EQ(ui::Window::focusWindow(), entry(1));
        EXPECT_TRUE(shows(u8"3 Felder."));
        EXPECT_TRUE(shows(u8"Satz 1."));
        // From the last navigated field back to the first.
        ui::Window* overwrite = ui::TestDriver::findByCaption(*shown()->drawingArea(), cp(u8" überschreiben."));
        ASSERT_NE(overwrite, nullptr);
        overwrite->setFocus();
        driver->key(k::Enter);
    });
    step([&] {
        EXPECT_EQ(ui::Window::focusWindow(), entry(0));
        driver->key(k::Esc);
    });
    EXTIMPORT(nullptr);
    EXPECT_EQ(driver->idleStepsLeft(), 0);
    EXPECT_EQ(saved(savedSettings(), "_XI_CSEP").text(), ",  ");
}

TEST_F(CsvDialogTest, TabAndShiftTabWalkTheTabStopsAround) {
    open({});
    const fs::path csv = root / "a.csv";
    writeFile(csv, "A;B;C\r\n");
    settingsFile(csv, {1});
    // The tab stops in their order: source, separator, six column numbers, tax code, tax check
    // box, default group, online, overwrite.
    auto stops = [] {
        std::vector<ui::Window*> out = {entry(0), entry(1)};
        for (ui::SpinButton* s : all<ui::SpinButton>()) out.push_back(s);
        ui::Window& area = *shown()->drawingArea();
        out.push_back(entry(2));
        out.push_back(ui::TestDriver::findByCaption(area, cp(u8" Vk.Preise inkl.Steuer ")));
        out.push_back(entry(3));
        out.push_back(ui::TestDriver::findByCaption(area, cp(u8" Online ")));
        out.push_back(ui::TestDriver::findByCaption(area, cp(u8" überschreiben.")));
        return out;
    };
    const struct {
        int key;
        int from;  // position in the tab stops
        int to;
    } cases[] = {{k::Tab, 0, 1},  {k::Tab, 1, 2},       {k::Tab, 2, 3},      {k::Tab, 7, 8},     {k::Tab, 8, 9},
                 {k::Tab, 12, 0}, {k::ShiftTab, 0, 12}, {k::ShiftTab, 2, 1}, {k::ShiftTab, 8, 7}};
    for (const auto& c : cases) {
        step([&] {
            const std::vector<ui::Window*> s = stops();
            ASSERT_EQ(s.size(), 13u);
            s[std::size_t(c.from)]->setFocus();
            driver->key(c.key);
        });
        step([&] { EXPECT_EQ(ui::Window::focusWindow(), stops()[std::size_t(c.to)]) << c.key << " from " << c.from; });
    }
    step([&] {
        // A text field reached by Tab shows its text from the start, ready to be typed over.
        entry(0)->setFocus();
        driver->key(k::End);
        driver->key(k::Tab);
        driver->key(k::ShiftTab);
    });
    step([&] {
        EXPECT_EQ(ui::Window::focusWindow(), entry(0));
        EXPECT_EQ(entry(0)->GETPOS(), 1);
        driver->key(k::Esc);
    });
    EXTIMPORT(nullptr);
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

TEST_F(CsvDialogTest, MarkingKeysReachTheEndOfTheTextAndTypingReplacesTheMarking) {
    open({});
    const fs::path csv = root / "a.csv";
    writeFile(csv, "A;B;C\r\n");
    settingsFile(csv, {1});
    const Bytes path = utf8ToCp850(csv.u8string());
    const int end = int(path.size()) + 1;  // the place behind the path
    const struct {
        const char* name;
        std::vector<int> keys;
        int caret;  // after the keys
        const char* typed;
        const char* then;  // the field's text afterwards, trimmed (empty: the path unchanged)
    } cases[] = {
        {"Shift+End marks the path, the caret behind it", {k::ShiftEnd}, end, "b.csv", "b.csv"},
        {"Shift+Home from the end marks the path", {k::End, k::ShiftHome}, 1, "c.csv", "c.csv"},
        {"Ctrl+A marks the path, the caret at its start", {k::CtrlA}, 1, "d.csv", "d.csv"},
        {"End then a character appends", {k::End}, end, "x", nullptr},
    };
    for (const auto& c : cases) {
        step([&] {
            entry(0)->SETDATA();  // the path as the settings hold it
            entry(0)->setFocus();
            driver->key(k::Home);
            for (int key : c.keys) driver->key(key);
        });
        step([&] {
            EXPECT_EQ(entry(0)->GETPOS(), c.caret) << c.name;
            driver->type(c.typed);
        });
        step([&] { EXPECT_EQ(trim(entry(0)->buffer()), c.then ? Bytes(c.then) : path + c.typed) << c.name; });
    }
    step([&] { driver->key(k::Esc); });
    EXTIMPORT(nullptr);
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

TEST_F(CsvDialogTest, AMissingSourceKeepsTheMappingAndF2DoesNothing) {
    open({{.artnum = "X1"}});
    settingsFile(root / "fehlt.csv", {3, 0, 0, 0, 5, 2});
    step([&] {
        EXPECT_EQ(shown()->title(), cp(u8"Didavero  Daten-Import"));
        EXPECT_FALSE(shows(u8"?"));  // nothing previewed: empty displays
        EXPECT_FALSE(shows(u8"Felder."));
        driver->key(k::F2);
    });
    step([&] { driver->key(k::Enter); });
    step([&] {
        EXPECT_TRUE(shows(u8"?"));
        driver->key(k::Esc);
    });
    EXTIMPORT(nullptr);
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_EQ(iv().recCount(), 1u);
    const Value a = saved(savedSettings(), "_XI_ASTRUC");
    ASSERT_TRUE(a.isArray());
    ASSERT_EQ(a.items().size(), 10u);
    const int want[10] = {3, 0, 0, 0, 5, 2, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(a.items()[i].num(), want[i]) << i;
}

TEST_F(CsvDialogTest, PagingImportAndReopening) {
    open({});
    const fs::path csv = root / "artikel.csv";
    writeFile(csv, "A1;Eins;12,50\r\nA2\r\nA3;Drei;1.234,56\r\n");
    settingsFile(csv, {1, 2, 0, 0, 3});
    step([&] {
        EXPECT_TRUE(shows(u8"Satz 1."));
        EXPECT_TRUE(shows(u8"     12.50"));  // the price display
        driver->key(k::PgDn);
    });
    step([&] {
        EXPECT_TRUE(shows(u8"Satz 2."));
        EXPECT_TRUE(shows(u8"1 Felder."));
        driver->keys({k::PgDn, k::PgDn, k::PgDn});
    });
    step([&] {
        // Past the last line: the last one.
        EXPECT_TRUE(shows(u8"Satz 3."));
        EXPECT_TRUE(shows(u8"   1234.56"));
        EXPECT_EQ(csvImportChoices().line, 3);
        driver->answerMessageBox(ui::mb::IdOk);
        driver->key(k::F2);
    });
    step([&] {
        EXPECT_TRUE(shows(u8"         2 Datensätze wurden importiert  ..."));
        driver->key(k::Esc);
    });
    EXTIMPORT(nullptr);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, "2. Fehler bei Invenur neu");
    EXPECT_EQ(driver->messages()[0].style, 65553);
    EXPECT_EQ(iv().recCount(), 2u);
    iv().setOrder(0);
    iv().goTo(2);
    EXPECT_EQ(trim(iv().get("ARTNUM").text()), "A3");
    EXPECT_DOUBLE_EQ(iv().get("PREIS").num(), 1234.56);

    // Opened again: line 1, and the first PgDn shows line 2.
    step([&] {
        EXPECT_TRUE(shows(u8"Satz 1."));
        driver->key(k::PgDn);
    });
    step([&] {
        EXPECT_TRUE(shows(u8"Satz 2."));
        driver->key(k::Esc);
    });
    EXTIMPORT(nullptr);
}

// The CSV import as the main window runs it fills the stocktaking file: the monitor's totals are
// then those of the file, as the stock sums set them. Before, they stayed those of the file as it
// was until F7.
TEST_F(CsvDialogTest, TheImportFromTheMainWindowSetsTheMonitorTotals) {
    open({});
    const fs::path csv = root / "artikel.csv";
    writeFile(csv, "A1;Eins;12,50\r\nA3;Drei;1.234,56\r\n");
    settingsFile(csv, {1, 2, 0, 0, 3});
    step([&] { driver->key(k::F2); });
    step([&] {
        EXPECT_TRUE(shows(u8"         2 Datensätze wurden importiert  ..."));
        driver->key(k::Esc);
    });
    frame::resetCommands();
    DIDAVERO app;
    theApp = &app;
    app.monitor.mond3 = -7;
    app.monitor.mond4 = 7;
    frame::commands().EXTIMPORT(nullptr);
    theApp = nullptr;
    EXPECT_EQ(driver->idleStepsLeft(), 0);
    EXPECT_EQ(iv().recCount(), 2u);
    EXPECT_EQ(app.monitor.mond3, 2);  // two articles, neither counted yet
    EXPECT_EQ(app.monitor.mond4, 0);
}

// A spreadsheet's "CSV UTF-8": the preview shows the texts as the import stores them, in code page
// 850, and the byte-order mark is no part of the first column. Before, the cells showed the UTF-8
// bytes ("Hemd wei\xC3\x9F" as code page 850). The same file saved without the mark is UTF-8 too:
// its bytes decode as UTF-8 and go beyond ASCII.
TEST_F(CsvDialogTest, AUtf8FileIsShownAsItIsStored) {
    for (const char* mark : {"\xEF\xBB\xBF", ""}) {
        SCOPED_TRACE(*mark ? "with the mark" : "without the mark");
        open({});
        const fs::path csv = root / "utf8.csv";
        writeFile(csv, std::string(mark) + "Nummer;Bezeichnung\r\n4711;Hemd wei\xC3\x9F\r\n");
        settingsFile(csv, {1, 2});
        step([&] {
            EXPECT_TRUE(showsBytes("Nummer"));
            EXPECT_FALSE(showsBytes("\xEF\xBB\xBF"));
            driver->key(k::PgDn);
        });
        step([&] {
            EXPECT_TRUE(showsBytes("Hemd wei\xE1"));  // in the cell and in the name display
            EXPECT_FALSE(showsBytes("\xC3\x9F"));
            driver->key(k::F2);
        });
        step([&] { driver->key(k::Esc); });
        EXTIMPORT(nullptr);
        EXPECT_EQ(driver->idleStepsLeft(), 0);
        ASSERT_TRUE(iv().seek(padr("4711", 20)));
        EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Hemd wei\xE1");
        ASSERT_TRUE(iv().seek(padr("Nummer", 20)));  // the heading row is an article too
    }
}

// After an import the main window's title gives the file's record count with today's date and the
// supplier filter field the records the filter lets through; leaving the dialog without an import
// changes neither. Before, both kept the counts of the file before the import.
TEST_F(CsvDialogTest, AfterAnImportTheTitleAndTheFilterCountAreTheFiles) {
    domain::settings::setINVNAME(Value(Bytes("Musterladen")));
    domain::settings::setINVAFILTER(
        Value::array({Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant")), Value("Meier")}));
    domain::settings::setINVCFILTER(Value(cp(u8"Datensätze ohne Lieferant")));
    open({{.artnum = "A1"}, {.artnum = "A2"}});
    iv().setOrder(0);
    iv().goTop();
    iv().put("LIFERANT", Value("Meier"));
    iv().commit();
    iv().setOrder(1);
    DIDAVERO app;
    ui::Dialog main(nullptr, nullptr, ui::Point{0, 0}, ui::Size{800, 600});
    app.mainWindow.MDIALOG = &main;
    app.mainWindow.fsle = new ui::Static(main.drawingArea(), {10, 10}, {300, 16});
    theApp = &app;
    app.applyMainFilter(iv());
    const Bytes before = domain::stocktake::mainTitle(domain::settings::INVNAME(), makeDate(2020, 1, 1), 2);
    main.setTitle(before);
    const fs::path csv = root / "artikel.csv";
    writeFile(csv, "B1;Eins\r\nB2;Zwei\r\nA2;Alt\r\n");
    settingsFile(csv, {1, 2});
    step([&] { driver->key(k::Esc); });
    frame::resetCommands();
    frame::commands().EXTIMPORT(nullptr);
    EXPECT_EQ(main.title(), before);
    EXPECT_EQ(app.mainWindow.fsle->caption(), cp(u8"Datensätze ohne Lieferant (1 Sätze)"));
    step([&] { driver->key(k::F2); });
    step([&] { driver->key(k::Esc); });
    frame::commands().EXTIMPORT(nullptr);
    theApp = nullptr;
    EXPECT_EQ(driver->idleStepsLeft(), 0);
    EXPECT_EQ(main.title(), domain::stocktake::mainTitle(domain::settings::INVNAME(), today(), 4));
    EXPECT_EQ(app.mainWindow.fsle->caption(), cp(u8"Datensätze ohne Lieferant (3 Sätze)"));
    EXPECT_EQ(iv().filterText(), "EMPTY(iv->liferant)");
}

TEST_F(CsvDialogTest, AFileChoiceIsSavedAtOnceAndShown) {
    open({});
    const fs::path csv = root / u8"Gewählt.csv";
    writeFile(csv, "K1;Name;x;y\r\n");
    step([&] {
        EXPECT_FALSE(fs::exists(start / "EXTIMPO.XPF"));
        choose(csv);
    });
    step([&] {
        // Written at once, the path as chosen (letter case kept).
        EXPECT_EQ(trim(saved(savedSettings(), "_XI_SOURCE").text()), utf8ToCp850(csv.u8string()));
        EXPECT_TRUE(shows(u8"4 Felder."));
        EXPECT_EQ(ui::Window::focusWindow(), entry(1));
        driver->type(",");  // typed, not taken over: the close button leaves it out
    });
    step([&] {
        EXPECT_EQ(entry(1)->buffer(), ",  ");
        driver->close(*shown());
    });
    EXTIMPORT(nullptr);
    EXPECT_EQ(saved(savedSettings(), "_XI_CSEP").text(), ";  ");
    ASSERT_EQ(driver->fileDialogs().size(), 1u);
    EXPECT_EQ(driver->fileDialogs()[0].title, cp(u8"Suche Vururar Daten-Ordner "));
}

TEST_F(CsvDialogTest, TheUmlautOptionAndPagingInAColumnNumberField) {
    open({});
    const fs::path csv = root / "u.csv";
    writeFile(csv, "K1;B\xE4r\r\nK2;Zwei\r\n");  // Windows-1252 a-umlaut
    settingsFile(csv, {1, 2});
    step([&] {
        EXPECT_TRUE(showsBytes("B\xE4r"));
        auto* box = dynamic_cast<ui::CheckBox*>(
            ui::TestDriver::findByCaption(*shown()->drawingArea(), cp(u8"Umlaut Konvert.")));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        driver->key(k::Space);
    });
    step([&] {
        EXPECT_TRUE(csvImportChoices().convert);
        EXPECT_TRUE(showsBytes("B\x84r"));  // code page 850, in the cell and in the name display
        EXPECT_FALSE(showsBytes("B\xE4r"));
        // PgDn in a column-number field pages the preview and keeps the number.
        all<ui::SpinButton>()[0]->setFocus();
        driver->key(k::PgDn);
    });
    step([&] {
        EXPECT_TRUE(shows(u8"Satz 2."));
        EXPECT_EQ(all<ui::SpinButton>()[0]->value(), 1);
        driver->key(k::Esc);
    });
    EXTIMPORT(nullptr);
    const Value a = saved(savedSettings(), "_XI_ASTRUC");
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(a.items()[0].num(), 1);
    EXPECT_EQ(a.items()[1].num(), 2);
}

// A source that cannot be read to its end (/proc/self/mem: a regular file whose first read fails)
// is told after the run, which took nothing in; before, the run ended as if the file had been read.
TEST_F(CsvDialogTest, ASourceThatCannotBeReadIsTold) {
    open({{.artnum = "K1"}});
    settingsFile("/proc/self/mem", {1, 2});
    driver->answerMessageBox(ui::mb::IdOk);
    step([&] { driver->key(k::F2); });
    step([&] {
        EXPECT_TRUE(shows(u8"Import wurde abgebrochen  ..."));
        driver->key(k::Esc);
    });
    EXTIMPORT(nullptr);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero  Daten-Import"));
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Die Datei /proc/self/mem konnte nicht vollständig gelesen werden.\r\r"
                                             u8"Es wurde nichts importiert, die Didavero-Datei ist unverändert."));
    EXPECT_EQ(driver->messages()[0].style, ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
    EXPECT_EQ(iv().recCount(), 1u);
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

// The import's settings that cannot be saved (a folder stands where EXTIMPO.XPF belongs here, a full
// disk in a shop) are told, with the file and the reason, once per dialog though the dialog saves
// them twice (at the file choice and at its end); before, the choices were dropped without a word.
TEST_F(CsvDialogTest, SettingsThatCannotBeSavedAreToldOncePerDialog) {
    open({});
    const fs::path csv = root / "a.csv";
    writeFile(csv, "K1;Name\r\n");
    fs::create_directories(start / "EXTIMPO.XPF" / "belegt");
    driver->answerMessageBox(ui::mb::IdOk);
    step([&] { choose(csv); });
    step([&] {
        EXPECT_TRUE(shows(u8"2 Felder."));
        driver->key(k::Esc);
    });
    EXTIMPORT(nullptr);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero  Daten-Import"));
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Die Einstellungen des Imports konnten nicht gespeichert werden:") + "\r" +
                  utf8ToCp850(u8"Speicherdatei " + (start / "EXTIMPO.XPF").u8string() +
                              u8" kann nicht geschrieben werden: an ihrer Stelle steht ein Ordner"));
    EXPECT_EQ(driver->messages()[0].style, ui::mb::Ok | ui::mb::IconWarning | ui::mb::Foreground);
    EXPECT_TRUE(fs::is_directory(start / "EXTIMPO.XPF" / "belegt"));
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

// The two check boxes keep the user's choice from one opening of the dialog to the next, and the
// import of the next opening uses them: the existing article rewritten, its name converted.
TEST_F(CsvDialogTest, TheOptionsOutliveTheDialogAndReachTheImport) {
    open({{.artnum = "K1"}});
    const fs::path csv = root / "u.csv";
    writeFile(csv, "K1;B\xE4r\r\n");  // Windows-1252 a-umlaut
    settingsFile(csv, {1, 2});
    auto box = [](const char8_t* caption) {
        return dynamic_cast<ui::CheckBox*>(ui::TestDriver::findByCaption(*shown()->drawingArea(), cp(caption)));
    };
    for (const char8_t* caption : {u8"Umlaut Konvert.", u8" überschreiben."})
        step([&box, caption, this] {
            ui::CheckBox* b = box(caption);
            ASSERT_NE(b, nullptr);
            EXPECT_FALSE(b->isChecked());
            b->setFocus();
            driver->key(k::Space);
        });
    step([&] { driver->key(k::Esc); });
    EXTIMPORT(nullptr);
    iv().setOrder(0);
    iv().goTop();
    EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Artikel") << "nothing imported yet";
    step([&] {
        EXPECT_TRUE(box(u8"Umlaut Konvert.")->isChecked());
        EXPECT_TRUE(box(u8" überschreiben.")->isChecked());
        EXPECT_TRUE(showsBytes("B\x84r"));
        driver->key(k::F2);
    });
    step([&] { driver->key(k::Esc); });
    EXTIMPORT(nullptr);
    EXPECT_EQ(iv().recCount(), 1u);
    iv().setOrder(0);
    iv().goTop();
    EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "B\x84r");
}

}  // namespace
}  // namespace korvan::exchange::testing
