#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/extract.h"
#include "support/archivemaker.h"

using namespace korvan;
namespace fs = std::filesystem;
using korvan::testing::ArchiveKind;
using korvan::testing::Member;
using Extraction = os::ArchiveExtraction::Status;

namespace {

class ArchiveFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/korvan-archive-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        out_ = root_ / "out";
        fs::create_directories(out_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Names in the output folder, sorted.
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path root_, out_;
};

const std::vector<std::string> kWanted = {"QLMUPD.DBF", "QLMUPD.DBT"};

// A table's bytes with every byte value, so a text-mode or truncating copy shows.
std::string tableBytes(size_t n, int seed) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char((i * 131 + size_t(seed)) & 0xFF);
    return s;
}

struct FormatCase {
    const char* label;
    ArchiveKind kind;
    bool stub;
};

class ArchiveFormats : public ArchiveFolder, public ::testing::WithParamInterface<FormatCase> {};

// The wanted members come out byte for byte, whatever folder and letter case the archive gives
// them; other members, folders and names that only contain the wanted one stay in the archive.
TEST_P(ArchiveFormats, ExtractsOnlyTheNamedMembersByBaseName) {
    const FormatCase c = GetParam();
    const std::string dbf = tableBytes(20000, 1), dbt = tableBytes(1500, 7);
    std::vector<Member> members = {
        {"LIESMICH.TXT", "nur lesen"},
        {"QLMUPD.EXE", "MZ the program itself"},
        {"XQLMUPD.DBF", "not this one"},
        {"QLMUPD.DBF.BAK", "nor this"},
        {c.kind == ArchiveKind::Cab ? "DATEN\\qlmupd.dbf" : "DATEN/qlmupd.dbf", dbf},
        {"QlmUpd.Dbt", dbt},
        {"QLMUPD.DBF", "a second member of the name is passed over"},
    };
    if (c.kind != ArchiveKind::Cab) members.insert(members.begin(), Member{"DATEN/", "", true});
    const fs::path file = root_ / "PAKET.QLM";
    korvan::testing::makeArchive(file, c.kind, members, c.stub ? korvan::testing::programStub() : "");

    const os::ArchiveExtraction r = os::extractNamedMembers(file, kWanted, out_);
    ASSERT_EQ(r.status, Extraction::Ok) << c.label << ": " << r.message;
    EXPECT_EQ(r.written, kWanted) << c.label;
    EXPECT_EQ(written(), kWanted) << c.label;
    EXPECT_EQ(korvan::testing::readFile(out_ / "QLMUPD.DBF"), dbf) << c.label;
    EXPECT_EQ(korvan::testing::readFile(out_ / "QLMUPD.DBT"), dbt) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveFormats,
                         ::testing::Values(FormatCase{"zip", ArchiveKind::Zip, false},
                                           FormatCase{"zip behind a stub", ArchiveKind::Zip, true},
                                           FormatCase{"7z", ArchiveKind::SevenZip, false},
                                           FormatCase{"7z behind a stub", ArchiveKind::SevenZip, true},
                                           FormatCase{"cab", ArchiveKind::Cab, false},
                                           FormatCase{"cab behind a stub", ArchiveKind::Cab, true}),
                         [](const auto& info) {
                             std::string s;
                             for (char ch : std::string(info.param.label)) s += std::isalnum(uint8_t(ch)) ? ch : '_';
                             return s;
                         });

TEST_F(ArchiveFolder, AnArchiveWithoutTheMembersWritesNothing) {
    const fs::path file = root_ / "PAKET.QLM";
    korvan::testing::makeArchive(file, ArchiveKind::Zip, {{"ANDERES.DBF", "x"}, {"QLMUPD/", "", true}});
    const os::ArchiveExtraction r = os::extractNamedMembers(file, kWanted, out_);
    EXPECT_EQ(r.status, Extraction::Ok);
    EXPECT_TRUE(r.written.empty());
    EXPECT_TRUE(written().empty());
}

// Files that are no archive are refused and nothing is written; a missing file is told apart.
TEST_F(ArchiveFolder, RefusesWhatIsNoArchive) {
    struct Case {
        const char* label;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"text", "QLMUPD.DBF\r\nQLMUPD.DBT\r\n"},
        {"program without archive", korvan::testing::programStub()},
        {"a table", tableBytes(3000, 3)},
    };
    for (const Case& c : cases) {
        const fs::path file = root_ / "KEIN.QLM";
        korvan::testing::writeFile(file, c.bytes);
        const os::ArchiveExtraction r = os::extractNamedMembers(file, kWanted, out_);
        EXPECT_EQ(r.status, Extraction::NotArchive) << c.label;
        EXPECT_TRUE(written().empty()) << c.label;
    }
    EXPECT_EQ(os::extractNamedMembers(root_ / "FEHLT.QLM", kWanted, out_).status, Extraction::Missing);
    EXPECT_EQ(os::extractNamedMembers(root_, kWanted, out_).status, Extraction::Missing);
}

// An archive cut short in the middle of a member leaves neither that member nor a temporary file,
// and a table already in the folder under that name stays as it was.
TEST_F(ArchiveFolder, ACutArchiveLeavesNoPartOfAMember) {
    const std::string dbf = tableBytes(200000, 5);
    const std::string whole = korvan::testing::archiveBytes(ArchiveKind::Zip, {{"QLMUPD.DBF", dbf}});
    // Stored members would make the cut land in plain data; libarchive's writer deflates, so the
    // cut lands in the compressed stream either way.
    const fs::path file = root_ / "KURZ.QLM";
    korvan::testing::writeFile(file, whole.substr(0, whole.size() / 2));
    korvan::testing::writeFile(out_ / "QLMUPD.DBF", "old table");
    const os::ArchiveExtraction r = os::extractNamedMembers(file, kWanted, out_);
    EXPECT_NE(r.status, Extraction::Ok);
    EXPECT_FALSE(r.has("QLMUPD.DBF"));
    EXPECT_EQ(written(), std::vector<std::string>{"QLMUPD.DBF"});
    EXPECT_EQ(korvan::testing::readFile(out_ / "QLMUPD.DBF"), "old table");
}

// A member larger than the limits (a compression bomb) is refused before anything of it is written:
// more than 2 GiB by the archive's own word, more than a lower limit, more than the target disk's
// free space less the reserve. A table already in the folder stays as it was, and the message
// names the member.
TEST_F(ArchiveFolder, AMemberLargerThanTheLimitsIsRefusedAndNothingIsWritten) {
    // A ZIP archive whose member claims 3 GiB (stored; it holds five bytes).
    const std::string zip3g = korvan::testing::zipClaimingSize("QLMUPD.DBF", 3u << 30, "klein");
    const std::string zeros(3 << 20, '\0');
    const std::string zip = korvan::testing::archiveBytes(ArchiveKind::Zip, {{"QLMUPD.DBF", zeros}});
    std::error_code ec;
    const unsigned long long freeSpace = fs::space(root_, ec).available;
    os::ExtractionLimits small;
    small.maxMember = 1 << 20;
    os::ExtractionLimits noRoom;
    noRoom.reserve = freeSpace + (1ull << 30);
    const struct {
        const char* label;
        std::string bytes;
        os::ExtractionLimits limits;
    } cases[] = {
        {"claims 3 GiB", zip3g, {}},
        {"3 MB over a limit of 1 MB", zip, small},
        {"3 MB where the disk keeps its reserve", zip, noRoom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path file = root_ / "BOMBE.QLM";
        korvan::testing::writeFile(file, c.bytes);
        korvan::testing::writeFile(out_ / "QLMUPD.DBF", "old table");
        const os::ArchiveExtraction r = os::extractNamedMembers(file, kWanted, out_, c.limits);
        EXPECT_EQ(r.status, Extraction::TooLarge);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.written.empty());
        EXPECT_NE(r.message.find("QLMUPD.DBF"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("nicht entpackt"), std::string::npos) << r.message;
        EXPECT_EQ(written(), std::vector<std::string>{"QLMUPD.DBF"});
        EXPECT_EQ(korvan::testing::readFile(out_ / "QLMUPD.DBF"), "old table");
    }
    // Within the limits the same member comes out whole.
    korvan::testing::writeFile(root_ / "PAKET.QLM", zip);
    const os::ArchiveExtraction ok = os::extractNamedMembers(root_ / "PAKET.QLM", kWanted, out_);
    EXPECT_EQ(ok.status, Extraction::Ok) << ok.message;
    EXPECT_EQ(fs::file_size(out_ / "QLMUPD.DBF"), zeros.size());
}

TEST_F(ArchiveFolder, ListsMemberNames) {
    const fs::path file = root_ / "PAKET.QLM";
    korvan::testing::makeArchive(file, ArchiveKind::SevenZip, {{"A.TXT", "a"}, {"B/C.DBF", "c"}},
                                 korvan::testing::programStub());
    EXPECT_EQ(os::archiveMemberNames(file), (std::vector<std::string>{"A.TXT", "B/C.DBF"}));
    EXPECT_TRUE(os::archiveMemberNames(root_ / "FEHLT.QLM").empty());
}

}  // namespace

// A header libarchive reads with a warning (a cabinet's name flagged as UTF-8 that does not convert)
// is a member for the listing as for the extraction: the listing goes on past it and names every
// member the extraction takes.
TEST_F(ArchiveFolder, ListsTheMembersTheExtractionTakesPastAHeaderWithAWarning) {
    std::string cab = korvan::testing::archiveBytes(ArchiveKind::Cab, {{"\xff\xfe.TXT", "a"}, {"QLMUPD.DBF", "table"}});
    // The first file entry (at 44) has its attributes at 14: the name is UTF-8 (0x80), archive (0x20).
    cab[44 + 14] = char(0xA0);
    const fs::path file = root_ / "PAKET.QLM";
    korvan::testing::writeFile(file, cab);
    const os::ArchiveExtraction r = os::extractNamedMembers(file, kWanted, out_);
    EXPECT_EQ(r.status, Extraction::Ok) << r.message;
    EXPECT_EQ(r.written, std::vector<std::string>{"QLMUPD.DBF"});
    const std::vector<std::string> names = os::archiveMemberNames(file);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "QLMUPD.DBF");
}
