/*
 * Implements the calculator-style number field. Keys change number_, picture_, isMinus_ and
 * isFloat_, and setEditbuffer then rebuilds the whole text from number_ through format with
 * picture_; the text is edited directly only when a digit is inserted or one is deleted, and it is
 * parsed again at once. The picture is a mask of '9' places, ',' group places and an optional '.'
 * followed by one '9' per decimal, and a negative number spends one extra '9' on its sign. The
 * decimal and thousand separators are class-wide statics filled from the system locale on first
 * use.
 */
#include "extras/calcsle.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "extras/fieldcontroller.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"

namespace korvan::extras {

namespace {

namespace key = ui::key;

// Set once either setSeparators overload has run; from then on initSeparators leaves the locale
// alone.
struct Separators {
    bool set = false;
    char decimal = '.';
    char thousand = ',';
};

Separators& separators() {
    static Separators s;
    return s;
}

// Takes code page 850 codes. A missing (0 or less) or duplicate separator resets both to '.' and
// ',', so textValue can always tell them apart.
void useSeparators(int decimal, int thousand) {
    Separators& s = separators();
    s.set = true;
    if (decimal <= 0 || thousand <= 0 || decimal == thousand) {
        s.decimal = '.';
        s.thousand = ',';
        return;
    }
    s.decimal = char(decimal);
    s.thousand = char(thousand);
}

// One code page 850 character for a locale's separator; 0 when it is none.
int cp850Of(const QString& s) {
    // A locale separator of more than one character, or none at all, gives 0 and with it the
    // fall-back.
    const auto u = s.toUcs4();
    if (u.size() != 1) return 0;
    return unicodeToCp850(char32_t(u[0]));
}

// Runs on every separator query, but reads the locale only while no separator has been set.
void initSeparators() {
    if (separators().set) return;
    const QLocale loc = QLocale::system();
    CalcSLE::setSeparators(loc.decimalPoint(), loc.groupSeparator());
}

std::string ltrim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

// The number with two decimals, as long as it needs to be.
std::string twoDecimals(double n) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.2f", roundHalfAway(n, 2));
    std::string s = buf;
    // A value that rounds to zero from below prints as -0.00; the sign is dropped so zero never
    // shows as negative.
    if (s == "-0.00") s = "0.00";
    return s;
}

}  // namespace

void CalcSLE::setSeparators(char decimal, char thousand) {
    // The cast keeps characters above 127 positive, so they are not taken for the 'none' of 0 or
    // less.
    useSeparators(static_cast<unsigned char>(decimal), static_cast<unsigned char>(thousand));
}
void CalcSLE::setSeparators(const QString& decimal, const QString& thousand) {
    useSeparators(cp850Of(decimal), cp850Of(thousand));
}
char CalcSLE::decimalSeparator() {
    initSeparators();
    return separators().decimal;
}
char CalcSLE::thousandSeparator() {
    initSeparators();
    return separators().thousand;
}

CalcSLE::CalcSLE(ui::Window* parent, ui::Point pos, ui::Size size) : ui::SingleLineEdit(parent, pos, size) {
    initSeparators();
    setNativeKeys(false);
    setAlignment(2);
    // An empty picture results, so the field starts as "0" plus the decimal separator, with the
    // caret (position 2, counting from 1) before the separator.
    setData(0.0);
}

CalcSLE::~CalcSLE() = default;

// Works on the absolute value and fills the picture's integer places from right to left. For
// example, 1234.5 with "9,999.99" gives "1,234.50" in the locale's separators, and -12 with "999"
// gives "-12".
std::string CalcSLE::format(double n, const std::string& pic) const {
    const char dec = decimalSeparator(), th = thousandSeparator();
    if (pic.empty()) {
        // The plain form: up to two decimals, without trailing zeros (0 for zero).
        std::string t = twoDecimals(n);
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
        if (t == "-0") t = "0";
        for (char& c : t)
            if (c == '.') c = dec;
        return t;
    }
    const std::size_t dp = pic.find('.');
    const std::string intPic = pic.substr(0, dp);
    // Decimals are the '9's after the '.'. A picture ending in '.' therefore gives none, and the
    // result ends in the bare decimal separator.
    const int decimals = dp == std::string::npos ? 0 : int(std::count(pic.begin() + long(dp), pic.end(), '9'));
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, roundHalfAway(std::fabs(n), decimals));
    std::string all = buf;
    const std::size_t point = all.find('.');
    const std::string intDigits = all.substr(0, point);
    const std::string frac = point == std::string::npos ? "" : all.substr(point + 1);
    // The sign is shown only when a non-zero digit survives the rounding, so -0.001 with no
    // decimals prints as 0.
    const bool negative = n < 0 && std::any_of(all.begin(), all.end(), [](char c) { return c > '0' && c <= '9'; });
    std::string out(intPic.size(), ' ');
    int di = int(intDigits.size());
    bool signPlaced = !negative;
    for (int i = int(intPic.size()) - 1; i >= 0; --i) {
        // The sign takes the first place before the first digit.
        if (di == 0 && !signPlaced) {
            out[std::size_t(i)] = '-';
            signPlaced = true;
            continue;
        }
        // A group place shows the separator only while digits are still to come, so 12 in "9,999"
        // gives "   12".
        if (intPic[std::size_t(i)] == ',') {
            out[std::size_t(i)] = di > 0 ? th : ' ';
            continue;
        }
        if (di > 0) out[std::size_t(i)] = intDigits[std::size_t(--di)];
    }
    // Digits or a sign without a place of their own still show: the value is never hidden.
    std::string lead;
    if (di > 0) lead = intDigits.substr(0, std::size_t(di));
    if (!signPlaced) lead = "-" + lead;
    // For example, 123 in picture "9" gives "12" + "3", and -12 in "99" gives "-12".
    if (!lead.empty()) out = lead + ltrim(out);
    if (dp != std::string::npos) out += std::string(1, dec) + frac;
    return out;
}

// Builds the picture the value would have had if it had been typed. It uses one '9' per integer
// character (a '-' included), a ',' after every third from the right, and ".99" whenever there are
// decimals, whatever their count. So 1234.5 gives "9,999.99" and -1234 gives "99,999".
void CalcSLE::makePicture() {
    // Zero resets the picture and all three flags, so typing starts afresh.
    if (number_ == 0) {
        picture_.clear();
        isMinus_ = isFloat_ = typeOut_ = false;
        return;
    }
    isMinus_ = number_ < 0;
    std::string t = twoDecimals(number_);
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    std::string pic;
    std::size_t intCount = t.size();
    if (const std::size_t p = t.find('.'); p != std::string::npos) {
        pic = ".99";
        intCount = p;
    }
    for (std::size_t i = 1; i <= intCount; ++i) {
        pic.insert(0, "9");
        if (i % 3 == 0 && i < intCount) pic.insert(0, ",");
    }
    picture_ = pic;
    isFloat_ = picture_.find('.') != std::string::npos;
}

double CalcSLE::setData(double value) {
    number_ = value;
    makePicture();
    setEditbuffer();
    return number_;
}

// Without a data link the current value is simply redrawn.
double CalcSLE::setData() { return setData(dataLink ? dataLink.get().num() : number_); }

double CalcSLE::getData() {
    // Stored with two decimals in decimal mode, otherwise with none.
    if (dataLink) dataLink.set(Value(number_, isFloat_ ? 2 : 0));
    return number_;
}

void CalcSLE::setEditbuffer() {
    std::string text;
    // Formatted with one extra decimal and cut after the separator, so the integer part is cut
    // rather than rounded: 12.7 shows "12.", not "13.".
    if (!picture_.empty() && picture_.back() == '.') text = format(number_, picture_ + "9").substr(0, picture_.size());
    else text = format(number_, picture_);
    text = ltrim(text);
    // format never signs zero, so a minus pressed before any digit is shown here.
    if (number_ == 0 && isMinus_) text = "-" + text;
    int caret;
    if (isFloat_) {
        setText(text);
        // In decimal mode the caret goes after the last character; caret positions count from 1.
        caret = int(text.size()) + 1;
    } else {
        // In integer mode the text always ends in the decimal separator, so new digits enter the
        // units place before it.
        setText(text + decimalSeparator());
        caret = int(text.size()) + 1;  // before the trailing separator
    }
    setMarked(caret, caret);
    // typeOut_ is refreshed after every redraw; keyboard() checks it before accepting a key.
    typeOut();
}

bool CalcSLE::typeOut() {
    QLineEdit* e = lineEdit();
    // Without the underlying line edit the field never counts as full.
    if (!e) return typeOut_ = false;
    const QFontMetrics fm(e->font());
    const int digit = fm.horizontalAdvance(QLatin1Char('9'));
    const int width = fm.horizontalAdvance(e->text());
    typeOut_ = width > size().width - 2 * digit;
    return typeOut_;
}

double CalcSLE::textValue() const {
    std::string t;
    for (char c : text()) {
        // Thousand separators are dropped and the decimal separator becomes '.', so val gets a
        // plain number.
        if (c == thousandSeparator()) continue;
        t += c == decimalSeparator() ? '.' : c;
    }
    return val(t).num();
}

void CalcSLE::digit(char c) {
    // At zero the number comes from the key: a '0' only grows the picture, and in decimal mode the
    // digit is appended to the text ("0.0" and 5 give 0.05). Otherwise the digit itself becomes
    // the number, negative when minus is on.
    if (number_ == 0) {
        if (c == '0') {
            // The picture is reset to nothing, or to one place for the sign, before the digit's
            // place is added below.
            if (!isFloat_) picture_ = isMinus_ ? "9" : "";
        } else if (isFloat_) {
            std::string t;
            for (char x : text()) t += x == decimalSeparator() ? '.' : x;
            number_ = val(t + c).num();
        } else if (isMinus_) {
            number_ = -(c - '0');
        } else {
            number_ = c - '0';
        }
    } else {
        const int caret = queryMarked().first;
        std::string t = text();
        // The caret counts from 1, so caret - 1 is the index in front of it: "12," with the caret
        // at 3 becomes "123,".
        t.insert(std::size_t(std::clamp(caret - 1, 0, int(t.size()))), 1, c);
        setText(t);
        number_ = textValue();
    }
    if (isFloat_) {
        // Integer mode adds a place in front, with a group comma when the picture starts with
        // three '9's, so "999" becomes "9,999".
        picture_ += picture_.find('.') == std::string::npos ? "." : "9";
    } else {
        picture_.insert(0, picture_.rfind("999", 0) == 0 ? "9," : "9");
    }
    setEditbuffer();
}

void CalcSLE::deletion() {
    const int caret = queryMarked().first;
    std::string t = text();
    // Removes the character before the caret, if there is one.
    if (caret > 1 && caret - 1 <= int(t.size())) t.erase(std::size_t(caret - 2), 1);
    setText(t);
    number_ = textValue();
    // A number that drops to zero keeps the sign state it had.
    if (number_ != 0) isMinus_ = number_ < 0;
    if (isFloat_) {
        // The last decimal place goes, and the '.' with it when no decimals remain, which ends
        // decimal mode.
        if (!picture_.empty()) picture_.pop_back();
        if (!picture_.empty() && picture_.back() == '.') picture_.pop_back();
        isFloat_ = picture_.find('.') != std::string::npos;
        // A zero keeps its minus only while decimal mode lasts.
        if (isMinus_ && number_ == 0) isMinus_ = isFloat_;
    } else {
        // The leading place goes, and so does a ',' that is then in front.
        if (!picture_.empty()) picture_.erase(0, 1);
        if (!picture_.empty() && picture_[0] == ',') picture_.erase(0, 1);
        if (isMinus_ && number_ == 0) isMinus_ = false;
    }
    setEditbuffer();
}

void CalcSLE::keyboard(int k) {
    // Codes of 255 and more count as a blank.
    const char c = (k > 0 && k < 255) ? char(k) : ' ';
    if (k == key::Tab) {
        ui::SingleLineEdit::keyboard(k);
    } else if (k == key::Enter) {
        // Enter is posted back to this field as Tab and takes the Tab branch when it arrives; Left
        // likewise comes back as Backspace.
        ui::postAppEvent(ui::event::Keyboard, key::Tab, {}, this);
    } else if (k == key::Left) {
        ui::postAppEvent(ui::event::Keyboard, key::Backspace, {}, this);
    } else if (k == key::Backspace) {
        deletion();
    } else if (typeOut_) {
        // A full field refuses every other key; Tab, Enter, Left and Backspace are tested first
        // and still work.
        refusalTone(kToneRefusedValue);
    } else if (c >= '0' && c <= '9') {
        digit(c);
    } else if (c == ',' || c == '.') {
        // Both ',' and '.' start the decimals, whatever the locale's separator, and a second press
        // does nothing. At zero a '9' place is added first for the leading 0.
        if (!isFloat_) {
            isFloat_ = true;
            if (number_ == 0) picture_ += "9";
            picture_ += ".";
            setEditbuffer();
        }
    } else if (c == '-') {
        // The minus key only ever makes the number negative, never positive again; the sign gets a
        // picture place of its own.
        if (!isMinus_) {
            isMinus_ = true;
            number_ = -number_;
            picture_.insert(0, picture_.rfind("999", 0) == 0 ? "9," : "9");
            setEditbuffer();
        }
    } else if (ui::Window* p = parent()) {
        // Any other key, including codes of 255 and more, goes to the parent with its original
        // code.
        p->keyboard(k);
    }
}

void CalcSLE::lbClick(ui::Point p) {
    ui::SingleLineEdit::lbClick(p);
    setMarked(1, 1);  // the entry field's home
    setFocus();
}

void CalcSLE::rbUp(ui::Point p) {
    // Right-button releases are left to the parent.
    if (ui::Window* w = parent()) w->rbUp(p);
}

void CalcSLE::setInputFocus() {
    ui::SingleLineEdit::setInputFocus();
    // Getting the focus redraws the text, which puts the caret back in the units place.
    setEditbuffer();
}

}  // namespace korvan::extras
