/*
 * Exercises the layer that maps program-style drive paths onto the host file system, and the file
 * work built on it. The PathTree fixture builds a fresh temporary tree for each test, fills a data
 * folder with names in mixed case, and maps drive K to that tree; TearDown clears the mapping
 * before it removes the tree. The tests then check lookup that ignores case and Unicode normal
 * form, wildcard lists, cleaning of outside file names, atomic writes, replace and copy. For each
 * failed step they check that it names the file, keeps the system's number and leaves no .tmp file
 * behind.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/temporaries.h"
#include "tests/support/fulldisk.h"

using namespace korvan;

namespace {

// Fixture: a unique temporary root with KORVAN/DATEN holding names that differ in case, digit
// count and extension case, a Bilder subfolder, and a root folder whose name holds an umlaut, with
// drive K pointing at the root.
class PathTree : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place and creates the folder, so no two runs share a tree; a
    // null result stops the test before any path is built from the template.
    void SetUp() override {
        char tmpl[] = "/tmp/korvan-path-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        data_ = root_ / "KORVAN" / "DATEN";
        fs::create_directories(data_ / "Bilder");
        fs::create_directories(root_ / u8"Bücher");
        // The names feed the mask tests: one- and two-digit IV names, lower-case and mixed-case
        // names, a name with two dots, and one with no extension.
        for (const char* name :
             {"INVENT42.DBF", "IV1.NTX", "IV2.NTX", "iv8.ntx", "IV10.NTX", "AJOKER.NTX", "INVENT01.DBF", "InventSS.dbf",
              "INVENT1.DBF", "EXPORT.INV", "data.in1", "README", "ZAVIFS.DLL", "ifs.dll.bak"})
            touch(data_ / name);
        // From here on, every K: path in the test resolves under root_.
        setDriveMount('K', root_);
    }
    // The mapping is cleared first so nothing can reach the tree once it is gone. remove_all takes
    // an error_code so that a failed cleanup cannot throw out of TearDown.
    void TearDown() override {
        setDriveMount('K', {});
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The temporary ofstream is destroyed at the end of the statement, so the file is closed and
    // complete when touch returns.
    static void touch(const fs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }
    // Collects the names in one folder (not its subfolders) that contain ".tmp"; the write and
    // copy tests expect this list to be empty after both success and failure.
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

// Each component that exists in any case takes the disk's spelling, and trailing blanks are
// dropped. Once a component is missing, it and the rest keep the given spelling. '..' stays as a
// component and lookup goes on through it, so daten and iv1.ntx after it still take the disk's
// spelling.
TEST_F(PathTree, ProgramPathsFindExistingComponentsWhateverTheirCase) {
    const struct {
        std::u8string program;
        fs::path expected;
    } cases[] = {
        {u8"K:\\korvan\\daten\\invent42.dbf", data_ / u8"INVENT42.DBF"},
        {u8"k:\\KORVAN\\Daten\\IV8.NTX", data_ / u8"iv8.ntx"},
        {u8"K:\\KORVAN\\DATEN\\BILDER", data_ / u8"Bilder"},
        {u8"K:/korvan/daten/readme", data_ / u8"README"},
        {u8"K:\\korvan\\daten\\invent42.dbf      ", data_ / u8"INVENT42.DBF"},  // padded setting
        {u8"K:\\BÜCHER", root_ / u8"Bücher"},
        // From the first missing component on, the given spelling stays.
        {u8"K:\\korvan\\Neu\\iv1.ntx", root_ / u8"KORVAN" / u8"Neu" / u8"iv1.ntx"},
        {u8"K:\\korvan\\daten\\IV?.NTX", data_ / u8"IV?.NTX"},
        {u8"K:\\korvan\\daten\\..\\daten\\iv1.ntx", data_ / u8".." / u8"DATEN" / u8"IV1.NTX"},
    };
    for (const auto& c : cases) EXPECT_EQ(hostPath(c.program), c.expected) << narrowUtf8(c.program);
}

// A folder setting and a name in it make one host path, whatever way the setting is written; the
// text a message shows is that path, so a user who copies it finds the file.
TEST_F(PathTree, AFileInAFolderSettingIsTheHostPathAndShownAsSuch) {
    // The data folder's own host path in code page 850, so a setting already in host form is
    // tested as well.
    const std::string daten = utf8ToCp850(data_.u8string());
    const struct {
        std::string folder;  // code page 850, as a setting holds it
        std::string name;
        fs::path expected;
    } cases[] = {
        {"K:\\KORVAN\\DATEN", "INVENT42.DBF", data_ / "INVENT42.DBF"},
        {"K:\\korvan\\daten\\", "invent42.dbf", data_ / "INVENT42.DBF"},                // closing separator, other case
        {"k:\\korvan\\daten" + std::string(50, ' '), "IV8.NTX   ", data_ / "iv8.ntx"},  // padded both
        {daten, "MLAGER", data_ / "MLAGER"},                                            // missing: as given
        {daten + "/", "Bilder\\neu.jpg", data_ / "Bilder" / "neu.jpg"},                 // a subfolder
        {utf8ToCp850(root_.u8string()) + "\\b\x81"
                                         "cher",
         "X.DBF", root_ / u8"Bücher" / "X.DBF"},      // umlaut
        {"", "MLAGER.DBF", fs::path("/MLAGER.DBF")},  // no folder: the root
    };
    // In each row, filePathText must equal the expected host path converted to code page 850, so
    // neither a backslash nor the setting's case or padding reaches the shown text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " | " + c.name);
        EXPECT_EQ(filePath(c.folder, c.name), c.expected);
        const Bytes shown = filePathText(c.folder, c.name);
        EXPECT_EQ(shown, utf8ToCp850(c.expected.u8string()));
        EXPECT_EQ(shown.find('\\'), std::string::npos) << "no Windows separator in what is shown";
    }
    // pathText converts a path on its own: only the umlaut in Bücher changes, to its code page 850
    // byte.
    EXPECT_EQ(pathText(root_ / u8"Bücher"), utf8ToCp850(root_.u8string()) +
                                                "/B\x81"
                                                "cher");
}

// The folder comes back with '/' at its end, so appending a file name as a plain string forms the
// path of a file inside it.
TEST_F(PathTree, FolderPathsKeepTheirTrailingSeparator) {
    EXPECT_EQ(hostPath(u8"K:\\korvan\\daten\\").string(), data_.string() + "/");
    EXPECT_EQ(hostPath(u8"K:\\korvan\\daten\\").string() + "IV1.NTX", (data_ / "IV1.NTX").string());
}

// C: maps to the host root rather than to a mounted folder. An absolute host path written in upper
// case with backslashes after C: still resolves to the real spelling of the tree, and a path
// already in host form resolves the same way.
TEST_F(PathTree, DriveCIsTheRoot) {
    EXPECT_EQ(hostPath(u8"C:\\"), fs::path("/"));
    EXPECT_EQ(hostPath(u8"C:"), fs::path("/"));
    // The temporary tree reached from C: with its components in upper case.
    std::string upperRoot = root_.string();
    // Upper-casing every byte and turning '/' into '\' gives the temporary root as a program would
    // write it.
    for (char& c : upperRoot) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::replace(upperRoot.begin(), upperRoot.end(), '/', '\\');
    EXPECT_EQ(hostPath(u8"C:" + utf8Of(upperRoot) + u8"\\KORVAN\\DATEN\\IV2.NTX"), data_ / "IV2.NTX");
    EXPECT_EQ(hostPath(root_.u8string() + u8"/korvan"), root_ / "KORVAN");
}

// The current folder is shared by the whole process. Both calls run while root_ is current, and
// the previous folder is restored before any check, so later tests start where they did. The
// result stays relative but still takes the disk's spelling.
TEST_F(PathTree, RelativePathsStartInTheCurrentFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    const fs::path got = hostPath(u8"korvan\\daten\\iv1.ntx");
    const bool exists = fileExists(u8"KORVAN\\DATEN\\IV1.ntx");
    fs::current_path(previous);
    EXPECT_EQ(got, fs::path("KORVAN/DATEN/IV1.NTX"));
    EXPECT_TRUE(exists);
}

// GoogleTest prints no UTF-8 strings here: compare the names narrow.
std::vector<std::string> narrow(const std::vector<std::u8string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(narrowUtf8(n));
    return out;
}

// Matching and sorting both ignore case, so AJOKER comes before data.in1 and then EXPORT.INV.
// Masks separated by a blank join their results, *.* also matches README, and '?' needs exactly
// one character, which excludes INVENT1.DBF. Bilder is listed only when the third argument is
// true, and a missing folder gives an empty list rather than an error.
TEST_F(PathTree, MasksMatchWithoutCase) {
    using Names = std::vector<std::u8string>;
    const struct {
        const char8_t* mask;
        Names expected;
    } cases[] = {
        {u8"IV?.NTX", {u8"IV1.NTX", u8"IV2.NTX", u8"iv8.ntx"}},
        {u8"*.ntx", {u8"AJOKER.NTX", u8"IV1.NTX", u8"IV10.NTX", u8"IV2.NTX", u8"iv8.ntx"}},
        {u8"INVENT??.DBF", {u8"INVENT01.DBF", u8"INVENT42.DBF", u8"InventSS.dbf"}},
        {u8"*.in?", {u8"data.in1", u8"EXPORT.INV"}},
        {u8"*IFS.DLL", {u8"ZAVIFS.DLL"}},
        {u8"*.*",
         {u8"AJOKER.NTX", u8"data.in1", u8"EXPORT.INV", u8"ifs.dll.bak", u8"INVENT01.DBF", u8"INVENT1.DBF",
          u8"INVENT42.DBF", u8"InventSS.dbf", u8"IV1.NTX", u8"IV10.NTX", u8"IV2.NTX", u8"iv8.ntx", u8"README",
          u8"ZAVIFS.DLL"}},
        {u8"*.JPG *.NTX", {u8"AJOKER.NTX", u8"IV1.NTX", u8"IV10.NTX", u8"IV2.NTX", u8"iv8.ntx"}},
        {u8"*.xyz", {}},
        {u8"readme", {u8"README"}},
    };
    for (const auto& c : cases) EXPECT_EQ(narrow(listFolder(data_, c.mask)), narrow(c.expected)) << narrowUtf8(c.mask);
    EXPECT_EQ(narrow(listFolder(data_, u8"b*", true)), narrow(Names{u8"Bilder"}));
    EXPECT_TRUE(listFolder(data_, u8"b*").empty());
    EXPECT_TRUE(listFolder(root_ / "missing", u8"*.*").empty());
}

// A Mac writes "ä" in file names as "a" and a combining diaeresis (U+0308). The program's names
// (records, settings) are composed: a name finds its file in either form and in any case, and the
// host path spells it as the disk does. Lists sort and match by the composed name.
TEST_F(PathTree, NamesFindTheirFilesWhateverTheirNormalForm) {
    // The folder and Käse1 are stored decomposed and Käse2 composed, so each lookup crosses forms.
    // Kase3 and Kase1 show that a plain a still differs from ä, and Zwiebel closes the sorted
    // list.
    const fs::path mac = root_ / u8"Mu\u0308ller";  // decomposed folder
    fs::create_directories(mac);
    touch(mac / u8"Ka\u0308se1.jpg");
    touch(mac / u8"Käse2.jpg");
    touch(mac / u8"Kase3.jpg");
    touch(mac / u8"Zwiebel.jpg");
    const struct {
        std::u8string program;
        fs::path expected;
    } cases[] = {
        {u8"K:\\Müller\\Käse1.jpg", mac / u8"Ka\u0308se1.jpg"},
        {u8"K:\\MÜLLER\\KÄSE1.JPG", mac / u8"Ka\u0308se1.jpg"},
        {u8"K:\\Mu\u0308ller\\Ka\u0308se2.jpg", mac / u8"Käse2.jpg"},
        {u8"K:\\müller\\kase3.jpg", mac / u8"Kase3.jpg"},  // an accent is no matter of form
        {u8"K:\\müller\\Kase1.jpg", mac / u8"Kase1.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(hostPath(c.program), c.expected) << narrowUtf8(c.program);
    EXPECT_TRUE(fileExists(u8"K:\\Müller\\Käse1.jpg"));
    // '?' takes the whole ä as one character even when it is stored as two code points.
    EXPECT_TRUE(fileExists(u8"K:\\Müller\\K?se1.jpg"));
    EXPECT_TRUE(fileExists(u8"K:\\Müller\\KÄSE*.JPG"));
    // Kase3 is not listed: a plain a does not match ä.
    EXPECT_EQ(narrow(listFolder(mac, u8"käse*")), narrow({u8"Ka\u0308se1.jpg", u8"Käse2.jpg"}));
    // The order follows the composed names: Kase3 comes before Käse1 and Käse2 because a sorts
    // before ä.
    EXPECT_EQ(narrow(listFolder(mac, u8"*.jpg")),
              narrow({u8"Kase3.jpg", u8"Ka\u0308se1.jpg", u8"Käse2.jpg", u8"Zwiebel.jpg"}));
    EXPECT_EQ(narrowUtf8(composedName(u8"Ka\u0308se")), narrowUtf8(u8"Käse"));
    EXPECT_EQ(narrowUtf8(composedName(u8"K\xE4se")), "K\xE4se");  // not UTF-8: as it stands
}

// '?' is exactly one character, and a composed ä counts as one. '*' is any run, including none,
// and the whole name must match, so one extra character at the end fails. Letters compare without
// case across umlauts and across normal forms.
TEST(Wildcard, MatchTable) {
    const struct {
        std::u8string mask;
        std::u8string name;
        bool expected;
    } cases[] = {
        {u8"IV?.NTX", u8"iv1.ntx", true},
        {u8"IV?.NTX", u8"IV.NTX", false},
        {u8"IV?.NTX", u8"IV10.NTX", false},
        {u8"*", u8"", true},
        {u8"*.*", u8"README", true},
        {u8"A*.*", u8"B", false},
        {u8"*a*b", u8"xxaYYb", true},
        {u8"*a*b", u8"xxaYYbc", false},
        {u8"a**b", u8"ab", true},
        {u8"?", u8"", false},
        {u8"*.in?", u8"x.inv", true},
        {u8"*.in?", u8"x.in", false},
        {u8"*IFS.DLL", u8"zavifs.dll", true},
        {u8"ÄPFEL*", u8"äpfel.txt", true},
        {u8"*.DBF", u8"x.DBF.bak", false},
        {u8"K?se.*", u8"Käse.jpg", true},
        {u8"K??se.*", u8"Käse.jpg", false},
        {u8"KÄSE.JPG", u8"Ka\u0308se.jpg", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(c.mask, c.name), c.expected) << narrowUtf8(c.mask) << " ~ " << narrowUtf8(c.name);
}

// fileExists accepts masks and is true only for files. folderExists is true for a folder with or
// without a closing separator, and false for a file or a missing name.
TEST_F(PathTree, ExistenceTestsTakeMasksAndAnyCase) {
    EXPECT_TRUE(fileExists(u8"K:\\korvan\\daten\\IV?.NTX"));
    EXPECT_TRUE(fileExists(u8"K:\\korvan\\daten\\*ifs.dll"));
    EXPECT_TRUE(fileExists(u8"K:\\KORVAN\\DATEN\\invent42.DBF"));
    EXPECT_FALSE(fileExists(u8"K:\\korvan\\daten\\*.xyz"));
    EXPECT_FALSE(fileExists(u8"K:\\korvan\\daten\\IV9.NTX"));
    EXPECT_FALSE(fileExists(u8"K:\\korvan\\daten\\bilder"));  // a folder is no file
    EXPECT_TRUE(folderExists(u8"K:\\korvan\\daten\\bilder"));
    EXPECT_TRUE(folderExists(u8"K:\\korvan\\daten\\"));
    EXPECT_FALSE(folderExists(u8"K:\\korvan\\daten\\IV1.NTX"));
    EXPECT_FALSE(folderExists(u8"K:\\korvan\\nichts"));
}

// Only the part after the last '/', '\' or drive colon is kept, and blanks are trimmed. '.', '..'
// and a name ending in a separator give empty text. A name from outside can therefore only reach
// the folder it is joined to.
TEST(SafeBaseName, OutsideDataStaysInItsFolder) {
    const struct {
        const char* in;
        const char* expected;
    } cases[] = {
        {"4711.JPG", "4711.JPG"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"../../etc/passwd", "passwd"},
        {"C:\\WINDOWS\\x.bmp", "x.bmp"},
        {"D:bild.jpg", "bild.jpg"},
        {"..", ""},
        {".", ""},
        {"dir/", ""},
        {"  4711  ", "4711"},
        {"", ""},
        {"a/..", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(safeBaseName(c.in), c.expected) << c.in;
    // The view holds twelve bytes with a NUL after ok.jpg; only the part before the NUL counts.
    EXPECT_EQ(safeBaseName(std::string_view("ok.jpg\0/../x", 12)), "ok.jpg");
    // UTF-8 text gives UTF-8 text, code page 850 text gives code page 850 text.
    EXPECT_EQ(narrowUtf8(safeBaseName(u8"C:\\Bilder\\Käse.jpg")), narrowUtf8(u8"Käse.jpg"));
    // A code page 850 byte that is not valid UTF-8 passes through unchanged.
    EXPECT_EQ(safeBaseName("C:\\Bilder\\K\x84se.jpg"), "K\x84se.jpg");
}

// Trailing blanks are allowed. Leading blanks, '/', '\', a drive colon, '.', '..', empty or
// all-blank names and an embedded NUL make the name not plain.
TEST(PlainFileName, OnlyNamesThatStayAsTheyAreAreFileNamesOfTheirOwn) {
    const struct {
        std::string_view name;
        bool plain;
    } cases[] = {
        {"4711.jpg", true},    {"4711.jpg   ", true}, {"A-12.5.jpg", true},
        {"K\x84se.jpg", true}, {".jpg", true},        {"AB/12.jpg", false},
        {"AB\\12.jpg", false}, {"C:12.jpg", false},   {"..\\x.jpg", false},
        {" 12.jpg", false},    {"..", false},         {".", false},
        {"", false},           {"   ", false},        {std::string_view("12\0.jpg", 7), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
}

// The target is replaced whole with content of any size, empty included, and reads back exactly.
// The 0640 mode set on the existing target survives each replacement, and no temporary file is
// left in the folder.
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

// A throwing write into a missing folder does not create that folder, and a write over a folder
// throws and keeps the folder. A failed copy answers false and creates no destination.
TEST_F(PathTree, FailedWritesLeaveTheTargetAlone) {
    EXPECT_THROW(atomicWriteFile(root_ / "missing" / "x.txt", "data"), std::system_error);
    EXPECT_FALSE(fs::exists(root_ / "missing"));
    // A folder in the target's place cannot be replaced by a file.
    EXPECT_THROW(atomicWriteFile(data_ / "Bilder", "data"), std::system_error);
    EXPECT_TRUE(fs::is_directory(data_ / "Bilder"));
    EXPECT_TRUE(leftovers(data_).empty());
    EXPECT_THROW(readWholeFile(root_ / "missing.txt"), std::system_error);
    EXPECT_FALSE(copyFile(root_ / "missing.txt", root_ / "copy.txt", {}, CopyFlush::Whole));
    EXPECT_FALSE(fs::exists(root_ / "copy.txt"));
}

// replaceFile moves the temporary onto the target, so the temporary is gone afterwards; a second
// call then fails and leaves the target's content as it was.
TEST_F(PathTree, ReplaceAndCopy) {
    const fs::path target = data_ / "INVENT42.DBF";
    const fs::path temporary = data_ / "INVENT42.new";
    touch(temporary, "new content");
    ASSERT_TRUE(replaceFile(temporary, target));
    EXPECT_EQ(readWholeFile(target), "new content");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(replaceFile(temporary, target));
    EXPECT_EQ(readWholeFile(target), "new content");

    std::string binary;
    // Because 7 is odd, i*7 runs through every byte value, NUL included, so a copy that changed
    // bytes or stopped at a zero byte would not compare equal.
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>(i * 7);
    touch(data_ / "SRC.BIN", binary);
    ASSERT_TRUE(copyFile(data_ / "SRC.BIN", root_ / "COPY.BIN", {}, CopyFlush::Whole));
    EXPECT_EQ(readWholeFile(root_ / "COPY.BIN"), binary);
    ASSERT_TRUE(copyFile(target, root_ / "COPY.BIN", {}, CopyFlush::Whole));  // over an existing copy
    EXPECT_EQ(readWholeFile(root_ / "COPY.BIN"), "new content");
    EXPECT_TRUE(leftovers(root_).empty());
}

// The forms for file work that answers a Status do what the throwing ones do, and a failure
// names the file with the German reason, keeps the system's number and leaves the target alone.
TEST_F(PathTree, StatusFormsTellTheFileAndTheReasonAndKeepTheTarget) {
    const fs::path target = data_ / "INVENT42.DBF";
    touch(data_ / "INVENT42.new", "replaced");
    ASSERT_TRUE(writeFileWhole(target, "written"));
    EXPECT_EQ(readFileWhole(target).bytes, "written");
    ASSERT_TRUE(copyFile(target, root_ / "COPY.BIN", {}, CopyFlush::Whole));
    EXPECT_EQ(readWholeFile(root_ / "COPY.BIN"), "written");
    ASSERT_TRUE(replaceFile(data_ / "INVENT42.new", target));
    EXPECT_EQ(readWholeFile(target), "replaced");

    // Each step fails. The checks cover the code (NotFound for a missing file or folder, Failed
    // for a folder in the way), the text fileReason builds from the named file and number, and
    // that the target, Bilder and the tree are unchanged. A failed replace names the target, not
    // the missing temporary.
    const fs::path missingFolder = root_ / "missing" / "x.txt";
    struct Case {
        const char* name;
        std::function<Status()> step;
        fs::path named;
        int osCode;
        Status::Code code;
    } cases[] = {
        {"write into a missing folder", [&] { return writeFileWhole(missingFolder, "data"); }, missingFolder, ENOENT,
         Status::Code::NotFound},
        {"write over a folder", [&] { return writeFileWhole(data_ / "Bilder", "data"); }, data_ / "Bilder", EISDIR,
         Status::Code::Failed},
        {"read a missing file", [&] { return readFileWhole(root_ / "missing.txt").status; }, root_ / "missing.txt",
         ENOENT, Status::Code::NotFound},
        {"replace from a missing temporary", [&] { return replaceFile(data_ / "INVENT42.new", target); }, target,
         ENOENT, Status::Code::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status s = c.step();
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.text, utf8ToCp850(fileReason(c.named, c.osCode)));
        ASSERT_TRUE(s.failure);
        EXPECT_EQ(s.failure->osCode, c.osCode);
        EXPECT_EQ(s.failure->fileName, c.named.string());
        EXPECT_EQ(readWholeFile(target), "replaced");
        EXPECT_TRUE(fs::is_directory(data_ / "Bilder"));
        EXPECT_FALSE(fs::exists(root_ / "missing"));
        EXPECT_TRUE(leftovers(data_).empty());
    }
}

// The one copy: the bytes and the permissions of the source in more than one of the kernel's
// blocks, the bar up to the size, whichever way it reaches the disk; a name already taken is
// refused and its file kept (a whole copy replaces it); a failed write or read answers its side,
// names its file and leaves no file.
TEST_F(PathTree, ACopyTellsWhichSideFailedAndLeavesNothingThen) {
    // 17 MiB plus 3 bytes, far larger than one block, with a counter byte every 4093 bytes;
    // because that step is not a power of two, the markers fall at a different offset in each
    // block, so a block that is dropped, repeated or misplaced changes the content.
    std::string big((size_t(17) << 20) + 3, '\0');
    for (size_t i = 0; i < big.size(); i += 4093) big[i] = char(i / 4093);
    touch(data_ / "BIG.DBF", big);
    ::chmod((data_ / "BIG.DBF").c_str(), 0640);
    // Every flush mode must give the same bytes and the 0640 mode. The callback must see counts
    // that rise strictly and end at the full size, and it receives that size as the total.
    for (const CopyFlush flush : {CopyFlush::AtCommit, CopyFlush::Along, CopyFlush::Whole}) {
        SCOPED_TRACE(int(flush));
        // Each mode starts with no destination.
        fs::remove(root_ / "COPY.NEW");
        uint64_t last = 0, of = 0;
        bool rising = true;
        const FileCopy copied = copyFile(
            data_ / "BIG.DBF", root_ / "COPY.NEW",
            [&](uint64_t n, uint64_t size) {
                rising = rising && n > last;
                last = n;
                of = size;
            },
            flush);
        ASSERT_TRUE(copied) << copied.status.text;
        EXPECT_EQ(copied.copied, big.size());
        EXPECT_TRUE(readWholeFile(root_ / "COPY.NEW") == big);
        EXPECT_TRUE(rising);
        EXPECT_EQ(last, big.size());
        EXPECT_EQ(of, big.size());
        struct stat st {};
        ASSERT_EQ(::stat((root_ / "COPY.NEW").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(leftovers(root_).empty());
    }

    // Without a flush argument, the copy refuses a name that is already taken, with EEXIST on the
    // writing side, and keeps that file's content; CopyFlush::Whole then replaces it.
    touch(root_ / "TAKEN.NEW", "someone else's");
    const FileCopy taken = copyFile(data_ / "BIG.DBF", root_ / "TAKEN.NEW");
    ASSERT_TRUE(taken.status.failure);
    EXPECT_EQ(taken.status.failure->osCode, EEXIST);
    EXPECT_FALSE(taken.reading);
    EXPECT_EQ(readWholeFile(root_ / "TAKEN.NEW"), "someone else's");
    ASSERT_TRUE(copyFile(data_ / "BIG.DBF", root_ / "TAKEN.NEW", {}, CopyFlush::Whole));
    EXPECT_TRUE(readWholeFile(root_ / "TAKEN.NEW") == big);

    // Each failure: the file named, the system's number, the side, the text the window shows.
    fs::create_directories(data_ / "FOLDER.DBF");
    // A folder named like a data file makes the reading side fail with EISDIR.
    const fs::path missingFolder = root_ / "missing" / "x.txt";
    struct Case {
        const char* name;
        fs::path from, to;
        CopyFlush flush;
        fs::path named;
        int osCode;
        bool reading;
        const char8_t* text;
    } cases[] = {
        {"a missing file", data_ / "MISSING.DBF", root_ / "NONE.NEW", CopyFlush::AtCommit, data_ / "MISSING.DBF",
         ENOENT, true, u8"kann nicht geöffnet werden (die Datei oder der Ordner fehlt)"},
        {"a missing file, whole", data_ / "MISSING.DBF", root_ / "NONE.NEW", CopyFlush::Whole, data_ / "MISSING.DBF",
         ENOENT, true, u8"kann nicht geöffnet werden (die Datei oder der Ordner fehlt)"},
        {"a folder", data_ / "FOLDER.DBF", root_ / "NONE.NEW", CopyFlush::AtCommit, data_ / "FOLDER.DBF", EISDIR, true,
         u8"kann nicht gelesen werden (an ihrer Stelle steht ein Ordner)"},
        {"into a missing folder", data_ / "BIG.DBF", missingFolder, CopyFlush::AtCommit, missingFolder, ENOENT, false,
         u8"kann nicht angelegt werden (die Datei oder der Ordner fehlt)"},
        {"into a missing folder, whole", data_ / "BIG.DBF", missingFolder, CopyFlush::Whole, missingFolder, ENOENT,
         false, u8"kann nicht angelegt werden (die Datei oder der Ordner fehlt)"},
        {"over a folder, whole", data_ / "BIG.DBF", data_ / "Bilder", CopyFlush::Whole, data_ / "Bilder", EISDIR, false,
         u8"kann nicht geschrieben werden (an ihrer Stelle steht ein Ordner)"},
    };
    // Opening a missing source or reading a folder fails on the reading side; creating in a
    // missing folder or writing over a folder fails on the writing side. The text is "Die Datei",
    // the host path and the phrase, in code page 850, and no case leaves a destination, a new
    // folder or a temporary behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileCopy failed = copyFile(c.from, c.to, {}, c.flush);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.status.code, Status::Code::Failed);
        EXPECT_EQ(failed.status.text, utf8ToCp850(u8"Die Datei " + c.named.u8string() + u8" " + c.text));
        ASSERT_TRUE(failed.status.failure);
        EXPECT_EQ(failed.status.failure->osCode, c.osCode);
        EXPECT_EQ(failed.status.failure->fileName, c.named.string());
        EXPECT_EQ(failed.reading, c.reading);
        EXPECT_FALSE(fs::exists(root_ / "NONE.NEW"));
        EXPECT_FALSE(fs::exists(root_ / "missing"));
        EXPECT_TRUE(fs::is_directory(data_ / "Bilder"));
        EXPECT_TRUE(leftovers(data_).empty());
        EXPECT_TRUE(leftovers(root_).empty());
    }

    // Inside its block, the limit makes the write fail with EFBIG after at most 1 MiB. The block
    // ends before the checks, so reading and listing are not limited. The copy must name the
    // destination on the writing side and remove the partial file.
    for (const CopyFlush flush : {CopyFlush::AtCommit, CopyFlush::Whole}) {
        SCOPED_TRACE(int(flush));
        FileCopy cut;
        {
            const testsupport::FileSizeLimit limit(1 << 20);
            cut = copyFile(data_ / "BIG.DBF", root_ / "CUT.NEW", {}, flush);
        }
        ASSERT_TRUE(cut.status.failure);
        EXPECT_EQ(cut.status.failure->osCode, EFBIG);
        EXPECT_EQ(cut.status.failure->fileName, (root_ / "CUT.NEW").string());
        EXPECT_FALSE(cut.reading);
        EXPECT_LE(cut.copied, uint64_t(1) << 20);
        EXPECT_FALSE(fs::exists(root_ / "CUT.NEW"));
        EXPECT_TRUE(leftovers(root_).empty());
    }
}

}  // namespace
