// User conditions without windows: the test of a condition over the stocktaking file and the
// condition library invmacro.mac (reading, adding, rewriting).

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "domain/evaluation/conditions.h"
#include "domain/evaluation/evaluation.h"
#include "domain/evaluation/fixture.h"
#include "platform/core/path.h"
#include "platform/table/context.h"

namespace korvan::domain::evaluation::testing {
namespace {

using Rows = std::vector<uint32_t>;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class ConditionTestFixture : public StocktakingTest {};

// Every outcome of a test, each with and without a condition of the active evaluation: afterwards
// the filter is cFilt1's (or none), mFilt holds the condition tested, and no error went to the
// process-wide handler.
TEST_F(ConditionTestFixture, TestsTellEmptyInvalidAndPassingAndPutTheEvaluationsFilterBack) {
    open();
    struct Case {
        std::string condition;
        TestOutcome outcome;
    } cases[] = {
        {"", TestOutcome::Empty},
        {"    ", TestOutcome::Empty},
        {"Bedingung", TestOutcome::Invalid},
        {"iv->nofield", TestOutcome::Invalid},
        {"iv->artnum", TestOutcome::Invalid},                                           // a text, not a logical
        {"iv->zuga + 1", TestOutcome::Invalid},                                         // a number
        {"iv->zuga = ", TestOutcome::Invalid},                                          // does not compile
        {"iv->zuga = 0 .and. (" + std::string(5000, ' ') + ")", TestOutcome::Invalid},  // too long
        {"iv->zuga = 0", TestOutcome::Passed},
        {"iv->zuga = 0                     ", TestOutcome::Passed},  // padded as the settings hold it
    };
    struct Active {
        std::string cFilt1;
        Rows rows;  // what the evaluation's filter lets through afterwards
    } actives[] = {
        {"", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"(iv->ivstk-iv->ivkor) < 0", {2, 10}},
    };
    for (const Active& a : actives) {
        for (const Case& c : cases) {
            SCOPED_TRACE("cFilt1 [" + a.cFilt1 + "] condition [" + c.condition.substr(0, 40) + "]");
            memvars().set("cFilt1", Value(Bytes(a.cFilt1)));
            iv().setOrder(0);
            // A filter of its own before the test: an empty condition leaves it, every other test
            // puts the evaluation's back.
            ASSERT_TRUE(db::setExprFilter(iv(), "iv->zuga > 50"));
            iv().goTop();
            const ConditionTest t = testCondition(&iv(), c.condition);
            EXPECT_EQ(t.outcome, c.outcome);
            EXPECT_EQ(memvars().text("mFilt"), c.condition);
            if (c.outcome == TestOutcome::Empty) {
                EXPECT_EQ(t.status.text, noConditionText());
                EXPECT_EQ(rows(), Rows({12}));
                continue;
            }
            EXPECT_EQ(iv().hasFilter(), !a.cFilt1.empty());
            EXPECT_EQ(rows(), a.rows);
            EXPECT_EQ(t.status.ok(), c.outcome == TestOutcome::Passed);
            if (c.outcome == TestOutcome::Invalid) {
                EXPECT_EQ(t.status.text, invalidConditionText(c.condition));
                ASSERT_TRUE(t.status.failure);
                EXPECT_FALSE(t.status.failure->description.empty());
            }
        }
    }
    EXPECT_TRUE(raised.empty());
}

// The filter the test leaves follows cFilt1 when that changes later, as the screen's does.
TEST_F(ConditionTestFixture, TheFilterLeftBehindReadsCFilt1) {
    open();
    memvars().set("cFilt1", Value(Bytes("iv->webartikel")));
    ASSERT_TRUE(testCondition(&iv(), "iv->zuga = 0").passed());
    EXPECT_EQ(rows(), Rows({3, 6, 10}));
    memvars().set("cFilt1", Value(Bytes("deleted()")));
    EXPECT_EQ(rows(), Rows({7, 10}));
}

TEST(ConditionMessages, TextsOfAFailedTest) {
    EXPECT_EQ(noConditionText(), cp(u8"Fehler keine Macro-Funktion ausgwählt!"));
    EXPECT_EQ(invalidConditionText("iv->x "),
              cp(u8"Fehler ungültige Macro-Funktion!\riv->x \rFunktion kann nicht ausgeführt werden"));
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvan-macrolib-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        file = root / "invmacro.mac";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, file;
};

using Entries = std::vector<MacroDefinition>;

TEST_F(LibraryTest, ReadsOneEntryPerLineWhateverTheLineEnds) {
    const std::string padded140 = std::string(140, 'x');
    struct Case {
        const char* name;
        std::string text;
        Entries entries;
    } cases[] = {
        {"missing", "", {}},
        {"line ends",
         "A;iv->zuga = 0\r\nB;iv->abga = 0\nC;iv->ekpr = 0\rD;deleted()",
         {{"A", "iv->zuga = 0"}, {"B", "iv->abga = 0"}, {"C", "iv->ekpr = 0"}, {"D", "deleted()"}}},
        {"blank lines and blanks around", "\r\n   \r\n  Titel  ;  iv->zuga = 0  \r\n\r\n", {{"Titel", "iv->zuga = 0"}}},
        // The padded layout: title 30, condition 90, 121 characters before CR LF.
        {"padded layout",
         std::string("Ohne Zugang") + std::string(19, ' ') + ";" + "iv->zuga = 0" + std::string(78, ' ') + "\r\n" +
             std::string(30, 'T') + ";" + std::string(90, 'c') + "\r\n",
         {{"Ohne Zugang", "iv->zuga = 0"}, {std::string(30, 'T'), std::string(90, 'c')}}},
        {"long lines stay whole",
         "Lang;" + padded140 + "\r\n" + std::string(300, 't') + ";x\r\n",
         {{"Lang", padded140}, {std::string(300, 't'), "x"}}},
        {"no separator, more separators",
         "Nur Titel\r\n;ohne Titel\r\nT;\"a;b\" $ iv->artbez\r\n",
         {{"Nur Titel", ""}, {"", "ohne Titel"}, {"T", "\"a;b\" $ iv->artbez"}}},
        {"end-of-file character", "A;iv->zuga = 0\r\n\x1A", {{"A", "iv->zuga = 0"}}},
        {"end-of-file character after the last line", "A;b\x1A", {{"A", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (std::string(c.name) != "missing") writeFile(file, c.text);
        const Library lib = readLibrary(file);
        EXPECT_TRUE(lib.status.ok());
        EXPECT_EQ(lib.entries, c.entries);
        EXPECT_TRUE(lib.rest.empty());
    }
}

TEST_F(LibraryTest, AddingAppendsOneLineAndKeepsWhatIsThere) {
    ASSERT_TRUE(appendToLibrary(file, {"  Ohne Zugang ", " iv->zuga = 0  "}));
    EXPECT_EQ(readFile(file), "Ohne Zugang;iv->zuga = 0\r\n");
    // A ";" in a title would move the separator: it is written as a blank.
    ASSERT_TRUE(appendToLibrary(file, {"A;B", "iv->abga = 0"}));
    EXPECT_EQ(readFile(file), "Ohne Zugang;iv->zuga = 0\r\nA B;iv->abga = 0\r\n");
    EXPECT_EQ(readLibrary(file).entries, Entries({{"Ohne Zugang", "iv->zuga = 0"}, {"A B", "iv->abga = 0"}}));
    // Code page 850 bytes go into the file as they are.
    const Bytes title = cp(u8"Ältere Artikel");
    ASSERT_TRUE(appendToLibrary(file, {title, "iv->nsort > 365"}));
    EXPECT_EQ(readFile(file).substr(readFile(file).size() - 32),
              "\x8E"
              "ltere Artikel;iv->nsort > 365\r\n");
    EXPECT_EQ(readLibrary(file).entries.back().title, title);

    // A file whose last line has no end (and an end-of-file character) gets its end first; its
    // padded lines stay as they are.
    const std::string old = "Alt" + std::string(27, ' ') + ";" + "deleted()" + std::string(81, ' ');
    writeFile(file, old + "\x1A");
    ASSERT_TRUE(appendToLibrary(file, {"Neu", "iv->ekpr = 0"}));
    EXPECT_EQ(readFile(file), old + "\r\nNeu;iv->ekpr = 0\r\n");
}

// A condition of 140 characters survives adding, deleting another entry (the rewrite) and a
// new reading, whole.
TEST_F(LibraryTest, ALongConditionSurvivesAddingDeletingAndReading) {
    const std::string cond = "iv->artbez $ \"" + std::string(125, 'A') + "\"";
    ASSERT_EQ(cond.size(), 140u);
    const std::string title(50, 'L');
    ASSERT_TRUE(appendToLibrary(file, {"Erster", "iv->abga = 0"}));
    ASSERT_TRUE(appendToLibrary(file, {title, cond}));
    Library lib = readLibrary(file);
    ASSERT_EQ(lib.entries.size(), 2u);
    lib.entries.erase(lib.entries.begin());
    ASSERT_TRUE(writeLibrary(file, lib));
    EXPECT_EQ(readFile(file), title + ";" + cond + "\r\n");
    EXPECT_EQ(readLibrary(file).entries, Entries({{title, cond}}));
    // Deleting the last entry leaves an empty file.
    ASSERT_TRUE(writeLibrary(file, Library{}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
}

// A library larger than the limit shows its first entries; the rest stays in the file through a
// rewrite.
TEST_F(LibraryTest, EntriesBeyondTheLimitStayInTheFile) {
    std::string text;
    for (size_t i = 1; i <= kMaxLibraryEntries + 3; ++i)
        text += "T" + std::to_string(i) + ";iv->zuga = " + std::to_string(i) + "\r\n";
    writeFile(file, text);
    Library lib = readLibrary(file);
    ASSERT_EQ(lib.entries.size(), kMaxLibraryEntries);
    EXPECT_EQ(lib.entries.back().title, "T" + std::to_string(kMaxLibraryEntries));
    lib.entries.erase(lib.entries.begin());
    ASSERT_TRUE(writeLibrary(file, lib));
    const std::string after = readFile(file);
    EXPECT_EQ(after, text.substr(text.find('\n') + 1));
}

// Writing over something that cannot be replaced fails with a message and leaves it as it was.
TEST_F(LibraryTest, AFailedWriteSaysSoAndChangesNothing) {
    fs::create_directory(file);  // the library's name taken by a folder
    const Status added = appendToLibrary(file, {"A", "iv->zuga = 0"});
    EXPECT_EQ(added.code, Status::Code::Failed);
    EXPECT_NE(added.text.find("invmacro.mac"), std::string::npos) << added.text;
    Library lib;
    lib.entries = {{"A", "iv->zuga = 0"}};
    const Status written = writeLibrary(file, lib);
    EXPECT_EQ(written.code, Status::Code::Failed);
    EXPECT_NE(written.text.find("invmacro.mac"), std::string::npos) << written.text;
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::is_empty(file));
}

TEST_F(LibraryTest, RemovingAnEntryRewritesTheFileOrLeavesBothAsTheyWere) {
    Library lib;
    lib.entries = {{"A", "iv->zuga = 0"}, {"B", "iv->abga = 0"}, {"C", "iv->ekpr = 0"}};
    lib.rest = "beyond;the limit\r\n";
    ASSERT_TRUE(writeLibrary(file, lib));
    ASSERT_TRUE(removeFromLibrary(file, lib, 1));
    EXPECT_EQ(lib.entries, (Entries{{"A", "iv->zuga = 0"}, {"C", "iv->ekpr = 0"}}));
    // The rest stays behind the entries (below the limit it reads back as an entry).
    EXPECT_EQ(readLibrary(file).entries,
              (Entries{{"A", "iv->zuga = 0"}, {"C", "iv->ekpr = 0"}, {"beyond", "the limit"}}));
    // A file that cannot be written: the entries stay, in the library and on the disk.
    fs::remove(file);
    fs::create_directory(file);
    const Status removed = removeFromLibrary(file, lib, 0);
    EXPECT_EQ(removed.code, Status::Code::Failed);
    EXPECT_FALSE(removed.text.empty());
    EXPECT_EQ(lib.entries.size(), 2u);
}

// What the library can hold comes back as it was given, through adding, a rewrite and each new
// reading; what it cannot hold (a line end or the end-of-file character 1A in a title or a
// condition) is refused when it is added, with a German message, and the file stays as it was.
TEST_F(LibraryTest, AwkwardTextsSurviveTheRoundTripOrAreRefusedWhenAdded) {
    const struct {
        const char* name;
        MacroDefinition entry;
        bool refused;
    } cases[] = {
        {"separator and quotes in the condition",
         {"Mit Semikolon", "\"a;b\" $ iv->artbez .and. 'x;' $ iv->tex1"},
         false},
        {"code page 850 and a tab", {cp(u8"Übergröße"), "iv->artbez = \"\x8E\t\xE1\""}, false},
        {"empty condition", {"Nur Titel", ""}, false},
        {"empty title", {"", "iv->zuga = 0"}, false},
        {"condition ending in 1A", {"A", "iv->zuga = 0\x1A"}, true},
        {"1A inside the condition", {"A", "\"\x1A\" $ iv->tex1"}, true},
        {"1A alone", {"A", "\x1A"}, true},
        {"CR in the condition", {"A", "iv->zuga = 0\r.or. .t."}, true},
        {"LF in the condition", {"A", "iv->zuga\n= 0"}, true},
        {"line end in the title", {"Zwei\r\nZeilen", "iv->zuga = 0"}, true},
        {"1A in the title", {"Ende\x1A", "iv->zuga = 0"}, true},
    };
    const std::string before = "Erster;iv->abga = 0\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, before);
        const Status added = appendToLibrary(file, c.entry);
        if (c.refused) {
            EXPECT_EQ(added.code, Status::Code::Refused);
            EXPECT_FALSE(libraryRefusal(c.entry).empty());
            EXPECT_EQ(added.text, libraryRefusal(c.entry));
            EXPECT_NE(added.text.find("Macro-Bibliothek"), std::string::npos) << added.text;
            EXPECT_EQ(readFile(file), before);
            continue;
        }
        ASSERT_TRUE(added) << added.text;
        const Entries expected = {{"Erster", "iv->abga = 0"}, c.entry};
        Library lib = readLibrary(file);
        EXPECT_EQ(lib.entries, expected);
        ASSERT_TRUE(writeLibrary(file, lib));
        EXPECT_EQ(readLibrary(file).entries, expected);
    }
}

// A file another editor wrote may hold the end-of-file character at the end of any line; it is no
// part of the entry, so the first rewrite changes nothing that reads.
TEST_F(LibraryTest, EndOfFileCharactersAtLineEndsReadTheSameBeforeAndAfterARewrite) {
    const struct {
        const char* name;
        std::string text;
        Entries entries;
    } cases[] = {
        {"before blank lines", "A;iv->zuga = 0\x1A\r\n\r\n  \r\n", {{"A", "iv->zuga = 0"}}},
        {"in the middle", "A;b\x1A\x1A\r\nC;d\r\n", {{"A", "b"}, {"C", "d"}}},
        {"after blanks", "A;b \x1A \r\n\x1A", {{"A", "b"}}},
        {"after a title alone", "Titel\x1A\nC;d", {{"Titel", ""}, {"C", "d"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.text);
        const Library first = readLibrary(file);
        EXPECT_EQ(first.entries, c.entries);
        ASSERT_TRUE(writeLibrary(file, first));
        EXPECT_EQ(readLibrary(file).entries, c.entries);
    }
}

TEST_F(LibraryTest, TheFileIsFoundWhateverTheCaseOfItsName) {
    writeFile(root / "INVMACRO.MAC", "A;b\r\n");
    EXPECT_EQ(libraryFile(root).filename(), "INVMACRO.MAC");
    EXPECT_EQ(readLibrary(libraryFile(root)).entries, Entries({{"A", "b"}}));
    fs::remove(root / "INVMACRO.MAC");
    EXPECT_EQ(libraryFile(root).filename(), "invmacro.mac");
}

}  // namespace
}  // namespace korvan::domain::evaluation::testing
