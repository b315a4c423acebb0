// Which window a message box, a file dialog and a modal dialog stand in front of (their transient
// parent for the window manager): the window that opened them, which is the modal window running
// whenever the owner the caller names is blocked by it.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::ui;

namespace {

// A dialog of the program, shown; modal ones block every other window.
std::unique_ptr<Dialog> shown(std::string_view title, Window* owner, Point pos, int modal) {
    auto d = std::make_unique<Dialog>(nullptr, owner, pos, Size{400, 200});
    d->setTitle(title);
    d->setModalState(modal);
    d->show();
    return d;
}

QWindow* transientParentOf(const QWidget* w) {
    return w && w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
}

}  // namespace

// The backup dialog runs over the main window and asks for its target naming the main window; the
// print's progress window runs over the list's dialog and asks for the PDF file naming the main
// window: each time the box or dialog stands in front of the modal window that runs.
TEST(Stacking, ABoxOrFileDialogStandsInFrontOfTheModalWindowRunning) {
    auto main = shown(" Didavero ", nullptr, {0, 0}, modal::Modeless);
    struct Case {
        const char* name;
        Window* owner;
        Bytes front;
    };
    auto ask = [](TestDriver& driver, const Case& c) {
        SCOPED_TRACE(c.name);
        driver.answerMessageBox(mb::IdOk);
        driver.answerFileDialog(std::nullopt);
        messageBox(c.owner, "Text", "Titel");
        fileSaveDialog(c.owner, FileDialogRequest{});
        ASSERT_GE(driver.shownOver().size(), 2u);
        EXPECT_EQ(driver.shownOver()[driver.shownOver().size() - 2], c.front) << "message box";
        EXPECT_EQ(driver.shownOver().back(), c.front) << "file dialog";
    };

    TestDriver driver;
    // Nothing modal runs: the owner's window; without one the window the user works in, or the
    // desktop.
    QApplication::setActiveWindow(nullptr);
    for (const Case& c : {Case{"main window", main.get(), " Didavero "}, Case{"no owner", nullptr, ""}}) ask(driver, c);
    QApplication::setActiveWindow(main->widget());
    ask(driver, Case{"no owner, the main window active", nullptr, " Didavero "});

    auto backup = shown("Datensicherung: ", main.get(), {300, 300}, modal::AppModal);
    for (const Case& c : {Case{"main window named", main.get(), "Datensicherung: "},
                          Case{"the dialog itself", backup.get(), "Datensicherung: "},
                          Case{"a control of it", backup->drawingArea(), "Datensicherung: "},
                          Case{"no owner", nullptr, "Datensicherung: "}})
        ask(driver, c);

    // A window opened inside the modal one runs innermost.
    auto list = shown("Didavero  Bestands Liste", main.get(), {100, 100}, modal::AppModal);
    auto printing = shown(" Listen Druck:", list.get(), {350, 350}, modal::AppModal);
    for (const Case& c : {Case{"main window named", main.get(), " Listen Druck:"},
                          Case{"the list's dialog named", list.get(), " Listen Druck:"},
                          Case{"the outer modal dialog named", backup.get(), " Listen Druck:"},
                          Case{"no owner", nullptr, " Listen Druck:"}})
        ask(driver, c);

    printing->hide();
    list->hide();
    backup->hide();
    ask(driver, Case{"all modal windows gone", main.get(), " Didavero "});
}

// A modal dialog named after a window a modal dialog blocks stands in front of the blocking one;
// a window that only shows what goes on (modeless) stays with its owner.
TEST(Stacking, AModalDialogOpenedOverAnotherStandsInFrontOfIt) {
    auto main = shown(" Didavero ", nullptr, {0, 0}, modal::Modeless);
    auto backup = shown("Datensicherung: ", main.get(), {300, 300}, modal::AppModal);
    auto inner = shown("Ordner", main.get(), {320, 320}, modal::AppModal);
    EXPECT_EQ(transientParentOf(inner->widget()), backup->widget()->windowHandle());
    auto progress = shown(" Fortschritt", main.get(), {330, 330}, modal::Modeless);
    EXPECT_EQ(transientParentOf(progress->widget()), main->widget()->windowHandle());
    inner->hide();
    backup->hide();
    auto alone = shown("Summen Ermittlung:", main.get(), {340, 340}, modal::AppModal);
    EXPECT_EQ(transientParentOf(alone->widget()), main->widget()->windowHandle());
}

// The shown box and file dialog (no driver): their parent is the modal window running; the box
// still stands centred over the owner named, as the program places it.
TEST(Stacking, TheShownBoxAndFileDialogHaveTheRunningModalWindowAsParent) {
    auto main = shown(" Didavero ", nullptr, {0, 0}, modal::Modeless);
    main->setPosAndSize({0, 0}, {1000, 700});
    auto backup = shown("Datensicherung: ", main.get(), {20, 20}, modal::AppModal);
    const bool allowed = TestDriver::allowShownDialogsOffscreen(true);

    QWidget* boxParent = nullptr;
    QWindow* boxTransient = nullptr;
    QPoint boxCentre;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        boxParent = box->parentWidget();
        boxTransient = transientParentOf(box);
        boxCentre = box->geometry().center();
        box->close();
    });
    messageBox(main.get(), cp(u8"Die PDF-Datei kann nicht geschrieben werden"), "Drucken in PDF-Datei", mb::Ok);
    EXPECT_EQ(boxParent, backup->widget());
    EXPECT_EQ(boxTransient, backup->widget()->windowHandle());
    const QPoint mainCentre = main->widget()->frameGeometry().center();
    EXPECT_LE((boxCentre - mainCentre).manhattanLength(), 30) << "centred over the main window named";

    QWidget* dialogParent = nullptr;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dialogParent = dlg->parentWidget();
        dlg->reject();
    });
    FileDialogRequest req;
    req.save = true;
    req.title = "Didavero-Datensicherung nach:";
    EXPECT_EQ(fileSaveDialog(main.get(), req), std::nullopt);
    EXPECT_EQ(dialogParent, backup->widget());
    TestDriver::allowShownDialogsOffscreen(allowed);
}
