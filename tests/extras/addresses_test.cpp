// Address routines on an address table and archive made here.

#include <gtest/gtest.h>

#include "controls/locks.h"
#include "env/environment.h"
#include "extras/addresses.h"
#include "extras/environment.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "tables.h"

namespace korvan::extras {
namespace {

// Each test gets a folder named after itself, holding an address table of three customers numbered
// 3, 1 and 42. Their memos have trailing blanks, a bare line feed, and nothing at all.
class Addresses : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::tableFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        test::makeAddresses(folder, {{"Berg, Anna", "20095", "Hamburg", 3, "alte Zeile   "},
                                     {"Adler, Ben", "80331", "M\x81nchen", 1, "a\nb"},
                                     {"Cron, Carl", "20099", "Hamburg", 42, ""}});
        // The defaults are: currency text "EUR ", archive history off, memo history on, and
        // customer-number width 0.
        memvars().set("_GL_WSYMB1", Value("EUR "));
        memvars().set("_GL_AHISTO", Value(false));
        memvars().set("_GL_MHISTO", Value(true));
        memvars().set("_HD_KDNLEN", Value(0));
        // A refused lock's wait is cancelled at once, as Esc in its window does.
        env().lockWait = [](const LockWait& w) {
            // Only the first pass of a refused lock's wait posts key 27 to the wait dialog, which
            // ends the wait without the lock.
            if (w.pass == 1) ui::postAppEvent(ui::event::Keyboard, Value(27), {}, w.dialog);
        };
    }
    // The tables are closed before the folder is removed, and the lock hook and variables are
    // cleared so no later test inherits them.
    void TearDown() override {
        env().lockWait = {};
        db::closeAll();
        for (const char* v : {"_GL_WSYMB1", "_GL_AHISTO", "_GL_MHISTO", "_HD_KDNLEN"}) memvars().erase(v);
        test::fs::remove_all(folder);
    }
    db::Table& a1() { return db::area("A1"); }
    // This moves A1's record pointer, so tests that check the pointer do so before calling it.
    Value field(uint32_t rec, const char* name) {
        a1().goTo(rec);
        return a1().get(name);
    }
    test::fs::path folder;
};

TEST(NameOrder, LastCommaFirstBecomesFirstLast) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"M\x81ller, Hans", "Hans M\x81ller"},
        {"M\x81ller , Hans", "Hans M\x81ller "},  // the blank before the comma stays
        {"M\x81ller,   Hans  ", "Hans M\x81ller"},
        {"M\x81ller", "M\x81ller"},
        {"M\x81ller,   ", "M\x81ller,   "},     // blanks only after the comma: unchanged
        {"A,B,C", "B A"},                       // pieces after the second are dropped
        {"M\x81ller,,Hans", "Hans M\x81ller"},  // a run of commas separates once
        {",Hans", ",Hans"},
        {"", ""},
    };
    // NAMTOK must return the same result whether or not a variable is given. When one is given,
    // its starting "x" is replaced by the result.
    for (const auto& c : cases) {
        Bytes variable = "x";
        EXPECT_EQ(NAMTOK(c.in), c.out) << c.in;
        EXPECT_EQ(NAMTOK(c.in, &variable), c.out);
        EXPECT_EQ(variable, c.out) << "passed by reference";
    }
}

// A width of 0 or less gives the plain number, and widths 1 to 5 pad with zeros up to that width.
// From 6 upward, the number is zero-padded to six digits behind a leading 1: 42 gives "1000042" at
// width 6 and also at width 9.
TEST_F(Addresses, CustomerNumberInTheAskedWidth) {
    const struct {
        double width;
        double number;
        const char* text;
    } cases[] = {
        {0, 0, "0"},         {0, 42, "42"},           {-2, 42, "42"},          {4, 42, "0042"},
        {3, 12345, "12345"}, {5, 1234567, "1234567"}, {6, 0, "1000000"},       {6, 42, "1000042"},
        {9, 42, "1000042"},  {6, 123456, "1123456"},  {6, 1234567, "1234567"},  // seven digits do not fit behind the 1: the plain number
    };
    for (const auto& c : cases) {
        memvars().set("_HD_KDNLEN", Value(c.width, 0));
        a1().goTo(3);
        // The number is written into record 3 while that record is locked, and all locks are
        // released before KDNFUNK runs.
        a1().lockRecord();
        a1().put("NDAT", Value(c.number, 0));
        a1().unlockAll();
        a1().goTo(1);  // the routine reads A1's current record
        a1().goTo(3);
        EXPECT_EQ(KDNFUNK(), c.text) << c.width << " " << c.number;
    }
}

// Each call without _HD_KDNLEN asks the handler once, with sub-code 1003. The default answer
// counts as width 0 and gives "42". A substitute of 4 gives "0042". Breaking out ends the
// sequence, so the text stays empty.
TEST_F(Addresses, AMissingSettingGoesThroughTheErrorHandler) {
    memvars().erase("_HD_KDNLEN");
    const struct {
        ErrorAnswer answer;
        bool completes;
        const char* text;
    } cases[] = {
        {ErrorAnswer::useDefault(), true, "42"},
        {ErrorAnswer::with(Value(4)), true, "0042"},  // the substitute stands in for the value
        {ErrorAnswer::breakOut(), false, ""},
    };
    for (const auto& c : cases) {
        std::vector<ErrorRecord> seen;
        // The handler is scoped to one case, so each answer applies only to that case's call.
        ScopedErrorHandler handler([&](ErrorRecord& r) {
            seen.push_back(r);
            return c.answer;
        });
        a1().goTo(3);
        Bytes text;
        EXPECT_EQ(sequence([&] { text = KDNFUNK(); }), c.completes);
        EXPECT_EQ(text, c.text);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].subCode, 1003);
        EXPECT_EQ(seen[0].description, "Variable existiert nicht: _HD_KDNLEN");
    }
}

// A leading part of a postcode finds its town, so "8" finds the record with 80331. An unknown or
// empty postcode gives an empty text. Each time, record 2 stays current and order 1 stays active.
TEST_F(Addresses, PostcodeFindsItsTownAndLeavesThePointer) {
    a1().setOrder(1);
    a1().goTo(2);
    const struct {
        const char* plz;
        const char* ort;
    } cases[] = {{"20095", "Hamburg"}, {"8", "M\x81nchen"}, {"99999", ""}, {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(PLZSEEK(c.plz), c.ort) << c.plz;
        EXPECT_EQ(a1().recNo(), 2u);
        EXPECT_EQ(a1().currentOrder(), 1);
    }
}

// The expected changes to customer 3, which is record 1, after one history entry.
struct Totals {
    double umsa, konto, bonkont;
    bool dated;
};

// Types 1 and 2 add 90 (99.5 less 9.5) to UMSA, type 2 also adds it to KONTO, and both add the
// last argument, 2, to BONKONT and set UDAT; the other types change no totals. Every type puts the
// line in front of the memo, whose trailing blanks are cut.
TEST_F(Addresses, HistoryLineAndTotalsPerDocumentType) {
    const Date day = makeDate(2026, 12, 12);
    const Bytes line = "RechnungNr.1234       vom 12.12.2026 EUR      99.50\r\n";
    const struct {
        int type;
        Totals totals;
    } cases[] = {
        {0, {0, 0, 0, false}}, {1, {90, 0, 2, true}}, {2, {90, 90, 2, true}},
        {3, {0, 0, 0, false}}, {4, {0, 0, 0, false}}, {7, {0, 0, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // The customer record is reset under a lock before each type, so the totals of earlier
        // cases do not add up.
        a1().goTo(1);
        a1().lockRecord();
        for (const char* f : {"UMSA", "KONTO", "BONKONT"}) a1().put(f, Value(0));
        a1().put("UDAT", Value(Date{}));
        a1().put("MEMO", Value("alte Zeile   "));
        a1().unlockAll();
        // Area 7 is selected so the test can check that AHIST selects it again when done.
        db::select(7);
        EXPECT_TRUE(AHIST({3, "Rechnung", 1234, 99.5, 9.5, day, c.type, 2}));
        EXPECT_EQ(db::select(), 7) << "the area selected before";
        EXPECT_EQ(a1().currentOrder(), 2);
        EXPECT_EQ(a1().recNo(), 1u) << "on the customer";
        EXPECT_FALSE(a1().recordLocked(1)) << "the locks taken are released";
        EXPECT_EQ(field(1, "MEMO").text(), line + "alte Zeile");
        EXPECT_EQ(field(1, "UMSA").num(), c.totals.umsa);
        EXPECT_EQ(field(1, "KONTO").num(), c.totals.konto);
        EXPECT_EQ(field(1, "BONKONT").num(), c.totals.bonkont);
        EXPECT_EQ(field(1, "UDAT").date(), c.totals.dated ? day : Date{});
    }
}

// The first entry goes to customer 42's memo because no archive exists yet. The second goes to the
// archive and adds 7 less 2 to KONTO. The separate reader then shows that the file stays readable.
TEST_F(Addresses, AnotherReaderSeesTheHistory) {
    AHIST({42, "Rechnung", 9, 12.5, 0, makeDate(2026, 3, 4), 0, 0});
    test::makeArchive(folder);
    memvars().set("_GL_AHISTO", Value(true));
    AHIST({42, "Gutschrift", 10, 7, 2, makeDate(2026, 3, 5), 2, 0});
    db::closeAll();
    EXPECT_EQ(test::readWithDbfread(folder / "ADRES1.DBF", "MEMO"),
              (std::vector<std::string>{"'alte Zeile   '", "'a\\nb'",
                                        "'RechnungNr.9          vom 04.03.2026 EUR      12.50\\r\\n'"}));
    EXPECT_EQ(test::readWithDbfread(folder / "ADRES1.DBF", "KONTO"), (std::vector<std::string>{"None", "None", "5.0"}))
        << "fields never written stay blank";
    EXPECT_EQ(test::readWithDbfread(folder / "ARCHIV.DBF", "BEZEICHN"),
              (std::vector<std::string>{"'Gutschrift 10         EUR 7.00'"}));
    EXPECT_EQ(test::readWithDbfread(folder / "ARCHIV.DBF", "KNUM"), (std::vector<std::string>{"'0000042'"}));
}

// With the archive open and switched on, the entry becomes an archive record: UMSATZ is 120 less
// 20, the customer number is padded to seven digits, and the memo is not touched.
TEST_F(Addresses, ArchiveRecordInsteadOfTheMemoLine) {
    test::makeArchive(folder);
    memvars().set("_GL_AHISTO", Value(true));
    const Date day = makeDate(2026, 12, 1);
    AHIST({3, "Rechnung", 77, 120, 20, day, 1, 0});
    AHIST({3, "Gutschrift", 78, 50, 0, day, 4, 0});
    db::Table& arc = db::area("ARC");
    ASSERT_EQ(arc.recCount(), 2u);
    EXPECT_FALSE(arc.fileLocked());
    arc.goTo(1);
    EXPECT_EQ(trim(arc.get("BEZEICHN").text()), "Rechnung 77         EUR 120.00");
    EXPECT_EQ(arc.get("KNUM").text(), "0000003");
    EXPECT_EQ(trim(arc.get("ARCHIV").text()), "Rechnung");
    EXPECT_EQ(trim(arc.get("NAME").text()), "Berg, Anna");
    EXPECT_EQ(arc.get("UMSATZ").num(), 100);
    EXPECT_EQ(arc.get("DATUM").date(), day);
    arc.goTo(2);
    EXPECT_EQ(trim(arc.get("BEZEICHN").text()), "Gutschrift");
    EXPECT_EQ(arc.get("UMSATZ").num(), 0) << "type 4 sets no turnover";
    EXPECT_EQ(field(1, "MEMO").text(), "alte Zeile   ") << "no memo line beside the archive";
    EXPECT_EQ(field(1, "UMSA").num(), 100);

    // Without the archive open the line goes to the memo, whatever the memo switch says.
    db::close(db::areaOf("ARC"));
    // The memo switch is off here, yet the line still reaches the memo because the archive is
    // closed.
    memvars().set("_GL_MHISTO", Value(false));
    AHIST({3, "Lieferschein", 5, 1, 0, day, 0, 0});
    EXPECT_TRUE(field(1, "MEMO").text().starts_with("LieferscheinNr.5"));
}

// Four cases where nothing is written: both switches off, an unknown customer, a customer record
// held elsewhere, and an archive held elsewhere. The hook from SetUp gives up each refused lock at
// once.
TEST_F(Addresses, NothingWrittenWhenSwitchedOffNotFoundOrRefused) {
    const Date day = makeDate(2026, 12, 12);
    a1().setOrder(3);
    a1().goTo(2);
    memvars().set("_GL_MHISTO", Value(false));
    AHIST({3, "Rechnung", 1, 10, 0, day, 2, 0});
    EXPECT_EQ(a1().currentOrder(), 3) << "both switches off: nothing moves";
    EXPECT_EQ(a1().recNo(), 2u);
    memvars().set("_GL_MHISTO", Value(true));

    AHIST({999, "Rechnung", 1, 10, 0, day, 2, 0});  // no such customer
    for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(field(r, "UMSA").num(), 0) << r;
    EXPECT_EQ(field(1, "MEMO").text(), "alte Zeile   ");
    EXPECT_EQ(field(3, "MEMO").text(), "");

    {
        // The holder keeps record 1 until the end of this block, so AHIST's lock is refused while
        // the entry is made.
        test::Holder other(folder / "ADRES1.DBF", 1);  // another station holds the customer
        ASSERT_TRUE(other.holding());
        AHIST({3, "Rechnung", 1, 10, 0, day, 2, 0});
    }
    EXPECT_EQ(field(1, "MEMO").text(), "alte Zeile   ");
    EXPECT_EQ(field(1, "UMSA").num(), 0);

    test::makeArchive(folder);
    memvars().set("_GL_AHISTO", Value(true));
    {
        test::Holder other(folder / "ARCHIV.DBF", 0);
        ASSERT_TRUE(other.holding());
        AHIST({3, "Rechnung", 1, 10, 0, day, 0, 0});
    }
    EXPECT_EQ(db::area("ARC").recCount(), 0u);
}

// A lock held before the call is not released by AHIST. The memo of 40010 x's and 3 blanks loses
// the blanks and is then cut to 40000 x's behind the new line.
TEST_F(Addresses, HeldLockStaysAndLongMemoIsCut) {
    a1().goTo(1);
    a1().lockRecord();
    a1().put("MEMO", Value(Bytes(40010, 'x') + "   "));
    AHIST({3, "R", 1, 1, 0, makeDate(2026, 1, 2), 1, 0});
    EXPECT_TRUE(a1().recordLocked(1)) << "a lock held before stays";
    const Bytes memo = field(1, "MEMO").text();
    const size_t eol = memo.find("\r\n");
    ASSERT_NE(eol, Bytes::npos);
    EXPECT_EQ(memo.substr(eol + 2), Bytes(40000, 'x'));
}

// ---- The memo editor

class MemoEditor : public Addresses {
protected:
    // The owner dialog opens at 40,60 with size 600x400, and editor is filled in by the hook when
    // the memo editor is shown.
    ui::TestDriver driver;
    ui::Dialog owner{nullptr, nullptr, {40, 60}, {600, 400}};
    ui::Dialog* editor = nullptr;
    // This returns the first multi-line edit among the editor's drawing-area children, or nullptr
    // if there is none.
    ui::MultiLineEdit* edit() {
        for (auto& w : editor->drawingArea()->children())
            if (auto* e = dynamic_cast<ui::MultiLineEdit*>(w.get())) return e;
        return nullptr;
    }
    void SetUp() override {
        Addresses::SetUp();
        extrasEnv().addressMemoShown = [this](ui::Dialog& d) { editor = &d; };
    }
    void TearDown() override {
        extrasEnv().addressMemoShown = {};
        Addresses::TearDown();
    }
};

TEST_F(MemoEditor, ClosingWithoutTypingWritesNothing) {
    enum class Way { Esc, Button, WindowClose };
    for (Way way : {Way::Esc, Way::Button, Way::WindowClose}) {
        SCOPED_TRACE(int(way));
        a1().goTo(2);
        editor = nullptr;
        // The block runs once ADRMEMO's modal loop is idle. It checks the editor's layout relative
        // to the owner, then closes the editor in one of three ways.
        driver.whenIdle([&] {
            ASSERT_TRUE(editor);
            EXPECT_EQ(editor->title(), " Memo:  Adler, Ben  80331  M\x81nchen");
            EXPECT_EQ(editor->size(), (ui::Size{558, 278}));
            EXPECT_EQ(editor->pos(), (ui::Point{150, 160}));
            ASSERT_TRUE(editor->helpLink());
            EXPECT_EQ(editor->helpLink()->topic, "adressen.html#memo");
            EXPECT_EQ(editor->modalState(), ui::modal::AppModal);
            EXPECT_TRUE(edit()->hasFocus());
            switch (way) {
            case Way::Esc: driver.key(27); break;
            case Way::Button:
                driver.click(*static_cast<ui::PushButton*>(ui::TestDriver::findByCaption(*editor, "Beenden ESC")));
                break;
            case Way::WindowClose: driver.close(*editor); break;
            }
        });
        ADRMEMO(owner);
        // The editor shows the memo with "\r\n", so an untouched close must not store that form
        // back.
        EXPECT_EQ(field(2, "MEMO").text(), "a\nb") << "unchanged, not even its line breaks rewritten";
        EXPECT_TRUE(driver.messages().empty());
        EXPECT_TRUE(ui::TestDriver::visibleTitles().empty()) << "the editor is gone";
    }
}

TEST_F(MemoEditor, AnEditIsWrittenToTheRecordCurrentAtTheClose) {
    a1().goTo(1);
    // The user event makes the editor reload from the record that is now current, dropping the
    // typed text, and the title and memo shown change to record 2.
    driver.whenIdle([&] {
        edit()->setText("nicht gespeichert");
        a1().goTo(2);  // another window moves the pointer
        ui::postAppEvent(ui::event::User, {}, {}, editor);
    });
    driver.whenIdle([&] {
        EXPECT_EQ(editor->title(), " Memo:  Adler, Ben  80331  M\x81nchen");
        EXPECT_EQ(edit()->text(), "a\r\nb") << "the memo of the new record is shown";
        edit()->setText("neu");
        driver.key(27);
    });
    ADRMEMO(owner);
    EXPECT_EQ(field(1, "MEMO").text(), "alte Zeile   ");
    EXPECT_EQ(field(2, "MEMO").text(), "neu");
    EXPECT_FALSE(a1().recordLocked(2));
}

TEST_F(MemoEditor, ARefusedLockSaysTheTextWasNotSaved) {
    a1().goTo(1);
    test::Holder other(folder / "ADRES1.DBF", 1);
    ASSERT_TRUE(other.holding());
    driver.whenIdle([&] {
        edit()->setText("neu");
        driver.key(27);
    });
    // The message box that reports the refused lock is answered with button 1. Nothing is written,
    // and exactly one message is shown.
    driver.answerMessageBox(1);
    ADRMEMO(owner);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text, "Memo wurde nicht gespeichert: Datensatz gesperrt.");
    EXPECT_EQ(field(1, "MEMO").text(), "alte Zeile   ");
}

}  // namespace
}  // namespace korvan::extras
