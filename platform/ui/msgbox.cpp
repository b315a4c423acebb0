#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyleOptionButton>
#include <algorithm>

#include "platform/core/codepage.h"
#include "platform/ui/inputinternal.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

namespace korvan::ui {

std::vector<int> messageBoxAnswers(int style) {
    switch (style & 15) {
    case mb::OkCancel: return {mb::IdOk, mb::IdCancel};
    case mb::AbortRetryIgnore: return {mb::IdAbort, mb::IdRetry, mb::IdIgnore};
    case mb::YesNoCancel: return {mb::IdYes, mb::IdNo, mb::IdCancel};
    case mb::YesNo: return {mb::IdYes, mb::IdNo};
    case mb::RetryCancel: return {mb::IdRetry, mb::IdCancel};
    default: return {mb::IdOk};
    }
}

int messageBoxEscapeAnswer(int style) {
    const auto a = messageBoxAnswers(style);
    if (std::find(a.begin(), a.end(), mb::IdCancel) != a.end()) return mb::IdCancel;
    if (a.size() == 1) return mb::IdOk;
    // A question without Cancel is declined by Esc, as every yes/no box of the program.
    if (std::find(a.begin(), a.end(), mb::IdNo) != a.end()) return mb::IdNo;
    return 0;
}

int messageBoxDefaultAnswer(int style) {
    const auto a = messageBoxAnswers(style);
    size_t i = 0;
    if (style & mb::DefButton3) i = 2;
    else if (style & mb::DefButton2) i = 1;
    return i < a.size() ? a[i] : a.front();
}

namespace {

// The captions of the buttons and the letter each answers to (underlined), as the system's boxes
// have them.
struct AnswerButton {
    int answer;
    const char* caption;
    char letter;  // 0: none
};
constexpr AnswerButton kAnswerButtons[] = {
    {mb::IdOk, "OK", 0},
    {mb::IdCancel, "Abbrechen", 0},
    {mb::IdAbort, "Abbrechen", 'A'},
    {mb::IdRetry, "Wiederholen", 'W'},
    {mb::IdIgnore, "Ignorieren", 'I'},
    {mb::IdYes, "Ja", 'J'},
    {mb::IdNo, "Nein", 'N'},
};

const AnswerButton* answerButton(int answer) {
    for (const AnswerButton& b : kAnswerButtons)
        if (b.answer == answer) return &b;
    return nullptr;
}

}  // namespace

int messageBoxKeyAnswer(int style, int key) {
    if (key == key::Enter) return messageBoxDefaultAnswer(style);
    if (key == key::Esc) return messageBoxEscapeAnswer(style);
    for (int a : messageBoxAnswers(style)) {
        const AnswerButton* b = answerButton(a);
        if (!b || !b->letter) continue;
        if (key == b->letter || key == b->letter + ('a' - 'A') || key == key::altChar(b->letter)) return a;
    }
    return 0;
}

namespace {

QPoint centredFramePos(const QRect& over, QSize frame) {
    return {over.x() + (over.width() - frame.width()) / 2, over.y() + (over.height() - frame.height()) / 2};
}

// The frame the window manager draws around the program's windows, as a window already on the
// screen shows it (a window about to be shown has none yet); the program's frame rule without one.
QMargins frameMarginsOf(const QWidget* shown) {
    if (shown && shown->isVisible()) {
        const QRect f = shown->frameGeometry();
        const QRect g = shown->geometry();
        const QMargins m(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
        if (!m.isNull()) return m;
    }
    return QMargins(kFrameBorder, kFrameBorder + kTitleBar, kFrameBorder, kFrameBorder);
}

// The keys still queued reach the dialog once its own loop runs (one of them may answer it), and
// before anything the window system delivers later (posted events go first).
void handQueuedKeysOnceRunning(QDialog* dlg) {
    QMetaObject::invokeMethod(
        dlg, [dlg] { handQueuedKeysTo(dlg); }, Qt::QueuedConnection);
}

// A toolkit dialog run by the program: the keys typed since the event that brought it up are its
// own, and when it ends the keyboard goes back to the window that had it before it showed
// (handOverKeyboardAround), so that the keys typed right after its answer reach the program.
template <class Base>
class KeyedDialog : public Base {
public:
    using Base::Base;
    void setVisible(bool visible) override {
        if (visible == this->isVisible()) {
            Base::setVisible(visible);
            return;
        }
        if (visible) {
            QWidget* active = QApplication::activeWindow();
            hadKeyboard_ = active != this ? active : nullptr;
            Base::setVisible(true);
            handQueuedKeysOnceRunning(this);
            return;
        }
        handOverKeyboardAround(this, hadKeyboard_.data(), [this] { Base::setVisible(false); });
    }

private:
    QPointer<QWidget> hadKeyboard_;
};

// A button of a message box: its caption as the program gives it ("Ja"), drawn with the letter
// that answers the box underlined, as the system's boxes show it.
class LetterButton : public QPushButton {
public:
    LetterButton(const QString& caption, char letter) : QPushButton(caption), letter_(letter) {}

protected:
    void initStyleOption(QStyleOptionButton* option) const override {
        QPushButton::initStyleOption(option);
        QString shown = text();
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        const qsizetype at = letter_ ? shown.indexOf(QLatin1Char(letter_), 0, Qt::CaseInsensitive) : -1;
        if (at >= 0) shown.insert(at, QLatin1Char('&'));
        option->text = shown;
    }

private:
    char letter_;
};

// A message box that stands centred over its owner's frame by its own frame, as the program's
// dialogs do, or centred on the desktop without an owner; never off the screen where it fits on it.
// (Qt's own placement guesses the frame and leaves the box some 20 pixels above the middle.) It
// stands in front of its parent, which need not be its owner (frontWindowFor).
class PlacedMessageBox : public KeyedDialog<QMessageBox> {
public:
    PlacedMessageBox(QWidget* parent, QWidget* owner, int style)
        : KeyedDialog<QMessageBox>(parent), owner_(owner), style_(style) {}
    void addAnswer(QPushButton* button, int answer) { answers_.emplace_back(button, answer); }
    // The answer of the button that was pressed, 0 when none was.
    int answer() const {
        for (const auto& [button, a] : answers_)
            if (clickedButton() == button) return a;
        return 0;
    }

protected:
    // A button's letter answers at once, also when it was typed before the box showed; the keys
    // typed after it are the program's again.
    // (Enter, Esc, Tab and Space stay the toolkit's: they follow the focus.)
    void keyPressEvent(QKeyEvent* e) override {
        const int code = keyCodeFromQt(e->key(), e->modifiers(), e->text());
        const int answer = code == key::Enter || code == key::Esc ? 0 : messageBoxKeyAnswer(style_, code);
        for (auto& [button, a] : answers_)
            if (answer != 0 && a == answer && button->isEnabled()) {
                button->click();
                return;
            }
        QMessageBox::keyPressEvent(e);
    }

    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);  // the box takes its final size here
        if (e->spontaneous()) return;
        const QWidget* owner = owner_.data();
        QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        const QRect desk = screen ? screen->geometry() : QRect(QPoint(0, 0), QSize(1024, 768));
        const QRect over = owner && owner->isVisible() ? owner->frameGeometry() : desk;
        const QMargins m = frameMarginsOf(owner && owner->isVisible() ? owner : QApplication::activeWindow());
        const QSize frame = size().grownBy(m);
        QPoint p = centredFramePos(over, frame);
        if (frame.width() <= desk.width()) p.setX(std::clamp(p.x(), desk.left(), desk.right() + 1 - frame.width()));
        if (frame.height() <= desk.height()) p.setY(std::clamp(p.y(), desk.top(), desk.bottom() + 1 - frame.height()));
        // The box is made already: a move places its client part, with the frame Qt knows of
        // (none before the window manager drew it) around it.
        const QPoint client = p + QPoint(m.left(), m.top());
        move(client - (geometry().topLeft() - pos()));
    }

private:
    QPointer<QWidget> owner_;
    int style_;
    std::vector<std::pair<QPushButton*, int>> answers_;
};

using KeyedFileDialog = KeyedDialog<QFileDialog>;

}  // namespace

// The window a box or file dialog stands in front of: see frontWindowFor; one asked for without an
// owner while no modal window runs, in front of the window the user works in, which asked for it.
static QWidget* frontOf(const Window* owner) {
    QWidget* front = frontWindowFor(owner);
    return front || owner || !qApp ? front : QApplication::activeWindow();
}

// The title of the window a box or file dialog stands in front of, for the test driver.
static Bytes titleOf(const QWidget* front) {
    if (!front) return {};
    if (const auto* d = dynamic_cast<const Dialog*>(Window::fromWidget(front))) return d->title();
    return fromQs(front->windowTitle());
}

int messageBox(Window* owner, std::string_view text, std::string_view title, int style) {
    QWidget* front = frontOf(owner);
    if (TestDriver* d = TestDriver::active()) {
        d->noteShownOver(titleOf(front));
        return d->takeMessageAnswer(text, title, style);
    }
    if (!qApp) return messageBoxDefaultAnswer(style);
    TestDriver::checkMayShow("message box \"" + narrowUtf8(cp850ToUtf8(title)) + "\" (\"" +
                             narrowUtf8(cp850ToUtf8(text)) + "\")");

    QString body = qs(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QChar('\r'), QChar('\n'));
    QWidget* placeOver = owner && owner->widget() ? owner->widget()->window() : nullptr;
    PlacedMessageBox box(front, placeOver, style);
    box.setWindowTitle(qs(title));
    // Texts are the program's own or carry user data (search texts, file names): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(body);
    box.setWindowModality(Qt::ApplicationModal);
    switch (style & 0xF0) {
    case mb::IconStop: box.setIcon(QMessageBox::Critical); break;
    case mb::IconQuestion: box.setIcon(QMessageBox::Question); break;
    case mb::IconWarning: box.setIcon(QMessageBox::Warning); break;
    case mb::IconInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    const auto answers = messageBoxAnswers(style);
    const int escape = messageBoxEscapeAnswer(style);
    const int def = messageBoxDefaultAnswer(style);
    for (int a : answers) {
        // Only the escape answer gets the reject role, so Esc and the close button give exactly it.
        auto role = a == escape ? QMessageBox::RejectRole : QMessageBox::ActionRole;
        const AnswerButton* shown = answerButton(a);
        auto* b = new LetterButton(QString::fromLatin1(shown ? shown->caption : "?"), shown ? shown->letter : 0);
        box.addButton(b, role);
        box.addAnswer(b, a);
        if (a == def) box.setDefaultButton(b);
        if (a == escape) box.setEscapeButton(b);
    }
    if (style & mb::Foreground) {
        box.raise();
        box.activateWindow();
    }
    const InputMark opened = inputMark();
    box.exec();
    windowEnded(opened);
    if (const int a = box.answer()) return a;
    return escape ? escape : def;
}

static std::optional<std::string> fileDialog(Window* owner, FileDialogRequest req, bool save) {
    req.save = save;
    QWidget* front = frontOf(owner);
    if (TestDriver* d = TestDriver::active()) {
        d->noteShownOver(titleOf(front));
        return d->takeFileAnswer(req);
    }
    if (!qApp) return std::nullopt;
    TestDriver::checkMayShow("file dialog \"" + narrowUtf8(cp850ToUtf8(req.title)) + "\"");
    const QString keep = QDir::currentPath();
    KeyedFileDialog dlg(front, qs(req.title), QString::fromStdString(req.folder));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters;
    for (const auto& m : req.masks) {
        QStringList pats;
        for (const auto& p : m.patterns) {
            const QString q = QString::fromStdString(p);
            pats << q;
            if (q.toLower() != q) pats << q.toLower();
            if (q.toUpper() != q) pats << q.toUpper();
        }
        pats.removeDuplicates();
        filters << (qs(m.description) + QStringLiteral(" (") + pats.join(QLatin1Char(' ')) + QStringLiteral(")"));
    }
    if (!filters.isEmpty()) dlg.setNameFilters(filters);
    if (!req.proposedName.empty()) dlg.selectFile(QString::fromStdString(req.proposedName));
    std::optional<std::string> result;
    const InputMark opened = inputMark();
    const bool accepted = dlg.exec() == QDialog::Accepted;
    windowEnded(opened);
    if (accepted && !dlg.selectedFiles().isEmpty()) result = dlg.selectedFiles().first().toStdString();
    QDir::setCurrent(keep);
    return result;
}

std::optional<std::string> fileOpenDialog(Window* owner, const FileDialogRequest& req) {
    return fileDialog(owner, req, false);
}

std::optional<std::string> fileSaveDialog(Window* owner, const FileDialogRequest& req) {
    return fileDialog(owner, req, true);
}

}  // namespace korvan::ui
