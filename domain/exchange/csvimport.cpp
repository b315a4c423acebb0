#include "domain/exchange/csvimport.h"

#include <cmath>
#include <deque>
#include <system_error>

#include "domain/exchange/linerun.h"
#include "domain/exchange/wholefile.h"
#include "domain/pool/tablecalls.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/os/linereader.h"
#include "platform/os/textfile.h"
#include "platform/table/workarea.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::exchange {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Where a line leaves the cell it is in, for the quoted-cell rule.
enum class Cell {
    Start,   // at the start of a cell
    Plain,   // in a cell that did not begin with a quote, or after the quote that closed one
    Quoted,  // in a quoted cell
    Quote,   // on a quote in a quoted cell: it closes the cell, or a second one follows ("")
};

// Scans text from the state at. A quote that closes a cell is followed by a separator or the line
// end in what a spreadsheet writes; a closing quote followed by anything else sets strayQuote.
Cell scanCells(Cell at, std::string_view text, std::string_view separators, bool& strayQuote) {
    for (char c : text) {
        const bool separator = separators.find(c) != std::string_view::npos;
        switch (at) {
        case Cell::Start: at = separator ? Cell::Start : c == '"' ? Cell::Quoted : Cell::Plain; break;
        case Cell::Plain: at = separator ? Cell::Start : Cell::Plain; break;
        case Cell::Quoted: at = c == '"' ? Cell::Quote : Cell::Quoted; break;
        case Cell::Quote:
            if (c == '"') {
                at = Cell::Quoted;
            } else if (separator) {
                at = Cell::Start;
            } else {
                strayQuote = true;
                at = Cell::Plain;
            }
            break;
        }
    }
    return at;
}

// The records of a CSV file: its lines, a line that ends inside a quoted cell joined with the lines
// that follow up to the one that closes the cell (csvimport.h). The lines read ahead for a cell
// that is never closed (the file ends, kCsvLineCap bytes, a quote followed by other text than a
// separator or the line end) are kept and read again as records of their own.
class CsvRecords : public LineSource {
public:
    struct Record {
        Bytes text;            // without the byte-order mark; the line ends inside a cell as LF
        uint64_t next = 0;     // byte offset after the record
        bool tooLong = false;  // a line of it had more than kCsvLineCap bytes
    };

    CsvRecords(const fs::path& file, std::string_view separators)
        : reader_(file, kCsvLineCap, os::LineEnds::CrUnlessNone), separators_(separators) {}

    bool isOpen() const { return reader_.isOpen(); }
    uint64_t size() const { return reader_.size(); }
    bool failed() const { return reader_.failed(); }
    // The file begins with a UTF-8 byte-order mark (known once the first record was read).
    bool utf8() const { return utf8_; }

    bool next(SourceLine& line) override {
        if (!next(record_)) return false;
        line.text = record_.text;
        line.next = record_.next;
        line.tooLong = record_.tooLong;
        return true;
    }

    bool next(Record& r) {
        if (!pending_.empty()) {
            line_ = std::move(pending_.front());
            pending_.pop_front();
        } else if (!reader_.next(line_)) {
            return false;
        }
        std::string_view text = line_.text;
        if (line_.offset == 0 && text.starts_with(kBom)) {
            text.remove_prefix(kBom.size());
            utf8_ = true;
        }
        r.text.assign(text);
        r.next = line_.next;
        r.tooLong = line_.tooLong;
        bool strayQuote = false;
        if (line_.tooLong || !line_.ended || text.find('"') == std::string_view::npos ||
            scanCells(Cell::Start, text, separators_, strayQuote) != Cell::Quoted)
            return true;

        // The line ended inside a quoted cell: the cell goes on in the next lines.
        Bytes joined = r.text;
        Cell at = Cell::Quoted;
        for (std::size_t used = 0;;) {
            if (used == pending_.size()) {
                if (!reader_.next(line_)) break;
                pending_.push_back(std::move(line_));
            }
            const os::LineReader::Line& more = pending_[used++];
            if (more.tooLong || joined.size() + 1 + more.text.size() > kCsvLineCap) break;
            joined += '\n';
            joined += more.text;
            strayQuote = false;
            at = scanCells(at, more.text, separators_, strayQuote);
            if (strayQuote) break;  // the quote that seemed to close the cell is none
            if (at == Cell::Quoted && more.ended) continue;
            if (at == Cell::Quoted) break;  // the file ended inside the cell
            r.text = std::move(joined);
            r.next = more.next;
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(used));
            return true;
        }
        return true;  // a quote that closes nowhere: the line alone
    }

private:
    os::LineReader reader_;
    std::string_view separators_;
    os::LineReader::Line line_;                 // the line read last (its buffer kept)
    std::deque<os::LineReader::Line> pending_;  // lines read ahead, the next record's first
    Record record_;                             // the record read last as a source line
    bool utf8_ = false;
};

bool fitsPrice(double v) {
    return std::fabs(v) <= 9999999.99;
}

struct Fields {
    explicit Fields(db::Table& t)
        : artnum(t.fieldPos("ARTNUM")), artbez(t.fieldPos("ARTBEZ")), tex1(t.fieldPos("TEX1")),
          ekpr(t.fieldPos("EKPR")), preis(t.fieldPos("PREIS")), datum(t.fieldPos("DATUM")),
          wgrupp(t.fieldPos("WGRUPP")), web(t.fieldPos("WEBARTIKEL")), stink(t.fieldPos("STINK")),
          stsatz(t.fieldPos("STSATZ")) {}
    int artnum, artbez, tex1, ekpr, preis, datum, wgrupp, web, stink, stsatz;
};

}  // namespace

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
    return o;
}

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

Bytes csvText(std::string_view text, CsvTexts from) {
    Bytes out = from == CsvTexts::Utf8          ? utf8ToCp850(utf8Of(text))
                : from == CsvTexts::Windows1252 ? ansiToCp850(text)
                                                : Bytes(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return out;
}

std::optional<CsvPreview> previewCsvLine(const fs::path& file, int nRec, std::string_view separators) {
    CsvRecords records(file, separators);
    if (!records.isOpen()) return std::nullopt;
    CsvPreview p;
    p.size = records.size();
    p.line = 1;
    CsvRecords::Record record;
    Bytes last;
    int n = 0;
    while (n < std::max(nRec, 1) && records.next(record)) {
        ++n;
        last.swap(record.text);
    }
    p.line = std::max(n, 1);
    const std::optional<os::TextKind> kind = os::textFileKind(file);
    p.utf8 = records.utf8() || (kind && kind->utf8);
    p.text = !kind || kind->text;
    p.columns = splitCsvLine(last, separators);
    if (p.columns.size() > kCsvMaxColumns) p.columns.resize(kCsvMaxColumns);
    return p;
}

CsvImportResult importCsvFile(db::Table& iv, const fs::path& file, const CsvOptions& o, std::size_t usableColumns,
                              Date today, const CsvImportHooks& hooks) {
    CsvImportResult result;
    // A file that is not text (a picture, an archive chosen by mistake) writes nothing: it is
    // looked at as a whole before its first line is taken. Whether it is UTF-8 is known then too.
    const std::optional<os::TextKind> kind = os::textFileKind(file);
    if (kind && !kind->text) {
        result.notText = true;
        return result;
    }
    const bool utf8File = kind && kind->utf8;
    if (hooks.start) {
        std::error_code ec;
        hooks.start(fs::file_size(file, ec));
    }
    WholeFile whole(iv);
    iv.setOrder(1);
    CsvRecords records(file, o.separators);
    // The run starts from a commit: the table goes back there when it cannot take the run.
    std::optional<ErrorRecord> failure = pool::detail::failureOf([&] { iv.commit(); });
    if (records.isOpen() && !failure) {
        result.opened = true;
        const Fields f(iv);
        auto usable = [&](int k) { return k > 0 && std::size_t(k) <= usableColumns; };
        const double stsatz = val(o.stsatz).num();
        CsvTexts texts = csvTexts(utf8File, o.convert);
        std::vector<Bytes> d;  // the columns of the line at hand
        bool keyReadable = false;

        LineRun run{.source = records, .cap = kCsvLineCap, .file = file};
        run.reached = [&](uint32_t lineNo, const SourceLine& line) {
            texts = csvTexts(utf8File || records.utf8(), o.convert);
            if (hooks.line) hooks.line(lineNo, line.next, records.size());
        };
        run.kind = [&](const SourceLine& line) {
            d = splitCsvLine(line.text, o.separators);
            keyReadable = usable(o.columns[0]) && std::size_t(o.columns[0]) <= d.size();
            // A blank line: faulty in the middle of the file, passed over at its end.
            if (isEmptyText(line.text) && !keyReadable) return usable(o.columns[0]) ? LineKind::Blank : LineKind::Passed;
            return LineKind::Record;
        };
        run.shown = [&](std::string_view text) { return csvText(text, texts); };
        run.faultyLine = hooks.faultyLine;
        run.stop = [&] { return failure.has_value(); };
        const auto take = [&]() -> std::optional<Bytes> {
            if (!usable(o.columns[0])) {
                ++result.skipped;
                return std::nullopt;
            }
            if (!keyReadable) return cp(u8"Feld ") + std::to_string(o.columns[0]) + cp(u8" fehlt");
            // A NUL byte is no character of an article number: the line is damaged, whatever the
            // rest of the key would be once the control bytes were blanks.
            if (d[std::size_t(o.columns[0]) - 1].find('\0') != Bytes::npos) return cp(u8"Nullbyte in der Artikelnummer");
            const Bytes key = csvText(d[std::size_t(o.columns[0]) - 1], texts);
            if (isEmptyText(key)) {
                ++result.skipped;
                return std::nullopt;
            }

            // Every mapped column of the line is checked before anything is written.
            for (int i = 1; i < 6; ++i) {
                const int k = o.columns[i];
                if (!usable(k)) continue;
                if (std::size_t(k) > d.size()) return cp(u8"Feld ") + std::to_string(k) + cp(u8" fehlt");
                if ((i == 3 || i == 4) && !fitsPrice(csvPrice(d[std::size_t(k) - 1])))
                    return cp(u8"Preis [") + csvText(d[std::size_t(k) - 1], texts) + cp(u8"] zu groß");
            }

            if (iv.seek(padr(key, 20))) {
                if (!o.overwrite) {
                    ++result.kept;
                    return std::nullopt;
                }
                ++result.rewritten;
            } else {
                iv.appendBlank();
                ++result.appended;
            }
            auto column = [&](int k) { return csvText(d[std::size_t(k) - 1], texts); };
            iv.putText(f.artnum, key);
            if (usable(o.columns[1])) iv.putText(f.artbez, column(o.columns[1]));
            if (usable(o.columns[2])) iv.putText(f.tex1, column(o.columns[2]));
            if (usable(o.columns[3])) iv.putNum(f.ekpr, csvPrice(d[std::size_t(o.columns[3]) - 1]));
            if (usable(o.columns[4])) iv.putNum(f.preis, csvPrice(d[std::size_t(o.columns[4]) - 1]));
            iv.put(f.datum, Value(today));
            Bytes group = usable(o.columns[5]) ? column(o.columns[5]) : Bytes();
            iv.putText(f.wgrupp, isEmptyText(group) ? o.wgrupp : group);
            iv.put(f.web, Value(o.online));
            iv.put(f.stink, Value(o.stink));
            iv.putNum(f.stsatz, stsatz);
            return std::nullopt;
        };
        const LineRunCounts read = runLines(run, [&](const SourceLine&, uint32_t) -> std::optional<Bytes> {
            std::optional<Bytes> problem;
            failure = pool::detail::failureOf([&] { problem = take(); });
            return failure ? std::nullopt : problem;
        });
        result.lines = read.records + read.blanks;
        result.faulty = read.faulty;
        result.cancelled = read.cancelled;
        result.opened = !records.failed();
    }
    if (!failure) failure = pool::detail::failureOf([&] { iv.commit(); });
    if (failure) {
        result.failure = failure;
        result.asBefore = pool::detail::revertQuietly(iv);
    }
    whole.restore();
    pool::detail::failureOf([&] {
        iv.setOrder(1);
        iv.goTop();
    });
    return result;
}

CsvRun importCsvIntoStocktaking(const fs::path& file, const CsvOptions& options, std::size_t usableColumns, Date today,
                                const CsvImportHooks& hooks) {
    CsvRun run;
    if (!db::used(stocktake::kStocktakingArea)) return run;
    db::select(stocktake::kStocktakingArea);
    db::Table& iv = db::area(stocktake::kStocktakingArea);
    run.result = importCsvFile(iv, file, options, usableColumns, today, hooks);
    run.records = iv.recCount();
    run.ran = true;
    if (run.result.notText) {
        run.message = cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                      cp(u8" ist keine Textdatei.\r\rEs wurde nichts importiert.");
    } else if (run.result.failure) {
        run.message = stocktake::brokenImportText(*run.result.failure, run.result.asBefore);
        run.reopen = !run.result.asBefore;
    } else if (!run.result.opened)
        run.message = cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                      cp(u8" konnte nicht vollständig gelesen werden.\r\rDie Zeilen bis dahin sind importiert.");
    return run;
}

}  // namespace korvan::exchange
