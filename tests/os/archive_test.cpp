/*
 * Tests packing files into ZIP archives with zipFiles and zipInto, and listing them with
 * zipEntries. Each test runs in its own folder under /tmp. A Python zipfile listing and md5sum
 * check names, sizes and contents independently of the code under test. Failures must keep a
 * former archive, leave no temporary file, and name the file in a cp850 message. The full-disk
 * cases run on a tiny file system from testsupport when the system allows one.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/os/archive.h"
#include "support/command.h"
#include "support/fulldisk.h"

namespace korvan::os {
namespace {

namespace fs = std::filesystem;

class Zip : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvan-zip-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Permissions are restored first and errors go to ec, so the cleanup cannot throw.
        fs::permissions(root, fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    fs::path write(const std::string& name, const std::string& content) {
        std::ofstream(root / name, std::ios::binary) << content;
        return root / name;
    }
    // The names and contents an independent reader finds in the archive.
    std::string pythonListing(const fs::path& zip) {
        // testzip() returns None only when every member's CRC checks out; each member then prints
        // its name, size and MD5 on one line.
        const std::string cmd =
            std::string(KORVAN_TEST_PYTHON) +
            " -c \"import zipfile,sys,hashlib; z=zipfile.ZipFile(sys.argv[1]); "
            "assert z.testzip() is None; "
            "[print(i.filename, i.file_size, hashlib.md5(z.read(i)).hexdigest()) for i in z.infolist()]\" " +
            zip.string();
        return korvan::testing::runCommand(cmd);
    }
    // md5sum prints the 32 hexadecimal digits first and the file name after them.
    std::string md5(const fs::path& f) { return korvan::testing::runCommand("md5sum " + f.string()).substr(0, 32); }
    fs::path root;
};

TEST_F(Zip, FilesArePackedByPlainNameAndReadBackByteForByte) {
    std::string big;
    // i*7919 % 26 spreads the letters so the content is not one repeated byte.
    for (int i = 0; i < 200000; ++i) big += char('A' + (i * 7919) % 26);
    const fs::path a = write("INVENT42.DBF", big);
    const fs::path b = write("mlager.dbt", std::string(3000, '\0') + "memo");
    const fs::path c = write("EMPTY.DBF", "");
    fs::create_directories(root / "out");
    int ticks = 0;
    const Status zipped = zipFiles(root / "out" / "INV5001.ZIP", {a, b, c}, [&] { ++ticks; });
    ASSERT_TRUE(zipped) << zipped.text;
    // The progress callback must run at least once during packing.
    EXPECT_GT(ticks, 0);
    // Members keep their plain names without folders, in the order given, and the empty file is
    // listed too.
    EXPECT_EQ(pythonListing(root / "out" / "INV5001.ZIP"),
              "INVENT42.DBF 200000 " + md5(a) + "\nmlager.dbt 3004 " + md5(b) + "\nEMPTY.DBF 0 " + md5(c) + "\n");
    EXPECT_TRUE(zipEntries(root / "out" / "INV5001.ZIP").status);
    EXPECT_EQ(zipEntries(root / "out" / "INV5001.ZIP").entries,
              (std::vector<ZipEntry>{{"INVENT42.DBF", 200000}, {"mlager.dbt", 3004}, {"EMPTY.DBF", 0}}));
    // nothing but the archive is left in its folder
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
}

TEST_F(Zip, AFailureKeepsTheOldArchiveAndLeavesNoTemporaryFile) {
    const fs::path a = write("A.DBF", "aaaa");
    fs::create_directories(root / "out");
    const fs::path zip = root / "out" / "X.ZIP";
    ASSERT_TRUE(zipFiles(zip, {a}));
    const auto before = fs::file_size(zip);
    const Status error = zipFiles(zip, {a, root / "MISSING.DBF"});
    EXPECT_EQ(error.code, Status::Code::NotFound);  // as a missing file is wherever it is met
    EXPECT_EQ(error.text, utf8ToCp850(fileReason(root / "MISSING.DBF", ENOENT)));
    EXPECT_NE(error.text.find("MISSING.DBF"), std::string::npos);
    // The failed second pack must leave the former archive's size and no extra file in the folder.
    EXPECT_EQ(fs::file_size(zip), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
    // Root ignores permission bits, so the read-only folder case runs only for other users.
    if (geteuid() != 0) {
        fs::permissions(root / "out", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(zipFiles(root / "out" / "Y.ZIP", {a}));
        EXPECT_FALSE(fs::exists(root / "out" / "Y.ZIP"));
    }
}

// An archive that does not fit on its disk is named with the reason in German; the system's and
// libarchive's English texts stay out of the message.
TEST_F(Zip, AFullDiskIsToldInGermanForTheArchive) {
    std::string big;
    for (int i = 0; i < 200000; ++i) big += char('A' + (i * 7919) % 26);
    const fs::path a = write("INVENT42.DBF", big);
    fs::create_directories(root / "voll");
    const std::optional<std::string> error = testsupport::onTinyDisk(root / "voll", [&] {
        testsupport::fillUp(root / "voll");
        const Status e = zipFiles(root / "voll" / "INV5001.ZIP", {a});
        // On success a text that can never equal the expected message is returned, so the
        // comparison fails.
        if (e) return std::string("packed");
        return e.text;
    });
    // onTinyDisk gives no result when it cannot set up the small file system, and then the test is
    // skipped.
    if (!error) GTEST_SKIP() << "no mount namespace for a tiny file system here";
    EXPECT_EQ(*error, utf8ToCp850(utf8Of((root / "voll" / "INV5001.ZIP").string() + ": das Laufwerk ist voll")));
}

// An archive written at a temporary name of its caller's: a member stored under the name of the
// file it stands for, nothing renamed, and a failure that names the archive it stands for and
// leaves nothing at the temporary name.
TEST_F(Zip, AnArchiveAtATemporaryNameStoresMembersUnderTheirNames) {
    const fs::path copy = write("INVENT42.DBF.1f2e.tmp", "the new copy");
    const fs::path other = write("MLAGER.DBF", "stock");
    const fs::path temporary = root / "INV5001.ZIP.77.tmp", archive = root / "INV5001.ZIP";
    // An empty name stores the member under its own file name; archive is given only for messages
    // and is never created.
    const Status zipped = zipInto(temporary, {{other, {}}, {copy, "INVENT42.DBF"}}, {}, archive);
    ASSERT_TRUE(zipped) << zipped.text;
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(pythonListing(temporary), "MLAGER.DBF 5 " + md5(other) + "\nINVENT42.DBF 12 " + md5(copy) + "\n");
    const Status error = zipInto(temporary, {{copy, "INVENT42.DBF"}, {root / "MISSING.DBF", {}}}, {}, archive);
    EXPECT_EQ(error.code, Status::Code::NotFound);
    EXPECT_NE(error.text.find("MISSING.DBF"), std::string::npos) << error.text;
    // The failed zipInto removes what it had written at the temporary name.
    EXPECT_FALSE(fs::exists(temporary));
    const std::optional<std::string> full = testsupport::onTinyDisk(root, [&] {
        testsupport::fillUp(root);
        const fs::path there = root / "INV5001.ZIP.78.tmp";
        const Status e = zipInto(there, {{"/proc/self/exe", "X"}}, {}, root / "INV5001.ZIP");
        if (e) return std::string("packed");
        // " (left)" is appended when the temporary file remains, so that case fails the comparison
        // as well.
        return e.text + (fs::exists(there) ? " (left)" : "");
    });
    if (!full) GTEST_SKIP() << "no mount namespace for a tiny file system here";
    EXPECT_EQ(*full, utf8ToCp850(utf8Of((root / "INV5001.ZIP").string() + ": das Laufwerk ist voll")));
}

TEST_F(Zip, AFileThatIsNoArchiveHasNoEntries) {
    const ZipListing listing = zipEntries(write("NOZIP.ZIP", "just text"));
    EXPECT_TRUE(listing.entries.empty());
    // Plain text is reported as Damaged, and the message names the file.
    EXPECT_EQ(listing.status.code, Status::Code::Damaged);
    EXPECT_NE(listing.status.text.find("NOZIP.ZIP"), std::string::npos) << listing.status.text;
}

}  // namespace
}  // namespace korvan::os
