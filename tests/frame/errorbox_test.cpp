// An injected run-time error shows the error box through the toolkit; answered with Cancel and
// Yes it writes the error log and ends the program with exit code 1.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "frame/errorhandler.h"
#include "platform/core/text.h"
#include "platform/ui/testdriver.h"
#include "support/application.h"

using namespace korvan;
using namespace korvan::frame;
namespace fs = std::filesystem;

namespace {

// Thrown by the replaced exit function, so the test can catch the exit code instead of the test
// program ending.
struct EndedWith {
    int code;
};

class ErrorBoxTest : public ::testing::Test {
protected:
    // Builds the application object once for the whole suite, before any test shows a box.
    static void SetUpTestSuite() { korvan::testing::ensureApplication("test_frame"); }
    void SetUp() override {
        // The folder is named after the test, so a death test's child process, which runs the test
        // again, writes into the same folder that the parent checks afterwards.
        folder = fs::temp_directory_path() /
                 (std::string("korvan-errbox-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Emptied first, so a log left by an earlier run cannot make the fs::exists check pass.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The environment is reset first and the start folder is pointed at the test folder after
        // it, so the reset cannot undo the redirect.
        resetErrorEnvironment();
        errorEnvironment().startFolder = [this] { return folder; };
    }
    void TearDown() override {
        resetErrorEnvironment();
        // Removes the handler that ERRORSYS installed, so later tests start without it.
        setErrorHandler({});
        fs::remove_all(folder);
    }
    static ErrorRecord writeError() {
        ErrorRecord e;
        e.genCode = gen::Write;
        e.subSystem = "DBFNTX";
        e.subCode = 1011;
        e.operation = "DBCOMMIT";
        e.description = "Schreibfehler";
        e.canDefault = true;
        return e;
    }
    fs::path folder;
};

}  // namespace

TEST_F(ErrorBoxTest, CancelAndYesWriteTheLogAndEnd) {
    // Throwing unwinds out of raiseError into the catch below, carrying the code the handler asked
    // to end with.
    errorEnvironment().exitProgram = [](int code) { throw EndedWith{code}; };
    ui::TestDriver driver;
    driver.answerMessageBox(2);  // Cancel
    driver.answerMessageBox(6);  // Yes: end with the log
    driver.answerMessageBox(1);  // the log's closing message
    ERRORSYS();
    int code = 0;
    try {
        // Gives the call chain a caller, which the box lists as "Aufgerufen von IVCOMMIT(".
        KORVAN_FRAME("IVCOMMIT");
        raiseError(writeError());
    } catch (const EndedWith& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 1);
    ASSERT_EQ(driver.messages().size(), 3u);
    const ui::ShownMessage& box = driver.messages()[0];
    EXPECT_EQ(box.title, "ZAVOSOFT Fehlermeldung");
    EXPECT_EQ(box.style & 0xFFFF, 1 + 16) << "OK and Cancel, stop icon";
    EXPECT_EQ(box.text.substr(0, 48), "Fehler DBFNTX/1011\rBeschreibung : Schreibfehler ");
    EXPECT_NE(box.text.find("\rOperation : DBCOMMIT\rThread ID : 1\rAufgerufen von IVCOMMIT("), Bytes::npos);
    EXPECT_EQ(driver.messages()[1].text, "Ende mit LOG-Datei");
    EXPECT_EQ(driver.messages()[2].text, "Fehlerprotokoll wurde in die Datei QVDERROR.LOG geschrieben");
    EXPECT_TRUE(fs::exists(folder / "QVDERROR.LOG"));
}

TEST_F(ErrorBoxTest, EndsTheProcessWithExitCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = folder;
    // Here the exit function is not replaced, so the process really ends; std::exit(5) is reached
    // only if the handler returns, and then the exit code check fails.
    EXPECT_EXIT(
        {
            ui::TestDriver driver;
            driver.answerMessageBox(2);
            driver.answerMessageBox(6);
            driver.answerMessageBox(1);
            ERRORSYS();
            raiseError(writeError());
            std::exit(5);
        },
        ::testing::ExitedWithCode(1), "");
    // The child wrote the log into the folder of the same name, so the parent can still find it
    // here.
    EXPECT_TRUE(fs::exists(dir / "QVDERROR.LOG"));
}
