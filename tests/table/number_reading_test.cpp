// Numbers read from a numeric field's bytes: whatever the width and however many zeros follow the
// point, the value is the C library's correctly rounded reading of the text, never an infinity of a
// power table read past its end.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/table/dbfio.h"
#include "rawtable.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// The C library's reading of the text (the reference the engine is checked against).
double libraryValue(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::vector<std::string> numberTexts() {
    std::vector<std::string> texts = {
        "0.0000000000000999999999999999999",  // 13 zeros after the point, then 18 nines
        "-0.0000000000000000000000000000009",
        ".0000000000000000000001",
        "-.5",
        "+.25",
        "       2.50",
        "     -0.07",
        "2.004",
        "0.004",
        "999999.99",
        "-99999.99",
        "0.1",
        "123456789012345678",    // 18 digits
        "1234567890123456789",   // 19 digits
        "98765432109876543210",  // 20 digits: the last one cut, the magnitude kept
        "12345678901234567890123456789012345678.5",
        "0.000000000000000000000000000000000000001234567",
        "-00000000000000000000000000000000000042.125",
        "9007199254740993",  // 2^53 + 1: rounds to even
        "0.30000000000000004440892098500626",
        "17976931348623157",
    };
    // Long runs of zeros on both sides of the point, up to the widest field.
    for (int zeros : {17, 18, 19, 20, 22, 23, 40, 100, 251}) {
        texts.push_back("0." + std::string(size_t(zeros), '0') + "7");
        texts.push_back("-." + std::string(size_t(zeros), '0') + "15");
        texts.push_back("3" + std::string(size_t(zeros), '0'));
        texts.push_back("1" + std::string(size_t(zeros), '0') + ".5");
    }
    texts.push_back(std::string(254, '9'));
    texts.push_back("1" + std::string(253, '0'));
    return texts;
}

}  // namespace

TEST(NumberReading, AnyTextReadsAsTheLibraryReadsIt) {
    for (const std::string& text : numberTexts()) {
        const double v = db::io::parseNumber(text);
        EXPECT_TRUE(std::isfinite(v)) << text;
        EXPECT_EQ(v, libraryValue(text)) << text;
        EXPECT_EQ(std::signbit(v), text.find('-') != std::string::npos) << text;
    }
    // What ends a number: a second point, a blank, any other sign; nothing readable is 0.
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"1.2.3", 1.2}, {"12 34", 12}, {"7,5", 7},
                 {"", 0},        {"     ", 0},  {"-", 0},
                 {".", 0},       {"abc", 0},    {"0000000000000000000000000000000", 0}};
    for (const Case& c : cases) EXPECT_EQ(db::io::parseNumber(c.text), c.value) << c.text;
}

// The same through a table another program wrote: numeric fields of 40 and of 254 bytes, read as
// every read of a record reads them.
TEST(NumberReading, WideFieldsOfATableReadTheirValue) {
    ScratchDir dir;
    std::vector<std::string> texts;
    for (const std::string& text : numberTexts())
        if (text.size() <= 254) texts.push_back(text);
    std::vector<std::vector<std::string>> records;
    for (const std::string& text : texts)
        records.push_back({text.size() <= 40 ? std::string(40 - text.size(), ' ') + text : std::string(40, ' '),
                           std::string(254 - text.size(), ' ') + text});
    writeFile(dir / "W.DBF", rawtable::dbfBytes({{"WIDE", 'N', 40, 3}, {"HUGE", 'N', 254, 0}}, records, false));
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "W.DBF", db::Share::Shared, true, "", refused);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->recCount(), texts.size());
    for (uint32_t n = 1; n <= t->recCount(); ++n) {
        const std::string& text = texts[n - 1];
        t->goTo(n);
        EXPECT_EQ(t->num(2), libraryValue(text)) << text;
        EXPECT_EQ(t->get(2).num(), libraryValue(text)) << text;
        if (text.size() <= 40) {
            EXPECT_EQ(t->num(1), libraryValue(text)) << text;
        }
    }
}
