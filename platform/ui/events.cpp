#include "platform/ui/events.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>

#ifdef KORVAN_HAVE_XCB
#include <xcb/xcb.h>

#include <QGuiApplication>
#endif

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/ui/inputinternal.h"
#include "platform/ui/keys.h"
#include "platform/ui/nativekeys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

namespace korvan::ui {

int gNativeKeyDelivery = 0;

namespace {

// A key queued for whichever window has the keyboard when the loop takes it.
constexpr uint64_t kFocusTarget = ~uint64_t(0);

// A queued event. A key dropped by clearKeys stays in the queue, unseen, until the loop takes the
// next event, so that a window opening meanwhile can claim it.
struct Queued {
    Event ev;
    bool typed = false;  // a key the person typed (not one the program posted)
    bool apart = false;  // no part of a typed sequence: a key held down repeating, a modifier
    bool dropped = false;
};

std::mutex gMutex;
std::deque<Queued>& queue() {
    static std::deque<Queued> q;
    return q;
}
Event gLast;

// Guarded by gMutex. Input times wrap: `later` compares by difference.
uint32_t gLastInput = 0;  // the newest input seen
// A dialog window opened since the loop took its last event: every key still queued or yet to
// come was typed after the event that opened it (the queue is taken in order), so it is the
// dialog's own until the dialog's loop takes its first event.
bool gOpening = false;
uint64_t gOpeningWindow = 0;            // the dialog that opened
std::optional<uint32_t> gLastTakenKey;  // the time of the typed key the loop took last, if it did
// An event is being handled (handleEvent): what its handling posts goes at `next` in the queue,
// before what was queued after the event, and carries the event's time.
struct InPlace {
    size_t next = 0;
    uint32_t time = 0;
};
std::optional<InPlace> gInPlace;

// A character key leaves a code open until the Enter that ends it: a scanned code is one whole.
bool opensCode(int code) { return code >= key::Space && code <= 255; }

// The run of keys being dropped: the newest key dropped, and whether a code is open with it (a
// character dropped, its Enter not yet). A key that follows the newest dropped one within
// kBurstPause belongs to the run, and so does one that follows an open code within kScanPause:
// a scan is dropped up to the Enter that ends it, though a loaded machine pauses inside it. A run
// that starts at a key a window took (the key that ended it) has no code open: only what follows
// that key as a burst goes, and a person typing on is not cut off.
struct DroppedRun {
    uint32_t last = 0;
    bool codeOpen = false;
    bool continuedBy(uint32_t time) const {
        const int32_t gap = int32_t(time - last);
        return gap < kBurstPause || (codeOpen && gap < kScanPause);
    }
};
std::optional<DroppedRun> gDropping;

// An input that a window handled: the event the loop took last, or the key the toolkit's own
// windows (file dialogs, message boxes) received last. The serials count them.
struct Handled {
    uint64_t serial = 0;
    uint32_t time = 0;
    int code = 0;
    bool sequenceKey = false;  // a typed key that can be part of a burst
};
Handled gTaken;
Handled gForeign;

// The moment the window that ended last went, on the window system's clock, when one ended since
// the loop took its last event: the keys typed until then were typed while it ran. When the key
// that ended it was part of a burst (not the Enter that ends a code or a quantity), the rest of
// that burst goes with it.
struct Ending {
    uint32_t at = 0;
    std::optional<uint32_t> burstFrom;
};
std::optional<Ending> gEnded;

bool later(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

// A dropped key joins the run being dropped (it starts one when none is): the newest key decides,
// and of keys typed in the same millisecond the one later in the stream.
void dropWithRun(uint32_t time, int code) {
    if (gDropping && later(gDropping->last, time)) return;
    gDropping = DroppedRun{time, opensCode(code)};
}
// A run starts at a key a window took, unless a newer one is under way.
void startRunAt(uint32_t time) {
    if (!gDropping || later(time, gDropping->last)) gDropping = DroppedRun{time, false};
}
void noteInput(uint32_t t) {
    if (later(t, gLastInput)) gLastInput = t;
}
bool isKey(const Queued& q) { return q.ev.code == event::Keyboard; }
std::atomic<uint64_t> gAppWindowId{0};
bool gFilterInstalled = false;
int gDriverTimeouts = 0;

Value pointValue(Point p) { return Value::array({Value(p.x), Value(p.y)}); }

// Posts what the window system tells of a window (a click, a focus change, a close request): it
// goes last, never in the place of an event being handled.
void postNotice(int code, const Value& mp1, Window* target);

// An open menu, and the menu bar in keyboard mode (it holds the focus then), handle their keys
// themselves: arrows, Return, Esc and mnemonics belong to them until they close.
bool menuOwnsKeys(const QObject* obj) { return qobject_cast<const QMenu*>(obj) || qobject_cast<const QMenuBar*>(obj); }

// F10 opens the window's menu bar with its first menu, as the desktops do (the main window says
// "Menu F10"); the window system leaves the key to the program.
bool openMenuBar(QObject* obj, const QKeyEvent* ke) {
    if (ke->key() != Qt::Key_F10 || (ke->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    QWidget* top = static_cast<QWidget*>(obj)->window();
    QMenuBar* bar = top ? top->findChild<QMenuBar*>() : nullptr;
    if (!bar || !bar->isVisible() || !bar->isEnabled() || !top->isEnabled()) return false;
    for (QAction* a : bar->actions())
        if (a->isVisible() && a->isEnabled() && a->menu()) {
            bar->setActiveAction(a);
            return true;
        }
    return false;
}

Point programPoint(Window* w, QWidget* receiver, QPointF local) {
    QWidget* own = w->widget();
    QPoint p = local.toPoint();
    if (own && receiver && receiver != own) p = receiver->mapTo(own, p);
    const int h = own ? own->height() : 0;
    return Point{p.x(), h - 1 - p.y()};
}

// A context menu that opens or closes moves the native focus away and back; the window keeps the
// program's input focus meanwhile, so no focus event is queued for it.
bool isPopupFocusChange(QEvent* e) {
    if (e->type() != QEvent::FocusIn && e->type() != QEvent::FocusOut) return false;
    return static_cast<QFocusEvent*>(e)->reason() == Qt::PopupFocusReason;
}

// Right-button press and release over a window are queued for it (once, though the event travels
// up to the parents); the native handling goes on.
void postRightButton(QObject* obj, QEvent* e) {
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonRelease) return;
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() != Qt::RightButton || !obj->isWidgetType()) return;
    static const QEvent* last = nullptr;
    static quint64 lastStamp = 0;
    static QEvent::Type lastType = QEvent::None;
    if (me == last && me->timestamp() == lastStamp && e->type() == lastType) return;
    last = me;
    lastStamp = me->timestamp();
    lastType = e->type();
    Window* w = Window::fromWidget(obj);
    if (!w) return;
    const Point p = programPoint(w, static_cast<QWidget*>(obj), me->position());
    postNotice(e->type() == QEvent::MouseButtonPress ? event::RbDown : event::RbUp, pointValue(p), w);
}

// Input of the person that the toolkit turns into posted events (a button's activation, a menu's
// choice, a close): what it posts comes after what was posted before it.
bool endsPostingInPlace(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::Close: return true;
    default: return false;
    }
}

// A key press on a widget of ours becomes a queued key (the loop delivers it); a press on one of
// the toolkit's own windows (file dialogs, message boxes) is delivered by the toolkit and only
// noted. Answers whether the press was taken.
class InputFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->spontaneous() && endsPostingInPlace(e->type())) inputArrives();
        postRightButton(obj, e);
        if (isPopupFocusChange(e)) return false;
        switch (e->type()) {
        case QEvent::KeyPress: return takeKeyPress(obj, static_cast<QKeyEvent*>(e));
        case QEvent::InputMethod: return takeInputMethod(obj, static_cast<QInputMethodEvent*>(e));
        case QEvent::InputMethodQuery: return refuseInputMethod(obj, static_cast<QInputMethodQueryEvent*>(e));
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: postLeftClick(obj, static_cast<QMouseEvent*>(e)); return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut: postInputFocus(obj, e->type() == QEvent::FocusIn); return false;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate: postDisplayFocus(obj, e->type() == QEvent::WindowActivate); return false;
        case QEvent::Close: return askDialogToClose(obj, e);
        case QEvent::Resize: relayout(obj); return false;
        default: return false;
        }
    }

private:
    // The window of ours whose widget receives a key, or nothing when the key is not the program's
    // to queue: one handed on by the loop itself, one for an open menu, one for the toolkit's own
    // windows.
    static Window* keyWindow(QObject* obj, const QEvent* e) {
        if (gNativeKeyDelivery > 0 || !obj->isWidgetType() || menuOwnsKeys(obj)) return nullptr;
        Window* w = Window::fromWidget(obj);
        if (!w && e->type() == QEvent::KeyPress) {
            const auto* ke = static_cast<const QKeyEvent*>(e);
            const bool modifier = modifierKeyCode(ke->key()) != 0;
            noteForeignKey(modifier ? 0 : keyCodeFromQt(ke->key(), ke->modifiers(), ke->text()),
                           uint32_t(ke->timestamp()), !modifier && !ke->isAutoRepeat());
        }
        return w;
    }

    bool takeKeyPress(QObject* obj, QKeyEvent* ke) {
        if (takeKeyForClosedMenu(obj, ke)) return true;
        // A key an open menu takes is input all the same: its letter chooses an item at its time.
        if (gNativeKeyDelivery == 0 && menuOwnsKeys(obj)) noteMenuKey(uint32_t(ke->timestamp()));
        Window* w = keyWindow(obj, ke);
        if (!w) return false;
        const uint32_t time = uint32_t(ke->timestamp());
        if (openMenuBar(obj, ke)) {
            // The key that opened the menu is still a key the program sees (the first key
            // removes the start picture).
            queueKey(key::F10, time, w);
            return true;
        }
        if (const int modifier = modifierKeyCode(ke->key())) {
            queueModifier(obj, ke, modifier, w);
            return false;
        }
        const Composed composed = composeKey(keysymOf(*ke));
        if (composed.step == Composed::Pending) return true;  // a dead key: its character comes later
        if (composed.step == Composed::Done) {
            queueText(composed.text, time, w);
            return true;
        }
        const int code = keyCodeFromQt(ke->key(), ke->modifiers(), ke->text());
        if (code == 0) return false;
        queueKey(code, time, w, ke->isAutoRepeat());
        return true;
    }

    // The characters a dead key and the key after it give, each a key of its own at the time of the
    // key that ended the sequence.
    static void queueText(const QString& text, uint32_t time, Window* w) {
        for (char32_t u : text.toUcs4()) {
            const unsigned char c = unicodeToCp850(u);
            if (c >= 32) queueKey(int(c), time, w);
            else if (const int untypable = untypableKey(u)) queueKey(untypable, time, w);
        }
    }

    // The program puts dead keys together itself (composeKey, in the order the keys come); the
    // toolkit's input method would hand the character to the field that has the focus when the keys
    // are read in, ahead of the keys read in with it. So the program's windows take none.
    static bool refuseInputMethod(QObject* obj, QInputMethodQueryEvent* query) {
        if (!(query->queries() & Qt::ImEnabled) || !obj->isWidgetType() || !Window::fromWidget(obj) || !composesKeys())
            return false;
        query->setValue(Qt::ImEnabled, false);
        query->accept();
        return true;
    }

    // A key the window system addressed to a menu that has closed since (typed right after the
    // letter that chose an item, while the menu still held the keyboard) is no longer the menu's:
    // it goes where the keyboard is now. That is the menu bar when the menu closed back to it (Esc
    // leaves the bar in keyboard mode), else the window that has the keyboard when the loop takes
    // it, the dialog the item opens, as every key typed after the key that opens a dialog.
    static bool takeKeyForClosedMenu(QObject* obj, const QKeyEvent* ke) {
        const auto* menu = qobject_cast<const QMenu*>(obj);
        if (gNativeKeyDelivery > 0 || !menu || menu->isVisible() || modifierKeyCode(ke->key())) return false;
        if (QWidget* bar = QApplication::focusWidget(); bar && bar != obj && menuOwnsKeys(bar)) {
            QKeyEvent again(ke->type(), ke->key(), ke->modifiers(), ke->nativeScanCode(), ke->nativeVirtualKey(),
                            ke->nativeModifiers(), ke->text(), ke->isAutoRepeat(), ke->count());
            again.setTimestamp(ke->timestamp());
            QCoreApplication::sendEvent(bar, &again);
            return true;
        }
        const int code = keyCodeFromQt(ke->key(), ke->modifiers(), ke->text());
        if (code == 0) return false;
        queueKey(code, uint32_t(ke->timestamp()), nullptr, ke->isAutoRepeat());
        return true;
    }

    // A modifier alone is a key of its own; its native handling goes on (Alt alone marks the menu
    // bar). The press travels up to the parents when a child ignores it: it is queued once.
    void queueModifier(QObject* obj, const QKeyEvent* ke, int modifier, Window* w) {
        const bool travelling = ke == lastModifier_ && lastModifierTarget_ && obj != lastModifierTarget_ &&
                                static_cast<QWidget*>(obj)->isAncestorOf(lastModifierTarget_);
        if (travelling || ke->isAutoRepeat()) return;
        lastModifier_ = ke;
        lastModifierTarget_ = static_cast<QWidget*>(obj);
        queueKey(modifier, uint32_t(ke->timestamp()), w, true);
    }

    static bool takeInputMethod(QObject* obj, QInputMethodEvent* im) {
        Window* w = keyWindow(obj, im);
        if (!w) return false;
        const QString commit = im->commitString();
        queueText(commit, lastInputTime(), w);
        return !commit.isEmpty() || im->preeditString().isEmpty();
    }

    void postLeftClick(QObject* obj, QMouseEvent* me) {
        if (me->button() != Qt::LeftButton || !obj->isWidgetType()) return;
        // A mouse event travels up to the parents when a child ignores it: queue it once.
        if (me == lastMouse_ && me->timestamp() == lastStamp_) return;
        lastMouse_ = me;
        lastStamp_ = me->timestamp();
        Window* w = Window::fromWidget(obj);
        noteClick(uint32_t(me->timestamp()), !w);
        if (!w) return;
        const Point p = programPoint(w, static_cast<QWidget*>(obj), me->position());
        postNotice(me->type() == QEvent::MouseButtonRelease ? event::LbClick : event::LbDblClick, pointValue(p), w);
    }

    static void postInputFocus(QObject* obj, bool in) {
        if (!obj->isWidgetType()) return;
        Window* w = Window::fromWidget(obj);
        if (!w || w->widget() != obj || dynamic_cast<Dialog*>(w) || dynamic_cast<DrawingArea*>(w)) return;
        postNotice(in ? event::SetInputFocus : event::KillInputFocus, {}, w);
    }

    // A dialog became the active window, or another window (also another program's) did. Only a
    // dialog that listens to it hears of it, so that the loops of the others (some end on any
    // event) see nothing new.
    static void postDisplayFocus(QObject* obj, bool on) {
        if (!obj->isWidgetType() || !static_cast<QWidget*>(obj)->isWindow()) return;
        Window* w = Window::fromWidget(obj);
        auto* d = w && w->widget() == obj ? dynamic_cast<Dialog*>(w) : nullptr;
        if (!d || (on ? !d->onSetDisplayFocus : !d->onKillDisplayFocus)) return;
        postNotice(on ? event::SetDisplayFocus : event::KillDisplayFocus, {}, d);
    }

    // Only a dialog asks the program; a menu closed from outside (a click elsewhere) simply closes.
    static bool askDialogToClose(QObject* obj, QEvent* e) {
        if (!obj->isWidgetType() || !static_cast<QWidget*>(obj)->isWindow()) return false;
        Window* w = Window::fromWidget(obj);
        if (!w || w->widget() != obj || !dynamic_cast<Dialog*>(w)) return false;
        postNotice(event::Close, {}, w);
        e->ignore();
        return true;
    }

    static void relayout(QObject* obj) {
        if (!obj->isWidgetType()) return;
        Window* w = Window::fromWidget(obj);
        if (w && w->clientWidget() == obj) w->relayoutChildren();
    }

    const QEvent* lastMouse_ = nullptr;
    quint64 lastStamp_ = 0;
    const QEvent* lastModifier_ = nullptr;
    QPointer<QWidget> lastModifierTarget_;
};

}  // namespace

Window* Event::target() const { return Window::find(targetId); }

int Event::key() const {
    if (code == event::Keyboard) return int(mp1.num());
    return code;
}

void installEventFilter() {
    if (gFilterInstalled || !qApp) return;
    gFilterInstalled = true;
    qApp->installEventFilter(new InputFilter);
    installBlockedKeyFilter();
}

namespace {

// What a call of the window system met (runForWindowSystem), for the loop to give on. GUI thread.
struct Held {
    std::optional<ErrorRecord> error;  // an error that was to go to the handler
    std::exception_ptr thrown;         // else what was thrown
    std::function<void()> answered;
};
std::deque<Held> gHeld;

bool onGuiThread() { return !qApp || QThread::currentThread() == qApp->thread(); }

// The first held error goes to the handler now, in the loop's own call: a break is thrown from
// here. The rest wait for the next event.
void giveOnHeld() {
    if (gHeld.empty()) return;
    Held h = std::move(gHeld.front());
    gHeld.pop_front();
    if (!h.error) std::rethrow_exception(h.thrown);
    raiseError(std::move(*h.error));
    if (h.answered) h.answered();
}

}  // namespace

bool runForWindowSystem(const std::function<void()>& work, std::function<void()> answered) {
    std::optional<ErrorRecord> met;
    try {
        const ErrorHandler outer = errorHandler();
        // Another thread's error (the handler is the process's) goes its usual way.
        ScopedErrorHandler hold([&met, &outer](ErrorRecord& e) {
            if (!onGuiThread()) return outer ? outer(e) : ErrorAnswer::breakOut();
            met = e;
            --met->tries;  // counted again when the loop raises it
            return ErrorAnswer::breakOut();
        });
        work();
        return true;
    } catch (const BreakException&) {
        // A break the handler was not asked about (no handler, a break thrown as such) is thrown
        // again as it is.
        const std::exception_ptr thrown = met ? nullptr : std::current_exception();
        gHeld.push_back(Held{std::move(met), thrown, std::move(answered)});
    } catch (...) {
        gHeld.push_back(Held{std::nullopt, std::current_exception(), std::move(answered)});
    }
    return false;
}

// Takes the first event that was not dropped; the dropped keys before it go for good. `typed`:
// it is a key the person typed.
static bool takeFront(Event& out, bool& typed) {
    std::lock_guard lock(gMutex);
    auto& q = queue();
    while (!q.empty() && q.front().dropped) q.pop_front();
    if (q.empty()) return false;
    out = std::move(q.front().ev);
    // A key held down is no typed sequence (its repeats neither begin nor continue a burst), nor is
    // a modifier (it belongs to the key pressed with it).
    typed = q.front().typed;
    const bool sequenceKey = typed && !q.front().apart;
    if (sequenceKey) gLastTakenKey = out.time;
    else if (out.code != event::None) gLastTakenKey.reset();
    gTaken = Handled{gTaken.serial + 1, out.time, out.key(), sequenceKey};
    q.pop_front();
    // A window that opened has its first event: from now on its own clearKeys count. A window
    // that ended is behind it.
    gOpening = false;
    gEnded.reset();
    gInPlace.reset();
    return true;
}

Event appEvent(double timeoutHundredths) {
    installEventFilter();
    const bool timed = timeoutHundredths > 0;
    const qint64 ms = timed ? std::max<qint64>(1, std::llround(timeoutHundredths * 10.0)) : 0;
    QDeadlineTimer deadline = timed ? QDeadlineTimer(ms) : QDeadlineTimer(QDeadlineTimer::Forever);
    Event ev;
    bool typed = false;
    for (;;) {
        if (qApp) QCoreApplication::processEvents(QEventLoop::AllEvents);
        giveOnHeld();
        if (takeFront(ev, typed)) break;
        if (TestDriver* d = TestDriver::active()) {
            if (d->runIdleStep()) continue;
            if (!timed)
                throw DriverError(
                    "a loop waits for input that the test did not give (no key, click "
                    "or idle step left)");
            if (++gDriverTimeouts > 100000)
                throw DriverError("a loop keeps waiting with time limits and the test gives no input");
            gLast = Event{};
            return gLast;
        }
        if (deadline.hasExpired()) {
            gLast = Event{};
            return gLast;
        }
        if (!qApp) {
            gLast = Event{};
            return gLast;
        }
        QTimer wake;
        wake.setSingleShot(true);
        if (timed) wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    gDriverTimeouts = 0;
    // A key for a window that is gone, or for one a modal window blocks (typed before the dialog
    // opened, or while the window system still had the keyboard there), belongs to the window
    // that has the keyboard now.
    if (ev.code == event::Keyboard) {
        Window* t = ev.targetId == kFocusTarget ? nullptr : Window::find(ev.targetId);
        QWidget* top = t && t->widget() ? t->widget()->window() : nullptr;
        if (ev.targetId == kFocusTarget || (top && blockedByModal(top))) {
            Window* k = keyboardWindow();
            ev.targetId = k ? k->id() : 0;
        } else if (typed && top) {
            // A typed key goes to the focus of the window it was typed into as the keys before it
            // left it (an Enter may have moved it on to the next field), not to the one the window
            // system addressed when it handed the keys over together. The menu bar in keyboard
            // mode (Alt, handled when it was read in) takes none of the keys typed before it.
            QWidget* focus = top->focusWidget();
            if (Window* f = focus && !menuOwnsKeys(focus) ? Window::fromWidget(focus) : nullptr) ev.targetId = f->id();
        }
    }
    gLast = ev;
    return gLast;
}

namespace {

// The event being handled is a point in the key stream: what its handling posts on the GUI thread
// (the key a button or a menu item stands for, the activation of a button pressed by its key)
// takes the event's place, before the keys typed after it, in the order posted. It ends when a
// loop takes its next event (a dialog the handling runs has a loop of its own: what is posted
// after that goes last as always), and when input of the person is read in meanwhile (a click, a
// menu's key): what follows that input goes after it. A handling inside a handling keeps the
// outer place.
class PostingInPlace {
public:
    explicit PostingInPlace(uint32_t time) {
        std::lock_guard lock(gMutex);
        if (gInPlace) return;
        gInPlace = InPlace{0, time};
        owns_ = true;
    }
    ~PostingInPlace() {
        if (!owns_) return;
        std::lock_guard lock(gMutex);
        gInPlace.reset();
    }
    PostingInPlace(const PostingInPlace&) = delete;
    PostingInPlace& operator=(const PostingInPlace&) = delete;

private:
    bool owns_ = false;
};

}  // namespace

void handleEvent(const Event& ev) {
    Window* t = ev.target();
    if (!t) return;
    const PostingInPlace inPlace(ev.time);
    t->handleEvent(ev.code, ev.mp1, ev.mp2);
}

void inputArrives() {
    std::lock_guard lock(gMutex);
    gInPlace.reset();
}

// Queues an event. A typed key that continues the run of keys being dropped is dropped with it.
// An event posted on the GUI thread while an event is handled takes that event's place.
static void enqueue(Event e, bool typed, bool apart = false, bool mayStandInPlace = false) {
    std::lock_guard lock(gMutex);
    Queued q{std::move(e), typed, apart};
    if (!typed && mayStandInPlace && gInPlace) {
        auto& all = queue();
        const size_t at = std::min(gInPlace->next, all.size());
        q.ev.time = gInPlace->time;
        all.insert(all.begin() + std::ptrdiff_t(at), std::move(q));
        gInPlace->next = at + 1;
        return;
    }
    if (typed && !apart && gDropping && !gOpening) {
        if (gDropping->continuedBy(q.ev.time)) {
            q.dropped = true;
            dropWithRun(q.ev.time, q.ev.key());
        } else {
            gDropping.reset();
        }
    }
    // A typed key takes its place by the time it was typed: keys the window system hands over on
    // two ways (see nativekeys.cpp) may arrive out of turn.
    auto& all = queue();
    auto at = all.end();
    while (typed && at != all.begin()) {
        const auto before = std::prev(at);
        if (!before->typed || !later(before->ev.time, q.ev.time)) break;
        at = before;
    }
    all.insert(at, std::move(q));
}

namespace {
void postNotice(int code, const Value& mp1, Window* target) {
    enqueue(Event{code, mp1, {}, target->id(), lastInputTime()}, false);
}
}  // namespace

void postAppEvent(int code, const Value& mp1, const Value& mp2, Window* target) {
    const uint64_t id = target ? target->id() : gAppWindowId.load();
    const bool guiThread = !qApp || QThread::currentThread() == qApp->thread();
    enqueue(Event{code, mp1, mp2, id, lastInputTime()}, false, false, guiThread);
    if (!guiThread)
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
}

void queueKey(int code, uint32_t time, Window* target, bool apart) {
    {
        std::lock_guard lock(gMutex);
        if (time == 0) time = gLastInput;  // an input without a stamp
        noteInput(time);
    }
    enqueue(Event{event::Keyboard, Value(code), {}, target ? target->id() : kFocusTarget, time}, true, apart);
}

uint32_t lastInputTime() {
    std::lock_guard lock(gMutex);
    return gLastInput;
}

void noteMenuKey(uint32_t time) {
    std::lock_guard lock(gMutex);
    noteInput(time);
    gInPlace.reset();  // the item it chooses comes after what was posted so far
}

void windowOpening(uint64_t window) {
    std::lock_guard lock(gMutex);
    gOpening = true;
    gOpeningWindow = window;
    gDropping.reset();
    for (Queued& q : queue()) q.dropped = false;
}

// Used by Window when a window ends: the keys queued for it go to whichever window has the focus
// when the loop takes them (the dialog the user typed into), not into nowhere.
void retargetKeys(uint64_t id) {
    std::lock_guard lock(gMutex);
    for (Queued& q : queue())
        if (q.ev.targetId == id && isKey(q)) q.ev.targetId = kFocusTarget;
}

static bool offscreenPlatform() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// Reads in what the window system has delivered so far: keys become queued events. The round trip
// to the window system makes sure every key it has addressed to one of our windows has arrived.
// Offscreen nothing but keys posted to the widgets can be pending.
static void takeInPendingInput() {
    if (offscreenPlatform()) QCoreApplication::sendPostedEvents(nullptr, QEvent::KeyPress);
    else QGuiApplication::sync();
}

// Moves the keyboard focus of the window system to a window of ours at once. A request through
// the window manager is answered some time later, or not at all (focus stealing prevention); the
// window system itself takes the focus in the order of our requests, before the ending window goes.
static bool focusAtOnce(QWidget* next) {
#ifdef KORVAN_HAVE_XCB
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* c = x11->connection()) {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(next->winId()), XCB_CURRENT_TIME);
            xcb_flush(c);
            return true;
        }
    }
#else
    (void)next;
#endif
    return false;
}

// The window that gets the keyboard when `ending` goes: `successor` (the window that was active
// before it) while it is on the screen, else the window it belongs to; none when neither is.
static QWidget* keyboardSuccessor(const QWidget* ending, QWidget* successor) {
    if (successor && successor->isVisible() && successor->isWindow()) return successor;
    if (QWindow* parent = ending->windowHandle() ? ending->windowHandle()->transientParent() : nullptr)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == parent && w->isVisible()) return w;
    return nullptr;
}

// Used by Window before a window of its own on the desktop ends. A window manager activates every
// window shown (a progress window during a reopen too), so the keys typed meanwhile are addressed
// to it; once it is gone, the window system drops the keys it still had for it, and those typed
// until the window manager has activated another window go to nobody. So the window that was
// active before it (else the window it belongs to) gets the keyboard first, the keys already
// addressed to the ending window are read in (its end hands them on, retargetKeys), and only then
// does it go.
void handOverKeyboard(QWidget* ending, QWidget* successor) {
    if (!qApp || !ending || QThread::currentThread() != qApp->thread()) return;
    takeInPendingInput();
    if (offscreenPlatform() || QApplication::activeWindow() != ending) return;
    QWidget* next = keyboardSuccessor(ending, successor);
    if (!next) return;
    // Nothing is read in between: while the ending window is still there it may block the next
    // one (a modal dialog ending), and the toolkit drops keys for a blocked window when it reads
    // them. Read after the ending window has gone, they reach the next window.
    if (focusAtOnce(next)) return;
    next->activateWindow();
    // Elsewhere the activation is waited for, bounded: a window system that does not answer must
    // not hang the program.
    QDeadlineTimer limit(500);
    while (QApplication::activeWindow() == ending && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (QApplication::activeWindow() == ending) QThread::usleep(500);
    }
    takeInPendingInput();
}

// The toolkit's own modal windows are answered by the keys typed into them: the letter of a box's
// button often comes before the window manager has activated the box, and the window manager's
// activation may then reach the window system after the box has been answered, just before it
// goes. The window system keeps no focus for a window that goes: the keys typed until the window
// manager has activated another window go to nobody (the Enter right after the J that answered
// "Artikel Suche:"). So while the program has the keyboard, the window that had it before the box
// (else the one it stands in front of) gets it before the box goes, and once more at once after it
// went, past an activation that came in between. Keys already addressed to the box are the
// program's: the box is gone when they are read in (see nativekeys.cpp).
void handOverKeyboardAround(QWidget* ending, QWidget* successor, const std::function<void()>& hide) {
    const bool guiThread = qApp && QThread::currentThread() == qApp->thread();
    QWidget* next = guiThread && ending ? keyboardSuccessor(ending, successor) : nullptr;
    if (!next || offscreenPlatform() || !QApplication::activeWindow()) {
        hide();
        return;
    }
    if (!focusAtOnce(next)) {
        hide();
        next->activateWindow();
        return;
    }
    hide();
    focusAtOnce(next);
}

void handQueuedKeysTo(QWidget* modal) {
    if (!modal) return;
    std::deque<Queued> keys;
    {
        std::lock_guard lock(gMutex);
        auto& q = queue();
        for (auto it = q.begin(); it != q.end();) {
            if (isKey(*it) && it->typed) {
                keys.push_back(std::move(*it));
                keys.back().dropped = false;
                it = q.erase(it);
            } else {
                ++it;
            }
        }
        gDropping.reset();
    }
    while (!keys.empty() && modal->isVisible()) {
        const Event ev = std::move(keys.front().ev);
        keys.pop_front();
        QtKeyPress k;
        if (!qtFromKeyCode(ev.key(), k)) continue;
        QWidget* to = modal->focusWidget() ? modal->focusWidget() : modal;
        QKeyEvent press(QEvent::KeyPress, k.qtKey, k.mods, k.text);
        press.setTimestamp(ev.time);
        QCoreApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, k.qtKey, k.mods, k.text);
        release.setTimestamp(ev.time);
        QCoreApplication::sendEvent(to, &release);
    }
    // Answered already: what was typed after the answer is the program's again.
    std::lock_guard lock(gMutex);
    auto& q = queue();
    q.insert(q.begin(), std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
}

int answerFromTypedKeys(const std::function<int(int)>& answerOf) {
    std::lock_guard lock(gMutex);
    auto& q = queue();
    auto answering = std::find_if(q.begin(), q.end(),
                                  [&](const Queued& k) { return isKey(k) && k.typed && answerOf(k.ev.key()) != 0; });
    if (answering == q.end()) return 0;
    const Event by = answering->ev;
    const bool sequenceKey = !answering->apart;
    const auto through = std::next(answering);
    q.erase(std::remove_if(q.begin(), through, [](const Queued& k) { return isKey(k) && k.typed; }), through);
    gDropping.reset();
    noteInput(by.time);
    gForeign = Handled{gForeign.serial + 1, by.time, by.key(), sequenceKey};
    return answerOf(by.key());
}

// Used by the test driver: a key for whichever window has the focus when it is taken.
void postFocusKey(int code, uint32_t time) { queueKey(code, time, nullptr); }

std::optional<Event> nextAppEvent() {
    if (qApp) QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::lock_guard lock(gMutex);
    for (const Queued& q : queue())
        if (!q.dropped) return q.ev;
    return std::nullopt;
}

const Event& lastAppEvent() { return gLast; }

// The keys a clearing drops: those typed up to `upTo` (they were typed while the window that
// ended ran), keys the program posted, a key held down repeating, a modifier alone, and every
// key that continues the run of dropped keys (its burst, the rest of its code).
static void dropKeysUpTo(uint32_t upTo) {
    for (Queued& q : queue()) {
        if (!isKey(q) || q.dropped) continue;
        const bool sequenceKey = q.typed && !q.apart;
        const bool continuesRun = gDropping && sequenceKey && gDropping->continuedBy(q.ev.time);
        if (sequenceKey && later(q.ev.time, upTo) && !continuesRun) continue;
        q.dropped = true;
        if (sequenceKey) dropWithRun(q.ev.time, q.ev.key());
    }
}

void clearKeys() {
    // Everything typed so far is read in first: a key the window system still holds is dropped
    // too, and a burst is dropped from its first key on.
    if (qApp && QThread::currentThread() == qApp->thread()) {
        takeInPendingInput();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    std::lock_guard lock(gMutex);
    if (gOpening) return;
    if (gEnded) {
        // A window ended: what was typed after the moment it went is new input.
        if (gEnded->burstFrom) startRunAt(*gEnded->burstFrom);
        dropKeysUpTo(gEnded->at);
        return;
    }
    // Else everything typed so far goes, and the burst of the key that was taken last goes on:
    // what follows it without a pause is dropped, however fast the program came here.
    if (gLastTakenKey) startRunAt(*gLastTakenKey);
    dropKeysUpTo(gLastInput);
}

void keyTakesItsAction() {
    std::lock_guard lock(gMutex);
    gEnded = Ending{gTaken.time, std::nullopt};
}

InputMark inputMark() {
    std::lock_guard lock(gMutex);
    return InputMark{gTaken.serial, gForeign.serial};
}

void windowEnded(InputMark opened, uint64_t window) {
    std::lock_guard lock(gMutex);
    // The input that ended it: the last its own loop took, or the last key of the toolkit's own
    // window; a window that handled none (a progress window) ends now.
    const bool took = gTaken.serial > opened.taken;
    const bool received = gForeign.serial > opened.foreign;
    const Handled* by = nullptr;
    if (took && (!received || !later(gForeign.time, gTaken.time))) by = &gTaken;
    else if (received) by = &gForeign;
    Ending e{by ? by->time : gLastInput, std::nullopt};
    if (by && by->sequenceKey && by->code != key::Enter) e.burstFrom = by->time;
    if (!gEnded || !later(gEnded->at, e.at)) gEnded = e;
    // A dialog that ends before its loop took an event claims no keys any more.
    if (window != 0 && window == gOpeningWindow) gOpening = false;
}

void noteForeignKey(int code, uint32_t time, bool sequenceKey) {
    std::lock_guard lock(gMutex);
    noteInput(time);
    gForeign = Handled{gForeign.serial + 1, time, code, sequenceKey};
}

void noteClick(uint32_t time, bool foreign) {
    std::lock_guard lock(gMutex);
    noteInput(time);
    gInPlace.reset();
    if (foreign) gForeign = Handled{gForeign.serial + 1, time, 0, false};
}

// Used by the test driver at its end: nothing of one test reaches the next.
void discardEvents() {
    if (qApp) QCoreApplication::processEvents(QEventLoop::AllEvents);
    gHeld.clear();
    std::lock_guard lock(gMutex);
    queue().clear();
    gOpening = false;
    gEnded.reset();
    gInPlace.reset();
    gDropping.reset();
    gLastTakenKey.reset();
}

int pendingEvents() {
    std::lock_guard lock(gMutex);
    return int(std::count_if(queue().begin(), queue().end(), [](const Queued& q) { return !q.dropped; }));
}

Window* setAppWindow(Window* w) {
    Window* prev = Window::find(gAppWindowId.load());
    gAppWindowId = w ? w->id() : 0;
    return prev;
}

Window* appWindow() { return Window::find(gAppWindowId.load()); }

}  // namespace korvan::ui
