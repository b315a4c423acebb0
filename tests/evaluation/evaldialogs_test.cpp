// The print dialog and the extra filter dialog driven by keys: their texts for a user condition,
// the count, leaving by Esc, the grouped print with the printer choice cancelled, the criteria
// typed and applied, the preview dropped by Esc, quotes in criteria, and reopening after F2.

#include <cerrno>

#include <gtest/gtest.h>

#include "controls/xbpget.h"
#include "domain/evaluation/evaluation.h"
#include "domain/evaluation/fixture.h"
#include "domain/evaluation/listselection.h"
#include "evaluation/evallist.h"
#include "evaluation/extrafilter.h"
#include "lists/captionfit.h"
#include "lists/fixture.h"
#include "platform/core/number.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testdriver.h"

namespace korvan::evaluation::testing {
using namespace korvan::domain::evaluation::testing;
namespace {

namespace k = ui::key;
using korvan::testing::PdfFolder;

// Every static caption below the window.
void captions(ui::Window& w, std::vector<Bytes>& out) {
    // Walks the window tree depth first and collects the captions of Static controls only; every
    // child is searched, whatever its own type.
    if (auto* s = dynamic_cast<ui::Static*>(&w)) out.push_back(s->caption());
    for (const auto& c : w.children()) captions(*c, out);
}
// Exact match only, not a substring: the UTF-8 text is turned into CP850 bytes first, because the
// collected captions are compared as those bytes.
bool shows(ui::Window& w, std::string_view utf8) {
    std::vector<Bytes> all;
    captions(w, all);
    for (const Bytes& c : all)
        if (c == utf8ToCp850(utf8Of(utf8))) return true;
    return false;
}

// Each test starts with the file open, the macro table padded, the pass run, and records 1 to 6 in
// group AB and 7 to 12 in group CD.
class DialogTest : public StocktakingTest {
protected:
    void SetUp() override {
        StocktakingTest::SetUp();
        open();
        // Two user conditions: evaluation 11 uses "Bedingung", which does not compile, and
        // evaluation 12 uses the second entry, whose name gives the title "Macro 2" and the
        // "Lager" caption. The trailing blanks are left for padMacros to handle.
        memvars().set("_INVMACRO", Value::array({Value::array({Value("Macro 1"), Value("Bedingung")}),
                                                 Value::array({Value("Lager      "), Value("iv->ivstk > 0  ")})}));
        domain::evaluation::padMacros();
        // The path setting points at the test root, so the grouped print's IVTEMP.NTX lands there;
        // the error test builds its target from this path.
        domain::settings::setINVPFAD(Value(Bytes(root.string())));
        domain::evaluation::resetState();
        // The pass's filters are kept so each test can activate the evaluation it needs.
        pass = domain::evaluation::runPass(iv(), kToday);
        for (uint32_t n = 1; n <= 12; ++n) {
            iv().goTo(n);
            iv().put("WGRUPP", Value(Bytes(n <= 6 ? "AB" : "CD")));
        }
        // Without the commit, the group criterion typed later would not see the WGRUPP values; for
        // example "AB" against the zuga = 0 records 1, 5, 7 and 10 keeps only 1 and 5.
        iv().commit();
    }
    std::vector<uint32_t> visible() { return rows(); }

    domain::evaluation::PassResult pass;
    PdfFolder folder;
    ui::TestDriver driver;
};

TEST_F(DialogTest, PrintDialogOfAUserConditionAndEscLeavesTheFileAsItWas) {
    domain::evaluation::activate(iv(), 12, pass.filters);
    iv().goTo(5);
    INFLISTE dlg(nullptr, 12);
    dlg.build();
    EXPECT_EQ(dlg.window()->title(), "Didavero  Macro 2");
    EXPECT_TRUE(shows(*dlg.window(), "Auswertung  Lager"));
    EXPECT_TRUE(shows(*dlg.window(), "kein Filter gesetzt!"));
    std::vector<Bytes> all;
    captions(*dlg.window(), all);
    for (const Bytes& c : all) EXPECT_EQ(c.find("werden gedruckt"), Bytes::npos) << "no count without column sums";
    // Idle steps are queued before run() and are taken in order, one each time the dialog's loop
    // goes idle; run() returns once the dialog closes.
    driver.whenIdle([&] { driver.key(k::Esc); });
    dlg.run();
    // After Esc, order 1, the evaluation's filter and record 5 are still in place, and no PDF has
    // been written.
    EXPECT_EQ(iv().currentOrder(), 1);
    EXPECT_TRUE(iv().hasFilter());
    EXPECT_EQ(iv().recNo(), 5u);
    EXPECT_TRUE(folder.pdfs().empty());
}

TEST_F(DialogTest, PrintDialogShowsTheExtraFilterAndTheScreensCount) {
    domain::evaluation::activate(iv(), 1, pass.filters);
    memvars().set("cFilt4", Value(Bytes(" W.Gruppe=AB, ")));
    memvars().set("infmeng", Value(7));
    INFLISTE dlg(nullptr, 1);
    dlg.build();
    EXPECT_EQ(dlg.window()->title(), "Didavero  Artikel ohne Bestand");
    EXPECT_TRUE(shows(*dlg.window(), "Filter:  W.Gruppe=AB, "));
    EXPECT_TRUE(shows(*dlg.window(), narrowUtf8(u8"7 Sätze werden gedruckt!")));
    driver.whenIdle([&] { driver.key(k::Esc); });
    dlg.run();
}

TEST_F(DialogTest, NoCaptionOfTheExtraFilterDialogIsCutOff) {
    domain::evaluation::activate(iv(), 2, pass.filters);
    INFFILT dlg(nullptr, 2);
    dlg.build();
    EXPECT_EQ(korvan::testing::clippedCaptions(*dlg.window()), std::vector<std::string>{});
    driver.whenIdle([&] { driver.key(k::Esc); });
    dlg.run();
}

// F3 shows what the count answers (the count itself is the domain's, tested there).
TEST_F(DialogTest, CountShowsItsRecordsAndValueAndEnterWalksTheTwoBoxes) {
    domain::evaluation::activate(iv(), 7, pass.filters);
    INFLISTE dlg(nullptr, 7);
    dlg.build();
    // aedits holds the dialog's edit boxes in focus order; the first one starts with the focus.
    ui::Window* first = dlg.nav.aedits[0];
    ui::Window* second = dlg.nav.aedits[1];
    EXPECT_TRUE(first->hasFocus());
    bool walked = false;
    Bytes caption;
    // Enter moves from the first box to the second, and from the second back to the first. walked
    // stays true only if both moves happened.
    driver.whenIdle([&] { driver.key(k::Enter); });
    driver.whenIdle([&] {
        walked = second->hasFocus();
        driver.key(k::Enter);
    });
    driver.whenIdle([&] {
        walked = walked && first->hasFocus();
        driver.key(k::F3);
    });
    driver.whenIdle([&] {
        caption = dlg.progressCaption()->caption();
        driver.key(k::Esc);
    });
    dlg.run();
    EXPECT_TRUE(walked);
    // The expected caption is rebuilt from the domain's own count, so this checks only the format:
    // records, the fixed text, then the value formatted with str at width 12 and 2 decimals and
    // trimmed on the left.
    const domain::evaluation::ListCount counted = domain::evaluation::countList(iv(), false);
    ASSERT_GT(counted.records, 0u);
    EXPECT_EQ(caption, std::to_string(counted.records) + cp(u8" Sätze ausgewählt         Warenwert: ") +
                           ltrim(str(counted.value, 12, 2)));
}

TEST_F(DialogTest, GroupedPrintWithTheChoiceCancelledLeavesIvtempControlling) {
    domain::evaluation::activate(iv(), 2, pass.filters);
    INFLISTE dlg(nullptr, 2);
    dlg.build();
    driver.whenIdle([&] {
        // Ticking the first box before F2 chooses the grouped print, which the test later reads
        // back through wgsp.
        dynamic_cast<ui::CheckBox*>(dlg.nav.aedits[0])->setData(true);
        driver.key(k::F2);
    });
    driver.whenIdle([&] { driver.key(k::Esc); });  // the printer choice
    dlg.run();
    EXPECT_TRUE(dlg.wgsp);
    EXPECT_EQ(dlg.window(), nullptr) << "the dialog closes after F2 whatever the choice";
    // Cancelling the printer choice still leaves order 9, built on IVTEMP, as the controlling
    // order.
    EXPECT_EQ(iv().currentOrder(), 9);
    EXPECT_EQ(iv().order(9)->fileName(), "IVTEMP");
    EXPECT_TRUE(folder.pdfs().empty());
}

// The next grouped print cannot put its order file in place of IVTEMP.NTX (a folder stands there):
// the error handler's box shows the file that could not be replaced, as it always did, and the
// dialog goes on to the printer choice when it is answered with "ignore".
TEST_F(DialogTest, AGroupedOrderThatCannotReplaceTheOldFileGoesToTheErrorHandler) {
    handler.reset();
    // Each error is recorded and answered with its default, which lets the dialog go on to the
    // printer choice.
    handler = std::make_unique<ScopedErrorHandler>([this](ErrorRecord& r) {
        raised.push_back(r);
        return ErrorAnswer::useDefault();
    });
    domain::evaluation::activate(iv(), 2, pass.filters);
    const fs::path target = root / "IVTEMP.NTX";
    // Run 0 writes IVTEMP.NTX normally. Run 1 puts a folder in its place, so replacing the file
    // fails with EISDIR.
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            ASSERT_TRUE(raised.empty());
            fs::remove(target);  // the attached order keeps its open file
            fs::create_directories(target / "inside");
        }
        INFLISTE dlg(nullptr, 2);
        dlg.build();
        driver.whenIdle([&] {
            dynamic_cast<ui::CheckBox*>(dlg.nav.aedits[0])->setData(true);
            driver.key(k::F2);
        });
        driver.whenIdle([&] { driver.key(k::Esc); });  // the printer choice
        dlg.run();
        // Zero steps left shows that the printer-choice Esc was used, so the dialog got that far
        // even after the error.
        EXPECT_EQ(driver.idleStepsLeft(), 0) << run;
    }
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].genCode, gen::Create);
    EXPECT_EQ(raised[0].subSystem, "DBFNTX");
    EXPECT_EQ(raised[0].operation, "RENAME");
    EXPECT_EQ(raised[0].description, "Die Indexdatei kann nicht ersetzt werden");
    EXPECT_EQ(raised[0].fileName, target.string());
    EXPECT_EQ(raised[0].osCode, EISDIR);
    EXPECT_TRUE(raised[0].canDefault);
    // After the failed replacement, no order named IVTEMP is attached and no IVTEMP$.NTX is left
    // behind.
    EXPECT_EQ(iv().orderNumber("IVTEMP"), 0);
    EXPECT_FALSE(fs::exists(root / "IVTEMP$.NTX"));
}

TEST_F(DialogTest, GroupedPrintGoesOutInGroups) {
    domain::evaluation::activate(iv(), 3, pass.filters);
    INFLISTE dlg(nullptr, 3);
    dlg.build();
    driver.whenIdle([&] {
        dynamic_cast<ui::CheckBox*>(dlg.nav.aedits[0])->setData(true);
        driver.key(k::F2);
    });
    // Enter accepts the printer choice, so exactly one PDF is written, and the current order is
    // IVTEMP.
    driver.whenIdle([&] { driver.key(k::Enter); });
    dlg.run();
    ASSERT_EQ(folder.pdfs().size(), 1u);
    EXPECT_EQ(iv().order(iv().currentOrder())->fileName(), "IVTEMP");
}

// The extra filter dialog: type into the fields from the first on (Enter walks to the next one).
void typeCriteria(ui::TestDriver& driver, std::vector<std::string> perField, int finalKey) {
    for (size_t i = 0; i < perField.size(); ++i) {
        // The text is copied into the lambda because perField is gone by the time run() takes the
        // step. An empty entry sends only the key, and only the last field gets finalKey.
        const std::string text = perField[i];
        const bool last = i + 1 == perField.size();
        driver.whenIdle([&driver, text, last, finalKey] {
            if (!text.empty()) driver.typeUtf8(utf8Of(text));
            driver.key(last ? finalKey : k::Enter);
        });
    }
}

TEST_F(DialogTest, ArticleNumberAndGroupTypedAndApplied) {
    domain::evaluation::activate(iv(), 2, pass.filters);  // zuga = 0: 1, 5, 7, 10
    INFFILT dlg(nullptr, 2);
    dlg.build();
    EXPECT_EQ(dlg.window()->title(), "Auswertung Filter setzen:  ");
    EXPECT_TRUE(shows(*dlg.window(), "Auswertung  Artikel ohne Zugang"));
    // The four fields are article number, two left empty, and group; F2 applies the criteria.
    typeCriteria(driver, {"1", "", "", "AB"}, k::F2);
    dlg.run();
    EXPECT_EQ(memvars().text("cFilt2"), " .and. UPPER(iv->artnum) = \"1\" .and. iv->wgrupp = \"AB\"");
    EXPECT_EQ(memvars().text("cFilt4"), " Art.Nr.=1, W.Gruppe=AB, ");
    // cFilt3 joins the evaluation's condition with the extra pieces, while cFilt4 holds their
    // short description.
    EXPECT_EQ(memvars().text("cFilt3"), "(iv->zuga = 0)" + memvars().text("cFilt2"));
    EXPECT_EQ(iv().recNo(), 1u) << "F2 goes to the first record of the new filter";
    EXPECT_EQ(visible(), (std::vector<uint32_t>{1, 5}));

    // Reopened: the filter line names the condition in force, F3 counts within it, Esc drops it.
    INFFILT again(nullptr, 2);
    again.build();
    EXPECT_EQ(again.filterLine()->caption(), "iv->zuga = 0 .and. UPPER(iv->artnum) = \"1\" .and. iv->wgrupp = \"AB\"");
    Bytes counted;
    driver.whenIdle([&] { driver.key(k::F3); });
    driver.whenIdle([&] {
        counted = again.progressCaption()->caption();
        driver.key(k::Esc);
    });
    again.run();
    // Counting within the applied filter gives the two records 1 and 5.
    EXPECT_EQ(counted.substr(0, 2), "2 ");
    // Esc on the reopened dialog drops the extra filter, so all four zuga = 0 records are back.
    EXPECT_EQ(memvars().text("cFilt4"), "");
    EXPECT_EQ(visible(), (std::vector<uint32_t>{1, 5, 7, 10}));
}

TEST_F(DialogTest, PreviewThenEscRestoresTheEvaluationsFilter) {
    domain::evaluation::activate(iv(), 2, pass.filters);
    iv().goTo(7);
    INFFILT dlg(nullptr, 2);
    dlg.build();
    Bytes preview;
    // Enter as the last key only previews the combined condition in the filter line; nothing is
    // applied before Esc.
    typeCriteria(driver, {"", "", "", "CD"}, k::Enter);
    driver.whenIdle([&] {
        preview = dlg.filterLine()->caption();
        driver.key(k::Esc);
    });
    dlg.run();
    EXPECT_EQ(preview, "iv->zuga = 0 .and. iv->wgrupp = \"CD\"");
    EXPECT_EQ(memvars().text("cFilt4"), "");
    // The record pointer and the four visible records are the same as before the preview.
    EXPECT_EQ(iv().recNo(), 7u);
    EXPECT_EQ(visible(), (std::vector<uint32_t>{1, 5, 7, 10}));
}

TEST_F(DialogTest, QuotesInCriteria) {
    iv().goTo(4);
    // Record 4 gets a double quote in ARTBEZ, so the criterion A"B can match it alone.
    iv().put("ARTBEZ", Value(Bytes("ZOLL A\"B")));
    iv().commit();
    domain::evaluation::activate(iv(), 11, pass.filters);  // "Bedingung" does not compile: no filter, cFilt1 empty
    ASSERT_EQ(memvars().text("cFilt1"), "");
    {
        INFFILT dlg(nullptr, 11);
        dlg.build();
        // The refusal box is answered with OK; exactly one such message is expected.
        driver.answerMessageBox(ui::mb::IdOk);
        typeCriteria(driver, {"", "", "A\"'B"}, k::F2);  // refused, the dialog stays
        driver.whenIdle([&] { driver.key(k::Esc); });
        dlg.run();
        ASSERT_EQ(driver.messages().size(), 1u);
        EXPECT_EQ(driver.messages()[0].title, "Auswertung Filter setzen:");
        EXPECT_EQ(driver.messages()[0].text, cp(u8"Anführungszeichen \" und ' nicht zugleich verwenden!"));
        EXPECT_FALSE(iv().hasFilter());
    }
    INFFILT dlg(nullptr, 11);
    dlg.build();
    typeCriteria(driver, {"", "", "A\"B"}, k::F2);
    dlg.run();
    // With only double quotes typed, the text is wrapped in single quotes inside the AT()
    // condition.
    EXPECT_EQ(memvars().text("cFilt3"), " AT('A\"B',UPPER(iv->artbez))>0") << "the pieces without their \" .and. \"";
    EXPECT_EQ(visible(), (std::vector<uint32_t>{4}));
}

}  // namespace
}  // namespace korvan::evaluation::testing
