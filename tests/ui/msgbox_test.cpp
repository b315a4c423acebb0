/*
 * Tests the message box, file dialogs, sounds and clipboard in two modes. With a TestDriver in
 * scope, calls take queued answers, are recorded for inspection, and throw DriverError rather than
 * wait for input. Without one, the real Qt dialog is shown: a zero-delay QTimer set up before the
 * call fires inside the dialog's modal loop, finds the dialog through activeModalWidget, and acts
 * on it. Every shown test turns on allowShownDialogsOffscreen first and restores the previous
 * value at the end, so the flag does not leak into later tests.
 */
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/sound.h"
#include "platform/ui/style.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::ui;

// The style is a sum of flags. Its low value picks the buttons. 256 and 512 make the second or
// third button the default. The icon values (32, 48, 64) and 65536 leave the answers alone. For
// example, 4+32+256 gives Yes/No {6, 7}, and 256 moves the default to the second button, so the
// default is 7.
TEST(MessageBox, StylesGiveTheirButtonsEscapeAndDefaultAnswers) {
    struct Case {
        int style;
        std::vector<int> answers;
        int escape;
        int def;
    };
    // An escape answer of 0 means Esc answers nothing, as for style 2 with its three buttons.
    const Case cases[] = {
        {0, {1}, 1, 1},
        {1, {1, 2}, 2, 1},
        {2, {3, 4, 5}, 0, 3},
        {3, {6, 7, 2}, 2, 6},
        {4, {6, 7}, 7, 6},  // a yes/no question: Esc declines it
        {5, {4, 2}, 2, 4},
        {4 + 32 + 256, {6, 7}, 7, 7},        // Yes/No, question, No the default
        {3 + 512 + 65536, {6, 7, 2}, 2, 2},  // third button default, foreground
        {65536 + 32, {1}, 1, 1},             // 65568: question in the foreground
        {65536 + 64 + 1, {1, 2}, 2, 1},
        {2 + 48 + 256, {3, 4, 5}, 0, 4},
    };
    for (const auto& c : cases) {
        // Each expectation streams the style so a failure names the case.
        EXPECT_EQ(messageBoxAnswers(c.style), c.answers) << c.style;
        EXPECT_EQ(messageBoxEscapeAnswer(c.style), c.escape) << c.style;
        EXPECT_EQ(messageBoxDefaultAnswer(c.style), c.def) << c.style;
    }
}

namespace {
// Clicks Yes on the box if it is still open (a box that ignored a key would wait for ever).
void yesIfOpen(QMessageBox* box) {
    // The QPointer becomes null once the box is destroyed, so a box that already answered is not
    // touched. If the box ignored the earlier key, clicking Yes ends it with IdYes, which fails
    // the expectation instead of blocking the test.
    QTimer::singleShot(0, [box = QPointer<QMessageBox>(box)] {
        if (box && box->isVisible())
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QLatin1String("Ja")) b->click();
    });
}
}  // namespace

// The real box (no driver): keys and buttons give the Windows answer codes.
TEST(MessageBox, TheShownBoxAnswersWithTheWindowsCodes) {
    struct Case {
        int style;
        std::function<void(QMessageBox*)> act;
        int answer;
    };
    auto press = [](int qtKey) {
        return [qtKey](QMessageBox* box) {
            // The key goes to the focused button as real typing would, and falls back to the box
            // when nothing has focus.
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QKeyEvent ev(QEvent::KeyPress, qtKey, Qt::NoModifier);
            QApplication::sendEvent(target, &ev);
        };
    };
    // This is used only where the expected answer is not Yes, so the fallback click can only turn
    // a missed key into a failure.
    auto pressThenYes = [press](int qtKey) {
        return [press, qtKey](QMessageBox* box) {
            press(qtKey)(box);
            yesIfOpen(box);
        };
    };
    // Captions are matched exactly against the German texts the box shows.
    auto click = [](const char* caption) {
        return [caption](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QLatin1String(caption)) b->click();
        };
    };
    const Case cases[] = {
        {mb::YesNoCancel, press(Qt::Key_Escape), mb::IdCancel},
        {mb::OkCancel, press(Qt::Key_Escape), mb::IdCancel},
        {mb::Ok, press(Qt::Key_Escape), mb::IdOk},
        {mb::YesNo | mb::DefButton2, press(Qt::Key_Return), mb::IdNo},
        {mb::YesNo, press(Qt::Key_Return), mb::IdYes},
        {mb::YesNo, click("Nein"), mb::IdNo},
        {mb::AbortRetryIgnore, click("Ignorieren"), mb::IdIgnore},
        {mb::RetryCancel, click("Wiederholen"), mb::IdRetry},
        {mb::YesNoCancel | mb::IconQuestion, [](QMessageBox* box) { box->close(); }, mb::IdCancel},
        // A yes/no question answers No to Esc and to its close button, whatever its default.
        {mb::YesNo | mb::IconInformation, pressThenYes(Qt::Key_Escape), mb::IdNo},
        {mb::YesNo | mb::DefButton2, pressThenYes(Qt::Key_Escape), mb::IdNo},
        {mb::YesNo,
         [](QMessageBox* box) {
             // Closing through the window's close path must answer No for a yes/no box; the Yes
             // fallback exposes a box that stayed open.
             box->close();
             yesIfOpen(box);
         },
         mb::IdNo},
    };
    // Keeps the previous setting so it can be restored after the loop.
    const bool allowed = TestDriver::allowShownDialogsOffscreen(true);
    for (const auto& c : cases) {
        QString shownTitle;
        QString shownText;
        // The timer is armed before messageBox starts its modal loop, so it fires while the box is
        // the active modal widget. The captured strings are read only after messageBox returns.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shownTitle = box->windowTitle();
            shownText = box->text();
            c.act(box);
        });
        // The text passes a carriage return between the sentences; the shown text must have a line
        // feed there and the umlaut intact.
        EXPECT_EQ(messageBox(nullptr, cp(u8"Datei fehlt!\rBitte prüfen."), cp(u8"Artikel Suche:"), c.style), c.answer)
            << c.style;
        EXPECT_EQ(shownTitle, QString::fromUtf8("Artikel Suche:"));
        EXPECT_EQ(shownText, QString::fromUtf8(u8"Datei fehlt!\nBitte prüfen."));
    }
    TestDriver::allowShownDialogsOffscreen(allowed);
}

// Every button answers to its underlined letter, in either case and with Alt, as the system's
// boxes do; OK and the cancel button have none. Enter gives the default button, Esc the escape answer.
TEST(MessageBox, ButtonsAnswerToTheirLetters) {
    // messageBoxKeyAnswer maps a style and a key code to an answer code, or 0 when no button takes
    // the key.
    struct Case {
        int style;
        int key;
        int answer;
    };
    // A code one past Alt+N gives 0, so letters must match exactly. OK and the cancel button never
    // answer to a letter, only to Enter or Esc.
    const Case cases[] = {
        {mb::YesNo, 'j', mb::IdYes},
        {mb::YesNo, 'J', mb::IdYes},
        {mb::YesNo, key::altChar('j'), mb::IdYes},
        {mb::YesNo, 'n', mb::IdNo},
        {mb::YesNo | mb::DefButton2, 'N', mb::IdNo},
        {mb::YesNo | mb::DefButton2, key::Enter, mb::IdNo},
        {mb::YesNo, key::Esc, mb::IdNo},
        {mb::YesNo, 'a', 0},
        {mb::YesNo, key::altChar('n') + 1, 0},
        {mb::YesNoCancel, 'n', mb::IdNo},
        {mb::YesNoCancel, 'a', 0},  // the cancel button's "Abbrechen" has no letter
        {mb::YesNoCancel, key::Esc, mb::IdCancel},
        {mb::AbortRetryIgnore, 'a', mb::IdAbort},
        {mb::AbortRetryIgnore, 'W', mb::IdRetry},
        {mb::AbortRetryIgnore, 'i', mb::IdIgnore},
        {mb::AbortRetryIgnore, key::Esc, 0},
        {mb::RetryCancel, 'w', mb::IdRetry},
        {mb::RetryCancel, 'j', 0},
        {mb::OkCancel, 'o', 0},
        {mb::Ok, key::Enter, mb::IdOk},
        {mb::Ok, 'j', 0},
    };
    // Both the style and the key are streamed so a failure shows which pair went wrong.
    for (const Case& c : cases) EXPECT_EQ(messageBoxKeyAnswer(c.style, c.key), c.answer) << c.style << " key " << c.key;
}

// A box without a queued answer takes the keys typed for it, as the shown box does: those up to
// the first that answers it, however soon after the key that brought it up; what was typed after
// that key is the next window's.
TEST(MessageBox, TheDriversBoxTakesTheKeysTypedForIt) {
    struct Case {
        const char* name;
        int style;
        std::string typed;
        int answer;
        // Example: "n4002\r" answers No with the 'n'. The scanned digits and Enter stay queued for
        // the window below.
        std::vector<int> left;  // the keys that stay queued
    };
    const Case cases[] = {
        {"N, then a scan", mb::YesNo | mb::IconQuestion, "n4002\r", mb::IdNo, {'4', '0', '0', '2', key::Enter}},
        {"J", mb::YesNoCancel, "J", mb::IdYes, {}},
        {"a key without a button, then Enter", mb::YesNo | mb::DefButton2, "x\r7", mb::IdNo, {'7'}},
        {"W", mb::RetryCancel, "w\r", mb::IdRetry, {key::Enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh driver, so exactly one message is recorded per case.
        TestDriver driver;
        // A zero gap queues every key at once, so the box must pick its keys out of a queue that
        // already holds what came later.
        driver.setKeyGap(0);
        // The unsigned char cast keeps bytes above 127 from becoming negative key codes; a
        // carriage return stands for Enter.
        for (char ch : c.typed) driver.key(ch == '\r' ? key::Enter : int(static_cast<unsigned char>(ch)));
        EXPECT_EQ(messageBox(nullptr, cp(u8"Wollen Sie alle gezählten Bestandswerte auf Null setzen?"),
                             cp(u8"Bestände löschen:"), c.style),
                  c.answer);
        ASSERT_EQ(driver.messages().size(), 1u);
        EXPECT_EQ(driver.messages()[0].answer, c.answer);
        std::vector<int> left;
        // A timed wait of 1 drains the queue and returns code None once it is empty. Only key
        // events are collected.
        for (Event ev = appEvent(1); ev.code != event::None; ev = appEvent(1))
            if (ev.isKey()) left.push_back(ev.key());
        EXPECT_EQ(left, c.left);
    }
    // Keys that answer nothing leave the box without an answer: the test is told.
    TestDriver driver;
    // Neither 'x' nor 'y' is a letter of Yes or No, and no answer is queued, so the box cannot
    // end.
    driver.type("xy");
    EXPECT_THROW(messageBox(nullptr, "Programm beenden?", "Programm Ende:", mb::YesNo), DriverError);
}

// The shown box: a button's letter typed before the box showed (queued while the key that brought
// it up was handled) answers it, and the keys typed after the letter reach the window below. The
// captions stay as given; only their letter is drawn underlined.
TEST(MessageBox, TheShownBoxAnswersToLettersTypedBeforeItShows) {
    struct Case {
        int style;
        std::vector<std::pair<int, QString>> keys;
        int answer;
    };
    const Case cases[] = {
        {mb::YesNo | mb::IconQuestion, {{Qt::Key_J, "j"}}, mb::IdYes},
        {mb::YesNo | mb::IconQuestion, {{Qt::Key_N, "N"}}, mb::IdNo},
        {mb::YesNoCancel | mb::IconQuestion, {{Qt::Key_X, "x"}, {Qt::Key_N, "n"}}, mb::IdNo},
        {mb::AbortRetryIgnore, {{Qt::Key_I, "i"}}, mb::IdIgnore},
        {mb::AbortRetryIgnore, {{Qt::Key_A, "a"}}, mb::IdAbort},
        {mb::RetryCancel, {{Qt::Key_W, "w"}}, mb::IdRetry},
    };
    const bool allowed = TestDriver::allowShownDialogsOffscreen(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Each case gets its own main dialog with a focused field, the window that should receive
        // the keys left over.
        Dialog main(nullptr, nullptr, {0, 0}, {600, 400});
        auto* field = new SingleLineEdit(main.drawingArea(), {10, 10}, {200, 20});
        main.show();
        field->setFocus();
        // Pending focus and show events are handled first, so only the typed keys are queued.
        QCoreApplication::processEvents();
        while (pendingEvents() > 0) handleEvent(appEvent(1));
        auto keys = c.keys;
        // A '7' follows every key list. It must reach the field after the box is answered, which
        // proves the box stopped at its letter.
        keys.emplace_back(Qt::Key_7, "7");
        for (const auto& [k, text] : keys) {
            // An uppercase text is sent with Shift, as a real keyboard produces it.
            QKeyEvent press(QEvent::KeyPress, k, text.at(0).isUpper() ? Qt::ShiftModifier : Qt::NoModifier, text);
            QApplication::sendEvent(field->lineEdit(), &press);
        }
        QStringList captions;
        bool timedOut = false;
        // Reads the captions once the box is up, before the queued letter answers it.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                for (QAbstractButton* b : box->buttons()) captions << b->text();
        });
        // If the box is still open after 3000 ms it is closed and timedOut is set, so a box that
        // ignored its letter fails the test instead of hanging.
        QTimer::singleShot(3000, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                timedOut = true;
                box->close();
            }
        });
        EXPECT_EQ(messageBox(&main, "Programm beenden?", "Programm Ende:", c.style), c.answer);
        EXPECT_FALSE(timedOut);
        // A caption must hold no ampersand; the letter is shown underlined without a mnemonic
        // marker in the text.
        for (const QString& caption : captions)
            EXPECT_FALSE(caption.contains(QLatin1Char('&'))) << caption.toStdString();
        // The shown box must have exactly as many buttons as messageBoxAnswers lists for the
        // style.
        EXPECT_EQ(captions.size(), qsizetype(messageBoxAnswers(c.style).size()));
        // Handling the rest of the queue must leave only "7" in the field, so the answering letter
        // never reached it.
        for (Event ev = appEvent(1); ev.code != event::None; ev = appEvent(1)) handleEvent(ev);
        EXPECT_EQ(field->text(), "7");
    }
    TestDriver::allowShownDialogsOffscreen(allowed);
}

// A text that looks like markup (a search text typed by the user) is shown as typed.
TEST(MessageBox, TheShownBoxShowsTextsLiterally) {
    const bool allowed = TestDriver::allowShownDialogsOffscreen(true);
    // Each text could be read as rich text by Qt's automatic format detection.
    for (const char* text : {"<b>123</b>", "Suchbegriff = [<i>x]  nicht gefunden!", "a &amp; b"}) {
        // Starts as AutoText so the check fails if the timer never reads the box.
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            format = box->textFormat();
            box->close();
        });
        EXPECT_EQ(messageBox(nullptr, utf8ToCp850(utf8Of(text)), cp(u8"Artikel Suche:"), mb::Ok), mb::IdOk) << text;
        EXPECT_EQ(format, Qt::PlainText) << text;
    }
    TestDriver::allowShownDialogsOffscreen(allowed);
}

TEST(MessageBox, OffscreenWithoutADriverABoxFailsInsteadOfWaiting) {
    // Only the offscreen platform is checked; on any other platform the test is skipped.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP();
    // Neither a driver nor allowShownDialogsOffscreen is active here, so both calls must throw
    // rather than block.
    EXPECT_THROW(messageBox(nullptr, "Fertig", "Didavero Info:"), DriverError);
    EXPECT_THROW(fileOpenDialog(nullptr, FileDialogRequest{}), DriverError);
}

TEST(MessageBox, TheDriverAnswersRecordsAndRefusesToHang) {
    TestDriver driver;
    // Queued answers are used in order, one per box.
    driver.answerMessageBox(mb::IdNo);
    driver.answerMessageBox(mb::IdOk);
    // The style is recorded as given: 4+32+256 is 292.
    EXPECT_EQ(messageBox(nullptr, cp(u8"Suchbegriff nicht gefunden!"), "Artikel Suche:", 4 + 32 + 256), mb::IdNo);
    // 65600 is 65536+64, a single OK button, so the queued IdOk, recorded as 1, fits it.
    EXPECT_EQ(messageBox(nullptr, "Fertig", "Didavero Info:", 65600), mb::IdOk);
    ASSERT_EQ(driver.messages().size(), 2u);
    EXPECT_EQ(driver.messages()[0].text, cp(u8"Suchbegriff nicht gefunden!"));
    EXPECT_EQ(driver.messages()[0].title, "Artikel Suche:");
    EXPECT_EQ(driver.messages()[0].style, 292);
    EXPECT_EQ(driver.messages()[1].answer, 1);

    // No answer queued: the test fails with the box's text instead of waiting.
    try {
        // The queue is empty now, so this call must throw and FAIL must not be reached.
        messageBox(nullptr, "Programm beenden?", "Programm Ende:", mb::YesNo);
        FAIL() << "no exception";
    } catch (const DriverError& e) {
        // The error text carries the box's text so the failing test shows which box was
        // unanswered.
        EXPECT_NE(std::string(e.what()).find("Programm beenden?"), std::string::npos);
    }
    // An answer the box has no button for is a mistake of the test.
    driver.answerMessageBox(mb::IdCancel);
    // IdCancel is not among the answers of a Yes/No box, so the driver rejects it.
    EXPECT_THROW(messageBox(nullptr, "?", "T", mb::YesNo), DriverError);
}

TEST(FileDialog, TheDriverAnswersAndSeesTheRequest) {
    TestDriver driver;
    // A path answers the next dialog; nullopt answers a later one as cancelled.
    driver.answerFileDialog(std::string("/daten/MLAGER.DBF"));
    driver.answerFileDialog(std::nullopt);
    FileDialogRequest req;
    req.title = cp(u8"Suche Vururar Daten-Ordner ");
    req.folder = "/daten";
    req.masks = {{"Tabellen", {"*.DBF"}}};
    req.proposedName = "MLAGER.DBF";
    // The open dialog takes the first queued answer and the save dialog the second.
    EXPECT_EQ(fileOpenDialog(nullptr, req), std::optional<std::string>("/daten/MLAGER.DBF"));
    EXPECT_EQ(fileSaveDialog(nullptr, req), std::nullopt);
    ASSERT_EQ(driver.fileDialogs().size(), 2u);
    EXPECT_FALSE(driver.fileDialogs()[0].save);
    EXPECT_TRUE(driver.fileDialogs()[1].save);
    EXPECT_EQ(driver.fileDialogs()[0].folder, "/daten");
    EXPECT_EQ(driver.fileDialogs()[0].masks[0].patterns[0], "*.DBF");
    // Both answers are used up, so a third dialog throws.
    EXPECT_THROW(fileOpenDialog(nullptr, req), DriverError);
}

// The real dialog starts in the folder asked for, offers the name, and leaves the working folder.
TEST(FileDialog, TheShownDialogKeepsTheWorkingFolder) {
    // The file sits in one temporary folder while the working folder is set to the other, so a
    // dialog that changed the working folder would be caught.
    QTemporaryDir start;
    QTemporaryDir other;
    ASSERT_TRUE(start.isValid() && other.isValid());
    QFile f(start.filePath("MLAGER.DBF"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(other.path()));
    const bool allowed = TestDriver::allowShownDialogsOffscreen(true);

    struct Case {
        bool save;
        std::string proposed;
        QString choose;  // file name to accept, empty: cancel
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {false, "", "MLAGER.DBF", (start.path() + "/MLAGER.DBF").toStdString()},
        {true, "LISTE.PDF", "LISTE.PDF", (start.path() + "/LISTE.PDF").toStdString()},
        {false, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        QString shownDir;
        QStringList shownFilters;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            shownDir = dlg->directory().absolutePath();
            shownFilters = dlg->nameFilters();
            if (c.choose.isEmpty()) {
                dlg->reject();
            } else {
                dlg->selectFile(c.choose);
                // QFileDialog's accept is protected; calling it through QDialog reaches the same
                // virtual override.
                static_cast<QDialog*>(dlg)->accept();
            }
        });
        // The fields are, in order: save, title, folder, masks and proposed name.
        FileDialogRequest req{c.save, "Datei", start.path().toStdString(), {{"Tabellen", {"*.DBF"}}}, c.proposed};
        const auto got = c.save ? fileSaveDialog(nullptr, req) : fileOpenDialog(nullptr, req);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(shownDir, QDir(start.path()).absolutePath());
        // A single mask "*.DBF" is offered together with its lowercase form.
        EXPECT_EQ(shownFilters, QStringList{"Tabellen (*.DBF *.dbf)"});
        // The working folder must still be the other folder after each dialog.
        EXPECT_EQ(QDir::currentPath(), QDir(other.path()).absolutePath());
    }
    // Restores the working folder and the offscreen flag for later tests.
    QDir::setCurrent(before);
    TestDriver::allowShownDialogsOffscreen(allowed);
}

TEST(Sound, TheDriverKeepsItSilentAndRecordsIt) {
    QTemporaryDir dir;
    // The file holds only four bytes; under the driver nothing is played, only recorded.
    const std::string wav = (dir.path() + "/ZAVO0.WAV").toStdString();
    QFile f(QString::fromStdString(wav));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();
    TestDriver driver;
    EXPECT_TRUE(playWave(wav));
    // A missing file returns false but is still recorded, as the expected list shows.
    EXPECT_FALSE(playWave((dir.path() + "/ZAVO9.WAV").toStdString()));
    stopWave();
    // The driver records this duration of 5 as 50.
    tone(880, 5);
    beep();
    EXPECT_EQ(driver.sounds(),
              (std::vector<std::string>{"wave " + wav, "wave " + (dir.path() + "/ZAVO9.WAV").toStdString(), "stop",
                                        "tone 880 50", "beep"}));
}

TEST(Clipboard, TextRoundTripsAsCodePage850) {
    // Text written to the clipboard must come back byte for byte the same.
    setClipboardText(cp(u8"Größe 12"));
    EXPECT_EQ(clipboardText(), cp(u8"Größe 12"));
}
