#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/path.h"

using namespace korvan;

namespace {

class PathTree : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/korvan-path-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        data_ = root_ / "KORVAN" / "DATEN";
        fs::create_directories(data_ / "Bilder");
        fs::create_directories(root_ / u8"Bücher");
        for (const char* name : {"INVENT42.DBF", "IV1.NTX", "IV2.NTX", "iv8.ntx", "IV10.NTX", "AJOKER.NTX",
                                 "INVENT01.DBF", "InventSS.dbf", "INVENT1.DBF", "EXPORT.INV", "data.in1",
                                 "README", "ZAVIFS.DLL", "ifs.dll.bak"})
            touch(data_ / name);
        setDriveMount('K', root_);
    }
    void TearDown() override {
        setDriveMount('K', {});
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void touch(const fs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }
    std::vector<std::string> leftovers(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().find(".tmp") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    }

    fs::path root_;
    fs::path data_;
};

TEST_F(PathTree, ProgramPathsFindExistingComponentsWhateverTheirCase) {
    const struct {
        std::string program;
        fs::path expected;
    } cases[] = {
        {"K:\\korvan\\daten\\invent42.dbf", data_ / "INVENT42.DBF"},
        {"k:\\KORVAN\\Daten\\IV8.NTX", data_ / "iv8.ntx"},
        {"K:\\KORVAN\\DATEN\\BILDER", data_ / "Bilder"},
        {"K:/korvan/daten/readme", data_ / "README"},
        {"K:\\korvan\\daten\\invent42.dbf      ", data_ / "INVENT42.DBF"},  // padded setting
        {narrowUtf8(u8"K:\\BÜCHER"), root_ / u8"Bücher"},
        // From the first missing component on, the given spelling stays.
        {"K:\\korvan\\Neu\\iv1.ntx", root_ / "KORVAN" / "Neu" / "iv1.ntx"},
        {"K:\\korvan\\daten\\IV?.NTX", data_ / "IV?.NTX"},
        {"K:\\korvan\\daten\\..\\daten\\iv1.ntx", data_ / ".." / "DATEN" / "IV1.NTX"},
    };
    for (const auto& c : cases) EXPECT_EQ(hostPath(c.program), c.expected) << c.program;
}

TEST_F(PathTree, FolderPathsKeepTheirTrailingSeparator) {
    EXPECT_EQ(hostPath("K:\\korvan\\daten\\").string(), data_.string() + "/");
    EXPECT_EQ(hostPath("K:\\korvan\\daten\\").string() + "IV1.NTX", (data_ / "IV1.NTX").string());
}

TEST_F(PathTree, DriveCIsTheRoot) {
    EXPECT_EQ(hostPath("C:\\"), fs::path("/"));
    EXPECT_EQ(hostPath("C:"), fs::path("/"));
    // The temporary tree reached from C: with its components in upper case.
    std::string upperRoot = root_.string();
    for (char& c : upperRoot) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::replace(upperRoot.begin(), upperRoot.end(), '/', '\\');
    EXPECT_EQ(hostPath("C:" + upperRoot + "\\KORVAN\\DATEN\\IV2.NTX"), data_ / "IV2.NTX");
    EXPECT_EQ(hostPath(root_.string() + "/korvan"), root_ / "KORVAN");
}

TEST_F(PathTree, RelativePathsStartInTheCurrentFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    const fs::path got = hostPath("korvan\\daten\\iv1.ntx");
    const bool exists = fileExists("KORVAN\\DATEN\\IV1.ntx");
    fs::current_path(previous);
    EXPECT_EQ(got, fs::path("KORVAN/DATEN/IV1.NTX"));
    EXPECT_TRUE(exists);
}

TEST_F(PathTree, MasksMatchWithoutCase) {
    using Names = std::vector<std::string>;
    const struct {
        const char* mask;
        Names expected;
    } cases[] = {
        {"IV?.NTX", {"IV1.NTX", "IV2.NTX", "iv8.ntx"}},
        {"*.ntx", {"AJOKER.NTX", "IV1.NTX", "IV10.NTX", "IV2.NTX", "iv8.ntx"}},
        {"INVENT??.DBF", {"INVENT01.DBF", "INVENT42.DBF", "InventSS.dbf"}},
        {"*.in?", {"data.in1", "EXPORT.INV"}},
        {"*IFS.DLL", {"ZAVIFS.DLL"}},
        {"*.*", {"AJOKER.NTX", "data.in1", "EXPORT.INV", "ifs.dll.bak", "INVENT01.DBF", "INVENT1.DBF",
                 "INVENT42.DBF", "InventSS.dbf", "IV1.NTX", "IV10.NTX", "IV2.NTX", "iv8.ntx", "README",
                 "ZAVIFS.DLL"}},
        {"*.JPG *.NTX", {"AJOKER.NTX", "IV1.NTX", "IV10.NTX", "IV2.NTX", "iv8.ntx"}},
        {"*.xyz", {}},
        {"readme", {"README"}},
    };
    for (const auto& c : cases) EXPECT_EQ(listFolder(data_, c.mask), c.expected) << c.mask;
    EXPECT_EQ(listFolder(data_, "b*", true), Names{"Bilder"});
    EXPECT_EQ(listFolder(data_, "b*"), Names{});
    EXPECT_EQ(listFolder(root_ / "missing", "*.*"), Names{});
}

TEST(Wildcard, MatchTable) {
    const struct {
        std::string mask;
        std::string name;
        bool expected;
    } cases[] = {
        {"IV?.NTX", "iv1.ntx", true},  {"IV?.NTX", "IV.NTX", false},  {"IV?.NTX", "IV10.NTX", false},
        {"*", "", true},               {"*.*", "README", true},       {"A*.*", "B", false},
        {"*a*b", "xxaYYb", true},      {"*a*b", "xxaYYbc", false},    {"a**b", "ab", true},
        {"?", "", false},              {"*.in?", "x.inv", true},      {"*.in?", "x.in", false},
        {"*IFS.DLL", "zavifs.dll", true}, {narrowUtf8(u8"ÄPFEL*"), narrowUtf8(u8"äpfel.txt"), true}, {"*.DBF", "x.DBF.bak", false},
    };
    for (const auto& c : cases) EXPECT_EQ(wildcardMatch(c.mask, c.name), c.expected) << c.mask << " ~ " << c.name;
}

TEST_F(PathTree, ExistenceTestsTakeMasksAndAnyCase) {
    EXPECT_TRUE(fileExists("K:\\korvan\\daten\\IV?.NTX"));
    EXPECT_TRUE(fileExists("K:\\korvan\\daten\\*ifs.dll"));
    EXPECT_TRUE(fileExists("K:\\KORVAN\\DATEN\\invent42.DBF"));
    EXPECT_FALSE(fileExists("K:\\korvan\\daten\\*.xyz"));
    EXPECT_FALSE(fileExists("K:\\korvan\\daten\\IV9.NTX"));
    EXPECT_FALSE(fileExists("K:\\korvan\\daten\\bilder"));  // a folder is no file
    EXPECT_TRUE(folderExists("K:\\korvan\\daten\\bilder"));
    EXPECT_TRUE(folderExists("K:\\korvan\\daten\\"));
    EXPECT_FALSE(folderExists("K:\\korvan\\daten\\IV1.NTX"));
    EXPECT_FALSE(folderExists("K:\\korvan\\nichts"));
}

TEST(SafeBaseName, OutsideDataStaysInItsFolder) {
    const struct {
        const char* in;
        const char* expected;
    } cases[] = {
        {"4711.JPG", "4711.JPG"},     {"..\\..\\boot.ini", "boot.ini"}, {"../../etc/passwd", "passwd"},
        {"C:\\WINDOWS\\x.bmp", "x.bmp"}, {"D:bild.jpg", "bild.jpg"}, {"..", ""}, {".", ""}, {"dir/", ""},
        {"  4711  ", "4711"},         {"", ""},                      {"a/..", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(safeBaseName(c.in), c.expected) << c.in;
    EXPECT_EQ(safeBaseName(std::string_view("ok.jpg\0/../x", 12)), "ok.jpg");
}

TEST_F(PathTree, AtomicWriteReplacesWholeAndKeepsPermissions) {
    const fs::path target = data_ / "MONITOR.XPF";
    atomicWriteFile(target, "first");
    EXPECT_EQ(readWholeFile(target), "first");
    ::chmod(target.c_str(), 0640);
    const std::string big(300000, 'z');
    atomicWriteFile(target, big);
    EXPECT_EQ(readWholeFile(target), big);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    atomicWriteFile(target, "");
    EXPECT_EQ(readWholeFile(target), "");
    EXPECT_TRUE(leftovers(data_).empty());
}

TEST_F(PathTree, FailedWritesLeaveTheTargetAlone) {
    EXPECT_THROW(atomicWriteFile(root_ / "missing" / "x.txt", "data"), std::system_error);
    EXPECT_FALSE(fs::exists(root_ / "missing"));
    // A folder in the target's place cannot be replaced by a file.
    EXPECT_THROW(atomicWriteFile(data_ / "Bilder", "data"), std::system_error);
    EXPECT_TRUE(fs::is_directory(data_ / "Bilder"));
    EXPECT_TRUE(leftovers(data_).empty());
    EXPECT_THROW(readWholeFile(root_ / "missing.txt"), std::system_error);
    EXPECT_THROW(copyFileSynced(root_ / "missing.txt", root_ / "copy.txt"), std::system_error);
    EXPECT_FALSE(fs::exists(root_ / "copy.txt"));
}

TEST_F(PathTree, ReplaceAndCopy) {
    const fs::path target = data_ / "INVENT42.DBF";
    const fs::path temporary = data_ / "INVENT42.new";
    touch(temporary, "new content");
    atomicReplace(temporary, target);
    EXPECT_EQ(readWholeFile(target), "new content");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_THROW(atomicReplace(temporary, target), std::system_error);
    EXPECT_EQ(readWholeFile(target), "new content");

    std::string binary;
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>(i * 7);
    touch(data_ / "SRC.BIN", binary);
    copyFileSynced(data_ / "SRC.BIN", root_ / "COPY.BIN");
    EXPECT_EQ(readWholeFile(root_ / "COPY.BIN"), binary);
    copyFileSynced(target, root_ / "COPY.BIN");  // over an existing copy
    EXPECT_EQ(readWholeFile(root_ / "COPY.BIN"), "new content");
    EXPECT_TRUE(leftovers(root_).empty());
}

}  // namespace
