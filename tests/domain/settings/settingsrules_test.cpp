// The settings save (Optionen > Parameter, F2) under the rules of the whole steps: the settings file
// keeps its rights (mode, owner, group, ACL, extended attributes), a file whose owner would lose
// access is refused, another program that holds the file refuses the save with a German message
// (its own later write is not lost), and a kill of the save and then of the next start's clearing
// leaves the file old or new and no temporary after the start that follows.

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/filestep.h"
#include "platform/core/temporaries.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "support/tempfolder.h"
#include "tests/support/fileholder.h"
#include "tests/support/settlekills.h"
#include "tests/support/shopusers.h"

using namespace korvan;
namespace fs = std::filesystem;
using korvan::testsupport::accessAcl;
using korvan::testsupport::asUser;
using korvan::testsupport::Hold;
using korvan::testsupport::Holder;
using korvan::testsupport::kOtherUser;
using korvan::testsupport::kShopGroup;
using korvan::testsupport::kShopUser;

namespace {

std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return "<none>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
std::set<std::string> namesInFolder(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}
struct stat statOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// The firm name a reader of the settings file finds in it.
std::string savedNameIn(const fs::path& file) {
    MemvarStore store;
    if (!restoreMemFile(file, store)) return "<unreadable>";
    return trim(store.text("_INVNAME"));
}

class SettingsRules : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path.empty());
        start_ = tmp_.path / "start";
        fs::create_directories(start_);
        ::chmod(tmp_.path.c_str(), 0777);
        ::chmod(start_.c_str(), 0777);
        file_ = start_ / "ZAVOINV.XPF";
        memvars().clear();
        memvars().set("_INVNAME", Value("Alte Firma"));
        ASSERT_TRUE(domain::settings::trySaveSettings(domain::settings::kSaveAll, start_));
        old_ = get(file_);
        memvars().set("_INVNAME", Value("Neue Firma"));
    }
    void TearDown() override { memvars().clear(); }

    korvan::testing::TempFolder tmp_;
    fs::path start_, file_;
    std::string old_;
};

}  // namespace

// Every kind of holder refuses the save with a German message; the file keeps its bytes and
// its inode, so the holder's later write lands in the file the program goes on reading.
TEST_F(SettingsRules, AProgramThatHoldsTheFileRefusesTheSave) {
    for (const Hold how : {Hold::OpenNoLock, Hold::OpenReadOnly, Hold::RecordLock, Hold::StationRecord,
                           Hold::HeaderLock, Hold::FileLock, Hold::OpenByteShared}) {
        SCOPED_TRACE(korvan::testsupport::nameOf(how));
        std::ofstream(file_, std::ios::binary) << old_;
        const ino_t inode = statOf(file_).st_ino;
        {
            Holder holder(file_, how);
            ASSERT_TRUE(holder.held());
            const Status s = domain::settings::trySaveSettings(domain::settings::kSaveAll, start_);
            ASSERT_FALSE(s.ok());
            EXPECT_NE(s.text.find("ZAVOINV.XPF kann nicht ersetzt werden (sie wird von einer anderen Station oder "
                                  "einem anderen Programm benutzt)"),
                      std::string::npos)
                << s.text;
            EXPECT_NE(s.text.find("Die bisherigen Einstellungen bleiben erhalten."), std::string::npos) << s.text;
            EXPECT_EQ(get(file_), old_);
            EXPECT_EQ(namesInFolder(start_), std::set<std::string>{"ZAVOINV.XPF"});
        }
        EXPECT_EQ(statOf(file_).st_ino, inode);
        if (how != Hold::OpenReadOnly) {
            EXPECT_EQ(get(file_).substr(0, 4), "late") << "the holder's write is kept";
        }
    }
    // Nobody holds it any more: the save goes through.
    ASSERT_TRUE(domain::settings::trySaveSettings(domain::settings::kSaveAll, start_));
    EXPECT_EQ(savedNameIn(file_), "Neue Firma");
}

// The saved file keeps mode, owner, group, ACL and extended attributes of the one it replaces.
TEST_F(SettingsRules, TheSavedFileKeepsTheRightsOfTheOldOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
    ASSERT_EQ(::chown(file_.c_str(), kShopUser, kShopGroup), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0660), 0);
    const bool attributes = ::setxattr(file_.c_str(), "user.shop", "7", 1, 0) == 0;
    const std::string acl = accessAcl(kShopUser);
    const bool withAcl = ::setxattr(file_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const mode_t mode = statOf(file_).st_mode & 07777;  // the ACL's mask is the group's part

    ASSERT_TRUE(domain::settings::trySaveSettings(domain::settings::kSaveAll, start_));
    EXPECT_EQ(savedNameIn(file_), "Neue Firma");
    const struct stat st = statOf(file_);
    EXPECT_EQ(st.st_uid, kShopUser);
    EXPECT_EQ(st.st_gid, kShopGroup);
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(file_.c_str(), "user.shop", value, sizeof value), 1);
        EXPECT_EQ(value[0], '7');
    }
    if (withAcl) {
        std::string kept(acl.size() + 16, '\0');
        const ssize_t n = ::getxattr(file_.c_str(), "system.posix_acl_access", kept.data(), kept.size());
        ASSERT_GT(n, 0);
        kept.resize(size_t(n));
        EXPECT_EQ(kept, acl);
    }
}

// A member of the file's group saves a file of another user only where nobody loses access; a
// file owned by a user outside the group is refused with the reason, and keeps its bytes.
TEST_F(SettingsRules, AFileOfAUserOutsideTheGroupIsRefusedAsTheWholeStepsRefuseIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as the shop's users";
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool saves;
    };
    const std::vector<Case> cases = {
        {"own file of the group", kShopUser, 0664, true},
        {"another user's file", kOtherUser, 0664, false},
        {"another user's file all may write", kOtherUser, 0666, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_);
        std::ofstream(file_, std::ios::binary) << old_;
        ASSERT_EQ(::chown(file_.c_str(), c.owner, kShopGroup), 0);
        ASSERT_EQ(::chmod(file_.c_str(), c.mode), 0);
        const int answer = asUser(kShopUser, kShopGroup, [&] {
            const Status s = domain::settings::trySaveSettings(domain::settings::kSaveAll, start_);
            if (s) return 0;
            const bool named =
                s.text.find("ZAVOINV.XPF kann nicht ersetzt werden (ihr Besitzer verl") != std::string::npos;
            return named ? 1 : 2;
        });
        if (answer < 0) GTEST_SKIP() << "cannot run as another user here";
        ASSERT_EQ(answer, c.saves ? 0 : 1);
        EXPECT_EQ(savedNameIn(file_), c.saves ? "Neue Firma" : "Alte Firma");
        if (!c.saves) {
            EXPECT_EQ(get(file_), old_);
        }
        EXPECT_EQ(statOf(file_).st_gid, kShopGroup);
        EXPECT_EQ(namesInFolder(start_), std::set<std::string>{"ZAVOINV.XPF"});
    }
}

// A run of saves, each a whole step of its own, killed before each act of the run in turn, then the
// next start (the settling, its message, the clearing of temporaries) killed before each of its acts
// in turn, then a start that runs through: the settings file is the one the kill left in place, the
// old one or the killed save's, whole, and nothing else is left in the start folder.
TEST_F(SettingsRules, KillsOfTheSaveAndOfTheNextStartLeaveTheFileWholeAndNoTemporary) {
    using namespace korvan::testsupport;
    constexpr int kSaves = 4;
    // Each save writes the name of its number, and tells the parent that it begins.
    const auto saves = [&](int pipe) {
        for (int i = 1; i <= kSaves; ++i) {
            const ToldStep begins{i, false, true};
            if (::write(pipe, &begins, sizeof begins) != ssize_t(sizeof begins)) ::_exit(4);
            memvars().set("_INVNAME", Value("Firma " + std::to_string(i)));
            if (!domain::settings::trySaveSettings(domain::settings::kSaveAll, start_)) ::_exit(3);
        }
    };
    const auto starting = [&] {
        (void)domain::settings::settleLastRun(start_);
        domain::settings::lastRunShown(start_);
        domain::settings::clearTemporariesOfLastRun(start_);
    };
    const auto check = [&](const std::string& at, const std::string& want) {
        SCOPED_TRACE(at);
        EXPECT_EQ(savedNameIn(file_), want);
        EXPECT_EQ(namesInFolder(start_), std::set<std::string>{"ZAVOINV.XPF"});
    };
    long doubles = 0;
    for (long first = 1;; ++first) {
        std::ofstream(file_, std::ios::binary) << old_;
        std::vector<ToldStep> begun;
        const int status = inChild(first, {}, saves, &begun);
        if (!killed(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(begun.size(), size_t(kSaves));
            EXPECT_EQ(savedNameIn(file_), "Firma " + std::to_string(kSaves));
            break;
        }
        // The file in place is whole: the one of before the killed save, or the killed save's.
        ASSERT_FALSE(begun.empty()) << "act " << first;
        const int cut = begun.back().kind;
        const std::string was = cut == 1 ? "Alte Firma" : "Firma " + std::to_string(cut - 1);
        const std::string inPlace = savedNameIn(file_);
        ASSERT_TRUE(inPlace == was || inPlace == "Firma " + std::to_string(cut)) << "act " << first << ": " << inPlace;
        KeptFolder kept(start_);
        kept.keep();
        for (long second = 1;; ++second) {
            if (second > 1) kept.put();
            const std::string at = "save " + std::to_string(cut) + " killed before act " + std::to_string(first) +
                                   ", the start killed before act " + std::to_string(second);
            const int started = inChild(second, {}, [&](int) { starting(); });
            ++doubles;
            if (!killed(started)) {
                ASSERT_TRUE(WIFEXITED(started) && WEXITSTATUS(started) == 0) << started;
                check(at + " (went through)", inPlace);
                break;
            }
            starting();
            check(at, inPlace);
            if (HasFailure()) return;
        }
    }
    EXPECT_GE(doubles, 2L * kSaves);
}

namespace {

// Kills a step right after the settings file took its place, before its record says so; fails
// the rename of a settled record to its told name where asked.
struct StartScene {
    static inline bool renamed = false, failTold = false;
    static int hook(StepAct act, const fs::path& file) {
        if (act == StepAct::Rename && file.filename() == "ZAVOINV.XPF") renamed = true;
        else if (act == StepAct::Line && renamed) ::kill(::getpid(), SIGKILL);
        return failTold && act == StepAct::Rename && file.extension() == ".TELL" ? EIO : 0;
    }
};

}  // namespace

// The start's first file work, in the domain: the step a kill cut off is settled and its message
// answered; while its record stays (it could not take its told name) nothing of the temporaries a
// kill left is cleared and the next start tells the step again; once the record took its told name
// they go, and once the message was shown no start tells the step again.
TEST_F(SettingsRules, TheStartSettlesFirstAndClearsTemporariesOnlyWhileNoRecordIsLeft) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        setStepActHook(StartScene::hook);
        FileStep step;
        if (step.begin(start_, FileStep::Kind::Convert) && domain::settings::saveSettingsInStep(step, start_))
            (void)step.commit();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(korvan::testsupport::killed(status)) << status;
    EXPECT_EQ(savedNameIn(file_), "Neue Firma");
    // A file written whole that a kill left (its writer holds no lock on it any more).
    const fs::path left = temporaryBeside(start_ / "MONITOR.XPF", TemporaryKind::Held);
    std::ofstream(left) << "half written";
    const std::u8string told = u8"Die Währungsumrechnung war schon wirksam und wurde abgeschlossen.";

    StartScene::failTold = true;
    setStepActHook(StartScene::hook);
    const Bytes first = domain::settings::settleLastRun(start_);
    setStepActHook(nullptr);
    EXPECT_NE(first.find(cp(told)), Bytes::npos) << first;
    EXPECT_TRUE(fs::exists(left)) << "cleared while a record was left";
    // That start ended before its message: the next one tells the step again.
    const Bytes second = domain::settings::settleLastRun(start_);
    EXPECT_NE(second.find(cp(told)), Bytes::npos) << second;
    EXPECT_FALSE(fs::exists(left));
    domain::settings::lastRunShown(start_);
    EXPECT_TRUE(domain::settings::settleLastRun(start_).empty());
    EXPECT_EQ(namesInFolder(start_), std::set<std::string>{"ZAVOINV.XPF"});
}
