// The password question, answered through the test driver.

#include <gtest/gtest.h>

#include "extras/environment.h"
#include "extras/password.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

namespace korvan::extras {
namespace {

// The four ways a case ends the question: the Enter key, a click on the OK button, the Esc key, or
// closing the dialog window.
enum class Answer { Enter, Button, Esc, Close };

// One table row: a label for SCOPED_TRACE, the password passed to PASSWORD, the text stored as the
// only element of _GL_PASW, the keystrokes typed into the entry, how the question is answered, and
// the result PASSWORD must return.
struct PasswordCase {
    const char* what;
    const char* given;
    const char* master;  // first element of _GL_PASW
    const char* typed;
    Answer answer;
    bool granted;
};

class Password : public ::testing::Test {
protected:
    // The refusal pause is replaced so no real wait happens. The replacement records each pause
    // length and checks, at that moment, whether the topmost visible dialog carries the refusal
    // caption. This proves the refusal text is on screen while the pause runs.
    void SetUp() override {
        saved = extrasEnv().passwordRefusalPause;
        extrasEnv().passwordRefusalPause = [this](std::chrono::milliseconds ms) {
            pauses.push_back(int(ms.count()));
            const auto shown = ui::Dialog::visibleDialogs();
            refusalShown =
                !shown.empty() && ui::TestDriver::findByCaption(*shown.back(), "Zugang abgewiesen, Passwort falsch!");
        };
    }
    void TearDown() override {
        extrasEnv().passwordRefusalPause = saved;
        // Dropping _GL_PASW keeps one test's master password from granting access in a later test.
        memvars().erase("_GL_PASW");
    }
    std::function<void(std::chrono::milliseconds)> saved;
    std::vector<int> pauses;
    bool refusalShown = false;
};

TEST_F(Password, AnswersAsTypedAgainstGivenAndMasterPassword) {
    // Worked rows: typed text is trimmed before comparing, but the given password is not, so
    // "geheim   " never matches. The master "chef   " is trimmed and matches "chef". The entry
    // holds at most 9 characters, so the 10-character "abcdefghij" can never be typed in full. A
    // blank or empty master grants nothing. Esc and Close refuse even when the right password was
    // typed.
    const PasswordCase cases[] = {
        {"the given password", "geheim", "", "geheim", Answer::Enter, true},
        {"by the OK button", "geheim", "", "geheim", Answer::Button, true},
        {"blanks around are dropped", "geheim", "", "  geheim ", Answer::Enter, true},
        {"blanks inside count", "geheim", "", "geh eim", Answer::Enter, false},
        {"wrong", "geheim", "", "Geheim", Answer::Enter, false},
        {"given with trailing blanks is compared as passed", "geheim   ", "", "geheim", Answer::Enter, false},
        {"longer than 9 can never be typed", "abcdefghij", "", "abcdefghij", Answer::Enter, false},
        {"the master password", "geheim", "chef   ", "chef", Answer::Enter, true},
        {"a blank master password is none", "geheim", "   ", "", Answer::Enter, false},
        {"an empty master password is none", "geheim", "", "", Answer::Button, false},
        {"Esc", "geheim", "chef", "geheim", Answer::Esc, false},
        {"Esc against eight blanks", "        x", "", "", Answer::Esc, false},
        {"closing the window", "geheim", "", "geheim", Answer::Close, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pauses.clear();
        refusalShown = false;
        // The master is set again for each case as a one-element array, so no earlier row's value
        // remains.
        memvars().set("_GL_PASW", Value::array({Value(c.master)}));
        // Each case gets its own driver, so dialogTitles and the queued idle steps start empty.
        ui::TestDriver driver;
        ui::SingleLineEdit* entry = nullptr;
        // The step runs while PASSWORD is waiting on its shown question. It checks the dialog's
        // size, its modeless state, its label and its focused 9-character entry, then answers it.
        driver.whenIdle([&] {
            const auto shown = ui::Dialog::visibleDialogs();
            ASSERT_EQ(shown.size(), 1u);
            ui::Dialog& dlg = *shown.back();
            EXPECT_EQ(dlg.size(), (ui::Size{280, 100}));
            EXPECT_EQ(dlg.modalState(), ui::modal::Modeless);
            EXPECT_TRUE(ui::TestDriver::findByCaption(dlg, "Password:"));
            // The entry is found among the drawing area's children by type; if there were several
            // single-line edits, the last one found would be used.
            for (auto& w : dlg.drawingArea()->children())
                if (auto* e = dynamic_cast<ui::SingleLineEdit*>(w.get())) entry = e;
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->bufferLength(), 9);
            EXPECT_TRUE(entry->hasFocus());
            driver.type(c.typed);
            switch (c.answer) {
            case Answer::Enter: driver.key(13); break;
            case Answer::Esc: driver.key(27); break;
            case Answer::Close: driver.close(dlg); break;
            case Answer::Button:
                driver.click(*static_cast<ui::PushButton*>(ui::TestDriver::findByCaption(dlg, "OK Enter")));
                break;
            }
        });
        // PASSWORD returns only after the queued step has answered the dialog, so every check
        // below sees the finished call.
        EXPECT_EQ(PASSWORD(c.given), c.granted);
        ASSERT_EQ(driver.dialogTitles().size(), 1u);
        EXPECT_EQ(driver.dialogTitles()[0], cp(u8"für Zugang ist Passwort erforderlich"));
        // A refusal pauses exactly once, for 2000 ms; a grant never pauses.
        EXPECT_EQ(pauses, c.granted ? std::vector<int>{} : std::vector<int>{2000});
        EXPECT_EQ(refusalShown, !c.granted);
        EXPECT_TRUE(ui::Dialog::visibleDialogs().empty());
        EXPECT_TRUE(memvars().names("cPassword").empty()) << "the typed text is no named variable";
    }
}

// The first idle step closes a separate dialog while the question is open; the second step then
// answers the question. idleStepsLeft being 0 shows both steps ran, so the other window's close
// did not end PASSWORD's wait.
TEST_F(Password, ClosingAnotherWindowLeavesTheQuestionOpen) {
    ui::TestDriver driver;
    memvars().set("_GL_PASW", Value::array({Value("")}));
    ui::Dialog other{nullptr, nullptr, {10, 10}, {200, 120}};
    int otherClosed = 0;
    other.onClose = [&] { ++otherClosed; };
    other.show();
    driver.whenIdle([&] { driver.close(other); });
    driver.whenIdle([&] {
        EXPECT_EQ(otherClosed, 1) << "the other window got its close";
        driver.type("geheim");
        driver.key(13);
    });
    EXPECT_TRUE(PASSWORD("geheim"));
    EXPECT_EQ(driver.idleStepsLeft(), 0);
    EXPECT_EQ(otherClosed, 1);
}

// An empty or all-blank given password returns true without opening any dialog, even though a
// master password is set.
TEST_F(Password, NoPasswordAsksNothing) {
    ui::TestDriver driver;
    memvars().set("_GL_PASW", Value::array({Value("chef")}));
    EXPECT_TRUE(PASSWORD(""));
    EXPECT_TRUE(PASSWORD("   "));
    EXPECT_TRUE(driver.dialogTitles().empty());
}

// A second argument replaces the default dialog title.
TEST_F(Password, TheCallersPromptIsTheTitle) {
    ui::TestDriver driver;
    memvars().set("_GL_PASW", Value::array({Value("")}));
    driver.whenIdle([&] { driver.key(27); });
    EXPECT_FALSE(PASSWORD("x", "Kassenabschluss"));
    ASSERT_EQ(driver.dialogTitles().size(), 1u);
    EXPECT_EQ(driver.dialogTitles()[0], "Kassenabschluss");
}

}  // namespace
}  // namespace korvan::extras
