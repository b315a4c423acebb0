// The picture viewer: its two looks, the folder question, and how it ends.
#include <QImage>
#include <QWidget>

#include "env/environment.h"
#include "frame/mainwindow_fixture.h"
#include "pictures/fixture.h"
#include "pictures/pictures.h"
#include "platform/ui/msgbox.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;
using pictures::testing::writeBytes;
using pictures::testing::writePicture;

class ViewerTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        pics = start / "Bilder";
        fs::create_directories(pics);
        domain::settings::setINVBMPFAD(Value(padr(utf8ToCp850(pics.u8string()), 80)));
        // The import dialog as a user who imports a picture: the file is there afterwards.
        env().pictureImport = [this](const Bytes& folder, const Bytes& name) {
            asked.push_back(narrowUtf8(cp850ToUtf8(folder)) + "|" + name);
            if (imports) writePicture(pics / (name + ".jpg"), 8, 8);
            return name + ".jpg";
        };
        build();
    }
    void TearDown() override {
        env().pictureImport = {};
        MainWindowTest::TearDown();
    }
    // The viewer on the screen now.
    static ui::Dialog* viewer() {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->modalState() == ui::modal::AppModal) return d;
        return nullptr;
    }
    struct Look {
        Bytes title;
        Bytes button;
        int background = 0;
        ui::Point pos;
        ui::Size size;
        ui::Size buttonSize;
        QRgb centre = 0;  // the colour in the middle of the picture
    };
    // Runs the viewer for the name, notes how it looks, then presses the key.
    Bytes view(const Bytes& name, int key, Look* look = nullptr) {
        driver->whenIdle([this, key, look] {
            ui::Dialog* d = viewer();
            ASSERT_NE(d, nullptr);
            if (look) {
                look->title = d->title();
                look->background = d->drawingArea()->colorBG();
                look->pos = d->pos();
                look->size = d->size();
                for (auto& c : d->drawingArea()->children())
                    if (auto* b = dynamic_cast<ui::PushButton*>(c.get())) {
                        look->button = b->caption();
                        look->buttonSize = b->size();
                    }
                const QImage seen = d->drawingArea()->widget()->grab().toImage();
                const ui::Size area = d->drawingArea()->size();
                look->centre = seen.pixel(10 + (area.width - 20) / 4, 10 + (area.height - 50) / 4);
            }
            driver->key(key);
        });
        return pictures::FULLVIEW(name, false);
    }
    fs::path pics;
    std::vector<std::string> asked;
    bool imports = true;
};

TEST_F(ViewerTest, FoundAndMissingLooks) {
    writePicture(pics / "4711.jpg", 400, 300);
    writeBytes(pics / "kaputt.jpg", "GIF89a but nothing more");
    const ui::Size desk = ui::desktopSize();
    const struct {
        const char* file;
        Look look;
        bool red;  // the picture's top-left quarter is red, the placeholder is not
    } cases[] = {
        {"4711.jpg",
         {cp(u8" Bild zu 4711"),
          cp(u8"Neues Bild zu Artikel 4711 F2 "),
          12,
          {10, desk.height - 300 - 90},
          {428, 380},
          {400, 22}},
         true},
        {"0815.jpg",
         {cp(u8" Sorry leider kein Originalbild gefunden!"),
          cp(u8"Bild zu Artikel 0815 suchen F2 "),
          ui::color::SystemRows,
          {10, desk.height - 277 - 90},
          {371, 357},
          {343, 22}},
         false},
        {"kaputt.jpg",
         {cp(u8" Sorry leider kein Originalbild gefunden!"),
          cp(u8"Bild zu Artikel kaputt suchen F2 "),
          ui::color::SystemRows,
          {10, desk.height - 277 - 90},
          {371, 357},
          {343, 22}},
         false},
        {"4711.bmp",
         {cp(u8" Sorry leider kein Originalbild gefunden!"),
          cp(u8"Bild zu Artikel 4711 suchen F2 "),
          ui::color::SystemRows,
          {10, desk.height - 277 - 90},
          {371, 357},
          {343, 22}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Look look;
        EXPECT_EQ(view(c.file, k::Esc, &look), "");
        EXPECT_EQ(look.title, c.look.title);
        EXPECT_EQ(look.button, c.look.button);
        EXPECT_EQ(look.background, c.look.background);
        EXPECT_EQ(look.pos, c.look.pos);
        EXPECT_EQ(look.size, c.look.size);
        EXPECT_EQ(look.buttonSize, c.look.buttonSize);
        EXPECT_EQ(qRed(look.centre) > 200 && qGreen(look.centre) < 60, c.red);
        EXPECT_EQ(viewer(), nullptr);
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(driver->messages().empty());
}

TEST_F(ViewerTest, F2AndTheButtonLeadToTheImportDialogEscAndCloseDoNot) {
    writePicture(pics / "4711.jpg", 40, 30);
    app.mainWindow.hBrowse->setFocus();
    EXPECT_EQ(view("4711.jpg", k::F2), "4711.jpg");
    EXPECT_EQ(ui::Window::focusWindow(), app.mainWindow.hBrowse);
    driver->whenIdle([this] {
        ui::Dialog* d = viewer();
        ASSERT_NE(d, nullptr);
        for (auto& c : d->drawingArea()->children())
            if (auto* b = dynamic_cast<ui::PushButton*>(c.get())) driver->click(*b);
    });
    EXPECT_EQ(pictures::FULLVIEW("0815.jpg", false), "0815.jpg");
    EXPECT_EQ(view("4711.jpg", k::Esc), "");
    driver->whenIdle([this] { driver->close(*viewer()); });
    EXPECT_EQ(pictures::FULLVIEW("4711.jpg", false), "");
    // The pool search's name: the viewer looks for the .bmp; the import is asked for the article.
    EXPECT_EQ(view("4711.bmp", k::F2), "4711.jpg");
    EXPECT_EQ(asked,
              (std::vector<std::string>{pics.string() + "|4711", pics.string() + "|0815", pics.string() + "|4711"}));
    EXPECT_EQ(ui::Window::focusWindow(), app.mainWindow.hBrowse);
    // An import dialog left without a picture gives nothing to store.
    env().pictureImport = [](const Bytes&, const Bytes&) { return Bytes(); };
    EXPECT_EQ(view("4711.jpg", k::F2), "");
}

TEST_F(ViewerTest, MissingFolderIsCreatedOnYesAndNoGivesNothing) {
    fs::remove_all(pics);
    const Bytes folder = trim(domain::settings::INVBMPFAD());
    const Bytes question = cp(u8"Bild- Ordner   [ ") + folder + cp(u8" ]   nicht gefunden!") + "\r\r" +
                           cp(u8"wollen Sie den Ordner anlegen?");
    driver->answerMessageBox(ui::mb::IdNo);
    EXPECT_EQ(pictures::FULLVIEW("4711.jpg", false), "");  // no viewer: no idle step was needed
    EXPECT_FALSE(fs::exists(pics));
    driver->answerMessageBox(ui::mb::IdYes);
    Look look;
    EXPECT_EQ(view("4711.jpg", k::F2, &look), "4711.jpg");
    EXPECT_TRUE(fs::is_directory(pics));
    EXPECT_EQ(look.title, cp(u8" Sorry leider kein Originalbild gefunden!"));
    ASSERT_EQ(driver->messages().size(), 2u);
    for (const ui::ShownMessage& m : driver->messages()) {
        EXPECT_EQ(m.text, question);
        EXPECT_EQ(m.title, "Fehler:");
        EXPECT_EQ(m.style, ui::mb::YesNo | ui::mb::IconInformation);
    }
    EXPECT_EQ(asked, std::vector<std::string>{pics.string() + "|4711"});
}

// An empty picture folder setting is made up from the start folder with a drive letter
// ("C:\tmp\...\pics"); the question names the folder as it is on this machine and leaves the
// setting alone.
TEST_F(ViewerTest, TheQuestionNamesAMadeUpFolderAsTheFolderOnThisMachine) {
    const fs::path here = fs::current_path();
    const Bytes madeUp = padr(domain::settings::programFolder(here) + "\\pics", 80);
    domain::settings::setINVBMPFAD(Value(madeUp));
    if (fs::exists(here / "pics")) {
        GTEST_SKIP() << "the working folder has a picture folder";
    }
    driver->answerMessageBox(ui::mb::IdNo);
    EXPECT_EQ(pictures::FULLVIEW("4711.jpg", false), "");
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Bild- Ordner   [ ") + utf8ToCp850((here / "pics").u8string()) +
                                              cp(u8" ]   nicht gefunden!") + "\r\r" +
                                              cp(u8"wollen Sie den Ordner anlegen?"));
    EXPECT_EQ(domain::settings::INVBMPFAD(), madeUp);
    EXPECT_FALSE(fs::exists(here / "pics"));
}

TEST_F(ViewerTest, NamesThatAreNoFileNameOfTheirOwnAreRefused) {
    // Cut to their last part these would lead outside the picture folder or to another article's
    // picture (article 12's): the viewer refuses them before it opens, and nothing is imported.
    writePicture(start / "geheim.jpg", 30, 30);
    writePicture(pics / "geheim.jpg", 20, 20);
    writePicture(pics / "12.jpg", 20, 20);
    writePicture(pics / "12.bmp", 20, 20, "BMP");
    const struct {
        const char* file;
        const char* article;  // as the message names it
    } cases[] = {
        {"..\\geheim.jpg", "..\\geheim"}, {"AB/12.jpg", "AB/12"}, {"AB\\12.jpg", "AB\\12"}, {"C:12.jpg", "C:12"},
        {"AB/12.bmp", "AB/12"},  // the pool search's name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        driver->answerMessageBox(ui::mb::IdOk);
        const std::size_t before = driver->messages().size();
        EXPECT_EQ(pictures::FULLVIEW(c.file, false), "");  // no viewer: no idle step was needed
        ASSERT_EQ(driver->messages().size(), before + 1);
        const ui::ShownMessage& m = driver->messages().back();
        EXPECT_EQ(m.title, cp(u8"Artikel Bild:"));
        EXPECT_EQ(m.text, cp(u8"Die Artikelnummer ") + c.article + cp(u8" kann kein Dateiname sein:") + "\r" +
                              cp(u8"die Zeichen / \\ : und Leerzeichen am Anfang sind nicht erlaubt.") + "\r" +
                              cp(u8"Zu diesem Artikel kann kein Bild gezeigt oder importiert werden."));
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(pics), fs::directory_iterator()), 3);
}

TEST_F(ViewerTest, ANameIsOnlyAnsweredWhenItsFileIsThere) {
    // F2, then the import dialog left without importing: nothing for the article's record.
    imports = false;
    EXPECT_EQ(view("4711.jpg", k::F2), "");
    writeBytes(pics / "4711.jpg", "not even a picture");
    EXPECT_EQ(view("4711.jpg", k::F2), "4711.jpg");
    EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace korvan::frame::testing
