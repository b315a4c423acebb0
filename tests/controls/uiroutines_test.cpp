// Sound output and the small routines that work with windows: MAXPREIS, CENTERBOX, MOVBROW,
// DELKEY and GRARIGHTAT.

#include <unistd.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "controls/infobox.h"
#include "controls/keyboard.h"
#include "controls/pricecheck.h"
#include "controls/righttext.h"
#include "controls/sound.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/browse.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::controls;
namespace fs = std::filesystem;

namespace {

// Runs a test in a start folder of its own.
class InStartFolder : public ::testing::Test {
protected:
    // Each test gets a temporary folder named after the test and works inside it, so relative
    // names such as ZAVO0.WAV resolve there. The folder is emptied first, so files left by an
    // earlier run cannot change which sound files the test finds.
    void SetUp() override {
        previous = fs::current_path();
        folder = fs::temp_directory_path() /
                 (std::string("korvan-ctl-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    // The old working folder is restored before the temporary one is removed. The _PR_SOUNDS
    // memvar that PlaysNumberedSoundFiles sets is erased, so it cannot switch sounds on or off for
    // later tests.
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(folder);
        memvars().erase("_PR_SOUNDS");
    }
    fs::path previous;
    fs::path folder;
};

// Takes every queued event and counts the keys among them.
int takePendingKeys() {
    // Counts the queued events once, then reads exactly that many, each with a 0.1 timeout. Events
    // queued while it reads are left in the queue, and non-key events are taken and dropped.
    int keys = 0;
    for (int n = ui::pendingEvents(); n > 0; --n)
        if (ui::appEvent(0.1).isKey()) ++keys;
    return keys;
}

// A tail longer than the string never matches; an empty tail always does.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Only ZAVO0.WAV exists in the folder, so case 4 shows the beep that follows a missing file. With
// _PR_SOUNDS false nothing is heard unless force is set. A fresh TestDriver per case starts each
// list of heard sounds empty.
TEST_F(InStartFolder, PlaysNumberedSoundFiles) {
    std::ofstream(folder / "ZAVO0.WAV") << "RIFF";
    struct Case {
        int number;
        bool soundsOn, force;
        std::vector<std::string> heard;  // "stop", "wave <file>", "beep"
    } cases[] = {
        {0, true, false, {"stop", "wave ZAVO0.WAV"}},
        {4, true, false, {"stop", "wave ZAVO4.WAV", "beep"}},  // missing file: the beep stands in
        {0, false, false, {}},
        {0, false, true, {"stop", "wave ZAVO0.WAV"}},
    };
    for (const auto& c : cases) {
        ui::TestDriver driver;
        memvars().set("_PR_SOUNDS", Value(c.soundsOn));
        PLAYSOUND(c.number, c.force);
        const auto& heard = driver.sounds();
        ASSERT_EQ(heard.size(), c.heard.size()) << c.number;
        for (size_t i = 0; i < heard.size(); ++i) {
            // Wave entries are compared only by the file name, because the driver may report the
            // file with its folder in front: "wave ZAVO0.WAV" and ".../ZAVO0.WAV" both pass.
            if (c.heard[i].rfind("wave ", 0) == 0) {
                EXPECT_EQ(heard[i].rfind("wave ", 0), 0u);
                // The file of the start folder, named with or without its folder.
                const std::string file = c.heard[i].substr(5);
                EXPECT_TRUE(heard[i] == "wave " + file || endsWith(heard[i], "/" + file)) << heard[i];
            } else {
                EXPECT_EQ(heard[i], c.heard[i]);
            }
        }
    }
}

// Every scan plays a sound, so where its file lies is not looked up anew each time; a file that
// goes, or comes under the name asked for, or is replaced in another letter case, is still followed.
TEST_F(InStartFolder, SoundFilesFollowTheFolderBetweenPlays) {
    // Plays sound 2 with force on a fresh driver, so each step sees only its own sounds.
    const auto heard = [] {
        ui::TestDriver driver;
        PLAYSOUND(2, true);
        return driver.sounds();
    };
    const struct Step {
        const char* remove;
        const char* create;
        const char* played;  // nullptr: the beep stands in
    } steps[] = {
        {nullptr, "zavo2.wav", "zavo2.wav"},  // copied from another system in lower case
        {nullptr, nullptr, "zavo2.wav"},         {"zavo2.wav", nullptr, nullptr}, {nullptr, "ZAVO2.WAV", "ZAVO2.WAV"},
        {"ZAVO2.WAV", "Zavo2.Wav", "Zavo2.Wav"}, {"Zavo2.Wav", nullptr, nullptr},
    };
    // The steps share one folder and run in order, each on what the step before left: lower case
    // found, still found unchanged, removed, upper case, renamed to mixed case, removed.
    for (const Step& s : steps) {
        if (s.remove) fs::remove(folder / s.remove);
        if (s.create) std::ofstream(folder / s.create) << "RIFF";
        const std::vector<std::string> h = heard();
        const std::string at = std::string(s.remove ? s.remove : "-") + " " + (s.create ? s.create : "-");
        // Two entries (stop, wave) when a file plays, three when the beep follows. With no file
        // present, the wave entry still names ZAVO2.WAV in upper case.
        ASSERT_EQ(h.size(), s.played ? 2u : 3u) << at;
        EXPECT_TRUE(endsWith(h[1], s.played ? s.played : "ZAVO2.WAV")) << at << ": " << h[1];
        if (!s.played) {
            EXPECT_EQ(h[2], "beep") << at;
        }
    }
}

// Per these cases, a comma separates the decimals and spaces group the digits. In "1 000 000,00"
// the spaces are dropped and the decimals cut, so the message shows 1000000. A minus sign or a
// period makes the text refused, and it is shown as typed.
TEST(Maxpreis, ChecksTheIntegerPart) {
    struct Case {
        const char* text;
        bool accepted;
        const char* shown;  // between the brackets of the message
    } cases[] = {
        {"999999,99", true, ""},
        {"999 999", true, ""},
        {"", true, ""},
        {"12,5", true, ""},
        {"1000000", false, "1000000"},
        {"1 000 000,00", false, "1000000"},
        {"-123456", false, "-123456"},
        {"12345.67", false, "12345.67"},
    };
    for (const auto& c : cases) {
        ui::TestDriver driver;
        // Answers ahead the message box that a refused text brings up; accepted texts bring up
        // none.
        if (!c.accepted) driver.answerMessageBox(1);
        EXPECT_EQ(MAXPREIS(nullptr, c.text), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_TRUE(driver.messages().empty()) << c.text;
            EXPECT_TRUE(driver.sounds().empty()) << c.text;
        } else {
            ASSERT_EQ(driver.messages().size(), 1u) << c.text;
            EXPECT_EQ(driver.messages()[0].text,
                      cp(u8" Maximale Länge mit  [ ") + c.shown + cp(u8" ]  überschritten!"));
            EXPECT_EQ(driver.messages()[0].title, "Info:");
            EXPECT_EQ(driver.messages()[0].style, 65600);
            ASSERT_FALSE(driver.sounds().empty());
            // Index 1 because, as in the sound tests, entry 0 is the "stop" before the wave.
            EXPECT_TRUE(endsWith(driver.sounds()[1], "ZAVO3.WAV")) << driver.sounds()[1];
        }
    }
}

// Worked from the two calls: the width is chars × 8 + 26 and the height is the given height + 54.
// So 39 chars and 40 give 338 × 94, replacing the 500. A count of 3 lets the box close by itself,
// so no dialog is left visible.
TEST(Centerbox, SizesItselfByTheTextAndEndsOnAKey) {
    ui::TestDriver driver;
    std::vector<int> size = {500, 40};
    const std::string text(39, 'x');
    CENTERBOX(nullptr, size, text, 3);
    EXPECT_EQ(size, (std::vector<int>{338, 94}));
    EXPECT_EQ(driver.dialogTitles(), (std::vector<Bytes>{" Info !"}));
    EXPECT_TRUE(ui::Dialog::visibleDialogs().empty());

    // With no count-down (0 passes) only a key ends it; the key is taken and dropped.
    std::vector<int> small = {0, 10};
    ui::Point where{-1, -1};
    ui::Size shown;
    Bytes title;
    // Both idle callbacks run while the box waits: the first records its position, size and title,
    // and the second types the key that ends it.
    driver.whenIdle([&] {
        ASSERT_EQ(ui::Dialog::visibleDialogs().size(), 1u);
        ui::Dialog* box = ui::Dialog::visibleDialogs()[0];
        where = box->pos();
        shown = box->size();
        title = box->title();
    });
    driver.whenIdle([&] { driver.key('a'); });
    CENTERBOX(nullptr, small, "Gespeichert", 0);
    // "Gespeichert" has 11 chars: 11 × 8 + 26 = 114 wide, 10 + 54 = 64 high.
    EXPECT_EQ(small, (std::vector<int>{11 * 8 + 26, 64}));
    EXPECT_EQ(driver.idleStepsLeft(), 0) << "the box waited for the key";
    const ui::Size desk = ui::desktopSize();
    EXPECT_EQ(title, " Info !");
    EXPECT_EQ(shown, (ui::Size{114, 64}));
    // Centred on the desktop, then moved 100 pixels down.
    EXPECT_EQ(where, (ui::Point{(desk.width - 114) / 2, (desk.height - 64) / 2 + 100}));
    // The closing key was consumed, not left queued.
    EXPECT_EQ(ui::pendingEvents(), 0);
}

TEST(Delkey, DropsPendingKeys) {
    ui::TestDriver driver;
    driver.type("abc");
    driver.key(ui::key::F2);
    DELKEY();
    // F2 is dropped along with the typed letters.
    EXPECT_EQ(takePendingKeys(), 0);
}

// The grid is backed by a plain row counter from 1 to 50. skip clamps and returns the distance
// actually moved: at row 50, skip(+1) stays at 50 and returns 0.
TEST(Movbrow, MovesTheGridForNavigationKeysOnly) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {0, 0}, {300, 300});
    auto& grid = *new ui::Browse(dlg.drawingArea(), {0, 0}, {280, 240});  // owned by the dialog
    long row = 1;
    const long rows = 50;
    grid.nav.skip = [&](int n) {
        long to = std::clamp(row + n, 1L, rows);
        int moved = int(to - row);
        row = to;
        return moved;
    };
    grid.nav.goTop = [&] { row = 1; };
    grid.nav.goBottom = [&] { row = rows; };
    grid.nav.physicalPos = [&] { return row; };
    grid.nav.logicalPos = [&] { return row; };
    grid.nav.firstPos = [] { return 1L; };
    grid.nav.lastPos = [&] { return rows; };
    grid.addColumn({"Nr", 60, [&] { return Value(int(row)); }, {}, -1});
    dlg.show();
    // The dialog's loop has begun: it took its first event (until then its keys are its own).
    ui::postAppEvent(ui::event::User);
    ui::appEvent(1);
    grid.refreshAll();
    // page is the number of visible rows after refreshAll. PgDn from row 2 must reach at least row
    // 2 + page − 1, and PgUp brings it back to 2.
    const int page = grid.rowCount();
    ASSERT_GT(page, 1);
    struct Step {
        int key;
        long row;
    } steps[] = {
        {ui::key::End, rows}, {ui::key::Up, rows - 1}, {ui::key::Home, 1},  {ui::key::Down, 2},
        {ui::key::PgDn, 0},   {ui::key::PgUp, 2},      {ui::key::Enter, 2}, {'x', 2},
    };
    for (const auto& s : steps) {
        // A 'q' is queued before each call. After a navigation key MOVBROW leaves no key queued;
        // after Enter or 'x' the 'q' is still there, counted as 1.
        driver.key('q');
        MOVBROW(s.key, grid);
        if (s.row == 0) {
            EXPECT_GE(row, 2 + page - 1) << "a page down";
        } else {
            EXPECT_EQ(row, s.row) << "key " << s.key;
        }
        bool navigation = s.key != ui::key::Enter && s.key != 'x';
        EXPECT_EQ(takePendingKeys(), navigation ? 0 : 1) << "key " << s.key;
    }
    dlg.destroy();
}

// The text is drawn into a white image, then the image is scanned for dark pixels. The right edge
// must fall within 4 pixels left of x, and the left edge beyond that, so the text runs leftward
// from x. Empty text paints nothing.
TEST(Grarightat, TextEndsAtX) {
    QImage image(400, 60, QImage::Format_RGB32);
    struct Case {
        const char* text;
        int x;
    } cases[] = {{"Summe 1.234,50", 300}, {"W", 100}, {"", 200}};
    for (const auto& c : cases) {
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.setFont(QFont("Liberation Sans", 14));
            p.setPen(Qt::black);
            GRARIGHTAT(p, c.x, 40, c.text);
        }
        int rightmost = -1, leftmost = 10000;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    rightmost = std::max(rightmost, x);
                    leftmost = std::min(leftmost, x);
                }
        if (c.text[0] == 0) {
            EXPECT_EQ(rightmost, -1) << "nothing visible";
            continue;
        }
        EXPECT_LE(rightmost, c.x) << c.text;
        EXPECT_GE(rightmost, c.x - 4) << c.text;
        EXPECT_LT(leftmost, c.x - 4) << c.text;
    }
}
