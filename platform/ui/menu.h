#pragma once
// Menu bars, menus and context menus. Captions mark their mnemonic with "~" ("~Datei"); an item
// runs its action when the loop hands its selection to the menu (a click or its key queues it). A
// key the action posts stands where the selection stood: the keys typed after the letter or click
// that chose the item follow it, whenever the program reads them in.

#include <QPointer>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

class QMenu;
class QMenuBar;
class QAction;

namespace korvan::ui {

class Menu;

struct MenuItem {
    Bytes caption;  // empty for a separator
    std::function<void()> action;
    Menu* submenu = nullptr;  // owned by the menu
    bool separator = false;
    bool checked = false;
    bool enabled = true;
    QPointer<QAction> qaction;
};

class Menu : public Window {
public:
    // parent: a MenuBar, another Menu or any window (context menu).
    explicit Menu(Window* parent, std::string_view title = {});
    ~Menu() override;
    void setTitle(std::string_view cp850);
    Bytes title() const { return title_; }
    // Items are numbered from 1, separators included.
    int addItem(std::string_view caption, std::function<void()> action);
    int addSeparator();
    // A submenu item; the submenu belongs to this menu.
    Menu* addSubmenu(std::string_view caption);
    int count() const { return int(items_.size()); }
    const MenuItem& item(int pos) const;
    void setCaption(int pos, std::string_view cp850);
    void checkItem(int pos, bool on);
    bool isItemChecked(int pos) const;
    void enableItem(int pos);
    void disableItem(int pos);
    bool isItemEnabled(int pos) const;
    void delItem(int pos);
    void clear();  // destroys all items, for a rebuild
    // Shows the menu as a context menu at a position of a window (non-blocking).
    void popup(Window* over, Point at);
    // Runs item pos as a selection does (queues it).
    void selectItem(int pos);
    QMenu* qmenu() const;
    bool nativeTopLevel() const override { return true; }
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;

private:
    void rebuild();
    Bytes title_;
    std::vector<MenuItem> items_;
};

class MenuBar : public Window {
public:
    explicit MenuBar(Dialog* dialog);
    QMenuBar* qmenuBar() const;
    // Adds a menu with its title (mnemonic with "~") and answers it; the bar owns it.
    Menu* addMenu(std::string_view title);
    int count() const;
    Menu* menu(int pos) const;  // from 1
    void clear();
    void applyGeometry() override;  // placed by its dialog

private:
    std::vector<Menu*> menus_;
};

// "~Datei" -> "&Datei" (a literal "&" doubled).
QString menuCaption(std::string_view cp850);

}  // namespace korvan::ui
