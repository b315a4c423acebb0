/*
 * Menu keeps its items as MenuItem records and rebuilds the whole QMenu from them after every
 * change, so the Qt actions are derived state and positions (from 1) shift with each insert or
 * delete. A triggered action does not run the item's code at once: selectItem posts a MenuItem
 * event, and handleEvent runs the action later if the item still exists and is enabled. MenuBar
 * holds top-level Menus, adds their QMenus to a QMenuBar and asks its Dialog to lay out again
 * after each change.
 */
#include "platform/ui/menu.h"

#include <QMenu>
#include <QMenuBar>

#include "platform/ui/style.h"

namespace korvan::ui {

// "~" becomes Qt's mnemonic "&" and a literal "&" is doubled, e.g. "Save & ~Quit" gives "Save &&
// &Quit".
QString menuCaption(std::string_view cp850) {
    QString t = qs(cp850);
    QString out;
    out.reserve(t.size() + 1);
    for (QChar c : t) {
        if (c == QLatin1Char('&')) out += QStringLiteral("&&");
        else if (c == QLatin1Char('~')) out += QLatin1Char('&');
        else out += c;
    }
    return out;
}

Menu::Menu(Window* parent, std::string_view title) : Window(parent), title_(title) {
    auto* m = new QMenu;
    m->setTitle(menuCaption(title));
    attach(m);
}

Menu::~Menu() = default;

QMenu* Menu::qmenu() const { return static_cast<QMenu*>(widget()); }

void Menu::setTitle(std::string_view cp850) {
    title_ = Bytes(cp850);
    if (qmenu()) qmenu()->setTitle(menuCaption(cp850));
}

int Menu::addItem(std::string_view caption, std::function<void()> action) {
    MenuItem it;
    it.caption = Bytes(caption);
    it.action = std::move(action);
    items_.push_back(std::move(it));
    rebuild();
    // The item was appended, so count() is its position.
    return count();
}

int Menu::addSeparator() {
    MenuItem it;
    it.separator = true;
    items_.push_back(std::move(it));
    rebuild();
    return count();
}

Menu* Menu::addSubmenu(std::string_view caption) {
    auto* sub = new Menu(this, caption);
    MenuItem it;
    it.caption = Bytes(caption);
    it.submenu = sub;
    items_.push_back(std::move(it));
    rebuild();
    return sub;
}

// Unlike the setters, a bad position is not ignored: at() throws std::out_of_range, also for 0,
// which wraps to a huge index.
const MenuItem& Menu::item(int pos) const { return items_.at(size_t(pos - 1)); }

void Menu::setCaption(int pos, std::string_view cp850) {
    if (pos < 1 || pos > count()) return;
    items_[size_t(pos - 1)].caption = Bytes(cp850);
    rebuild();
}

void Menu::checkItem(int pos, bool on) {
    if (pos < 1 || pos > count()) return;
    items_[size_t(pos - 1)].checked = on;
    rebuild();
}

bool Menu::isItemChecked(int pos) const { return pos >= 1 && pos <= count() && items_[size_t(pos - 1)].checked; }

void Menu::enableItem(int pos) {
    if (pos < 1 || pos > count()) return;
    items_[size_t(pos - 1)].enabled = true;
    rebuild();
}

void Menu::disableItem(int pos) {
    if (pos < 1 || pos > count()) return;
    items_[size_t(pos - 1)].enabled = false;
    rebuild();
}

bool Menu::isItemEnabled(int pos) const { return pos >= 1 && pos <= count() && items_[size_t(pos - 1)].enabled; }

void Menu::delItem(int pos) {
    if (pos < 1 || pos > count()) return;
    // The submenu pointer is taken before erase, since the record holding it goes away.
    Menu* sub = items_[size_t(pos - 1)].submenu;
    items_.erase(items_.begin() + (pos - 1));
    rebuild();
    // Destroyed only after rebuild has removed its action from this menu.
    if (sub) sub->destroy();
}

void Menu::clear() {
    // Submenus are gathered first because their pointers live only in the items cleared next.
    std::vector<Menu*> subs;
    for (auto& it : items_)
        if (it.submenu) subs.push_back(it.submenu);
    items_.clear();
    rebuild();
    for (Menu* s : subs) s->destroy();
}

void Menu::rebuild() {
    QMenu* m = qmenu();
    if (!m) return;
    // Every action is dropped and made anew, so each triggered lambda captures the position the
    // item has now.
    m->clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        MenuItem& it = items_[i];
        if (it.separator) {
            it.qaction = m->addSeparator();
            continue;
        }
        QAction* a = nullptr;
        if (it.submenu) {
            a = m->addMenu(it.submenu->qmenu());
            // The item's caption wins over any title set on the submenu itself, at every rebuild.
            it.submenu->qmenu()->setTitle(menuCaption(it.caption));
        } else {
            a = m->addAction(menuCaption(it.caption));
            const int pos = int(i) + 1;
            QObject::connect(a, &QAction::triggered, [this, pos] { selectItem(pos); });
        }
        // Checkable only while checked, so an unchecked item shows no check mark.
        a->setCheckable(it.checked);
        a->setChecked(it.checked);
        a->setEnabled(it.enabled);
        it.qaction = a;
    }
}

void Menu::popup(Window* over, Point at) {
    QWidget* w = over ? over->widget() : nullptr;
    // at.y counts up from the window's bottom: with height 200, y 10 maps to 189. Without a window
    // the point is used as a global position.
    QPoint g = w ? w->mapToGlobal(QPoint(at.x, w->height() - 1 - at.y)) : QPoint(at.x, at.y);
    qmenu()->popup(g);
}

void Menu::selectItem(int pos) { postAppEvent(event::MenuItem, pos, {}, this); }

void Menu::handleEvent(int code, const Value& mp1, const Value& mp2) {
    if (code == event::MenuItem) {
        const int pos = int(mp1.num());
        // Checked again here, because items may be removed or disabled between posting and
        // handling.
        if (pos >= 1 && pos <= count()) {
            const MenuItem& it = items_[size_t(pos - 1)];
            if (it.enabled && it.action) {
                // Copied so that erasing or rebuilding items_ during the call leaves the running
                // function alive.
                auto action = it.action;  // the action may rebuild this menu
                // The choice is a point in the key stream (handleEvent): a key the item posts
                // stands there, before the keys typed after the choice, as if typed instead.
                action();
            }
        }
        return;
    }
    Window::handleEvent(code, mp1, mp2);
}

MenuBar::MenuBar(Dialog* dialog) : Window(dialog) {
    auto* bar = new QMenuBar;
    // Keeps the bar a widget inside the dialog rather than a platform-wide menu bar.
    bar->setNativeMenuBar(false);
    attach(bar);
}

QMenuBar* MenuBar::qmenuBar() const { return static_cast<QMenuBar*>(widget()); }

void MenuBar::applyGeometry() {
    if (auto* d = dynamic_cast<Dialog*>(parent())) d->layoutClient();
}

Menu* MenuBar::addMenu(std::string_view title) {
    auto* m = new Menu(this, title);
    qmenuBar()->addMenu(m->qmenu());
    menus_.push_back(m);
    applyGeometry();
    return m;
}

int MenuBar::count() const { return int(menus_.size()); }

Menu* MenuBar::menu(int pos) const { return pos >= 1 && pos <= count() ? menus_[size_t(pos - 1)] : nullptr; }

void MenuBar::clear() {
    qmenuBar()->clear();
    // The vector is moved out and then cleared, since a moved-from vector's contents are not
    // guaranteed.
    std::vector<Menu*> ms = std::move(menus_);
    menus_.clear();
    for (Menu* m : ms) m->destroy();
    applyGeometry();
}

}  // namespace korvan::ui
