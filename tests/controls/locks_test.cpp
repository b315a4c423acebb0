// Record and file locks against a second process that holds the lock and lets it go.

#include <QCoreApplication>
#include <QProcess>
#include <filesystem>

#include <gtest/gtest.h>

#include "controls/locks.h"
#include "controls/mainplace.h"
#include "env/environment.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::controls;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh ARTIKEL.DBF with three records, open in work area 1. The holder process
// runs this same test program with --hold-lock to act as the second station.
class LockTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 (std::string("korvan-locks-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        table = folder / "ARTIKEL.DBF";
        ASSERT_TRUE(db::Table::create(table, {{"NUMMER", 'C', 13, 0}, {"MENGE", 'N', 10, 2}}));
        ASSERT_TRUE(db::open(1, table));
        for (int i = 0; i < 3; ++i) {
            db::current().appendBlank();
            db::current().put("NUMMER", Value("400" + std::to_string(i)));
            db::current().commit();
        }
        // The appends may leave locks behind, so they are dropped and each test starts with
        // nothing locked by this process.
        db::current().unlockAll();
    }
    void TearDown() override {
        // Restores the hook and the two globals that a test may set.
        env().lockWait = {};
        asyspos = Value();
        asysize = Value();
        // A holder still running is given closed input and up to 10 s to finish before the table
        // files are removed.
        if (holder.state() != QProcess::NotRunning) {
            holder.closeWriteChannel();
            holder.waitForFinished(10000);
        }
        db::closeAll();
        fs::remove_all(folder);
    }
    // Starts the second station holding record recno (0: the table).
    void holdElsewhere(long recno) {
        // The protocol is line-based: the child prints "locked" once it holds the lock, and
        // "released" after it receives "release".
        holder.start(QCoreApplication::applicationFilePath(),
                     {"--hold-lock", QString::fromStdString(table.string()), QString::number(recno)});
        ASSERT_TRUE(holder.waitForStarted(10000));
        ASSERT_EQ(readLine(), "locked");
    }
    // Each wait is limited to 10 s. A timeout returns "<nothing>", so the expectation fails with a
    // readable value instead of hanging.
    std::string readLine() {
        while (!holder.canReadLine())
            if (!holder.waitForReadyRead(10000)) return "<nothing>";
        return holder.readLine().trimmed().toStdString();
    }
    void releaseElsewhere() {
        holder.write("release\n");
        holder.waitForBytesWritten(10000);
        EXPECT_EQ(readLine(), "released");
    }

    fs::path folder;
    fs::path table;
    QProcess holder;
};

}  // namespace

// The hook counts waiting passes, so zero passes shows that the lock came at once and no waiting
// dialog ran.
TEST_F(LockTest, FreeRecordLocksAtOnceWithoutDialog) {
    db::current().goTo(2);
    int passes = 0;
    env().lockWait = [&](const LockWait&) { ++passes; };
    EXPECT_TRUE(RECLOCK());
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(db::current().recordLocked(2));
    UUNLOCK();
    EXPECT_FALSE(db::current().recordLocked(2));
}

TEST_F(LockTest, RecordHeldElsewhereWaitsAndSucceedsAfterRelease) {
    holdElsewhere(2);
    db::current().goTo(2);
    std::vector<std::string> messages;
    std::string title;
    ui::Point where;
    ui::Size size;
    int lastPass = 0;
    // The main window sits at (10,20) with size 1024x768. The 370x100 dialog is expected at x = 10
    // + 512 - 185 = 337 and y = (768+100)/2 = 434.
    asyspos = Value::array({Value(10), Value(20)});
    asysize = Value::array({Value(1024), Value(768)});
    // Pass 1 records the dialog and its still empty message. Every tenth pass records the message:
    // passes 10, 20 and 30 read attempts 1, 2 and 3. The holder lets go at pass 25.
    env().lockWait = [&](const LockWait& w) {
        lastPass = w.pass;
        if (w.pass == 1) {
            title = w.dialog->title();
            where = w.dialog->pos();
            size = w.dialog->size();
            messages.push_back(w.message->caption());
        }
        if (w.pass % 10 == 0) messages.push_back(w.message->caption());
        if (w.pass == 25) releaseElsewhere();
    };
    // The title shows the source line of the RECLOCK call, 5 wide, so the call must stay on the
    // line right after this one.
    const int line = __LINE__ + 1;
    bool locked = RECLOCK();
    EXPECT_TRUE(locked);
    char expectedTitle[64];
    std::snprintf(expectedTitle, sizeof expectedTitle, " Netzwerk Info:   %5d", line);
    EXPECT_EQ(title, expectedTitle);
    EXPECT_EQ(where, (ui::Point{10 + 512 - 185, (768 + 100) / 2})) << "centred across the main window";
    EXPECT_EQ(size, (ui::Size{370, 100}));
    const std::string tail = ". Versuch  Datensatzsperre, zur Zeit nicht m\x94glich ";
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "") << "the message line is empty at first";
    EXPECT_EQ(messages[1], "Datei 1  1" + tail);
    EXPECT_EQ(messages[2], "Datei 1  2" + tail);
    EXPECT_EQ(messages[3], "Datei 1  3" + tail);
    EXPECT_EQ(lastPass, 30) << "the first retry after the release locks the record";
    EXPECT_TRUE(db::current().recordLocked(2));
    EXPECT_TRUE(ui::Dialog::visibleDialogs().empty()) << "the dialog is gone";
}

// Esc is posted to the waiting dialog at pass 25, after the messages of passes 10 and 20 only. The
// wait then ends without the file lock.
TEST_F(LockTest, EscCancelsTheWait) {
    holdElsewhere(0);
    std::vector<std::string> messages;
    env().lockWait = [&](const LockWait& w) {
        if (w.pass % 10 == 0) messages.push_back(w.message->caption());
        if (w.pass == 25) ui::postAppEvent(ui::event::Keyboard, Value(27), {}, w.dialog);
    };
    EXPECT_FALSE(FILLOCK());
    EXPECT_EQ(messages, (std::vector<std::string>{"1. Versuch  Dateisperre, zur Zeit nicht m\x94glich ",
                                                  "2. Versuch  Dateisperre, zur Zeit nicht m\x94glich "}));
    EXPECT_FALSE(db::current().fileLocked());
    // Lets the holder go, so that TearDown can end it.
    releaseElsewhere();
}

// The pause hook replaces the real sleep, so the 301 passes cost no waiting time. It checks that
// each pause is 50 ms and that there is one pause per pass, for the record lock and for the file
// lock alike.
TEST_F(LockTest, BothLocksPauseInEveryWaitingPass) {
    struct Case {
        const char* what;
        long held;  // 0: the table
        bool file;
        int pausesPerPass;
    } cases[] = {
        {"record lock", 2, false, 1},
        {"file lock", 0, true, 1},
    };
    const auto sleep = env().lockPassPause;
    for (const Case& c : cases) {
        holdElsewhere(c.held);
        db::current().goTo(2);
        int passes = 0;
        int pauses = 0;
        env().lockWait = [&](const LockWait& w) { passes = w.pass; };
        env().lockPassPause = [&](std::chrono::milliseconds ms) {
            EXPECT_EQ(ms.count(), 50);
            ++pauses;
        };
        EXPECT_FALSE(c.file ? FILLOCK() : RECLOCK()) << c.what;
        EXPECT_EQ(passes, 301) << c.what << ": the retries run out after 301 passes";
        EXPECT_EQ(pauses, passes * c.pausesPerPass) << c.what;
        releaseElsewhere();
        // The holder is ended after each case, so the next holdElsewhere can start the QProcess
        // again.
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
    }
    // The real pause is put back for later tests.
    env().lockPassPause = sleep;
}
