#pragma once
// The test driver. While one is active, tests stand in for the person at the screen: they type
// text and keys into the event queue (as a scanner does: characters, then Enter), press buttons,
// queue the answers for message boxes and file dialogs, and read back what was shown. Nothing
// blocks: a message box or file dialog without a queued answer, or a loop that waits for input
// the test never gives, throws DriverError naming what was waited for; a message box without a
// queued answer takes the keys typed for it as the real box does (Enter, Esc, a button's letter).
// Sound stays silent.
// Keys are queued for the window that has the focus when the loop takes them. Each key is typed
// keyGap milliseconds after the input before it (one second unless a test says otherwise, so
// that no two keys make a burst): keys typed after the key that opens a dialog reach the dialog,
// while the keys a dialog clears (clearKeys) when nothing opens are dropped with their burst.
//
// Without a driver, on the offscreen platform (where nobody could answer) message boxes and file
// dialogs throw DriverError too, unless a test that drives the real boxes allows them.

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/ui/msgbox.h"

namespace korvan::ui {

class Window;
class PushButton;
class Dialog;

struct DriverError : std::logic_error {
    using std::logic_error::logic_error;
};

struct ShownMessage {
    Bytes text;
    Bytes title;
    int style = 0;
    int answer = 0;
};

class TestDriver {
public:
    TestDriver();   // activates; only one at a time
    ~TestDriver();  // deactivates and drops every event still queued
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    static TestDriver* active();
    // Lets message boxes and file dialogs show on the offscreen platform without a driver (for
    // tests of the boxes themselves); answers the previous setting.
    static bool allowShownDialogsOffscreen(bool on);
    // Throws DriverError when a box or dialog would wait on the offscreen platform for nobody.
    static void checkMayShow(std::string_view what);
    // Whether sounds are to stay silent (a driver is active or the platform is offscreen).
    static bool silent();

    // Keys go to the window that has the focus when the loop takes them.
    void key(int code);
    void keys(std::initializer_list<int> codes);
    // Milliseconds between typed keys: below kBurstPause the keys typed make one burst, as a
    // scanner types them.
    void setKeyGap(int milliseconds) { keyGap_ = milliseconds; }
    void type(std::string_view cp850);       // each byte as a typed character
    void typeUtf8(std::u8string_view utf8);  // converted to code page 850 first
    void scan(std::string_view cp850);       // characters, then Enter
    // Keys the window system hands over in one batch, as it does with a scanner's burst on a busy
    // machine: each a key press addressed to the window that has the focus now, all read in before
    // the loop handles the first of them (keyGap milliseconds apart on the window system's clock).
    void typeInOneBatch(const std::vector<int>& codes);
    void close(Dialog& dlg);         // the window's close button
    void click(PushButton& button);  // queues the button's activation
    void click(Window& w, int x = 1, int y = 1);
    void doubleClick(Window& w, int x = 1, int y = 1);
    // The dialog becomes the active window (on) or another one does (off).
    void displayFocus(Dialog& dlg, bool on);
    // The right button pressed and released over the window.
    void rightClick(Window& w, int x = 1, int y = 1);

    // Runs when a loop waits and the queue is empty, one step each time, in order: a step may look
    // at the screen and type more. When no step is left such a wait fails the test.
    void whenIdle(std::function<void()> step);
    int idleStepsLeft() const { return int(idle_.size()); }

    // Answers the next message box; the keys typed stay for the windows after it.
    void answerMessageBox(int answer);
    void answerFileDialog(std::optional<std::string> hostPath);

    const std::vector<ShownMessage>& messages() const { return messages_; }
    const std::vector<FileDialogRequest>& fileDialogs() const { return fileDialogs_; }
    const std::vector<std::string>& sounds() const { return sounds_; }
    // The hints shown at a field (UTF-8), in order.
    const std::vector<std::u8string>& hints() const { return hints_; }
    // The hint that stands at a field now (UTF-8), empty when none.
    static std::u8string visibleHint();
    // Titles of the dialogs shown so far, in order.
    const std::vector<Bytes>& dialogTitles() const { return titles_; }
    // For each message box and file dialog, in the order asked: the title of the window it stood
    // in front of (empty: the desktop).
    const std::vector<Bytes>& shownOver() const { return shownOver_; }
    // Titles of the dialogs visible now.
    static std::vector<Bytes> visibleTitles();
    // The first window below root (root included) whose caption or text equals the text.
    static Window* findByCaption(Window& root, std::string_view cp850);

    // Used by the layer.
    int takeMessageAnswer(std::string_view text, std::string_view title, int style);
    std::optional<std::string> takeFileAnswer(const FileDialogRequest& req);
    bool runIdleStep();
    void noteSound(std::string what) { sounds_.push_back(std::move(what)); }
    void noteHint(std::u8string text) { hints_.push_back(std::move(text)); }
    void noteDialog(const Bytes& title) { titles_.push_back(title); }
    void noteShownOver(const Bytes& title) { shownOver_.push_back(title); }

private:
    int keyGap_ = 1000;
    std::deque<std::function<void()>> idle_;
    std::deque<int> msgAnswers_;
    std::deque<std::optional<std::string>> fileAnswers_;
    std::vector<ShownMessage> messages_;
    std::vector<FileDialogRequest> fileDialogs_;
    std::vector<std::string> sounds_;
    std::vector<std::u8string> hints_;
    std::vector<Bytes> titles_;
    std::vector<Bytes> shownOver_;
};

}  // namespace korvan::ui
