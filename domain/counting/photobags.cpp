// Photo-bag counting: the six _EAI variables and their file.
#include "domain/counting/photobags.h"

#include <algorithm>

#include "domain/common/common.h"
#include "domain/stocktake/stocksums.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/text.h"

namespace korvan::domain::counting {

namespace {

constexpr std::string_view kNames[] = {"_EAI_1", "_EAI_2", "_EAI_SUM", "_EAI_MENG", "_EAI_S1", "_EAI_S2"};
// The length of a line bagLine builds, 13 for the number and 9 for the value; restored texts are
// cut to it.
constexpr std::size_t kLineLength = 22;

Value freshList(const char* line) {
    Array lines;
    for (int i = 0; i < kBagLines; ++i) lines.push_back(Value(line));
    return Value::array(std::move(lines));
}

}  // namespace

std::filesystem::path photoBagFile() { return locateMemFile(common::startFolder() / "EANFINV.XPF"); }

// Restored lines are kept in order up to 17; each text is cut to kLineLength, anything else
// becomes "-", and a short or missing list is filled with "-": a restored list of 5 texts gets 12
// "-" after them.
void normalisePhotoBags() {
    MemvarStore& m = memvars();
    const Value list = m.get("_EAI_1");
    Array lines;
    if (list.isArray())
        for (const Value& v : list.items()) {
            if (int(lines.size()) == kBagLines) break;
            lines.push_back(v.isText() ? Value(v.text().substr(0, kLineLength)) : Value("-"));
        }
    while (int(lines.size()) < kBagLines) lines.push_back(Value("-"));
    m.set("_EAI_1", Value::array(std::move(lines)));
    if (!m.get("_EAI_2").isDate()) m.set("_EAI_2", Value(today()));
    // A missing or non-number total becomes 0, with no decimals for the quantities _EAI_MENG and
    // _EAI_S1 and 2 for the values, the same as resetPhotoBags gives them.
    for (const char* name : {"_EAI_SUM", "_EAI_MENG", "_EAI_S1", "_EAI_S2"}) {
        const Value v = m.get(name);
        if (!v.isNumber())
            m.set(name,
                  Value(0.0, std::string_view(name) == "_EAI_MENG" || std::string_view(name) == "_EAI_S1" ? 0 : 2));
    }
}

namespace {

// Empty bag lines filled with fill, today's date and the totals at zero.
void resetPhotoBags(const char* fill) {
    MemvarStore& m = memvars();
    m.set("_EAI_1", freshList(fill));
    m.set("_EAI_2", Value(today()));
    m.set("_EAI_SUM", Value(0.0, 2));
    m.set("_EAI_MENG", Value(0.0, 0));
    m.set("_EAI_S1", Value(0.0, 0));
    m.set("_EAI_S2", Value(0.0, 2));
}

}  // namespace

MemFileResult loadPhotoBags(const std::filesystem::path& file) {
    // The reset comes first so that all six variables exist with start values whether the file is
    // missing or its restore fails; whatever the file restores then replaces them.
    resetPhotoBags("-");
    MemFileResult result;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) result = restoreMemFile(file);
    else result.status = MemFileResult::Status::NotFound;
    normalisePhotoBags();
    return result;
}

MemFileResult savePhotoBags(const std::filesystem::path& file) { return saveMemFile(file, "_EAI*"); }

void erasePhotoBagVariables() {
    for (std::string_view name : kNames) memvars().erase(name);
}

BagCheck checkBag(std::string_view text) {
    const Bytes bag = trim(text);
    if (bag.empty()) return BagCheck::Empty;
    if (bag.size() != 13 || bag[0] != '2') return BagCheck::Refused;
    if (!std::all_of(bag.begin(), bag.end(), [](char c) { return c >= '0' && c <= '9'; })) return BagCheck::Refused;
    return BagCheck::Accepted;
}

// Digits 8 to 12 are the characters at offsets 7 to 11; for 2000000123456 they read 12345, so the
// bag is worth 123.45. A text shorter than 12 carries no value.
double bagValue(std::string_view bag) {
    if (bag.size() < 12) return 0;
    return val(bag.substr(7, 5)).num() / 100;
}

// For 2000000123456 and 123.45 the line is the 13 digits followed by "   123.45", 22 characters in
// all.
Bytes bagLine(std::string_view bag, double value) { return padr(Bytes(bag), 13) + str(value, 9, 2); }

void countBag(std::string_view bagText) {
    MemvarStore& m = memvars();
    const Bytes bag = trim(bagText);
    const double value = bagValue(bag);
    // The bags' value summed exactly in hundredths (as a double only where it is kept).
    const Decimal sum = Decimal::ofDouble(m.number("_EAI_SUM"), 2) + Decimal::ofDouble(value, 2);
    m.set("_EAI_SUM", Value(sum.toDouble(), 2));
    m.set("_EAI_MENG", Value(m.number("_EAI_MENG") + 1, 0));
    // The new line goes first, then the old ones until 17 lines are reached, so once the list is
    // full its last line drops off.
    Array lines;
    lines.push_back(Value(bagLine(bag, value)));
    if (const Value list = m.get("_EAI_1"); list.isArray())
        for (const Value& v : list.items())
            if (int(lines.size()) < kBagLines) lines.push_back(v);
    m.set("_EAI_1", Value::array(std::move(lines)));
    m.set("_EAI_2", Value(today()));
}

// Unlike loading, which fills with "-", clearing leaves the lines empty.
void clearPhotoBags() { resetPhotoBags(""); }

Value shownBagValue() { return Value(stocktake::photoBagSum(memvars()).rounded(2).toDouble(), 2); }

}  // namespace korvan::domain::counting
