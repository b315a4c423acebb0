// The field navigation of the article dialogs and the count entry with editable prices.
#include "controls/xbpget.h"
#include "fixture.h"
#include "platform/ui/style.h"

namespace korvan::counting::testing {
using namespace korvan::domain::counting::testing;
namespace {

using namespace ui::key;

// focusedField gives the 1-based position of the focused window in aeditList, or 0 if none of them
// has focus. background reads the background colour of field n.
class Navigation : public CountingTest {
protected:
    int focusedField() {
        const auto& list = aeditList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == ui::Window::focusWindow()) return int(i) + 1;
        return 0;
    }
    int background(int n) { return aeditList()[std::size_t(n - 1)]->colorBG(); }
};

// Each case focuses field from with key 1, resets nEditField to 5 and then sends the key. PgUp
// jumps to field 1 and sets nEditField to 1. PgDn jumps to 9. Enter on 9 wraps to 1 and sets
// nEditField to 0, while Tab on 9 wraps without changing it. A leftBackground of -1 leaves the
// left field's colour unchecked.
TEST_F(Navigation, KeysMoveBetweenTheNewArticleFields) {
    open({{"1000"}});
    struct Case {
        int from;
        int key;
        int to;
        double editField;  // nEditField afterwards (starts at 5)
        int leftBackground;
    } cases[] = {
        {3, Enter, 4, 5, 0},
        {3, Tab, 4, 5, 0},
        {3, Down, 4, 5, 0},
        {3, Up, 2, 5, 0},
        {1, Up, 1, 5, 0},
        {4, PgUp, 1, 1, 0},
        {4, PgDn, 9, 9, 0},
        {9, Enter, 1, 0, 0},
        {9, Tab, 1, 5, 0},
        {8, Enter, 9, 5, -1},
        {5, 1, 5, 5, ui::color::SystemRows},
    };
    std::vector<std::string> failures;
    // All cases run in one idle step inside IVNEW's dialog, which ends with Esc. Failures are
    // gathered as "from/key" so that one assertion reports them all.
    driver->whenIdle([&] {
        for (const Case& c : cases) {
            app.IEDIT(1, c.from);
            nEditField = 5;
            app.IEDIT(c.key, c.from);
            const int left = c.leftBackground == -1 ? background(c.from) : c.leftBackground;
            if (focusedField() != c.to || nEditField != c.editField || background(c.from) != left ||
                (c.to != 8 && c.to != c.from && background(c.to) != ui::color::SystemRows))
                failures.push_back(std::to_string(c.from) + "/" + std::to_string(c.key));
        }
        driver->key(Esc);
    });
    app.IVNEW();
    std::string all;
    for (auto& f : failures) all += f + " ";
    EXPECT_TRUE(failures.empty()) << all;
}

TEST_F(Navigation, KeyOneHighlightsWithoutUncolouringTheOtherField) {
    open({{"1000"}});
    bool both = false;
    driver->whenIdle([&] {
        app.IEDIT(1, 5);
        app.IEDIT(1, 1);
        both = background(5) == ui::color::SystemRows && background(1) == ui::color::SystemRows && focusedField() == 1;
        driver->key(Esc);
    });
    app.IVNEW();
    EXPECT_TRUE(both);
}

// The price fields are editable, with VAT at 19 %. The margin is 119 less 19 % VAT, which is 100,
// less the purchase price 10, giving 90. After typing 60 it becomes 40.
TEST_F(Navigation, EditablePricesAreTakenOverAndTheMarginIsShown) {
    domain::settings::setINVPREDI(Value(true));
    domain::settings::setINVSTS1(Value(19));
    domain::settings::setINVWSYM(Value("EUR"));
    open({{"4711", "Kaffee", 0, 0, 0, 0, 10.0}});
    domain::counting::iv().goTo(1);
    domain::counting::iv().put("STINK", Value(true));
    // STSATZ 1 selects the rate set through INVSTS1.
    domain::counting::iv().put("STSATZ", Value(1));
    domain::counting::iv().put("PREIS", Value(20.0, 2));
    bool notYetStored = false, marginShown = false;
    // Quantity, sales price, then the purchase price: only the Enter in the last field stores.
    steps({{"4711"}, {"2"}, {"119"}});
    driver->whenIdle([&] {
        // The margin of the prices as typed: 119 with 19 % VAT less 10.
        notYetStored = iv().get("IVSTK").num() == 0;
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (ui::TestDriver::findByCaption(*d, "Rendite EUR       90.00")) marginShown = true;
        driver->type("60");
        driver->key(PgDn);
    });
    bool newMargin = false;
    driver->whenIdle([&] {
        // PgDn only moves: the margin of the typed prices shows, nothing is stored yet.
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (ui::TestDriver::findByCaption(*d, "Rendite EUR       40.00")) newMargin = iv().get("IVSTK").num() == 0;
        driver->key(Enter);
    });
    steps({key(Esc)});
    app.ISCAN(2);
    EXPECT_TRUE(notYetStored);
    EXPECT_TRUE(marginShown);
    EXPECT_TRUE(newMargin);
    EXPECT_DOUBLE_EQ(field(1, "PREIS"), 119);
    EXPECT_DOUBLE_EQ(field(1, "EKPR"), 60);
    EXPECT_EQ(field(1, "IVSTK"), 2);
    // 120 matches the quantity 2 times the new purchase price 60.
    EXPECT_DOUBLE_EQ(app.monitor.mond1, 120);
}

// A sales price of 1234567 is refused with an "Info:" message. The two Esc presses then leave the
// dialog, so the price stays 20 and the quantity 0.
TEST_F(Navigation, ASalesPriceTooLongIsRefusedAndTheOldPriceStays) {
    domain::settings::setINVPREDI(Value(true));
    open({{"4711", "Kaffee", 0, 0, 0, 0, 10.0}});
    domain::counting::iv().goTo(1);
    domain::counting::iv().put("PREIS", Value(20.0, 2));
    driver->answerMessageBox(ui::mb::IdOk);
    steps({{"4711"}, key(Enter), {"1234567"}, key(Esc), key(Esc)});
    app.ISCAN(2);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, "Info:");
    EXPECT_DOUBLE_EQ(field(1, "PREIS"), 20);
    EXPECT_EQ(field(1, "IVSTK"), 0);
}

}  // namespace
}  // namespace korvan::counting::testing
