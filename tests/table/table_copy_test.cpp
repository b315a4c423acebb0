// Copy-to and append-from, and work areas.

#include "support/fulldisk.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// The memo field NOTE makes create add a .DBT beside the table.
std::vector<db::FieldSpec> sourceLayout() {
    return {{"ARTNUM", 'C', 6}, {"QTY", 'N', 7, 2}, {"OLD", 'C', 3}, {"NOTE", 'M'}};
}

// Six records: ARTNUM A1..A6, QTY 1.5 * n, records 2 and 5 deleted, memos on odd records.
std::unique_ptr<db::Table> source(const ScratchDir& dir) {
    EXPECT_TRUE(db::Table::create(dir / "SRC.DBF", sourceLayout()));
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "SRC.DBF", db::Share::Exclusive, false, "", refused);
    for (int n = 1; n <= 6; ++n) {
        t->appendBlank();
        t->put("ARTNUM", Value("A" + std::to_string(n)));
        t->put("QTY", Value(1.5 * n, 2));
        t->put("OLD", Value("o" + std::to_string(n)));
        // Memos grow with n. For example, n = 5 gives "memo of 5" plus 1000 dots, so the later
        // memos span several blocks.
        if (n % 2) t->put("NOTE", Value("memo of " + std::to_string(n) + std::string(size_t(n) * 200, '.')));
        // The deletion mark is set after the puts and applies to the record just appended.
        if (n == 2 || n == 5) t->deleteRecord();
    }
    return t;
}

struct Row {
    std::string art;
    bool deleted;
    std::string note;
    bool operator==(const Row&) const = default;
};

// Opens the table shared and read-only, and answers an empty list when the open fails.
std::vector<Row> rows(const fs::path& p) {
    bool refused = false;
    auto t = db::OpenForTests::open(p, db::Share::Shared, true, "", refused);
    std::vector<Row> out;
    if (!t) return out;
    // fieldPos answers 0 when the table has no NOTE field, and the memo is then taken as empty.
    int note = t->fieldPos("NOTE");
    for (t->goTop(); !t->eof(); t->skip(1)) {
        std::string art = t->get("ARTNUM").text();
        // Trims trailing blanks. An all-blank value gives npos, and npos + 1 wraps to 0, which
        // erases the whole string.
        art.erase(art.find_last_not_of(' ') + 1);
        std::string memo = note ? t->get(note).text() : "";
        // Keeps 9 characters, exactly the length of "memo of 1".
        out.push_back({art, t->deleted(), memo.substr(0, 9)});
    }
    return out;
}

}  // namespace

TEST(TableCopy, CopyToWithScopeConditionsAndFilter) {
    ScratchDir dir;
    auto t = source(dir);
    db::Table* tp = t.get();
    // Returns ARTNUM up to its first blank. For example, "A1    " gives "A1".
    auto art = [tp] {
        std::string a = tp->get("ARTNUM").text();
        return a.substr(0, a.find(' '));
    };
    struct Case {
        const char* what;
        int startAt;  // 0: all records
        std::function<bool()> whileCond, forCond, filter;
        std::vector<std::string> expected;
    } cases[] = {
        {"all", 0, {}, {}, {}, {"A1", "A2", "A3", "A4", "A5", "A6"}},
        {"rest from the current record", 4, {}, {}, {}, {"A4", "A5", "A6"}},
        {"while", 0, [&] { return art() < "A4"; }, {}, {}, {"A1", "A2", "A3"}},
        {"for: not deleted", 0, {}, [tp] { return !tp->deleted(); }, {}, {"A1", "A3", "A4", "A6"}},
        {"filter", 0, {}, {}, [tp] { return tp->num(2) > 5; }, {"A4", "A5", "A6"}},
        {"rest with while and for",
         2,
         [&] { return art() != "A6"; },
         [&] { return art() != "A3"; },
         {},
         {"A2", "A4", "A5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is reused across cases, so the previous case's filter must be cleared.
        if (c.filter) t->setFilter(c.filter, "f");
        else t->clearFilter();
        // When startAt is 0 the position is left as is, because fromCurrent stays false and the
        // copy starts from the top.
        if (c.startAt) t->goTo(uint32_t(c.startAt));
        db::CopyOptions o;
        o.fromCurrent = c.startAt != 0;
        o.whileCondition = c.whileCond;
        o.forCondition = c.forCond;
        fs::path target = dir / "COPY.DBF";
        // copyTo answers the number of records copied. Deleted records count too, since only the
        // for case excludes them.
        EXPECT_EQ(t->copyTo(target, o), c.expected.size());
        std::vector<Row> got = rows(target);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // The record number is read from the expected name. For example, "A4" gives 4, with a
            // deletion mark expected for 2 and 5 and a memo for odd numbers.
            int n = c.expected[i][1] - '0';
            EXPECT_EQ(got[i].art, c.expected[i]);
            EXPECT_EQ(got[i].deleted, n == 2 || n == 5) << "deletion marks travel";
            EXPECT_EQ(got[i].note, n % 2 ? "memo of " + std::to_string(n) : "") << "memos travel";
        }
    }
    // The copy has the layout of the source and a memo file of its own.
    bool refused = false;
    // COPY.DBF now holds the last case's copy. The layout check does not depend on which records
    // it holds.
    auto c = db::OpenForTests::open(dir / "COPY.DBF", db::Share::Shared, true, "", refused);
    EXPECT_EQ(c->fields().size(), t->fields().size());
    for (int i = 1; i <= c->fieldCount(); ++i) {
        EXPECT_EQ(c->field(i).name, t->field(i).name);
        EXPECT_EQ(c->field(i).length, t->field(i).length);
        EXPECT_EQ(c->field(i).decimals, t->field(i).decimals);
    }
    EXPECT_TRUE(fs::exists(dir / "COPY.DBT"));
    // No temporary files stay behind.
    int files = 0;
    for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    // The four files are SRC.DBF, SRC.DBT, COPY.DBF and COPY.DBT.
    EXPECT_EQ(files, 4);
}

TEST(TableCopy, CopyToReplacesAnOpenFailureLeavesTheOldFile) {
    ScratchDir dir;
    auto t = source(dir);
    // The existing OUT.DBF holds plain text rather than a table, and copyTo must still take its
    // place.
    writeFile(dir / "OUT.DBF", "previous content");
    EXPECT_EQ(t->copyTo(dir / "OUT.DBF"), 6u);
    EXPECT_EQ(rows(dir / "OUT.DBF").size(), 6u);
    // A copy that breaks off (here a condition raising a break) leaves the old file as it was.
    std::string before = readFile(dir / "OUT.DBF");
    db::CopyOptions o;
    // The condition raises an error on its first call, which aborts the copy after it has started
    // writing.
    o.forCondition = [] {
        korvan::ErrorRecord r;
        r.genCode = gen::Arg;
        korvan::raiseError(r);
        return true;
    };
    EXPECT_THROW(t->copyTo(dir / "OUT.DBF", o), BreakException);
    // The whole earlier copy survives byte for byte.
    EXPECT_EQ(readFile(dir / "OUT.DBF"), before);
    int files = 0;
    for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    // The four files are SRC.DBF, SRC.DBT, OUT.DBF and OUT.DBT from the first copy, so nothing is
    // left by the failed one.
    EXPECT_EQ(files, 4);
}

// A copy that cannot be finished (a full disk while its memo texts are written, a target it cannot
// take the place of) answers 0 and raises why; the old file stays and no part of the copy is left.
TEST(TableCopy, CopyToThatCannotBeFinishedLeavesNothingBehind) {
    ScratchDir dir;
    auto t = source(dir);
    auto fileCount = [&] {
        int files = 0;
        for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
        return files;
    };
    writeFile(dir / "OUT.DBF", "previous content");
    {
        ErrorLog log;
        // copied starts at 1 so the later check proves that copyTo itself answered 0.
        uint32_t copied = 1;
        {
            // The size limit holds only inside this block and is lifted before the checks that
            // follow.
            korvan::testsupport::FileSizeLimit limit(1500);
            copied = t->copyTo(dir / "OUT.DBF");
        }
        EXPECT_EQ(copied, 0u);
        ASSERT_FALSE(log.records.empty());
        // Earlier records may come from the failed writes themselves. The last record must be the
        // final write error.
        EXPECT_EQ(log.records.back().genCode, gen::Write);
        EXPECT_EQ(log.records.back().description, "Schreibfehler: die Kopie konnte nicht fertiggestellt werden");
        EXPECT_EQ(readFile(dir / "OUT.DBF"), "previous content");
        // The three files are SRC.DBF, SRC.DBT and the old OUT.DBF, so no OUT.DBT or temporary
        // file remains.
        EXPECT_EQ(fileCount(), 3);
    }
    {
        // a folder where the copy should go
        fs::create_directories(dir / "BUSY.DBF" / "inside");
        ErrorLog log;
        EXPECT_EQ(t->copyTo(dir / "BUSY.DBF"), 0u);
        ASSERT_EQ(log.records.size(), 1u);
        EXPECT_EQ(log.records[0].genCode, gen::Create);
        // rfind with position 0 checks that the description starts with the given text.
        EXPECT_EQ(log.records[0].description.rfind("Fehler beim Anlegen: ", 0), 0u);
        EXPECT_TRUE(fs::is_directory(dir / "BUSY.DBF" / "inside"));
        // Temporary files are assumed to begin with "~", and none may remain after the failed
        // create.
        for (auto& e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string()[0], '~') << "a temporary file stays: " << e.path();
    }
}

TEST(TableCopy, AppendFromMatchesFieldsByName) {
    ScratchDir dir;
    // The source is written and closed so that appendFrom can open SRC.DBF itself.
    source(dir).reset();
    // The target has fields in another order, one missing (OLD), one new (EXTRA), QTY narrower and
    // ARTNUM wider.
    ASSERT_TRUE(db::Table::create(dir / "DST.DBF",
                                  {{"EXTRA", 'C', 4}, {"qty", 'N', 9, 1}, {"ARTNUM", 'C', 10}, {"NOTE", 'M'}}));
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "DST.DBF", db::Share::Exclusive, false, "", refused);
    t->appendBlank();
    // This record already exists, so the appended records must land after it, as records 2 to 7.
    t->put("ARTNUM", Value("FIRST"));
    // Deleted source records are appended too, which gives 1 + 6 = 7 records.
    EXPECT_EQ(t->appendFrom(dir / "SRC.DBF"), 6u);
    EXPECT_EQ(t->recCount(), 7u);
    // The exclusive table is closed so rows() can open the file shared.
    t.reset();
    std::vector<Row> got = rows(dir / "DST.DBF");
    std::vector<Row> expected = {{"FIRST", false, ""},       {"A1", false, "memo of 1"}, {"A2", true, ""},
                                 {"A3", false, "memo of 3"}, {"A4", false, ""},          {"A5", true, "memo of 5"},
                                 {"A6", false, ""}};
    EXPECT_EQ(got, expected);
    auto u = db::OpenForTests::open(dir / "DST.DBF", db::Share::Shared, true, "", refused);
    u->goTo(4);
    // Record 4 came from A3, whose QTY is 4.5. It is written right-aligned into the target's
    // N(9,1).
    EXPECT_EQ(u->raw(u->fieldPos("QTY")), "      4.5");
    EXPECT_EQ(u->get("EXTRA").text(), "    ");
    EXPECT_EQ(u->fieldPos("OLD"), 0);

    // Appending into a shared table works under the engine's own append locks.
    u.reset();
    auto s = db::OpenForTests::open(dir / "DST.DBF", db::Share::Shared, false, "", refused);
    auto src = db::OpenForTests::open(dir / "SRC.DBF", db::Share::Shared, true, "", refused);
    src->setFilter([] { return false; }, ".F.");
    // The source's filter rejects every record, yet all six are appended because the filter plays
    // no part here.
    EXPECT_EQ(s->appendFrom(*src), 6u) << "append-from takes every record of the source";
    EXPECT_EQ(s->recCount(), 13u);
}

TEST(TableCopy, WorkAreasByNumberAndAlias) {
    ScratchDir dir;
    source(dir).reset();
    ASSERT_TRUE(db::Table::create(dir / "OTHER.DBF", {{"X", 'C', 1}}));
    db::closeAll();
    // The alias is given in lower case and is kept upper case, as the next lines show.
    EXPECT_TRUE(db::open(25, dir / "SRC.DBF", "iv", db::Share::Exclusive));
    EXPECT_EQ(db::select(), 25);
    EXPECT_TRUE(db::used());
    EXPECT_EQ(db::current().alias(), "IV");
    // The file is named without an extension, and the alias is taken from the file name.
    EXPECT_TRUE(db::open(26, dir / "OTHER", "", db::Share::Shared, true));
    EXPECT_EQ(db::area("other").alias(), "OTHER");
    EXPECT_EQ(db::areaOf("Iv"), 25);
    EXPECT_EQ(db::areaOf("nothing"), 0);
    // select with an argument answers the area that was selected before the call and switches to
    // the area named.
    EXPECT_EQ(db::select("IV"), 26);
    EXPECT_EQ(db::select(), 25);
    // An unknown alias answers 0, and the next line shows the selection stays on 25.
    EXPECT_EQ(db::select("nothing"), 0);
    EXPECT_EQ(db::select(), 25);
    EXPECT_EQ(db::select(0), 25);
    // Area 1 is the lowest free area.
    EXPECT_EQ(db::select(), 1) << "0 selects the first free area";
    EXPECT_FALSE(db::used());
    EXPECT_EQ(db::area(25).recCount(), 6u);
    // find answers null for an area with no table.
    EXPECT_EQ(db::find(27), nullptr);
    {
        ErrorLog log;
        // The selected area 1 holds no table, so current() logs NoTable and throws.
        EXPECT_THROW(db::current(), std::exception);
        EXPECT_TRUE(log.has(gen::NoTable));
        // An alias in use in another area cannot be taken again.
        EXPECT_FALSE(db::open(27, dir / "OTHER.DBF", "IV", db::Share::Shared, true));
        EXPECT_FALSE(db::used(27));
    }
    // Opening into a used area closes its table first, so exclusive use can be taken again.
    EXPECT_TRUE(db::open(25, dir / "SRC.DBF", "IV", db::Share::Exclusive));
    db::close(26);
    EXPECT_FALSE(db::used(26));
    // This succeeds because area 26, which held OTHER shared, was closed just above. Replacing
    // area 25's table also drops the alias IV.
    EXPECT_TRUE(db::open(25, dir / "OTHER.DBF", "OTHER2", db::Share::Exclusive));
    EXPECT_EQ(db::areaOf("IV"), 0);
    EXPECT_EQ(db::current().alias(), "OTHER2");
    EXPECT_TRUE(db::used(25));
    db::close();
    EXPECT_FALSE(db::used(25));
    // Area 0 means the first free area, which is 1 here. The alias comes from the file name.
    EXPECT_TRUE(db::open(0, dir / "SRC.DBF"));
    EXPECT_EQ(db::select(), 1);
    EXPECT_EQ(db::current().alias(), "SRC");
    db::closeAll();
    EXPECT_FALSE(db::used(1));
}

namespace {

// The opens answer every failure in their Status and the caller's handler hears nothing; a table
// held elsewhere is told apart as InUse, a missing file or one that is no table is not.
TEST(TableCopy, OpensAnswerFailuresWithoutAMessage) {
    ScratchDir dir;
    ASSERT_TRUE(db::Table::create(dir / "GOOD.DBF", {{"X", 'C', 1}}));
    // Forty 0x7F bytes do not form a readable header.
    writeFile(dir / "BAD.DBF", std::string(40, '\x7f'));
    db::closeAll();
    struct Case {
        const char* name;
        std::string file;
        db::Share share;
        bool holdElsewhere;
        bool opened;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{{"a good table", "GOOD.DBF", db::Share::Exclusive, false, true, false},
                                           {"missing", "NONE.DBF", db::Share::Shared, false, false, false},
                                           {"not a table", "BAD.DBF", db::Share::Shared, false, false, false},
                                           {"held elsewhere", "GOOD.DBF", db::Share::Exclusive, true, false, true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<db::Table> holder;
        bool refused = false;
        // holder keeps the file open shared elsewhere, so the exclusive opens below must be
        // refused with InUse.
        if (c.holdElsewhere) holder = db::OpenForTests::open(dir / c.file, db::Share::Shared, true, "OTHER", refused);
        ErrorLog log;
        const korvan::Status used = db::open(25, dir / c.file, "T", c.share, false);
        EXPECT_EQ(used.ok(), c.opened);
        EXPECT_EQ(db::used(25), c.opened);
        EXPECT_EQ(used.code == korvan::Status::Code::InUse, c.refused);
        EXPECT_EQ(used.ok() || !used.text.empty(), true) << "a failure says what failed";
        // Area 25 is emptied before openAlone, which returns a table not placed in any area.
        db::closeAll();
        db::Opened alone = db::openAlone(dir / c.file, c.share, false, "U");
        EXPECT_EQ(bool(alone.table), c.opened);
        EXPECT_EQ(alone.status.ok(), c.opened);
        EXPECT_EQ(alone.status.code == korvan::Status::Code::InUse, c.refused);
        alone.table.reset();
        // The holder is released so the next case starts with the file free.
        holder.reset();
        // No open in any case may reach the error handler. Every result comes back in the Status
        // alone.
        EXPECT_TRUE(log.records.empty());
    }
}

}  // namespace
