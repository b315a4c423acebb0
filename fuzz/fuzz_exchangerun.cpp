// The exchange import as the exchange dialog runs it: the preview of the chosen file (its size,
// its header, an earlier import of it), then the import as one whole step into the stocktaking file
// of the data folder (added to its records, or as a new stocktaking), then the preview once more.
// Each figure is held against a model of the file's lines made here (a plain split of its bytes):
// - the preview shows the size and the first line's first two fields, and an earlier import where
//   an article number of the file is the export's key;
// - a refused import (not text) leaves the stocktaking file and its orders byte for byte and marks
//   nothing;
// - an import reads the lines the split finds (up to a Cancel, without a line that begins within
//   the last ten bytes), takes only lines of at least 17 fields, leaves the records it found as they
//   were but for their counts, and adds exactly the counts of the lines it took to their articles
//   (IVSTK, IVkor, izaeh summed in hundredths per article number, where each count of its lines has
//   no more decimals than its field); every record it adds, the header record of line 1 and one
//   per article of a line that no record held before, holds in each of its fields what the line
//   carries for it (texts padded or cut to the field's width, numbers to the field's decimals, "T"
//   alone true, the date of the eight digits, an optional field only where the line has it, the
//   header's description with its suffix and time) and every field the line does not carry is
//   empty; its mark says the day; the file itself keeps its bytes; a header record it made is found
//   by the next preview.
//
// Input: two bytes, then the exchange file. Byte 0: bit 0 a new stocktaking (else added), bit 1 the
// file's first line, then record lines as filler, then the rest begins byte 1 bytes before the line
// reader's block edge at 64 KiB, bit 2 the first faulty line is answered with Cancel.

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/exchange/exchangefile.h"
#include "domain/exchange/exchangerun.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/support.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/os/textfile.h"
#include "platform/table/workarea.h"

using namespace korvan;
using namespace korvan::fuzz;
namespace ex = domain::exchange;

namespace {

const ex::Moment kWhen{makeDate(2026, 12, 12), 23, 30};

// ---- The plain split of the file: CR ends a line (a LF right after it belongs to it) in a file
// that holds a CR, else LF does.

struct Line {
    std::string_view text;  // without its end, at most the import's cap
    std::size_t offset = 0;
};

std::vector<Line> plainLines(std::string_view b) {
    const char end = b.find('\r') != std::string_view::npos ? '\r' : '\n';
    std::vector<Line> lines;
    for (std::size_t i = 0; i < b.size();) {
        std::size_t j = b.find(end, i);
        if (j == std::string_view::npos) j = b.size();
        lines.push_back({b.substr(i, std::min(j - i, ex::kLineCap)), i});
        i = j + 1;
        if (end == '\r' && j < b.size() && i < b.size() && b[i] == '\n') ++i;
    }
    return lines;
}

// The fields of a line: the text before each ";", CR and LF dropped.
std::vector<std::string> fieldsOf(std::string_view line) {
    std::vector<std::string> fields;
    std::string current;
    for (const char c : line) {
        if (c == '\r' || c == '\n') continue;
        if (c == ';') {
            fields.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    return fields;
}

// A count as a line writes it (blanks, a sign, digits with one point) in units of 10^-decimals;
// nothing when it has more decimals than that, or is no number (an empty field is 0).
std::optional<long long> unitsOf(std::string_view s, int decimals) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return 0;
    const bool negative = s[0] == '-';
    if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
    long long n = 0;
    int after = -1, digits = 0;
    for (const char c : s) {
        if (c == '.' && after < 0) {
            after = 0;
        } else if (c >= '0' && c <= '9') {
            if (after >= 0 && ++after > decimals) {
                if (c != '0') return std::nullopt;
                continue;
            }
            if (++digits > 15) return std::nullopt;
            n = n * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    for (int i = std::max(after, 0); i < decimals; ++i) n *= 10;
    return negative ? -n : n;
}

// A numeric field's text in units of 10^-decimals.
long long fieldUnits(std::string_view raw, int decimals) { return unitsOf(raw, decimals).value_or(0); }

struct Sums {
    long long ivstk = 0, ivkor = 0, izaeh = 0;  // hundredths, hundredths, counts
    bool operator==(const Sums&) const = default;
    Sums& operator+=(const Sums& o) {
        ivstk += o.ivstk;
        ivkor += o.ivkor;
        izaeh += o.izaeh;
        return *this;
    }
};

std::string shown(const Sums& s) {
    return std::to_string(s.ivstk) + "/" + std::to_string(s.ivkor) + "/" + std::to_string(s.izaeh);
}

// The counts of the records by article number (the field's 20 bytes).
using ArticleSums = std::map<std::string, Sums>;

ArticleSums sumsOf(db::Table& t) {
    ArticleSums s;
    const int artnum = t.fieldPos("ARTNUM"), ivstk = t.fieldPos("IVSTK"), ivkor = t.fieldPos("IVKOR"),
              izaeh = t.fieldPos("IZAEH");
    for (uint32_t r = 1; r <= t.recCount(); ++r) {
        t.goTo(r);
        s[std::string(t.raw(artnum))] +=
            Sums{fieldUnits(t.raw(ivstk), 2), fieldUnits(t.raw(ivkor), 2), fieldUnits(t.raw(izaeh), 0)};
    }
    return s;
}

// The records as they are but for their counts.
std::vector<std::string> recordsButCounts(db::Table& t) {
    std::vector<std::string> records;
    const int ivstk = t.fieldPos("IVSTK"), ivkor = t.fieldPos("IVKOR"), izaeh = t.fieldPos("IZAEH");
    for (uint32_t r = 1; r <= t.recCount(); ++r) {
        t.goTo(r);
        std::string bytes(1, t.deleted() ? '*' : ' ');
        for (int pos = 1; pos <= t.fieldCount(); ++pos)
            if (pos != ivstk && pos != ivkor && pos != izaeh) bytes += t.raw(pos);
        records.push_back(bytes);
    }
    return records;
}

// ---- The records an import adds, field by field, against the line that made each of them.

// A number as the import reads it: blanks around it, a sign, digits with at most one point (an
// empty field is 0); nothing for any other text.
std::optional<long double> valueOf(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return 0.0L;
    const bool negative = s[0] == '-';
    if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
    long double v = 0, scale = 1;
    bool point = false, digit = false;
    for (const char c : s) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (point) scale /= 10;
            v = point ? v + (c - '0') * scale : v * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    return negative ? -v : v;
}

// What one field of an added record must hold: a text (padded or cut to the width), a number
// (within half a unit of the field's last decimal), a logical, a date's eight digits, or nothing.
struct Want {
    enum class Kind { Text, Number, Logical, Date, Empty, Any } kind = Kind::Empty;
    std::string text;
    long double number = 0;
    bool logical = false;
};

Want text(std::string_view t) { return {Want::Kind::Text, std::string(t)}; }
Want numeric(std::string_view t) { return {Want::Kind::Number, "", valueOf(t).value_or(0)}; }
Want logical(bool b) { return {Want::Kind::Logical, "", 0, b}; }

std::string_view nth(const std::vector<std::string>& f, std::size_t n) {
    return n <= f.size() ? std::string_view(f[n - 1]) : std::string_view();
}

// The fields an article's line carries into the record it makes, by field name; the counts are
// left to the sums (a later line of the article adds to them).
std::map<std::string, Want> articleModel(const std::vector<std::string>& f) {
    std::map<std::string, Want> m = {
        {"ARTNUM", text(nth(f, 1))},
        {"ARTBEZ", text(nth(f, 2))},
        {"EANCD2", text(nth(f, 3))},
        {"EKPR", numeric(nth(f, 4))},
        {"PREIS", numeric(nth(f, 5))},
        {"STINK", logical(nth(f, 6) == "T")},
        {"STSATZ", numeric(nth(f, 7))},
        {"SUCHCOD", text(nth(f, 8))},
        {"WGRUPP", text(nth(f, 10))},
        {"IVNEU", text(nth(f, 14))},
        {"IVART", text(nth(f, 15))},
        {"LAORT", numeric(nth(f, 16))},
        {"MIDLEK", numeric(nth(f, 17))},
        {"ZUGA", numeric(nth(f, 18))},
        {"ABGA", numeric(nth(f, 19))},
        {"IBILD1", text(nth(f, 20))},
        {"WEBARTIKEL", logical(nth(f, 21) == "T")},
        {"IVSTK", {Want::Kind::Any}},
        {"IVKOR", {Want::Kind::Any}},
        {"IZAEH", {Want::Kind::Any}},
    };
    const std::string_view date = nth(f, 9);
    if (!isEmptyText(date)) m["DATUM"] = {Want::Kind::Date, std::string(date)};
    return m;
}

// The header record: the export key, the description with " neu" or " addiert" and the time (every
// "Export" in it then "Import"), the export's date; nothing else but counts a later line adds.
std::map<std::string, Want> headerModel(const std::vector<std::string>& f, bool anew) {
    std::string description = std::string(nth(f, 2)) + (anew ? " neu " : " addiert ") + "23:30";
    for (std::size_t at = description.find("Export"); at != std::string::npos; at = description.find("Export", at))
        description.replace(at, 6, "Import");
    std::map<std::string, Want> m = {{"ARTNUM", text(nth(f, 1))},
                                     {"ARTBEZ", text(description)},
                                     {"IVSTK", {Want::Kind::Any}},
                                     {"IVKOR", {Want::Kind::Any}},
                                     {"IZAEH", {Want::Kind::Any}}};
    const std::string_view date = nth(f, 9);
    if (!isEmptyText(date)) m["DATUM"] = {Want::Kind::Date, std::string(date)};
    return m;
}

// What is wrong with the raw bytes of a field of this type, width and decimals against what it must
// hold; empty when nothing is.
std::string wrongField(std::string_view raw, char type, int decimals, const Want& want) {
    const bool blank = isEmptyText(raw);
    switch (want.kind) {
    case Want::Kind::Any: return "";
    case Want::Kind::Text: {
        std::string padded = want.text.substr(0, raw.size());
        padded.resize(raw.size(), ' ');
        return raw == padded ? "" : "not [" + padded + "]";
    }
    case Want::Kind::Number: {
        const std::optional<long double> v = valueOf(raw);
        long double half = 0.5L;
        for (int i = 0; i < decimals; ++i) half /= 10;
        const long double diff = v ? (*v > want.number ? *v - want.number : want.number - *v) : 1e30L;
        return diff <= half * (1 + 1e-9L) ? "" : "not the number " + std::to_string(double(want.number));
    }
    case Want::Kind::Logical:
        if (raw == "T") return want.logical ? "" : "true, not false";
        return !want.logical && (raw == "F" || blank) ? "" : want.logical ? "not true" : "not false";
    case Want::Kind::Date: return raw == want.text ? "" : "not the date " + want.text;
    case Want::Kind::Empty:
        if (blank) return "";
        if (type == 'N') return valueOf(raw).value_or(1) == 0 ? "" : "not empty";
        if (type == 'L') return raw == "F" ? "" : "not empty";
        return "not empty";
    }
    return "";
}

void checkAdded(db::Table& iv, uint32_t recno, const std::map<std::string, Want>& model, std::size_t line) {
    iv.goTo(recno);
    for (int pos = 1; pos <= iv.fieldCount(); ++pos) {
        const db::FieldInfo& field = iv.field(pos);
        const auto w = model.find(field.name);
        const std::string wrong =
            wrongField(iv.raw(pos), field.type, field.decimals, w == model.end() ? Want{} : w->second);
        if (!wrong.empty())
            fail("record " + std::to_string(recno) + " that line " + std::to_string(line) + " added holds " +
                 field.name + " [" + std::string(iv.raw(pos)) + "], " + wrong);
    }
}

std::vector<std::pair<fs::path, std::string>> stocktakingFiles() {
    std::vector<std::pair<fs::path, std::string>> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataFolder(), ec)) files.emplace_back(e.path(), readFile(e.path()));
    std::sort(files.begin(), files.end());
    return files;
}

// The file the input makes: as it is, or its first line, filler lines, and the rest from just
// before the line reader's block edge.
std::string fileOf(std::string_view text, bool padded, std::size_t before) {
    if (!padded) return std::string(text);
    const std::size_t first = text.find_first_of("\r\n");
    if (first == std::string_view::npos) return std::string(text);
    const bool cr = text.find('\r') != std::string_view::npos;
    std::size_t head = first + 1;
    if (cr && text[first] == '\r' && head < text.size() && text[head] == '\n') ++head;
    std::string out(text.substr(0, head));
    const std::string end = cr ? "\r\n" : "\n";
    const std::string filler = "0815;Artikel 0815;;0.00;1.50;F;1;;;;0.01;0.00;1;;;0;0.00;0.00;0.00;;F;";
    if (out.size() + filler.size() + end.size() + before < kLineBlock)
        out += linesUpTo(filler, end, kLineBlock - before - out.size());
    return out + std::string(text.substr(head));
}

void seeds(const fs::path& folder) {
    if (!openStocktakingFile()) fail("cannot open the stocktaking file");
    db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
    const fs::path file = dataFolder() / "ZELVANOR.INV";
    if (!ex::writeExchangeFile(iv, file, false, "001", kWhen).status.ok()) fail("cannot write an exchange file");
    const std::string exported = readFile(file);
    writeFile(folder / "added", std::string("\0\0", 2) + exported);
    writeFile(folder / "new", std::string("\1\0", 2) + exported);
    writeFile(folder / "added-padded", std::string("\2\1", 2) + exported);
    writeFile(folder / "new-padded-cancel", std::string("\7\2", 2) + exported);
    // Counts of three decimals, a short line, a key that is an article number, LF line ends.
    const std::size_t second = exported.find('\r') + 1;
    writeFile(folder / "faulty-lines",
              std::string("\2\0", 2) + exported.substr(0, second) +
                  "4711;x;;;;F;1;;;;1.005;0.00;1;;;0;0.00;\r0815;kurz;\r4711;;;;;F;1;;;;2.50;0.25;2;;;0;0.00;\r");
    writeFile(folder / "key-is-an-article",
              std::string("\0\0", 2) + "4711;Export von 002;;;;;;;20261212;;\r" + exported.substr(second));
    // Not text: a picture's header and control bytes, with line ends.
    std::string picture = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 64; ++i) picture += std::string{char(i % 9 + 1), char(0x10 + i % 12), ';', '\r'};
    writeFile(folder / "not-text", std::string("\0\0", 2) + picture);
    std::string lf = exported;
    std::replace(lf.begin(), lf.end(), '\r', '\n');
    writeFile(folder / "lf-padded", std::string("\2\3", 2) + lf);
    db::closeAll();
}

uint32_t numberOfTitle(const Bytes& title) {
    uint32_t n = 0;
    for (const char c : title) {
        if (c < '0' || c > '9') break;
        n = n * 10 + uint32_t(c - '0');
    }
    return n;
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    const bool anew = data[0] & 1, cancel = data[0] & 4;
    const std::string bytes = fileOf(asText(data + 2, size - 2), data[0] & 2, data[1]);
    fs::create_directories(startFolder() / "IMPORT");
    const fs::path file = writeFile(startFolder() / "IMPORT" / "ZELVANOR.INV", bytes);
    const fs::path mark = startFolder() / "IMPORT" / "ZELVANOR.INI";
    const std::vector<Line> lines = plainLines(bytes);
    try {
        db::Table& before = db::area(domain::stocktake::kStocktakingArea);
        const ArticleSums had = anew ? ArticleSums{} : sumsOf(before);
        const std::vector<std::string> records = recordsButCounts(before);
        std::vector<Bytes> numbers;
        for (uint32_t r = 1; r <= before.recCount(); ++r) {
            before.goTo(r);
            numbers.push_back(before.get("ARTNUM").text());
        }
        const auto files = stocktakingFiles();

        // The preview: size, header fields, an earlier import of the export's key.
        const std::vector<std::string> header = lines.empty() ? std::vector<std::string>() : fieldsOf(lines[0].text);
        const Bytes key = header.empty() ? Bytes() : Bytes(header[0]);
        const std::optional<ex::ImportPreview> preview = ex::previewImport(file);
        if (!preview) fail("the preview does not find the file");
        if (preview->size != bytes.size()) fail("the preview's size is not the file's");
        if (preview->header.key != key || preview->header.description != (header.size() > 1 ? header[1] : Bytes()))
            fail("the preview's header is not the file's first line");
        const bool known =
            !isEmptyText(key) && std::find(numbers.begin(), numbers.end(), padr(key, 20)) != numbers.end();
        if (preview->earlier.has_value() != known) fail("the preview's earlier import is not what the file holds");

        // The import.
        std::vector<uint32_t> reached, faulty;
        ex::ExchangeImportHooks hooks;
        hooks.reading.line = [&reached](uint32_t n) {
            if (reached.empty() || reached.back() < n) reached.push_back(n);
        };
        hooks.reading.faultyLine = [&](const Bytes& text, const Bytes& title) {
            if (text.empty()) fail("a faulty line without its text");
            faulty.push_back(numberOfTitle(title));
            return !cancel;
        };
        const ex::ExchangeImport run =
            ex::importIntoStocktaking(file, anew, startFolder(), dataFolder(), hooks, [] { return kWhen; });
        if (readFile(file) != bytes) fail("the import changed the file it read");
        if (!db::used(domain::stocktake::kStocktakingArea)) fail("the stocktaking file is not open after the import");
        db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
        if (run.outcome != ex::ImportOutcome::Imported) {
            if (run.status.ok() || run.status.text.empty()) fail("an import not made without its reason");
            if (run.outcome == ex::ImportOutcome::NotRead && os::textKind(bytes).text)
                fail("a text file is refused: " + run.status.text);
            if (stocktakingFiles() != files) fail("an import not made changed the stocktaking file");
            std::error_code ec;
            if (fs::exists(mark, ec)) fail("an import not made marked the file");
        } else {
            if (!os::textKind(bytes).text) fail("a file that is not text was imported");
            // The lines read: those of the split, up to a Cancel, without one in the last ten bytes.
            std::size_t read = 0;
            while (read < lines.size() && (read == 0 || lines[read].offset + 10 < bytes.size())) ++read;
            const std::size_t last = reached.empty() ? 0 : reached.back();
            // A Cancel ends the reading at its faulty line (a blank one is told at the line after it).
            const bool cancelled = cancel && !faulty.empty();
            if (cancelled ? (last < faulty[0] || last > read) : (last != read || reached.size() != read))
                fail("the import read " + std::to_string(last) + " lines, the file has " + std::to_string(read) +
                     " to read");
            const std::size_t taken = cancelled ? faulty[0] - 1 : read;
            // The counts the lines it took add, article by article; and the records it adds: the
            // header record of line 1, and one per line of an article no record held before, in
            // the order of their lines, each as its line says.
            ArticleSums want = had;
            std::set<std::string> inexact;  // a count of more decimals than its field: rounded by the count module
            std::set<std::string> held;
            if (!anew)
                for (const Bytes& number : numbers) held.insert(std::string(number));
            uint32_t recno = anew ? 0 : uint32_t(records.size());
            for (uint32_t n = 1; n <= taken; ++n) {
                if (std::find(faulty.begin(), faulty.end(), n) != faulty.end()) continue;
                const std::vector<std::string> f = fieldsOf(lines[n - 1].text);
                if (f.empty() || isEmptyText(f[0])) continue;
                const std::string article = padr(left(f[0], 20), 20);
                if (n > 1) {
                    if (f.size() < 17)
                        fail("line " + std::to_string(n) + " of " + std::to_string(f.size()) + " fields was taken");
                    const auto ivstk = unitsOf(f[10], 2), ivkor = unitsOf(f[11], 2), izaeh = unitsOf(f[12], 0);
                    if (!ivstk || !ivkor || !izaeh) inexact.insert(article);
                    else want[article] += Sums{*ivstk, *ivkor, *izaeh};
                    if (held.count(article)) continue;
                }
                held.insert(article);
                if (++recno > iv.recCount())
                    fail("line " + std::to_string(n) + " added no record; the file holds " +
                         std::to_string(iv.recCount()));
                checkAdded(iv, recno, n == 1 ? headerModel(f, anew) : articleModel(f), n);
            }
            if (recno != iv.recCount())
                fail("the import added " + std::to_string(iv.recCount() - (anew ? 0 : records.size())) +
                     " records, its lines make " + std::to_string(recno - (anew ? 0 : records.size())));
            const ArticleSums got = sumsOf(iv);
            for (const ArticleSums* sums : {static_cast<const ArticleSums*>(&want), &got})
                for (const auto& [article, counts] : *sums) {
                    if (inexact.count(article)) continue;
                    const auto w = want.find(article);
                    const auto g = got.find(article);
                    const Sums expected = w == want.end() ? Sums{} : w->second;
                    const Sums found = g == got.end() ? Sums{} : g->second;
                    if (!(found == expected))
                        fail("the counts of article [" + article + "] after the import are " + shown(found) + ", not " +
                             shown(expected));
                }
            if (!anew) {
                if (iv.recCount() != records.size() + run.read.created)
                    fail("the import made other records than it says");
                const std::vector<std::string> now = recordsButCounts(iv);
                if (!std::equal(records.begin(), records.end(), now.begin()))
                    fail("the import changed a record it found otherwise than in its counts");
            } else if (iv.recCount() != run.read.created) {
                fail("the new stocktaking holds other records than the import made");
            }
            if (run.marked && readFile(mark) != cp(u8" !!importiert am ") + dtoc(kWhen.date) + "!!")
                fail("the mark does not say the day of the import");
            // The header record it made is the earlier import of the file.
            const std::optional<ex::ImportPreview> again = ex::previewImport(file);
            const bool headerTaken = !isEmptyText(key) && (faulty.empty() || faulty[0] != 1);
            if (headerTaken && run.read.created > 0 && (!again || !again->earlier))
                fail("the next preview does not find the import made");
        }
    } catch (const BreakException&) {
    }
    restoreKeptStocktakingFile();
    return 0;
}
