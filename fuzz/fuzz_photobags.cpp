// The photo-bag file EANFINV.XPF (made of the input) as the photo-bag dialog reads it, bags counted
// on top of it as the dialog counts them, saved, and the photo-bag row of the stock totals (F7) read
// from it. The reading only reads the file (its bytes stay) and leaves the six variables in their
// shapes; the bags' value is summed exactly (against the sum of their hundredths made here, with the
// value the file held taken at its shortest digits rounded to hundredths); the lines and the number
// of bags follow the bags; what is saved reads back the same; and the F7 row is the exact sum of the
// bags' value and the start value the saved file holds.
//
// Input: one byte (bit 0: the file is framed as in fuzz_monitor), two bytes (little endian) giving
// the length n of the file, its n bytes, then the bags typed, one a line.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "domain/counting/photobags.h"
#include "domain/stocktake/stocksums.h"
#include "fuzz/support.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

constexpr const char* kNames[] = {"_EAI_1", "_EAI_2", "_EAI_SUM", "_EAI_MENG", "_EAI_S1", "_EAI_S2"};

std::string inputOf(bool framed, const std::string& file, const std::string& bags) {
    const std::string f = framed ? memFileBody(file) : file;
    std::string out(1, char(framed ? 1 : 0));
    out.push_back(char(f.size() & 0xFF));
    out.push_back(char(f.size() >> 8));
    return out + f + bags;
}

void writeSeed(const fs::path& folder, const std::string& name, const std::string& bags) {
    if (!domain::counting::savePhotoBags(startFolder() / "EANFINV.XPF").ok()) fail("cannot save the photo bags");
    const std::string file = readFile(startFolder() / "EANFINV.XPF");
    writeFile(folder / (name + "-file"), inputOf(false, file, bags));
    writeFile(folder / (name + "-body"), inputOf(true, file, bags));
}

void seeds(const fs::path& folder) {
    const std::string bags = "2000000012344\n2999999999999  \n2000000O12344\n1000000012344\n2000000000505\n";
    (void)domain::counting::loadPhotoBags(startFolder() / "NICHTDA.XPF");
    writeSeed(folder, "fresh", bags);
    // A bag of ten cents and a start value of twenty (their sum in doubles is not 0.30).
    domain::counting::countBag("2000000000010");
    memvars().set("_EAI_S2", Value(0.2, 2));
    writeSeed(folder, "start-value", "2000000000020\n");
    for (int i = 0; i < 20; ++i) domain::counting::countBag("20000000" + std::to_string(10 + i) + "125");
    memvars().set("_EAI_S1", Value(3.0, 0));
    memvars().set("_EAI_S2", Value(99999.99, 2));
    writeSeed(folder, "twenty", bags);
    // Values of other shapes and types than the dialog writes: a sum of three decimals, a list of
    // numbers, a text for a date, a start value as text.
    memvars().set("_EAI_SUM", Value(0.125, 3));
    memvars().set("_EAI_1", Value::array({Value(1.0, 0), Value(Bytes(40, 'x')), Value::array()}));
    memvars().set("_EAI_2", Value(Bytes("12.12.2026")));
    memvars().set("_EAI_S2", Value(Bytes("7,50")));
    writeSeed(folder, "odd-shapes", bags);
    domain::counting::erasePhotoBagVariables();
}

// ---- The exact model: amounts in hundredths.

// A double at the digits of its shortest text, rounded half away from zero to hundredths; nothing
// beyond 10^15 (or for what is no finite number).
std::optional<long long> hundredthsOf(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 1e15) return std::nullopt;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return std::nullopt;
    const std::string text(buf, r.ptr);
    const bool negative = text[0] == '-';
    long long whole = 0, cents = 0;
    std::size_t i = negative ? 1 : 0;
    for (; i < text.size() && text[i] != '.'; ++i) whole = whole * 10 + (text[i] - '0');
    int decimals = 0;
    bool up = false;
    if (i < text.size())
        for (++i; i < text.size(); ++i, ++decimals) {
            if (decimals < 2) cents = cents * 10 + (text[i] - '0');
            else if (decimals == 2) up = text[i] >= '5';
        }
    for (; decimals < 2; ++decimals) cents *= 10;
    const long long n = whole * 100 + cents + (up ? 1 : 0);
    return negative ? -n : n;
}

// The double nearest to n hundredths.
double ofHundredths(long long n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", n < 0 ? "-" : "", std::llabs(n) / 100, std::llabs(n) % 100);
    return std::strtod(buf, nullptr);
}

// The same number of hundredths as an exact number.
Decimal decimalOfHundredths(long long n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", n < 0 ? "-" : "", std::llabs(n) / 100, std::llabs(n) % 100);
    return Decimal::ofField(buf, 2);
}

// A bag as the dialog takes it: 13 digits beginning with "2" (blanks after them do not count); its
// value in hundredths, digits 8 to 12.
std::optional<long long> bagOf(std::string_view typed) {
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    if (typed.size() != 13 || typed[0] != '2') return std::nullopt;
    for (const char c : typed)
        if (c < '0' || c > '9') return std::nullopt;
    long long n = 0;
    for (std::size_t i = 7; i < 12; ++i) n = n * 10 + (typed[i] - '0');
    return n;
}

Bytes lineOf(std::string_view typed, long long hundredths) {
    char value[32];
    std::snprintf(value, sizeof value, "%6lld.%02lld", hundredths / 100, hundredths % 100);
    Bytes bag(typed.substr(0, 13));
    return bag + value;
}

// The six variables in their shapes: _EAI_1 exactly 17 texts of at most 22 characters, _EAI_2 a
// date, the others numbers.
void checkShapes(const char* when) {
    const Value lines = memvars().get("_EAI_1");
    if (!lines.isArray() || lines.items().size() != std::size_t(domain::counting::kBagLines))
        fail(std::string("_EAI_1 is not a list of 17 lines ") + when);
    for (const Value& l : lines.items())
        if (!l.isText() || l.text().size() > 22) fail(std::string("a line of _EAI_1 is no line ") + when);
    if (!memvars().get("_EAI_2").isDate()) fail(std::string("_EAI_2 is no date ") + when);
    for (const char* name : {"_EAI_SUM", "_EAI_MENG", "_EAI_S1", "_EAI_S2"})
        if (!memvars().get(name).isNumber()) fail(std::string(name) + " is no number " + when);
}

std::vector<Value> variables() {
    std::vector<Value> v;
    for (const char* name : kNames) v.push_back(memvars().get(name));
    return v;
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    reset();
    domain::counting::erasePhotoBagVariables();
    const std::string_view rest = asText(data + 3, size - 3);
    const std::size_t n = std::min<std::size_t>(data[1] | (data[2] << 8), rest.size());
    const std::string bytes = memFileOf(data[0], rest.substr(0, n));
    const fs::path file = writeFile(startFolder() / "EANFINV.XPF", bytes);
    if (domain::counting::photoBagFile() != file) fail("the photo-bag file is not the one in the start folder");

    // The reading: the file as it was, the variables in their shapes.
    const MemFileResult loaded = domain::counting::loadPhotoBags(file);
    if (readFile(file) != bytes) fail("reading the photo bags changed their file");
    if (!loaded.ok() && loaded.message.empty()) fail("a photo-bag file that does not read, without its reason");
    checkShapes("after reading");

    // Bags counted as the dialog counts them.
    const double sumBefore = memvars().number("_EAI_SUM");
    const double bagsBefore = memvars().number("_EAI_MENG");
    std::optional<long long> hundredths = hundredthsOf(sumBefore);
    double bags = bagsBefore;
    int accepted = 0;
    std::vector<Bytes> lines;
    for (const Value& l : memvars().get("_EAI_1").items()) lines.push_back(l.text());
    std::string_view typed = rest.substr(n);
    for (int taken = 0; !typed.empty() && taken < 40; ++taken) {
        const std::size_t end = std::min(typed.find('\n'), typed.size());
        const std::string_view bag = typed.substr(0, end);
        typed.remove_prefix(std::min(end + 1, typed.size()));
        const std::optional<long long> value = bagOf(bag);
        if ((domain::counting::checkBag(bag) == domain::counting::BagCheck::Accepted) != value.has_value())
            fail("the bag check differs for [" + std::string(bag) + "]");
        if (!value) continue;
        domain::counting::countBag(bag);
        ++accepted;
        if (hundredths) *hundredths += *value;
        bags += 1;
        lines.insert(lines.begin(), lineOf(bag, *value));
        lines.resize(std::size_t(domain::counting::kBagLines));
    }
    checkShapes("after counting");
    // Without a bag the value stays as read; a bag's count takes it in hundredths.
    if (accepted == 0 &&
        !sameContent(memvars().get("_EAI_SUM"), Value(sumBefore, memvars().get("_EAI_SUM").decimals())))
        fail("the bags' value changed without a bag");
    if (accepted > 0 && hundredths && memvars().number("_EAI_SUM") != ofHundredths(*hundredths))
        fail("the bags' value is " + std::to_string(memvars().number("_EAI_SUM")) + ", not " +
             std::to_string(*hundredths) + " hundredths");
    if (!sameContent(memvars().get("_EAI_MENG"), Value(bags, memvars().get("_EAI_MENG").decimals())))
        fail("the number of bags is not what was counted");
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (memvars().get("_EAI_1").items()[i].text() != lines[i])
            fail("line " + std::to_string(i + 1) + " of the bags is [" + memvars().get("_EAI_1").items()[i].text() +
                 "], not [" + lines[i] + "]");

    // Saved and read again: the same; the F7 row from the file, exactly.
    const std::vector<Value> counted = variables();
    const MemFileResult saved = domain::counting::savePhotoBags(file);
    if (!saved.ok()) fail("the photo bags cannot be saved: " + narrowUtf8(saved.message));
    const std::string savedBytes = readFile(file);
    domain::counting::erasePhotoBagVariables();
    if (!domain::counting::loadPhotoBags(file).ok()) fail("the photo bags saved do not read");
    const std::vector<Value> again = variables();
    for (std::size_t i = 0; i < counted.size(); ++i)
        if (!sameContent(counted[i], again[i])) fail(std::string(kNames[i]) + " reads otherwise after it was saved");
    domain::counting::erasePhotoBagVariables();
    const domain::stocktake::PhotoBagValue row = domain::stocktake::photoBagValue(startFolder());
    if (readFile(file) != savedBytes) fail("the F7 row changed the photo-bag file");
    if (!row.status) fail("the F7 row does not read the photo-bag file: " + row.status.text);
    const std::optional<long long> sum = hundredthsOf(counted[2].num()), start = hundredthsOf(counted[5].num());
    // Where both are whole hundredths, the row is their sum, exactly.
    if (sum && start && ofHundredths(*sum) == counted[2].num() && ofHundredths(*start) == counted[5].num() &&
        row.value != decimalOfHundredths(*sum + *start)) {
        char buf[Decimal::kTextSize];
        fail("the F7 row is " + std::string(row.value.text(buf)) + ", not " + std::to_string(*sum + *start) +
             " hundredths");
    }
    domain::counting::erasePhotoBagVariables();
    return 0;
}
