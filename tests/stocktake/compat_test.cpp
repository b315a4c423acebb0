// Another program reading the stocktaking file and its orders: dbfread reads the records, and an
// NTX walker written from the format reference seeks the keys in the order files.
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "platform/core/number.h"
#include "support/command.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;
namespace {

using korvan::testing::runPython;

// Reads the table with dbfread, walks an NTX file from its root and looks keys up by descending the
// tree. Prints "records <n>", then per key "key <recno> <key>", "match <bool>" when every key equals
// the expression evaluated on the record it points at, and per sought key "seek <key> <recno>".
const char* kReader = R"PY(
import struct, sys
from dbfread import DBF

table, ntx, kind = sys.argv[1], sys.argv[2], sys.argv[3]
seeks = sys.argv[4:]
recs = list(DBF(table, encoding='cp850', char_decode_errors='strict', load=True))
print('records', len(recs))
data = open(ntx, 'rb').read()
sig, ver, root, free, item, ksize, kdec, maxi, half = struct.unpack_from('<HHIIHHHHH', data, 0)
expr = data[22:22+256].split(b'\0')[0].decode('ascii')
uniq = data[278]
print('header', sig, ksize, maxi, uniq, expr)
print('custom', data[550], 'keys', 'maxitems-ok', maxi == (lambda m: m - 1 if m % 2 and m > 2 else m)(1022 // (ksize + 10) - 1))

def page(off):
    n = struct.unpack_from('<H', data, off)[0]
    offs = struct.unpack_from('<%dH' % (maxi + 1), data, off + 2)
    items = []
    for i in range(n + 1):
        child, rec = struct.unpack_from('<II', data, off + offs[i])
        key = data[off + offs[i] + 8: off + offs[i] + 8 + ksize]
        items.append((child, rec, key))
    return n, items

def walk(off, out):
    n, items = page(off)
    for i in range(n):
        if items[i][0]:
            walk(items[i][0], out)
        out.append((items[i][2], items[i][1]))
    if items[n][0]:
        walk(items[n][0], out)

def lower_bound(off, prefix):
    n, items = page(off)
    for i in range(n):
        child, rec, key = items[i]
        if key >= prefix:
            below = lower_bound(child, prefix) if child else None
            return below if below else (key, rec)
    return lower_bound(items[n][0], prefix) if items[n][0] else None

def expected(r):
    if kind == 'iv1':
        return (r['ARTNUM'].ljust(20) + str(int(r['LAORT'])).rjust(3)).encode('cp850')
    if kind == 'iv8':
        return r['LIFERANT'].upper().ljust(30).encode('cp850')
    return r['ARTBEZ'].upper().ljust(50).encode('cp850')

keys = []
walk(root, keys)
ok = True
for key, rec in keys:
    print('key', rec, key.decode('cp850'))
    if key != expected(recs[rec - 1]):
        ok = False
print('match', ok, 'sorted', [k for k, _ in keys] == sorted(k for k, _ in keys))
for s in seeks:
    hit = lower_bound(root, s.encode('cp850'))
    print('seek', s, hit[1] if hit and hit[0].startswith(s.encode('cp850')) else 0)
)PY";

using Compat = StocktakeTest;

TEST_F(Compat, AnotherReaderFindsTheSameRecordsBySeek) {
    // Enough records for a tree of several levels; articles counted at several locations.
    std::vector<Rec> recs;
    for (int i = 0; i < 400; ++i)
        recs.push_back({"ART" + std::to_string((i * 37) % 211), "Artikel " + std::to_string(i % 50) + " Sorte",
                        i % 3 == 0 ? "Meier" : (i % 3 == 1 ? "meier" : "Zott"), double(i % 4 == 0 ? 0 : i % 13)});
    writeStocktaking(data, recs);
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));

    // Our own seeks, to compare with the other reader's.
    struct Seek {
        std::string key;
        uint32_t recno = 0;
    };
    std::vector<Seek> seeks = {{"ART5"}, {"ART17"}, {"ART210"}, {"ART99 "}, {"NOTHERE"}};
    iv().setOrder(1);
    for (auto& s : seeks) s.recno = iv().seek(s.key) ? iv().recNo() : 0;
    db::closeAll();

    const std::string script = (root / "reader.py").string();
    std::ofstream(script) << kReader;
    std::vector<std::string> args = {script, (data / "INVENT42.DBF").string(), (data / "IV1.NTX").string(), "iv1"};
    for (const auto& s : seeks) args.push_back(s.key);
    const std::string out = runPython(args);
    EXPECT_NE(out.find("records 400\n"), std::string::npos) << out;
    EXPECT_NE(out.find("header 6 23 "), std::string::npos) << out;
    EXPECT_NE(out.find("iv->artnum+STR(iv->laort,3)"), std::string::npos) << out;
    EXPECT_NE(out.find("match True sorted True"), std::string::npos) << out;
    EXPECT_NE(out.find("custom 0 keys maxitems-ok True"), std::string::npos) << out;
    for (const auto& s : seeks)
        EXPECT_NE(out.find("seek " + s.key + " " + std::to_string(s.recno) + "\n"), std::string::npos)
            << s.key << " " << s.recno << "\n"
            << out.substr(out.find("match"));
    EXPECT_GT(seeks[0].recno, 0u);
    EXPECT_EQ(seeks[4].recno, 0u);

    // The unique supplier order: one key per supplier whatever its case, the first record's.
    const std::string iv8 = runPython({script, (data / "INVENT42.DBF").string(), (data / "IV8.NTX").string(), "iv8"});
    EXPECT_NE(iv8.find("header 6 30 "), std::string::npos) << iv8;
    EXPECT_NE(iv8.find(" 1 UPPER(iv->liferant)"), std::string::npos) << iv8;
    std::istringstream lines(iv8);
    std::string line;
    std::vector<std::string> keys;
    while (std::getline(lines, line))
        if (line.rfind("key ", 0) == 0) keys.push_back(line);
    ASSERT_EQ(keys.size(), 2u) << iv8;
    EXPECT_EQ(keys[0], "key 1 " + padr("MEIER", 30));
    EXPECT_EQ(keys[1], "key 3 " + padr("ZOTT", 30));

    // The hand-filled Joker order: flagged as such, and empty after the build.
    const std::string joker =
        runPython({script, (data / "INVENT42.DBF").string(), (data / "AJOKER.NTX").string(), "joker"});
    EXPECT_NE(joker.find("header"), std::string::npos) << joker;
    EXPECT_NE(joker.find(" 50 "), std::string::npos) << joker;
    EXPECT_NE(joker.find("custom 1 keys maxitems-ok True"), std::string::npos) << joker;
    EXPECT_EQ(joker.find("key "), std::string::npos) << joker;
}

}  // namespace
}  // namespace korvan::stocktake::testing
