// The supplier filter dialog: its list, a click that chooses and re-opens the stocktaking file
// under the filter, Esc that removes it, Enter without a marked entry, and ISELECT itself.
#include "counting/lselect.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "stocktake/fixture.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;
namespace {

// Fixture for the supplier filter dialog. SetUp writes four records: A1 with Meyer, A2 and A4 with
// Zott, and A3 with an empty supplier. A filter on Zott therefore leaves 2 records, the
// no-supplier entry leaves 1, and "Alle Datensätze" leaves all 4.
class SupplierFilter : public StocktakeTest {
protected:
    void SetUp() override {
        StocktakeTest::SetUp();
        writeStocktaking(data, {{"A1", "a", "Meyer"}, {"A2", "b", "Zott"}, {"A3", "c", ""}, {"A4", "d", "Zott"}});
    }
    // Converts each UTF-8 text to code page 850 and stores the whole list as the INVAFILTER
    // setting. The dialog takes its entries from that setting, as the first test shows by
    // comparing the shown rows with full.
    void useList(std::vector<std::string> suppliers) {
        Array list;
        for (const auto& s : suppliers) list.push_back(Value(utf8ToCp850(utf8Of(s))));
        domain::settings::setINVAFILTER(Value(std::make_shared<Array>(list)));
    }
    // Looks for the list box in the visible dialog with the filter title. It returns nullptr while
    // that dialog is not open, which the tests use to prove the dialog has closed.
    static ui::ListBox* list() {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title() == cp(u8" Filter nach Lieferant wählen"))
                for (const auto& child : d->drawingArea()->children())
                    if (auto* l = dynamic_cast<ui::ListBox*>(child.get())) return l;
        return nullptr;
    }
    // ListBox rows are counted from 1. A null box gives an empty vector, so a closed dialog reads
    // as zero rows.
    static std::vector<Bytes> items(ui::ListBox* l) {
        std::vector<Bytes> out;
        for (int i = 1; l && i <= l->count(); ++i) out.push_back(l->item(i));
        return out;
    }
    // The two fixed entries come first, then the suppliers padded to 30 characters, which is the
    // form the chosen filter is stored and compared in.
    const std::vector<std::string> full = {narrowUtf8(u8"Alle Datensätze"), narrowUtf8(u8"Datensätze ohne Lieferant"),
                                           padr("Meyer", 30), padr("Zott", 30)};
};

TEST_F(SupplierFilter, AClickChoosesTheEntryAndReopensUnderItsFilter) {
    struct Case {
        int row;
        std::string filter;
        uint32_t visible;
        std::string firstArtnum;
    };
    // Row 4 (Zott) leaves 2 records starting at A2, row 2 (no supplier) leaves 1 record, A3, and
    // row 1 (all) leaves 4 starting at A1.
    for (const Case& c : std::vector<Case>{{4, padr("Zott", 30), 2, "A2"},
                                           {2, narrowUtf8(u8"Datensätze ohne Lieferant"), 1, "A3"},
                                           {1, narrowUtf8(u8"Alle Datensätze"), 4, "A1"}}) {
        SCOPED_TRACE(c.filter);
        useList(full);
        domain::settings::setINVCFILTER(Value(cp(u8"Alle Datensätze")));
        app.OPEN();
        std::vector<Bytes> shown;
        // This step runs inside LSELECT's dialog loop. It reads the rows, selects one and posts
        // ItemMarked as a mouse click would.
        driver->whenIdle([&] {
            ui::ListBox* l = list();
            ASSERT_NE(l, nullptr);
            shown = items(l);
            l->setSelected(c.row);
            ui::postAppEvent(ui::event::ItemMarked, Value(c.row), {}, l);
        });
        app.LSELECT();
        // No idle step may be left over: the dialog loop must have run the queued step before
        // LSELECT returned.
        EXPECT_EQ(driver->idleStepsLeft(), 0);
        std::vector<Bytes> expected;
        for (const auto& s : full) expected.push_back(utf8ToCp850(utf8Of(s)));
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(domain::settings::INVCFILTER(), utf8ToCp850(utf8Of(c.filter)));
        EXPECT_EQ(list(), nullptr);  // the dialog is gone
        EXPECT_EQ(iv().count(), c.visible);
        EXPECT_EQ(iv().currentOrder(), 1);
        EXPECT_EQ(trim(iv().get("ARTNUM").text()), c.firstArtnum);
        // The status text is the trimmed filter plus the record count, e.g. "Zott (2 Sätze)".
        EXPECT_EQ(fsleText(), trim(utf8ToCp850(utf8Of(c.filter))) + " (" + std::to_string(c.visible) + cp(u8" Sätze)"));
        EXPECT_EQ(ui::pendingEvents(), 0);  // no Enter left over for the main window
    }
}

TEST_F(SupplierFilter, EscRemovesTheFilterAndShortListsStayEmpty) {
    struct Case {
        const char* name;
        std::vector<std::string> list;
        size_t rows;
    };
    for (const Case& c : std::vector<Case>{
             {"default list", {narrowUtf8(u8"Alle Datensätze")}, 0},
             {"two fixed entries", {narrowUtf8(u8"Alle Datensätze"), narrowUtf8(u8"Datensätze ohne Lieferant")}, 0},
             {"with suppliers", full, 4}}) {
        SCOPED_TRACE(c.name);
        // In every case the file is opened under the full list, so that the Zott filter is valid.
        // The case's own list is put in place only afterwards, before the dialog reads it.
        useList(c.list.size() > 2 ? c.list : full);
        domain::settings::setINVCFILTER(Value(padr("Zott", 30)));
        app.OPEN();
        ASSERT_EQ(iv().count(), 2u);  // a filter is active before the dialog
        useList(c.list);
        // 99 can never be a real row count here, so a step that never ran shows up as a mismatch.
        size_t rows = 99;
        // Enter with nothing marked leaves the dialog open; Esc then ends it.
        driver->whenIdle([&] {
            rows = items(list()).size();
            driver->key(ui::key::Enter);
        });
        driver->whenIdle([&] {
            EXPECT_NE(list(), nullptr);
            driver->key(ui::key::Esc);
        });
        app.LSELECT();
        EXPECT_EQ(driver->idleStepsLeft(), 0);
        EXPECT_EQ(rows, c.rows);
        // After Esc the setting falls back to "Alle Datensätze", the workarea keeps no filter and
        // all 4 records count again.
        EXPECT_EQ(domain::settings::INVCFILTER(), cp(u8"Alle Datensätze"));
        EXPECT_EQ(fsleText(), cp(u8"Alle Datensätze"));
        EXPECT_FALSE(iv().hasFilter());
        EXPECT_EQ(iv().count(), 4u);
    }
}

// ISELECT is called without a dialog loop. With no row selected it changes neither the caption nor
// INVCFILTER. Once row 2 is selected, both take the padded Meyer entry.
TEST_F(SupplierFilter, IselectTakesOnlyAMarkedEntry) {
    ui::Dialog dlg(nullptr, nullptr, {0, 0}, {200, 200});
    auto* l = new ui::ListBox(dlg.drawingArea(), {0, 0}, {100, 100});
    auto* field = new ui::Static(dlg.drawingArea(), {0, 120}, {100, 16});
    field->setCaption("vorher");
    domain::settings::setINVCFILTER(Value(Bytes("vorher")));
    l->addItem(cp(u8"Alle Datensätze"));
    l->addItem(padr("Meyer", 30));
    counting::ISELECT(*l, field);
    EXPECT_EQ(field->caption(), "vorher");
    EXPECT_EQ(domain::settings::INVCFILTER(), "vorher");
    l->setSelected(2);
    counting::ISELECT(*l, field);
    EXPECT_EQ(field->caption(), padr("Meyer", 30));
    EXPECT_EQ(domain::settings::INVCFILTER(), padr("Meyer", 30));
}

}  // namespace
}  // namespace korvan::stocktake::testing
