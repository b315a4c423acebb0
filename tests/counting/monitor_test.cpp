// The monitor's history and window and the field links.
#include "domain/settings/settings.h"
#include "fixture.h"
#include "platform/ui/browse.h"

namespace korvan::counting::testing {
using namespace korvan::domain::counting::testing;
namespace {

// A history row as kept in amond: the article number padded to 20 characters, the name padded to
// 50, then the count.
Value entry(const char* number, int count) {
    return Value::array({Value(padr(number, 20)), Value(padr("Name", 50)), Value(count)});
}

class Monitor : public CountingTest {};

// SETMON keeps only the newest ten entries. With 11 entries N1 is dropped and N2 comes first.
// nlastrec equals the number kept. MONITOR.XPF holds one variable whose last row is the newest
// entry and carries its count.
TEST_F(Monitor, SetmonKeepsTheLastTenAndSavesThem) {
    struct Case {
        int entries;
        int kept;
        const char* first;
    } cases[] = {{1, 1, "N1"}, {10, 10, "N1"}, {11, 10, "N2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        Array list;
        for (int i = 1; i <= c.entries; ++i) list.push_back(entry(("N" + std::to_string(i)).c_str(), i));
        app.monitor.amond = Value::array(list);
        app.SETMON();
        ASSERT_EQ(app.monitor.amond.items().size(), size_t(c.kept));
        EXPECT_EQ(trim(app.monitor.amond.items()[0].items()[0].text()), c.first);
        EXPECT_EQ(app.monitor.nlastrec, c.kept);
        MemFileContent content;
        ASSERT_TRUE(readMemFile(start / "MONITOR.XPF", content).ok());
        ASSERT_EQ(content.vars.size(), 1u);
        const Array& saved = content.vars[0].second.items();
        ASSERT_EQ(saved.size(), size_t(c.kept));
        EXPECT_EQ(trim(saved.back().items()[0].text()), "N" + std::to_string(c.entries));
        EXPECT_EQ(saved.back().items()[2].num(), c.entries);
    }
}

// MONITOR.XPF that cannot be written (a folder stands in its place here, a full disk in a shop):
// every count is stored and on the disk, and the user is told once per run, in German, that the
// history is not saved and why.
TEST_F(Monitor, AHistoryThatCannotBeSavedIsToldOncePerRunAndTheCountsStay) {
    // A folder created under the name MONITOR.XPF makes every write of the history fail.
    open({{"1000"}, {"4711", "Kaffee"}});
    fs::create_directories(start / "MONITOR.XPF");
    driver->answerMessageBox(ui::mb::IdOk);
    // Two scans of 4711 with quantities 5 and 2. The stock on disk sums to 7.00 and IZAEH records
    // 2 counts. The history grows from the one entry set in SetUp to 3.
    steps({{"4711"}, {"5"}, {"4711"}, {"2"}, key(ui::key::Esc)});
    app.ISCAN(2);

    const uint32_t rec = recordOf("4711", 0);
    EXPECT_EQ(diskField(file(), rec, "IVSTK"), "7.00");
    EXPECT_EQ(diskField(file(), rec, "IZAEH"), "2");
    EXPECT_EQ(app.monitor.amond.items().size(), 3u);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero Info:"));
    const std::string text = narrowUtf8(cp850ToUtf8(driver->messages()[0].text));
    EXPECT_NE(text.find(narrowUtf8(u8"Die Liste der zuletzt gezählten Artikel kann nicht gespeichert werden")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find((start / "MONITOR.XPF").string() +
                        " kann nicht geschrieben werden: an ihrer Stelle steht ein Ordner"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(narrowUtf8(u8"Die Zählungen in der Didavero-Datei sind davon nicht betroffen")),
              std::string::npos)
        << text;
    // Later failures, also of the stock sums' refresh, stay quiet.
    app.SETMON();
    // The second failure, from the direct SETMON call, adds no message box.
    EXPECT_EQ(driver->messages().size(), 1u);
}

// With nlastrec 10, SKIP moves nRecno by the step but keeps it within 1..10, and returns the
// distance actually moved. From 10, a step of -20 moves -9 and ends at 1. A step of +1 moves 0.
TEST_F(Monitor, SkipStopsAtTheEnds) {
    struct Case {
        double from;
        int step;
        int moved;
        double at;
    } cases[] = {{10, 1, 0, 10}, {10, -20, -9, 1}, {3, 2, 2, 5}, {1, -1, 0, 1}};
    for (const Case& c : cases) {
        app.monitor.nlastrec = 10;
        app.monitor.nRecno = c.from;
        EXPECT_EQ(app.SKIP(c.step), c.moved);
        EXPECT_EQ(app.monitor.nRecno, c.at);
    }
}

// omon1 shows mond1 with thousands separators and two decimals in 14 characters. omon3 and omon4
// are right-aligned in 11. The browse shows the number trimmed and the count in 3 characters.
TEST_F(Monitor, TheWindowShowsTheTotalsAndTheHistory) {
    app.monitor.abrsize = Value::array({Value(286), Value(316)});
    app.monitor.amond = Value::array({entry("4711", 3), entry("5000", 1)});
    app.monitor.mond1 = 1234567.5;
    app.monitor.mond2 = 10;
    app.monitor.mond3 = 3;
    app.monitor.mond4 = 12;
    app.MONITOR();
    ASSERT_NE(app.monitor.mondlg, nullptr);
    EXPECT_EQ(app.monitor.omon1->caption(), "  1,234,567.50");
    EXPECT_EQ(app.monitor.omon3->caption(), "          3");
    EXPECT_EQ(app.monitor.omon4->caption(), "         12");
    ASSERT_NE(app.monitor.abrowse, nullptr);
    const auto rows = app.monitor.abrowse->visibleRows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].text, "4711");
    EXPECT_EQ(rows[1][2].text, "  1");
    // A count while the window is open shows at once.
    app.monitor.mond4 = 13;
    app.monitor.amond.items().push_back(entry("6000", 2));
    // SETMON also refreshes the open window: the new total and a third row appear without building
    // the window anew.
    app.SETMON();
    EXPECT_EQ(app.monitor.omon4->caption(), "         13");
    EXPECT_EQ(app.monitor.abrowse->visibleRows()[2][0].text, "6000");
    // Alt+M builds the window anew with the same totals and history.
    app.MONITOR();
    ASSERT_NE(app.monitor.mondlg, nullptr);
    EXPECT_EQ(app.monitor.omon4->caption(), "         13");
    EXPECT_EQ(app.monitor.abrowse->visibleRows()[2][0].text, "6000");
    // Rebuilding through MONITOR must replace the old window, so exactly one dialog with this
    // title may be visible.
    int monitors = 0;
    for (ui::Dialog* d : ui::Dialog::visibleDialogs()) monitors += d->title() == " Zelvanor Monitor";
    EXPECT_EQ(monitors, 1);
}

// Totals the stocktaking file's operations take anew from the file (after a new file, an import or
// a reorganisation) show in the open monitor window at once.
TEST_F(Monitor, TotalsTakenAnewFromTheFileShowInTheOpenWindow) {
    open({{"1000"}, {"4711", "Kaffee", 0, 3, 0, 2}, {"5000", "Tee", 0, 4, 0, 5}});
    app.monitor.abrsize = Value::array({Value(286), Value(316)});
    app.monitor.mond3 = 0;
    app.monitor.mond4 = 0;
    app.MONITOR();
    ASSERT_NE(app.monitor.mondlg, nullptr);
    EXPECT_EQ(app.monitor.omon4->caption(), "          0");
    // resetMonitorTotals takes mond3 and mond4 anew from the open stocktaking file and writes them
    // into the captions of the open window.
    app.resetMonitorTotals();
    EXPECT_EQ(app.monitor.mond3, 1);
    EXPECT_EQ(app.monitor.mond4, 7);
    EXPECT_EQ(app.monitor.omon3->caption(), "          1");
    EXPECT_EQ(app.monitor.omon4->caption(), "          7");
}

// With abrsize 286×316, the window can widen only up to 346, and its height is fixed at 316. Any
// extra width goes to the name column (column 2). Column 1 stays 95 wide and the total field does
// not move.
TEST_F(Monitor, WideningTheWindowWidensTheNameColumnOnly) {
    app.monitor.abrsize = Value::array({Value(286), Value(316)});
    app.monitor.amond = Value::array({entry("4711", 3)});
    app.monitor.mond4 = 12;
    app.MONITOR();
    ASSERT_NE(app.monitor.mondlg, nullptr);
    EXPECT_EQ(app.monitor.mondlg->minSize(), (ui::Size{286, 316}));
    EXPECT_EQ(app.monitor.mondlg->maxSize(), (ui::Size{346, 316}));
    ASSERT_NE(app.monitor.abrowse, nullptr);
    const int nameWidth = app.monitor.abrowse->column(2).width;
    const ui::Point totalAt = app.monitor.omon4->pos();
    QWidget* native = app.monitor.mondlg->widget();
    struct Case {
        int wider, higher;
        ui::Size outer;
        int nameWider;
    } cases[] = {
        {30, 0, {316, 316}, 30},
        {200, 0, {346, 316}, 60},  // no wider than the maximum
        {0, 50, {286, 316}, 0},    // the height cannot change
        {-40, 0, {286, 316}, 0},   // no narrower than the minimum
    };
    // The client size is read once, so each case resizes from the starting size and not from the
    // size the case before it left. For example, +200 is cut to 346, which widens the name column
    // by 60.
    const QSize client = native->size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wider);
        native->resize(client.width() + c.wider, client.height() + c.higher);
        EXPECT_EQ(app.monitor.mondlg->size(), c.outer);
        ASSERT_NE(app.monitor.abrowse, nullptr);
        EXPECT_EQ(app.monitor.abrowse->column(2).width, nameWidth + c.nameWider);
        EXPECT_EQ(app.monitor.abrowse->column(1).width, 95);
        EXPECT_EQ(app.monitor.abrowse->visibleRows().at(0).at(0).text, "4711");
        EXPECT_EQ(app.monitor.omon4->pos(), totalAt);
        EXPECT_EQ(app.monitor.omon4->caption(), "         12");
    }
}

class Links : public CountingTest {};

// With INVANSI off, the name link reads the field unchanged. With it on, reads pass through CONV
// and writes through CONV(..., true). Price and logical links pass their values through as they
// are.
TEST_F(Links, ReadAndWriteTheCurrentRecordTheNameThroughConv) {
    open({{"4711", "K\x84se"}});
    domain::counting::iv().goTo(1);
    domain::settings::setINVANSI(Value(false));
    ui::DataLink name = articleLink("ARTBEZ");
    EXPECT_EQ(name.get().text(), padr("K\x84se", 50));
    domain::settings::setINVANSI(Value(true));
    EXPECT_EQ(name.get().text(), domain::settings::CONV(padr("K\x84se", 50)));
    name.set(Value(padr("M\x81sli", 50)));
    EXPECT_EQ(domain::counting::iv().get("ARTBEZ").text(), domain::settings::CONV(padr("M\x81sli", 50), true));
    ui::DataLink price = articleLink("PREIS");
    price.set(Value(12.5, 2));
    EXPECT_DOUBLE_EQ(domain::counting::iv().get("PREIS").num(), 12.5);
    ui::DataLink vat = articleLink("STINK");
    vat.set(Value(true));
    EXPECT_TRUE(vat.get().logical());
    // INVANSI is set back to false so that the setting does not carry over.
    domain::settings::setINVANSI(Value(false));
}

}  // namespace
}  // namespace korvan::counting::testing
