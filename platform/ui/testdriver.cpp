/*
 * Lets tests act as the person at the screen. The one active driver is recorded in gActive, set by
 * the constructor and cleared by the destructor. Typed keys and clicks become posted events, with
 * key timestamps keyGap_ apart. Answers for message boxes and file dialogs wait in FIFO queues
 * that the UI layer drains through takeMessageAnswer and takeFileAnswer, while everything shown is
 * appended to record vectors. Answers and idle steps must be queued before the code that waits for
 * them runs.
 */
#include "platform/ui/testdriver.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <algorithm>

#include "platform/core/codepage.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/inputinternal.h"
#include "platform/ui/keys.h"
#include "platform/ui/window.h"

namespace korvan::ui {

namespace {
TestDriver* gActive = nullptr;
// Process-wide switch read by checkMayShow; the setter returns the old value so that a test can
// restore it.
bool gAllowOffscreen = false;
bool offscreen() { return qApp && QGuiApplication::platformName() == QLatin1String("offscreen"); }
}  // namespace

bool TestDriver::allowShownDialogsOffscreen(bool on) {
    const bool prev = gAllowOffscreen;
    gAllowOffscreen = on;
    return prev;
}

void TestDriver::checkMayShow(std::string_view what) {
    // Throws only when there is no driver, no permission and the offscreen platform.
    if (!gActive && !gAllowOffscreen && offscreen())
        throw DriverError(std::string(what) + " shown on the offscreen platform without a test driver");
}

bool TestDriver::silent() { return gActive || offscreen(); }

TestDriver::TestDriver() {
    // A second driver throws before gActive is touched, so the first stays active.
    if (gActive) throw DriverError("a test driver is already active");
    gActive = this;
}

TestDriver::~TestDriver() {
    // Cleared only when this driver is the active one; discardEvents runs in either case.
    if (gActive == this) gActive = nullptr;
    discardEvents();
}

TestDriver* TestDriver::active() { return gActive; }

// With the last input at 5000 ms and the default gap, the key is stamped 6000 ms.
void TestDriver::key(int code) {
    // Each key is typed keyGap milliseconds after the one before, on the clock of the input seen.
    postFocusKey(code, lastInputTime() + uint32_t(keyGap_));
}

void TestDriver::keys(std::initializer_list<int> codes) {
    for (int c : codes) key(c);
}

void TestDriver::type(std::string_view cp850) {
    // Bytes are read as unsigned char, so CP850 characters above 127 become codes 128..255 rather
    // than negative numbers.
    for (unsigned char c : cp850) key(int(c));
}

void TestDriver::typeUtf8(std::u8string_view utf8) { type(utf8ToCp850(utf8)); }

void TestDriver::scan(std::string_view cp850) {
    type(cp850);
    key(key::Enter);
}

void TestDriver::typeInOneBatch(const std::vector<int>& codes) {
    // The target is fixed here, unlike key(), so a window opened by an earlier key of the batch
    // does not receive the later ones.
    Window* to = keyboardWindow();
    if (!to || !to->widget()) throw DriverError("keys typed in one batch while no window has the focus");
    uint32_t time = lastInputTime();
    for (int code : codes) {
        QtKeyPress k;
        // A code without a key press throws after the earlier keys of the batch were already
        // posted.
        if (!qtFromKeyCode(code, k)) throw DriverError("key " + std::to_string(code) + " has no key press");
        time += uint32_t(keyGap_);
        auto* press = new QKeyEvent(QEvent::KeyPress, k.qtKey, k.mods, k.text);
        // With gap 1000 and the last input at 5000, the presses carry 6000, 7000 and so on; Qt
        // takes ownership of each posted event.
        press->setTimestamp(time);
        QCoreApplication::postEvent(to->widget(), press);
    }
}

// Clicks and the close button are input of the person, as the window system's are: what they post
// comes after what was posted before them.
void TestDriver::close(Dialog& dlg) {
    inputArrives();
    postAppEvent(event::Close, {}, {}, &dlg);
}

void TestDriver::click(PushButton& button) {
    inputArrives();
    button.press();
}

void TestDriver::click(Window& w, int x, int y) {
    inputArrives();
    postAppEvent(event::LbClick, Value::array({Value(x), Value(y)}), {}, &w);
}

void TestDriver::doubleClick(Window& w, int x, int y) {
    inputArrives();
    postAppEvent(event::LbDblClick, Value::array({Value(x), Value(y)}), {}, &w);
}

void TestDriver::displayFocus(Dialog& dlg, bool on) {
    inputArrives();
    postAppEvent(on ? event::SetDisplayFocus : event::KillDisplayFocus, {}, {}, &dlg);
}

void TestDriver::rightClick(Window& w, int x, int y) {
    inputArrives();
    postAppEvent(event::RbDown, Value::array({Value(x), Value(y)}), {}, &w);
    // Press and release go to the same point, the press first.
    postAppEvent(event::RbUp, Value::array({Value(x), Value(y)}), {}, &w);
}

void TestDriver::whenIdle(std::function<void()> step) { idle_.push_back(std::move(step)); }

bool TestDriver::runIdleStep() {
    if (idle_.empty()) return false;
    // The step is moved out and popped before it runs, so it may call whenIdle to add further
    // steps.
    auto step = std::move(idle_.front());
    idle_.pop_front();
    step();
    return true;
}

void TestDriver::answerMessageBox(int answer) { msgAnswers_.push_back(answer); }

void TestDriver::answerFileDialog(std::optional<std::string> hostPath) { fileAnswers_.push_back(std::move(hostPath)); }

int TestDriver::takeMessageAnswer(std::string_view text, std::string_view title, int style) {
    ShownMessage m{Bytes(text), Bytes(title), style, 0};
    if (msgAnswers_.empty()) {
        // The keys typed for the box answer it as they answer the real one.
        const InputMark opened = inputMark();
        if (const int byKey = answerFromTypedKeys([style](int k) { return messageBoxKeyAnswer(style, k); })) {
            windowEnded(opened);
            m.answer = byKey;
            messages_.push_back(m);
            return byKey;
        }
        // The box is recorded with answer 0 before the throw, so tests still see what was asked.
        messages_.push_back(m);
        throw DriverError("message box \"" + narrowUtf8(cp850ToUtf8(title)) + "\" (\"" + narrowUtf8(cp850ToUtf8(text)) +
                          "\") has no answer queued");
    }
    const int answer = msgAnswers_.front();
    // The queued answer is used up even when it fails the check below.
    msgAnswers_.pop_front();
    const auto allowed = messageBoxAnswers(style);
    if (std::find(allowed.begin(), allowed.end(), answer) == allowed.end()) {
        messages_.push_back(m);
        throw DriverError("answer " + std::to_string(answer) + " is not a button of message box \"" +
                          narrowUtf8(cp850ToUtf8(title)) + "\" (style " + std::to_string(style) + ")");
    }
    m.answer = answer;
    messages_.push_back(m);
    return answer;
}

std::optional<std::string> TestDriver::takeFileAnswer(const FileDialogRequest& req) {
    // Recorded before the queue is checked, so an unanswered dialog still appears in
    // fileDialogs().
    fileDialogs_.push_back(req);
    if (fileAnswers_.empty())
        throw DriverError("file dialog \"" + narrowUtf8(cp850ToUtf8(req.title)) + "\" has no answer queued");
    auto a = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    return a;
}

std::u8string TestDriver::visibleHint() { return fieldHintShown(); }

std::vector<Bytes> TestDriver::visibleTitles() {
    std::vector<Bytes> out;
    for (Dialog* d : Dialog::visibleDialogs()) out.push_back(d->title());
    return out;
}

static bool captionIs(Window& w, std::string_view text) {
    // Edit fields match on their text and dialogs on their title; any other window type never
    // matches.
    if (auto* s = dynamic_cast<Static*>(&w)) return s->caption() == text;
    if (auto* b = dynamic_cast<PushButton*>(&w)) return b->caption() == text;
    if (auto* c = dynamic_cast<CheckBox*>(&w)) return c->caption() == text;
    if (auto* r = dynamic_cast<RadioButton*>(&w)) return r->caption() == text;
    if (auto* e = dynamic_cast<SingleLineEdit*>(&w)) return e->text() == text;
    if (auto* d = dynamic_cast<Dialog*>(&w)) return d->title() == text;
    return false;
}

Window* TestDriver::findByCaption(Window& root, std::string_view cp850) {
    // Depth first, root before its children, children in their stored order; the first match wins.
    if (captionIs(root, cp850)) return &root;
    for (auto& c : root.children())
        if (Window* f = findByCaption(*c, cp850)) return f;
    return nullptr;
}

}  // namespace korvan::ui
