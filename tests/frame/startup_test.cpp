// Start-up and end: the single-copy lock between copies and after a crash, the refusal of a second
// copy, the globals, the edition flag, the window sizes, the monitor list restored at start and
// the exit procedure that commits every table.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>

#include "support/asnobody.h"
#include "tests/frame/mainwindow_fixture.h"
#include "tests/support/opentable.h"

namespace korvan::frame::testing {
namespace {

using StartupTest = MainWindowTest;

// Holds zavoinv.hid the way another running copy does: its own open file with the lock on it.
class OtherCopy {
public:
    explicit OtherCopy(const fs::path& folder) {
        fd_ = ::open((folder / "zavoinv.hid").c_str(), O_RDONLY | O_CREAT, 0644);
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~OtherCopy() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

TEST_F(StartupTest, OnlyARunningCopyBlocksTheLockNotAFileLeftBehind) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        bool acquired;
    };
    std::unique_ptr<OtherCopy> other;
    const Case cases[] = {
        {"no file", [](const fs::path&) {}, true},
        {"empty file left by a crash", [](const fs::path& f) { std::ofstream(f / "zavoinv.hid"); }, true},
        {"read-only file left by a crash",
         [](const fs::path& f) {
             std::ofstream(f / "zavoinv.hid");
             ::chmod((f / "zavoinv.hid").c_str(), 0444);
         },
         true},
        {"another copy holds it", [&](const fs::path& f) { other = std::make_unique<OtherCopy>(f); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / c.name;
        fs::create_directories(folder);
        c.prepare(folder);
        EXPECT_EQ(acquireSingleCopyLock(folder), c.acquired);
        EXPECT_EQ(holdsSingleCopyLock(), c.acquired);
        releaseSingleCopyLock();
        if (c.acquired) {
            EXPECT_FALSE(fs::exists(folder / "zavoinv.hid"));
        }
        other.reset();
    }
}

TEST_F(StartupTest, ACopyInAnotherProcessIsRefusedWhileThisOneRunsAndAdmittedAfterwards) {
    ASSERT_TRUE(acquireSingleCopyLock(start));
    auto childTries = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            OtherCopy copy(start);
            _exit(copy.locked() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(childTries());
    releaseSingleCopyLock();
    EXPECT_TRUE(childTries());
}

TEST_F(StartupTest, SecondCopyShowsTheMessageAndEndsLeavingTheRunningCopysFile) {
    OtherCopy running(start);
    ASSERT_TRUE(running.locked());
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_THROW(APPSYS("/opt/korvan42/korvan42"), ProgramEnded);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text, "Didavero ist bereits aktiv !");
    EXPECT_EQ(driver->messages()[0].title, "Didavero Info:");
    EXPECT_EQ(driver->messages()[0].style, 65600);
    EXPECT_TRUE(fs::exists(start / "zavoinv.hid"));
    EXPECT_FALSE(holdsSingleCopyLock());
}

// A start folder where the lock file cannot be made is not a second copy: the message says what
// is wrong. (A folder of that name stands where the file belongs, which refuses root too.)
TEST_F(StartupTest, AStartFolderThatRefusesTheLockFileIsSaidAsSuch) {
    fs::create_directories(start / "zavoinv.hid");
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_THROW(APPSYS("/opt/korvan42/korvan42"), ProgramEnded);
    ASSERT_EQ(driver->messages().size(), 1u);
    const std::string text = narrowUtf8(cp850ToUtf8(driver->messages()[0].text));
    EXPECT_EQ(text.find("bereits aktiv"), std::string::npos) << text;
    EXPECT_NE(text.find("kann dort nicht angelegt werden"), std::string::npos) << text;
    EXPECT_NE(text.find(start.string()), std::string::npos) << text;
    EXPECT_NE(text.find("Ordner gleichen Namens"), std::string::npos) << text;
    EXPECT_FALSE(holdsSingleCopyLock());
}

// A read-only start folder, as a user without rights sees it: a child process that gave up root.
TEST_F(StartupTest, AReadOnlyStartFolderRefusesTheLockWithTheRightsNamed) {
    const fs::path folder = root / "schreibgeschuetzt";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0555);
    ::chmod(root.c_str(), 0755);
    const std::optional<int> code = testsupport::exitCodeAsNobody([&] {
        const bool got = acquireSingleCopyLock(folder);
        return got ? 101 : singleCopyLockError() == EACCES ? 0 : 102;
    });
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(code.has_value());
    if (*code == testsupport::kCannotDropRoot) GTEST_SKIP() << "cannot drop to user nobody here";
    EXPECT_EQ(*code, 0) << "101: the lock was taken; 102: another error than EACCES";
}

// A damaged settings file: the data folder it named is not known, so the start asks before
// anything is opened or made: [Ja] the settings (asked again when they were left unsaved), [Nein]
// the defaults in the start folder, saved, [Abbrechen] the end with nothing made.
TEST_F(StartupTest, ADamagedSettingsFileIsAskedAboutBeforeAnythingIsOpenedOrMade) {
    struct Case {
        const char* name;
        std::vector<int> answers;
        bool settingsDialog;  // the dialog is shown (and left with Esc)
        bool ends;
    } cases[] = {
        {"the defaults", {ui::mb::IdNo}, false, false},
        {"the settings left unsaved, then the defaults", {ui::mb::IdYes, ui::mb::IdNo}, true, false},
        {"the end", {ui::mb::IdCancel}, false, true},
    };
    auto madeInTheStartFolder = [&] {
        std::vector<std::string> made;
        for (const auto& e : fs::directory_iterator(start))
            if (e.path().extension() == ".DBF" || e.path().extension() == ".NTX")
                made.push_back(e.path().filename().string());
        return made;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeMainWindow(app);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(start)) fs::remove_all(e.path());
        writeStocktaking(data, articles);
        std::ofstream(start / "ZAVOINV.XPF", std::ios::binary) << narrowUtf8(u8"zerstört");
        memvars().clear();
        memvars().set("_L_QLM", Value(false));
        initApplication(app);
        const size_t before = driver->messages().size();
        for (int answer : c.answers) driver->answerMessageBox(answer);
        bool settingsShown = false;
        if (c.settingsDialog)
            driver->whenIdle([&] {
                for (const Bytes& t : ui::TestDriver::visibleTitles())
                    if (t == " Didavero Parameter und Einstellungen:") settingsShown = true;
                driver->key(ui::key::Esc);
            });
        if (c.ends) EXPECT_THROW(buildMainWindow(app, false), ProgramEnded);
        else buildMainWindow(app, false);
        ASSERT_EQ(driver->messages().size(), before + c.answers.size());
        for (size_t i = before; i < driver->messages().size(); ++i) {
            const std::string text = narrowUtf8(cp850ToUtf8(driver->messages()[i].text));
            EXPECT_NE(text.find("ZAVOINV-DEFEKT-"), std::string::npos) << text;
            EXPECT_NE(text.find("Grundeinstellungen"), std::string::npos) << text;
            // The start folder of the defaults as this machine names it, so that it can be found.
            EXPECT_NE(text.find(" im Daten-Pfad " + start.string() + " und speichert sie,"), std::string::npos) << text;
            EXPECT_EQ(text.find(":\\"), std::string::npos) << text;
            EXPECT_NE(text.find(narrowUtf8(u8"Einstellungen jetzt öffnen?")), std::string::npos) << text;
        }
        EXPECT_EQ(settingsShown, c.settingsDialog);
        if (c.ends) {
            EXPECT_FALSE(db::used(domain::stocktake::kStocktakingArea));
            EXPECT_EQ(madeInTheStartFolder(), std::vector<std::string>{});
            EXPECT_FALSE(domain::settings::settingsFileSound(start)) << "the damaged file stays for the next start";
            continue;
        }
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(iv().path().parent_path(), start) << "the start folder of the defaults, as the answer said";
        EXPECT_TRUE(domain::settings::settingsFileSound(start)) << "the defaults are saved";
        // Said once only.
        EXPECT_TRUE(offerSettingsAfterDamagedFile(app));
        EXPECT_EQ(driver->messages().size(), before + c.answers.size());
    }
}

// A folder where the settings file belongs gets the same question instead of the error box: [Abbrechen]
// ends with nothing made and the folder as it was, [Nein] renames the folder aside, saves the
// defaults in its place and opens the stocktaking file in the start folder.
TEST_F(StartupTest, AFolderInTheSettingsFilesPlaceIsAskedAboutBeforeAnythingIsMade) {
    for (const int answer : {ui::mb::IdCancel, ui::mb::IdNo}) {
        SCOPED_TRACE(answer);
        closeMainWindow(app);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(start)) fs::remove_all(e.path());
        fs::create_directories(start / "ZAVOINV.XPF");
        std::ofstream(start / "ZAVOINV.XPF" / "notiz.txt") << "behalten";
        memvars().clear();
        memvars().set("_L_QLM", Value(false));
        std::vector<ErrorRecord> errors;
        ScopedErrorHandler noBox([&](ErrorRecord& e) {
            errors.push_back(e);
            return ErrorAnswer::breakOut();
        });
        initApplication(app);
        const size_t before = driver->messages().size();
        driver->answerMessageBox(answer);
        if (answer == ui::mb::IdCancel) {
            EXPECT_THROW(buildMainWindow(app, false), ProgramEnded);
        } else {
            buildMainWindow(app, false);
        }
        EXPECT_TRUE(errors.empty()) << errors.front().description;
        ASSERT_EQ(driver->messages().size(), before + 1);
        const std::string text = narrowUtf8(cp850ToUtf8(driver->messages()[before].text));
        EXPECT_NE(text.find("an ihrer Stelle steht ein Ordner"), std::string::npos) << text;
        EXPECT_NE(text.find(narrowUtf8(u8"Einstellungen jetzt öffnen?")), std::string::npos) << text;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(start)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        if (answer == ui::mb::IdCancel) {
            EXPECT_EQ(names, std::vector<std::string>{"ZAVOINV.XPF"}) << "nothing made before the answer";
            EXPECT_TRUE(fs::is_directory(start / "ZAVOINV.XPF"));
            continue;
        }
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(iv().path().parent_path(), start);
        EXPECT_TRUE(fs::is_regular_file(start / "ZAVOINV.XPF"));
        EXPECT_TRUE(domain::settings::settingsFileSound(start));
        const auto aside = std::find_if(names.begin(), names.end(),
                                        [](const std::string& n) { return n.rfind("ZAVOINV-DEFEKT-", 0) == 0; });
        ASSERT_NE(aside, names.end());
        EXPECT_TRUE(fs::is_regular_file(start / *aside / "notiz.txt"));
    }
}

// A start whose data folder is not there (the server share is not mounted) asks before anything is
// opened or made, naming the folder. Before, the program opened a new empty file in the start
// folder and the next save of the settings stored the start folder as the data folder.
TEST_F(StartupTest, AMissingDataFolderIsAskedAboutBeforeAnythingIsMadeAndTheSettingStays) {
    const fs::path share = root / "server" / "daten";
    const Bytes stored = padr(utf8ToCp850(share.u8string()), 80);  // as the settings dialog saves it
    const Bytes question = cp(u8"Verzeichnis  ") + utf8ToCp850(share.u8string()) + cp(u8"  nicht gefunden!");
    auto startsWithTheShareMissing = [&] {
        closeMainWindow(app);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(start)) fs::remove_all(e.path());
        fs::remove_all(root / "server");
        domain::settings::setINVPFAD(Value(stored));
        domain::settings::saveSettings();
        memvars().clear();
        memvars().set("_L_QLM", Value(false));
        initApplication(app);
    };
    auto storedFolder = [&] {
        MemvarStore file;
        EXPECT_TRUE(restoreMemFile(start / "ZAVOINV.XPF", file).ok());
        return file.text("_INVPFAD");
    };
    // Tables and orders made in the start folder (it keeps the settings and the monitor's file).
    auto madeInTheStartFolder = [&] {
        std::vector<std::string> made;
        for (const auto& e : fs::directory_iterator(start))
            if (e.path().extension() == ".DBF" || e.path().extension() == ".NTX")
                made.push_back(e.path().filename().string());
        return made;
    };

    {
        SCOPED_TRACE("the user ends");
        startsWithTheShareMissing();
        EXPECT_EQ(domain::settings::INVPFAD(), stored);
        driver->answerMessageBox(ui::mb::IdYes);  // tried again while the share is still missing
        driver->answerMessageBox(ui::mb::IdCancel);
        EXPECT_THROW(buildMainWindow(app, false), ProgramEnded);
        ASSERT_EQ(driver->messages().size(), 2u);
        for (const auto& m : driver->messages()) {
            EXPECT_EQ(m.text.substr(0, question.size()), question);
            EXPECT_EQ(m.title, cp(u8"Didavero öffnen:"));
        }
        EXPECT_FALSE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(std::distance(fs::directory_iterator(start), fs::directory_iterator()), 1) << "the settings only";
        EXPECT_EQ(madeInTheStartFolder(), std::vector<std::string>{});
        EXPECT_EQ(storedFolder(), stored);
    }
    {
        SCOPED_TRACE("the share is mounted while the settings are open, which are left with Esc");
        startsWithTheShareMissing();
        const size_t before = driver->messages().size();
        driver->answerMessageBox(ui::mb::IdNo);
        bool settingsShown = false;
        driver->whenIdle([&] {
            for (const Bytes& t : ui::TestDriver::visibleTitles())
                if (t == " Didavero Parameter und Einstellungen:") settingsShown = true;
            fs::create_directories(share);
            driver->key(ui::key::Esc);
        });
        buildMainWindow(app, false);
        EXPECT_TRUE(settingsShown);
        EXPECT_EQ(driver->messages().size(), before + 1);
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(iv().path(), share / "INVENT42.DBF");
        EXPECT_NE(app.mainWindow.MDIALOG->title().find(cp(u8"   0 Sätze")), std::string::npos)
            << app.mainWindow.MDIALOG->title();
        EXPECT_EQ(madeInTheStartFolder(), std::vector<std::string>{});
        // The next save of any operation keeps the folder.
        domain::settings::saveSettings();
        EXPECT_EQ(storedFolder(), stored);
    }
}

TEST_F(StartupTest, FirstCopyDeclaresTheGlobalsAndHoldsTheLock) {
    APPSYS("/opt/Korvan42/bin/inventur");
    EXPECT_TRUE(holdsSingleCopyLock());
    MemvarStore& m = memvars();
    EXPECT_EQ(m.text("_version"), "5.46");
    EXPECT_TRUE(m.logical("_PR_SOUNDS"));
    EXPECT_TRUE(m.logical("_L_QLM"));
    EXPECT_EQ(m.text("_AppName"), "Korvan42");
    EXPECT_EQ(m.text("_VNAME"), "");
    EXPECT_TRUE(m.get("_cBuild").isNil());
    const Value monitor = m.get("cmonitor");
    ASSERT_TRUE(monitor.isArray());
    ASSERT_EQ(monitor.items().size(), 1u);
    EXPECT_EQ(monitor.items()[0].items()[1].text(), "Bezeichnung");
}

// Steps the last run left cut off are settled as soon as the start folder is held, before the
// settings are read: a conversion past its swap has its settings file moved in, a new stocktaking
// cut off before it has its temporary removed, and one message tells both.
TEST_F(StartupTest, StepsCutOffInTheLastRunAreSettledAndToldBeforeTheSettingsAreRead) {
    auto put = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
    const fs::path settings = start / "ZAVOINV.XPF", stagedSettings = start / "ZAVOINV.XPF.1.tmp";
    const fs::path table = data / "INVENT42.DBF", builtTable = data / "INVENT42.DBF.2.tmp";
    put(settings, "old settings");
    put(stagedSettings, "new settings");
    put(table, "converted table");  // the main file of the conversion was in place
    put(builtTable, "a new stocktaking, half built");
    // The conversion's record names the inode of its main file (the one now in place) with the swap.
    struct stat converted {};
    ASSERT_EQ(::lstat(table.c_str(), &converted), 0);
    put(start / "STEP-0000000000000001.LOG",
        "K1 convert\nS " + table.string() + "\t" + (data / "INVENT42.DBF.3.tmp").string() + "\nS " + settings.string() +
            "\t" + stagedSettings.string() + "\nM 0\t" + std::to_string(converted.st_ino) + "\nW\n");
    put(start / "STEP-0000000000000002.LOG", "K1 new\nS " + table.string() + "\t" + builtTable.string() + "\n");
    driver->answerMessageBox(ui::mb::IdOk);
    APPSYS("/opt/korvan42/korvan42");
    ASSERT_EQ(driver->messages().size(), 1u);
    const ui::ShownMessage& m = driver->messages()[0];
    EXPECT_EQ(m.title, cp(u8"Didavero Start:"));
    EXPECT_NE(m.text.find(cp(u8"Die Währungsumrechnung war schon wirksam und wurde abgeschlossen.")), Bytes::npos)
        << m.text;
    EXPECT_NE(m.text.find(cp(u8"Die neue Inventur (Didavero neu) wurde nicht ausgeführt, nichts davon ist wirksam.")),
              Bytes::npos)
        << m.text;
    EXPECT_EQ(korvan::testing::fileBytes(settings), "new settings");
    EXPECT_FALSE(fs::exists(stagedSettings));
    EXPECT_FALSE(fs::exists(builtTable));
    EXPECT_EQ(korvan::testing::fileBytes(table), "converted table");
    EXPECT_FALSE(fs::exists(start / "STEP-0000000000000001.LOG"));
    EXPECT_FALSE(fs::exists(start / "STEP-0000000000000002.LOG"));
    // Nothing is said at the next start.
    releaseSingleCopyLock();
    APPSYS("/opt/korvan42/korvan42");
    EXPECT_EQ(driver->messages().size(), 1u);
}

// A start that ends after its settling and before its message was shown (a kill, a power cut, the
// machine switched off at the message): the next start tells the user what became of the step all
// the same, and once the message was shown it is not told again.
TEST_F(StartupTest, AStartEndedBeforeItsMessageLeavesTheStepToBeToldAtTheNextStart) {
    auto put = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
    const fs::path settings = start / "ZAVOINV.XPF", stagedSettings = start / "ZAVOINV.XPF.1.tmp";
    const fs::path table = data / "INVENT42.DBF";
    put(settings, "old settings");
    put(stagedSettings, "new settings");
    put(table, "converted table");
    struct stat converted {};
    ASSERT_EQ(::lstat(table.c_str(), &converted), 0);
    put(start / "STEP-0000000000000001.LOG",
        "K1 convert\nS " + table.string() + "\t" + (data / "INVENT42.DBF.3.tmp").string() + "\nS " + settings.string() +
            "\t" + stagedSettings.string() + "\nM 0\t" + std::to_string(converted.st_ino) + "\nW\n");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // No answer is queued: the message box is where this start ends, before it was shown.
        try {
            settleLastRun(start);
        } catch (...) {
            if (driver->messages().size() == 1) ::kill(::getpid(), SIGKILL);
        }
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the start did not end at its message";
    EXPECT_EQ(korvan::testing::fileBytes(settings), "new settings") << "the settling went through";
    EXPECT_FALSE(fs::exists(stagedSettings));

    driver->answerMessageBox(ui::mb::IdOk);
    settleLastRun(start);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero Start:"));
    EXPECT_NE(
        driver->messages()[0].text.find(cp(u8"Die Währungsumrechnung war schon wirksam und wurde abgeschlossen.")),
        Bytes::npos)
        << driver->messages()[0].text;
    EXPECT_EQ(korvan::testing::fileBytes(settings), "new settings");
    EXPECT_EQ(korvan::testing::fileBytes(table), "converted table");
    for (const auto& e : fs::directory_iterator(start))
        EXPECT_FALSE(e.path().filename().string().starts_with("STEP-")) << e.path();
    settleLastRun(start);
    EXPECT_EQ(driver->messages().size(), 1u) << "told once more after it was shown";
}

TEST_F(StartupTest, EditionFlagAndWindowSize) {
    const std::pair<const char*, bool> paths[] = {
        {"/usr/bin/korvan42", true}, {"/opt/KORVAN/bin/inventur", true},
        {"/home/kOrVaN/x", true},    {"/usr/bin/inventur", false},
        {"/opt/korva/n", false},
    };
    for (auto [path, flag] : paths) EXPECT_EQ(editionFlag(path), flag) << path;
    const std::pair<double, std::pair<int, int>> sizes[] = {{1, {800, 600}},  {0, {800, 600}}, {2, {1024, 768}},
                                                            {3, {1152, 864}}, {4, {800, 600}}, {2.5, {800, 600}}};
    for (auto [value, size] : sizes) EXPECT_EQ(windowSize(value), size) << value;
}

TEST_F(StartupTest, MonitorListComesBackFromItsFileAndPictureFolderDefaultsBelowTheStartFolder) {
    memvars().set("cmonitor", Value::array({Value::array({Value("4711"), Value("Tee"), Value(3)})}));
    ASSERT_TRUE(saveMemFile(start / "MONITOR.XPF", "cmonitor").ok());
    memvars().erase("cmonitor");
    domain::settings::setINVBMPFAD(Value(Bytes()));
    build();
    ASSERT_TRUE(app.monitor.amond.isArray());
    ASSERT_EQ(app.monitor.amond.items().size(), 1u);
    EXPECT_EQ(app.monitor.amond.items()[0].items()[0].text(), "4711");
    EXPECT_EQ(domain::settings::INVBMPFAD(), padr(domain::settings::programFolder(start) + "\\pics", 80));
    EXPECT_EQ(domain::settings::INVCFILTER(), "");
}

TEST_F(StartupTest, WithoutMonitorFileTheListIsTheDefaultRow) {
    build();
    ASSERT_TRUE(app.monitor.amond.isArray());
    ASSERT_EQ(app.monitor.amond.items().size(), 1u);
    EXPECT_EQ(app.monitor.amond.items()[0].items()[0].text(), "Artikel");
    EXPECT_EQ(app.monitor.amond.items()[0].items()[2].num(), 0);
}

// The monitor's file is replaced after every count without waiting for the disk: a power cut may
// leave it empty. The start then shows the default row, without a message.
TEST_F(StartupTest, EmptyMonitorFileGivesTheDefaultRow) {
    std::ofstream(start / "MONITOR.XPF", std::ios::binary | std::ios::trunc).flush();
    ASSERT_EQ(fs::file_size(start / "MONITOR.XPF"), 0u);
    build();
    ASSERT_TRUE(app.monitor.amond.isArray());
    ASSERT_EQ(app.monitor.amond.items().size(), 1u);
    EXPECT_EQ(app.monitor.amond.items()[0].items()[0].text(), "Artikel");
    EXPECT_TRUE(driver->messages().empty());
}

TEST_F(StartupTest, ExitProcedureCommitsAndClosesEveryTable) {
    writeStocktaking(data, articles);
    ASSERT_TRUE(db::open(5, data / "INVENT42.DBF", "X", db::Share::Exclusive));
    db::current().goTop();
    db::current().put("ARTBEZ", Value("Geaendert"));
    exitProcedure();
    for (int a = 1; a <= 255; ++a) EXPECT_FALSE(db::used(a)) << a;
    bool refused = false;
    auto t = db::OpenForTests::open(data / "INVENT42.DBF", db::Share::Shared, true, "C", refused);
    ASSERT_TRUE(t);
    t->goTop();
    EXPECT_EQ(trim(t->get("ARTBEZ").text()), "Geaendert");
}

}  // namespace
}  // namespace korvan::frame::testing

namespace korvan::frame::testing {
namespace {

TEST_F(StartupTest, EntryProcedureRunAgainRefillsTheSortNamesButMakesNoSecondObject) {
    lStarted = true;
    nSaveCount = 5;
    lbild = true;
    lSplashGone = true;
    aSortNames = Value();
    AppState* before = theApp;
    MAIN();
    EXPECT_EQ(theApp, before);
    EXPECT_EQ(nSaveCount, 5);
    EXPECT_FALSE(lbild);
    EXPECT_FALSE(lSplashGone);
    ASSERT_TRUE(aSortNames.isArray());
    ASSERT_EQ(aSortNames.items().size(), 6u);
    EXPECT_EQ(aSortNames.items()[0].text(), "Artikelnummer");
    EXPECT_EQ(aSortNames.items()[5].text(), "Joker");
    lStarted = false;
}

}  // namespace
}  // namespace korvan::frame::testing
