// The file system some cells of the kill matrix put the data and stock folders on
// (tests/support/flaglessfs.cpp, mounted by tests/support/fusemount.h): it refuses every rename with
// a flag with EINVAL, as network file systems may, and passes the rest through, so that a cell on it
// differs from one on the memory file system in that alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/filebytes.h"
#include "support/files.h"
#include "support/fusemount.h"
#include "support/settlekills.h"
#include "support/shopusers.h"

namespace korvan::domain::steps::testing {
namespace {

namespace fs = std::filesystem;

TEST(FlaglessFileSystem, RefusesRenameFlagsAndPassesTheRestThrough) {
    const testsupport::KillsFolder memory;
    ::chmod(memory.path.c_str(), 0755);
    const fs::path backing = memory.path / "backing", at = memory.path / "mounted";
    testsupport::FuseMount mount(backing, at);
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    ::chmod(at.c_str(), 0777);
    testsupport::writeFile(at / "ALT.DBF", "alt");
    testsupport::writeFile(at / "NEU.DBF", "neu");

    // Every flag is refused (a move to a free name that must not replace a file, an exchange of two
    // files), and no file moves. (A move that must not replace a file onto one that is there is
    // refused by the kernel before the file system is asked.)
    for (const auto& [flags, onto] :
         {std::pair{unsigned(RENAME_NOREPLACE), "FREI.DBF"}, std::pair{unsigned(RENAME_EXCHANGE), "ALT.DBF"}}) {
        SCOPED_TRACE(std::to_string(flags) + " " + onto);
        errno = 0;
        EXPECT_EQ(::renameat2(AT_FDCWD, (at / "NEU.DBF").c_str(), AT_FDCWD, (at / onto).c_str(), flags), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(fs::exists(at / "FREI.DBF"));
        EXPECT_EQ(korvan::testing::fileBytes(at / "NEU.DBF"), "neu");
        EXPECT_EQ(korvan::testing::fileBytes(at / "ALT.DBF"), "alt");
    }

    // A plain rename, a link, a removal and the flushes go through to the backing folder.
    ASSERT_EQ(::renameat2(AT_FDCWD, (at / "NEU.DBF").c_str(), AT_FDCWD, (at / "ALT.DBF").c_str(), 0), 0);
    EXPECT_EQ(korvan::testing::fileBytes(backing / "ALT.DBF"), "neu");
    EXPECT_FALSE(fs::exists(backing / "NEU.DBF"));
    ASSERT_EQ(::link((at / "ALT.DBF").c_str(), (at / "ZWEIT.DBF").c_str()), 0);
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((backing / "ALT.DBF").c_str(), &a), 0);
    ASSERT_EQ(::stat((backing / "ZWEIT.DBF").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    ASSERT_EQ(::unlink((at / "ZWEIT.DBF").c_str()), 0);
    EXPECT_FALSE(fs::exists(backing / "ZWEIT.DBF"));
    const int file = ::open((at / "ALT.DBF").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(::pwrite(file, "NEU", 3, 0), 3);
    EXPECT_EQ(::fsync(file), 0);
    EXPECT_EQ(::fdatasync(file), 0);
    ::close(file);
    const int folder = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(::fsync(folder), 0);
    ::close(folder);
    EXPECT_EQ(korvan::testing::fileBytes(backing / "ALT.DBF"), "NEU");

    // What changes in the backing folder is seen through the mount at once (no cached names).
    testsupport::writeFile(backing / "DRAUSSEN.DBF", "draussen");
    EXPECT_EQ(korvan::testing::fileBytes(at / "DRAUSSEN.DBF"), "draussen");
    fs::remove(backing / "DRAUSSEN.DBF");
    EXPECT_FALSE(fs::exists(at / "DRAUSSEN.DBF"));

    // A user of the shop makes a file of his own, and is refused one he may not read.
    ::chmod((at / "ALT.DBF").c_str(), 0600);
    const int asShop = testsupport::asUser(testsupport::kShopUser, testsupport::kShopGroup, [&] {
        const int made = ::open((at / "EIGEN.DBF").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (made < 0) return 1;
        ::close(made);
        return ::open((at / "ALT.DBF").c_str(), O_RDONLY | O_CLOEXEC) < 0 && errno == EACCES ? 0 : 2;
    });
    if (asShop < 0) GTEST_SKIP() << "no user of the shop can be taken here";
    EXPECT_EQ(asShop, 0);
    struct stat own {};
    ASSERT_EQ(::stat((backing / "EIGEN.DBF").c_str(), &own), 0);
    EXPECT_EQ(own.st_uid, testsupport::kShopUser);
    EXPECT_EQ(own.st_gid, testsupport::kShopGroup);
}

}  // namespace
}  // namespace korvan::domain::steps::testing
