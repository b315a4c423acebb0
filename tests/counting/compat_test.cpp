// What the counting dialogs write is read by an independent reader (dbfread) while the program
// still holds the file open: copies for a storage location, new articles, counts and label
// requests.
#include <fstream>

#include "fixture.h"
#include "support/command.h"

namespace korvan::counting::testing {
using namespace korvan::domain::counting::testing;
namespace {

// Writes the script next to the file it reads, runs it with that file as its only argument and
// returns what it prints.
std::string python(const std::string& script, const fs::path& file) {
    const fs::path py = file.parent_path() / "read.py";
    std::ofstream(py) << script;
    return korvan::testing::runPython({py.string(), file.string()});
}

// Prints one line per record. ignore_missing_memofile lets dbfread open the file when no memo file
// stands beside it.
const char* kRows = R"(import sys
from dbfread import DBF
for r in DBF(sys.argv[1], encoding='cp850', ignore_missing_memofile=True):
    print('%s|%d|%.2f|%d|%s' % (r['ARTNUM'].strip(), r['LAORT'], r['IVSTK'], r['IZAEH'], r['IVNEU']))
)";

class Compat : public CountingTest {};

// With locations on, the article stored at location 2 keeps its line. The two scans at location 5
// (3 then 2) make one new record with IVSTK 5 and IZAEH 2. The new article NEU1 gets IVNEU "J" and
// the 7 typed after PgDn. IdYes answers the question about taking over the article at another
// location.
TEST_F(Compat, CountsCopiesAndNewArticlesAreReadByDbfread) {
    domain::settings::setINVLORT(Value(true));
    open({{"4711", "Kaffee", 2, 4, 0, 1, 1.0}});
    lagort = 5;
    driver->answerMessageBox(ui::mb::IdYes);
    steps({{"4711"}, {"3"}, {"4711"}, {"2"}, {"NEU1"}, key(ui::key::PgDn), {"7"}, key(ui::key::F2)});
    app.ISCAN(2);
    // The reader must see the records while the program still holds the area open, so they must
    // already be on disk.
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));  // still open while the reader reads
    EXPECT_EQ(python(kRows, file()), "4711|2|4.00|1|\n4711|5|5.00|2|\nNEU1|5|7.00|1|J\n");
}

// F5 in the count entry adds a label request to LLABEL.DBF, with EKPR taken from the article's
// purchase price of 2.50.
TEST_F(Compat, LabelRequestsAreReadByDbfread) {
    ASSERT_TRUE(db::Table::create(merch / "LLABEL.DBF", {{"KOPF", 'C', 30},
                                                         {"ARTBEZ", 'C', 50},
                                                         {"TEXT1", 'C', 50},
                                                         {"ARTNUM", 'C', 20},
                                                         {"PREIS", 'N', 10, 2},
                                                         {"EKPR", 'N', 10, 2}}));
    open({{"4711", "K\x84se", 0, 0, 0, 0, 2.5}});
    steps({{"4711"}, key(ui::key::F5), key(ui::key::Esc), key(ui::key::Esc)});
    app.ISCAN(2);
    const char* script = R"(import sys
from dbfread import DBF
for r in DBF(sys.argv[1], encoding='cp850'):
    print('%s|%s|%s|%.2f' % (r['KOPF'].strip(), r['ARTNUM'].strip(), r['ARTBEZ'].strip(), r['EKPR']))
)";
    EXPECT_EQ(python(script, merch / "LLABEL.DBF"), "Filiale Nord|4711|K\xC3\xA4se|2.50\n");
}

}  // namespace
}  // namespace korvan::counting::testing
