// Check digit, scrambler, free file names, window placement, screen copies, picture loading, the
// date test and the yes/no question.

#include <QColor>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "extras/routines.h"
#include "extras/xbpgetc.h"
#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/testdriver.h"
#include "support.h"

namespace korvan::extras {
namespace {

namespace fs = std::filesystem;

// Makes an empty folder under the system temp folder, named after the given word and the process
// id so two test processes never share one; anything left from an earlier run is removed first.
fs::path freshFolder(const char* name) {
    fs::path f = fs::temp_directory_path() / (std::string("korvan-extras-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(f);
    fs::create_directories(f);
    return f;
}

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// The weights run 1, 3, 1, 3 from the leftmost character, and the appended digit is (10 - sum mod
// 10) mod 10. For example, "1234567" gives 1 + 6 + 3 + 12 + 5 + 18 + 7 = 52, so 8 follows, and
// "12A4" gives 1 + 6 + 0 + 12 = 19, so 1 follows.
TEST(CheckDigit, WeightsOneThreeFromTheLeftWhateverTheLength) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "0"},                          // nothing weighs nothing
        {"590123412345", "5901234123457"},  // a valid EAN-13
        {"400638133393", "4006381333931"},  // another
        {"123456789012", "1234567890128"},
        {"1234567", "12345678"},              // seven digits: still 1, 3, ... from the left
        {"4006381333931", "40063813339310"},  // a check digit present: a fourteenth character
        {"55", "550"},                        // a sum of 20 appends 0, never 10
        {" 40063813339", " 400638133390"},    // a leading blank counts 0 and shifts the weights
        {"12A4", "12A41"},                    // a letter counts 0 and takes its weight
    };
    for (const auto& c : cases) EXPECT_EQ(EEANTEST(c.in), c.out) << '"' << c.in << '"';
}

// The input holds every byte value from 0 to 255 plus a name with codepage letters. For each key
// the result must keep the length, change the bytes and undo itself on a second pass.
TEST(Scrambler, IsItsOwnInverseForEveryByteAndKey) {
    Bytes all;
    for (int c = 0; c < 256; ++c) all += char(c);
    all += "M\x81ller, Hans-J\x94rg 0815";
    for (double key : {-9.0, 0.0, 7.0, 23.0, 9.0, -23.0, 7.9}) {
        const Bytes once = CCRYPT(all, key);
        EXPECT_EQ(once.size(), all.size()) << key;
        EXPECT_NE(once, all) << key;
        EXPECT_EQ(CCRYPT(once, key), all) << "key " << key;
    }
    EXPECT_EQ(CCRYPT("", 7), "");
}

// Each expected code starts from 255 minus the character. For example, key 7 at the second place
// of "AA" gives 255 - 65 + 7 - 2 = 195. The wrap cases leave the byte range: byte 255 with key 9
// at the first place gives -10, stored as 246, and byte 0 at the second place gives 262, stored as
// 6.
TEST(Scrambler, CodesFollowTheKeyAndThePositionAndWrap) {
    // Reads the byte as unsigned, so codes from 128 to 255 compare as themselves and not as
    // negative chars.
    const auto code = [](const Bytes& s, size_t i) { return int(static_cast<unsigned char>(s[i])); };
    const struct {
        const char* what;
        Bytes text;
        double key;
        size_t pos;  // from 0
        int expected;
    } cases[] = {
        {"key 0: complement less the position", "A", 0, 0, 255 - 65 - 1},
        {"first character takes the negated key", "A", 7, 0, 255 - 65 - 7 - 1},
        {"second character takes the key", "AA", 7, 1, 255 - 65 + 7 - 2},
        {"a key above 9 acts with its last digit", "AA", 23, 1, 255 - 65 + 3 - 2},
        {"a fraction is cut off", "AA", 7.9, 1, 255 - 65 + 7 - 2},
        {"the seventh character has no position term", "AAAAAAA", 0, 6, 255 - 65},
        {"below 0 wraps", Bytes(1, char(255)), 9, 0, 256 - 10},
        {"above 255 wraps", Bytes(2, char(0)), 9, 1, 262 - 256},
    };
    for (const auto& c : cases) EXPECT_EQ(code(CCRYPT(c.text, c.key), c.pos), c.expected) << c.what;
    // Only the last digit of the key counts, so 23 and 3 scramble alike.
    EXPECT_EQ(CCRYPT("Kasse 1", 23), CCRYPT("Kasse 1", 3));
}

// With tmp000.dbf and TMP001.DBF taken, the search for TMP and DBF with three digits passes 000
// and 001 and answers TMP002.DBF, while another extension starts again at 000. Every one-digit Z
// name is taken, so that search answers an empty text, but two digits find Z00.X.
TEST(TempFile, FindsTheFirstFreeNameWithoutCreatingIt) {
    const fs::path dir = freshFolder("tempfile");
    touch(dir / "tmp000.dbf");  // another letter case is the same name to the program
    touch(dir / "TMP001.DBF");
    for (int i = 0; i < 10; ++i) touch(dir / ("Z" + std::to_string(i) + ".X"));
    const std::string folder = dir.string();
    const struct {
        const char* prefix;
        const char* ext;
        int digits;
        const char* expected;
    } cases[] = {
        {"TMP", "DBF", 3, "TMP002.DBF"}, {"TMP", "NTX", 3, "TMP000.NTX"}, {"Z", "X", 1, ""},  // all ten taken
        {"Z", "X", 2, "Z00.X"},          {"T P", "D B", 1, "T0P0.D0B"},  // blanks of prefix and extension become 0
        {"TMP", "DBF", 0, ""},                                           // no digits, no candidate
    };
    for (const auto& c : cases)
        EXPECT_EQ(TEMPFILE(folder, c.prefix, c.ext, c.digits), c.expected) << c.prefix << " " << c.digits;
    EXPECT_FALSE(fs::exists(dir / "TMP002.DBF")) << "nothing is created";
    // A folder that does not exist holds no files, so the very first candidate is free.
    EXPECT_EQ(TEMPFILE((dir / "nowhere").string(), "A", "B", 2), "A00.B");
    fs::remove_all(dir);
}

// For each axis the answer is half of parent minus part, and the part is placed at its whole part.
// For example, 101 - 50 = 51 gives 25.5 and place 25. A part larger than its parent gets a
// negative half.
TEST(WindowRoutines, CenterPlacesAtTheWholePartAndAnswersTheHalf) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {10, 10}, {900, 700});
    const struct {
        ui::Size parent;
        ui::Size part;
        std::array<double, 2> pos;
        ui::Point placed;
    } cases[] = {
        {{600, 400}, {200, 100}, {200, 150}, {200, 150}},
        {{101, 101}, {50, 51}, {25.5, 25}, {25, 25}},
        {{600, 400}, {700, 500}, {-50, -50}, {-50, -50}},  // overhangs on both sides alike
    };
    for (const auto& c : cases) {
        // Each case gets a fresh parent, and the button starts at {3, 3}, so the check shows that
        // it really moved.
        auto* parent = new ui::Static(dlg.drawingArea(), {0, 0}, c.parent);
        auto* part = new ui::PushButton(parent, {3, 3}, c.part, "x");
        EXPECT_EQ(CENTERXBP(*part), c.pos);
        EXPECT_EQ(part->pos(), c.placed);
    }
}

// Points count from the bottom row up, so the point {10, 20} of a 100-row image is image row 100 -
// 1 - 20 = 79. The copy from {10, 20}, 100 by 50, holds that point in its lower-left pixel and
// holds {109, 69} = {10 + 99, 20 + 49} in its upper-right one.
TEST(WindowRoutines, ScreenCopyCountsRowsUpwards) {
    QImage source(200, 100, QImage::Format_RGB32);
    source.fill(Qt::white);
    source.setPixelColor(10, 100 - 1 - 20, Qt::red);    // the point {10, 20}
    source.setPixelColor(109, 100 - 1 - 69, Qt::blue);  // the point {109, 69}
    const QImage copy = GRASAVESCREEN(source, {10, 20}, {100, 50});
    ASSERT_EQ(copy.size(), QSize(100, 50));
    EXPECT_EQ(copy.pixelColor(0, 49), QColor(Qt::red)) << "the corner is the lower-left pixel";
    EXPECT_EQ(copy.pixelColor(99, 0), QColor(Qt::blue)) << "the upper-right pixel";
    EXPECT_EQ(copy.pixelColor(50, 25), QColor(Qt::white));
}

TEST(WindowRoutines, PictureFallsBackToThePlaceholder) {
    const fs::path dir = freshFolder("bmpobject");
    QImage(30, 20, QImage::Format_RGB32).save(QString::fromStdString((dir / "art.png").string()), "PNG");
    // The placeholder folder is shared state, so its old value is kept and set back at the end.
    const std::string saved = placeholderFolder();
    placeholderFolder() = dir.string();
    EXPECT_TRUE(BMPOBJECT((dir / "question.gif").u8string()).isNull()) << "no placeholder shipped: empty bitmap";
    EXPECT_TRUE(BMPOBJECT((dir / "missing.png").u8string()).isNull());
    // Once question.gif exists, a picture that loads keeps its own size of 30 by 20, and a missing
    // or empty name gives the placeholder's 7 by 5.
    QImage(7, 5, QImage::Format_RGB32).save(QString::fromStdString((dir / "question.gif").string()), "PNG");
    EXPECT_EQ(BMPOBJECT((dir / "art.png").u8string()).size(), QSize(30, 20));
    EXPECT_EQ(BMPOBJECT((dir / "missing.png").u8string()).size(), QSize(7, 5));
    EXPECT_EQ(BMPOBJECT(u8"").size(), QSize(7, 5));
    placeholderFolder() = saved;
    fs::remove_all(dir);
}

// With _PR_SOUNDS set, an empty date shows one error box, plays ZAVO0.WAV, puts the previous date
// back, keeps the focus and drops the pending key. A valid date passes silently and keeps its
// value. In both cases the post block runs exactly once.
TEST(DateTest, AnEmptyDateIsRefusedAndThePreviousValueRestored) {
    memvars().set("_PR_SOUNDS", Value(true));
    const Date previous = makeDate(2026, 12, 12);
    const struct {
        Date start;
        bool ok;
    } cases[] = {{Date{}, false}, {makeDate(2027, 1, 31), true}};
    for (const auto& c : cases) {
        test::Form f(Value(c.start), "");
        int validations = 0;
        f.field->postBlock = [&](XbpGetC&) {
            ++validations;
            return false;  // its answer does not count
        };
        f.driver().answerMessageBox(1);
        // One key is queued beforehand, so the count afterwards shows whether the queue was
        // emptied.
        ui::postAppEvent(ui::event::Keyboard, Value(int('x')), {}, f.field);  // typed ahead
        EXPECT_EQ(DATETEST(&f.dlg, *f.field, Value(previous)), c.ok);
        EXPECT_EQ(ui::pendingEvents(), c.ok ? 1 : 0) << "a refusal drops the keys typed ahead";
        ui::clearKeys();
        EXPECT_EQ(validations, 1);
        const auto& shown = f.driver().messages();
        if (c.ok) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(f.field->value.date(), c.start);
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, cp(u8"ungültiges Datum ..."));
            EXPECT_EQ(shown[0].title, "Eingabe-Fehler:");
            EXPECT_EQ(shown[0].style, 69664);
            EXPECT_EQ(f.field->value.date(), previous);
            EXPECT_TRUE(f.field->hasFocus());
            const auto& sounds = f.driver().sounds();
            EXPECT_TRUE(std::any_of(sounds.begin(), sounds.end(), [](const std::string& s) {
                return s.find("ZAVO0.WAV") != std::string::npos;
            })) << ::testing::PrintToString(sounds);
        }
    }
    memvars().erase("_PR_SOUNDS");
}

// Only the answer 6 gives true. Each answer gets its own driver, so messages() holds just the one
// box asked.
TEST(Question, OnlyYesAnswersTrue) {
    for (int answer : {6, 7}) {
        ui::TestDriver driver;
        driver.answerMessageBox(answer);
        EXPECT_EQ(NOTSAVE(nullptr, "Eingaben verwerfen?"), answer == 6);
        ASSERT_EQ(driver.messages().size(), 1u);
        EXPECT_EQ(driver.messages()[0].title, " Abbrechen:");
        EXPECT_EQ(driver.messages()[0].text, "Eingaben verwerfen?");
        EXPECT_EQ(driver.messages()[0].style, 4 + 48 + 65536 + 256);
    }
}

}  // namespace
}  // namespace korvan::extras
