// The error handler's answers, its message box, and the error log with its fallback names.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/errorhandler.h"
#include "platform/core/codepage.h"
#include "platform/ui/msgbox.h"
#include "support/fulldisk.h"

using namespace korvan;
using namespace korvan::frame;
namespace fs = std::filesystem;

namespace {

// One shown message box as the fake messageBox recorded it, with text and title narrowed from
// UTF-8 so they compare with plain strings.
struct Box {
    std::string text;
    std::string title;
    int buttons;
    int style;
};

// Thrown by the replaced exit function, so the exit code reaches the test as an exception instead
// of ending the program.
struct ExitCalled {
    int code;
};

// Replaces the handler's surroundings: boxes answered from a list, a fixed log head, a temporary
// start folder, and an exit that throws instead of ending the test program.
class ErrorHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The same name in a death test's child process, which runs the test again.
        folder = fs::temp_directory_path() /
                 (std::string("korvan-err-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ErrorEnvironment& env = errorEnvironment();
        // Each box is recorded and answered with the next queued answer. An empty queue marks the
        // test failed but still answers 1, so the handler can go on and the test can report
        // everything that follows.
        env.messageBox = [this](const std::u8string& text, const std::u8string& title, int buttons, int style) {
            boxes.push_back({narrowUtf8(text), narrowUtf8(title), buttons, style});
            if (answers.empty()) ADD_FAILURE() << "unexpected box: " << narrowUtf8(text);
            int a = answers.empty() ? 1 : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return a;
        };
        env.exitProgram = [](int code) { throw ExitCalled{code}; };
        env.startFolder = [this] { return folder; };
        // Fixed values, so messages and log texts compare exactly. For example, the record number
        // 42 appears after the description, separated by eight blanks, in BuildsTheMessage and in
        // BoxShowsLinesCallChainAndOsCode.
        env.currentRecNo = [] { return 42L; };
        env.programPath = [] { return std::string("/opt/korvan/korvan42"); };
        env.runtimeVersion = [] { return std::string("Qt 6.4.2.test"); };
        env.systemName = [] { return std::string("Debian GNU/Linux 12 (bookworm)"); };
        env.dateAndTime = [] { return std::string("24.12.2026 17:30:05"); };
    }
    // The error_code overload of remove_all keeps a cleanup failure from throwing out of TearDown.
    void TearDown() override {
        resetErrorEnvironment();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Read in binary mode, so the log's \r\n line ends reach the comparison as written.
    static std::string readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path folder;
    // Every box the handler showed, in order, including the closing message after a log.
    std::vector<Box> boxes;
    // Answers handed out front first. Each test sets them before calling the handler.
    std::vector<int> answers;
};

// Without arguments the record's args are no list at all, as for most failures of the tables.
ErrorRecord record(int gen, std::string op) {
    // Subsystem BASE and sub code 1340 show up in the messages as "BASE/1340".
    ErrorRecord e;
    e.genCode = gen;
    e.operation = std::move(op);
    e.subSystem = "BASE";
    e.subCode = 1340;
    return e;
}
// An explicit list, even an empty one, makes args a list; ArgsThatAreNoListGiveOneNilLine and
// AnEmptyArgumentListGivesNoLineAndNoNil show that the two print differently.
ErrorRecord record(int gen, std::string op, std::vector<Value> args) {
    ErrorRecord e = record(gen, std::move(op));
    e.args = std::move(args);
    return e;
}

}  // namespace

// Quiet cases must return without any box. Every other case falls through to the box, where the
// queued Cancel and then No make the handler throw BreakException. For a numeric error the quiet
// substitute of 0 comes only for "/" or "%" when every given operand is zero. A sharing violation
// (osCode 32) or an append lock is answered with Default only when canDefault is set.
TEST_F(ErrorHandlerTest, AnswersExpectedFailuresQuietly) {
    struct Case {
        const char* what;
        ErrorRecord e;
        bool quiet;
        ErrorAnswer::Kind kind;
    };
    ErrorRecord sharing = record(gen::Open, "DBUSEAREA");
    sharing.osCode = 32;
    sharing.canDefault = true;
    ErrorRecord sharingNoDefault = sharing;
    sharingNoDefault.canDefault = false;
    ErrorRecord otherOpen = sharing;
    otherOpen.osCode = 2;
    ErrorRecord appendLock = record(gen::AppendLock, "DBAPPEND");
    appendLock.canDefault = true;
    ErrorRecord appendLockNoDefault = record(gen::AppendLock, "DBAPPEND");
    Case cases[] = {
        {"10 / 0", record(gen::ZeroDiv, "/", {10, 0}), true, ErrorAnswer::Substitute},
        {"0 / 0 as numeric error", record(gen::NumErr, "/", {0, 0}), true, ErrorAnswer::Substitute},
        {"0 % 0", record(gen::NumErr, "%", {0, 0}), true, ErrorAnswer::Substitute},
        {"one zero operand", record(gen::NumErr, "/", {0}), true, ErrorAnswer::Substitute},
        {"10 / 0 as numeric error", record(gen::NumErr, "/", {10, 0}), false, ErrorAnswer::Break},
        {"0 / 5 as numeric error", record(gen::NumErr, "/", {0, 5}), false, ErrorAnswer::Break},
        {"other operation", record(gen::NumErr, "*", {0, 0}), false, ErrorAnswer::Break},
        {"sharing violation", sharing, true, ErrorAnswer::Default},
        {"sharing violation without default", sharingNoDefault, false, ErrorAnswer::Break},
        {"other open error", otherOpen, false, ErrorAnswer::Break},
        {"append lock", appendLock, true, ErrorAnswer::Default},
        {"append lock without default", appendLockNoDefault, false, ErrorAnswer::Break},
    };
    for (auto& c : cases) {
        boxes.clear();
        // Refilled for each case: a quiet case uses no answers, while a loud one uses both.
        answers = {2, 7};  // Cancel, then No: break
        bool broke = false;
        // Read only in the quiet cases; after a break it keeps its default value.
        ErrorAnswer a;
        try {
            a = STANDARDEH(c.e);
        } catch (const BreakException&) {
            broke = true;
        }
        if (c.quiet) {
            EXPECT_FALSE(broke) << c.what;
            EXPECT_TRUE(boxes.empty()) << c.what;
            EXPECT_EQ(a.kind, c.kind) << c.what;
            if (c.kind == ErrorAnswer::Substitute) {
                EXPECT_TRUE(a.substitute.isNumber()) << c.what;
                // The substitute must be the number 0, not just any value that compares as empty.
                EXPECT_EQ(a.substitute.num(), 0.0) << c.what;
            }
        } else {
            EXPECT_TRUE(broke) << c.what;
            EXPECT_FALSE(boxes.empty()) << c.what;
        }
    }
}

// The same division by zero as in the table, but reached through raiseError with ERRORSYS's
// handler installed: it is still substituted with 0 and shows no box.
TEST_F(ErrorHandlerTest, DivisionByZeroThroughTheInstalledHandler) {
    ERRORSYS();
    ErrorRecord e = record(gen::ZeroDiv, "/", {10, 0});
    e.canSubstitute = true;
    ErrorAnswer a = raiseError(e);
    EXPECT_EQ(a.kind, ErrorAnswer::Substitute);
    EXPECT_EQ(a.substitute.num(), 0.0);
    EXPECT_TRUE(boxes.empty());
    // Uninstalls the handler so it cannot answer errors raised by later tests.
    setErrorHandler({});
}

TEST_F(ErrorHandlerTest, BuildsTheMessage) {
    ErrorRecord full = record(gen::Open, "DBUSEAREA");
    full.description = narrowUtf8(u8"Datei kann nicht geöffnet werden");
    full.fileName = "C:\\DATEN\\INVENT42.DBF";
    full.thread = 3;
    ErrorRecord bare;
    bare.severity = Severity::Warning;
    bare.subCode = 7;
    ErrorRecord withConnection = record(gen::Write, "");
    withConnection.cargo = Value::array({Value(), Value(1), Value("kurze Meldung")});
    struct Case {
        ErrorRecord e;
        std::string text;
    } cases[] = {
        {full, narrowUtf8(u8"Fehler BASE/1340;Beschreibung : Datei kann nicht geöffnet werden        42"
                          u8";Datei : C:\\DATEN\\INVENT42.DBF;Operation : DBUSEAREA;Thread ID : 3")},
        {bare, "Warnung ?\?\?\?/7;Thread ID : 1"},
        {withConnection, "Fehler BASE/1340;Thread ID : 1;kurze Meldung"},
    };
    for (const auto& c : cases) EXPECT_EQ(ERRORMESSAGE(c.e), c.text);
}

// A text that fits is returned unchanged. A longer one is cut into pieces of width characters,
// each followed by ';', and an exact multiple gets one more empty piece: "abcdefghij" at 5 gives
// "abcde;fghij;;". Width counts characters, not UTF-8 bytes, as the umlaut case shows.
TEST(ErrorLineSplit, CutsIntoPieces) {
    struct Case {
        std::string text;
        int width;
        std::string result;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abcde", 5, "abcde"},
        {"abcdef", 5, "abcde;f;"},
        {"abcdefghij", 5, "abcde;fghij;;"},
        {narrowUtf8(u8"äöüßé"), 2, narrowUtf8(u8"äö;üß;é;")},
    };
    for (const auto& c : cases) EXPECT_EQ(LINESPLIT(c.text, c.width), c.result) << c.text;
}

// The buttons depend only on canRetry and canDefault, and the icon on the severity. Error and
// Catastrophic share 16, and every style carries DefaultDesktopOnly.
TEST_F(ErrorHandlerTest, ChoosesButtonsAndIcon) {
    struct Case {
        bool retry, deflt;
        Severity severity;
        int buttons, style;
    } cases[] = {
        {true, true, Severity::Error, 2, 16 + ui::mb::DefaultDesktopOnly},
        {true, false, Severity::Warning, 5, 48 + ui::mb::DefaultDesktopOnly},
        {false, true, Severity::Catastrophic, 1, 16 + ui::mb::DefaultDesktopOnly},
        {false, false, Severity::Whocares, 0, 64 + ui::mb::DefaultDesktopOnly},
    };
    for (const auto& c : cases) {
        boxes.clear();
        // Answers that neither write a log nor end the program, so only the box is examined.
        answers = {c.retry ? 4 : 5};  // Retry or Ignore: no log, no exit
        ErrorRecord e = record(gen::Write, "FWRITE");
        e.canRetry = c.retry;
        e.canDefault = c.deflt;
        e.severity = c.severity;
        // Whatever the answer leads to is swallowed; only the shown box is checked.
        try {
            STANDARDEH(e);
        } catch (...) {
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "ZAVOSOFT Fehlermeldung");
        EXPECT_EQ(boxes[0].buttons, c.buttons);
        EXPECT_EQ(boxes[0].style, c.style);
    }
}

// The database's last message, 120 characters long, is cut into lines of 50: 50, 50 and 20. The
// 'y' at index 50 and the 'z' at index 100 prove where each line begins. An empty line and the
// operating system code follow, then the call chain with the innermost frame first.
TEST_F(ErrorHandlerTest, BoxShowsLinesCallChainAndOsCode) {
    // Ignore with canDefault set gives Default and no log.
    answers = {5};
    ErrorRecord e = record(gen::Write, "FWRITE");
    e.canDefault = true;
    e.osCode = 21;
    e.description = "Schreibfehler";
    std::string longMessage(120, 'x');
    longMessage.replace(50, 1, "y").replace(100, 1, "z");
    errorEnvironment().databaseLastError = [&] { return std::pair<int, std::string>(17, longMessage); };
    int outerLine = 0, innerLine = 0;
    {
        KORVAN_FRAME("IVOPEN");
        // The frame records the line of KORVAN_FRAME, which is the line above this one.
        outerLine = __LINE__ - 1;
        {
            KORVAN_FRAME("INDEXOPEN");
            innerLine = __LINE__ - 1;
            ErrorAnswer a = STANDARDEH(e);
            EXPECT_EQ(a.kind, ErrorAnswer::Default);
        }
    }
    ASSERT_EQ(boxes.size(), 1u);
    std::string expected =
        "Fehler BASE/1340\rBeschreibung : Schreibfehler        42\r"
        "Operation : FWRITE\rThread ID : 1\r" +
        std::string(50, 'x') + "\ry" + std::string(49, 'x') + "\rz" + std::string(19, 'x') +
        "\r\rBetriebsystem Fehler : 21" + "\rAufgerufen von INDEXOPEN(" + std::to_string(innerLine) + ")" +
        "\rAufgerufen von IVOPEN(" + std::to_string(outerLine) + ")";
    EXPECT_EQ(boxes[0].text, expected);
    // The handler stores the database's error code, 17, as the second element of cargo.
    ASSERT_TRUE(e.cargo.isArray());
    EXPECT_EQ(e.cargo.items()[1].num(), 17);
}

// Retry and Ignore return at once. Abort, or OK of the one-button or OK/Cancel box, writes the log
// and exits, which costs a second box for the log's closing message. Cancel asks "Ende mit
// LOG-Datei": Yes logs and exits, while No or Esc (answered as 2) breaks.
TEST_F(ErrorHandlerTest, ActsOnTheAnswers) {
    struct Case {
        const char* what;
        bool retry, deflt;
        std::vector<int> answers;
        std::string outcome;  // "retry", "default", "break", "exit"
        size_t boxCount;      // including the closing message of the log
    } cases[] = {
        {"Retry", true, true, {4}, "retry", 1},
        {"Ignore", true, true, {5}, "default", 1},
        {"Abort logs and ends at once", true, true, {3, 1}, "exit", 2},
        {"OK alone logs and ends", false, false, {1, 1}, "exit", 2},
        {"OK of OK/Cancel", false, true, {1, 1}, "exit", 2},
        {"Cancel, No breaks", false, true, {2, 7}, "break", 2},
        {"Cancel, Esc breaks", true, false, {2, 2}, "break", 2},
        {"Cancel, Yes logs and ends", false, true, {2, 6, 1}, "exit", 3},
    };
    for (const auto& c : cases) {
        boxes.clear();
        answers = c.answers;
        // Removed for each case, because the check below ties the log's existence to this case's
        // outcome alone.
        fs::remove(folder / "QVDERROR.LOG");
        ErrorRecord e = record(gen::Write, "FWRITE");
        e.canRetry = c.retry;
        e.canDefault = c.deflt;
        std::string outcome;
        try {
            ErrorAnswer a = STANDARDEH(e);
            outcome = a.kind == ErrorAnswer::Retry ? "retry" : a.kind == ErrorAnswer::Default ? "default" : "?";
        } catch (const BreakException&) {
            outcome = "break";
        } catch (const ExitCalled& x) {
            outcome = x.code == 1 ? "exit" : "exit with another code";
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
        EXPECT_EQ(boxes.size(), c.boxCount) << c.what;
        EXPECT_EQ(fs::exists(folder / "QVDERROR.LOG"), c.outcome == "exit") << c.what;
        // The question box comes only after a Cancel that is followed by another answer.
        if (c.answers.size() > 1 && c.answers[0] == 2) {
            ASSERT_GE(boxes.size(), 2u);
            EXPECT_EQ(boxes[1].text, "Ende mit LOG-Datei") << c.what;
            EXPECT_EQ(boxes[1].title, "ZAVOSOFT Fehlermeldung");
            EXPECT_EQ(boxes[1].buttons, 4);
            EXPECT_EQ(boxes[1].style, 131120);
        }
        if (c.outcome == "exit") {
            EXPECT_EQ(boxes.back().text, "Fehlerprotokoll wurde in die Datei QVDERROR.LOG geschrieben") << c.what;
        }
    }
}

// On a break, sequence runs its recovery function with the error record and returns false. The
// break leaves raiseError by exception, so the line after it never runs.
TEST_F(ErrorHandlerTest, NoBreaksToTheNearestRecoveryPoint) {
    answers = {2, 7};
    ERRORSYS();
    bool recovered = false;
    bool after = false;
    bool ran = sequence(
        [&] {
            ErrorRecord e = record(gen::Write, "FWRITE");
            e.canDefault = true;
            raiseError(e);
            after = true;
        },
        [&](const ErrorRecord& r) { recovered = r.operation == "FWRITE"; });
    // Uninstalled before the checks, so a failing expectation cannot leave the handler behind.
    setErrorHandler({});
    EXPECT_FALSE(ran);
    EXPECT_FALSE(after);
    EXPECT_TRUE(recovered);
}

TEST_F(ErrorHandlerTest, WritesTheLogInItsLayout) {
    // Value(12.5, 2) prints as "12.50" in the log, and Value(true) prints as ".T.".
    ErrorRecord e = record(gen::Open, "DBUSEAREA", {Value("INVENT42"), Value(12.5, 2), Value(true)});
    e.severity = Severity::Error;
    e.osCode = 2;
    e.description = narrowUtf8(u8"Öffnen fehlgeschlagen");
    e.fileName = "INVENT42.DBF";
    e.canRetry = true;
    e.tries = 1;
    // The only box is the closing message naming the log file.
    answers = {1};
    std::string name;
    {
        KORVAN_FRAME("MAIN");
        {
            KORVAN_FRAME("IVOPEN");
            {
                KORVAN_FRAME("STANDARDEH");  // the handler's own level, left out with the log writer's
                name = ERRORLOG(e, 2);
            }
        }
    }
    EXPECT_EQ(name, "QVDERROR.LOG");
    std::string text = readFile(folder / "QVDERROR.LOG");
    const std::string d(78, '-');
    // The chain's line numbers depend on this file; take them from the log itself.
    auto lineOf = [&](const std::string& proc) {
        auto p = text.find("Aufgerufen von " + proc + "(");
        // "?" instead of a substr on npos when the frame is missing, so the comparison fails
        // readably.
        if (p == std::string::npos) return std::string("?");
        // Steps past "Aufgerufen von " (15 characters) and the "(" (1), so for IVOPEN p lands on
        // the first digit.
        p += 16 + proc.size();
        return text.substr(p, text.find(')', p) - p);
    };
    // The layout is CRLF lines and 78-dash rules, a head filled from the fixed environment, the
    // record's fields in alphabetical order, and the call stack without the handler's own frames.
    // A missing cargo prints NIL and Severity::Error prints as 2.
    std::string expected = "\r\n" + d + "\r\n" +
                           "FEHLERPROTOKOLL von \"/opt/korvan/korvan42\" Datum : 24.12.2026 17:30:05\r\n"
                           "\r\n"
                           " Version       : Qt 6.4.2.test\r\n"
                           "Betriebssystem      : Debian GNU/Linux 12 (bookworm)\r\n" +
                           d + "\r\n" +
                           narrowUtf8(
                               u8"oError:args         :\r\n"
                               u8"          -> VALTYPE: C VALUE: INVENT42\r\n"
                               u8"          -> VALTYPE: N VALUE: 12.50\r\n"
                               u8"          -> VALTYPE: L VALUE: .T.\r\n"
                               u8"oError:canDefault   : .F.\r\n"
                               u8"oError:canRetry     : .T.\r\n"
                               u8"oError:canSubstitute: .F.\r\n"
                               u8"oError:cargo        : NIL\r\n"
                               u8"oError:description  : Öffnen fehlgeschlagen\r\n"
                               u8"oError:filename     : INVENT42.DBF\r\n"
                               u8"oError:genCode      : ") +
                           std::to_string(gen::Open) +
                           "\r\n"
                           "oError:operation    : DBUSEAREA\r\n"
                           "oError:osCode       : 2\r\n"
                           "oError:severity     : 2\r\n"
                           "oError:subCode      : 1340\r\n"
                           "oError:subSystem    : BASE\r\n"
                           "oError:thread       : 1\r\n"
                           "oError:tries        : 1\r\n" +
                           d + "\r\n" + "CALLSTACK:\r\n" + d + "\r\n" + "Aufgerufen von IVOPEN(" + lineOf("IVOPEN") +
                           ")\r\n" + "Aufgerufen von MAIN(" + lineOf("MAIN") + ")\r\n";
    EXPECT_EQ(text, expected);
    // If both frames were missing, both would read "?"; distinct values show that both were found.
    EXPECT_NE(lineOf("IVOPEN"), lineOf("MAIN"));
    EXPECT_EQ(text.find("STANDARDEH"), std::string::npos);
    EXPECT_EQ(text.find("ERRORLOG"), std::string::npos);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fehlerprotokoll wurde in die Datei QVDERROR.LOG geschrieben");
}

// Args that were never set print as a single "-> NIL" line under the heading.
TEST_F(ErrorHandlerTest, ArgsThatAreNoListGiveOneNilLine) {
    std::string text = errorLogText(record(gen::Write, "X"), {});
    EXPECT_NE(text.find("oError:args         :\r\n           -> NIL\r\noError:canDefault"), std::string::npos);
}

// An empty list prints the heading with nothing under it.
TEST_F(ErrorHandlerTest, AnEmptyArgumentListGivesNoLineAndNoNil) {
    std::string text = errorLogText(record(gen::Write, "X", {}), {});
    EXPECT_NE(text.find("oError:args         :\r\noError:canDefault"), std::string::npos);
    EXPECT_EQ(text.find("-> NIL"), std::string::npos);
}

TEST_F(ErrorHandlerTest, AnErrorWithoutSubCodeShowsQuestionMarks) {
    ErrorRecord e = record(gen::Write, "FWRITE");
    e.subCode.reset();
    EXPECT_EQ(ERRORMESSAGE(e), "Fehler BASE/?\?\?\?;Operation : FWRITE;Thread ID : 1");
    e.subCode = 0;
    EXPECT_EQ(ERRORMESSAGE(e), "Fehler BASE/0;Operation : FWRITE;Thread ID : 1") << "0 is a code";
    ErrorRecord fresh;
    EXPECT_EQ(ERRORMESSAGE(fresh), "Fehler ?\?\?\?/?\?\?\?;Thread ID : 1");
    EXPECT_NE(errorLogText(fresh, {}).find("oError:subCode      : NIL\r\n"), std::string::npos);
}

TEST_F(ErrorHandlerTest, FallsBackToNumberedLogNames) {
    // A folder in the way cannot be opened as a file, for any user (tests may run as root).
    struct Case {
        std::vector<std::string> blocked;
        std::string written;
    } cases[] = {
        {{"QVDERROR.LOG"}, "QVDERROR.001"},
        {{"QVDERROR.LOG", "QVDERROR.001"}, "QVDERROR.002"},
    };
    // Each case starts from an empty folder holding only the directories that block the given
    // names.
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& b : c.blocked) fs::create_directory(folder / b);
        boxes.clear();
        answers = {1};
        // ERRORLOG returns the name it wrote, and the closing box names the same file.
        EXPECT_EQ(ERRORLOG(record(gen::Write, "FWRITE"), 0), c.written);
        EXPECT_TRUE(fs::is_regular_file(folder / c.written));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Fehlerprotokoll wurde in die Datei " + c.written + " geschrieben");
    }
    // The numbered name always has three digits.
    EXPECT_EQ(errorLogName(999), "QVDERROR.999");
}

// The start folder does not exist, so no name can be opened. The one box says so, and the program
// still ends with code 1.
TEST_F(ErrorHandlerTest, NoWritableNameEndsWithoutLog) {
    errorEnvironment().startFolder = [this] { return folder / "missing" / "deeper"; };
    answers = {1};
    int code = 0;
    try {
        ERRORLOG(record(gen::Write, "FWRITE"), 0);
    } catch (const ExitCalled& x) {
        code = x.code;
    }
    EXPECT_EQ(code, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, narrowUtf8(u8"Datei für Fehlerprotokoll kann nicht geöffnet werden"));
}

// A log that cannot be written whole (no file may grow, as on a full disk) is not left behind empty
// or cut short, whether it replaces an older log or not: the last message says which file could not
// be written and why, and the program ends with exit code 1. Before, an empty QVDERROR.LOG stayed
// and the message said the log had been written into it.
TEST_F(ErrorHandlerTest, ALogThatCannotBeWrittenIsNotLeftBehind) {
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older log" : "no log before");
        fs::remove(folder / "QVDERROR.LOG");
        if (older) std::ofstream(folder / "QVDERROR.LOG") << "an older log";
        boxes.clear();
        answers = {1};
        int code = 0;
        {
            // The limit lasts only for this block, so the file checks below run without it. 64
            // bytes is less than the log needs.
            const korvan::testsupport::FileSizeLimit full(64);
            try {
                ERRORLOG(record(gen::Write, "FWRITE"), 0);
            } catch (const ExitCalled& x) {
                code = x.code;
            }
        }
        EXPECT_EQ(code, 1);
        EXPECT_FALSE(fs::exists(folder / "QVDERROR.LOG"));
        // A write that fails does not move on to the next numbered name, unlike a name that cannot
        // be opened.
        EXPECT_FALSE(fs::exists(folder / "QVDERROR.001"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  narrowUtf8(u8"Fehlerprotokoll konnte nicht in die Datei QVDERROR.LOG geschrieben werden: die Datei "
                             u8"ist zu groß"));
    }
}

TEST_F(ErrorHandlerTest, EndsTheProcessWithExitCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path dir = folder;
    EXPECT_EXIT(
        {
            ErrorEnvironment& env = errorEnvironment();
            env.exitProgram = [](int code) { std::exit(code); };
            env.messageBox = [](const std::u8string&, const std::u8string&, int buttons, int) {
                // A box with buttons 4 (the "Ende mit LOG-Datei" question in ActsOnTheAnswers)
                // gets Yes, a box with buttons 0 gets 1, and any other gets Cancel, which is how
                // the error box itself is answered.
                return buttons == 4 ? 6 : (buttons == 0 ? 1 : 2);  // Cancel, then Yes
            };
            ERRORSYS();
            ErrorRecord e = record(gen::Write, "FWRITE");
            e.canDefault = true;
            raiseError(e);
            std::exit(5);  // not reached
        },
        ::testing::ExitedWithCode(1), "");
    // The child wrote into the folder of the same name; the parent finds the log there after the
    // child has ended.
    EXPECT_TRUE(fs::exists(dir / "QVDERROR.LOG"));
}
