#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "support/asnobody.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

bool deepEqual(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    if (a.isArray()) {
        if (a.items().size() != b.items().size()) return false;
        for (std::size_t i = 0; i < a.items().size(); ++i)
            if (!deepEqual(a.items()[i], b.items()[i])) return false;
        return true;
    }
    if (a.isNumber()) return a.num() == b.num() && a.decimals() == b.decimals();
    return a.same(b);
}

std::string show(const Value& v) {
    switch (v.type()) {
    case ValueType::Text: return "\"" + v.text() + "\" (" + std::to_string(v.text().size()) + ")";
    case ValueType::Number: return std::to_string(v.num());
    case ValueType::Logical: return v.logical() ? ".T." : ".F.";
    case ValueType::Array: {
        std::string s = "{";
        for (const Value& i : v.items()) s += show(i) + ", ";
        return s + "}";
    }
    default: return std::string(1, v.typeLetter());
    }
}

Value list(Array items) { return Value::array(std::move(items)); }

// The forty settings with their defaults, in declaration order, as the program documents them.
const std::vector<std::pair<std::string, Value>>& documentedDefaults() {
    static const std::vector<std::pair<std::string, Value>> d = {
        {"_INVLQLM", false},
        {"_INVNAME", ""},
        {"_INVPFAD", std::string(60, ' ')},
        {"_INVQUELL", std::string(60, ' ')},
        {"_INVPICTS", std::string(60, ' ')},
        {"_INVPREDI", false},
        {"_INVGHART", false},
        {"_INVGHOWN", true},
        {"_INVPRINC", false},
        {"_INVLORT", false},
        {"_INVLAGER", true},
        {"_INVINDEX", false},
        {"_INVAUTOA", false},
        {"_INVLSOLL", false},
        {"_INVABGX", false},
        {"_INVEAN2", false},
        {"_INVANSI", false},
        {"_INVLNAME", "MLAGER     "},
        {"_INVMAX", 999},
        {"_INVPRFIX", "*  "},
        {"_INVPOSO", 100},
        {"_INVPOSU", 100},
        {"_INVSTS1", 19},
        {"_INVSTS2", 7},
        {"_INVWSYM", "UER"},
        {"_INVEXPF", "C:" + std::string(36, ' ')},
        {"_INVIMPF", "C:" + std::string(36, ' ')},
        {"_INVSTNR", "001"},
        {"_INVCONV", list({list({"DM ", "  1.95583", "EUR"}), list({"", "", ""}), list({"", "", ""})})},
        {"_INVAUFLOES", 2},
        {"_INVMINREND", 30},
        {"_INVMACRO", list({list({"Macro 1", "Bedingung"}), list({"Macro 2", "Bedingung"}),
                            list({"Macro 3", "Bedingung"}), list({"Macro 4", "Bedingung"})})},
        {"_INVFOSSIL", 365},
        {"_INVCOUNT", false},
        {"_INVBMPFAD", std::string(60, ' ')},
        {"_INVPICPATH", "C:\\" + std::string(57, ' ')},
        {"_INVLPICT", true},
        {"_INVDECI", 0},
        {"_INVAFILTER", list({"Alle Datens\x84tze"})},  // code page 850
        {"_INVCFILTER", ""},
    };
    return d;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        memvars().clear();
        dir_ = fs::temp_directory_path() / ("korvan-settings-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        memvars().clear();
    }

    // Writes a settings file holding the given variables, as an earlier run would have.
    void writeSettingsFile(const std::vector<std::pair<std::string, Value>>& vars,
                           const char* fileName = "ZAVOINV.XPF") {
        MemvarStore earlier;
        for (auto& [n, v] : vars) earlier.set(n, v);
        ASSERT_TRUE(saveMemFile(dir_ / fileName, domain::settings::kSaveAll, earlier));
    }
    Value stored(const std::string& name, const char* fileName = "ZAVOINV.XPF") {
        MemFileContent content;
        EXPECT_TRUE(readMemFile(dir_ / fileName, content));
        for (auto& [n, v] : content.vars)
            if (n == name) return v;
        return Value();
    }

    fs::path dir_;
};

TEST_F(SettingsStore, FirstStartWritesTheDefaultsAndReadsThemBack) {
    memvars().set("_L_QLM", true);  // declared by start-up before the load
    memvars().set("_INVLORT", true);
    domain::settings::INVWARS(dir_);

    // The file holds all forty defaults, in declaration order, written before the data-folder
    // fallback and the edition flag were applied.
    MemFileContent content;
    ASSERT_TRUE(readMemFile(dir_ / "ZAVOINV.XPF", content));
    EXPECT_EQ(content.pattern, "*_INV*");
    ASSERT_EQ(content.vars.size(), documentedDefaults().size());
    for (std::size_t i = 0; i < content.vars.size(); ++i) {
        const auto& [name, value] = documentedDefaults()[i];
        EXPECT_EQ(content.vars[i].first, name);
        EXPECT_TRUE(deepEqual(content.vars[i].second, value))
            << name << " stored " << show(content.vars[i].second) << ", default " << show(value);
    }

    // In memory: the defaults, except the edition setting and the data folder.
    for (const auto& [name, value] : documentedDefaults()) {
        if (name == "_INVLQLM" || name == "_INVPFAD") continue;
        EXPECT_TRUE(deepEqual(memvars().get(name), value))
            << name << " is " << show(memvars().get(name)) << ", default " << show(value);
    }
    EXPECT_TRUE(domain::settings::INVLQLM());
    EXPECT_EQ(domain::settings::INVPFAD(), domain::settings::programFolder(dir_));
    EXPECT_EQ(domain::settings::INVPFAD().substr(0, 3), "C:\\");
}

TEST_F(SettingsStore, DeclarationOrderAndDefaultsMatchTheDocumentedTable) {
    ASSERT_EQ(domain::settings::names().size(), documentedDefaults().size());
    for (std::size_t i = 0; i < domain::settings::names().size(); ++i) {
        const auto& [name, value] = documentedDefaults()[i];
        EXPECT_EQ(domain::settings::names()[i], name);
        EXPECT_TRUE(domain::settings::isSetting(name));
        EXPECT_TRUE(deepEqual(domain::settings::defaultValue(name), value)) << name;
    }
    EXPECT_TRUE(domain::settings::isSetting("_invpfad"));
    EXPECT_FALSE(domain::settings::isSetting("_INVPFA"));
    EXPECT_FALSE(domain::settings::isSetting("_L_QLM"));
    // List defaults are built fresh: changing one does not change the next default.
    domain::settings::defaultValue("_INVAFILTER").items().push_back("x");
    EXPECT_EQ(domain::settings::defaultValue("_INVAFILTER").items().size(), 1u);
}

TEST_F(SettingsStore, AFileLoadsAdditivelyAndOnlyIntoTheSettings) {
    writeSettingsFile({
        {"_INVNAME", "Filiale Nord"},
        {"_INVSTS1", Value(16.0, 2)},
        {"_INVAUFLOES", "3"},  // another type than the default
        {"_INVLQLM", true},    // overridden by the edition flag
        {"_INVFUTURE", "x"},   // not a setting of this program
        {"X_INVOTHER", 5},     // matches the save pattern, but is no setting either
        {"_INVAFILTER", list({"Alle", "Ohne", "Lieferant 1"})},
    });
    memvars().set("_L_QLM", false);
    domain::settings::INVWARS(dir_);

    EXPECT_EQ(domain::settings::INVNAME(), "Filiale Nord");
    EXPECT_EQ(domain::settings::INVSTS1(), 16.0);
    EXPECT_EQ(memvars().get("_INVSTS1").decimals(), 2);
    EXPECT_EQ(memvars().get("_INVAUFLOES").text(), "3");  // kept as stored
    EXPECT_EQ(domain::settings::INVAUFLOES(), 0.0);       // the accessor reads a number
    EXPECT_FALSE(domain::settings::INVLQLM());
    EXPECT_EQ(domain::settings::INVAFILTER()->size(), 3u);
    EXPECT_FALSE(memvars().has("_INVFUTURE"));
    EXPECT_FALSE(memvars().has("X_INVOTHER"));
    // Settings the file lacks keep their defaults.
    EXPECT_EQ(domain::settings::INVSTS2(), 7.0);
    EXPECT_EQ(domain::settings::INVLNAME(), "MLAGER     ");
    EXPECT_TRUE(domain::settings::INVGHOWN());
    // An existing file is not rewritten by the load.
    EXPECT_EQ(stored("_INVPFAD").type(), ValueType::Nil);
}

TEST_F(SettingsStore, EditionFlagAlwaysWins) {
    const struct {
        bool flag;
        bool stored;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto& c : cases) {
        memvars().clear();
        writeSettingsFile({{"_INVLQLM", c.stored}});
        memvars().set("_L_QLM", c.flag);
        domain::settings::INVWARS(dir_);
        EXPECT_EQ(domain::settings::INVLQLM(), c.flag) << c.flag << c.stored;
    }
}

// Only an empty data folder becomes the start folder. A folder that is named but not there (a
// server share not mounted) stays as it is for the opening of the stocktaking file to ask about;
// before, this run counted into a new file in the start folder and the next save stored the start
// folder in its place.
TEST_F(SettingsStore, OnlyAnEmptyDataFolderBecomesTheStartFolder) {
    fs::create_directories(dir_ / "Daten");
    std::ofstream(dir_ / "eine-datei").put('x');
    const Bytes daten = domain::settings::programFolder(dir_ / "Daten");
    const Bytes start = domain::settings::programFolder(dir_);
    Bytes upper = daten;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    const struct {
        const char* what;
        Value stored;
        Value expected;
    } cases[] = {
        {"existing folder, padded", Value(daten + std::string(20, ' ')), Value(daten + std::string(20, ' '))},
        {"existing folder with trailing backslash", Value(daten + "\\"), Value(daten + "\\")},
        {"existing folder in other letter case", Value(upper), Value(upper)},
        {"missing folder", Value(daten + "\\FEHLT"), Value(daten + "\\FEHLT")},
        {"missing folder on a server share, padded", Value(padr("/mnt/server/daten", 80)),
         Value(padr("/mnt/server/daten", 80))},
        {"a file", Value(domain::settings::programFolder(dir_ / "eine-datei")),
         Value(domain::settings::programFolder(dir_ / "eine-datei"))},
        {"blanks", Value(std::string(60, ' ')), Value(start)},
        {"not a text", Value(1), Value(start)},
    };
    for (const auto& c : cases) {
        memvars().clear();
        writeSettingsFile({{"_INVPFAD", c.stored}});
        domain::settings::INVWARS(dir_);
        EXPECT_TRUE(deepEqual(memvars().get("_INVPFAD"), c.expected))
            << c.what << ": " << show(memvars().get("_INVPFAD"));
        // The fallback is for this run only: the file keeps what it had, also after the next save.
        EXPECT_TRUE(deepEqual(stored("_INVPFAD"), c.stored)) << c.what;
        if (c.stored.isText() && !isEmptyText(c.stored.text())) {
            domain::settings::saveSettings(domain::settings::kSaveAll, dir_);
            EXPECT_TRUE(deepEqual(stored("_INVPFAD"), c.stored)) << c.what << ", after a save";
        }
    }
}

TEST_F(SettingsStore, BothSavePatternsWriteTheWholeSet) {
    memvars().set("_L_QLM", true);
    memvars().set("cmonitor", list({list({"Artikel", "Bezeichnung", 0})}));
    domain::settings::INVWARS(dir_);
    for (std::string_view pattern : {domain::settings::kSaveAll, domain::settings::kSaveInv}) {
        domain::settings::setINVAUFLOES(3);
        domain::settings::setINVCFILTER(pattern == domain::settings::kSaveAll ? "Lieferant A" : "Lieferant B");
        domain::settings::saveSettings(pattern, dir_);

        MemFileContent content;
        ASSERT_TRUE(readMemFile(dir_ / "ZAVOINV.XPF", content));
        EXPECT_EQ(content.pattern, pattern);
        ASSERT_EQ(content.vars.size(), domain::settings::kCount) << pattern;
        for (std::size_t i = 0; i < domain::settings::kCount; ++i)
            EXPECT_EQ(content.vars[i].first, domain::settings::names()[i]);
        EXPECT_EQ(stored("_INVAUFLOES").num(), 3);
        EXPECT_EQ(stored("_INVCFILTER").text(), memvars().text("_INVCFILTER"));
        // Changes nobody saved on their own travel with the next save: the data-folder fallback.
        EXPECT_EQ(stored("_INVPFAD").text(), domain::settings::programFolder(dir_));
    }

    // A later start reads back what was saved.
    memvars().clear();
    memvars().set("_L_QLM", true);
    domain::settings::INVWARS(dir_);
    EXPECT_EQ(domain::settings::INVAUFLOES(), 3.0);
    EXPECT_EQ(domain::settings::INVCFILTER(), "Lieferant B");
}

TEST_F(SettingsStore, AnExistingFileIsFoundWhateverItsLetterCase) {
    writeSettingsFile({{"_INVSTNR", "007"}}, "zavoinv.xpf");
    domain::settings::INVWARS(dir_);
    EXPECT_EQ(domain::settings::INVSTNR(), "007");
    EXPECT_FALSE(fs::exists(dir_ / "ZAVOINV.XPF"));
    domain::settings::saveSettings(domain::settings::kSaveAll, dir_);
    EXPECT_EQ(stored("_INVSTNR", "zavoinv.xpf").text(), "007");
    EXPECT_EQ(stored("_INVMAX", "zavoinv.xpf").num(), 999);
    EXPECT_FALSE(fs::exists(dir_ / "ZAVOINV.XPF"));
}

// A damaged settings file must not keep the program from starting: its bytes are kept in a copy
// under a new name, the settings are the defaults and the user is told. The file itself stays
// until the user has answered at the start (nothing is written before), and a start that finds
// the same damaged file again makes no second copy.
TEST_F(SettingsStore, ADamagedFileIsKeptInACopyAndTheDefaultsHoldUntilTheUserAnswers) {
    writeSettingsFile({{"_INVSTS1", Value(7.0, 0)}, {"_INVNAME", Value("Filiale Nord")}});
    const std::string intact = readFile(dir_ / "ZAVOINV.XPF");
    std::string flipped = intact;
    flipped[flipped.size() / 2] ^= 0x55;
    std::string random(300, '\0');
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = char((i * 73 + 11) % 256);
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;  // UTF-8, part of the notice
    } cases[] = {
        {"truncated", intact.substr(0, intact.size() / 2), "abgeschnitten"},
        {"empty", "", "leer"},
        {"random", random, "keine Speicherdatei"},
        {"bad check sum", flipped, narrowUtf8(u8"Prüfsumme")},
        {"foreign text", "_INVPFAD C:\\DATEN\r\n", "keine Speicherdatei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        memvars().clear();
        domain::settings::damagedFileNotice.clear();
        std::ofstream(dir_ / "ZAVOINV.XPF", std::ios::binary) << c.bytes;

        int handlerCalls = 0;
        {
            ScopedErrorHandler handler([&](ErrorRecord&) {
                ++handlerCalls;
                return ErrorAnswer::breakOut();
            });
            domain::settings::INVWARS(dir_);
        }
        EXPECT_EQ(handlerCalls, 0);
        EXPECT_EQ(domain::settings::INVSTS1(), 19.0);
        EXPECT_EQ(domain::settings::INVLNAME(), "MLAGER     ");
        EXPECT_EQ(domain::settings::INVPFAD(), domain::settings::programFolder(dir_));

        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "ZAVOINV.XPF") aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), c.bytes) << "the copy keeps the damaged file's bytes";
        EXPECT_EQ(aside[0].extension(), ".XPF");
        EXPECT_EQ(readFile(dir_ / "ZAVOINV.XPF"), c.bytes) << "nothing is written before the user's answer";
        EXPECT_FALSE(domain::settings::settingsFileSound(dir_));

        const std::string notice = narrowUtf8(cp850ToUtf8(domain::settings::damagedFileNotice));
        EXPECT_NE(notice.find("ZAVOINV.XPF"), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
        EXPECT_NE(notice.find(aside[0].filename().string()), std::string::npos) << notice;
        EXPECT_NE(notice.find("Grundeinstellungen"), std::string::npos) << notice;

        // The same file at the next start: the copy is there already.
        memvars().clear();
        domain::settings::INVWARS(dir_);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
        // Saved settings replace it; the copy stays.
        domain::settings::saveSettings(domain::settings::kSaveAll, dir_);
        EXPECT_TRUE(domain::settings::settingsFileSound(dir_));
        EXPECT_EQ(readFile(aside[0]), c.bytes);
        std::ofstream(dir_ / "ZAVOINV.XPF", std::ios::binary | std::ios::trunc) << c.bytes;
    }
    // A second damaged file in the same second gets a name of its own.
    memvars().clear();
    std::ofstream(dir_ / "ZAVOINV.XPF", std::ios::binary) << "kaputt";
    domain::settings::INVWARS(dir_);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
    domain::settings::damagedFileNotice.clear();
}

// What stands in the settings file's place and is no file (a folder, a pipe) is no file server
// that may come back: the start asks as for a damaged file, with nothing made before the answer
// (no copy, no settings file), instead of the error box. The save after the answer renames it
// aside with what it holds and writes the settings. Before, a folder there gave the error box
// "Speicherdatei ... kann nicht gelesen werden" at every start, and a pipe kept the start waiting.
TEST_F(SettingsStore, AFolderOrPipeInTheFilesPlaceIsAskedAboutAndSetAsideByTheSave) {
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        const char8_t* reason;  // part of the notice
    } cases[] = {
        {"folder",
         [](const fs::path& p) {
             fs::create_directories(p);
             std::ofstream(p / "notiz.txt") << "behalten";
         },
         u8"an ihrer Stelle steht ein Ordner"},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, u8"keine gewöhnliche Datei"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        memvars().clear();
        domain::settings::damagedFileNotice.clear();
        const fs::path place = dir_ / "ZAVOINV.XPF";
        c.make(place);

        int handlerCalls = 0;
        {
            ScopedErrorHandler handler([&](ErrorRecord&) {
                ++handlerCalls;
                return ErrorAnswer::breakOut();
            });
            domain::settings::INVWARS(dir_);
        }
        EXPECT_EQ(handlerCalls, 0);
        EXPECT_EQ(domain::settings::INVSTS1(), 19.0);
        EXPECT_EQ(domain::settings::INVPFAD(), domain::settings::programFolder(dir_));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
            << "nothing is made before the user's answer";
        EXPECT_FALSE(domain::settings::settingsFileSound(dir_));
        const std::string notice = narrowUtf8(cp850ToUtf8(domain::settings::damagedFileNotice));
        EXPECT_NE(notice.find(place.string()), std::string::npos) << notice;
        EXPECT_NE(notice.find(narrowUtf8(c.reason)), std::string::npos) << notice;
        EXPECT_NE(notice.find("ZAVOINV-DEFEKT-"), std::string::npos) << notice;
        EXPECT_NE(notice.find("Grundeinstellungen"), std::string::npos) << notice;

        // The answer's save: the settings take the place, what stood there is kept under a name of
        // its own.
        domain::settings::setINVSTNR(Value("042"));
        {
            ScopedErrorHandler handler([&](ErrorRecord&) {
                ++handlerCalls;
                return ErrorAnswer::breakOut();
            });
            domain::settings::saveSettings(domain::settings::kSaveAll, dir_);
        }
        EXPECT_EQ(handlerCalls, 0);
        EXPECT_TRUE(fs::is_regular_file(place));
        EXPECT_TRUE(domain::settings::settingsFileSound(dir_));
        EXPECT_EQ(stored("_INVSTNR").text(), "042");
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path() != place) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].filename().string().rfind("ZAVOINV-DEFEKT-", 0), 0u) << aside[0];
        if (fs::is_directory(aside[0])) {
            EXPECT_EQ(readFile(aside[0] / "notiz.txt"), "behalten");
        }
    }
    domain::settings::damagedFileNotice.clear();
}

// A file that cannot be read at all (not a damaged one) still goes to the error handler: a file
// server may come back. A user without the rights to read it (a child process that gave up root)
// meets such a file.
TEST_F(SettingsStore, AnUnreadableFileGoesToTheErrorHandler) {
    writeSettingsFile({{"_INVSTS1", 16}});
    ::chmod((dir_ / "ZAVOINV.XPF").c_str(), 0);
    ::chmod(dir_.c_str(), 0777);
    const std::optional<int> code = testsupport::exitCodeAsNobody([&] {
        domain::settings::damagedFileNotice.clear();
        std::vector<ErrorRecord> seen;
        {
            ScopedErrorHandler handler([&](ErrorRecord& rec) {
                seen.push_back(rec);
                return ErrorAnswer::useDefault();
            });
            domain::settings::INVWARS(dir_);
        }
        if (seen.size() != 1 || seen[0].genCode != gen::Read) return 101;
        if (!domain::settings::damagedFileNotice.empty()) return 102;
        if (domain::settings::INVSTS1() != 19.0) return 103;
        memvars().clear();
        ScopedErrorHandler breaking([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
        try {
            domain::settings::INVWARS(dir_);
        } catch (const BreakException&) {
            return 0;
        }
        return 104;
    });
    ::chmod((dir_ / "ZAVOINV.XPF").c_str(), 0644);
    ASSERT_TRUE(code.has_value());
    if (*code == testsupport::kCannotDropRoot) GTEST_SKIP() << "cannot drop to user nobody here";
    EXPECT_EQ(*code, 0) << "101: not one read error; 102: taken as damaged; 103: not the defaults; "
                           "104: a break did not end the load";
}

TEST_F(SettingsStore, AFailedSaveIsRetriedOnRequestAndNeverReportedAsDone) {
    const fs::path noFolder = dir_ / "gibt-es-nicht";
    std::vector<ErrorRecord> seen;
    ScopedErrorHandler handler([&](ErrorRecord& rec) {
        seen.push_back(rec);
        if (seen.size() == 1) return ErrorAnswer::retry();
        return ErrorAnswer::useDefault();
    });
    domain::settings::INVWARS(noFolder);  // the defaults cannot be written: two tries, then go on
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].genCode, gen::Write);
    EXPECT_TRUE(seen[0].canRetry);
    EXPECT_NE(seen[0].osCode, 0);
    EXPECT_EQ(seen[1].tries, seen[0].tries + 1);
    EXPECT_EQ(domain::settings::INVMAX(), 999.0);  // the defaults stay in force

    // Once the folder exists the retried save goes through.
    seen.clear();
    ScopedErrorHandler create([&](ErrorRecord& rec) {
        seen.push_back(rec);
        fs::create_directories(noFolder);
        return ErrorAnswer::retry();
    });
    domain::settings::setINVSTNR("042");
    domain::settings::saveSettings(domain::settings::kSaveInv, noFolder);
    EXPECT_EQ(seen.size(), 1u);
    MemFileContent content;
    ASSERT_TRUE(readMemFile(noFolder / "ZAVOINV.XPF", content));
    EXPECT_EQ(content.vars.size(), domain::settings::kCount);
}

TEST_F(SettingsStore, AccessorsReadTheStoreEachTime) {
    domain::settings::INVWARS(dir_);
    domain::settings::setINVGHART(true);
    EXPECT_TRUE(domain::settings::INVGHART());
    memvars().set("_invghart", false);  // any writer, any spelling
    EXPECT_FALSE(domain::settings::INVGHART());

    domain::settings::setINVAFILTER("no list");
    ASSERT_TRUE(domain::settings::INVAFILTER());
    EXPECT_TRUE(domain::settings::INVAFILTER()->empty());
    domain::settings::setINVCONV(list({list({"EUR", "1", "DM "})}));
    domain::settings::INVCONV()->push_back(list({"", "", ""}));  // lists are shared with the store
    EXPECT_EQ(memvars().array("_INVCONV")->size(), 2u);
}

TEST_F(SettingsStore, FieldLinksReadPaddedPathsAndWriteUnchanged) {
    domain::settings::INVWARS(dir_);
    const struct {
        int field;
        const char* setting;
    } links[] = {{1, "_INVNAME"},   {2, "_INVQUELL"},   {3, "_INVPFAD"},   {4, "_INVLNAME"},  {5, "_INVSTNR"},
                 {6, "_INVLSOLL"},  {7, "_INVABGX"},    {8, "_INVSTS1"},   {9, "_INVSTS2"},   {10, "_INVWSYM"},
                 {11, "_INVPRFIX"}, {12, "_INVMAX"},    {13, "_INVPREDI"}, {14, "_INVPRINC"}, {15, "_INVLORT"},
                 {16, "_INVGHART"}, {17, "_INVGHOWN"},  {18, "_INVAUTOA"}, {19, "_INVINDEX"}, {20, "_INVEAN2"},
                 {21, "_INVANSI"},  {22, "_INVBMPFAD"}, {23, "_INVLPICT"}, {24, "_INVDECI"},  {25, "_INVAUFLOES"}};
    ASSERT_EQ(domain::settings::fieldLinks().size(), std::size(links));
    for (const auto& l : links) {
        EXPECT_EQ(domain::settings::fieldLinks()[std::size_t(l.field - 1)].setting, l.setting);
        const bool padded = l.field == 2 || l.field == 3;
        const Value shown = domain::settings::fieldValue(l.field);
        if (padded) {
            EXPECT_EQ(shown.text().size(), 80u) << l.field;
            const Bytes value = memvars().text(l.setting);
            EXPECT_EQ(shown.text(), value + std::string(80 - value.size(), ' ')) << l.field;
        } else {
            EXPECT_TRUE(deepEqual(shown, memvars().get(l.setting))) << l.field;
        }
        const Value written = domain::settings::setFieldValue(l.field, shown);
        EXPECT_TRUE(deepEqual(written, shown));
        EXPECT_TRUE(deepEqual(memvars().get(l.setting), shown)) << l.field;
    }
    // After the dialog wrote them back, both paths are stored 80 characters wide.
    domain::settings::saveSettings(domain::settings::kSaveAll, dir_);
    EXPECT_EQ(stored("_INVQUELL").text().size(), 80u);
    EXPECT_EQ(stored("_INVPFAD").text().size(), 80u);
    EXPECT_EQ(stored("_INVBMPFAD").text().size(), 60u);

    // A path longer than the field is shown whole, never cut.
    domain::settings::setINVPFAD(std::string(90, 'p'));
    EXPECT_EQ(domain::settings::fieldValue(3).text(), std::string(90, 'p'));
    EXPECT_TRUE(domain::settings::fieldValue(0).isNil());
    EXPECT_TRUE(domain::settings::fieldValue(26).isNil());
}

TEST(SettingsProgramFolder, HostFoldersBecomeDrivePaths) {
    const struct {
        const char* host;
        Bytes program;
    } cases[] = {
        {"/", "C:\\"},
        {"/home/laden", "C:\\home\\laden"},
        {"/home/laden/", "C:\\home\\laden"},
        {"/home/./laden/../Kasse", "C:\\home\\Kasse"},
        {"/home/B\xC3\xA4"
         "cker",
         "C:\\home\\B\x84"
         "cker"},  // UTF-8 name, code page 850 value
    };
    for (const auto& c : cases) EXPECT_EQ(domain::settings::programFolder(c.host), c.program) << c.host;
}

// Where a file dialog for a folder setting starts: the folder when it is on this machine, else the
// fallback (the start folder, or the home folder for the picture search). Before, "C:\..." (the
// defaults among them) took the dialogs to the root.
TEST(SettingsDialogFolder, AFolderNotOnThisMachineGivesTheFallback) {
    char tmpl[] = "/tmp/korvan-dlgfolder-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    std::filesystem::create_directories(root / "Export");
    const std::filesystem::path fallback = root / "start";
    const Bytes here = utf8ToCp850(root.u8string());
    const struct {
        Bytes setting;
        std::filesystem::path expected;
    } cases[] = {
        {"C:" + std::string(36, ' '), fallback},
        {"C:\\", fallback},
        {"c:/", fallback},
        {"", fallback},
        {std::string(38, ' '), fallback},
        {"C:\\KORVAN\\EXPORT\\", fallback},
        {"D:\\SICHER\\", fallback},
        {here + "\\fehlt\\", fallback},
        {here + "\\export\\", root / "Export"},  // found whatever its letter case
        {here + "\\Export" + std::string(10, ' '), root / "Export"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(domain::settings::dialogFolder(c.setting, fallback), c.expected) << "'" << c.setting << "'";
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace korvan
