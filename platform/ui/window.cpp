#include "platform/ui/window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <QWindow>
#include <atomic>
#include <unordered_map>

#include "platform/ui/controls.h"
#include "platform/ui/inputinternal.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/sound.h"
#include "platform/ui/style.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/windowmanager.h"

namespace korvan::ui {

namespace {

std::atomic<uint64_t> gNextId{1};
std::unordered_map<uint64_t, Window*>& registry() {
    static std::unordered_map<uint64_t, Window*> r;
    return r;
}
const char* const kIdProperty = "korvanWindow";
uint64_t gLastFocus = 0;

class PlainWidget : public QWidget {
public:
    using QWidget::QWidget;
};

// The native window of a dialog: tells its dialog when the user changed its size.
class DialogWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (auto* d = dynamic_cast<Dialog*>(Window::fromWidget(this))) d->nativeResized();
    }
};

QSize clientSizeOf(Size outer) {
    return QSize(std::max(0, outer.width - 2 * kFrameBorder), std::max(0, outer.height - 2 * kFrameBorder - kTitleBar));
}

// The window type a window manager is told on X11 (the toolkit's own type flags), so that one
// that takes the title bar's buttons from the type alone (openbox keeps a minimise and a maximise
// button on every window whatever the window asks for) leaves them out.
constexpr const char* kWindowTypeProperty = "_q_xcb_wm_window_type";
constexpr int kToolbarWindowType = 0x000008;

// The hint at a field that refused a character: a tool tip window right under the field that
// stays until the field is left (the focus goes elsewhere, the window closes), so that someone who
// looks up after typing on sees why the character is missing. A tool tip of the toolkit would go at
// the next key.
class FieldHint : public QObject {
public:
    void show(QWidget* field, const QString& text) {
        QWidget* top = field->window();
        if (label_ && label_->parentWidget() != top) delete label_;
        if (!label_) {
            label_ = new QLabel(top, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
            label_->setForegroundRole(QPalette::ToolTipText);
            label_->setBackgroundRole(QPalette::ToolTipBase);
            label_->setPalette(QToolTip::palette());
            label_->setFont(QToolTip::font());
            label_->setFrameStyle(QFrame::Box | QFrame::Plain);
            label_->setMargin(3);
            label_->setAttribute(Qt::WA_ShowWithoutActivating);
        }
        if (field_ && field_ != field) field_->removeEventFilter(this);
        if (top_ && top_ != top) top_->removeEventFilter(this);
        field_ = field;
        top_ = top;
        field->installEventFilter(this);
        top->installEventFilter(this);
        // A field taken away while its window stays (a panel built anew) leaves no hint behind.
        QObject::connect(field, &QObject::destroyed, label_.data(), &QWidget::hide, Qt::UniqueConnection);
        label_->setText(text);
        label_->adjustSize();
        place();
        label_->show();
        label_->raise();
    }

    void hide() {
        if (field_) field_->removeEventFilter(this);
        if (top_) top_->removeEventFilter(this);
        field_ = nullptr;
        top_ = nullptr;
        if (label_) label_->hide();
    }

    QWidget* field() const { return label_ && label_->isVisible() ? field_.data() : nullptr; }
    QString text() const { return field() ? label_->text() : QString(); }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        switch (e->type()) {
        case QEvent::FocusOut:
            // A context menu takes the focus for a moment only.
            if (obj == field_ && static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) hide();
            break;
        case QEvent::Hide:
        case QEvent::Close: hide(); break;
        case QEvent::Move:
        case QEvent::Resize: place(); break;
        default: break;
        }
        return false;
    }

private:
    void place() {
        if (label_ && field_) label_->move(field_->mapToGlobal(QPoint(0, field_->height())));
    }

    QPointer<QLabel> label_;
    QPointer<QWidget> field_;
    QPointer<QWidget> top_;
};

FieldHint& fieldHint() {
    static auto* hint = new FieldHint;
    return *hint;
}

}  // namespace

std::u8string fieldHintShown() { return utf8FromQs(fieldHint().text()); }

// Whether an application-modal window other than this top-level one (or one of its own) is open:
// the toolkit then drops every key the window system addresses to this window, so it must not be
// made the active window (the keys typed meanwhile would be lost).
bool blockedByModal(const QWidget* top) {
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || !top || !top->windowHandle()) return false;
    for (const QWindow* w = top->windowHandle(); w; w = w->transientParent())
        if (w == modal) return false;
    return true;
}

QWidget* frontWindowFor(const Window* owner) {
    if (!qApp) return nullptr;
    QWidget* top = owner && owner->widget() ? owner->widget()->window() : nullptr;
    if (top && !top->isVisible()) top = nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && (!top || blockedByModal(top))) return modal;
    return top;
}

Window* keyboardWindow() {
    if (qApp)
        if (QWidget* modal = QApplication::activeModalWidget()) {
            QWidget* f = modal->focusWidget();
            if (Window* w = Window::fromWidget(f ? f : modal)) return w;
        }
    return Window::focusWindow();
}

Window::Window(Window* parent) : id_(gNextId++), parent_(parent), fg_(color::Default), bg_(color::Default) {
    registry()[id_] = this;
    installEventFilter();
    if (parent_) parent_->children_.emplace_back(this);
}

Window::~Window() {
    leaveScreen();
    registry().erase(id_);
    retargetKeys(id_);
    // A child that ends by itself (one made on the stack) leaves its parent's list without being
    // deleted a second time.
    if (parent_) {
        auto& siblings = parent_->children_;
        for (auto& c : siblings)
            if (c.get() == this) (void)c.release();
        std::erase_if(siblings, [](const std::unique_ptr<Window>& c) { return !c; });
    }
    // Children first (their widgets are children of ours), then our own widget.
    while (!children_.empty()) {
        std::unique_ptr<Window> last = std::move(children_.back());
        children_.pop_back();
        last->parent_ = nullptr;
    }
    delete widget_.data();
}

// A window of its own on the desktop that ends hands the keyboard on first (see handOverKeyboard).
// A dialog that ends tells when it went: the keys typed until then were typed while it ran.
void Window::leaveScreen() {
    if (!widget_ || !widget_->isWindow() || !widget_->isVisible()) return;
    handOverKeyboard(widget_, previousActive_);
    if (shownMark_) windowEnded(InputMark{shownMark_->first, shownMark_->second}, id_);
    shownMark_.reset();
}

void Window::destroy() {
    leaveScreen();
    if (parent_) {
        Window* p = parent_;
        for (auto it = p->children_.begin(); it != p->children_.end(); ++it) {
            if (it->get() == this) {
                std::unique_ptr<Window> self = std::move(*it);
                p->children_.erase(it);
                return;  // self deletes this
            }
        }
        return;
    }
    while (!children_.empty()) {
        std::unique_ptr<Window> last = std::move(children_.back());
        children_.pop_back();
        last->parent_ = nullptr;
    }
    delete widget_.data();
    widget_ = nullptr;
    retargetKeys(id_);
}

Window* Window::find(uint64_t id) {
    auto it = registry().find(id);
    return it == registry().end() ? nullptr : it->second;
}

Window* Window::fromWidget(const QObject* w) {
    for (const QObject* o = w; o; o = o->parent()) {
        const QVariant v = o->property(kIdProperty);
        if (v.isValid()) return find(v.toULongLong());
        // Another top-level window (a message box, a drop-down's popup, a menu) is not ours.
        if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) return nullptr;
    }
    return nullptr;
}

Window* Window::focusWindow() {
    if (qApp) {
        if (QWidget* f = QApplication::focusWidget()) {
            if (Window* w = fromWidget(f)) return w;
        }
    }
    Window* w = find(gLastFocus);
    if (w && w->isVisible()) return w;
    return nullptr;
}

void Window::attach(QWidget* w) {
    widget_ = w;
    w->setProperty(kIdProperty, QVariant::fromValue<qulonglong>(id_));
    if (parent_ && !nativeTopLevel()) {
        if (w->parentWidget() != parent_->clientWidget()) w->setParent(parent_->clientWidget());
        applyGeometry();
        w->show();
    }
}

QRect Window::childRect(Point p, Size s) const {
    const QWidget* c = clientWidget();
    const int h = c ? c->height() : size_.height;
    return QRect(p.x, h - p.y - s.height, s.width, s.height);
}

void Window::applyGeometry() {
    if (!widget_ || !parent_ || nativeTopLevel()) return;
    widget_->setGeometry(nativeRect(parent_->childRect(pos_, size_)));
    relayoutChildren();
}

void Window::relayoutChildren() {
    for (auto& c : children_)
        if (!c->nativeTopLevel()) c->applyGeometry();
}

void Window::setPos(Point p) {
    pos_ = p;
    applyGeometry();
}

void Window::setSize(Size s) {
    size_ = s;
    applyGeometry();
}

void Window::setPosAndSize(Point p, Size s) {
    pos_ = p;
    size_ = s;
    applyGeometry();
}

void Window::show() {
    if (widget_) widget_->show();
}

void Window::hide() {
    if (widget_) widget_->hide();
}

bool Window::isVisible() const { return widget_ && widget_->isVisible(); }

void Window::setEnabled(bool on) {
    if (widget_) widget_->setEnabled(on);
}

bool Window::isEnabled() const { return widget_ && widget_->isEnabled(); }

bool Window::setFocus() {
    if (!widget_ || !widget_->isEnabled()) return false;
    // The program moves on to another field: the hint of the one left goes (without an active
    // window the toolkit tells no focus change).
    if (QWidget* hinted = fieldHint().field(); hinted && hinted != widget_) fieldHint().hide();
    gLastFocus = id_;
    if (widget_->hasFocus()) return true;
    QWidget* top = widget_->window();
    if (top && top->isVisible() && !top->isActiveWindow() && !blockedByModal(top)) top->activateWindow();
    widget_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool Window::hasFocus() const {
    if (!widget_) return false;
    if (widget_->hasFocus()) return true;
    // Without an active window (offscreen, or before the window system activated ours) the window
    // last given the focus holds it.
    return !(qApp && QApplication::focusWidget()) && gLastFocus == id_;
}

void Window::setFontName(std::string_view name) {
    fontName_ = Bytes(name);
    if (widget_) widget_->setFont(fontFromName(name));
}

void Window::setColorFG(int code) {
    fg_ = code;
    applyPalette();
}

void Window::setColorBG(int code) {
    bg_ = code;
    applyPalette();
}

void Window::applyPalette() {
    if (!widget_) return;
    QPalette pal = widget_->palette();
    if (fg_ != color::Default) {
        const QColor c = toQColor(fg_);
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        pal.setColor(QPalette::ButtonText, c);
    }
    if (bg_ != color::Default) {
        const QColor c = toQColor(bg_);
        pal.setColor(widget_->backgroundRole(), c);
        if (widget_->backgroundRole() == QPalette::Base) pal.setColor(QPalette::Window, c);
        widget_->setAutoFillBackground(true);
    }
    widget_->setPalette(pal);
    widget_->update();
}

void Window::handleEvent(int code, const Value& mp1, const Value&) {
    auto point = [&] {
        if (!mp1.isArray() || mp1.items().size() < 2) return Point{};
        return Point{int(mp1.items()[0].num()), int(mp1.items()[1].num())};
    };
    switch (code) {
    case event::Keyboard: {
        const int k = int(mp1.num());
        if (key::isUntypable(k)) {
            untypable(key::untypableCharacter(k));
            break;
        }
        const uint64_t self = id_;
        keyboard(k);
        // The help key shows the help page linked to the window's dialog, after the window's own
        // handling (which may have ended the window).
        if (k == key::F1)
            if (Window* w = find(self)) w->showHelpLink();
        break;
    }
    case event::LbClick: lbClick(point()); break;
    case event::LbDblClick: lbDblClick(point()); break;
    case event::RbDown: rbDown(point()); break;
    case event::RbUp: rbUp(point()); break;
    case event::SetInputFocus: setInputFocus(); break;
    case event::KillInputFocus: killInputFocus(); break;
    case event::Close: close(); break;
    default: break;
    }
}

void Window::showHelpLink() {
    for (Window* w = this; w; w = w->parent()) {
        auto* d = dynamic_cast<Dialog*>(w);
        if (!d) continue;
        HelpLabel* label = d->helpLink();
        if (!label || !label->helpObject.isCallable()) return;
        const Value topic(label->topic);
        (*label->helpObject.callable())(std::span<const Value>(&topic, 1));
        return;
    }
}

void Window::untypable(char32_t character) {
    beep();
    const std::u8string hint = u8"Das Zeichen " + utf8FromQs(QString::fromUcs4(&character, 1)) +
                               u8" kann hier nicht eingegeben werden: der Zeichensatz der Daten kennt es nicht.";
    if (TestDriver* d = TestDriver::active()) d->noteHint(hint);
    QWidget* at = widget_;
    if (!at || !at->isVisible()) return;
    fieldHint().show(at, qsUtf8(hint));
}

void Window::keyboard(int key) {
    if (onKeyboard) onKeyboard(key);
}
void Window::lbClick(Point p) {
    if (onLbClick) onLbClick(p);
}
void Window::lbDblClick(Point p) {
    if (onLbDblClick) onLbDblClick(p);
}
void Window::rbDown(Point p) {
    if (onRbDown) onRbDown(p);
}
void Window::rbUp(Point p) {
    if (onRbUp) onRbUp(p);
}
void Window::setInputFocus() {
    gLastFocus = id_;
    if (onSetInputFocus) onSetInputFocus();
}
void Window::killInputFocus() {
    if (onKillInputFocus) onKillInputFocus();
}
void Window::close() {
    if (onClose) onClose();
}

void Window::deliverNativeKey(int key, QWidget* to) {
    QWidget* target = to ? to : widget_.data();
    if (!target) return;
    QtKeyPress k;
    if (!qtFromKeyCode(key, k)) return;
    QKeyEvent press(QEvent::KeyPress, k.qtKey, k.mods, k.text);
    QKeyEvent release(QEvent::KeyRelease, k.qtKey, k.mods, k.text);
    ++gNativeKeyDelivery;
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    --gNativeKeyDelivery;
}

// ---------------------------------------------------------------------------------------------

DrawingArea::DrawingArea(Window* dialog) : Window(dialog) {
    auto* w = new PlainWidget(dialog->widget());
    attach(w);
    w->show();
}

void DrawingArea::applyGeometry() {
    if (auto* d = dynamic_cast<Dialog*>(parent())) d->layoutClient();
}

Dialog::Dialog(Window* parent, Window* owner, Point pos, Size size) : Window(parent), owner_(owner) {
    auto* w = new DialogWidget(nullptr, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setFont(defaultFont());
    attach(w);
    area_ = new DrawingArea(this);
    Window::pos_ = pos;
    Window::size_ = size;
    applyFlags();
    applyGeometry();
}

Dialog::~Dialog() = default;

MenuBar* Dialog::menuBar() {
    if (!menuBar_) {
        menuBar_ = new MenuBar(this);
        layoutClient();
    }
    return menuBar_;
}

void Dialog::setTitle(std::string_view cp850) {
    title_ = Bytes(cp850);
    if (widget()) widget()->setWindowTitle(qs(cp850));
}

void Dialog::setIcon(int resourceId) {
    icon_ = resourceId;
    const QImage img = resourceImage(resourceId);
    if (widget() && !img.isNull()) widget()->setWindowIcon(QIcon(QPixmap::fromImage(img)));
}

void Dialog::setTaskList(bool on) {
    taskList_ = on;
    applyFlags();
}
void Dialog::setMinButton(bool on) {
    minButton_ = on;
    applyFlags();
}
void Dialog::setMaxButton(bool on) {
    maxButton_ = on;
    applyFlags();
}
void Dialog::setSysMenu(bool on) {
    sysMenu_ = on;
    applyFlags();
}
void Dialog::setMinSize(Size s) {
    minSize_ = s;
    applyGeometry();
}
void Dialog::setMaxSize(Size s) {
    maxSize_ = s;
    applyGeometry();
}

void Dialog::nativeResized() {
    QWidget* w = widget();
    if (!w) return;
    const Size outer{w->width() + 2 * kFrameBorder, w->height() + 2 * kFrameBorder + kTitleBar};
    if (outer == size()) return;
    Window::size_ = outer;
    layoutClient();
}

void Dialog::setTakesFocus(bool on) {
    takesFocus_ = on;
    if (QWidget* w = widget()) w->setAttribute(Qt::WA_ShowWithoutActivating, !on);
    applyFlags();
}

void Dialog::applyFlags() {
    QWidget* w = widget();
    if (!w) return;
    // A window left out of the task list stands in front of its owner (the window system's
    // transient dialog). So does an owned window that takes no focus: a window manager puts a new
    // window that does not get the keyboard below the active one, and a progress window would open
    // hidden behind the main window.
    const bool inFrontOfOwner = !taskList_ || (!takesFocus_ && owner_.get());
    Qt::WindowFlags f = (inFrontOfOwner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (sysMenu_) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (minButton_) f |= Qt::WindowMinimizeButtonHint;
    if (maxButton_) f |= Qt::WindowMaximizeButtonHint;
    if (!takesFocus_) f |= Qt::WindowDoesNotAcceptFocus;
    if (w->windowFlags() == f) return;
    const bool visible = w->isVisible();
    w->setWindowFlags(f);
    if (visible) w->show();
}

void Dialog::setModalState(int state) {
    modal_ = state;
    QWidget* w = widget();
    if (!w) return;
    const Qt::WindowModality m = state == modal::Modeless ? Qt::NonModal : Qt::ApplicationModal;
    if (w->windowModality() == m) return;
    const bool visible = w->isVisible();
    if (visible) w->hide();
    w->setWindowModality(m);
    if (visible) w->show();
}

void Dialog::setOwner(Window* owner) {
    owner_ = Ref<Window>(owner);
    applyFlags();
}

void Dialog::applyGeometry() {
    QWidget* w = widget();
    if (!w) return;
    const Size s = size();
    const Point p = pos();
    QPoint outerTopLeft;
    if (Window* par = parent(); par && par->clientWidget()) {
        const QRect r = par->childRect(p, s);
        outerTopLeft = par->clientWidget()->mapToGlobal(r.topLeft());
    } else {
        outerTopLeft = QPoint(p.x, desktopSize().height - p.y - s.height);
    }
    const QSize client = clientSizeOf(s);
    if (minSize_ == Size{} && maxSize_ == Size{}) {
        w->setFixedSize(client);
    } else {
        w->setMinimumSize(minSize_ == Size{} ? QSize(0, 0) : clientSizeOf(minSize_));
        w->setMaximumSize(maxSize_ == Size{} ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : clientSizeOf(maxSize_));
        w->resize(client);
    }
    // The window is placed by its frame: Qt moves a top-level widget's frame, whatever the window
    // manager draws around it, so the outer corner is given as it is.
    w->move(outerTopLeft);
    layoutClient();
}

void Dialog::layoutClient() {
    QWidget* w = widget();
    if (!w || !area_ || !area_->widget()) return;
    const int cw = w->width();
    const int ch = w->height();
    int top = 0;
    if (menuBar_ && menuBar_->widget()) {
        const int mh = menuBar_->widget()->sizeHint().height();
        menuBar_->widget()->setGeometry(0, 0, cw, mh);
        top = mh;
    }
    area_->widget()->setGeometry(0, top, cw, std::max(0, ch - top));
    const Size before = area_->Window::size_;
    area_->Window::size_ = Size{cw, std::max(0, ch - top)};
    area_->relayoutChildren();
    if (before != area_->Window::size_ && before != Size{} && area_->onResize)
        area_->onResize(before, area_->Window::size_);
    for (auto& c : children())
        if (c.get() != area_ && c.get() != menuBar_ && !c->nativeTopLevel()) c->Window::applyGeometry();
}

QRect Dialog::childRect(Point p, Size s) const {
    // Children placed on the frame itself count from the frame's bottom-left corner.
    const int ch = std::max(0, size().height - 2 * kFrameBorder - kTitleBar);
    return QRect(p.x - kFrameBorder, ch - (p.y - kFrameBorder) - s.height, s.width, s.height);
}

Size Dialog::drawingAreaSize() const {
    if (!area_ || !area_->widget()) return {};
    return Size{area_->widget()->width(), area_->widget()->height()};
}

void Dialog::show() {
    QWidget* w = widget();
    if (!w) return;
    // A window without minimise and maximise buttons that only shows what is going on (no system
    // menu), or that is modal, is a tool bar's type for a window manager that decides the buttons by
    // the type alone: it then shows its title and no more than the close button. Other window
    // managers follow the window's own flags and would not focus a tool bar, so they keep the plain
    // type. The type is written with the window's flags, so they are written once more.
    if (!minButton_ && !maxButton_ && (!sysMenu_ || modal_ != modal::Modeless) && !w->isVisible() &&
        windowManagerTakesButtonsFromType()) {
        w->winId();
        if (QWindow* h = w->windowHandle(); h && !h->property(kWindowTypeProperty).isValid()) {
            h->setProperty(kWindowTypeProperty, kToolbarWindowType);
            const Qt::WindowFlags f = h->flags();
            h->setFlags(f ^ Qt::BypassGraphicsProxyWidget);
            h->setFlags(f);
        }
    }
    // A window stands in front of its owner; a modal one opened while another modal window runs
    // stands in front of that one, which opened it. (A window manager keeps a window's transient
    // windows in front of it; two windows transient for the same one may keep their order, the
    // older modal one in front, however the user clicks.)
    Window* o = owner() ? owner() : Window::find(standsAbove_);
    QWidget* ot = modal_ != modal::Modeless ? frontWindowFor(o) : o && o->widget() ? o->widget()->window() : nullptr;
    if (ot && ot != w) {
        w->winId();
        ot->winId();
        if (w->windowHandle() && ot->windowHandle()) w->windowHandle()->setTransientParent(ot->windowHandle());
    }
    const bool wasVisible = w->isVisible();
    if (!wasVisible) {
        QWidget* active = QApplication::activeWindow();
        previousActive_ = active != w ? active : nullptr;
    }
    w->show();
    w->raise();
    if (takesFocus_ && !blockedByModal(w)) w->activateWindow();
    if (!wasVisible) {
        // The keys typed since the event that opened it are this dialog's.
        if (takesFocus_ && modal_ != modal::Modeless) {
            windowOpening(id());
            const InputMark mark = inputMark();
            shownMark_.emplace(mark.taken, mark.foreign);
        }
        if (TestDriver* d = TestDriver::active()) d->noteDialog(title_);
    }
}

void Dialog::hide() {
    if (shownMark_ && isVisible()) {
        windowEnded(InputMark{shownMark_->first, shownMark_->second}, id_);
        shownMark_.reset();
    }
    Window::hide();
}

bool Dialog::setFocus() {
    QWidget* w = widget();
    if (!w || !w->isEnabled() || !takesFocus_) return false;
    if (!blockedByModal(w)) w->activateWindow();
    return Window::setFocus();
}

void Dialog::toFront() {
    QWidget* w = widget();
    if (!w || blockedByModal(w)) return;
    w->raise();
    if (takesFocus_) w->activateWindow();
}

void Dialog::standAbove(const Dialog* below) { standsAbove_ = below ? below->id() : 0; }

void Dialog::raise() {
    QWidget* w = widget();
    if (!w || !w->isVisible()) return;
    w->raise();
}

void Dialog::close() { Window::close(); }

std::vector<Dialog*> Dialog::visibleDialogs() {
    std::vector<Dialog*> out;
    std::vector<std::pair<uint64_t, Dialog*>> found;
    for (auto& [id, w] : registry())
        if (auto* d = dynamic_cast<Dialog*>(w); d && d->isVisible()) found.emplace_back(id, d);
    std::sort(found.begin(), found.end());
    for (auto& f : found) out.push_back(f.second);
    return out;
}

Size desktopSize() {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        return Size{g.width(), g.height()};
    }
    return Size{1024, 768};
}

}  // namespace korvan::ui
