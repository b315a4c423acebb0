// Keys the toolkit would drop. While a modal window is open the toolkit throws away every key
// the window system addresses to a window it blocks. The window system addresses keys to the
// window that has its keyboard focus, and a window manager moves the focus to a new dialog some
// time after the dialog appeared: the keys a scanner types in that time (the code right after F2,
// the quantity right after the code) would be lost, and the rest of the code would reach the
// dialog alone. The toolkit drops as well the keys addressed to a window of ours that has gone
// before it read them: a popup menu that closed with the letter that chose its item (the Enter
// typed right after it), a dialog that ended. So on X such keys, and only those, are taken before
// the toolkit sees them, turned
// into the key press the toolkit would have made of them (xkbcommon, the keyboard's own map), and
// handed on in the order they were typed: into the program's key stream for our windows,
// to the focus of the toolkit's own modal window (a file dialog, a message box, or the popup that
// holds the keyboard in it, a completer's list) otherwise. While such a window of the toolkit runs
// every key goes this way, so that one burst never travels two ways. Dead keys and compose
// sequences are put together here as the toolkit's own input method does for the keys it sees
// (the table of the user's locale): ^ and e give ê, in a file dialog as in the program's fields.
//
// The keys for the program's own windows are put together by the program too (composeKey, one
// sequence for both ways a key comes): the toolkit's input method hands the character to whatever
// has the focus at the moment the keys are read in, ahead of the keys read in with it, and not at
// all when that is no text field. So a dead key typed in a burst that the program reads in one go
// (a busy machine) keeps its accent and its place.
#include "platform/ui/nativekeys.h"

#ifdef KORVAN_HAVE_XKB

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "platform/core/codepage.h"
#include "platform/ui/inputinternal.h"
#include "platform/ui/keys.h"
#include "platform/ui/window.h"

namespace korvan::ui {
namespace {

constexpr const char* kBlockedProperty = "_korvan_blocked";

struct XkbFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
    void operator()(xkb_compose_table* t) const { xkb_compose_table_unref(t); }
    void operator()(xkb_compose_state* s) const { xkb_compose_state_unref(s); }
};

// The one compose sequence under way for every key the program reads, with the table of the
// user's locale (LC_ALL, LC_CTYPE, LANG, else C).
class Composer {
public:
    // Feeds the key to the sequence, as the toolkit's input method does. A sequence that a key does
    // not continue is given up and the key counts for itself.
    Composed feed(uint32_t sym) {
        xkb_compose_state* state = composeState();
        if (!state || sym == XKB_KEY_NoSymbol) return {};
        xkb_compose_state_feed(state, sym);
        switch (xkb_compose_state_get_status(state)) {
        case XKB_COMPOSE_COMPOSING: return {Composed::Pending, {}};
        case XKB_COMPOSE_COMPOSED: return {Composed::Done, composedText()};
        case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(state); return {};
        default: return {};
        }
    }
    bool available() { return composeState() != nullptr; }

private:
    QString composedText() {
        xkb_compose_state* state = composeState();
        char buffer[64] = {};
        const int size = state ? xkb_compose_state_get_utf8(state, buffer, sizeof buffer) : 0;
        if (state) xkb_compose_state_reset(state);
        return size > 0 ? QString::fromUtf8(buffer, std::min<int>(size, int(sizeof buffer) - 1)) : QString();
    }

    xkb_compose_state* composeState() {
        if (composeState_ || composeTried_) return composeState_.get();
        composeTried_ = true;
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!context_) return nullptr;
        const char* locale = nullptr;
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
            if (const char* v = std::getenv(name); v && *v) {
                locale = v;
                break;
            }
        composeTable_.reset(
            xkb_compose_table_new_from_locale(context_.get(), locale ? locale : "C", XKB_COMPOSE_COMPILE_NO_FLAGS));
        if (composeTable_) composeState_.reset(xkb_compose_state_new(composeTable_.get(), XKB_COMPOSE_STATE_NO_FLAGS));
        return composeState_.get();
    }

    bool composeTried_ = false;
    std::unique_ptr<xkb_context, XkbFree> context_;
    std::unique_ptr<xkb_compose_table, XkbFree> composeTable_;
    std::unique_ptr<xkb_compose_state, XkbFree> composeState_;
};

Composer& composer() {
    static Composer c;
    return c;
}

class BlockedKeys : public QAbstractNativeEventFilter {
public:
    explicit BlockedKeys(xcb_connection_t* c) : connection_(c) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = ev->response_type & 0x7f;
        if (kind == XCB_MAPPING_NOTIFY) {
            keymap_.reset();  // read again at the next key
            return false;
        }
        if (kind != XCB_KEY_PRESS) return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(ev);
        QWidget* source = QWidget::find(WId(press->event));
        // A key for a window of ours that has gone since the window system addressed it (a menu
        // that closed with the letter that chose its item, a dialog that ended) would be dropped.
        if (source && !takenHere(source->window())) return false;
        const Translated t = translate(press);
        const Composed c = composeKey(t.sym);
        switch (c.step) {
        case Composed::Pending: break;  // a dead key: its character comes with the next key
        case Composed::Done: handOnText(c.text, press); break;
        case Composed::Plain:
            if (t.key.qtKey != 0) handOn(t, press);
            break;
        }
        return true;  // the toolkit would have dropped it
    }

private:
    // The keys taken here: those the toolkit would throw away (the window they are addressed to is
    // blocked by a modal window, by the toolkit's own account), and while the toolkit's own modal
    // window runs, every key: its popups (a completer's list) come and go while a path is typed, and
    // keys the toolkit queues for later would else be overtaken by the ones handed on here at once.
    static bool takenHere(const QWidget* top) {
        if (!top) return false;
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal && !Window::fromWidget(modal)) return true;
        return top->property(kBlockedProperty).toBool();
    }

    // The key press the toolkit would have made of it: the press's own modifiers and group, read
    // with the keyboard's own map.
    struct Translated {
        QtKeyPress key;
        xkb_keysym_t sym = 0;
    };
    Translated translate(const xcb_key_press_event_t* press) {
        xkb_keymap* map = keymap();
        if (!map) return {};
        std::unique_ptr<xkb_state, XkbFree> state(xkb_state_new(map));
        if (!state) return {};
        xkb_state_update_mask(state.get(), press->state & 0xff, 0, 0, 0, 0, (press->state >> 13) & 3);
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), press->detail);
        const char32_t typed = xkb_state_key_get_utf32(state.get(), press->detail);
        return Translated{qtFromKeysym(sym, typed, press->state), sym};
    }

    // A key joins the program's key stream with its time, for the window that has the keyboard
    // when the loop takes it (one of our dialogs, the main window); one for the toolkit's own
    // modal window (a file dialog, a message box) goes to its focus, as the toolkit delivers its
    // keys.
    static void handOn(const Translated& t, const xcb_key_press_event_t* press) {
        const QtKeyPress& k = t.key;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || Window::fromWidget(modal)) {
            const int code =
                modifierKeyCode(k.qtKey) ? modifierKeyCode(k.qtKey) : keyCodeFromQt(k.qtKey, k.mods, k.text);
            if (code != 0)
                queueKey(code, press->time, modal ? keyboardWindow() : nullptr, modifierKeyCode(k.qtKey) != 0);
            return;
        }
        // An open popup (a completer's list) holds the keyboard, as the toolkit hands it keys.
        QWidget* holder = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : modal;
        QWidget* target = holder->focusWidget() ? holder->focusWidget() : holder;
        QKeyEvent key(QEvent::KeyPress, k.qtKey, k.mods, press->detail, t.sym, press->state, k.text);
        key.setTimestamp(press->time);
        QCoreApplication::sendEvent(target, &key);
    }

    // A composed character goes where the key that finished it would have gone: into the program's
    // key stream for one of our dialogs, to the focus of the toolkit's own modal window as the
    // input method's text otherwise.
    static void handOnText(const QString& text, const xcb_key_press_event_t* press) {
        QWidget* modal = QApplication::activeModalWidget();
        if (text.isEmpty()) return;
        if (!modal || Window::fromWidget(modal)) {
            for (char32_t u : text.toUcs4()) {
                const unsigned char c = unicodeToCp850(u);
                const int code = c >= 32 ? int(c) : untypableKey(u);
                if (code != 0) queueKey(code, press->time, modal ? keyboardWindow() : nullptr);
            }
            return;
        }
        QWidget* holder = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : modal;
        QWidget* target = holder->focusWidget() ? holder->focusWidget() : holder;
        noteForeignKey(int(unicodeToCp850(text.toUcs4().value(0))), press->time, true);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(target, &commit);
    }

    xkb_keymap* keymap() {
        if (keymap_) return keymap_.get();
        if (!context_) context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!context_) return nullptr;
        if (!setUp_) {
            setUp_ = xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                 XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                                 nullptr, nullptr, nullptr, nullptr) == 1;
            if (!setUp_) return nullptr;
        }
        const int32_t device = xkb_x11_get_core_keyboard_device_id(connection_);
        if (device < 0) return nullptr;
        keymap_.reset(xkb_x11_keymap_new_from_device(context_.get(), connection_, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        return keymap_.get();
    }

    xcb_connection_t* connection_;
    bool setUp_ = false;
    std::unique_ptr<xkb_context, XkbFree> context_;
    std::unique_ptr<xkb_keymap, XkbFree> keymap_;
};

}  // namespace

// Follows the toolkit's account of which windows a modal window blocks.
class BlockedWindows : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if ((e->type() == QEvent::WindowBlocked || e->type() == QEvent::WindowUnblocked) && obj->isWidgetType() &&
            static_cast<QWidget*>(obj)->isWindow())
            obj->setProperty(kBlockedProperty, e->type() == QEvent::WindowBlocked);
        return false;
    }
};

Composed composeKey(uint32_t keysym) { return composer().feed(keysym); }

bool composesKeys() { return composer().available(); }

uint32_t keysymOf(const QKeyEvent& key) {
    if (key.nativeVirtualKey() != 0) return key.nativeVirtualKey();
    // A key press made without the window system (the test driver's): the dead keys by the toolkit's
    // name, which follows the window system's order of them, else the key's character.
    if (key.key() >= Qt::Key_Dead_Grave && key.key() <= Qt::Key_Dead_Ogonek)
        return XKB_KEY_dead_grave + uint32_t(key.key() - Qt::Key_Dead_Grave);
    const QList<uint> text = key.text().toUcs4();
    return text.size() == 1 && text[0] >= 32 ? xkb_utf32_to_keysym(text[0]) : XKB_KEY_NoSymbol;
}

void installBlockedKeyFilter() {
    static bool installed = false;
    if (installed || !qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    installed = true;
    qApp->installEventFilter(new BlockedWindows);
    qApp->installNativeEventFilter(new BlockedKeys(c));
}

}  // namespace korvan::ui

#else

namespace korvan::ui {
Composed composeKey(uint32_t) { return {}; }
bool composesKeys() { return false; }
uint32_t keysymOf(const QKeyEvent&) { return 0; }
void installBlockedKeyFilter() {}
}  // namespace korvan::ui

#endif
