// The list of update interfaces without its window: the list made from the marker files and its
// file, a file that cannot be read, interfaces added and removed, and the check before an update.
#include <fstream>

#include "domain/pool/interfacelist.h"
#include "fixture.h"
#include "platform/core/date.h"
#include "platform/core/text.h"
#include "support/files.h"

namespace korvan::domain::pool::testing {
namespace {

class InterfaceList : public DomainPoolTest {
protected:
    void TearDown() override {
        dropInterfaceList();
        DomainPoolTest::TearDown();
    }
    // Writes a one-byte file into the start folder; only its name matters, since the list is built
    // from the names of the *IFS.DLL files found there.
    void marker(const std::string& name) { std::ofstream(start / name) << "x"; }
    // The rows as {name, path trimmed, date} from the variable or from GHIMPORT.XPF.
    using Shown = std::vector<std::vector<std::string>>;
    // Each row becomes four strings: name, path trimmed, date through dtoc, and the fourth item
    // unchanged. For example, row("A", "C:\\") gives {"A", "C:\\", "01.01.2000", "QLMUPD.QLM"}.
    static Shown shown(const Array& rows) {
        Shown out;
        for (const Value& r : rows)
            out.push_back(
                {r.items()[0].text(), trim(r.items()[1].text()), dtoc(r.items()[2].date()), r.items()[3].text()});
        return out;
    }
    // An unreadable GHIMPORT.XPF yields the one-row sentinel {"<no file>"}, so a comparison fails
    // visibly instead of matching an empty list. The variable name is matched case-insensitively
    // through upper, and a file without an AIMPORTS array gives no rows.
    Shown stored() {
        MemFileContent c;
        if (!readMemFile(start / "GHIMPORT.XPF", c)) return {{"<no file>"}};
        for (const auto& [name, value] : c.vars)
            if (upper(name) == "AIMPORTS" && value.isArray()) return shown(value.items());
        return {};
    }
    // Puts the rows into aImports, saves them and drops the list, so the next loadInterfaceList
    // has to read them back from GHIMPORT.XPF. The ASSERT_TRUE only returns from this helper, not
    // from the test.
    void setRows(const std::vector<Value>& rows) {
        memvars().set("aImports", Value::array(rows));
        ASSERT_TRUE(saveInterfaceList(start));
        dropInterfaceList();
    }
    // Builds a row of the saved shape: name as bytes, path padded to 50 by padr, date (01.01.2000
    // unless given) and the package pattern QLMUPD.QLM.
    static Value row(const std::string& name, const std::string& path, const char* date = "01.01.2000") {
        return Value::array({Value(Bytes(name)), Value(padr(path, 50)), Value(ctod(date)), Value("QLMUPD.QLM")});
    }
};

// Only the *IFS.DLL markers become rows, so README.TXT is left out. ABC is listed before QLM
// although QLM's marker was written first. Without markers, a single placeholder row with an empty
// name and date 01.01.1990 stands in.
TEST_F(InterfaceList, WithoutAFileTheListIsMadeFromTheMarkersAndSaved) {
    const Shown placeholder = {{"", "C:\\", "01.01.1990", "QLMUPD.QLM"}};
    for (bool markers : {true, false}) {
        SCOPED_TRACE(markers);
        // The file is removed on each pass, so the second pass also builds its list from the
        // folder.
        fs::remove(start / "GHIMPORT.XPF");
        if (markers) {
            marker("QLM01IFS.DLL");
            marker("ABC01IFS.DLL");
            marker("README.TXT");
        } else {
            for (const char* n : {"QLM01IFS.DLL", "ABC01IFS.DLL"}) fs::remove(start / n);
        }
        bool told = false;
        // A missing file is not reported to the callback; only a damaged one is, as the next test
        // shows.
        loadInterfaceList(start, [&](const Status&) { told = true; });
        EXPECT_FALSE(told);
        const Shown expected = markers ? Shown{{"ABC01IFS.DLL", "C:\\", "01.01.2000", "QLMUPD.QLM"},
                                               {"QLM01IFS.DLL", "C:\\", "01.01.2000", "QLMUPD.QLM"}}
                                       : placeholder;
        EXPECT_EQ(shown(interfaceRows()), expected);
        EXPECT_EQ(stored(), expected);
        // A row made from a marker carries a path 70 characters wide, whereas row() pads to 50.
        EXPECT_EQ(interfaceRows()[0].items()[1].text().size(), 70u);
    }
}

TEST_F(InterfaceList, ADamagedFileIsToldAndRowsOfAnotherShapeAreDropped) {
    marker("QLM01IFS.DLL");
    std::ofstream(start / "GHIMPORT.XPF", std::ios::binary) << "kein Speicherabbild";
    std::vector<Status> told;
    loadInterfaceList(start, [&](const Status& damage) { told.push_back(damage); });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].code, Status::Code::Damaged);
    EXPECT_FALSE(told[0].text.empty());
    EXPECT_EQ(shown(interfaceRows()), (Shown{{"QLM01IFS.DLL", "C:\\", "01.01.2000", "QLMUPD.QLM"}}));
    EXPECT_EQ(stored(), shown(interfaceRows())) << "the list made anew is saved";

    // Of four rows, only the two of the right shape survive, in their order: the bare string and
    // the row whose third item is no date are dropped.
    setRows({row("ABC01IFS.DLL", "C:\\A.QLM"), Value(Bytes("kaputt")),
             Value::array({Value(Bytes("X")), Value(Bytes("Y")), Value(Bytes("kein Datum")), Value(Bytes("Z"))}),
             row("QLM01IFS.DLL", "C:\\B.QLM")});
    loadInterfaceList(start, {});
    EXPECT_EQ(shown(interfaceRows()), (Shown{{"ABC01IFS.DLL", "C:\\A.QLM", "01.01.2000", "QLMUPD.QLM"},
                                             {"QLM01IFS.DLL", "C:\\B.QLM", "01.01.2000", "QLMUPD.QLM"}}));
}

TEST_F(InterfaceList, AnUnlistedMarkerIsAddedIntoAnEmptyRowOrAppendedAndRowsAreRemoved) {
    marker("ABC01IFS.DLL");
    marker("QLM01IFS.DLL");
    marker("XYZ01IFS.DLL");
    setRows({row("", "C:\\"), row("QLM01IFS.DLL", "C:\\Q.QLM")});
    loadInterfaceList(start, {});
    ASSERT_EQ(unlistedInterface(start), "ABC01IFS.DLL");
    ASSERT_TRUE(addInterface(start, "ABC01IFS.DLL", 2));
    ASSERT_EQ(unlistedInterface(start), "XYZ01IFS.DLL");
    ASSERT_TRUE(addInterface(start, "XYZ01IFS.DLL", 2));
    EXPECT_EQ(unlistedInterface(start), "") << "every marker is listed";
    const Shown three = {{"ABC01IFS.DLL", "C:\\", "01.01.2000", padr("QLMUPD.QLM", 20)},
                         {"QLM01IFS.DLL", "C:\\Q.QLM", "01.01.2000", "QLMUPD.QLM"},
                         {"XYZ01IFS.DLL", "C:\\", "01.01.2000", "*.*"}};
    EXPECT_EQ(shown(interfaceRows()), three);
    EXPECT_EQ(stored(), three);
    // interfaceName cuts the extension: "ABC01IFS.DLL" gives "ABC01IFS".
    EXPECT_EQ(interfaceName(interfaceRows()[0].items()[0].text()), "ABC01IFS");

    // Row 2 is removed twice: first QLM, then XYZ, which moved up into position 2.
    ASSERT_TRUE(removeInterface(start, 2));
    ASSERT_TRUE(removeInterface(start, 2));
    EXPECT_EQ(stored(), (Shown{three[0]}));
    // The only row left is blanked, not removed.
    ASSERT_TRUE(removeInterface(start, 1));
    ASSERT_EQ(interfaceRows().size(), 1u);
    // The blanked row keeps the field widths: 8 spaces for the name, 50 for the path and an empty
    // date.
    EXPECT_EQ(interfaceRows()[0].items()[0].text(), std::string(8, ' '));
    EXPECT_EQ(interfaceRows()[0].items()[1].text(), std::string(50, ' '));
    EXPECT_TRUE(interfaceRows()[0].items()[2].date().empty());
    EXPECT_EQ(stored().size(), 1u);

    // Row numbers count from 1, so this dates the single remaining row.
    ASSERT_TRUE(recordInterfaceUpdate(start, 1, ctod("24.12.2026")));
    EXPECT_EQ(stored()[0][2], "24.12.2026");
}

// A list the folder refuses is answered by each change, never taken for saved; the rows keep the
// change, and the next save that works writes it.
TEST_F(InterfaceList, AListTheFolderRefusesIsAnsweredByEveryChange) {
    marker("ABC01IFS.DLL");
    setRows({row("QLM01IFS.DLL", "C:\\Q.QLM"), row("XYZ01IFS.DLL", "C:\\X.QLM")});
    loadInterfaceList(start, {});
    const Shown before = stored();
    using testsupport::makeReadOnly;
    // Some file systems cannot refuse writes to a folder, so the test is skipped there rather than
    // failed.
    if (!makeReadOnly(start, true)) GTEST_SKIP() << "the file system cannot make a folder read-only";
    // Traced on the rows QLM and XYZ: add appends ABC, giving QLM, XYZ, ABC; remove 1 drops QLM;
    // update 1 dates XYZ.
    const std::vector<std::pair<const char*, std::function<Status()>>> changes = {
        {"add", [&] { return addInterface(start, "ABC01IFS.DLL", 2); }},
        {"remove", [&] { return removeInterface(start, 1); }},
        {"update", [&] { return recordInterfaceUpdate(start, 1, ctod("24.12.2026")); }},
        {"save", [&] { return saveInterfaceList(start); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const Status s = change();
        EXPECT_EQ(s.code, Status::Code::Failed);
        // rfind with position 0 is a prefix check; the cause may follow the colon.
        EXPECT_EQ(s.text.rfind(cp(u8"Die Liste der Schnittstellen kann nicht gespeichert werden:"), 0), 0u) << s.text;
        EXPECT_EQ(stored(), before);
    }
    // Once the folder is writable again, one save writes all three changes held in the rows.
    makeReadOnly(start, false);
    EXPECT_TRUE(saveInterfaceList(start).ok());
    EXPECT_EQ(stored(), shown(interfaceRows()));
    ASSERT_EQ(stored().size(), 2u);  // QLM removed, ABC appended, XYZ updated
    EXPECT_EQ(stored()[0][0], "XYZ01IFS.DLL");
    EXPECT_EQ(stored()[0][2], "24.12.2026");
    EXPECT_EQ(stored()[1][0], "ABC01IFS.DLL");
}

TEST_F(InterfaceList, AnUpdateNeedsTheInstalledInterfaceAndAnExistingPackage) {
    // QLM01IFS.DLL is the only marker written, so only rows naming it can pass.
    marker("QLM01IFS.DLL");
    std::ofstream(start / "UPDATE.QLM") << "x";
    fs::create_directories(start / "ordner");
    // Paths are converted to code page 850 because the rows and the expected messages are compared
    // in that code page.
    const std::string package = utf8ToCp850((start / "UPDATE.QLM").u8string());
    const std::string missing = utf8ToCp850((start / "FEHLT.QLM").u8string());
    const std::string notInstalled =
        cp(u8"Die Schnittstelle   ABC01IFS   ist nicht\n\nfunktionsfähig oder nicht "
           u8"korrekt installiert.\n\nWenden Sie sich an Ihren Hotline-Service !");
    const std::string noName =
        cp(u8"Dateiname für Update wurde nicht angegeben\n\ntragen Sie einen gültigen Dateinamen ein  ...");
    struct Case {
        Value row;
        bool ready;
        std::string message;
    };
    const std::vector<Case> cases = {
        {row("QLM01IFS.DLL", package), true, ""},
        {row("ABC01IFS.DLL", package), false, notInstalled},
        {row("", package), false,
         cp(u8"Die Schnittstelle      ist nicht\n\nfunktionsfähig oder nicht korrekt installiert."
            u8"\n\nWenden Sie sich an Ihren Hotline-Service !")},
        {row("QLM01IFS.DLL", "C:\\"), false, noName},
        {row("QLM01IFS.DLL", ""), false, noName},
        {row("QLM01IFS.DLL", missing), false,
         "Datei " + missing + cp(u8"  wurde nicht gefunden\n\nüberprüfen Sie Pfad und Dateiname ...")},
        {row("QLM01IFS.DLL", utf8ToCp850((start / "ordner").u8string())), false,
         "Datei " + utf8ToCp850((start / "ordner").u8string()) +
             cp(u8"  wurde nicht gefunden\n\nüberprüfen Sie Pfad und Dateiname ...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.items()[0].text() + " " + c.row.items()[1].text());
        const InterfaceCheck check = checkInterface(c.row);
        EXPECT_EQ(check.ready(), c.ready);
        EXPECT_EQ(check.status.text, c.message);
        if (c.ready) {
            // The package is the row's path without the padding that row() adds.
            EXPECT_EQ(check.package, package);
        }
    }
}

}  // namespace
}  // namespace korvan::domain::pool::testing
