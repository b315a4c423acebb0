// Seeks by a number in another program's table whose numeric fields are 16 to 20 places wide and
// hold more digits than a double keeps (9007199254740993, 1.000000000000000500). The table is made
// by python3-dbf, its fields' texts chosen by the script; the keys of an order on each field and of
// an order on STR() of it are the field's text (read by the independent order reader), and every
// record is found by its own number in both orders: through the value the table gives for the
// field (the key an order makes of it, STR() of it in C++) and through the expression engine (the
// field's value, a variable holding it, STR() of that variable).

#include <string>
#include <vector>

#include "platform/core/number.h"
#include "platform/expr/expression.h"
#include "platform/memvar/memvar.h"
#include "platform/table/context.h"
#include "platform/table/keyexpr.h"
#include "platform/table/ntxorder.h"
#include "support/ntxwalk.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

struct WideLayout {
    int width, decimals;
    std::string name;  // "N20_18"
};

const std::vector<WideLayout>& wideLayouts() {
    static const std::vector<WideLayout> layouts = {
        {16, 0, "N16_0"}, {17, 0, "N17_0"}, {18, 0, "N18_0"},   {19, 0, "N19_0"},   {20, 0, "N20_0"},
        {17, 2, "N17_2"}, {20, 4, "N20_4"}, {18, 16, "N18_16"}, {19, 17, "N19_17"}, {20, 18, "N20_18"},
    };
    return layouts;
}

constexpr int kWideRecords = 42;

// Makes NUMBERS.DBF in the folder with python3-dbf and answers the field texts the script wrote, one
// line per record, the fields apart by blanks (blanks inside a text written as "_"). The values have
// 16 to 20 significant digits, besides a few of the shop's own; python3-dbf writes a numeric field
// through a float, so the fields are written as text and their descriptors then say "N" with their
// decimals. The script leaves the texts of even records as python3-dbf puts them (from the left)
// and right-aligns those of odd records, as most programs write numbers.
std::vector<std::vector<std::string>> makeWideTable(const fs::path& folder, std::string& failure) {
    std::string layouts;
    for (const WideLayout& l : wideLayouts())
        layouts += "(" + std::to_string(l.width) + "," + std::to_string(l.decimals) + "),";
    const std::string script = R"(
import dbf, random
from decimal import Decimal
layouts = [)" + layouts + R"(]
names = ['N%d_%d' % l for l in layouts]
path = ')" + (folder / "NUMBERS.DBF").string() +
                               R"('
rng = random.Random(420)
def text_of(s, w, dec):
    t = format(Decimal(s), '.%df' % dec)
    return t.rjust(w) if len(t) <= w and Decimal(t) == Decimal(s) else None
def digits(n, first=True):
    return (str(rng.randint(1, 9)) if first else '') + ''.join(str(rng.randint(0, 9)) for _ in range(n - (1 if first else 0)))
def values(w, dec):
    whole = w - (dec + 1 if dec else 0)
    out = [t for t in (text_of(s, w, dec) for s in ['9007199254740993', '-9007199254740993', '1.000000000000000500',
           '1.0000000000000005', '-1.000000000000000500', '0.45499999999999996', '333333333333333333', '12.5', '0']) if t]
    while len(out) < )" + std::to_string(kWideRecords) +
                               R"(:
        negative = rng.random() < .25 and whole - 1 >= max(0, 16 - dec)
        k = rng.randint(max(0, 16 - dec), whole - (1 if negative else 0))
        s = ('-' if negative else '') + (digits(k) if k else '0') + ('.' + digits(dec, first=(k == 0)) if dec else '')
        t = text_of(s, w, dec)
        if t: out.append(t)
    return out
cols = [values(w, d) for (w, d) in layouts]
records = len(cols[0])
t = dbf.Table(path, '; '.join('%s C(%d)' % (n, w) for n, (w, d) in zip(names, layouts)), dbf_type='db3')
t.open(dbf.READ_WRITE)
for r in range(records): t.append(tuple(c[r].strip() for c in cols))
t.close()
b = bytearray(open(path, 'rb').read())
for i, (w, d) in enumerate(layouts):
    b[32 + 32 * i + 11] = ord('N')
    b[32 + 32 * i + 17] = d
header = b[8] | b[9] << 8
length = b[10] | b[11] << 8
for r in range(1, records, 2):
    at = header + r * length + 1
    for (w, d), c in zip(layouts, cols):
        b[at:at + w] = c[r].encode()
        at += w
open(path, 'wb').write(b)
import dbfread
rows = list(dbfread.DBF(path, raw=True))
for r in range(records):
    texts = [rows[r][n].decode() for n in names]
    if [Decimal(x) for x in texts] != [Decimal(c[r]) for c in cols]: print('dbfread reads record', r, texts)
    print(' '.join(x.replace(' ', '_') for x in texts))
)";
    int status = 0;
    const std::string out = runPython(script, status);
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        std::vector<std::string> texts;
        for (size_t from = 0; from <= line.size();) {
            size_t to = line.find(' ', from);
            if (to == std::string::npos) to = line.size();
            std::string text = line.substr(from, to - from);
            for (char& c : text)
                if (c == '_') c = ' ';
            texts.push_back(text);
            from = to + 1;
        }
        if (texts.size() != wideLayouts().size()) {
            failure = "python3-dbf: " + out;
            return {};
        }
        rows.push_back(texts);
    }
    if (status != 0 || rows.size() != size_t(kWideRecords)) {
        failure = "python3-dbf: " + out;
        return {};
    }
    return rows;
}

// The number a field's text holds as the field shows it (the same number written from the left or
// from the right is one text).
std::string shown(std::string_view text, const WideLayout& l) { return strOfText(text, l.width, l.decimals); }

}  // namespace

TEST(NumberSeeks, EveryRecordOfAnotherProgramsWideFieldsIsFoundByItsOwnNumber) {
    ScratchDir dir;
    std::string failure;
    const std::vector<std::vector<std::string>> texts = makeWideTable(dir.path(), failure);
    ASSERT_FALSE(texts.empty()) << failure;
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "NUMBERS.DBF", db::Share::Exclusive, false, "NUMBERS", refused);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->recCount(), uint32_t(kWideRecords));
    db::TableSource source(*t);

    std::vector<std::string> faults;
    auto fault = [&](const std::string& what) { faults.push_back(what); };
    int sought = 0;
    for (size_t i = 0; i < wideLayouts().size(); ++i) {
        const WideLayout& l = wideLayouts()[i];
        const int pos = int(i) + 1;
        const std::string strKey =
            "STR(" + l.name + "," + std::to_string(l.width) + "," + std::to_string(l.decimals) + ")";
        const fs::path numberFile = dir / (l.name + "A.NTX"), strFile = dir / (l.name + "B.NTX");
        t->clearOrders();
        auto numberOrder = db::NtxOrder::create(*t, {numberFile, l.name});
        auto strOrder = db::NtxOrder::create(*t, {strFile, strKey});
        ASSERT_TRUE(numberOrder && strOrder) << l.name;
        const int byNumber = t->addOrder(std::move(numberOrder));
        const int byStr = t->addOrder(std::move(strOrder));
        auto* byNumberOrder = dynamic_cast<db::NtxOrder*>(t->order(byNumber));
        ASSERT_NE(byNumberOrder, nullptr);

        // The keys the order files hold, read without the engine: the field's text, every digit.
        const testsupport::NtxWalk numberKeys = testsupport::walkNtxFile(numberFile);
        const testsupport::NtxWalk strKeys = testsupport::walkNtxFile(strFile);
        ASSERT_EQ(numberKeys.error, "") << l.name;
        ASSERT_EQ(strKeys.error, "") << l.name;
        ASSERT_EQ(numberKeys.entries.size(), size_t(kWideRecords));
        ASSERT_EQ(strKeys.entries.size(), size_t(kWideRecords));
        for (const auto& e : numberKeys.entries)
            if (e.key != numericKeyOfText(shown(texts[e.recno - 1][i], l)))
                fault(l.name + " record " + std::to_string(e.recno) + ": number key '" + e.key + "'");
        for (const auto& e : strKeys.entries)
            if (e.key != shown(texts[e.recno - 1][i], l))
                fault(l.name + " record " + std::to_string(e.recno) + ": STR() key '" + e.key + "'");

        memvars().set("SUCHWERT", Value(0));
        expr::Evaluator field, variable, strOfVariable;
        ASSERT_TRUE(field.setText(l.name) && field.bind(nullptr, &source));
        ASSERT_TRUE(variable.setText("m->SUCHWERT") && variable.bind(nullptr, &source));
        ASSERT_TRUE(strOfVariable.setText("STR(m->SUCHWERT," + std::to_string(l.width) + "," +
                                          std::to_string(l.decimals) + ")") &&
                    strOfVariable.bind(nullptr, &source));
        for (uint32_t r = 1; r <= uint32_t(kWideRecords); ++r) {
            const std::string& text = texts[r - 1][i];
            const std::string where = l.name + " record " + std::to_string(r) + " (" + text + "): ";
            t->goTo(r);
            if (shown(t->raw(pos), l) != shown(text, l))
                fault(where + "the table reads '" + std::string(t->raw(pos)) + "'");
            const Value own = t->get(pos);
            Value evaluated, held;
            ASSERT_TRUE(field.evaluate(evaluated));
            memvars().set("SUCHWERT", evaluated);
            ASSERT_TRUE(variable.evaluate(held));
            std::string strOfHeld;
            ASSERT_TRUE(strOfVariable.evaluateKey(strOfHeld));
            // The seek finds a record of the same number (another record may hold it as well).
            auto finds = [&](int order, const std::string& key, const char* how) {
                t->setOrder(order);
                ++sought;
                if (!t->seek(key) || shown(t->raw(pos), l) != shown(text, l)) fault(where + how + " misses");
            };
            finds(byNumber, byNumberOrder->seekKey(own), "the seek of its number");
            finds(byStr, str(own, l.width, l.decimals), "the seek of STR() of its number");
            finds(byNumber, byNumberOrder->seekKey(evaluated), "the seek of the number the expression reads");
            finds(byNumber, byNumberOrder->seekKey(held), "the seek of a variable holding it");
            finds(byStr, strOfHeld, "the seek of STR() of a variable holding it");
        }
    }
    t->clearOrders();
    memvars().erase("SUCHWERT");
    EXPECT_EQ(sought, 5 * kWideRecords * int(wideLayouts().size()));
    std::string first;
    for (size_t k = 0; k < faults.size() && k < 30; ++k) first += faults[k] + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first:\n" << first;
}

// A number read from a wide field and written into a field of the same layout keeps every digit:
// the record written from it holds what the record read holds.
TEST(NumberSeeks, ANumberReadFromAWideFieldIsWrittenWithEveryDigit) {
    ScratchDir dir;
    std::string failure;
    const std::vector<std::vector<std::string>> texts = makeWideTable(dir.path(), failure);
    ASSERT_FALSE(texts.empty()) << failure;
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "NUMBERS.DBF", db::Share::Exclusive, false, "NUMBERS", refused);
    ASSERT_TRUE(t);
    std::vector<std::string> faults;
    for (uint32_t r = 1; r <= uint32_t(kWideRecords); ++r) {
        t->goTo(r);
        std::vector<Value> values;
        for (size_t i = 0; i < wideLayouts().size(); ++i) values.push_back(t->get(int(i) + 1));
        t->appendBlank();
        for (size_t i = 0; i < wideLayouts().size(); ++i) {
            t->put(int(i) + 1, values[i]);
            const WideLayout& l = wideLayouts()[i];
            if (std::string(t->raw(int(i) + 1)) != shown(texts[r - 1][i], l))
                faults.push_back(l.name + " record " + std::to_string(r) + " (" + texts[r - 1][i] + ") written as '" +
                                 std::string(t->raw(int(i) + 1)) + "'");
        }
    }
    t->commit();
    std::string first;
    for (size_t k = 0; k < faults.size() && k < 20; ++k) first += faults[k] + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first:\n" << first;
}
