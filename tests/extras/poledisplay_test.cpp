// The pole display routines on a pseudo-terminal pair (COM3 mapped to its slave, what went out read
// from its master), in driver mode on files, and with the settings that switch it off or fail.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "extras/environment.h"
#include "extras/poledisplay.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/os/serial.h"
#include "platform/ui/testdriver.h"
#include "support/pty.h"

namespace korvan::extras {
namespace {

namespace fs = std::filesystem;

// Every setting the fixture writes; TearDown erases each one so no test inherits them.
const char* const kVariables[] = {"_KS_DSPPORT",   "_KS_DSPBAUD",   "_KS_DSPKAN",   "_KS_DISPLINI", "_KS_DISPLSET1",
                                  "_KS_DISPLSET2", "_KS_DISPLSET3", "_KS_DISPLOFF", "_KS_DSPTEX1",  "_KS_DSPTEX2"};

// Each code becomes one byte, so 255 gives the byte 0xFF and 0 gives an embedded NUL byte.
std::string bytes(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) s += char(c);
    return s;
}

class PoleDisplay : public ::testing::Test {
protected:
    // COM3 is mapped to the pseudo-terminal's slave, so anything written to COM3 can be read back
    // from the master. The pause hook records lengths instead of sleeping. The default settings
    // show the separators in use: "31//66 0" yields 31, 66, 0 and " 13 / 10 " yields 13, 10.
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        os::mapPort(3, pty.slave());
        savedPause = extrasEnv().poleDisplayPause;
        extrasEnv().poleDisplayPause = [this](std::chrono::milliseconds ms) { pauses.push_back(int(ms.count())); };
        set("_KS_DSPPORT", Value("COM3"));
        set("_KS_DSPBAUD", Value("9600"));
        set("_KS_DSPKAN", Value(0));
        set("_KS_DISPLINI", Value("27/64"));
        set("_KS_DISPLSET1", Value("12"));
        set("_KS_DISPLSET2", Value("31//66 0"));
        set("_KS_DISPLSET3", Value(" 13 / 10 "));
        set("_KS_DISPLOFF", Value("27/64/255"));
        set("_KS_DSPTEX1", Value("Willkommen bei uns im Laden"));
        set("_KS_DSPTEX2", Value("Angebot"));
    }
    void TearDown() override {
        extrasEnv().poleDisplayPause = savedPause;
        // All ports 1 to 9 are closed and unmapped, because some tests map port 1 or a missing
        // device as well as COM3.
        for (int port = 1; port <= 9; ++port) {
            os::comClose(port);
            os::mapPort(port, "");
        }
        for (const char* v : kVariables) memvars().erase(v);
    }
    static void set(const char* name, Value v) { memvars().set(name, std::move(v)); }

    korvan::testing::PtyPair pty;
    ui::TestDriver driver;
    std::function<void(std::chrono::milliseconds)> savedPause;
    std::vector<int> pauses;
};

TEST_F(PoleDisplay, SendsTheBytesOfEachRoutineExactly) {
    const std::string line1 = "Kaffee 250g " + std::string("\x81\x84\xe1", 3);  // as held, code page 850
    const std::string block = bytes({12}) + padr(line1, 20) + bytes({31, 66, 0}) + padr("4,99", 20) + bytes({13, 10});
    // KASWERB sends _KS_DSPTEX1 cut to its first 20 characters, "Willkommen bei uns i", and
    // _KS_DSPTEX2 padded to 20.
    const std::string advert =
        bytes({12}) + "Willkommen bei uns i" + bytes({31, 66, 0}) + padr("Angebot", 20) + bytes({13, 10});
    const struct {
        const char* routine;
        int channel;
        std::string sent;
        std::vector<int> pauses;
        bool result;
    } cases[] = {
        {"LCDON", 0, bytes({27, 64}), {50, 50}, true},
        {"LCDON", 2, bytes({28, 5, 2, 27, 64}), {20, 50, 50}, true},
        {"LCDISP", 0, block, {10}, true},
        {"LCDISP", 2, bytes({28, 5, 2}) + block, {20, 10}, true},
        {"LCDOFF", 0, bytes({27, 64, 255}), {10}, true},
        {"LCDOFF", 2, bytes({27, 64, 255}), {10}, true},
        {"KASWERB", 0, advert, {10}, true},
        {"KASWERB", 2, bytes({28, 5, 2}) + advert, {20, 10}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + " channel " + std::to_string(c.channel));
        set("_KS_DSPKAN", Value(c.channel));
        pauses.clear();
        const std::string r = c.routine;
        const bool result = r == "LCDON"    ? LCDON()
                            : r == "LCDISP" ? LCDISP(line1, "4,99")
                            : r == "LCDOFF" ? LCDOFF()
                                            : KASWERB();
        EXPECT_EQ(result, c.result);
        // Exactly the expected number of bytes is read from the master, so any extra bytes would
        // be left for the next case's read.
        EXPECT_EQ(pty.read(c.sent.size()), c.sent);
        EXPECT_EQ(pauses, c.pauses);
        // Each routine opens the port and closes it again within its own call.
        EXPECT_FALSE(os::comIsOpen(3)) << "the port is closed again";
    }
    EXPECT_TRUE(driver.messages().empty());
}

TEST_F(PoleDisplay, LinesAreTwentyBytesCutOrPadded) {
    set("_KS_DISPLSET1", Value(""));
    set("_KS_DISPLSET2", Value(""));
    set("_KS_DISPLSET3", Value(""));
    // With the three SET sequences empty, only the two lines go out: 25 characters are cut to 20,
    // and the empty second line becomes 20 blanks, making 40 bytes.
    EXPECT_TRUE(LCDISP("1234567890123456789012345", ""));
    EXPECT_EQ(pty.read(40), "12345678901234567890" + std::string(20, ' '));
}

TEST_F(PoleDisplay, CodesZeroTenThirteenAndTwoFiftyFiveArriveUnchanged) {
    set("_KS_DISPLINI", Value("0/10/13/255/10"));
    EXPECT_TRUE(LCDON());
    // Bytes 0, 10, 13 and 255 are passed through without translation.
    EXPECT_EQ(pty.read(5), bytes({0, 10, 13, 255, 10}));
}

// Rows show the parsing rules. Slashes and blanks separate codes, and repeated separators
// collapse. Empty or separator-only text yields an empty sequence, not a failure. "064.0" reads as
// 64. Hex, negative, fractional, over-255 and comma-separated text fail.
TEST_F(PoleDisplay, SequenceCodes) {
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"27/64", bytes({27, 64})},
        {"27//64", bytes({27, 64})},
        {"27 / 64", bytes({27, 64})},
        {"", ""},
        {"/", ""},
        {"   ", ""},
        {"0 255", bytes({0, 255})},
        {"064.0", bytes({64})},
        {"27/x", std::nullopt},
        {"256", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"0x1b", std::nullopt},
        {"27,64", std::nullopt},
    };
    for (const auto& c : cases) {
        set("_KS_DISPLINI", Value(c.text));
        std::vector<std::string> raised;
        // Answering useDefault lets sequenceBytes return its result instead of leaving the call,
        // so the returned value can be compared.
        ScopedErrorHandler handler([&](ErrorRecord& rec) {
            raised.push_back(rec.description);
            return ErrorAnswer::useDefault();
        });
        EXPECT_EQ(sequenceBytes("_KS_DISPLINI"), c.bytes) << c.text;
        if (c.bytes) {
            EXPECT_TRUE(raised.empty()) << c.text;
        } else {
            ASSERT_EQ(raised.size(), 1u) << c.text;
            EXPECT_NE(raised[0].find("_KS_DISPLINI"), std::string::npos) << raised[0];
        }
    }
}

// Each bad sequence stops its own call before any byte is written, including the channel-2 select.
// LCDISP, KASWERB and LCDON still return true; LCDOFF returns false. The calls raise four errors
// in all; raised[1] is not checked.
TEST_F(PoleDisplay, ABadCodeSendsNothingInThatCall) {
    set("_KS_DSPKAN", Value(2));
    std::vector<ErrorRecord> raised;
    ScopedErrorHandler handler([&](ErrorRecord& rec) {
        raised.push_back(rec);
        return ErrorAnswer::useDefault();
    });
    set("_KS_DISPLSET3", Value("13/x"));
    EXPECT_TRUE(LCDISP("a", "b"));
    EXPECT_TRUE(KASWERB());
    set("_KS_DISPLINI", Value("27/300"));
    EXPECT_TRUE(LCDON());
    set("_KS_DISPLOFF", Value("abc"));
    EXPECT_FALSE(LCDOFF());
    EXPECT_EQ(pty.read(), "");
    ASSERT_EQ(raised.size(), 4u);
    EXPECT_EQ(raised[0].operation, "_KS_DISPLSET3");
    EXPECT_EQ(raised[2].operation, "_KS_DISPLINI");
    EXPECT_EQ(raised[3].operation, "_KS_DISPLOFF");
    EXPECT_TRUE(driver.messages().empty());
    // A break leaves the routine as well, before anything went out.
    ScopedErrorHandler breaking([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    EXPECT_THROW(LCDISP("a", "b"), BreakException);
    EXPECT_EQ(pty.read(), "");
}

// Each of these port values disables the display: nothing is written and no message appears. The
// routines still return true, except LCDOFF, which returns false.
TEST_F(PoleDisplay, PortsThatSwitchTheDisplayOff) {
    for (const char* port : {"none", "", "COM", "COM0", "COMx", "LPT"}) {
        SCOPED_TRACE(port);
        set("_KS_DSPPORT", Value(port));
        EXPECT_TRUE(LCDON());
        EXPECT_TRUE(LCDISP("a", "b"));
        EXPECT_TRUE(KASWERB());
        EXPECT_FALSE(LCDOFF());
    }
    EXPECT_EQ(pty.read(), "");
    EXPECT_TRUE(driver.messages().empty());
}

// "COM10" selects port 1 from its fourth character. Port 3 is mapped to a missing path, so bytes
// read from the pty prove that port 1 was used.
TEST_F(PoleDisplay, OnlyTheFourthCharacterNamesThePort) {
    os::mapPort(1, pty.slave());
    os::mapPort(3, "/nonexistent/ttyKORVAN");
    set("_KS_DSPPORT", Value("COM10"));
    EXPECT_TRUE(LCDON());
    EXPECT_EQ(pty.read(2), bytes({27, 64}));
}

// A numeric port setting is rewritten to the text "none", both by LCDON and by LCDINIT.
TEST_F(PoleDisplay, APortSettingThatIsNoTextBecomesNone) {
    set("_KS_DSPPORT", Value(3));
    EXPECT_TRUE(LCDON());
    EXPECT_EQ(memvars().find("_KS_DSPPORT")->text(), "none");
    set("_KS_DSPPORT", Value(3));
    LCDINIT();
    EXPECT_EQ(memvars().find("_KS_DSPPORT")->text(), "none");
    EXPECT_EQ(pty.read(), "");
}

// With an empty rate, the routines open no port themselves, so nothing is written. After the test
// opens and initialises port 3 itself, LCDON (28, 5, 2, 27, 64) and LCDOFF (27, 64, 255) write
// their 8 bytes to it and leave it open.
TEST_F(PoleDisplay, WithoutARateOnlyAPortAlreadyOpenGetsTheBytes) {
    set("_KS_DSPBAUD", Value(""));
    set("_KS_DSPKAN", Value(2));
    EXPECT_TRUE(LCDON());
    EXPECT_TRUE(LCDISP("a", "b"));
    EXPECT_FALSE(LCDOFF()) << "nothing went out";
    EXPECT_EQ(pty.read(), "");
    EXPECT_TRUE(driver.messages().empty());

    ASSERT_TRUE(os::comOpen(3));
    ASSERT_TRUE(os::comInit(3, 9600));
    EXPECT_TRUE(LCDON());
    EXPECT_TRUE(LCDOFF());
    EXPECT_TRUE(os::comIsOpen(3)) << "the port is left open";
    EXPECT_EQ(pty.read(8), bytes({28, 5, 2, 27, 64, 27, 64, 255}));
}

// The preset answer keeps the message box from waiting. With _PR_SOUNDS true, the one failure
// message (style 32) comes with a ZAVO0.WAV sound, and no pause is recorded. Later routines
// hitting the same missing device stay silent.
TEST_F(PoleDisplay, AMissingDeviceIsReportedByLcdonOnly) {
    memvars().set("_PR_SOUNDS", Value(true));
    os::mapPort(3, "/nonexistent/ttyKORVAN");
    driver.answerMessageBox(1);
    EXPECT_TRUE(LCDON());
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text, cp(u8"Port COM3 (Display) kann nicht geöffnet werden!"));
    EXPECT_EQ(driver.messages()[0].title, "Fehler ...");
    EXPECT_EQ(driver.messages()[0].style, 32);
    const auto& sounds = driver.sounds();
    EXPECT_TRUE(std::any_of(sounds.begin(), sounds.end(), [](const std::string& s) {
        return s.find("ZAVO0.WAV") != std::string::npos;
    })) << ::testing::PrintToString(sounds);
    EXPECT_TRUE(pauses.empty());

    EXPECT_TRUE(LCDISP("a", "b"));
    EXPECT_TRUE(KASWERB());
    EXPECT_FALSE(LCDOFF());
    EXPECT_EQ(driver.messages().size(), 1u) << "LCDISP and LCDOFF stay silent";
    memvars().erase("_PR_SOUNDS");
}

// A rate of 12345 that the line cannot take is treated like a missing device: the same message
// appears, nothing is written, and the port is not left open.
TEST_F(PoleDisplay, ARateTheLineCannotTakeCountsAsAFailedOpen) {
    set("_KS_DSPBAUD", Value("12345"));
    driver.answerMessageBox(1);
    EXPECT_TRUE(LCDON());
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text, cp(u8"Port COM3 (Display) kann nicht geöffnet werden!"));
    EXPECT_FALSE(LCDOFF());
    EXPECT_EQ(pty.read(), "");
    EXPECT_FALSE(os::comIsOpen(3));
}

// A rate of "DRIVER" makes the routines write to the path named in _KS_DSPPORT. Three trailing
// blanks are added to that name to show they are dropped. The per-process folder keeps parallel
// runs apart.
class DriverFile : public PoleDisplay {
protected:
    void SetUp() override {
        PoleDisplay::SetUp();
        dir = fs::temp_directory_path() / ("korvan-pole-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "display.bin";
        set("_KS_DSPBAUD", Value("DRIVER"));
        set("_KS_DSPKAN", Value(2));
        set("_KS_DSPPORT", Value(file.string() + "   "));
    }
    void TearDown() override {
        fs::remove_all(dir);
        PoleDisplay::TearDown();
    }
    // Sixty dots let the tests see that writing starts at offset 0 and does not truncate the file.
    void fill() { std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(60, '.'); }
    std::string content() const {
        std::stringstream s;
        s << std::ifstream(file, std::ios::binary).rdbuf();
        return s.str();
    }
    fs::path dir, file;
};

TEST_F(DriverFile, WritesAtTheStartOfTheExistingFile) {
    fill();
    EXPECT_TRUE(LCDON());
    // In file mode, channel 2 adds no 28, 5, 2 select bytes.
    EXPECT_EQ(content(), bytes({27, 64}) + std::string(58, '.')) << "the initialisation only, no channel select";
    fill();
    EXPECT_TRUE(LCDISP("a", "b"));
    // The routine writes 1 + 20 + 3 + 20 + 2 = 46 bytes, leaving 14 of the 60 dots.
    EXPECT_EQ(content(), bytes({12}) + padr("a", 20) + bytes({31, 66, 0}) + padr("b", 20) + bytes({13, 10}) +
                             std::string(60 - 46, '.'));
    fill();
    EXPECT_FALSE(LCDOFF());
    EXPECT_EQ(content(), bytes({27, 64, 255}) + std::string(57, '.'));
    EXPECT_EQ(pty.read(), "");
    // File mode records no pauses and sends nothing to the serial line.
    EXPECT_TRUE(pauses.empty());
}

TEST_F(DriverFile, AFileInAFolderNamedWithUmlauts) {
    // The port setting is code page 850 text, the folder's name on the disk UTF-8.
    const fs::path folder = dir / u8"Anzeige Größe";
    fs::create_directories(folder);
    file = folder / "display.bin";
    set("_KS_DSPPORT", Value(utf8ToCp850(file.u8string())));
    fill();
    EXPECT_TRUE(LCDON());
    EXPECT_EQ(content(), bytes({27, 64}) + std::string(58, '.'));
}

// A file that does not exist is not created. A name that is a folder is left alone, and neither
// case shows a message.
TEST_F(DriverFile, AMissingNameOrAFolderGetsNothing) {
    EXPECT_TRUE(LCDON());
    EXPECT_TRUE(LCDISP("a", "b"));
    EXPECT_FALSE(LCDOFF());
    EXPECT_FALSE(fs::exists(file));
    set("_KS_DSPPORT", Value(dir.string()));
    EXPECT_TRUE(LCDON());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(driver.messages().empty());
}

TEST_F(DriverFile, ADeviceByName) {
    set("_KS_DSPPORT", Value(pty.slave()));
    set("_KS_DISPLINI", Value("65/66"));  // letters: the kept slave's line is not raw
    EXPECT_TRUE(LCDON());
    EXPECT_EQ(pty.read(2), "AB");
}

}  // namespace
}  // namespace korvan::extras
