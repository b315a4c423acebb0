#pragma once
// CalcSLE: a number field that fills the way a pocket calculator does. It always shows a finished,
// right-aligned number with thousands separators; digits land in the units place (the text ends
// with the decimal separator and the caret stands before it) until a decimal separator key starts
// the decimals; the minus key makes the number negative. The value is a number at all times. When
// the text has filled the visible width every key but Backspace, Left, Tab and Enter only sounds a
// tone. Enter acts as Tab and Left as Backspace; keys the field does not use go to its parent.
//
// The separators are the user's locale's (a separator that is not one code page 850 character, or
// two equal ones, give "." and ","); the process-wide number separators stay as they are.

#include <QString>
#include <string>

#include "platform/ui/controls.h"

namespace korvan::extras {

class CalcSLE : public ui::SingleLineEdit {
public:
    // Made with the value 0 shown.
    CalcSLE(ui::Window* parent, ui::Point pos, ui::Size size);
    ~CalcSLE() override;

    // The separators of every field of the class, taken from the locale when the first field is
    // made; setSeparators replaces them (with the same fall-back).
    static void setSeparators(char decimal, char thousand);
    static void setSeparators(const QString& decimal, const QString& thousand);  // as a locale gives them
    static char decimalSeparator();
    static char thousandSeparator();

    double setData(double value);
    double setData();  // the data link's value
    double getData();  // stored through the data link when one is set
    double number() const { return number_; }
    const std::string& picture() const { return picture_; }
    bool isFloat() const { return isFloat_; }
    bool isMinus() const { return isMinus_; }
    bool full() const { return typeOut_; }

    // Writes the text from the value and the picture, places the caret and checks the width.
    void setEditbuffer();
    // Whether the text is wider than the field less two digit widths.
    bool typeOut();

    void keyboard(int key) override;
    void lbClick(ui::Point p) override;
    void rbUp(ui::Point p) override;
    void setInputFocus() override;

    bool dataLinkSet() const override { return bool(dataLink); }
    void showLinkedValue() override { setData(); }
    void storeShownValue() override { getData(); }

private:
    void makePicture();
    void digit(char c);
    void deletion();
    double textValue() const;
    std::string format(double n, const std::string& picture) const;

    std::string picture_;
    bool isFloat_ = false;
    bool isMinus_ = false;
    bool typeOut_ = false;
    double number_ = 0;
};

}  // namespace korvan::extras
