// The stock list dialog driven through the test driver: the count against the print with records
// without supplier, the stocktaking file put back however the dialog is left, the options per
// list, the price boxes excluding each other, the field navigation, the count caption and copies,
// the counts of a million records.

#include <cmath>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "controls/xbpget.h"
#include "domain/lists/stockfixture.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "lists/captionfit.h"
#include "lists/fixture.h"
#include "lists/invliste.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "support/pdftools.h"

using namespace korvan;
using namespace korvan::lists;
using namespace korvan::testing;

namespace {

// The working folder is the start folder while a test runs.
struct InFolder {
    // The previous folder is saved before the change. Tests declare this after PdfFolder, so it is
    // destroyed first and the folder is restored before the PDF folder is removed.
    explicit InFolder(const stockfs::path& p) : previous(stockfs::current_path()) { stockfs::current_path(p); }
    ~InFolder() { stockfs::current_path(previous); }
    stockfs::path previous;
};

// Ten records, 10 to 19: group A for the first five and B for the rest. Indices 0, 2 and 5 have no
// supplier, Alpha has four and Beta three. Each is 1 piece at price 1, so any sum equals its
// count.
std::vector<StockRow> tenRows() {
    static const char* names[10] = {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};
    static const char* suppliers[10] = {"", "Alpha", "", "Beta", "Alpha", "", "Beta", "Alpha", "Beta", "Alpha"};
    std::vector<StockRow> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back({.artnum = names[i],
                        .artbez = "Artikel",
                        .wgrupp = i < 5 ? "A" : "B",
                        .liferant = suppliers[i],
                        .ivstk = 1,
                        .ekpr = 1});
    return rows;
}

// Queues the key for the driver's next idle step. The lambda holds the driver by reference, so the
// driver must outlive the dialog's run.
void press(ui::TestDriver& driver, int key) {
    driver.whenIdle([&driver, key] { driver.key(key); });
}

}  // namespace

// All steps are queued before build and run and are executed in order by the dialog loop. F3
// counts, F2 prints and Enter picks the printer. The count takes all ten records, while the print
// leaves out the three without a supplier, which gives 7 rows and "7 Positionen".
TEST(StockListDialog, CountTakesRecordsWithoutSupplierThePrintDoesNot) {
    StockFile file(tenRows());
    PdfFolder folder;
    InFolder here(file.start);
    ui::TestDriver driver;
    INVLISTE dlg(1);
    Bytes counted;
    press(driver, ui::key::F3);
    // Runs after F3's count, so the caption holds its result before F2 starts the print.
    driver.whenIdle([&] {
        counted = dlg.progressCaption()->caption();
        driver.key(ui::key::F2);
    });
    press(driver, ui::key::Enter);  // the printer choice
    dlg.build();
    EXPECT_EQ(dlg.window()->title(), "Didavero  Bestands Liste");
    dlg.run();
    // Ten records at 1 piece times 1 give both count and sum 10.
    EXPECT_EQ(counted, "10" + cp(u8" Sätze ausgewählt    Summe ") + str(10, 12, 2));
    const auto pdfs = folder.pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    const auto words = pdfWords(pdfs[0]);
    int rows = 0;
    // A row is a two-digit word starting with '1' (article numbers 10 to 19) followed by
    // "Artikel".
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i + 1].text == "Artikel" && words[i].text.size() == 2 && words[i].text[0] == '1') ++rows;
    EXPECT_EQ(rows, 7);
    bool footer = false;
    for (size_t i = 0; i + 1 < words.size(); ++i)
        footer = footer || (words[i].text == "7" && words[i + 1].text == "Positionen");
    EXPECT_TRUE(footer);
}

// A machine without any printer queue prints into a PDF file: the printer choice offers "PDF-Datei",
// which asks for the file with the save dialog in the start folder, the document's title proposed
// as its name. Before, every list ended with "Fehler es sind keine Drucker installiert!". A cancelled
// dialog prints nothing and says nothing.
TEST(StockListDialog, WithoutPrinterQueuesTheListGoesIntoAPdfFile) {
    // Each pass sets up its own files and printers, once with a file chosen in the save dialog and
    // once with the dialog cancelled.
    for (bool chosen : {true, false}) {
        SCOPED_TRACE(chosen);
        StockFile file(tenRows());
        // No queue names and no default. The next line replaces the source, but the destructor
        // puts back the source that was in place before this object, so that replacement is undone
        // too.
        PdfFolder noQueues({}, "");
        print::setPrinterSource(print::withPdfFilePrinter(print::pdfFolderSource(noQueues.dir, {}, "")));
        InFolder here(file.start);
        const stockfs::path target = file.start / "liste.pdf";
        ui::TestDriver driver;
        // The answer must be set before the dialog asks; nullopt stands for a cancelled save
        // dialog.
        driver.answerFileDialog(chosen ? std::optional<std::string>(target.string()) : std::nullopt);
        INVLISTE dlg(1);
        std::vector<Bytes> printers;
        press(driver, ui::key::F2);
        driver.whenIdle([&] {
            if (ui::Dialog* choice = shownDialog(" Didavero Listen Druck: "))
                if (auto* list = findChild<ui::ListBox>(*choice))
                    for (int i = 1; i <= list->count(); ++i) printers.push_back(list->item(i));
            driver.key(ui::key::Enter);
        });
        dlg.build();
        dlg.run();
        EXPECT_EQ(printers, std::vector<Bytes>{"01.  PDF-Datei"});
        EXPECT_TRUE(driver.messages().empty());
        ASSERT_EQ(driver.fileDialogs().size(), 1u);
        const ui::FileDialogRequest& req = driver.fileDialogs()[0];
        EXPECT_TRUE(req.save);
        EXPECT_EQ(stockfs::path(req.folder), file.start);
        // The list's own title is the proposed name (the print job keeps its title "Didavero Liste").
        EXPECT_EQ(req.proposedName, "Bestands Liste.pdf");
        // An ASSERT failure here ends the whole test, not just this pass.
        ASSERT_EQ(stockfs::exists(target), chosen);
        // A cancelled dialog leaves no file to read back.
        if (!chosen) continue;
        // Read back by poppler: the rows' footer and the list's total.
        const auto words = pdfWords(target);
        bool footer = false, total = false;
        for (size_t i = 0; i + 1 < words.size(); ++i)
            footer = footer || (words[i].text == "7" && words[i + 1].text == "Positionen");
        for (const auto& sums : words) {
            if (sums.text != "Summen:") continue;
            // The total counts only on the same page as "Summen:" and within 10 units of it
            // vertically. 7.00 is the seven printed records at 1 times 1.
            for (const auto& w : words)  // the value on the line of "Summen:"
                total = total || (w.text == "7.00" && w.page == sums.page && std::abs(w.yMin - sums.yMin) < 10);
        }
        EXPECT_TRUE(footer);
        EXPECT_TRUE(total);
    }
}

// Each case starts from a changed table state: supplier filter applied, order 3, on the last
// record. Leaving by any way must restore 8 orders, order 1, no LIEFER order, the filter on
// m->_INVCFILTER and the record "13".
TEST(StockListDialog, LeavingPutsTheFileBackHoweverItHappens) {
    enum class Way { F2, Esc, Close };
    struct Case {
        int list;
        Way way;
    };
    for (const Case& k :
         {Case{8, Way::F2}, Case{8, Way::Esc}, Case{8, Way::Close}, Case{1, Way::F2}, Case{3, Way::Esc}}) {
        StockFile file(tenRows());
        PdfFolder folder;
        InFolder here(file.start);
        // The filter choices are two fixed entries followed by the two suppliers; the current
        // choice is Beta.
        domain::settings::setINVAFILTER(
            Value::array({Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant")),
                          Value(Bytes("Alpha")), Value(Bytes("Beta"))}));
        domain::settings::setINVCFILTER(Value(Bytes("Beta")));
        db::Table& t = file.table();
        domain::stocktake::applySupplierFilter(t, 4);
        t.setOrder(3);
        t.goBottom();
        ui::TestDriver driver;
        INVLISTE dlg(k.list);
        // Stays -1 if the printer-choice step never runs.
        int recordsSeen = -1;
        driver.whenIdle([&] {
            if (k.way == Way::F2) driver.key(ui::key::F2);
            if (k.way == Way::Esc) driver.key(ui::key::Esc);
            if (k.way == Way::Close) driver.close(*dlg.window());
        });
        // This step runs while the printer choice is shown, so it sees the table during the print:
        // list 8 sees all ten records, the other lists the three Beta records.
        if (k.way == Way::F2) {
            driver.whenIdle([&] {
                recordsSeen = int(t.count());
                driver.key(ui::key::Enter);
            });
        }
        dlg.build();
        dlg.run();
        if (k.way == Way::Close) {
            // Closing the window ends the dialog and leaves the Close event to be read from the
            // application queue.
            const ui::Event ev = ui::appEvent();  // the close goes on to the main loop
            EXPECT_EQ(ev.code, ui::event::Close);
        }
        // The way is printed as its number: F2 is 0, Esc 1 and Close 2.
        const std::string name = "list " + std::to_string(k.list) + " way " + std::to_string(int(k.way));
        if (k.way == Way::F2) {
            EXPECT_EQ(recordsSeen, k.list == 8 ? 10 : 3) << name;
        }
        EXPECT_EQ(t.orderCount(), 8) << name;
        EXPECT_EQ(t.currentOrder(), 1) << name;
        EXPECT_EQ(t.orderNumber("LIEFER"), 0) << name;
        EXPECT_EQ(t.filterText(), "iv->liferant = Trim(m->_INVCFILTER )") << name;
        EXPECT_EQ(trim(t.get("ARTNUM").text()), "13") << name << ": the first Beta record in order 1";
        // The LIEFER index file stays on disk only after list 8 has printed.
        EXPECT_EQ(stockfs::exists(file.start / "liefer.ntx"), k.list == 8 && k.way == Way::F2) << name;
        if (k.way == Way::F2) {
            EXPECT_EQ(folder.pdfs().size(), 1u) << name;
        }
    }
}

// For each list, navigable is the number of edit fields that the field navigation holds. The flags
// give the expected state of the three check boxes, which are found by their exact captions with
// spaces included.
TEST(StockListDialog, OptionsPerList) {
    struct Case {
        int list;
        int navigable;
        bool sortEnabled, stockEnabled, stockTicked, targetEnabled, targetTicked;
    };
    for (const Case& k : {Case{1, 12, true, true, false, true, false}, Case{2, 9, true, false, true, true, false},
                          Case{3, 8, true, false, true, false, true}, Case{5, 8, true, false, true, false, false},
                          Case{8, 8, false, false, true, false, false}}) {
        StockFile file(tenRows());
        ui::TestDriver driver;
        INVLISTE dlg(k.list);
        dlg.build();
        const std::string name = "list " + std::to_string(k.list);
        EXPECT_EQ(int(dlg.nav.aedits.size()), k.navigable) << name;
        auto box = [&](const char* caption) {
            // static_cast assumes the caption belongs to a CheckBox. A missing caption gives null,
            // which the ASSERT below catches.
            return static_cast<ui::CheckBox*>(ui::TestDriver::findByCaption(*dlg.window(), caption));
        };
        ui::CheckBox* sort = box("  Sortiert nach Artikel-Bezeichnung");
        ui::CheckBox* stock = box("  Artikel ohne Bestand mit ausdrucken  ");
        ui::CheckBox* target = box("  Sollbestand ausdrucken ");
        ASSERT_TRUE(sort && stock && target);
        EXPECT_EQ(sort->isEnabled(), k.sortEnabled) << name;
        EXPECT_EQ(stock->isEnabled(), k.stockEnabled) << name;
        EXPECT_EQ(stock->isChecked(), k.stockTicked) << name;
        EXPECT_EQ(target->isEnabled(), k.targetEnabled) << name;
        EXPECT_EQ(target->isChecked(), k.targetTicked) << name;
        EXPECT_EQ(dlg.mdlchk()->isEnabled(), k.list == 1) << name;
        EXPECT_EQ(ui::Window::focusWindow(), dlg.nav.aedits[0]) << name << ": \"mit drucken\" first";
        // List 8 shows that no filter is used. The other lists show the filter's record count,
        // here all ten.
        const Bytes filterText = k.list == 8 ? Bytes("Filter wird nicht angewant!") : cp(u8" (10 Sätze)");
        EXPECT_NE(ui::TestDriver::findByCaption(*dlg.window(), filterText), nullptr) << name;
    }
}

TEST(StockListDialog, NoCaptionIsCutOff) {
    // Each list is built, its one-line captions are measured with the widget font against the
    // widget width, and the list is left with Esc.
    for (int list : {1, 2, 3, 4, 5, 6, 8}) {
        StockFile file(tenRows());
        ui::TestDriver driver;
        INVLISTE dlg(list);
        dlg.build();
        EXPECT_EQ(clippedCaptions(*dlg.window()), std::vector<std::string>{}) << "list " << list;
        press(driver, ui::key::Esc);
        dlg.run();
    }
}

// A million records, none with a supplier, each 999 pieces at 999.75 (a sum that doubles hold exactly): a table of the three fields
// the dialog and its count read, so that it stays small (21 MB), open as the stocktaking file with
// an order to count in.
struct MillionRecords {
    // LIFERANT is one character wide and never written, so every record has no supplier.
    MillionRecords() {
        char tmpl[] = "/tmp/korvan-million-XXXXXX";
        base = mkdtemp(tmpl);
        const stockfs::path file = base / domain::stocktake::kStocktakingFile;
        // Each field is given as name, type, length and decimals.
        EXPECT_TRUE(db::Table::create(file, {{"LIFERANT", 'C', 1, 0}, {"IVSTK", 'N', 9, 2}, {"EKPR", 'N', 10, 2}}));
        EXPECT_TRUE(db::open(domain::stocktake::kStocktakingArea, file, "IV", db::Share::Exclusive));
        db::Table& t = *db::find(domain::stocktake::kStocktakingArea);
        const int ivstk = t.fieldPos("IVSTK"), ekpr = t.fieldPos("EKPR");
        // Each record is appended blank and gets its two numbers. The data is written once by the
        // single commit after the loop.
        for (int i = 0; i < 1000000; ++i) {
            t.appendBlank();
            t.putNum(ivstk, 999);
            t.putNum(ekpr, 999.75);
        }
        t.commit();
        // Order 1, which the count walks.
        t.addOrder(db::NtxOrder::create(t, {base / "IV1", "LIFERANT"}));
        domain::settings::setINVPFAD(Value(base.string()));
        domain::settings::setINVAFILTER(
            Value::array({Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant"))}));
        domain::settings::setINVCFILTER(Value(cp(u8"Datensätze ohne Lieferant")));
        domain::stocktake::applySupplierFilter(t, 2);
    }
    // The tables are closed before the folder is removed.
    ~MillionRecords() {
        db::closeAll();
        std::error_code ec;
        stockfs::remove_all(base, ec);
    }
    stockfs::path base;
};

// The counts and the sum of a file of a million records are shown whole: before, the total read
// "******", the records without supplier "Sätze ohne Lieferant 99999" (cut), the filter box
// "Datensätze ohne Lieferant (100" (cut) and the count's sum "************".
TEST(StockListDialog, CountsOfAMillionRecordsAreShownWhole) {
    MillionRecords file;
    ui::TestDriver driver;
    INVLISTE dlg(1);
    dlg.build();
    ui::Window& area = *dlg.window();
    // These captions are read right after build, with no count run.
    EXPECT_NE(ui::TestDriver::findByCaption(area, cp(u8"Didavero Gesamt 1000000  Sätze")), nullptr);
    EXPECT_NE(ui::TestDriver::findByCaption(area, cp(u8"Sätze ohne Lieferant 1000000")), nullptr);
    // The filter box: as much of the filter's name as fits (cut, marked ".."), its whole count.
    Bytes filterText;
    // A std::function, so that the lambda can call itself for the children. If several statics
    // match, the last one found wins.
    std::function<void(ui::Window&)> walk = [&](ui::Window& w) {
        for (auto& c : w.children()) {
            if (auto* s = dynamic_cast<ui::Static*>(c.get()); s && s->caption().ends_with(cp(u8" (1000000 Sätze)")))
                filterText = s->caption();
            walk(*c);
        }
    };
    walk(area);
    // The ".." must follow at least one character, and the part before it must be a prefix of the
    // filter's name.
    const std::size_t cut = filterText.find("..");
    EXPECT_TRUE(cut != Bytes::npos && cut > 0 &&
                cp(u8"Datensätze ohne Lieferant").starts_with(filterText.substr(0, cut)))
        << filterText;
    // Called directly, without the dialog loop.
    dlg.count();
    EXPECT_EQ(dlg.nzahl, 1000000);
    // 1000000 records times 999 pieces times 999.75 gives 998750250000.00.
    EXPECT_EQ(dlg.progressCaption()->caption(), cp(u8"1000000 Sätze ausgewählt    Summe 998750250000.00"));
    EXPECT_EQ(clippedCaptions(area), std::vector<std::string>{});
}

// List 2 has nine fields, counted from 1. Each step first puts the navigation on field from with
// ARTEDIT(1, from) and then sends the key. The position, the focused window and focusHolder must
// all end on aedits[to - 1]. Enter from 9 wraps to 1, while Up only steps back.
TEST(StockListDialog, NavigationWrapsForwardAndStopsBackAtTheFirst) {
    StockFile file(tenRows());
    ui::TestDriver driver;
    INVLISTE dlg(2);
    dlg.build();
    FieldNavigation& nav = dlg.nav;
    struct Step {
        int key, from, to;
    };
    for (const Step& s : {Step{ui::key::Enter, 9, 1}, Step{ui::key::Up, 9, 8}, Step{ui::key::Tab, 4, 5},
                          Step{ui::key::Down, 4, 5}, Step{ui::key::Up, 5, 4}}) {
        nav.ARTEDIT(1, s.from);
        nav.ARTEDIT(s.key, s.from);
        EXPECT_EQ(nav.position, s.to) << s.key << " from " << s.from;
        EXPECT_EQ(ui::Window::focusWindow(), nav.aedits[size_t(s.to - 1)]) << s.key << " from " << s.from;
        EXPECT_EQ(nav.focusHolder.get(), nav.aedits[size_t(s.to - 1)]);
    }
    // Up on the first control does nothing, also when the focus is elsewhere.
    nav.ARTEDIT(1, 4);
    nav.ARTEDIT(ui::key::Up, 1);
    EXPECT_EQ(nav.position, 4);
    EXPECT_EQ(ui::Window::focusWindow(), nav.aedits[3]);
    // Keys that move nothing leave the position and the focus holder.
    nav.ARTEDIT(1, 3);
    // PgDn, Esc and F5 sent at field 3 leave both position and focusHolder on field 3.
    for (int key : {ui::key::PgDn, ui::key::Esc, ui::key::F5}) {
        nav.ARTEDIT(key, 3);
        EXPECT_EQ(nav.position, 3);
        EXPECT_EQ(nav.focusHolder.get(), nav.aedits[2]);
    }
}

// Four idle steps tick the boxes in turn through Space on the focused box. Each tick must clear
// the other box.
TEST(StockListDialog, PriceBoxesExcludeEachOther) {
    StockFile file(tenRows());
    ui::TestDriver driver;
    INVLISTE dlg(1);
    auto tick = [&driver](ui::CheckBox* box) {
        box->setFocus();
        driver.key(ui::key::Space);
    };
    driver.whenIdle([&] { tick(dlg.mdlchk()); });
    driver.whenIdle([&] {
        EXPECT_TRUE(dlg.mdlchk()->isChecked());
        tick(dlg.vkchk());
    });
    driver.whenIdle([&] {
        EXPECT_TRUE(dlg.vkchk()->isChecked());
        EXPECT_FALSE(dlg.mdlchk()->isChecked());
        tick(dlg.mdlchk());
    });
    driver.whenIdle([&] {
        EXPECT_TRUE(dlg.mdlchk()->isChecked());
        EXPECT_FALSE(dlg.vkchk()->isChecked());
        driver.key(ui::key::Esc);
    });
    dlg.build();
    dlg.run();
    // Zero steps left shows that every queued step ran before Esc ended the loop.
    EXPECT_EQ(driver.idleStepsLeft(), 0);
}

// The captions are taken after the first count, after Enter in the location field, after typing
// "A" in the group field and Enter, and after a new F3. Only the group change clears the caption.
// The new count covers group A, records 10 to 14, which gives 5.
TEST(StockListDialog, EnterClearsTheCountOnlyWhenGroupOrNumberChanged) {
    StockFile file(tenRows());
    ui::TestDriver driver;
    INVLISTE dlg(1);
    std::vector<Bytes> captions;
    press(driver, ui::key::F3);
    driver.whenIdle([&] {
        captions.push_back(dlg.progressCaption()->caption());
        dlg.nav.ARTEDIT(1, 5);  // the location field: Enter there leaves group and number alone
        driver.key(ui::key::Enter);
    });
    driver.whenIdle([&] {
        captions.push_back(dlg.progressCaption()->caption());
        dlg.nav.ARTEDIT(1, 2);
        driver.type("A");
        driver.key(ui::key::Enter);
    });
    driver.whenIdle([&] {
        captions.push_back(dlg.progressCaption()->caption());
        driver.key(ui::key::F3);
    });
    driver.whenIdle([&] {
        captions.push_back(dlg.progressCaption()->caption());
        driver.key(ui::key::Esc);
    });
    dlg.build();
    dlg.run();
    ASSERT_EQ(captions.size(), 4u);
    const Bytes all = "10" + cp(u8" Sätze ausgewählt    Summe ") + str(10, 12, 2);
    EXPECT_EQ(captions[0], all);
    EXPECT_EQ(captions[1], all);
    EXPECT_EQ(captions[2], "");
    EXPECT_EQ(captions[3], "5" + cp(u8" Sätze ausgewählt    Summe ") + str(5, 12, 2));
    // The group is held padded, so it is trimmed before the comparison.
    EXPECT_EQ(trim(dlg.choices.artgr), "A");
}

// Field 6 takes the number of copies. F2 prints, and Enter takes the first printer.
TEST(StockListDialog, ThreeCopiesAreThreeJobsAndTheCopiesFieldEndsAtTheLast) {
    StockFile file(tenRows());
    PdfFolder folder;
    InFolder here(file.start);
    ui::TestDriver driver;
    INVLISTE dlg(2);
    driver.whenIdle([&] {
        dlg.nav.ARTEDIT(1, 6);
        driver.type("3");
        driver.key(ui::key::F2);
    });
    press(driver, ui::key::Enter);
    dlg.build();
    std::vector<int> shown;
    // Set between build and run. After ARTLSPRINT returns, it records nList, the value the copies
    // field shows.
    dlg.printer = [&shown](INVLISTE& d, int copies) {
        EXPECT_EQ(copies, 3);
        d.ARTLSPRINT(copies);
        shown.push_back(d.nList);
    };
    dlg.run();
    const auto pdfs = folder.pdfs();
    ASSERT_EQ(pdfs.size(), 3u);
    // Every job has the print job's title, not the list's own title.
    for (const auto& p : pdfs) EXPECT_EQ(pdfInfo(p, "Title"), "Didavero Liste");
    EXPECT_EQ(shown, std::vector<int>{1}) << "the copies field shows the last copy when the print ends";
}

TEST(StockListDialog, TypedCriteriaReachTheChoices) {
    struct Case {
        int position;
        const char* typed;
        std::function<bool(const domain::lists::StockChoices&)> check;
        const char* what;
    };
    // The group and article number are held padded to 13, and the group in upper case. An empty
    // location field gives 0.
    const std::vector<Case> cases = {
        {2, "a1", [](const domain::lists::StockChoices& c) { return c.artgr == padr("A1", 13); }, "group upper case"},
        {3, "47", [](const domain::lists::StockChoices& c) { return c.artnr == padr("47", 13); }, "article number"},
        {4, "100", [](const domain::lists::StockChoices& c) { return c.maxwert == 100; }, "value limit"},
        {5, "7", [](const domain::lists::StockChoices& c) { return c.lort == 7; }, "location 7"},
        {5, "123", [](const domain::lists::StockChoices& c) { return c.lort == 123; }, "location 123"},
        {5, "", [](const domain::lists::StockChoices& c) { return c.lort == 0; }, "empty location"},
    };
    for (const Case& k : cases) {
        StockFile file(tenRows());
        ui::TestDriver driver;
        INVLISTE dlg(1);
        driver.whenIdle([&] {
            dlg.nav.ARTEDIT(1, k.position);
            // An empty entry is made by Del, which clears the field.
            if (*k.typed) driver.type(k.typed);
            else driver.key(ui::key::Del);
            driver.key(ui::key::Tab);
        });
        driver.whenIdle([&] {
            // Enter in a number field past its first position clears the rest; the loop still sees it.
            dlg.nav.ARTEDIT(1, 1);
            driver.key(ui::key::Enter);
        });
        // Esc ends the loop, and the choices are read after run returns.
        press(driver, ui::key::Esc);
        dlg.build();
        dlg.run();
        EXPECT_TRUE(k.check(dlg.choices))
            << k.what << ": artgr '" << dlg.choices.artgr << "' artnr '" << dlg.choices.artnr << "' maxwert "
            << dlg.choices.maxwert << " lort " << dlg.choices.lort;
    }
}
