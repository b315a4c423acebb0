#pragma once
// Windows of the program: the common base of every control, the dialog window with its drawing
// area, and the geometry rule. Positions {x, y} count pixels from the bottom-left corner of the
// parent's drawing area to the bottom-left corner of the window; sizes are {width, height}. The
// numbers are used as the program gives them; this layer converts them for Qt.
//
// A dialog's size is its outer size including a frame of kFrameBorder pixels on each side and a
// title bar of kTitleBar pixels, so its drawing area is (width - 8) x (height - 30), less the menu
// bar when it has one, whatever the window manager draws. Its position is that of the frame the
// window manager draws: the frame's top-left corner stands at the outer rectangle's.
//
// Ownership: a window created with a parent is owned by it and destroyed with it (create it with
// new, or as a local that ends before its parent); a window without a parent (a dialog on the
// desktop) belongs to its creator. Every window carries an identity that
// outlives it (Ref) so queued events and callers can tell whether it still exists.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/ui/events.h"

namespace korvan::ui {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(Point, Point) = default;
};
struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(Size, Size) = default;
};

inline constexpr int kFrameBorder = 4;
inline constexpr int kTitleBar = 22;

class MenuBar;
class HelpLabel;

class Window {
public:
    explicit Window(Window* parent);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    uint64_t id() const { return id_; }
    Window* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Window>>& children() const { return children_; }
    QWidget* widget() const { return widget_; }

    // Destroys the window's native part and all its children. A child window is also removed from
    // its parent and deleted: pointers to it are invalid afterwards (use Ref to check).
    void destroy();
    bool isDestroyed() const { return widget_ == nullptr; }

    // Geometry in the program's coordinates.
    void setPos(Point p);
    void setSize(Size s);
    void setPosAndSize(Point p, Size s);
    Point pos() const { return pos_; }
    Size size() const { return size_; }
    // Where a child's rectangle lies inside this window's client widget (Qt coordinates).
    virtual QRect childRect(Point p, Size s) const;
    // The widget children are placed into.
    virtual QWidget* clientWidget() const { return widget_; }

    virtual void show();
    virtual void hide();
    bool isVisible() const;
    void setEnabled(bool on);
    bool isEnabled() const;
    // Gives this window the input focus; answers false when it cannot take it.
    virtual bool setFocus();
    bool hasFocus() const;

    // Presentation: font by compound name, colours by colour code (style.h).
    void setFontName(std::string_view name);
    Bytes fontName() const { return fontName_; }
    void setColorFG(int code);
    void setColorBG(int code);
    int colorFG() const { return fg_; }
    int colorBG() const { return bg_; }

    // Application-event handling: the loop calls this with the event it took.
    virtual void handleEvent(int code, const Value& mp1, const Value& mp2);

    // Callbacks the program attaches; they run while the loop hands an event to the window.
    std::function<void(int key)> onKeyboard;
    std::function<void(Point)> onLbClick;
    std::function<void(Point)> onLbDblClick;
    std::function<void(Point)> onRbDown;
    std::function<void(Point)> onRbUp;
    std::function<void()> onSetInputFocus;
    std::function<void()> onKillInputFocus;
    std::function<void()> onClose;
    // The window's size changed (old size, new size); a dialog's drawing area gets it when the
    // user drags the dialog's frame.
    std::function<void(Size oldSize, Size newSize)> onResize;
    Value cargo;

    // Default handling of each event; overriding classes call the base to keep the callback.
    virtual void keyboard(int key);
    // A typed character that the program's texts cannot hold (key::isUntypable): refused where the
    // user sees it, with the program's beep and a hint at the window, and not handed on as a key.
    virtual void untypable(char32_t character);
    virtual void lbClick(Point p);
    virtual void lbDblClick(Point p);
    virtual void rbDown(Point p);
    virtual void rbUp(Point p);
    virtual void setInputFocus();
    virtual void killInputFocus();
    virtual void close();
    // What a form controller reads on any window: whether it can be a tab stop (it takes the
    // focus), whether it is one now, and whether it is an edit control bound to a value, with
    // showing and storing the linked value. (formsupport.cpp)
    virtual bool canBeTabStop() const;
    bool tabStop() const;
    void setTabStop(bool on);
    virtual bool isEditControl() const { return false; }
    virtual bool dataLinkSet() const { return false; }
    virtual void showLinkedValue() {}
    virtual void storeShownValue() {}

    // The help key: the nearest dialog at or above this window shows the page of its help link;
    // nothing happens when that dialog has none.
    void showHelpLink();

    // Window by identity; nullptr when it no longer exists.
    static Window* find(uint64_t id);
    // The window that owns a widget (the widget itself or its nearest registered ancestor).
    static Window* fromWidget(const QObject* w);
    // The window that has the keyboard focus now (or was last given it), nullptr when none.
    static Window* focusWindow();

protected:
    // Whether the native widget is a window of its own (dialogs, menus) rather than a child.
    virtual bool nativeTopLevel() const { return false; }
    // Called by subclasses once their native widget exists (after setPosAndSizeNoApply).
    void attach(QWidget* w);
    void setPosAndSizeNoApply(Point p, Size s) {
        pos_ = p;
        size_ = s;
    }
    // Lets the native widget process a key of the program's codes (for controls whose native
    // editing is on).
    void deliverNativeKey(int key, QWidget* to = nullptr);
    virtual void applyGeometry();
    // The native rectangle for the program's rectangle (a drop-down list keeps its closed height).
    virtual QRect nativeRect(QRect r) const { return r; }
    void applyPalette();
    // The window that was active when this window was shown on the desktop: it gets the keyboard
    // back when this one ends while holding it.
    QPointer<QWidget> previousActive_;

public:
    void relayoutChildren();  // after the client area changed its size

protected:
    friend class Dialog;
    friend class DrawingArea;

private:
    void leaveScreen();
    // The input handled when the window was shown on the desktop as a dialog (see windowEnded).
    std::optional<std::pair<uint64_t, uint64_t>> shownMark_;
    uint64_t id_;
    Window* parent_;
    std::vector<std::unique_ptr<Window>> children_;
    QPointer<QWidget> widget_;
    Point pos_;
    Size size_;
    Bytes fontName_;
    int fg_;
    int bg_;
};

// A weak reference to a window by its identity.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* w) : id_(w ? w->id() : 0) {}
    T* get() const { return static_cast<T*>(Window::find(id_)); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    uint64_t id_ = 0;
};

// The drawing area of a dialog: the client part below the menu bar.
class DrawingArea : public Window {
public:
    explicit DrawingArea(Window* dialog);
    void applyGeometry() override;  // placed by its dialog
};

namespace modal {
inline constexpr int Modeless = 0;
inline constexpr int AppModal = 2;  // every other window of the program is blocked meanwhile
}  // namespace modal

// A top-level dialog window. Created hidden; show() shows it.
class Dialog : public Window {
public:
    // parent nullptr is the desktop; position and size are the outer frame's.
    explicit Dialog(Window* parent = nullptr, Window* owner = nullptr, Point pos = {}, Size size = {});
    ~Dialog() override;

    DrawingArea* drawingArea() const { return area_; }
    // The menu bar, made on first use; it takes its height from the drawing area.
    MenuBar* menuBar();
    bool hasMenuBar() const { return menuBar_ != nullptr; }

    void setTitle(std::string_view cp850);
    Bytes title() const { return title_; }
    void setIcon(int resourceId);
    int icon() const { return icon_; }
    void setBorder(int style) { border_ = style; }
    int border() const { return border_; }
    void setTaskList(bool on);
    void setMinButton(bool on);
    void setMaxButton(bool on);
    void setSysMenu(bool on);
    // A window that only shows what is going on (progress) takes no focus: showing it leaves the
    // keyboard with the window the user types into, and the window manager is told not to give it
    // the keyboard either.
    void setTakesFocus(bool on);
    bool takesFocus() const { return takesFocus_; }
    bool taskList() const { return taskList_; }
    // The range of outer sizes the user may drag the frame to; both empty (the default): the size
    // is fixed.
    void setMinSize(Size s);
    void setMaxSize(Size s);
    Size minSize() const { return minSize_; }
    Size maxSize() const { return maxSize_; }
    // Called by the native window when its size changed (the user dragged the frame).
    void nativeResized();
    void applyGeometry() override;
    void setModalState(int state);
    int modalState() const { return modal_; }
    void setOwner(Window* owner);
    Window* owner() const { return owner_.get(); }
    // Display focus: the dialog became the active window, or another window did. (formsupport.cpp)
    std::function<void()> onSetDisplayFocus;
    std::function<void()> onKillDisplayFocus;
    virtual void setDisplayFocus();
    virtual void killDisplayFocus();
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;
    // Frame state: 1 minimised, 2 maximised, 3 normal size.
    int frameState() const;
    void setFrameState(int state);

    void setHelpLink(HelpLabel* label) { helpLink_ = label; }
    HelpLabel* helpLink() const { return helpLink_; }

    void show() override;
    void hide() override;
    bool setFocus() override;
    // Raises the window and makes it the active one. A window that a modal dialog blocks stays
    // where it is: raising it would only cover the windows beside it.
    void toFront();
    // A window without an owner that the window manager keeps in front of `below` (set before
    // show; a window owned by another stands in front of its owner anyway).
    void standAbove(const Dialog* below);
    // Raises the window above the others without giving it the keyboard (once more when the
    // window manager maps it, if it is not on the screen yet).
    void raise();

    Size drawingAreaSize() const;
    bool nativeTopLevel() const override { return true; }
    QRect childRect(Point p, Size s) const override;
    void close() override;

    // Every dialog that is shown now (for tests and the window list).
    static std::vector<Dialog*> visibleDialogs();

private:
    void applyFlags();
    friend class Window;
    friend class DrawingArea;
    friend class MenuBar;

public:
    void layoutClient();  // places the menu bar and the drawing area

private:
    DrawingArea* area_ = nullptr;
    MenuBar* menuBar_ = nullptr;
    Ref<Window> owner_;
    Bytes title_;
    int icon_ = 0;
    int border_ = 0;
    int modal_ = modal::Modeless;
    bool taskList_ = true;
    bool minButton_ = true;
    bool maxButton_ = true;
    uint64_t standsAbove_ = 0;
    bool sysMenu_ = true;
    bool takesFocus_ = true;
    HelpLabel* helpLink_ = nullptr;
    Size minSize_;
    Size maxSize_;
};

// The desktop's size in pixels.
Size desktopSize();

// The window a message box, a file dialog or a modal dialog that `owner` opens stands in front of
// (its transient parent for the window manager): the owner's own window, unless a modal window
// shown since blocks it; then that modal window, the innermost one running, whatever owner the
// caller named, since what runs there opened the box. Without an owner on the screen: the modal
// window running, else none.
QWidget* frontWindowFor(const Window* owner);

}  // namespace korvan::ui
