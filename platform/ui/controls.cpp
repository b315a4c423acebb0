/*
 * Wraps Qt widgets as the program's dialog controls: static drawings, buttons, edits, lists,
 * drop-down lists, spin buttons, tree views and paint boxes. Each control creates its native
 * widget, stores its position and size with setPosAndSizeNoApply, then attaches the widget. The
 * interactive controls turn user signals into events posted with themselves as target, so their
 * callbacks run later from handleEvent instead of inside the signal. Setters called by the program
 * block signals or use calls that emit no user signal, so they post nothing. Keys arrive through
 * keyboard(), which runs Window::keyboard first and then either acts on the key or hands it to the
 * native widget; Tab and Shift+Tab are kept for the dialog. Item, mark and selection positions
 * count from 1, while Qt's count from 0.
 */
#include "platform/ui/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTreeWidget>

#include "platform/core/text.h"
#include "platform/ui/captionfit.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/style.h"

namespace korvan::ui {

// ---------------------------------------------------------------------------------------------
// Static

class StaticWidget : public QWidget {
public:
    // Holds the owning Static. Its type, options, caption, colours and image are read again on
    // every paint.
    StaticWidget(Static* owner) : owner_(owner) {}

protected:
    // Every kind of static is drawn here from the owner's type. The bevel lambda draws the top and
    // left edges light and the bottom and right edges dark for a raised look, and the reverse for
    // a recessed one.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect();
        const QColor dark(128, 128, 128);
        const QColor light(255, 255, 255);
        const QColor fg = toQColor(owner_->colorFG(), palette().color(QPalette::WindowText));
        const QColor bg = toQColor(owner_->colorBG(), palette().color(QPalette::Window));
        auto bevel = [&](bool raised) {
            p.setPen(raised ? light : dark);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(raised ? dark : light);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        };
        switch (owner_->type()) {
        case statictype::Text: drawText(p, r, fg); break;
        case statictype::GroupBox: {
            const QFontMetrics fm(font());
            // The frame starts half a line of text down. The caption is drawn on a
            // background-filled rectangle at x 8, 4 pixels wider than the text, so it breaks the
            // frame's top edge.
            const int top = fm.height() / 2;
            QRect box = r.adjusted(0, top, -1, -1);
            p.setPen(dark);
            p.drawRect(box);
            p.setPen(light);
            // A light copy of the frame, shifted one pixel right and down, gives the dark line an
            // etched look.
            p.drawRect(box.adjusted(1, 1, 1, 1));
            if (!owner_->caption().empty()) {
                const QString t = qs(owner_->caption());
                QRect tr(8, 0, fm.horizontalAdvance(t) + 4, fm.height());
                p.fillRect(tr, bg);
                p.setPen(fg);
                p.drawText(tr, Qt::AlignCenter, t);
            }
            break;
        }
        case statictype::Icon:
        case statictype::SysIcon:
        case statictype::Bitmap:
            if (!owner_->image_.isNull()) {
                QImage img = owner_->image_;
                // An image larger than the control is scaled down with its aspect ratio kept. A
                // smaller one is drawn at full size at the top left and is never enlarged.
                if (img.width() > r.width() || img.height() > r.height())
                    img = img.scaled(r.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
                p.drawImage(QPoint(0, 0), img);
            }
            break;
        case statictype::FgndRect: p.fillRect(r, fg); break;
        case statictype::BgndRect: p.fillRect(r, bg); break;
        case statictype::FgndFrame:
            p.setPen(fg);
            p.drawRect(r.adjusted(0, 0, -1, -1));
            break;
        case statictype::BgndFrame:
            // When no background colour is set, the frame uses the bevel's dark grey instead of
            // the background colour.
            p.setPen(owner_->colorBG() == color::Default ? dark : bg);
            p.drawRect(r.adjusted(0, 0, -1, -1));
            break;
        case statictype::HalftoneRect: p.fillRect(r, QBrush(fg, Qt::Dense4Pattern)); break;
        case statictype::HalftoneFrame:
            p.setPen(QPen(QBrush(fg, Qt::Dense4Pattern), 1));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            break;
        case statictype::RaisedBox:
        case statictype::RecessedBox:
            // The box is filled only when a background colour is set. Its text is inset 2 pixels
            // across and 1 pixel down, inside the bevel.
            if (owner_->colorBG() != color::Default) p.fillRect(r, bg);
            bevel(owner_->type() == statictype::RaisedBox);
            drawText(p, r.adjusted(2, 1, -2, -1), fg);
            break;
        case statictype::RaisedRect:
        case statictype::RecessedRect: bevel(owner_->type() == statictype::RaisedRect); break;
        case statictype::RaisedLine:
        case statictype::RecessedLine: {
            const bool raised = owner_->type() == statictype::RaisedLine;
            // A line that is wider than tall runs across as two 1-pixel strokes, the light one
            // above the dark one for a raised line. VCenter moves it to the middle: a
            // 10-pixel-high control draws at y 4 and 5. A line taller than wide runs down instead,
            // and Center centres it.
            if (r.width() >= r.height()) {
                const int y = (owner_->options() & textopt::VCenter) ? r.height() / 2 - 1 : 0;
                p.setPen(raised ? light : dark);
                p.drawLine(0, y, r.width() - 1, y);
                p.setPen(raised ? dark : light);
                p.drawLine(0, y + 1, r.width() - 1, y + 1);
            } else {
                const int x = (owner_->options() & textopt::Center) ? r.width() / 2 - 1 : 0;
                p.setPen(raised ? light : dark);
                p.drawLine(x, 0, x, r.height() - 1);
                p.setPen(raised ? dark : light);
                p.drawLine(x + 1, 0, x + 1, r.height() - 1);
            }
            break;
        }
        default: break;
        }
    }

private:
    void drawText(QPainter& p, const QRect& r, const QColor& fg) {
        if (owner_->caption().empty()) return;
        const int o = owner_->options();
        int flags = 0;
        // Right wins over Center, and Bottom wins over VCenter. Without either, the text sits at
        // the top left.
        flags |= (o & textopt::Right) ? Qt::AlignRight : (o & textopt::Center) ? Qt::AlignHCenter : Qt::AlignLeft;
        flags |= (o & textopt::Bottom) ? Qt::AlignBottom : (o & textopt::VCenter) ? Qt::AlignVCenter : Qt::AlignTop;
        if (o & textopt::WordBreak) flags |= Qt::TextWordWrap;
        QString t = qs(owner_->caption());
        // CR LF pairs and lone CRs both become LF, so Qt breaks the lines where the caption's line
        // ends are.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t.replace(QChar('\r'), QChar('\n'));
        p.setPen(fg);
        if (!(o & textopt::WordBreak) && !t.contains(QChar('\n'))) {
            // One line wider than its control (a long path in a fixed box) is drawn in a smaller
            // size of its font; where even the smallest does not fit, its start stays in sight.
            QString measured = t;
            // Each "&" is doubled because fittedCaptionFont treats "&x" as a mnemonic and drops
            // the marker, while this text draws every "&" as it is.
            measured.replace(QLatin1Char('&'), QStringLiteral("&&"));  // no mnemonics in a text
            const QFont fitted = fittedCaptionFont(p.font(), measured, r.width() - 2);
            if (fitted != p.font()) {
                p.setFont(fitted);
                QString visible = t;
                while (visible.endsWith(QLatin1Char(' '))) visible.chop(1);
                // This check measures against the full width, not the 2 pixels less given to
                // fittedCaptionFont. Trailing blanks are left out here as they are there.
                if (QFontMetrics(fitted).horizontalAdvance(visible) > r.width())
                    flags = (flags & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
            }
        }
        p.drawText(r, flags, t);
    }
    Static* owner_;
};

// The same sequence is used for every control in this file: create the Qt widget, store the
// geometry, then attach the widget to this Window.
Static::Static(Window* parent, Point pos, Size size, int type, int options)
    : Window(parent), type_(type), options_(options) {
    auto* w = new StaticWidget(this);
    setPosAndSizeNoApply(pos, size);
    attach(w);
}

// The setters store the value and ask for a repaint only when a widget is attached. The widget
// reads the new value the next time it paints.
void Static::setType(int type) {
    type_ = type;
    if (widget()) widget()->update();
}
void Static::setOptions(int options) {
    options_ = options;
    if (widget()) widget()->update();
}
void Static::setCaption(std::string_view cp850) {
    caption_ = Bytes(cp850);
    if (widget()) widget()->update();
}
void Static::setBitmap(int resourceId) { setImage(resourceImage(resourceId)); }
// A file that fails to load clears the image, so nothing is drawn, and the false result reports
// the failure.
bool Static::loadBitmapFile(const std::string& hostPath) {
    QImage img;
    const bool ok = img.load(QString::fromStdString(hostPath));
    setImage(ok ? img : QImage());
    return ok;
}
void Static::setImage(const QImage& image) {
    image_ = image;
    if (widget()) widget()->update();
}

// ---------------------------------------------------------------------------------------------
// Button captions mark a mnemonic with "~" as menu items do; "&" is shown as it is. The mnemonic is
// only drawn: Alt+letter reaches the dialog's loop as its key code like every other key.
static void setButtonText(QAbstractButton* b, std::string_view cp850) {
    b->setText(menuCaption(cp850));
    // setText installs a shortcut for the "&" mnemonic. Clearing it keeps Qt from clicking the
    // button on Alt+letter by itself.
    b->setShortcut(QKeySequence());
}

// Push button

PushButton::PushButton(Window* parent, Point pos, Size size, std::string_view caption)
    : Window(parent), caption_(caption) {
    auto* b = new QPushButton;
    setButtonText(b, caption);
    // With auto-default off, a focused button does not become the dialog's default button.
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    // A click does not run onActivate directly. press() posts Activate, and handleEvent calls
    // activate() when the loop delivers it.
    QObject::connect(b, &QPushButton::clicked, [this] { press(); });
    setPosAndSizeNoApply(pos, size);
    attach(b);
}

void PushButton::setCaption(std::string_view cp850) {
    caption_ = Bytes(cp850);
    if (auto* b = static_cast<QPushButton*>(widget())) setButtonText(b, cp850);
}

void PushButton::setBitmap(int resourceId) {
    const QImage img = resourceImage(resourceId);
    if (auto* b = static_cast<QPushButton*>(widget()); b && !img.isNull()) {
        b->setIcon(QIcon(QPixmap::fromImage(img)));
        b->setIconSize(img.size());
    }
}

// Switching the tab stop off leaves click focus: Tab skips the control, but a mouse click still
// focuses it.
void PushButton::setTabStop(bool on) {
    if (widget()) widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

void PushButton::postsKey(int code) {
    // This replaces any earlier onActivate. From then on, each activation posts the given key code
    // with the button as target.
    onActivate = [this, code] { postAppEvent(code, {}, {}, this); };
}

void PushButton::press() { postAppEvent(event::Activate, {}, {}, this); }

void PushButton::activate() {
    if (onActivate) onActivate();
}

void PushButton::keyboard(int key) {
    Window::keyboard(key);
    // Space and Enter press the button after the base handling, through the same posted Activate
    // as a click.
    if (key == key::Space || key == key::Enter) press();
}

void PushButton::handleEvent(int code, const Value& mp1, const Value& mp2) {
    if (code == event::Activate) {
        activate();
        return;
    }
    Window::handleEvent(code, mp1, mp2);
}

// ---------------------------------------------------------------------------------------------
// Check box and radio button

CheckBox::CheckBox(Window* parent, Point pos, Size size, std::string_view caption) : Window(parent), caption_(caption) {
    auto* b = new QCheckBox;
    setButtonText(b, caption);
    // The checked state after the click travels as mp1. handleEvent passes it back as onSelected's
    // argument.
    QObject::connect(b, &QCheckBox::clicked, [this](bool on) { postAppEvent(event::Selected, on, {}, this); });
    setPosAndSizeNoApply(pos, size);
    attach(b);
}
void CheckBox::setCaption(std::string_view cp850) {
    caption_ = Bytes(cp850);
    if (auto* b = static_cast<QCheckBox*>(widget())) setButtonText(b, cp850);
}
void CheckBox::setTabStop(bool on) {
    if (widget()) widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}
void CheckBox::setData(bool checked) {
    // setChecked emits no clicked signal, so a value set by the program posts no Selected event.
    if (auto* b = static_cast<QCheckBox*>(widget())) b->setChecked(checked);
}
void CheckBox::setData() {
    // setData() and getData() move the state through dataLink. get fills the control; getData
    // reads the state, hands it to set, and returns it as well.
    if (dataLink.get) setData(dataLink.get().logical());
}
bool CheckBox::getData() {
    const bool on = isChecked();
    if (dataLink.set) dataLink.set(Value(on));
    return on;
}
bool CheckBox::isChecked() const {
    auto* b = static_cast<QCheckBox*>(widget());
    // Without an attached widget, the box counts as unchecked.
    return b && b->isChecked();
}
void CheckBox::keyboard(int key) {
    Window::keyboard(key);
    // Space toggles the box by hand and posts Selected the way a click does. A disabled box
    // ignores it.
    if (key == key::Space && widget() && widget()->isEnabled()) {
        auto* b = static_cast<QCheckBox*>(widget());
        b->setChecked(!b->isChecked());
        postAppEvent(event::Selected, b->isChecked(), {}, this);
    }
}
void CheckBox::handleEvent(int code, const Value& mp1, const Value& mp2) {
    if (code == event::Selected) {
        if (onSelected) onSelected(mp1.logical());
        return;
    }
    Window::handleEvent(code, mp1, mp2);
}

RadioButton::RadioButton(Window* parent, Point pos, Size size, std::string_view caption)
    : Window(parent), caption_(caption) {
    auto* b = new QRadioButton;
    setButtonText(b, caption);
    QObject::connect(b, &QRadioButton::clicked, [this](bool on) { postAppEvent(event::Selected, on, {}, this); });
    setPosAndSizeNoApply(pos, size);
    attach(b);
}
void RadioButton::setCaption(std::string_view cp850) {
    caption_ = Bytes(cp850);
    if (auto* b = static_cast<QRadioButton*>(widget())) setButtonText(b, cp850);
}
void RadioButton::setTabStop(bool on) {
    if (widget()) widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}
void RadioButton::setData(bool checked) {
    if (auto* b = static_cast<QRadioButton*>(widget())) b->setChecked(checked);
}
void RadioButton::setData() {
    if (dataLink.get) setData(dataLink.get().logical());
}
bool RadioButton::getData() {
    const bool on = isChecked();
    if (dataLink.set) dataLink.set(Value(on));
    return on;
}
bool RadioButton::isChecked() const {
    auto* b = static_cast<QRadioButton*>(widget());
    return b && b->isChecked();
}
void RadioButton::keyboard(int key) {
    Window::keyboard(key);
    // Space only checks a radio button that is not yet checked. It never unchecks one, and on a
    // checked button nothing is posted.
    if (key == key::Space && widget() && widget()->isEnabled() && !isChecked()) {
        setData(true);
        postAppEvent(event::Selected, true, {}, this);
    }
}
void RadioButton::handleEvent(int code, const Value& mp1, const Value& mp2) {
    if (code == event::Selected) {
        if (onSelected) onSelected(mp1.logical());
        return;
    }
    Window::handleEvent(code, mp1, mp2);
}

// ---------------------------------------------------------------------------------------------
// Single-line edit

namespace {
class LineEditWidget : public QLineEdit {
public:
    explicit LineEditWidget(SingleLineEdit* owner) : owner_(owner) {}

    // Whether the whole text fits into the edit, a little to spare: the edit then shows it at the
    // same place wherever the caret stands (its scrolling only moves a text wider than itself).
    bool showsWholeText() const {
        // A password edit always counts as not showing its whole text, so setFirstChar scrolls it.
        if (echoMode() != QLineEdit::Normal) return false;
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        const QRect contents =
            style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
        const int room = contents.width() - 2 * 2;  // the edit keeps 2 pixels free at either side
        // The extra 1 is for the caret. With 4 pixels to spare on top, a contents width of 100
        // leaves room 96, and text up to 91 pixels wide counts as fitting.
        const qreal used = QFontMetricsF(font()).horizontalAdvance(displayText()) + 1;
        return used + 4 <= room;
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The X11 selection paste would change the text behind the editing control's back.
        if (e->button() == Qt::MiddleButton && !owner_->nativeKeys()) return;
        QLineEdit::mouseReleaseEvent(e);
    }

private:
    SingleLineEdit* owner_;
};
}  // namespace

SingleLineEdit::SingleLineEdit(Window* parent, Point pos, Size size) : Window(parent) {
    auto* e = new LineEditWidget(this);
    e->setFrame(true);
    setPosAndSizeNoApply(pos, size);
    attach(e);
}

// The edit's attached widget, or null before attach. Every method below checks it before use.
QLineEdit* SingleLineEdit::lineEdit() const { return static_cast<QLineEdit*>(widget()); }

void SingleLineEdit::setText(std::string_view cp850) {
    if (auto* e = lineEdit()) e->setText(qs(cp850));
}
Bytes SingleLineEdit::text() const {
    auto* e = lineEdit();
    return e ? fromQs(e->text()) : Bytes();
}
void SingleLineEdit::setBufferLength(int n) {
    // A length of zero or less lifts the limit to 32767 characters.
    if (auto* e = lineEdit()) e->setMaxLength(n > 0 ? n : 32767);
}
int SingleLineEdit::bufferLength() const {
    auto* e = lineEdit();
    return e ? e->maxLength() : 0;
}
void SingleLineEdit::setEditable(bool on) {
    if (auto* e = lineEdit()) e->setReadOnly(!on);
}
bool SingleLineEdit::editable() const {
    auto* e = lineEdit();
    return e && !e->isReadOnly();
}
void SingleLineEdit::setPassword(bool on) {
    if (auto* e = lineEdit()) e->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}
void SingleLineEdit::setTabStop(bool on) {
    if (widget()) widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}
// Takes the same codes as a browse column: 2 right, 1 centre, anything else left. The text is
// always centred vertically.
void SingleLineEdit::setAlignment(int align) {
    if (auto* e = lineEdit())
        e->setAlignment(Qt::AlignVCenter | (align == 2   ? Qt::AlignRight
                                            : align == 1 ? Qt::AlignHCenter
                                                         : Qt::AlignLeft));
}
// Positions count from 1, and the end is exclusive. Both are clamped into 1..len+1, and the end is
// never below the start. For "abcdef", setMarked(2,5) selects "bcd" backwards, with the caret
// before "b".
void SingleLineEdit::setMarked(int start, int end) {
    auto* e = lineEdit();
    if (!e) return;
    const int len = int(e->text().size());
    start = std::clamp(start, 1, len + 1);
    end = std::clamp(end, start, len + 1);
    if (end > start) e->setSelection(end - 1, -(end - start));  // caret stays at the start
    else e->setCursorPosition(start - 1);
}
// Answers (start, end) counted from 1 with the end exclusive, whichever way the selection was
// made. With no selection, both equal the caret: a caret after "ab" gives (3,3).
std::pair<int, int> SingleLineEdit::queryMarked() const {
    auto* e = lineEdit();
    if (!e) return {1, 1};
    if (e->hasSelectedText()) {
        const int s = e->selectionStart();
        return {s + 1, s + int(e->selectionLength()) + 1};
    }
    const int c = e->cursorPosition();
    return {c + 1, c + 1};
}
// Unlike setMarked, the order is kept: the caret ends up at caret, and the anchor may lie after
// it. For example, setMarking(5,2) selects three characters backwards with the caret at 2.
void SingleLineEdit::setMarking(int anchor, int caret) {
    auto* e = lineEdit();
    if (!e) return;
    const int len = int(e->text().size());
    anchor = std::clamp(anchor, 1, len + 1);
    caret = std::clamp(caret, 1, len + 1);
    if (anchor == caret) e->setCursorPosition(caret - 1);
    else e->setSelection(anchor - 1, caret - anchor);
}
// Rebuilds the anchor from the selection: when the caret sits at the selection's start, the anchor
// is its end, otherwise its start. "bcd" selected backwards answers (5,2).
std::pair<int, int> SingleLineEdit::queryMarking() const {
    auto* e = lineEdit();
    if (!e) return {1, 1};
    const int caret = e->cursorPosition() + 1;
    if (!e->hasSelectedText()) return {caret, caret};
    const int s = e->selectionStart() + 1;
    const int en = s + int(e->selectionLength());
    return {caret == s ? en : s, caret};
}
void SingleLineEdit::setFirstChar(int pos) {
    auto* e = lineEdit();
    if (!e) return;
    // The mark is read first because moving the cursor below drops it. It is put back once the
    // scrolling is settled.
    const auto [s, en] = queryMarked();
    if (auto* w = dynamic_cast<LineEditWidget*>(e); w && w->showsWholeText()) {
        // Nothing to scroll: the caret goes where it was, the next paint shows the same text.
        setMarked(s, en);
        return;
    }
    // Coming from the end, the edit scrolls just far enough to show the position at its left edge.
    // (The native edit settles its scrolling when it paints.)
    e->setCursorPosition(int(e->text().size()));
    // Each repaint lets the edit settle its scroll offset before the next move. The caret
    // therefore reaches the position coming from the end of the text.
    e->repaint();
    e->setCursorPosition(std::max(0, pos - 1));
    e->repaint();
    setMarked(s, en);
    e->repaint();
}
void SingleLineEdit::copyMarked() {
    // Only a selection in an edit that shows its text is copied, so a password edit copies
    // nothing.
    if (auto* e = lineEdit(); e && e->hasSelectedText() && e->echoMode() == QLineEdit::Normal)
        QApplication::clipboard()->setText(e->selectedText());
}
void SingleLineEdit::setData() {
    if (!dataLink.get) return;
    const Value v = dataLink.get();
    // A value that is not text clears the edit instead of showing a converted value.
    setText(v.isText() ? v.text() : Bytes());
}
Value SingleLineEdit::getData() {
    Value v(text());
    if (dataLink.set) dataLink.set(v);
    return v;
}
void SingleLineEdit::keyboard(int key) {
    Window::keyboard(key);
    // Without nativeKeys_, the key gets only the base handling. Tab and Shift+Tab always stay with
    // the dialog.
    if (nativeKeys_ && key != key::Tab && key != key::ShiftTab) deliverNativeKey(key);
}

// ---------------------------------------------------------------------------------------------
// Multi-line edit

MultiLineEdit::MultiLineEdit(Window* parent, Point pos, Size size) : Window(parent) {
    auto* e = new QPlainTextEdit;
    setPosAndSizeNoApply(pos, size);
    attach(e);
}
void MultiLineEdit::setText(std::string_view cp850) {
    QString t = qs(cp850);
    // CR LF pairs become LF for the widget, and text() turns each LF back into CR LF, so the
    // program sees CR LF line ends.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (auto* e = static_cast<QPlainTextEdit*>(widget())) e->setPlainText(t);
}
Bytes MultiLineEdit::text() const {
    auto* e = static_cast<QPlainTextEdit*>(widget());
    if (!e) return {};
    QString t = e->toPlainText();
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return fromQs(t);
}
void MultiLineEdit::setEditable(bool on) {
    if (auto* e = static_cast<QPlainTextEdit*>(widget())) e->setReadOnly(!on);
}
void MultiLineEdit::setWordWrap(bool on) {
    if (auto* e = static_cast<QPlainTextEdit*>(widget()))
        e->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
void MultiLineEdit::setTabStop(bool on) {
    if (widget()) widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}
void MultiLineEdit::setData() {
    // Takes the value's text without checking its type, unlike SingleLineEdit::setData.
    if (dataLink.get) setText(dataLink.get().text());
}
Value MultiLineEdit::getData() {
    Value v(text());
    if (dataLink.set) dataLink.set(v);
    return v;
}
void MultiLineEdit::keyboard(int key) {
    Window::keyboard(key);
    // Unlike the single-line edit, every key except Tab and Shift+Tab goes to the widget.
    if (key != key::Tab && key != key::ShiftTab) deliverNativeKey(key);
}

// ---------------------------------------------------------------------------------------------
// List box

ListBox::ListBox(Window* parent, Point pos, Size size) : Window(parent) {
    auto* l = new QListWidget;
    // With no current row, Qt reports -1, so ItemMarked carries 0. Changes made through
    // setSelected are blocked and post nothing.
    QObject::connect(l, &QListWidget::currentRowChanged,
                     [this](int row) { postAppEvent(event::ItemMarked, row + 1, {}, this); });
    setPosAndSizeNoApply(pos, size);
    attach(l);
}
static QListWidget* lw(const Window* w) { return static_cast<QListWidget*>(w->widget()); }
// The new item's position from 1 is the count after appending.
int ListBox::addItem(std::string_view cp850) {
    lw(this)->addItem(qs(cp850));
    return lw(this)->count();
}
void ListBox::insertItem(int pos, std::string_view cp850) { lw(this)->insertItem(pos - 1, qs(cp850)); }
void ListBox::setItem(int pos, std::string_view cp850) {
    if (auto* it = lw(this)->item(pos - 1)) it->setText(qs(cp850));
}
// takeItem hands the item back to the caller, null for a position out of range, so it is deleted
// here.
void ListBox::delItem(int pos) { delete lw(this)->takeItem(pos - 1); }
void ListBox::clear() { lw(this)->clear(); }
int ListBox::count() const { return lw(this)->count(); }
Bytes ListBox::item(int pos) const {
    auto* it = lw(this)->item(pos - 1);
    return it ? fromQs(it->text()) : Bytes();
}
void ListBox::setSelected(int pos) {
    // The program's own choice is no user's move: no item-marked event.
    QSignalBlocker block(lw(this));
    // A position of zero or less clears both the selection and the current row.
    if (pos <= 0) {
        lw(this)->clearSelection();
        lw(this)->setCurrentRow(-1);
    } else {
        lw(this)->setCurrentRow(pos - 1);
    }
}
// selected() is the current row, 0 when there is none, whether highlighted or not. marked() also
// requires the current item to be selected.
int ListBox::selected() const { return lw(this)->currentRow() + 1; }
int ListBox::marked() const {
    const QListWidgetItem* it = lw(this)->currentItem();
    return it && it->isSelected() ? lw(this)->currentRow() + 1 : 0;
}
void ListBox::setTabStop(bool on) { widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }
void ListBox::keyboard(int key) {
    Window::keyboard(key);
    // Enter reports the current row only when there is one and a callback is set. The key is
    // consumed either way and never reaches the widget.
    if (key == key::Enter) {
        if (onItemSelected && selected() > 0) onItemSelected(selected());
        return;
    }
    if (key != key::Tab && key != key::ShiftTab) deliverNativeKey(key);
}
void ListBox::handleEvent(int code, const Value& mp1, const Value& mp2) {
    if (code == event::ItemMarked) {
        if (onItemMarked) onItemMarked(int(mp1.num()));
        return;
    }
    // A double click first gets the base handling and then reports the current row. Without a
    // callback or a current row, only the base handling runs.
    if (code == event::LbDblClick && onItemSelected && selected() > 0) {
        Window::handleEvent(code, mp1, mp2);
        onItemSelected(selected());
        return;
    }
    Window::handleEvent(code, mp1, mp2);
}

// ---------------------------------------------------------------------------------------------
// Drop-down list

static QComboBox* cb(const Window* w) { return static_cast<QComboBox*>(w->widget()); }

ComboBox::ComboBox(Window* parent, Point pos, Size size, bool editable) : Window(parent) {
    auto* c = new QComboBox;
    c->setEditable(editable);
    // activated fires for the user's choices. setSelected also blocks signals, so only those
    // choices post ItemSelected.
    QObject::connect(c, qOverload<int>(&QComboBox::activated),
                     [this](int i) { postAppEvent(event::ItemSelected, i + 1, {}, this); });
    setPosAndSizeNoApply(pos, size);
    attach(c);
}
QRect ComboBox::nativeRect(QRect r) const {
    // The combo keeps its own height: the requested height is cut to the widget's preferred
    // height, at least 20 pixels, but never more than requested. A 60-pixel request with a
    // 24-pixel size hint gives 24.
    const int h = std::min(r.height(), std::max(20, cb(this)->sizeHint().height()));
    return QRect(r.x(), r.y(), r.width(), h);
}
int ComboBox::addItem(std::string_view cp850) {
    cb(this)->addItem(qs(cp850));
    return cb(this)->count();
}
void ComboBox::clear() { cb(this)->clear(); }
int ComboBox::count() const { return cb(this)->count(); }
Bytes ComboBox::item(int pos) const { return fromQs(cb(this)->itemText(pos - 1)); }
void ComboBox::setSelected(int pos) {
    QSignalBlocker block(cb(this));
    cb(this)->setCurrentIndex(pos - 1);
}
int ComboBox::selected() const { return cb(this)->currentIndex() + 1; }
Bytes ComboBox::text() const { return fromQs(cb(this)->currentText()); }
void ComboBox::setText(std::string_view cp850) {
    // An editable box takes any text. A fixed one selects the matching item; when nothing matches,
    // findText's -1 leaves no item selected.
    if (cb(this)->isEditable()) cb(this)->setEditText(qs(cp850));
    else cb(this)->setCurrentIndex(cb(this)->findText(qs(cp850)));
}
void ComboBox::setTabStop(bool on) { widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }
void ComboBox::setData() {
    // The linked value is an item number counted from 1, the same as getData answers.
    if (dataLink.get) setSelected(int(dataLink.get().num()));
}
Value ComboBox::getData() {
    Value v(selected());
    if (dataLink.set) dataLink.set(v);
    return v;
}
void ComboBox::keyboard(int key) {
    Window::keyboard(key);
    if (key != key::Tab && key != key::ShiftTab) deliverNativeKey(key);
}
void ComboBox::handleEvent(int code, const Value& mp1, const Value& mp2) {
    if (code == event::ItemSelected) {
        if (onItemSelected) onItemSelected(int(mp1.num()));
        return;
    }
    Window::handleEvent(code, mp1, mp2);
}

// ---------------------------------------------------------------------------------------------
// Spin button

static QSpinBox* sb(const Window* w) { return static_cast<QSpinBox*>(w->widget()); }

SpinButton::SpinButton(Window* parent, Point pos, Size size) : Window(parent) {
    auto* s = new QSpinBox;
    // valueChanged fires for typing and for the arrows alike. setValue blocks it, so a value set
    // by the program posts nothing.
    QObject::connect(s, qOverload<int>(&QSpinBox::valueChanged),
                     [this](int v) { postAppEvent(event::Selected, v, {}, this); });
    setPosAndSizeNoApply(pos, size);
    attach(s);
}
void SpinButton::setRange(int lo, int hi) { sb(this)->setRange(lo, hi); }
void SpinButton::setValue(int v) {
    QSignalBlocker block(sb(this));
    sb(this)->setValue(v);
}
int SpinButton::value() const { return sb(this)->value(); }
void SpinButton::setTabStop(bool on) { widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }
void SpinButton::setData() {
    if (dataLink.get) setValue(int(dataLink.get().num()));
}
Value SpinButton::getData() {
    Value v(value());
    if (dataLink.set) dataLink.set(v);
    return v;
}
void SpinButton::keyboard(int key) {
    Window::keyboard(key);
    if (key != key::Tab && key != key::ShiftTab) deliverNativeKey(key);
}
void SpinButton::handleEvent(int code, const Value& mp1, const Value& mp2) {
    if (code == event::Selected) {
        if (onSelected) onSelected(int(mp1.num()));
        return;
    }
    Window::handleEvent(code, mp1, mp2);
}

// ---------------------------------------------------------------------------------------------
// Tree view

static QTreeWidget* tw(const Window* w) { return static_cast<QTreeWidget*>(w->widget()); }

TreeView::TreeView(Window* parent, Point pos, Size size) : Window(parent) {
    auto* t = new QTreeWidget;
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    // The invisible root is wrapped as root_. Every other item's wrapper is owned by items_ and
    // found from its Qt item through the address stored under Qt::UserRole.
    root_.reset(new TreeItem(this, t->invisibleRootItem()));
    // Posts ItemMarked with no data; handleEvent reads the current item when the event arrives. A
    // null current item posts nothing.
    QObject::connect(t, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
        if (cur) postAppEvent(event::ItemMarked, {}, {}, this);
    });
    // When an expanded image is set, the icon switches between it and image_. onItemExpanded then
    // runs at once, not through a posted event.
    auto expanded = [this](QTreeWidgetItem* qi, bool on) {
        TreeItem* i = wrap(qi);
        if (!i) return;
        if (i->expandedImage_) {
            const QImage img = resourceImage(on ? i->expandedImage_ : i->image_);
            if (!img.isNull()) qi->setIcon(0, QIcon(QPixmap::fromImage(img)));
        }
        if (onItemExpanded) onItemExpanded(i, on);
    };
    QObject::connect(t, &QTreeWidget::itemExpanded, [expanded](QTreeWidgetItem* qi) { expanded(qi, true); });
    QObject::connect(t, &QTreeWidget::itemCollapsed, [expanded](QTreeWidgetItem* qi) { expanded(qi, false); });
    setPosAndSizeNoApply(pos, size);
    attach(t);
}

TreeView::~TreeView() = default;

// The root is found by comparison; any other item by the wrapper address that addItem stored in
// column 0.
TreeItem* TreeView::wrap(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    if (item == root_->item_) return root_.get();
    return reinterpret_cast<TreeItem*>(item->data(0, Qt::UserRole).value<quintptr>());
}

void TreeView::drop(QTreeWidgetItem* item) {
    // Children are handled first. Each wrapper in the subtree is erased from items_, which
    // destroys it; the Qt items are left to the caller.
    for (int i = 0; i < item->childCount(); ++i) drop(item->child(i));
    std::erase_if(items_, [item](const std::unique_ptr<TreeItem>& t) { return t->item_ == item; });
}

TreeItem* TreeView::addItem(std::string_view caption, int image, int expandedImage, Value value) {
    return root_->addItem(caption, image, expandedImage, std::move(value));
}

void TreeView::clear() {
    // Clearing the widget deletes the Qt items, and emptying items_ deletes their wrappers. root_
    // stays.
    tw(this)->clear();
    items_.clear();
}

void TreeView::setMarked(TreeItem* item) {
    // Blocking signals keeps the program's choice from posting ItemMarked. A null item only
    // repaints.
    QSignalBlocker block(tw(this));
    if (item) tw(this)->setCurrentItem(item->item_);
    tw(this)->viewport()->update();
}

TreeItem* TreeView::marked() const { return wrap(tw(this)->currentItem()); }

void TreeView::setTabStop(bool on) { widget()->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }

void TreeView::keyboard(int key) {
    Window::keyboard(key);
    if (key == key::Enter) {
        // Enter reports the marked item and is consumed even without a callback or a marked item.
        if (onItemSelected && marked()) onItemSelected(marked());
        return;
    }
    if (key != key::Tab && key != key::ShiftTab) deliverNativeKey(key);
}

void TreeView::handleEvent(int code, const Value& mp1, const Value& mp2) {
    if (code == event::ItemMarked) {
        if (onItemMarked && marked()) onItemMarked(marked());
        return;
    }
    if (code == event::LbDblClick) {
        Window::handleEvent(code, mp1, mp2);
        if (onItemSelected && marked()) onItemSelected(marked());
        return;
    }
    Window::handleEvent(code, mp1, mp2);
}

TreeItem* TreeItem::addItem(std::string_view caption, int image, int expandedImage, Value v) {
    // addItem creates the Qt item and its wrapper and stores the wrapper's address on the Qt item
    // for wrap(). It sets an icon only for a non-zero image, gives the wrapper to the tree's
    // items_, and hangs the Qt item under this one, which owns it from then on.
    auto* qi = new QTreeWidgetItem(QStringList{qs(caption)});
    auto* t = new TreeItem(tree_, qi);
    t->value = std::move(v);
    t->image_ = image;
    t->expandedImage_ = expandedImage;
    qi->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(t)));
    if (image) {
        const QImage img = resourceImage(image);
        if (!img.isNull()) qi->setIcon(0, QIcon(QPixmap::fromImage(img)));
    }
    tree_->items_.emplace_back(t);
    item_->addChild(qi);
    return t;
}
void TreeItem::setCaption(std::string_view cp850) { item_->setText(0, qs(cp850)); }
Bytes TreeItem::caption() const { return fromQs(item_->text(0)); }
void TreeItem::setImages(int image, int expandedImage, int markedImage) {
    image_ = image;
    expandedImage_ = expandedImage;
    markedImage_ = markedImage;
    // The icon matches the current state: the expanded image for an expanded item when one is set,
    // otherwise image. markedImage is only stored.
    const QImage img = resourceImage(item_->isExpanded() && expandedImage ? expandedImage : image);
    if (!img.isNull()) item_->setIcon(0, QIcon(QPixmap::fromImage(img)));
}
void TreeItem::expand(bool on) { item_->setExpanded(on); }
bool TreeItem::isExpanded() const { return item_->isExpanded(); }
std::vector<TreeItem*> TreeItem::children() const {
    std::vector<TreeItem*> out;
    // Children are wrapped in their Qt order.
    for (int i = 0; i < item_->childCount(); ++i) out.push_back(tree_->wrap(item_->child(i)));
    return out;
}
TreeItem* TreeItem::parentItem() const {
    // The root has no parent. A top-level item's Qt parent is null, so its parent is the root.
    if (this == tree_->root_.get()) return nullptr;
    QTreeWidgetItem* p = item_->parent();
    return p ? tree_->wrap(p) : tree_->root_.get();
}
void TreeItem::remove() {
    if (this == tree_->root_.get()) return;
    // The Qt item and the tree are copied to locals first because drop() destroys this wrapper.
    // Deleting the Qt item afterwards also takes it out of its parent.
    QTreeWidgetItem* qi = item_;
    TreeView* tree = tree_;
    tree->drop(qi);  // deletes this
    delete qi;
}

// ---------------------------------------------------------------------------------------------
// Paint box

namespace {
class PaintWidget : public QWidget {
public:
    explicit PaintWidget(PaintBox* owner) : owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // Without an onPaint callback, the widget paints nothing.
        if (!owner_->onPaint) return;
        QPainter p(this);
        owner_->onPaint(p, Size{width(), height()});
    }

private:
    PaintBox* owner_;
};
}  // namespace

PaintBox::PaintBox(Window* parent, Point pos, Size size) : Window(parent) {
    auto* w = new PaintWidget(this);
    setPosAndSizeNoApply(pos, size);
    attach(w);
}
// repaintNow paints at once, while update only schedules a paint for the event loop.
void PaintBox::repaintNow() {
    if (widget()) widget()->repaint();
}
void PaintBox::update() {
    if (widget()) widget()->update();
}

void processPaintEvents() {
    // Runs pending events except user input, so scheduled paints are drawn without keys or mouse
    // input being handled.
    if (qApp) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace korvan::ui
