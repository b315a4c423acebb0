// The printer choice: the numbered, sorted list with the default marked, Enter and Esc read by the
// loop before the list sees them, the grid-lines box, the missing printer, and each module keeping
// its own flag and printer.

#include <gtest/gtest.h>

#include "lists/captionfit.h"
#include "lists/fixture.h"
#include "lists/printerchoice.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"

using namespace korvan;
using namespace korvan::lists;
using namespace korvan::testing;

namespace {

// Filled by the first idle step: entries holds list items 1 through count(), and marked is the
// 1-based index the list reports as selected, so 2 means the second sorted entry.
struct Seen {
    std::vector<Bytes> entries;
    int marked = 0;
    bool focusOnList = false;
    bool gridBox = false;
    std::vector<std::string> clipped;  // captions cut off
};

// Runs the choice; the first idle step notes what the dialog shows, then the keys go in one by one
// (each when the loop has taken everything before it).
std::unique_ptr<print::Space> choose(ui::TestDriver& driver, PrintModule& module, ChoiceForm form, Seen& seen,
                                     std::vector<int> keys, const char* title = " Didavero Listen Druck: ") {
    // This step is registered first, so it reads the dialog before any key is sent. ASSERT_NE here
    // only ends the lambda, not the test.
    driver.whenIdle([&seen, title] {
        ui::Dialog* dlg = shownDialog(title);
        ASSERT_NE(dlg, nullptr);
        auto* list = findChild<ui::ListBox>(*dlg);
        ASSERT_NE(list, nullptr);
        // The list's items are counted from 1, so the loop runs up to and including count().
        for (int i = 1; i <= list->count(); ++i) seen.entries.push_back(list->item(i));
        seen.marked = list->selected();
        seen.focusOnList = ui::Window::focusWindow() == list;
        seen.gridBox = findChild<ui::CheckBox>(*dlg) != nullptr;
        // An empty result means every caption in the dialog fits its control.
        seen.clipped = clippedCaptions(*dlg);
    });
    // ui::event::Quit posts that event; a negative code presses the button that posts the key.
    for (int k : keys)
        driver.whenIdle([&driver, k, title] {
            // Posting Quit confirms the choice like Enter does: the "quit event" case prints on
            // the marked default.
            if (k == ui::event::Quit) {
                ui::postAppEvent(ui::event::Quit);
            } else if (k < 0) {
                // Only -Esc selects "Abbruch ESC". Any other negative code, such as
                // -ui::key::Enter, selects "drucken ENTER".
                ui::Window* button = ui::TestDriver::findByCaption(
                    *shownDialog(title), k == -ui::key::Esc ? "Abbruch ESC" : "drucken ENTER");
                ASSERT_NE(button, nullptr);
                // The window found by caption is taken to be a push button and clicked like a user
                // would.
                driver.click(*static_cast<ui::PushButton*>(button));
            } else {
                driver.key(k);
            }
        });
    // PRLIST runs the dialog's loop, which fires the idle steps above in order. It returns null
    // when the choice is cancelled or no printer exists.
    return PRLIST(nullptr, module, form);
}

}  // namespace

// printerEntries sorts the names by their bytes and prefixes each with a two-digit number, a dot
// and two spaces.
TEST(PrinterChoice, EntriesAreNumberedInByteOrder) {
    EXPECT_EQ(printerEntries({"Zeta", "Alpha", "Mitte"}),
              (std::vector<Bytes>{"01.  Alpha", "02.  Mitte", "03.  Zeta"}));
    // Upper case before lower case, code page 850 letters after ASCII, as their bytes sort.
    EXPECT_EQ(printerEntries({"b",
                              "\x8e"
                              "x",
                              "B", "a"}),
              (std::vector<Bytes>{"01.  B", "02.  a", "03.  b",
                                  "04.  \x8e"
                                  "x"}));
    // Twelve names, PA to PL ('A' + 11 is 'L'), show that numbering continues past 9 with the same
    // width.
    std::vector<Bytes> many;
    for (int i = 0; i < 12; ++i) many.push_back("P" + std::string(1, char('A' + i)));
    // The twelfth entry is "12.  PL".
    EXPECT_EQ(printerEntries(many)[11], "12.  PL");
}

// Each case opens the dialog over the same kind of printer list and checks which device the
// returned space prints on.
TEST(PrinterChoice, ThePrinterThatIsMarkedWhenConfirmedPrints) {
    struct Case {
        const char* what;
        std::vector<Bytes> names;
        Bytes defaultName;
        std::vector<int> keys;
        int marked;    // when the dialog opens
        Bytes device;  // printed on
    };
    // Traced with the sorted list Alpha, Mitte, Zeta: the default Mitte is marked at 2, Down moves
    // to 3 (Zeta) and Up moves to 1 (Alpha). A missing or unlisted default leaves entry 1 marked.
    const Case cases[] = {
        {"default marked, Enter at once", {"Zeta", "Alpha", "Mitte"}, "Mitte", {ui::key::Enter}, 2, "Mitte"},
        {"another marked, then Enter", {"Zeta", "Alpha", "Mitte"}, "Mitte", {ui::key::Down, ui::key::Enter}, 2, "Zeta"},
        {"the button drucken ENTER", {"Zeta", "Alpha", "Mitte"}, "Mitte", {ui::key::Up, -ui::key::Enter}, 2, "Alpha"},
        {"the quit event confirms", {"Zeta", "Alpha", "Mitte"}, "Mitte", {ui::event::Quit}, 2, "Mitte"},
        {"no default printer: the first", {"Zeta", "Alpha"}, "", {ui::key::Enter}, 1, "Alpha"},
        {"a default that is not listed", {"Zeta", "Alpha"}, "Weg", {ui::key::Enter}, 1, "Alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder provides the installed printer names and the default that the dialog lists,
        // for this case only.
        PdfFolder folder(c.names, c.defaultName);
        ui::TestDriver driver;
        PrintModule module;
        Seen seen;
        std::unique_ptr<print::Space> ps = choose(driver, module, ChoiceForm::Lists, seen, c.keys);
        ASSERT_TRUE(ps);
        EXPECT_EQ(seen.marked, c.marked);
        // The list must hold focus when the dialog opens, for every case.
        EXPECT_TRUE(seen.focusOnList);
        EXPECT_EQ(ps->printer().deviceName(), c.device);
        // The space returned points at the printer the module now owns, not at a separate copy.
        EXPECT_EQ(module.printer.get(), &ps->printer()) << "the module keeps the chosen printer";
        EXPECT_TRUE(ui::Dialog::visibleDialogs().empty()) << "the dialog is gone";
    }
}

// Besides the list and the mark, the Lists form shows the grid box, clips no caption and opens
// exactly one dialog.
TEST(PrinterChoice, ShowsTheSortedNumberedListWithTheDefaultMarked) {
    PdfFolder folder({"Zeta", "Alpha", "Mitte"}, "Mitte");
    ui::TestDriver driver;
    PrintModule module;
    Seen seen;
    auto ps = choose(driver, module, ChoiceForm::Lists, seen, {ui::key::Enter});
    EXPECT_EQ(seen.entries, (std::vector<Bytes>{"01.  Alpha", "02.  Mitte", "03.  Zeta"}));
    EXPECT_EQ(seen.marked, 2);
    EXPECT_TRUE(seen.gridBox);
    EXPECT_EQ(seen.clipped, std::vector<std::string>{});
    EXPECT_EQ(driver.dialogTitles(), std::vector<Bytes>{" Didavero Listen Druck: "});
}

// untick clears the box during the first idle step. printed tells whether PRLIST returned a space,
// and lline is the module flag expected afterwards.
TEST(PrinterChoice, TheGridFlagIsSetOnOpeningAndReadBackOnlyOnConfirm) {
    struct Case {
        const char* what;
        bool untick;
        int key;
        bool printed;
        bool lline;
    };
    const Case cases[] = {
        {"kept ticked, confirmed", false, ui::key::Enter, true, true},
        {"unticked, confirmed", true, ui::key::Enter, true, false},
        {"unticked, cancelled", true, ui::key::Esc, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfFolder folder({"Laser"}, "Laser");
        ui::TestDriver driver;
        PrintModule module;
        module.lline = false;  // a former choice: the dialog starts ticked all the same
        bool shownTicked = false;
        // The first idle step checks the box's caption and tick, then unticks it if the case asks
        // for that.
        driver.whenIdle([&] {
            auto* box = findChild<ui::CheckBox>(*shownDialog(" Didavero Listen Druck: "));
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->caption(), " Gitterlinien drucken ");
            shownTicked = box->isChecked();
            if (c.untick) box->setData(false);
        });
        // The second idle step confirms or cancels.
        driver.whenIdle([&] { driver.key(c.key); });
        auto ps = PRLIST(nullptr, module, ChoiceForm::Lists);
        EXPECT_TRUE(shownTicked);
        EXPECT_EQ(bool(ps), c.printed);
        // If cancelled, the flag keeps the true value set on opening even though it started false.
        // Only a confirmed choice copies the box back into it.
        EXPECT_EQ(module.lline, c.lline);
    }
}

TEST(PrinterChoice, EscOrItsButtonCancelsAndTheModuleKeepsItsFormerPrinter) {
    // The loop covers the Esc key and, through the negative code, the "Abbruch ESC" button.
    for (int cancel : {ui::key::Esc, -ui::key::Esc}) {
        PdfFolder folder({"Laser", "Tinte"}, "Laser");
        ui::TestDriver driver;
        PrintModule module;
        // The former printer, set before the dialog opens. Down then marks Tinte in the sorted
        // list (Laser, Tinte) before the cancel.
        module.printer = std::make_unique<print::Printer>("Tinte");
        Seen seen;
        auto ps = choose(driver, module, ChoiceForm::Lists, seen, {ui::key::Down, cancel});
        EXPECT_FALSE(ps);
        ASSERT_TRUE(module.printer);
        EXPECT_EQ(module.printer->deviceName(), "Tinte");
        // Cancelling shows no message box.
        EXPECT_TRUE(driver.messages().empty());
        EXPECT_TRUE(ui::Dialog::visibleDialogs().empty());
    }
}

// With an empty printer list, PRLIST returns null after a single message box whose title depends
// on the form.
TEST(PrinterChoice, WithoutPrintersOnlyTheMessageOfTheFormAppears) {
    struct Case {
        ChoiceForm form;
        const char* title;
    };
    for (const Case& c : {Case{ChoiceForm::Lists, "Didaveroliste"}, Case{ChoiceForm::ScanTable, "Scan Table"}}) {
        PdfFolder folder({}, "");
        ui::TestDriver driver;
        // Answers the coming message box with OK so the call returns.
        driver.answerMessageBox(ui::mb::IdOk);
        PrintModule module;
        module.lline = false;
        EXPECT_FALSE(PRLIST(nullptr, module, c.form));
        ASSERT_EQ(driver.messages().size(), 1u);
        EXPECT_EQ(driver.messages()[0].text, "Fehler es sind keine Drucker installiert!");
        EXPECT_EQ(driver.messages()[0].title, c.title);
        EXPECT_TRUE(driver.dialogTitles().empty()) << "no dialog";
        // The flag was false before the call, so this shows it is set even when no dialog opens.
        EXPECT_TRUE(module.lline) << "the flag is set on opening";
    }
}

// The ScanTable form has its own dialog title and no grid box. The default Tinte is confirmed with
// Enter.
TEST(PrinterChoice, TheScanTableFormHasItsTitleAndNoGridBox) {
    PdfFolder folder({"Laser", "Tinte"}, "Tinte");
    ui::TestDriver driver;
    PrintModule module;
    module.lline = false;
    Seen seen;
    auto ps = choose(driver, module, ChoiceForm::ScanTable, seen, {ui::key::Enter}, " Scan Table Druck: ");
    ASSERT_TRUE(ps);
    EXPECT_FALSE(seen.gridBox);
    EXPECT_EQ(seen.clipped, std::vector<std::string>{});
    EXPECT_EQ(ps->printer().deviceName(), "Tinte");
    EXPECT_TRUE(module.lline) << "set on opening, nothing read back";
}

TEST(PrinterChoice, EachModuleKeepsItsOwnFlagAndPrinter) {
    // The two accessors return distinct objects, so the flags and printers below cannot alias.
    EXPECT_NE(&stockListModule(), &scanTableModule());
    PdfFolder folder({"Laser", "Tinte"}, "Laser");
    PRINTERPS(stockListModule(), "Tinte");
    PRINTERPS(scanTableModule(), "Laser");
    // Clearing the stock list's flag leaves the scan table's flag true.
    stockListModule().lline = false;
    EXPECT_EQ(stockListModule().printer->deviceName(), "Tinte");
    EXPECT_EQ(scanTableModule().printer->deviceName(), "Laser");
    EXPECT_TRUE(scanTableModule().lline);
    // These modules live beyond the test: their printers and flag are restored so later tests
    // start with no printer and the flag set.
    stockListModule().printer.reset();
    scanTableModule().printer.reset();
    stockListModule().lline = true;
}

// A list over a large stock draws millions of texts: the space a print gets keeps no log of them.
TEST(PrinterChoice, ThePrintingSpaceKeepsNoDrawLog) {
    PdfFolder folder({"Laser"}, "Laser");
    // Unlike PrintFixture's space, the one PRINTERPS returns keeps no draw log.
    std::unique_ptr<print::Space> ps = PRINTERPS(stockListModule(), "Laser");
    ASSERT_TRUE(ps);
    // A document must be started before drawing, and endDoc must succeed at the end.
    ASSERT_TRUE(ps->printer().startDoc("Liste"));
    for (int i = 0; i < 1000; ++i) {
        ps->text({100, 2000 - i}, "4711 Artikel");
        ps->line({0, 1000}, {1900, 1000});
    }
    EXPECT_TRUE(ps->log().empty());
    EXPECT_TRUE(ps->printer().endDoc());
    // The space is released before the module's printer, which it refers to.
    ps.reset();
    stockListModule().printer.reset();
}
