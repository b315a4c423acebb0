// Numbers in every layout a numeric field may have, N(1,0) to N(20,18), 191 of them, in a table of
// another program (decimals beyond 15 among them): each value is written as an exact model apart from
// the program says (tests/support/exactnumbers.h), read back so by the Python reader dbfread; the
// keys of an order on the field and of an order on STR() of it are the field's text, every digit of
// it, the order keeps the field's decimals, and every record's own seek, for its number and for
// STR() of its number, finds it.

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/core/number.h"
#include "platform/table/keyexpr.h"
#include "platform/table/ntxorder.h"
#include "support/exactnumbers.h"
#include "support/ntxwalk.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"
#include "tests/table/rawtable.h"

using namespace korvan;
using namespace tabletest;

namespace {

struct NumberLayout {
    int width, decimals;
    std::string name;  // "N20_18"
};

// Every layout the format allows: a width of 1 to 20 and, with decimals, room for a whole place
// and the point.
std::vector<NumberLayout> everyLayout() {
    std::vector<NumberLayout> layouts;
    for (int w = 1; w <= 20; ++w)
        for (int d = 0; d <= 18 && (d == 0 || d <= w - 2); ++d)
            layouts.push_back({w, d, "N" + std::to_string(w) + "_" + std::to_string(d)});
    return layouts;
}

std::string randomDigitText(std::mt19937_64& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char('0' + rng() % 10);
    return s;
}

// Numbers for a layout: the widest it holds, halves one place beyond its decimals, values of 16 and
// 17 significant digits and beyond 2^53, and a few of the shop's own; some of them may not fit.
std::vector<double> numbersFor(const NumberLayout& l, std::mt19937_64& rng) {
    const int whole = l.width - (l.decimals ? l.decimals + 1 : 0);
    const std::string frac9 = l.decimals ? "." + std::string(size_t(l.decimals), '9') : "";
    std::vector<std::string> texts = {std::string(size_t(whole), '9') + frac9,
                                      "-" + std::string(size_t(whole - 1), '9') + frac9,
                                      "140737488355328.5",
                                      "9007199254740991",
                                      "333333333333333333",
                                      "1.0000000000000050",
                                      "0.45499999999999996",
                                      "1.005",
                                      "-2.675",
                                      "0"};
    for (int k = 0; k < 4; ++k)
        texts.push_back((k % 2 ? "-" : "") + randomDigitText(rng, 1 + int(rng() % uint64_t(std::max(whole - 1, 1)))) +
                        "." + randomDigitText(rng, l.decimals) + "5");
    for (int k = 0; k < 4; ++k)
        texts.push_back(randomDigitText(rng, 1 + int(rng() % 17)) + "e" +
                        std::to_string(int(rng() % 24) - l.decimals - 4));
    std::vector<double> numbers;
    for (const std::string& t : texts) numbers.push_back(std::strtod(t.c_str(), nullptr));
    return numbers;
}

// The key of an order on a number field, from the field's text: blanks become zeros; in a negative
// number the sign becomes a zero and every digit d the character 92 - d.
std::string numericKeyOf(std::string text) {
    const bool negative = text.find('-') != std::string::npos;
    for (char& c : text) {
        if (c == ' ' || c == '-') c = '0';
        if (negative && c >= '0' && c <= '9') c = char(92 - c);
    }
    return text;
}

}  // namespace

TEST(NumberOrders, EveryLayoutKeysAndFindsItsFieldsText) {
    const std::vector<NumberLayout> layouts = everyLayout();
    ASSERT_EQ(layouts.size(), 191u);
    std::mt19937_64 rng(191);
    // The numbers of each layout that fit it, as the model writes them.
    std::vector<std::vector<double>> numbers(layouts.size());
    std::vector<std::vector<std::string>> texts(layouts.size());
    {
        std::vector<std::vector<double>> asked(layouts.size());
        std::vector<korvan::testing::NumberQuestion> qs;
        for (size_t i = 0; i < layouts.size(); ++i) {
            asked[i] = numbersFor(layouts[i], rng);
            for (double v : asked[i]) qs.push_back({korvan::testing::hexOf(v), layouts[i].width, layouts[i].decimals});
        }
        std::string failure;
        const std::vector<std::string> want = korvan::testing::exactTexts(qs, failure);
        ASSERT_FALSE(want.empty()) << failure;
        size_t q = 0;
        for (size_t i = 0; i < layouts.size(); ++i) {
            for (double v : asked[i]) {
                const std::string& text = want[q++];
                if (text.find('*') != std::string::npos) continue;
                numbers[i].push_back(v);
                texts[i].push_back(text);
            }
        }
    }
    size_t records = 0;
    for (const auto& n : numbers) records = std::max(records, n.size());
    ASSERT_GE(records, 8u);

    // The table as another program lays it out (decimals beyond what we make ourselves), then every
    // field written by the engine from its number, record i taking the layout's i-th number (cycled).
    ScratchDir dir;
    std::vector<rawtable::Field> fields;
    for (const NumberLayout& l : layouts) fields.push_back({l.name.c_str(), 'N', l.width, l.decimals});
    writeFile(dir / "NUMBERS.DBF", rawtable::dbfBytes(fields, std::vector<std::vector<std::string>>(records), false));
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "NUMBERS.DBF", db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(t);
    auto nth = [&](size_t layout, size_t record) { return record % numbers[layout].size(); };
    {
        ErrorLog log;
        for (uint32_t r = 1; r <= records; ++r) {
            t->goTo(r);
            for (size_t i = 0; i < layouts.size(); ++i) t->putNum(int(i) + 1, numbers[i][nth(i, r - 1)]);
        }
        t->commit();
        ASSERT_TRUE(log.records.empty()) << log.records.front().description;
    }
    int wrong = 0;
    auto fault = [&](const std::string& what) {
        if (++wrong <= 30) ADD_FAILURE() << what;
    };
    for (uint32_t r = 1; r <= records; ++r) {
        t->goTo(r);
        for (size_t i = 0; i < layouts.size(); ++i)
            if (std::string(t->raw(int(i) + 1)) != texts[i][nth(i, r - 1)])
                fault(layouts[i].name + " record " + std::to_string(r) + ": '" + std::string(t->raw(int(i) + 1)) +
                      "', not '" + texts[i][nth(i, r - 1)] + "'");
    }

    // An independent reader reads each field as the number of the model's text.
    {
        std::string expected;
        for (uint32_t r = 1; r <= records; ++r)
            for (size_t i = 0; i < layouts.size(); ++i)
                expected += std::to_string(r - 1) + " " + layouts[i].name + " " + texts[i][nth(i, r - 1)] + "\n";
        writeFile(dir / "expected.txt", expected);
        int status = 0;
        const std::string out = runPython(R"(
import dbfread
rows = list(dbfread.DBF(')" + (dir / "NUMBERS.DBF").string() +
                                              R"('))
bad = 0
for line in open(')" + (dir / "expected.txt").string() +
                                              R"('):
    r, name, text = line.split()
    if float(rows[int(r)][name]) != float(text):
        bad += 1
        if bad <= 10: print(name, r, rows[int(r)][name], text)
print('differ', bad)
)",
                                          status);
        EXPECT_EQ(out, "differ 0\n");
    }

    for (size_t i = 0; i < layouts.size(); ++i) {
        const NumberLayout& l = layouts[i];
        SCOPED_TRACE(l.name);
        const std::string strKey =
            "STR(" + l.name + "," + std::to_string(l.width) + "," + std::to_string(l.decimals) + ")";
        const fs::path numberFile = dir / (l.name + "A.NTX"), strFile = dir / (l.name + "B.NTX");
        t->clearOrders();
        auto numberOrder = db::NtxOrder::create(*t, {numberFile, l.name});
        auto strOrder = db::NtxOrder::create(*t, {strFile, strKey});
        ASSERT_TRUE(numberOrder && strOrder);
        const int byNumber = t->addOrder(std::move(numberOrder));
        const int byStr = t->addOrder(std::move(strOrder));
        // The keys as the order files hold them, read without the engine.
        const testsupport::NtxWalk numberKeys = testsupport::walkNtxFile(numberFile);
        const testsupport::NtxWalk strKeys = testsupport::walkNtxFile(strFile);
        ASSERT_EQ(numberKeys.error, "");
        ASSERT_EQ(strKeys.error, "");
        const unsigned keyDecimals = testsupport::ntxU16(testsupport::ntxBytes(numberFile), 16);
        if (keyDecimals != unsigned(l.decimals)) fault(l.name + ": key decimals " + std::to_string(keyDecimals));
        std::map<uint32_t, std::string> numberKeyOf, strKeyOf;
        for (const auto& e : numberKeys.entries) numberKeyOf[e.recno] = e.key;
        for (const auto& e : strKeys.entries) strKeyOf[e.recno] = e.key;
        for (uint32_t r = 1; r <= records; ++r) {
            const double v = numbers[i][nth(i, r - 1)];
            const std::string& text = texts[i][nth(i, r - 1)];
            const std::string where = l.name + " record " + std::to_string(r) + " (" + text + "): ";
            if (numberKeyOf[r] != numericKeyOf(text)) fault(where + "number key '" + numberKeyOf[r] + "'");
            if (strKeyOf[r] != text) fault(where + "STR() key '" + strKeyOf[r] + "'");
            // Its own seeks: its number in the order on the field, STR() of its number in the other.
            t->setOrder(byNumber);
            if (!t->seek(db::ntxSeekKey(Value(v, l.decimals), 'N', l.width, l.decimals)) ||
                std::string(t->raw(int(i) + 1)) != text)
                fault(where + "the seek of its number misses");
            t->setOrder(byStr);
            const Bytes strOfNumber = str(v, l.width, l.decimals);
            if (!t->seek(strOfNumber) || std::string(t->raw(int(i) + 1)) != text)
                fault(where + "the seek of STR() of its number ('" + strOfNumber + "') misses");
        }
    }
    t->clearOrders();
    EXPECT_EQ(wrong, 0);
}
