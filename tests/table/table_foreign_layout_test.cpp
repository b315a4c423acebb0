// Tables another program wrote with fields of unusual lengths (a date of 6 bytes, a memo of 6, a
// logical of 2, a number wider than 20): copies keep every field where it stands and its memo
// texts, as an independent reader sees them; appends into such a table write each field within
// its own bytes; a field the copy cannot carry over refuses the copy before anything is written.

#include <algorithm>

#include "rawtable.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

using ForeignField = rawtable::Field;

// The table and, when texts are given, its memo file.
void writeTable(const fs::path& file, const std::vector<ForeignField>& fields,
                const std::vector<std::vector<std::string>>& records, const std::vector<std::string>& memos = {}) {
    writeFile(file, rawtable::dbfBytes(fields, records, !memos.empty()));
    if (memos.empty()) return;
    fs::path dbt = file;
    dbt.replace_extension(".DBT");
    writeFile(dbt, rawtable::dbtBytes(memos));
}

const std::vector<ForeignField> kForeign = {{"ARTNUM", 'C', 6, 0}, {"DAT", 'D', 6, 0},     {"NOTIZ", 'M', 6, 0},
                                            {"OK", 'L', 2, 0},     {"BETRAG", 'N', 25, 3}, {"REST", 'C', 5, 0}};

// Reads a table with dbfread (without its check of the usual field lengths; dates, logicals and
// numbers as their bytes, memos through its own memo reader); one line per record: deleted flag, then the fields separated by "|".
std::string readIndependently(const fs::path& file) {
    int status = 0;
    const std::string out = runPython(R"(
import dbfread
class Raw(dbfread.FieldParser):
    def parseD(self, field, data): return data.decode('cp850')
    def parseL(self, field, data): return data.decode('cp850')
    def parseN(self, field, data): return data.decode('cp850')
class Lenient(dbfread.DBF):
    def _check_headers(self): pass  # takes fields of any length
t = Lenient(')" + file.string() + R"(', encoding='cp850', parserclass=Raw, load=True)
print(' '.join('%s%s%d' % (f.name, f.type, f.length) for f in t.fields))
for r in t.records: print(' |' + '|'.join(str(v) for v in r.values()))
for r in t.deleted: print('*|' + '|'.join(str(v) for v in r.values()))
)",
                                      status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

}  // namespace

TEST(ForeignLayout, CopyKeepsEveryFieldAndMemoOfUnusualLengths) {
    ScratchDir dir;
    writeTable(dir / "FREMD.DBF", kForeign,
               {{"A1", "261212", "     1", "T ", "       12345678901234.125", "ende1"},
                {"*A2", "", "     2", "F?", "-1.5", "ende2"},
                {"A3", "991231", "      ", "  ", "", "ende3"}},
               {"erstes Memo", std::string(700, 'x')});
    const std::string expected =
        "ARTNUMC6 DATD6 NOTIZM6 OKL2 BETRAGN25 RESTC5\n"
        " |A1|261212|erstes Memo|T |       12345678901234.125|ende1\n"
        " |A3|991231|None|  |                         |ende3\n"
        "*|A2|      |" +
        std::string(700, 'x') + "|F?|-1.5                     |ende2\n";
    ASSERT_EQ(readIndependently(dir / "FREMD.DBF"), expected) << "the fixture itself";

    ErrorLog log;
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "FREMD.DBF", db::Share::Shared, true, "", refused);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->copyTo(dir / "KOPIE.DBF"), 3u);
    EXPECT_TRUE(log.records.empty()) << log.records.front().description;
    EXPECT_EQ(readIndependently(dir / "KOPIE.DBF"), expected);
    // And as the program reads the copy.
    auto c = db::OpenForTests::open(dir / "KOPIE.DBF", db::Share::Shared, true, "", refused);
    ASSERT_TRUE(c);
    c->goTop();
    EXPECT_EQ(c->get("NOTIZ").text(), "erstes Memo");
    EXPECT_EQ(std::string(c->raw(c->fieldPos("REST"))), "ende1");
}

TEST(ForeignLayout, AppendWritesEachFieldWithinItsOwnBytes) {
    ScratchDir dir;
    writeTable(dir / "FREMD.DBF", kForeign, {}, {"alt"});
    ASSERT_TRUE(db::Table::create(
        dir / "QUELLE.DBF",
        {{"ARTNUM", 'C', 6}, {"DAT", 'D'}, {"NOTIZ", 'M'}, {"OK", 'L'}, {"BETRAG", 'N', 12, 3}, {"REST", 'C', 5}}));
    {
        bool refused = false;
        auto s = db::OpenForTests::open(dir / "QUELLE.DBF", db::Share::Exclusive, false, "", refused);
        s->appendBlank();
        s->put("ARTNUM", Value(std::string("B1")));
        s->put("NOTIZ", Value(std::string("neues Memo")));
        s->put("OK", Value(true));
        s->put("BETRAG", Value(7.25, 3));
        s->put("REST", Value(std::string("rest1")));
    }
    ErrorLog log;
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "FREMD.DBF", db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->appendFrom(dir / "QUELLE.DBF"), 1u);
    t.reset();
    EXPECT_EQ(readIndependently(dir / "FREMD.DBF"),
              "ARTNUMC6 DATD6 NOTIZM6 OKL2 BETRAGN25 RESTC5\n"
              " |B1|      |neues Memo|T |                    7.250|rest1\n");
}

TEST(ForeignLayout, FieldsTheCopyCannotCarryAreRefusedBeforeAnythingIsWritten) {
    const struct {
        const char* what;
        ForeignField field;
    } cases[] = {
        {"general field in the memo file", {"BILD", 'G', 10, 0}},
        {"binary field in the memo file", {"DATEN", 'B', 10, 0}},
        {"memo field without room for a block number", {"NOTIZ", 'M', 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeTable(dir / "FREMD.DBF", {{"ARTNUM", 'C', 6, 0}, c.field, {"REST", 'C', 5, 0}}, {{"A1", "", "ende"}},
                   {"x"});
        ErrorLog log;
        bool refused = false;
        auto t = db::OpenForTests::open(dir / "FREMD.DBF", db::Share::Shared, true, "", refused);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->copyTo(dir / "KOPIE.DBF"), 0u);
        ASSERT_EQ(log.records.size(), 1u);
        const std::string& text = log.records[0].description;
        EXPECT_NE(text.find("FREMD.DBF"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("das Feld ") + c.field.name), std::string::npos) << text;
        EXPECT_NE(text.find("nicht kopiert"), std::string::npos) << text;
        // Nothing of the copy, not even under a temporary name.
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"FREMD.DBF", "FREMD.DBT"}));
    }
}
