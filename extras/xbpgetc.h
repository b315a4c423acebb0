#pragma once
// XbpGetC: a single-line edit for one value of any type (text, number, date, logical) under a
// picture mask, for forms that a controller drives as one read. The masked field editor does the
// editing and never draws; the control shows its buffer while the field is being edited, and the
// value laid out by the mask otherwise. The field keeps the value it started from (for undo and the
// changed flag), reads and writes the bound variable only through its data link, asks its
// controller before it starts editing and before it lets the focus go, and hands the keys it does
// not use to the controller. A right click opens the class's context menu.
//
// XBPGETCB is the older form of the same class (Variant::Older): no title, and "." or "," typed into
// a number goes to the decimals without the conditional clear. Each form has its own menu.
//
// Creation: construct, set dataLink (required) and, as needed, the picture, preBlock and postBlock;
// Create(); a controller then links itself and shows the value with SetData().

#include <functional>
#include <memory>
#include <string_view>

#include "controls/fieldeditor.h"
#include "extras/fieldcontroller.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"

namespace korvan::extras {

class XbpGetC : public ui::SingleLineEdit {
public:
    enum class Variant { Current, Older };

    XbpGetC(ui::Window* parent, ui::Point pos, ui::Size size, Variant variant = Variant::Current);
    ~XbpGetC() override;

    Variant variant() const { return variant_; }
    // "XbpGetC" or "XBPGETCB".
    const char* className() const;

    Value value;                              // the value being edited
    Bytes NAME;                               // the title; "Eingabe" in the current form, unused in the older one
    std::function<bool(XbpGetC&)> preBlock;   // asked before editing starts
    std::function<bool(XbpGetC&)> postBlock;  // asked before the value is accepted
    FieldController* controller = nullptr;
    bool changed = false;  // value differs from the starting value
    const Value& original() const { return original_; }

    // The picture: only a text is taken; a new one after Create lays the editor out afresh (the
    // buffer length stays as Create set it).
    const Bytes& picture() const { return picture_; }
    void setPicture(const Value& picture);

    // Builds the editor over the data link; without a data link nothing is built.
    XbpGetC& Create();
    bool created() const { return GET != nullptr; }
    controls::FieldEditor* editor() const { return GET.get(); }
    int fieldLength() const { return bufferLength_; }

    XbpGetC& SetData();                // the bound value
    XbpGetC& SetData(const Value& v);  // a given value, shown, not stored
    Value GetData(bool reset = true);
    XbpGetC& Undo();
    Bytes GETTITLE() const { return NAME; }
    XbpGetC& SETFIRST();
    XbpGetC& SetEditBuffer(std::string_view text);
    bool Clear();
    XbpGetC& home();
    bool preValidate();
    bool postValidate();
    bool badDate() const;

    XbpGetC& CutMarked();
    XbpGetC& PasteMarked();
    XbpGetC& DeleteMarked();
    XbpGetC& itemSelected(int item);

    // The class's context menu, made on first use and removed before the application ends.
    static ui::Menu& contextMenu(Variant variant);
    static void enableMenuItems(XbpGetC& field);
    // Connects the fields' clipboard to the desktop's (once; every field does it when made).
    static void connectDesktopClipboard();

    // The field is an edit control: a controller shows and stores its value through these.
    bool dataLinkSet() const override { return bool(dataLink); }
    void showLinkedValue() override { SetData(); }
    void storeShownValue() override { GetData(); }

    void keyboard(int key) override;
    void lbClick(ui::Point p) override;
    void rbDown(ui::Point p) override;
    void rbUp(ui::Point p) override;
    void setInputFocus() override;
    void killInputFocus() override;

private:
    struct Keys;  // the field as the key handler sees it
    void markCursor();
    void syncBuffer();
    void copyMarkedText();
    Bytes shownFor(const Value& v) const;
    bool askController(int key);

    Variant variant_;
    Bytes picture_;
    Value original_;
    std::unique_ptr<controls::FieldEditor> GET;
    int bufferLength_ = 0;
};

}  // namespace korvan::extras
