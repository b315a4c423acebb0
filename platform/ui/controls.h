#pragma once
// The controls dialogs are built of: static texts and frames, push buttons, check boxes, radio
// buttons, single- and multi-line edits, list boxes, drop-down lists, spin buttons, tree views,
// help labels and a paint box for owner-drawn areas (progress bars). Texts are code page 850.

#include <QPainter>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

class QLineEdit;
class QPlainTextEdit;
class QListWidget;
class QComboBox;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvan::ui {

// A get/set accessor between a control and the value it shows.
struct DataLink {
    std::function<Value()> get;
    std::function<void(const Value&)> set;
    explicit operator bool() const { return bool(get) && bool(set); }
};

namespace statictype {
inline constexpr int Text = 1;
inline constexpr int GroupBox = 2;
inline constexpr int Icon = 3;
inline constexpr int SysIcon = 4;
inline constexpr int Bitmap = 5;
inline constexpr int FgndRect = 6;
inline constexpr int BgndRect = 7;
inline constexpr int FgndFrame = 8;
inline constexpr int BgndFrame = 9;
inline constexpr int HalftoneRect = 10;
inline constexpr int HalftoneFrame = 11;
inline constexpr int RaisedBox = 12;
inline constexpr int RecessedBox = 13;
inline constexpr int RaisedRect = 14;
inline constexpr int RecessedRect = 15;
inline constexpr int RaisedLine = 16;
inline constexpr int RecessedLine = 17;
}  // namespace statictype

// Text options of a static (added together): horizontal 0 left, 1 centre, 2 right; vertical 0 top,
// 4 centre, 8 bottom; 16 word break (several lines).
namespace textopt {
inline constexpr int Left = 0;
inline constexpr int Center = 1;
inline constexpr int Right = 2;
inline constexpr int VCenter = 4;
inline constexpr int Bottom = 8;
inline constexpr int WordBreak = 16;
}  // namespace textopt

class Static : public Window {
public:
    Static(Window* parent, Point pos, Size size, int type = statictype::Text, int options = 0);
    void setType(int type);
    int type() const { return type_; }
    void setOptions(int options);
    int options() const { return options_; }
    void setCaption(std::string_view cp850);
    Bytes caption() const { return caption_; }
    // A bitmap static shows an image: from the program's resources or loaded from a file.
    void setBitmap(int resourceId);
    bool loadBitmapFile(const std::string& hostPath);  // false when the file is missing or unreadable
    void setImage(const QImage& image);

private:
    friend class StaticWidget;
    int type_;
    int options_;
    Bytes caption_;
    QImage image_;
};

class PushButton : public Window {
public:
    PushButton(Window* parent, Point pos, Size size, std::string_view caption = {});
    void setCaption(std::string_view cp850);
    Bytes caption() const { return caption_; }
    void setBitmap(int resourceId);
    void setTabStop(bool on);
    // What pressing the button does (runs when the loop hands the activation to the button).
    std::function<void()> onActivate;
    // Pressing posts this key code as an event code with the button as target.
    void postsKey(int code);
    // Presses the button as a click does (queues the activation).
    void press();
    virtual void activate();
    void keyboard(int key) override;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;

private:
    Bytes caption_;
};

// Check box and radio button: their selection follows a data link (logical).
class CheckBox : public Window {
public:
    CheckBox(Window* parent, Point pos, Size size, std::string_view caption = {});
    void setCaption(std::string_view cp850);
    Bytes caption() const { return caption_; }
    void setTabStop(bool on);
    DataLink dataLink;
    bool isEditControl() const override { return true; }
    bool dataLinkSet() const override { return bool(dataLink); }
    void showLinkedValue() override { setData(); }
    void storeShownValue() override { getData(); }
    void setData(bool checked);
    void setData();  // shows the linked value
    bool getData();  // writes the shown value through the link and answers it
    bool isChecked() const;
    std::function<void(bool)> onSelected;  // the user changed it
    void keyboard(int key) override;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;

private:
    Bytes caption_;
};

class RadioButton : public Window {
public:
    // Radio buttons with the same parent form one group.
    RadioButton(Window* parent, Point pos, Size size, std::string_view caption = {});
    void setCaption(std::string_view cp850);
    Bytes caption() const { return caption_; }
    void setTabStop(bool on);
    DataLink dataLink;
    bool isEditControl() const override { return true; }
    bool dataLinkSet() const override { return bool(dataLink); }
    void showLinkedValue() override { setData(); }
    void storeShownValue() override { getData(); }
    void setData(bool checked);
    void setData();
    bool getData();
    bool isChecked() const;
    std::function<void(bool)> onSelected;
    void keyboard(int key) override;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;

private:
    Bytes caption_;
};

// Single-line edit. Marked ranges are (start, end) positions from 1 with the end excluded:
// (p, p) is a bare caret before position p, (p, p + 1) marks the character at p.
class SingleLineEdit : public Window {
public:
    SingleLineEdit(Window* parent, Point pos, Size size);
    QLineEdit* lineEdit() const;

    void setText(std::string_view cp850);
    Bytes text() const;
    void setBufferLength(int n);
    int bufferLength() const;
    void setEditable(bool on);
    bool editable() const;
    void setPassword(bool on);
    void setTabStop(bool on);
    void setAlignment(int align);  // 0 left, 1 centre, 2 right
    void setMarked(int start, int end);
    std::pair<int, int> queryMarked() const;
    // The marking with its direction: {anchor, caret}, positions from 1 clamped to the text; an
    // anchor behind the caret is a backward marking (the caret stands at its left end).
    void setMarking(int anchor, int caret);
    std::pair<int, int> queryMarking() const;
    void setFirstChar(int pos);  // the display starts at this position (from 1)
    void copyMarked();           // to the clipboard
    // Whether keys handed over by the loop are also processed by the native edit (on by default);
    // a control that does its own editing switches it off and sets the text itself.
    void setNativeKeys(bool on) { nativeKeys_ = on; }
    bool nativeKeys() const { return nativeKeys_; }
    void setInsertMode(bool on) { insertMode_ = on; }
    bool insertMode() const { return insertMode_; }

    DataLink dataLink;
    bool isEditControl() const override { return true; }
    bool dataLinkSet() const override { return bool(dataLink); }
    void showLinkedValue() override { setData(); }
    void storeShownValue() override { getData(); }
    void setData();   // shows the linked value (text)
    Value getData();  // writes the text through the link and answers it
    // (A mouse click arrives as lbClick after the native edit has placed its caret.)

    void keyboard(int key) override;

private:
    bool nativeKeys_ = true;
    bool insertMode_ = true;
};

class MultiLineEdit : public Window {
public:
    MultiLineEdit(Window* parent, Point pos, Size size);
    void setText(std::string_view cp850);  // lines separated by CR LF or LF
    Bytes text() const;                    // lines separated by CR LF
    void setEditable(bool on);
    void setWordWrap(bool on);
    void setTabStop(bool on);
    DataLink dataLink;
    bool isEditControl() const override { return true; }
    bool dataLinkSet() const override { return bool(dataLink); }
    void showLinkedValue() override { setData(); }
    void storeShownValue() override { getData(); }
    void setData();
    Value getData();
    void keyboard(int key) override;
};

// List box: items from 1.
class ListBox : public Window {
public:
    ListBox(Window* parent, Point pos, Size size);
    int addItem(std::string_view cp850);  // answers the item's number
    void insertItem(int pos, std::string_view cp850);
    void setItem(int pos, std::string_view cp850);
    void delItem(int pos);
    void clear();
    int count() const;
    Bytes item(int pos) const;
    void setSelected(int pos);  // 0 removes the selection
    int selected() const;
    // The item the user marked: the current item when it is also selected, else 0. (A list that
    // takes the focus makes its first item current without marking it.)
    int marked() const;
    void setTabStop(bool on);
    std::function<void(int)> onItemMarked;
    std::function<void(int)> onItemSelected;
    void keyboard(int key) override;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;
};

// Drop-down list. Its size includes the opened list: the closed box takes the top of the
// rectangle.
class ComboBox : public Window {
public:
    ComboBox(Window* parent, Point pos, Size size, bool editable = false);
    int addItem(std::string_view cp850);
    void clear();
    int count() const;
    Bytes item(int pos) const;
    void setSelected(int pos);
    int selected() const;
    Bytes text() const;  // the shown text
    void setText(std::string_view cp850);
    void setTabStop(bool on);
    DataLink dataLink;  // the selected item's number
    bool isEditControl() const override { return true; }
    bool dataLinkSet() const override { return bool(dataLink); }
    void showLinkedValue() override { setData(); }
    void storeShownValue() override { getData(); }
    void setData();
    Value getData();
    std::function<void(int)> onItemSelected;
    void keyboard(int key) override;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;
    QRect nativeRect(QRect r) const override;
};

class SpinButton : public Window {
public:
    SpinButton(Window* parent, Point pos, Size size);
    void setRange(int lo, int hi);
    void setValue(int v);
    int value() const;
    void setTabStop(bool on);
    DataLink dataLink;
    bool isEditControl() const override { return true; }
    bool dataLinkSet() const override { return bool(dataLink); }
    void showLinkedValue() override { setData(); }
    void storeShownValue() override { getData(); }
    void setData();
    Value getData();
    std::function<void(int)> onSelected;
    void keyboard(int key) override;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;
};

class TreeView;

// An item of a tree view; owned by its tree.
class TreeItem {
public:
    TreeItem* addItem(std::string_view caption, int image = 0, int expandedImage = 0, Value value = {});
    void setCaption(std::string_view cp850);
    Bytes caption() const;
    void setImages(int image, int expandedImage, int markedImage = 0);
    Value value;
    void expand(bool on);
    bool isExpanded() const;
    std::vector<TreeItem*> children() const;
    TreeItem* parentItem() const;
    void remove();  // with its children

private:
    friend class TreeView;
    TreeItem(TreeView* tree, QTreeWidgetItem* item) : tree_(tree), item_(item) {}
    TreeView* tree_;
    QTreeWidgetItem* item_;
    int image_ = 0;
    int expandedImage_ = 0;
    int markedImage_ = 0;
};

class TreeView : public Window {
public:
    TreeView(Window* parent, Point pos, Size size);
    ~TreeView() override;
    TreeItem* rootItem() const { return root_.get(); }
    TreeItem* addItem(std::string_view caption, int image = 0, int expandedImage = 0, Value value = {});
    void clear();
    void setMarked(TreeItem* item);
    TreeItem* marked() const;
    void setTabStop(bool on);
    std::function<void(TreeItem*)> onItemMarked;
    std::function<void(TreeItem*)> onItemSelected;
    std::function<void(TreeItem*, bool expanded)> onItemExpanded;
    void keyboard(int key) override;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;

private:
    friend class TreeItem;
    TreeItem* wrap(QTreeWidgetItem* item) const;
    void drop(QTreeWidgetItem* item);
    std::unique_ptr<TreeItem> root_;
    std::vector<std::unique_ptr<TreeItem>> items_;
};

// A help topic attached to a dialog; showing help is the help object's business, which the program
// supplies as a callback.
class HelpLabel {
public:
    HelpLabel(Value helpObject, std::string_view topic) : helpObject(std::move(helpObject)), topic(topic) {}
    Value helpObject;
    Bytes topic;
};

// An owner-drawn area: the program paints it in a callback (progress bars, pictures). repaintNow
// paints at once, also from inside a working loop.
class PaintBox : public Window {
public:
    PaintBox(Window* parent, Point pos, Size size);
    // The painter has the widget's own coordinates (origin top-left, pixels).
    std::function<void(QPainter&, Size)> onPaint;
    void repaintNow();
    void update();
};

// Lets pending paint and timer events through without taking user input (which stays queued);
// for working loops that show progress.
void processPaintEvents();

}  // namespace korvan::ui
