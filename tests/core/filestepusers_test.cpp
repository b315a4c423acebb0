// A whole step and the other users of the files it replaces: another program that holds one of
// them (open, locked or both) refuses the swap and every file stays as it was; the new files take
// the old ones' rights (mode, group, owner, ACL and attributes), and a step that could not hand
// them back is refused before it begins.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/fileholders.h"
#include "platform/core/filerights.h"
#include "platform/core/filestep.h"
#include "tests/support/fileholder.h"
#include "tests/support/shopusers.h"

using namespace korvan;
using korvan::testsupport::Hold;
using korvan::testsupport::Holder;
using korvan::testsupport::nameOf;

namespace {

using korvan::testsupport::accessAcl;
using korvan::testsupport::asUser;
using korvan::testsupport::kOpenByte;
using korvan::testsupport::kOtherUser;
using korvan::testsupport::kShopGroup;
using korvan::testsupport::kShopUser;

void put(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }
std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return "<none>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
std::map<std::string, std::string> folder(const fs::path& f) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(f)) files[e.path().filename().string()] = get(e.path());
    return files;
}
struct stat statOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

class FileStepUsers : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/korvan-users-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        start_ = root_ / "start";
        data_ = root_ / "data";
        fs::create_directories(start_);
        fs::create_directories(data_);
        for (const fs::path& f : {root_, start_, data_}) ::chmod(f.c_str(), 0777);
        put(data_ / "TAB.DBF", "old table");
        put(data_ / "TAB1.NTX", "old index");
        put(data_ / "OTHER.NTX", "foreign index");
        put(data_ / "SAVE.DBF", "old backup");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::map<std::string, std::string> oldData() const {
        return {{"TAB.DBF", "old table"},
                {"TAB1.NTX", "old index"},
                {"OTHER.NTX", "foreign index"},
                {"SAVE.DBF", "old backup"}};
    }
    std::map<std::string, std::string> newData() const {
        return {{"TAB.DBF", "new table"}, {"TAB1.NTX", "new index"}, {"SAVE.DBF", "new backup"}};
    }
    // The step: the table, a second file, the table's index (and a new one), another program's
    // index retired.
    Status runStep(const std::function<void()>& beforeCommit = {}) {
        FileStep step;
        if (Status s = step.begin(start_, FileStep::Kind::Backup); !s) return s;
        const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
        if (!table) return table.status;
        put(table.temporary, "new table");
        const FileStep::Staged save = step.stage(data_ / "SAVE.DBF");
        if (!save) return save.status;
        put(save.temporary, "new backup");
        for (const char* name : {"TAB1.NTX", "TAB2.NTX"}) {
            const FileStep::Staged index = step.stageIndex(data_ / name);
            if (!index) return index.status;
            put(index.temporary, "new index");
        }
        if (Status s = step.retire(data_ / "OTHER.NTX"); !s) return s;
        if (beforeCommit) beforeCommit();
        return step.commit();
    }

    fs::path root_, start_, data_;
};

// ------------------------------------------------------------------------------------ holders

TEST_F(FileStepUsers, AFileAnotherProgramHoldsRefusesTheSwapAndEveryFileStaysAsItWas) {
    struct Case {
        const char* file;
        Hold how;
    };
    const std::vector<Case> cases = {
        {"TAB.DBF", Hold::OpenNoLock},     {"TAB.DBF", Hold::OpenReadOnly}, {"TAB.DBF", Hold::RecordLock},
        {"TAB.DBF", Hold::StationRecord},  {"TAB.DBF", Hold::HeaderLock},   {"TAB.DBF", Hold::FileLock},
        {"TAB.DBF", Hold::OpenByteShared}, {"SAVE.DBF", Hold::OpenNoLock},  {"SAVE.DBF", Hold::RecordLock},
        {"TAB1.NTX", Hold::OpenNoLock},    {"TAB1.NTX", Hold::HeaderLock},  {"OTHER.NTX", Hold::OpenNoLock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + nameOf(c.how));
        Holder holder(data_ / c.file, c.how);
        ASSERT_TRUE(holder.held());
        const Status s = runStep();
        EXPECT_EQ(s.code, Status::Code::InUse);
        EXPECT_NE(s.text.find("/data/" + std::string(c.file) +
                              " kann nicht ersetzt werden (sie wird von einer "
                              "anderen Station oder einem anderen Programm benutzt)"),
                  std::string::npos)
            << s.text;
        EXPECT_EQ(folder(data_), oldData());
        EXPECT_TRUE(folder(start_).empty());
        // Let go, its late write lands in the file it held, which is still the file.
        holder.release();
        if (c.how != Hold::OpenReadOnly) {
            EXPECT_EQ(get(data_ / c.file).substr(0, 4), "late");
            put(data_ / c.file, oldData()[c.file]);
        }
    }
    // Nobody holds anything now: the step runs.
    ASSERT_TRUE(runStep());
    EXPECT_EQ(folder(data_), (std::map<std::string, std::string>{{"TAB.DBF", "new table"},
                                                                 {"TAB1.NTX", "new index"},
                                                                 {"TAB2.NTX", "new index"},
                                                                 {"SAVE.DBF", "new backup"}}));
}

TEST_F(FileStepUsers, TheProgramsOwnOpenOfTheOldFileIsNoOtherUser) {
    // One open of our own, holding the open byte for writing as an exclusive table does.
    const int own = ::open((data_ / "TAB.DBF").c_str(), O_RDWR);
    ASSERT_GE(own, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kOpenByte;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(own, F_OFD_SETLK, &fl), 0);
    EXPECT_EQ(lookAtFileUse(data_ / "TAB.DBF").use, FileUse::Free);
    EXPECT_TRUE(lookAtFileUse(data_ / "TAB.DBF").leaseAsked);
    {
        // Another program beside our own open is seen through it.
        Holder holder(data_ / "TAB1.NTX", Hold::OpenNoLock);
        const int index = ::open((data_ / "TAB1.NTX").c_str(), O_RDONLY);
        EXPECT_EQ(lookAtFileUse(data_ / "TAB1.NTX").use, FileUse::Open);
        ::close(index);
    }
    // Two of our own: the locks of another process still tell.
    const int second = ::open((data_ / "TAB.DBF").c_str(), O_RDONLY);
    EXPECT_EQ(lookAtFileUse(data_ / "TAB.DBF").use, FileUse::Free);
    {
        Holder holder(data_ / "TAB.DBF", Hold::RecordLock);
        EXPECT_EQ(lookAtFileUse(data_ / "TAB.DBF").use, FileUse::Locked);
    }
    ::close(second);
    // The step itself runs with the old file held by us until the swap.
    EXPECT_TRUE(runStep());
    EXPECT_EQ(get(data_ / "TAB.DBF"), "new table");
    ::close(own);
}

TEST_F(FileStepUsers, TheLeaseNeedsTheOwnerOrTheRightToLeaseWhereNeitherTheLocksAloneTell) {
    // Root may lease a file of another owner; the owner may lease its own; someone else may not,
    // and then sees only the locks.
    const fs::path file = data_ / "TAB.DBF";
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    struct Case {
        uid_t runAs;
        Hold how;
        int expected;  // 0 free, 1 locked, 2 open
    };
    const std::vector<Case> cases = {
        {0, Hold::OpenNoLock, 2},         {kOtherUser, Hold::OpenNoLock, 2}, {kShopUser, Hold::OpenNoLock, 0},
        {kShopUser, Hold::RecordLock, 1}, {kShopUser, Hold::HeaderLock, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.runAs) + ": " + nameOf(c.how));
        Holder holder(file, c.how);
        ASSERT_TRUE(holder.held());
        auto look = [&] {
            const FileUseLook l = lookAtFileUse(file);
            return int(l.use == FileUse::Free ? 0 : l.use == FileUse::Locked ? 1 : 2) + (l.leaseAsked ? 10 : 0);
        };
        const int answer = c.runAs == 0 ? look() : asUser(c.runAs, c.runAs, look);
        if (answer < 0) GTEST_SKIP() << "cannot run as another user here";
        EXPECT_EQ(answer % 10, c.expected);
        EXPECT_EQ(answer >= 10, c.runAs != kShopUser) << "the lease asked for";
    }
}

// ------------------------------------------------------------------------------------- rights

TEST_F(FileStepUsers, TheNewFilesKeepModeGroupOwnerAndAttributesOfTheOldOnes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
    struct Case {
        const char* file;
        mode_t mode;
        uid_t owner;
        gid_t group;
    };
    const std::vector<Case> cases = {
        {"TAB.DBF", 0664, 0, 1},
        {"SAVE.DBF", 0640, kOtherUser, kShopGroup},
        {"TAB1.NTX", 0660, kShopUser, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chown((data_ / c.file).c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod((data_ / c.file).c_str(), c.mode), 0);
    }
    const bool attributes = ::setxattr((data_ / "TAB.DBF").c_str(), "user.shop", "7", 1, 0) == 0;
    const mode_t before = ::umask(022);
    ASSERT_TRUE(runStep());
    ::umask(before);
    EXPECT_EQ(folder(data_).at("TAB.DBF"), "new table");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const struct stat st = statOf(data_ / c.file);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
    }
    // The new index has the rights of the table it belongs to.
    const struct stat fresh = statOf(data_ / "TAB2.NTX");
    EXPECT_EQ(fresh.st_mode & 07777, 0664u);
    EXPECT_EQ(fresh.st_gid, 1u);
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(::getxattr((data_ / "TAB.DBF").c_str(), "user.shop", value, sizeof value), 1);
        EXPECT_EQ(value[0], '7');
    }
}

TEST_F(FileStepUsers, TheNewFileKeepsTheOldOnesACLAndLosesOneItOnlyTookFromTheFolder) {
    const std::string acl = accessAcl(kShopUser);
    if (::setxattr((data_ / "TAB.DBF").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACL on this file system: " << std::strerror(errno);
    // The folder hands its own ACL to new files; the old index has none, and its new one keeps none.
    const std::string folderDefault = accessAcl(kOtherUser);
    ASSERT_EQ(::setxattr(data_.c_str(), "system.posix_acl_default", folderDefault.data(), folderDefault.size(), 0), 0);
    ASSERT_TRUE(runStep());
    std::string kept(64, '\0');
    const ssize_t n = ::getxattr((data_ / "TAB.DBF").c_str(), "system.posix_acl_access", kept.data(), kept.size());
    ASSERT_GT(n, 0);
    kept.resize(size_t(n));
    EXPECT_EQ(kept, acl);
    EXPECT_EQ(statOf(data_ / "TAB.DBF").st_mode & 0777, 0664u);
    EXPECT_LT(::getxattr((data_ / "TAB1.NTX").c_str(), "system.posix_acl_access", nullptr, 0), 0);
    EXPECT_EQ(errno, ENODATA);
    // The new index that replaces nothing takes the table's.
    EXPECT_GT(::getxattr((data_ / "TAB2.NTX").c_str(), "system.posix_acl_access", nullptr, 0), 0);
}

TEST_F(FileStepUsers, ASecondNameOfAnotherFileKeepsThatFilesRights) {
    // A backup made as a hard link of the live file: its rights are the live file's, and the step
    // never changes them.
    const fs::path live = data_ / "LIVE.DBF";
    put(live, "live");
    ASSERT_EQ(::chmod(live.c_str(), 0600), 0);
    ASSERT_EQ(::chmod((data_ / "SAVE.DBF").c_str(), 0666), 0);
    FileStep step;
    ASSERT_TRUE(step.begin(start_, FileStep::Kind::Backup));
    const FileStep::Staged save = step.stage(data_ / "SAVE.DBF");
    ASSERT_TRUE(save);
    ASSERT_EQ(::link(live.c_str(), save.temporary.c_str()), 0);
    ASSERT_TRUE(step.commit());
    EXPECT_EQ(statOf(live).st_mode & 0777, 0600u);
    EXPECT_EQ(get(data_ / "SAVE.DBF"), "live");
}

TEST_F(FileStepUsers, AUserOfTheFilesGroupKeepsItsRightsOrIsRefusedBeforeAnythingIsMade) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as the shop's users";
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool runs;
    };
    const std::vector<Case> cases = {
        // root's file: root keeps its access whatever the mode; the group follows.
        {"root's file of the group", 0, kShopGroup, 0664, true},
        // the shop user's own file of the group.
        {"own file of the group", kShopUser, kShopGroup, 0664, true},
        // another user's file: it would become one of the others and lose writing.
        {"another user's file", kOtherUser, kShopGroup, 0664, false},
        // another user's, but everyone may write: nobody loses anything.
        {"another user's file all may write", kOtherUser, kShopGroup, 0666, true},
        // the own file of a group the user is not in: its members would lose writing.
        {"own file of another group", kShopUser, 1, 0664, false},
        {"own file of another group all may write", kShopUser, 1, 0666, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"TAB.DBF", "TAB1.NTX", "OTHER.NTX", "SAVE.DBF"}) {
            put(data_ / f, oldData()[f]);
            ASSERT_EQ(::chown((data_ / f).c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod((data_ / f).c_str(), c.mode), 0);
        }
        ::unlink((data_ / "TAB2.NTX").c_str());
        const int answer = asUser(kShopUser, kShopGroup, [&] {
            const Status s = runStep();
            if (s) return 0;
            const bool named = s.text.find("TAB.DBF kann nicht ersetzt werden (") != std::string::npos &&
                               s.text.find("verl") != std::string::npos;
            return named ? 1 : 2;
        });
        if (answer < 0) GTEST_SKIP() << "cannot run as another user here";
        ASSERT_EQ(answer, c.runs ? 0 : 1);
        if (!c.runs) {
            EXPECT_EQ(folder(data_), oldData());
            EXPECT_TRUE(folder(start_).empty());
            continue;
        }
        EXPECT_EQ(folder(data_).at("TAB.DBF"), "new table");
        const struct stat st = statOf(data_ / "TAB.DBF");
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_gid, c.group == 1 ? kShopGroup : c.group);
        EXPECT_EQ(st.st_uid, kShopUser);
    }
}

}  // namespace
