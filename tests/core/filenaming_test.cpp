/*
 * Checks two helpers used when a table is rebuilt under a temporary name. tableCopyName gives the
 * name of a copy beside the temporary. readTemporaryName recognises that name, and its .DBT
 * sibling, as this process's, this station's and standing for the temporary. namingTarget rewrites
 * a failed Status so that it names the target file instead of the temporary. It does this both in
 * the text and in the failure record's file name.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/filenaming.h"
#include "platform/core/temporaries.h"

using namespace korvan;

namespace {

namespace fs = std::filesystem;

const fs::path kTemporary = "/shop/daten/MLAGER.DBF.neu";
const fs::path kTarget = "/shop/daten/MLAGER.DBF";

// Returns the copy's name as a string so that it can be placed into status texts and file names.
std::string copyName() { return tableCopyName(kTemporary).string(); }

// The copy's name is a temporary of this process beside the file it is made for, the one name it
// gives it (so that a step can note it first), and its memo file's name is one of ours too.
TEST(FileNaming, TheTableCopysNameIsATemporaryOfThisProcessBesideTheFile) {
    const fs::path copy = tableCopyName(kTemporary);
    EXPECT_EQ(copy.parent_path(), kTemporary.parent_path());
    // Asking twice gives the same name, so a step can note the name before the copy exists.
    EXPECT_EQ(copy, tableCopyName(kTemporary));
    // The memo file's name, with its extension changed to .DBT, must parse as a temporary too.
    for (const fs::path& name : {copy, fs::path(copy).replace_extension(".DBT")}) {
        const std::optional<TemporaryName> t = readTemporaryName(name.filename().string());
        ASSERT_TRUE(t) << name;
        EXPECT_EQ(t->standsFor, kTemporary.filename().string());
        EXPECT_EQ(t->writer, ::getpid());
        EXPECT_EQ(t->station, thisStation());
    }
}

TEST(FileNaming, AFailureNamesTheFileTheTemporaryStandsFor) {
    struct Case {
        const char* name;
        std::string text;
        std::string fileName;  // empty: no failure record
        std::string wantText;
        std::string wantFileName;
    };
    const std::string target = kTarget.string(), temporary = kTemporary.string();
    // Whatever directly follows the temporary's name, up to a colon, blank or parenthesis (e.g.
    // "~3" or "x"), goes with it. A path of another file is left as it is.
    const std::vector<Case> cases = {
        {"the temporary in the text", temporary + ": kein Platz", "", target + ": kein Platz", ""},
        {"what follows up to a colon", temporary + "~3: kein Platz", "", target + ": kein Platz", ""},
        {"up to a blank", "Die Datei " + temporary + "x kann nicht", "", "Die Datei " + target + " kann nicht", ""},
        {"up to a parenthesis", "(" + temporary + ")", "", "(" + target + ")", ""},
        {"twice", temporary + " und " + temporary, "", target + " und " + target, ""},
        {"the table copy's name", copyName() + ": voll", copyName(), target + ": voll", target},
        {"the record's file name", "Schreibfehler", temporary, "Schreibfehler", target},
        {"a name beginning with the temporary's", "x", temporary + ".tmp", "x", target},
        {"another file stays", "/shop/daten/MLAGER.NTX: voll", "/shop/daten/MLAGER.NTX", "/shop/daten/MLAGER.NTX: voll",
         "/shop/daten/MLAGER.NTX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Texts are compared in CP850, the form a Status text holds, so both the case text and the
        // expected one are converted.
        Status s = Status::error(Status::Code::Failed, utf8ToCp850(std::u8string(c.text.begin(), c.text.end())));
        if (!c.fileName.empty()) {
            ErrorRecord e;
            e.fileName = c.fileName;
            s.failure = e;
        }
        const Status named = namingTarget(s, kTemporary, kTarget);
        EXPECT_EQ(named.code, Status::Code::Failed);
        EXPECT_EQ(named.text, utf8ToCp850(std::u8string(c.wantText.begin(), c.wantText.end())));
        // namingTarget neither adds nor drops a failure record; only its file name changes.
        ASSERT_EQ(named.failure.has_value(), !c.fileName.empty());
        if (named.failure) {
            EXPECT_EQ(named.failure->fileName, c.wantFileName);
        }
    }
}

TEST(FileNaming, AnOkStatusComesBackAsItWas) {
    // An ok status comes back still ok with its text empty.
    const Status named = namingTarget(Status::okay(), kTemporary, kTarget);
    EXPECT_TRUE(named.ok());
    EXPECT_TRUE(named.text.empty());
}

}  // namespace
