// Independent readers and writers agree with us: Debian's python3-dbf and python3-dbfread.

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/text.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// Runs the script through runPython and hands back whatever it printed; a nonzero exit status
// fails the test and shows that output, but the output is still returned so the caller can check
// it too.
std::string python(const std::string& script) {
    int status = 0;
    std::string out = runPython(script, status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

}  // namespace

// The table comes from python-dbf as a dBase III file in cp850, with a memo field, one deleted
// record and one memo longer than a single block.
TEST(TableReaders, WeReadWhatPythonDbfWrites) {
    ScratchDir dir;
    std::string out = python(R"(
import dbf, datetime
t = dbf.Table(')" + (dir / "PY.DBF").string() +
                             R"(',
              'NAME C(12); QTY N(9,2); CNT N(5,0); DAY D; OK L; NOTE M', codepage='cp850',
              dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('M\u00fcller \u00c4\u00d6\u00dc\u00df', -12.5, 7, datetime.date(2026, 12, 12), True, 'memo text \u00fc\r\nline 2'))
t.append(('second', 3.005, -4, None, False, ''))
t.append(('third', 0, 0, datetime.date(1999, 2, 28), None, 'x' * 1500))
dbf.delete(t[1])
t.close()
print('written')
)");
    // Only a script that ran to its last line prints this, so any Python error stops the test
    // here.
    ASSERT_NE(out.find("written"), std::string::npos) << out;
    bool refused = false;
    // The last argument opens the file read-only, so both share modes read the file exactly as
    // Python left it.
    for (auto share : {db::Share::Shared, db::Share::Exclusive}) {
        auto t = db::OpenForTests::open(dir / "PY.DBF", share, true, "", refused);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->recCount(), 3u);
        ASSERT_EQ(t->fieldCount(), 6);
        EXPECT_TRUE(t->hasMemo());
        struct Expect {
            std::string name;
            double qty, cnt;
            Date day;
            bool ok, deleted;
            std::string note;
        } expected[] = {
            {cp(u8"Müller ÄÖÜß "), -12.5, 7, makeDate(2026, 12, 12), true, false, cp(u8"memo text ü\r\nline 2")},
            {"second      ", 3.01, -4, Date{}, false, true, ""},
            {"third       ", 0, 0, makeDate(1999, 2, 28), false, false, std::string(1500, 'x')},
        };
        // Records come back in file order, and the deleted second record is still visited: skip
        // does not pass over deleted records here, and deleted() reports the mark.
        t->goTop();
        for (const auto& e : expected) {
            SCOPED_TRACE(e.name);
            ASSERT_FALSE(t->eof());
            EXPECT_EQ(t->get("NAME").text(), e.name);
            // Python wrote 3.005 into two decimals, so 3.01 is expected, and the tolerance of
            // 0.011 allows either rounding.
            EXPECT_NEAR(t->get("QTY").num(), e.qty, 0.011);  // the writer's own rounding
            EXPECT_EQ(t->get("CNT").num(), e.cnt);
            // A date written as None reads back as an empty Date{}, and the third record's logical
            // None reads back as false.
            EXPECT_EQ(t->get("DAY").date(), e.day);
            EXPECT_EQ(t->get("OK").logical(), e.ok);
            EXPECT_EQ(t->deleted(), e.deleted);
            EXPECT_EQ(t->get("NOTE").text(), e.note);
            t->skip(1);
        }
        // Three skips from the top pass the last record, so the cursor is at end of file.
        EXPECT_TRUE(t->eof());
    }
    // And we can go on writing into it: appends and a changed memo stay readable for the writer.
    {
        // The table closes at the end of this block, so Python's second script sees everything
        // written here.
        auto t = db::OpenForTests::open(dir / "PY.DBF", db::Share::Exclusive, false, "", refused);
        ASSERT_TRUE(t);
        // The blank record becomes record 4; goTo(1) then changes the first record's memo, which
        // Python reads as t[0].
        t->appendBlank();
        t->put("NAME", Value(cp(u8"vierte Zeile")));
        t->put("QTY", Value(-0.5, 2));
        t->put("NOTE", Value(cp(u8"neu: Größe")));
        t->goTo(1);
        t->put("NOTE", Value(std::string("changed")));
    }
    out = python(R"(
import dbf
t = dbf.Table(')" +
                 (dir / "PY.DBF").string() + R"(', codepage='cp850')
t.open(dbf.READ_ONLY)
print(len(t), repr(t[3].name), t[3].qty, repr(t[3].note), repr(t[0].note), repr(t[2].note[:3]))
t.close()
)");
    // Python counts four records, reads the new record's fields and the changed memo, and still
    // finds the 1500-byte memo of the third record.
    EXPECT_EQ(out, narrowUtf8(u8"4 'vierte Zeile' -0.5 'neu: Größe' 'changed' 'xxx'\n"));
}

TEST(TableReaders, PythonReadsWhatWeWrite) {
    ScratchDir dir;
    fs::path p = dir / "OURS.DBF";
    // One field of each type, so that both Python readers parse every kind of field this code
    // writes.
    ASSERT_TRUE(db::Table::create(p, {{"ARTBEZ", 'C', 20},
                                      {"EKPR", 'N', 10, 2},
                                      {"IZAEH", 'N', 8, 0},
                                      {"DATUM", 'D'},
                                      {"STINK", 'L'},
                                      {"NOTE", 'M'}}));
    bool refused = false;
    {
        auto t = db::OpenForTests::open(p, db::Share::Exclusive, false, "", refused);
        ASSERT_TRUE(t);
        struct Row {
            std::string name;
            double price;
            int count;
            Date day;
            bool flag, del;
            std::string note;
        } rows[] = {
            {narrowUtf8(u8"Käse Größe"), 1.005, 12, makeDate(2026, 1, 31), true, false,
             narrowUtf8(u8"Überschrift\r\nzweite Zeile")},
            {"deleted", -99.5, -3, Date{}, false, true, ""},
            {"last", 1234567.891, 0, makeDate(2000, 2, 29), false, false, std::string(700, 'm')},
        };
        for (const auto& r : rows) {
            t->appendBlank();
            // The field is given in lower case and still reaches ARTBEZ, and the text is converted
            // from UTF-8 to cp850 before it is stored.
            t->put("artbez", Value(utf8ToCp850(utf8Of(r.name))));
            // With two decimals, 1.005 is expected as 1.01 and 1234567.891 as 1234567.89 in the
            // assertions below.
            t->put("EKPR", Value(r.price, 2));
            t->put("IZAEH", Value(r.count));
            t->put("DATUM", Value(r.day));
            t->put("STINK", Value(r.flag));
            t->put("NOTE", Value(utf8ToCp850(utf8Of(r.note))));
            // The record is marked deleted only after its fields are set, so dbfread lists it
            // among the deleted records with all of its values.
            if (r.del) t->deleteRecord();
        }
    }
    // With strict decoding, dbfread fails on any byte that is not valid cp850; dbfread leaves the
    // deleted record out of its records, while dbf counts all three.
    std::string out = python(R"(
import dbf, dbfread, datetime
path = ')" + p.string() + R"('
rows = list(dbfread.DBF(path, encoding='cp850', load=True, char_decode_errors='strict').records)
dels = list(dbfread.DBF(path, encoding='cp850', load=True).deleted)
assert len(rows) == 2 and len(dels) == 1, (rows, dels)
r0, r1, d0 = rows[0], rows[1], dels[0]
assert r0['ARTBEZ'] == 'K\u00e4se Gr\u00f6\u00dfe', r0
assert r0['EKPR'] == 1.01 and r0['IZAEH'] == 12, r0
assert r0['DATUM'] == datetime.date(2026, 1, 31) and r0['STINK'] is True, r0
assert r0['NOTE'] == '\u00dcberschrift\r\nzweite Zeile', r0
assert d0['ARTBEZ'] == 'deleted' and d0['EKPR'] == -99.5 and d0['IZAEH'] == -3, d0
assert d0['DATUM'] is None and d0['STINK'] is False and d0['NOTE'] in ('', None), d0
assert r1['EKPR'] == 1234567.89 and r1['NOTE'] == 'm' * 700, r1
assert r1['DATUM'] == datetime.date(2000, 2, 29), r1
t = dbf.Table(path, codepage='cp850')
t.open(dbf.READ_ONLY)
assert len(t) == 3
assert t[0].artbez.rstrip() == 'K\u00e4se Gr\u00f6\u00dfe' and t[0].ekpr == 1.01 and t[0].note == '\u00dcberschrift\r\nzweite Zeile'
assert dbf.is_deleted(t[1]) and not dbf.is_deleted(t[0])
assert t[2].datum == datetime.date(2000, 2, 29) and t[2].izaeh == 0
t.close()
print('agreed')
)");
    EXPECT_EQ(out, "agreed\n");
}

// The character field is 300 bytes wide, longer than one length byte can hold.
TEST(TableReaders, LongCharacterFieldsReadByDbfread) {
    ScratchDir dir;
    fs::path p = dir / "LONG.DBF";
    ASSERT_TRUE(db::Table::create(p, {{"BIG", 'C', 300}, {"N", 'N', 3, 0}}));
    bool refused = false;
    {
        auto t = db::OpenForTests::open(p, db::Share::Exclusive, false, "", refused);
        t->appendBlank();
        t->put("BIG", Value(std::string(290, 'a') + "0123456789"));
        t->put("N", Value(42));
    }
    std::string out = python(R"(
import dbfread
r = list(dbfread.DBF(')" + p.string() +
                             R"(', encoding='cp850'))[0]
print(len(r['BIG']), r['BIG'][-10:], r['N'])
)");
    // dbfread must return all 300 characters with the tail intact, and the numeric field must
    // follow the wide field at the right offset.
    EXPECT_EQ(out, "300 0123456789 42\n");
}
