/*
 * Imports article lines from a CSV file into the stocktaking table, and keeps the import's
 * settings as `_XI_*` memory variables. `loadCsvSettings` resets these variables to defaults and
 * then restores them from the settings file. `csvOptions` reads them back as the options the
 * import uses. `previewCsvLine` and `importCsvFile` both read the file line by line, splitting
 * each line with `splitCsvLine` and converting fields with `csvText` and `csvPrice`. The import
 * checks each line before it writes anything, reports faulty lines through the hooks, and stops
 * when a hook declines to go on.
 */
#include "exchange/csvimport.h"

#include <cmath>
#include <system_error>

#include "exchange/wholefile.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/os/linereader.h"

namespace korvan::exchange {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The line's text as the import reads it: a byte-order mark at the start of the file passed over.
std::string_view lineText(const os::LineReader::Line& line) {
    std::string_view t = line.text;
    // Only the first line of the file (offset 0) loses the mark; a later line starting with the
    // same bytes keeps them.
    if (line.offset == 0 && t.starts_with(kBom)) t.remove_prefix(kBom.size());
    return t;
}

bool fitsPrice(double v) {
    // Uses the absolute value, so the limit holds for negative prices too: 9999999.99 passes,
    // 10000000.00 does not.
    return std::fabs(v) <= 9999999.99;
}

Bytes faultText(std::string_view line, const Bytes& description, const fs::path& file) {
    // A blank line gets a message that names only the file; otherwise the first 30 characters of
    // the line are shown, with control characters blanked and no code page conversion.
    if (isEmptyText(line))
        return cp(u8"Fehler bei Datei [") + utf8ToCp850(file.u8string()) + "]" + "\n\n" + cp(u8"brechen Sie den Import ab.") +
               "\n\n";
    return cp(u8"Datensatz  Artikel   [ ") + csvText(left(line, 30), false) + cp(u8" ]  ist fehlerhaft!") + "\n\n" +
           cp(u8"Fehler: ") + description + "   " + cp(u8"überprüfen und korrigieren Sie den Datensatz!") + "\n\n" +
           cp(u8"oder brechen Sie den Import ab.") + "\n\n";
}

// Looks up the field positions by name once per import, so that each record write uses a stored
// position.
struct Fields {
    explicit Fields(db::Table& t)
        : artnum(t.fieldPos("ARTNUM")), artbez(t.fieldPos("ARTBEZ")), tex1(t.fieldPos("TEX1")),
          ekpr(t.fieldPos("EKPR")), preis(t.fieldPos("PREIS")), datum(t.fieldPos("DATUM")),
          wgrupp(t.fieldPos("WGRUPP")), web(t.fieldPos("WEBARTIKEL")), stink(t.fieldPos("STINK")),
          stsatz(t.fieldPos("STSATZ")) {}
    int artnum, artbez, tex1, ekpr, preis, datum, wgrupp, web, stink, stsatz;
};

}  // namespace

// Every variable is erased and set again, so each one that the settings file does not restore
// keeps its default. A column number of 0 means unmapped. If the existence check fails, the file
// counts as absent.
void loadCsvSettings(const fs::path& startFolder) {
    MemvarStore& m = memvars();
    for (const char* name : {"_XI_SOURCE", "_XI_ASTRUC", "_XI_STINK", "_XI_ONLINE", "_XI_STSATZ", "_XI_CSEP", "_XI_WGRUPP"})
        m.erase(name);
    m.set("_XI_SOURCE", Value(space(100)));
    m.set("_XI_ASTRUC", Value::array(Array(10, Value(0))));
    m.set("_XI_STINK", Value(true));
    m.set("_XI_ONLINE", Value(false));
    m.set("_XI_STSATZ", Value(Bytes("1")));
    m.set("_XI_CSEP", Value(Bytes(";  ")));
    m.set("_XI_WGRUPP", Value(space(16)));
    const fs::path file = locateMemFile(startFolder / kCsvSettingsFile);
    std::error_code ec;
    if (fs::exists(file, ec)) restoreMemFile(file, m);
}

bool saveCsvSettings(const fs::path& startFolder) {
    // Writes every memory variable matching `_XI_*` into the located settings file.
    return saveMemFile(locateMemFile(startFolder / kCsvSettingsFile), "_XI_*").ok();
}

CsvOptions csvOptions() {
    const MemvarStore& m = memvars();
    CsvOptions o;
    o.separators = trim(m.text("_XI_CSEP"));
    if (const ArrayRef a = m.array("_XI_ASTRUC"))
        for (std::size_t i = 0; i < 6 && i < a->size(); ++i) {
            // A settings file from elsewhere may hold any number here: one that names no column a
            // line can have maps nothing (and is never converted out of int's range).
            const double n = (*a)[i].num();
            o.columns[i] = n >= 0 && n <= double(kCsvMaxColumns) ? int(n) : 0;
        }
    o.wgrupp = m.text("_XI_WGRUPP");
    o.online = m.logical("_XI_ONLINE");
    o.stink = m.logical("_XI_STINK");
    o.stsatz = m.text("_XI_STSATZ");
    // `overwrite` and `convert` come from `lnew` and `lconv` as they stand; the dialog's
    // `options()` replaces both.
    o.overwrite = lnew;
    o.convert = lconv;
    return o;
}

// Each character listed in `separators` ends a column on its own, and consecutive separators give
// empty columns. For example, "a;;b;" splits into "a", "", "b" and "". A line with no characters
// other than CR and LF gives no columns at all.
std::vector<Bytes> splitCsvLine(std::string_view line, std::string_view separators) {
    std::vector<Bytes> columns;
    Bytes current;
    bool any = false;
    for (char c : line) {
        if (c == '\r' || c == '\n') continue;
        any = true;
        if (separators.find(c) != std::string_view::npos) {
            columns.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // The text after the last separator is the last column, also when it is empty: a spreadsheet
    // writes an empty last cell as a final separator.
    if (any) columns.push_back(std::move(current));
    return columns;
}

// Drops every comma and period, reads the digits as cents and divides by 100. For example, "12,50"
// becomes 1250 and then 12.5, and "1.234,56" becomes 123456 and then 1234.56. Leading blanks and
// one sign are accepted; reading stops at the first non-digit, and text with no digits gives 0.
double csvPrice(std::string_view text) {
    Bytes t;
    t.reserve(text.size());
    for (char c : text)
        if (c != ',' && c != '.') t += c;
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    double v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
    return (negative ? -v : v) / 100.0;
}

Bytes csvText(std::string_view text, bool convert) {
    Bytes out = convert ? ansiToCp850(text) : Bytes(text);
    // Control characters and DEL become blanks, so the text keeps its length.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return out;
}

std::optional<CsvPreview> previewCsvLine(const fs::path& file, int nRec, std::string_view separators) {
    os::LineReader reader(file, kCsvLineCap, os::LineEnds::CrUnlessNone);
    if (!reader.isOpen()) return std::nullopt;
    CsvPreview p;
    p.size = reader.size();
    p.line = 1;
    os::LineReader::Line line;
    Bytes last;
    int n = 0;
    while (n < std::max(nRec, 1) && reader.next(line)) {
        ++n;
        last.assign(lineText(line));
    }
    p.line = std::max(n, 1);
    p.columns = splitCsvLine(last, separators);
    // Columns beyond `kCsvMaxColumns` are cut off here.
    if (p.columns.size() > kCsvMaxColumns) p.columns.resize(kCsvMaxColumns);
    return p;
}

CsvImportResult importCsvFile(db::Table& iv, const fs::path& file, const CsvOptions& o, std::size_t usableColumns,
                              Date today, const CsvImportHooks& hooks) {
    CsvImportResult result;
    WholeFile whole(iv);
    // The seeks on the padded key below run on order 1.
    iv.setOrder(1);
    os::LineReader reader(file, kCsvLineCap, os::LineEnds::CrUnlessNone);
    if (reader.isOpen()) {
        result.opened = true;
        const Fields f(iv);
        // A column number counts only from 1 up to `usableColumns`, the column count of the
        // previewed line.
        auto usable = [&](int k) { return k > 0 && std::size_t(k) <= usableColumns; };
        const double stsatz = val(o.stsatz).num();
        // Blank lines are held back. When a later non-blank line arrives, each held line is
        // counted and reported as faulty; blank lines at the end of the file are never reported.
        std::vector<std::pair<uint32_t, Bytes>> blankLines;  // reported once a further line follows
        uint32_t lineNo = 0;

        auto faulty = [&](uint32_t number, std::string_view text, const Bytes& description) {
            ++result.faulty;
            // Without a hook, the line is counted as faulty and the import goes on.
            if (!hooks.faultyLine) return true;
            const bool goOn = hooks.faultyLine(faultText(text, description, file),
                                               ltrim(str(number, 10)) + cp(u8". Fehler bei Invenur neu"));
            if (!goOn) result.cancelled = true;
            return goOn;
        };

        os::LineReader::Line line;
        while (reader.next(line)) {
            ++lineNo;
            if (hooks.line) hooks.line(lineNo, line.next, reader.size());
            const std::string_view text = lineText(line);
            const std::vector<Bytes> d = splitCsvLine(text, o.separators);
            // True only when the key column is mapped and this line has that many columns.
            const bool keyReadable = usable(o.columns[0]) && std::size_t(o.columns[0]) <= d.size();
            if (!line.tooLong && isEmptyText(text) && !keyReadable) {
                // A blank line: faulty in the middle of the file, passed over at its end.
                if (usable(o.columns[0])) blankLines.emplace_back(lineNo, Bytes(text));
                continue;
            }
            bool stop = false;
            for (const auto& [number, blank] : blankLines) {
                ++result.lines;
                if (!faulty(number, blank, cp(u8"Feld ") + std::to_string(o.columns[0]) + cp(u8" fehlt"))) {
                    stop = true;
                    break;
                }
            }
            blankLines.clear();
            if (stop) break;
            ++result.lines;
            if (line.tooLong) {
                if (!faulty(lineNo, text, cp(u8"Zeile länger als ") + std::to_string(kCsvLineCap) + cp(u8" Zeichen")))
                    break;
                continue;
            }
            // With no usable key column, every non-blank line is skipped.
            if (!usable(o.columns[0])) {
                ++result.skipped;
                continue;
            }
            if (!keyReadable) {
                if (!faulty(lineNo, text, cp(u8"Feld ") + std::to_string(o.columns[0]) + cp(u8" fehlt"))) break;
                continue;
            }
            const Bytes key = csvText(d[std::size_t(o.columns[0]) - 1], o.convert);
            // An empty key skips the line without calling it faulty.
            if (isEmptyText(key)) {
                ++result.skipped;
                continue;
            }

            // Every mapped column of the line is checked before anything is written.
            Bytes problem;
            // The loop starts at 1 because the key was checked above; columns 3 and 4 are the two
            // prices. It stops at the first problem found.
            for (int i = 1; i < 6 && problem.empty(); ++i) {
                const int k = o.columns[i];
                if (!usable(k)) continue;
                if (std::size_t(k) > d.size())
                    problem = cp(u8"Feld ") + std::to_string(k) + cp(u8" fehlt");
                else if ((i == 3 || i == 4) && !fitsPrice(csvPrice(d[std::size_t(k) - 1])))
                    problem = cp(u8"Preis [") + csvText(d[std::size_t(k) - 1], false) + cp(u8"] zu groß");
            }
            if (!problem.empty()) {
                if (!faulty(lineNo, text, problem)) break;
                continue;
            }

            // The key is padded to 20 characters for the seek. A found record is left unchanged
            // unless overwrite is on.
            if (iv.seek(padr(key, 20))) {
                if (!o.overwrite) {
                    ++result.kept;
                    continue;
                }
                ++result.rewritten;
            } else {
                iv.appendBlank();
                ++result.appended;
            }
            auto column = [&](int k) { return csvText(d[std::size_t(k) - 1], o.convert); };
            iv.putText(f.artnum, key);
            if (usable(o.columns[1])) iv.putText(f.artbez, column(o.columns[1]));
            if (usable(o.columns[2])) iv.putText(f.tex1, column(o.columns[2]));
            if (usable(o.columns[3])) iv.putNum(f.ekpr, csvPrice(d[std::size_t(o.columns[3]) - 1]));
            if (usable(o.columns[4])) iv.putNum(f.preis, csvPrice(d[std::size_t(o.columns[4]) - 1]));
            // Today's date is written on both appended and rewritten records.
            iv.put(f.datum, Value(today));
            Bytes group = usable(o.columns[5]) ? column(o.columns[5]) : Bytes();
            // Falls back to the default group when the group column is unmapped or blank.
            iv.putText(f.wgrupp, isEmptyText(group) ? o.wgrupp : group);
            iv.put(f.web, Value(o.online));
            iv.put(f.stink, Value(o.stink));
            iv.putNum(f.stsatz, stsatz);
        }
        // A read failure after the file opened turns `opened` back to false.
        result.opened = !reader.failed();
    }
    // Commits, restores the table state and returns to order 1 at the top, also when the file
    // never opened.
    iv.commit();
    whole.restore();
    iv.setOrder(1);
    iv.goTop();
    return result;
}

}  // namespace korvan::exchange
