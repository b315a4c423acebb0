// What form controllers rely on: tab stops and data links readable on every window, a dialog's
// display focus and frame state, application key bindings and tab pages.

#include <QWidget>
#include <map>

#include "platform/ui/appkeys.h"
#include "platform/ui/events.h"
#include "platform/ui/tabpage.h"
#include "platform/ui/window.h"

namespace korvan::ui {

// A window can be a tab stop only when it has a widget, is neither a Dialog nor a DrawingArea, and
// its widget takes focus at all; a widget with Qt::NoFocus stays out.
bool Window::canBeTabStop() const {
    QWidget* w = widget();
    if (!w || dynamic_cast<const Dialog*>(this) || dynamic_cast<const DrawingArea*>(this)) return false;
    return w->focusPolicy() != Qt::NoFocus;
}

bool Window::tabStop() const {
    QWidget* w = widget();
    // Being a tab stop means the focus policy includes Qt::TabFocus: StrongFocus has it,
    // ClickFocus lacks it.
    return canBeTabStop() && (w->focusPolicy() & Qt::TabFocus);
}

void Window::setTabStop(bool on) {
    if (!canBeTabStop()) return;
    // Turning tab stop off keeps click focus rather than NoFocus, so canBeTabStop still holds and
    // the stop can be switched on again later.
    widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

void Dialog::setDisplayFocus() {
    if (onSetDisplayFocus) onSetDisplayFocus();
}

void Dialog::killDisplayFocus() {
    if (onKillDisplayFocus) onKillDisplayFocus();
}

// Display focus events go to the dialog's own callbacks; every other code falls through to
// Window's handling.
void Dialog::handleEvent(int code, const Value& mp1, const Value& mp2) {
    switch (code) {
    case event::SetDisplayFocus: setDisplayFocus(); break;
    case event::KillDisplayFocus: killDisplayFocus(); break;
    default: Window::handleEvent(code, mp1, mp2); break;
    }
}

// Answers 1 for minimized, 2 for maximized, 3 for normal; a dialog without a widget reports 3.
// Minimized is tested first, so a window flagged both ways reports 1.
int Dialog::frameState() const {
    QWidget* w = widget();
    if (!w) return 3;
    const Qt::WindowStates s = w->windowState();
    if (s & Qt::WindowMinimized) return 1;
    if (s & Qt::WindowMaximized) return 2;
    return 3;
}

void Dialog::setFrameState(int state) {
    QWidget* w = widget();
    if (!w) return;
    // Any state other than 1 or 2 restores the normal state.
    const Qt::WindowState s = state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState;
    w->setWindowState(s);
}

namespace {
std::map<int, KeyBlock>& keyBlocks() {
    static std::map<int, KeyBlock> m;
    return m;
}
}  // namespace

// Answers the binding that was replaced, empty when there was none; an empty block removes the
// key's binding instead of storing an empty one.
KeyBlock setAppKeyBlock(int key, KeyBlock block) {
    auto& m = keyBlocks();
    KeyBlock previous;
    if (auto it = m.find(key); it != m.end()) previous = it->second;
    if (block) m[key] = std::move(block);
    else m.erase(key);
    return previous;
}

KeyBlock appKeyBlock(int key) {
    auto& m = keyBlocks();
    auto it = m.find(key);
    return it == m.end() ? KeyBlock() : it->second;
}

TabPage::TabPage(Window* parent, Point pos, Size size, std::string_view caption) : Window(parent), caption_(caption) {
    auto* w = new QWidget;
    setPosAndSizeNoApply(pos, size);
    attach(w);
}

// Without an onTabActivate callback, activating the page brings it to the front.
void TabPage::tabActivate() {
    if (onTabActivate) onTabActivate();
    else toFront();
}

// Hides every sibling that is a TabPage, so this is the only page showing under its parent;
// siblings of other kinds are left alone. Raising the widget puts it above them.
void TabPage::toFront() {
    if (Window* p = parent())
        for (const auto& c : p->children())
            if (c.get() != this && dynamic_cast<TabPage*>(c.get())) c->hide();
    show();
    if (widget()) widget()->raise();
}

}  // namespace korvan::ui
