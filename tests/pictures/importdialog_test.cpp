// The picture search and import dialog: its exits and result, the import through it, the import
// button's states, the folder tone, the full-size view, and the way from Alt+B to the record.
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "controls/selector.h"
#include "frame/mainwindow_fixture.h"
#include "pictures/fixture.h"
#include "pictures/imagseek.h"
#include "pictures/pictures.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;
namespace se = controls::SelectorEvent;
using pictures::testing::statingGif;
using pictures::testing::writeBytes;
using pictures::testing::writePicture;

// Runs the import dialog on two folders made under the main-window fixture. pics receives imports
// and is stored in INVBMPFAD; photos is where browsing starts and is stored in INVPICPATH. Both
// settings are written in code page 850, padded to 80 and 60 characters.
class ImportDialogTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        pics = start / "Bilder";
        photos = root / "Fotos";
        fs::create_directories(pics);
        fs::create_directories(photos);
        domain::settings::setINVBMPFAD(Value(padr(utf8ToCp850(pics.u8string()), 80)));
        domain::settings::setINVPICPATH(Value(padr(utf8ToCp850(photos.u8string()), 60)));
    }

    // Finds the open import dialog by the start of its title. It is nullptr once the dialog has
    // closed, which the tests use to see that it ended.
    static ui::Dialog* dialog() {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title().rfind(cp(u8"Bild zu Artikel "), 0) == 0) return d;
        return nullptr;
    }
    // A depth-first search for the first child window of type T anywhere below w.
    template <class T>
    static T* child(ui::Window& w) {
        for (auto& c : w.children()) {
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
            if (T* t = child<T>(*c)) return t;
        }
        return nullptr;
    }
    // Finds a push button of the open dialog by its caption. A missing button is recorded as a
    // test failure.
    static ui::PushButton& button(std::u8string_view caption) {
        auto* b = dynamic_cast<ui::PushButton*>(ui::TestDriver::findByCaption(*dialog(), cp(caption)));
        EXPECT_NE(b, nullptr) << narrowUtf8(caption);
        return *b;
    }
    // The information line: the static text at (335, 45).
    static ui::Static* infoStatic() {
        for (auto& c : dialog()->drawingArea()->children())
            if (auto* s = dynamic_cast<ui::Static*>(c.get()); s && s->pos() == ui::Point{335, 45}) return s;
        return nullptr;
    }
    // Gives "?" when the static is missing, so a check fails by a mismatch.
    static Bytes infoLine() { return infoStatic() ? infoStatic()->caption() : Bytes("?"); }
    // Posts the event the file selector sends when a file is marked, with the path in code page
    // 850.
    static void mark(const fs::path& file) { ui::postAppEvent(se::FileMarked, Value(utf8ToCp850(file.u8string()))); }

    // Each step is queued to run, in order, whenever the event loop is idle. IMAGSEEK then opens
    // the dialog for article 4711 and returns the import name once the dialog has ended.
    Bytes runDialog(std::vector<std::function<void()>> steps) {
        for (auto& s : steps) driver->whenIdle(std::move(s));
        return pictures::IMAGSEEK(Bytes(pics.string()), "4711");
    }

    fs::path pics, photos;
};

// Escape, the window's close and the Beenden button each end the dialog with the name 4711.jpg and
// import nothing. While open, the dialog is the application window and is centred at 674 x 388.
// Afterwards the window set before is the application window again.
TEST_F(ImportDialogTest, EveryExitAnswersTheImportNameAndRestoresTheApplicationWindow) {
    ui::Dialog other;
    ui::setAppWindow(&other);
    const ui::Size desk = ui::desktopSize();
    const std::function<void()> exits[] = {
        [&] { driver->key(k::Esc); },
        [&] { driver->close(*dialog()); },
        [&] { driver->click(button(u8"Beenden ESC")); },
    };
    for (const auto& exit : exits) {
        ui::Point pos;
        ui::Size size;
        Bytes title;
        int background = 0;
        bool wasAppWindow = false;
        EXPECT_EQ(runDialog({[&] {
                      ui::Dialog* d = dialog();
                      ASSERT_NE(d, nullptr);
                      pos = d->pos();
                      size = d->size();
                      title = d->title();
                      background = d->drawingArea()->colorBG();
                      wasAppWindow = ui::appWindow() == d;
                      exit();
                  }}),
                  "4711.jpg");
        EXPECT_EQ(pos, (ui::Point{(desk.width - 674) / 2, (desk.height - 388) / 2}));
        EXPECT_EQ(size, (ui::Size{674, 388}));
        // The title ends with the browsing folder from INVPICPATH, in upper case.
        EXPECT_EQ(title, cp(u8"Bild zu Artikel 4711 suchen:  ") + upper(utf8ToCp850(photos.u8string())));
        EXPECT_EQ(background, ui::rgb(180, 180, 200));
        EXPECT_TRUE(wasAppWindow);
        EXPECT_EQ(ui::appWindow(), &other);
        EXPECT_EQ(dialog(), nullptr);
    }
    EXPECT_EQ(pictures::cImportName, "4711.jpg");
    EXPECT_TRUE(fs::is_empty(pics));
    ui::setAppWindow(nullptr);
}

// The button is off before anything is marked and on for a readable picture. It goes off again
// when a folder is marked or a file that does not exist. Marking a folder also writes it,
// upper-cased, to INVPICPATH.
TEST_F(ImportDialogTest, TheImportButtonFollowsFoldersAndFiles) {
    writePicture(photos / "foto.png", 640, 480, "PNG");
    std::vector<bool> enabled;
    Bytes dirLine, fileLine;
    runDialog({
        [&] {
            enabled.push_back(button(u8"Bild importieren F2").isEnabled());
            mark(photos / "foto.png");
        },
        [&] {
            enabled.push_back(button(u8"Bild importieren F2").isEnabled());
            fileLine = infoLine();
            ui::postAppEvent(se::FolderMarked, Value(utf8ToCp850(root.u8string())));
        },
        [&] {
            enabled.push_back(button(u8"Bild importieren F2").isEnabled());
            dirLine = infoLine();
            mark(photos / "liste.txt");  // not even there: nothing to import, the button stays off
        },
        [&] {
            enabled.push_back(button(u8"Bild importieren F2").isEnabled());
            driver->key(k::Esc);
        },
    });
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, false}));
    const auto bytes = fs::file_size(photos / "foto.png");
    EXPECT_EQ(fileLine, pictures::infoLine(640, 480, (long long)bytes, "foto.png"));
    EXPECT_EQ(dirLine, cp(u8"Dir: ") + upper(utf8ToCp850(root.u8string())));
    EXPECT_EQ(trim(domain::settings::INVPICPATH()), upper(utf8ToCp850(root.u8string())));
}

// Each case first marks foto.png, so the button is on and the canvas shows a picture. It then
// marks a file that cannot be shown: the button turns off, the canvas is cleared and F2 imports
// nothing.
TEST_F(ImportDialogTest, AMarkedFileThatShowsNothingLeavesNothingToImport) {
    writePicture(photos / "foto.png", 640, 480, "PNG");
    writeBytes(photos / "leer.jpg", "");
    // A PNG without its end chunk: its header tells the size, it does not decode.
    writePicture(photos / "kopf.png", 30, 20, "PNG");
    const std::string png = readWholeFile(photos / "kopf.png");
    // Dropping the last 12 bytes removes the PNG end chunk, which is that long with its length,
    // type and checksum.
    writeBytes(photos / "kopf.png", png.substr(0, png.size() - 12));
    // 49 bytes that state 1793 x 27648 pixels: refused before decoding, so no size is told either.
    writeBytes(photos / "gross.gif", statingGif(1793, 27648, 1793, 27648));
    const struct {
        const char* name;
        Bytes line;  // the information line afterwards
    } cases[] = {
        {"leer.jpg", pictures::infoLine(0, 0, 0, "leer.jpg")},  // no header: 0 x 0
        {"gross.gif", pictures::infoLine(0, 0, 49, "gross.gif")},
        {"kopf.png", pictures::infoLine(30, 20, (long long)fs::file_size(photos / "kopf.png"), "kopf.png")},
        {"weg.jpg", ""},  // gone since the list was filled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool before = false, after = true;
        Bytes line;
        QImage canvas;
        runDialog({
            [&] { mark(photos / "foto.png"); },
            [&] {
                before = button(u8"Bild importieren F2").isEnabled();
                mark(photos / c.name);
            },
            [&] {
                after = button(u8"Bild importieren F2").isEnabled();
                line = infoLine();
                canvas = child<ui::PaintBox>(*dialog())->widget()->grab().toImage();
                driver->key(k::F2);
            },
        });
        EXPECT_TRUE(before);
        EXPECT_FALSE(after);
        EXPECT_EQ(line, c.line);
        // Where the picture before showed red and blue, the canvas is empty.
        EXPECT_EQ(canvas.pixelColor(80, 100), ui::toQColor(15));
        EXPECT_EQ(canvas.pixelColor(240, 180), ui::toQColor(15));
        EXPECT_TRUE(fs::is_empty(pics)) << "the picture shown before is not imported";
    }
}

// A euro sign has no code page 850 form, so the list shows it as ?. blau.jpg is marked first and
// ?uro.jpg second. The import must be the second picture, 40 x 20, not the 30 x 30 one shown
// before.
TEST_F(ImportDialogTest, FoldersAndFilesNamedOutsideCodePage850AreTheOnesOpenedAndImported) {
    const fs::path euro = photos / u8"\u20acuro";  // a euro sign: no code page 850 form
    fs::create_directories(euro);
    writePicture(euro / "blau.jpg", 30, 30);
    writePicture(euro / u8"\u20acuro.jpg", 40, 20);
    std::vector<Bytes> shown;
    Bytes line;
    bool enabled = false;
    controls::FILESELECTOR* files = nullptr;
    // Selects a 1-based list entry and calls the selector's own handler, as a user's click would.
    auto markEntry = [&](int n) {
        files->fileList->setSelected(n);
        files->FILEMARKED();
    };
    runDialog({
        [&] {
            auto* dirs = child<controls::DIRSELECTOR>(*dialog());
            files = child<controls::FILESELECTOR>(*dialog());
            ui::TreeItem* item = nullptr;
            // The euro folder may sit at any depth of the tree, so every item is searched.
            std::function<void(ui::TreeItem*)> find = [&](ui::TreeItem* from) {
                for (ui::TreeItem* c : from->children()) {
                    if (c->caption() == "?uro") item = c;
                    find(c);
                }
            };
            find(dirs->dirTree->rootItem());
            ASSERT_NE(item, nullptr);
            dirs->dirTree->onItemMarked(item);  // the user marks the folder
        },
        [&] {
            for (int i = 1; i <= files->fileList->count(); ++i) shown.push_back(files->fileList->item(i));
            markEntry(1);
        },
        [&] { markEntry(2); },
        [&] {
            line = infoLine();
            enabled = button(u8"Bild importieren F2").isEnabled();
            driver->key(k::F2);
        },
    });
    EXPECT_EQ(shown, (std::vector<Bytes>{"blau.jpg", "?uro.jpg"}));
    EXPECT_EQ(line, pictures::infoLine(40, 20, (long long)fs::file_size(euro / u8"\u20acuro.jpg"), "?uro.jpg"));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(QImage(QString::fromStdString((pics / "4711.jpg").string())).size(), QSize(40, 20))
        << "the marked picture, not the one shown before";
    // The folder cannot be kept in the code page 850 setting; the one before stays.
    EXPECT_EQ(trim(domain::settings::INVPICPATH()), upper(utf8ToCp850(photos.u8string())));
}

// A folder copied from a Mac writes every umlaut as a letter and a combining accent. The tree, the
// file list and the information line show the umlauts, and the file marked is the one opened and
// imported, under the name the disk has.
TEST_F(ImportDialogTest, DecomposedNamesShowTheirUmlautsAndOpenTheirFiles) {
    // U+0308 after a or o writes the umlaut decomposed, while the tree and the list are expected
    // to show the composed letter.
    const fs::path baecker = photos / u8"Ba\u0308cker";
    fs::create_directories(baecker);
    writePicture(baecker / u8"Bro\u0308tchen.jpg", 30, 30);
    writePicture(baecker / u8"Ka\u0308se.jpg", 40, 20);
    std::vector<Bytes> shown;
    Bytes dirLine, fileLine;
    bool folderFound = false;
    controls::FILESELECTOR* files = nullptr;
    runDialog({
        [&] {
            auto* dirs = child<controls::DIRSELECTOR>(*dialog());
            files = child<controls::FILESELECTOR>(*dialog());
            // The tree starts marked on photos from INVPICPATH, so its children are the
            // subfolders. Without a match, Esc ends the dialog so the run returns, and the ASSERT
            // afterwards fails.
            for (ui::TreeItem* c : dirs->dirTree->marked()->children())
                if (c->caption() == cp(u8"Bäcker")) {
                    folderFound = true;
                    dirs->dirTree->onItemMarked(c);  // the user marks the folder
                }
            if (!folderFound) driver->key(k::Esc);
        },
        [&] {
            dirLine = infoLine();
            for (int i = 1; i <= files->fileList->count(); ++i) shown.push_back(files->fileList->item(i));
            // The entries are Brötchen.jpg and then Käse.jpg, so 2 picks the 40 x 20 picture.
            files->fileList->setSelected(2);
            files->FILEMARKED();
        },
        [&] {
            fileLine = infoLine();
            driver->key(k::F2);
        },
    });
    ASSERT_TRUE(folderFound);
    EXPECT_EQ(dirLine, cp(u8"Dir: ") + upper(utf8ToCp850(photos.u8string()) + cp(u8"/Bäcker")));
    EXPECT_EQ(shown, (std::vector<Bytes>{cp(u8"Brötchen.jpg"), cp(u8"Käse.jpg")}));
    EXPECT_EQ(fileLine,
              pictures::infoLine(40, 20, (long long)fs::file_size(baecker / u8"Ka\u0308se.jpg"), cp(u8"Käse.jpg")));
    EXPECT_EQ(QImage(QString::fromStdString((pics / "4711.jpg").string())).size(), QSize(40, 20));
}

// Scaled into the 320 x 240 inner canvas, 100 x 50 becomes 320 x 160, with bottom (242 - 160) / 2
// = 41 and top 200. With y upwards these are widget rows 241 - 200 = 41 to 200. The Selected event
// on Normal switches to natural size and checks that radio button.
TEST_F(ImportDialogTest, ThePreviewDrawsScaledOrAtNaturalSize) {
    writePicture(photos / "klein.png", 100, 50, "PNG");  // red top-left quarter, blue bottom-right
    QImage scaled, natural;
    bool scaledOn = true, normalOn = false;
    auto canvas = [] { return child<ui::PaintBox>(*dialog())->widget()->grab().toImage(); };
    runDialog({
        [&] { mark(photos / "klein.png"); },
        [&] {
            scaled = canvas();
            ui::postAppEvent(ui::event::Selected, Value(true), {},
                             ui::TestDriver::findByCaption(*dialog(), cp(u8"Normal")));
        },
        [&] {
            natural = canvas();
            scaledOn =
                dynamic_cast<ui::RadioButton*>(ui::TestDriver::findByCaption(*dialog(), cp(u8"Skaliert")))->isChecked();
            normalOn =
                dynamic_cast<ui::RadioButton*>(ui::TestDriver::findByCaption(*dialog(), cp(u8"Normal")))->isChecked();
            driver->key(k::Esc);
        },
    });
    ASSERT_EQ(scaled.size(), QSize(322, 242));
    const QColor red(Qt::red), blue(Qt::blue);
    // Scaled: (1, 41)-(320, 200) with y upwards, so widget rows 41..200.
    EXPECT_EQ(scaled.pixelColor(1, 41), red);
    EXPECT_EQ(scaled.pixelColor(320, 200), blue);
    EXPECT_NE(scaled.pixelColor(1, 40), red);
    EXPECT_NE(scaled.pixelColor(320, 201), blue);
    // Natural size: (111, 96)-(210, 145), pixel for pixel.
    EXPECT_EQ(natural.pixelColor(111, 96), red);
    EXPECT_EQ(natural.pixelColor(210, 145), blue);
    EXPECT_NE(natural.pixelColor(110, 96), red);
    EXPECT_NE(natural.pixelColor(211, 145), blue);
    EXPECT_FALSE(scaledOn);
    EXPECT_TRUE(normalOn);
}

// Answers are queued in the driver before the dialog runs and are taken by its message boxes in
// turn. Declining leaves the old file and writes no settings file. After the stored import the
// settings file exists and holds the browsing folder.
TEST_F(ImportDialogTest, F2ImportsTheMarkedPictureAskingBeforeItReplaces) {
    writePicture(photos / "bild.gif", 64, 48, "GIF");
    writeBytes(pics / "4711.jpg", "old");
    // No: the old file stays, nothing is saved.
    driver->answerMessageBox(ui::mb::IdNo);
    EXPECT_EQ(runDialog({[&] { mark(photos / "bild.gif"); }, [&] { driver->key(k::F2); }}), "4711.jpg");
    EXPECT_EQ(readWholeFile(pics / "4711.jpg"), "old");
    EXPECT_FALSE(fs::exists(domain::settings::settingsFile()));
    ASSERT_EQ(driver->messages().size(), 1u);
    const Bytes target = utf8ToCp850((pics / "4711.jpg").u8string());
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Bild ") + target + cp(u8" ist bereits vorghanden überschreiben ?"));
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Bild importieren:"));
    EXPECT_EQ(driver->messages()[0].style, 4 + 32 + 256);
    // Yes through the button: a JPEG replaces it, and the folder browsed reaches the settings file.
    driver->answerMessageBox(ui::mb::IdYes);
    EXPECT_EQ(runDialog({[&] { mark(photos / "bild.gif"); }, [&] { driver->click(button(u8"Bild importieren F2")); }}),
              "4711.jpg");
    EXPECT_EQ(readWholeFile(pics / "4711.jpg").substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(QImage(QString::fromStdString((pics / "4711.jpg").string())).size(), QSize(64, 48));
    EXPECT_TRUE(fs::exists(domain::settings::settingsFile()));
    EXPECT_EQ(trim(domain::settings::INVPICPATH()), upper(utf8ToCp850(photos.u8string())));
}

// Two answers are queued: Yes to the overwrite question, then OK to the failure report that
// follows it.
TEST_F(ImportDialogTest, AFailedImportIsReportedAndKeepsTheOldFile) {
    writePicture(photos / "bild.png", 20, 20, "PNG");
    writeBytes(pics / "4711.jpg", "old");
    chmod(pics.c_str(), 0555);
    // The superuser writes into read-only folders; an immutable folder stops it as well.
    const bool immutable =
        geteuid() == 0 && std::system(("chattr +i '" + pics.string() + "' 2>/dev/null").c_str()) == 0;
    // Permissions are restored before skipping, so the temporary folder can still be removed.
    if (geteuid() == 0 && !immutable) {
        chmod(pics.c_str(), 0755);
        GTEST_SKIP() << "no way to make a folder unwritable here";
    }
    driver->answerMessageBox(ui::mb::IdYes);  // replace it
    driver->answerMessageBox(ui::mb::IdOk);   // the report
    const Bytes result = runDialog({[&] { mark(photos / "bild.png"); }, [&] { driver->key(k::F2); }});
    if (immutable) std::system(("chattr -i '" + pics.string() + "'").c_str());
    chmod(pics.c_str(), 0755);
    EXPECT_EQ(result, "4711.jpg");
    EXPECT_EQ(readWholeFile(pics / "4711.jpg"), "old");
    ASSERT_EQ(driver->messages().size(), 2u);
    // The file as this machine names it, and the system's reason.
    const Bytes shown =
        cp(u8"Bild konnte nicht gespeichert werden:") + "\r" + utf8ToCp850((pics / "4711.jpg").u8string()) + ": ";
    EXPECT_EQ(driver->messages()[1].text.substr(0, shown.size()), shown) << driver->messages()[1].text;
    EXPECT_GT(driver->messages()[1].text.size(), shown.size());
}

// The three cases are a vector file that is not decoded here, 300 bytes that are no picture, and
// no mark at all. In each, F2 writes nothing and shows no message.
TEST_F(ImportDialogTest, NothingIsWrittenWithoutADecodedPicture) {
    writeBytes(photos / "plan.emf", "not drawn here");
    writeBytes(photos / "kaputt.jpg", std::string(300, '\x11'));
    for (const char* name : {"plan.emf", "kaputt.jpg", ""}) {
        SCOPED_TRACE(name);
        runDialog({[&] {
                       if (*name) mark(photos / name);
                   },
                   [&] { driver->key(k::F2); }});
        EXPECT_TRUE(fs::is_empty(pics));
        EXPECT_TRUE(driver->messages().empty());
    }
}

// INVPICPATH is set to the folder, so the tree opens on it with focus, and Enter is pressed there.
// Leer holds only a hidden folder, so the tone sounds and the information line stays as set.
// Punkte's v1.2 counts as a subfolder, so the line is rewritten for the folder.
TEST_F(ImportDialogTest, SelectingAFolderWithoutSubfoldersOnlySoundsTheTone) {
    fs::create_directories(photos / "Leer" / ".versteckt");  // hidden folders do not count
    fs::create_directories(photos / "Punkte" / "v1.2");      // a dot in the name does not hide it
    const struct {
        const char* folder;
        bool tone;
    } cases[] = {{"Leer", true}, {"Punkte", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const Bytes folder = utf8ToCp850((photos / c.folder).u8string());
        domain::settings::setINVPICPATH(Value(folder));
        const std::size_t soundsBefore = driver->sounds().size();
        std::u8string before, after;
        Bytes line;
        runDialog({
            [&] {
                auto* dirs = child<controls::DIRSELECTOR>(*dialog());
                ASSERT_NE(dirs, nullptr);
                before = dirs->CURDIR();
                EXPECT_EQ(ui::Window::focusWindow(), dirs->dirTree);
                infoStatic()->setCaption("unchanged");  // a folder-marked event would rewrite it
                driver->key(k::Enter);
            },
            [&] {
                after = child<controls::DIRSELECTOR>(*dialog())->CURDIR();
                line = infoLine();
                driver->key(k::Esc);
            },
        });
        // Only the sounds of this pass are checked, since the driver keeps those of earlier
        // passes.
        const std::vector<std::string> sounds(driver->sounds().begin() + long(soundsBefore), driver->sounds().end());
        EXPECT_EQ(narrowUtf8(before), narrowUtf8(cp850ToUtf8(folder)));
        EXPECT_EQ(narrowUtf8(after),
                  narrowUtf8(cp850ToUtf8(folder)));  // the same folder is the target again after a rebuild
        EXPECT_EQ(line, c.tone ? Bytes("unchanged") : cp(u8"Dir: ") + upper(folder));
        EXPECT_EQ(std::find(sounds.begin(), sounds.end(), "tone 1000 100") != sounds.end(), c.tone);
    }
}

// F5 with nothing marked opens no view, so one dialog is visible. With gross.jpg marked, F5 opens
// a view titled with its path, sized to the picture clamped to the desktop and centred by its
// outer size. Clicking Beenden while the view is open keeps the dialog until Esc closes the view.
TEST_F(ImportDialogTest, TheFullViewShowsTheMarkedPictureAndLeavingWaitsForIt) {
    writePicture(photos / "gross.jpg", 3000, 2000);
    const ui::Size desk = ui::desktopSize();
    std::vector<Bytes> titles;
    ui::Size area;
    ui::Point pos;
    auto visible = [] {
        std::vector<Bytes> t;
        for (ui::Dialog* d : ui::Dialog::visibleDialogs()) t.push_back(d->title());
        return t;
    };
    const Bytes path = utf8ToCp850((photos / "gross.jpg").u8string());
    EXPECT_EQ(runDialog({
                  [&] { driver->key(k::F5); },  // nothing marked: no view
                  [&] {
                      titles = visible();
                      mark(photos / "gross.jpg");
                  },
                  [&] { driver->key(k::F5); },
                  [&] {
                      for (ui::Dialog* d : ui::Dialog::visibleDialogs())
                          if (d->title() == path) {
                              area = d->drawingArea()->size();
                              pos = d->pos();
                          }
                      driver->click(button(u8"Beenden ESC"));
                  },
                  [&] {
                      // The view stays until it is closed; the dialog behind it ends then.
                      const std::vector<Bytes> now = visible();
                      EXPECT_NE(std::find(now.begin(), now.end(), path), now.end());
                      EXPECT_NE(dialog(), nullptr);
                      driver->key(k::Esc);
                  },
              }),
              "4711.jpg");
    EXPECT_EQ(titles.size(), 1u);
    EXPECT_EQ(area, (ui::Size{std::min(3000, desk.width), std::min(2000, desk.height)}));
    const ui::Size outer{area.width + 2 * ui::kFrameBorder, area.height + 2 * ui::kFrameBorder + ui::kTitleBar};
    EXPECT_EQ(pos, (ui::Point{(desk.width - outer.width) / 2, (desk.height - outer.height) / 2}));
    EXPECT_EQ(dialog(), nullptr);
}

// Alt+B on the first record opens the viewer, and F2 there opens the import dialog. The browse
// moves to record 2 before F2 imports. Even so, A100.jpg is written and its name lands in the
// first record, the one Alt+B was pressed on.
TEST_F(ImportDialogTest, AltBImportStoresTheNameInTheRecordItWasPressedOn) {
    writePicture(photos / "neu.png", 50, 40, "PNG");
    build();
    run({
        [&] { driver->key(k::Home); },
        [&] { driver->key(k::altChar('B')); },
        [&] { driver->key(k::F2); },  // the viewer leads on to the import dialog
        [&] {
            ASSERT_NE(dialog(), nullptr);
            mark(photos / "neu.png");
        },
        [&] {
            iv().goTo(2);  // the browse moves meanwhile
            driver->key(k::F2);
        },
        // F2 in the viewer, then the dialog left with Esc: the record keeps its picture name.
        [&] { driver->key(k::altChar('B')); },
        [&] { driver->key(k::F2); },
        [&] { driver->key(k::Esc); },
    });
    EXPECT_EQ(readWholeFile(pics / "A100.jpg").substr(0, 3), "\xFF\xD8\xFF");
    iv().goTo(1);
    EXPECT_EQ(trim(iv().get("IBild1").text()), "A100.jpg");
    iv().goTo(2);
    EXPECT_EQ(trim(iv().get("IBild1").text()), "");
    EXPECT_FALSE(fs::exists(pics / "AB200.jpg"));
}

// Declining the overwrite keeps the old A100.jpg and leaves the record's picture name empty.
TEST_F(ImportDialogTest, AnImportDeclinedAtTheOverwriteQuestionLeavesTheRecordsPictureName) {
    writePicture(photos / "neu.png", 50, 40, "PNG");
    writeBytes(pics / "A100.jpg", "old");
    build();
    driver->answerMessageBox(ui::mb::IdNo);
    run({
        [&] { driver->key(k::Home); },
        [&] { driver->key(k::altChar('B')); },
        [&] { driver->key(k::F2); },
        [&] { mark(photos / "neu.png"); },
        [&] { driver->key(k::F2); },
    });
    EXPECT_EQ(readWholeFile(pics / "A100.jpg"), "old");
    iv().goTo(1);
    EXPECT_EQ(trim(iv().get("IBild1").text()), "");
}

// Down moves to the record AB/12, whose number holds a slash. Alt+B shows one message and stores
// nothing: neither record gets a name, and 12.jpg stays the folder's only file.
TEST_F(ImportDialogTest, AltBOnAnArticleNumberThatIsNoFileNameIsRefused) {
    // "AB/12" cut to its last part would be article 12's picture.
    articles = {{"12", "Zwoelf"}, {"AB/12", "Schraeg"}};
    writePicture(pics / "12.jpg", 40, 30);
    build();
    driver->answerMessageBox(ui::mb::IdOk);
    run({
        [&] { driver->key(k::Home); },
        [&] { driver->key(k::Down); },
        [&] { driver->key(k::altChar('B')); },
    });
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Artikel Bild:"));
    EXPECT_EQ(driver->messages()[0].text.rfind(cp(u8"Die Artikelnummer AB/12 kann kein Dateiname sein:"), 0), 0u)
        << driver->messages()[0].text;
    for (uint32_t r : {1u, 2u}) {
        iv().goTo(r);
        EXPECT_EQ(trim(iv().get("IBild1").text()), "");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(pics), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace korvan::frame::testing
