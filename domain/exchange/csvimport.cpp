#include "domain/exchange/csvimport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <system_error>

#include "domain/exchange/linerun.h"
#include "domain/exchange/stagedstocktaking.h"
#include "domain/exchange/wholefile.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/os/linereader.h"
#include "platform/os/textfile.h"
#include "platform/table/workarea.h"

namespace korvan::domain::exchange {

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

    // wide: the file's two-byte text (os::textFileKind), read as the UTF-8 it stands for.
    CsvRecords(const fs::path& file, std::string_view separators, os::Wide wide)
        : reader_(file, kCsvLineCap, os::LineEnds::CrUnlessNone, 64 * 1024, wide), separators_(separators) {}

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

bool fitsPrice(double v) { return std::fabs(v) <= 9999999.99; }

struct Fields {
    explicit Fields(db::Table& t)
        : artnum(t.fieldPos("ARTNUM")),
          artbez(t.fieldPos("ARTBEZ")),
          tex1(t.fieldPos("TEX1")),
          ekpr(t.fieldPos("EKPR")),
          preis(t.fieldPos("PREIS")),
          datum(t.fieldPos("DATUM")),
          wgrupp(t.fieldPos("WGRUPP")),
          web(t.fieldPos("WEBARTIKEL")),
          stink(t.fieldPos("STINK")),
          stsatz(t.fieldPos("STSATZ")) {}
    int artnum, artbez, tex1, ekpr, preis, datum, wgrupp, web, stink, stsatz;
};

}  // namespace

void loadCsvSettings(const fs::path& startFolder) {
    MemvarStore& m = memvars();
    for (const char* name :
         {"_XI_SOURCE", "_XI_ASTRUC", "_XI_STINK", "_XI_ONLINE", "_XI_STSATZ", "_XI_CSEP", "_XI_WGRUPP"})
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

Status saveCsvSettings(const fs::path& startFolder) {
    const MemFileResult saved = saveMemFile(locateMemFile(startFolder / kCsvSettingsFile), "_XI_*");
    if (saved) return Status::okay();
    return Status::error(Status::Code::Failed, utf8ToCp850(saved.message));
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
    // The file is looked at first: its encoding decides how its lines are read.
    const std::optional<os::TextKind> kind = os::textFileKind(file);
    CsvRecords records(file, separators, kind ? kind->wide : os::Wide::None);
    if (!records.isOpen()) return std::nullopt;
    CsvPreview p;
    p.size = records.size();
    p.line = 1;
    if (kind && !kind->readable()) {
        p.readable = false;  // no line of it can be shown
        return p;
    }
    CsvRecords::Record record;
    Bytes last;
    int n = 0;
    while (n < std::max(nRec, 1) && records.next(record)) {
        ++n;
        last.swap(record.text);
    }
    p.line = std::max(n, 1);
    p.utf8 = records.utf8() || (kind && kind->utf8);
    p.text = !kind || kind->text;
    p.columns = splitCsvLine(last, separators);
    if (p.columns.size() > kCsvMaxColumns) p.columns.resize(kCsvMaxColumns);
    return p;
}

namespace {

// The lines of one CSV import as they reach the table: each line's key sought, its record appended
// or written again, its mapped columns stored.
class CsvLines {
public:
    CsvLines(db::Table& iv, const CsvOptions& o, std::size_t usableColumns, Date today, CsvTexts texts,
             CsvImportResult& result)
        : iv_(iv),
          f_(iv),
          o_(o),
          usableColumns_(usableColumns),
          today_(today),
          stsatz_(val(o.stsatz).num()),
          texts(texts),
          result_(result) {}

    // What a line is to the run; its columns are kept for take(). A blank line is faulty in the
    // middle of the file and passed over at its end.
    LineKind kind(const SourceLine& line) {
        d_ = splitCsvLine(line.text, o_.separators);
        keyReadable_ = usable(o_.columns[0]) && std::size_t(o_.columns[0]) <= d_.size();
        if (isEmptyText(line.text) && !keyReadable_) return usable(o_.columns[0]) ? LineKind::Blank : LineKind::Passed;
        return LineKind::Record;
    }

    // Takes the line kind() looked at last: nothing when it was taken or left out on purpose, else
    // what is wrong with it (nothing written then).
    std::optional<Bytes> take() {
        if (!usable(o_.columns[0])) {
            ++result_.skipped;
            return std::nullopt;
        }
        if (!keyReadable_) return cp(u8"Feld ") + std::to_string(o_.columns[0]) + cp(u8" fehlt");
        // A NUL byte is no character of an article number: the line is damaged, whatever the rest
        // of the key would be once the control bytes were blanks.
        if (raw(o_.columns[0]).find('\0') != Bytes::npos) return cp(u8"Nullbyte in der Artikelnummer");
        const Bytes key = column(o_.columns[0]);
        if (isEmptyText(key)) {
            ++result_.skipped;
            return std::nullopt;
        }
        if (std::optional<Bytes> problem = checkColumns()) return problem;
        if (placeRecord(key)) writeRecord(key);
        return std::nullopt;
    }

private:
    bool usable(int k) const { return k > 0 && std::size_t(k) <= usableColumns_; }
    const Bytes& raw(int k) const { return d_[std::size_t(k) - 1]; }
    Bytes column(int k) const { return csvText(raw(k), texts); }

    // Every mapped column of the line is checked before anything is written.
    std::optional<Bytes> checkColumns() const {
        for (int i = 1; i < 6; ++i) {
            const int k = o_.columns[i];
            if (!usable(k)) continue;
            if (std::size_t(k) > d_.size()) return cp(u8"Feld ") + std::to_string(k) + cp(u8" fehlt");
            if ((i == 3 || i == 4) && !fitsPrice(csvPrice(raw(k))))
                return cp(u8"Preis [") + column(k) + cp(u8"] zu groß");
        }
        return std::nullopt;
    }

    // The key's record made current: found in order 1 (false when it stays as it is, overwrite
    // off), or appended.
    bool placeRecord(const Bytes& key) {
        if (iv_.seek(padr(key, 20))) {
            if (!o_.overwrite) {
                ++result_.kept;
                return false;
            }
            ++result_.rewritten;
        } else {
            iv_.appendBlank();
            ++result_.appended;
        }
        return true;
    }

    void writeRecord(const Bytes& key) {
        const int* c = o_.columns;
        iv_.putText(f_.artnum, key);
        if (usable(c[1])) iv_.putText(f_.artbez, column(c[1]));
        if (usable(c[2])) iv_.putText(f_.tex1, column(c[2]));
        if (usable(c[3])) iv_.putNum(f_.ekpr, csvPrice(raw(c[3])));
        if (usable(c[4])) iv_.putNum(f_.preis, csvPrice(raw(c[4])));
        iv_.put(f_.datum, Value(today_));
        const Bytes group = usable(c[5]) ? column(c[5]) : Bytes();
        iv_.putText(f_.wgrupp, isEmptyText(group) ? o_.wgrupp : group);
        iv_.put(f_.web, Value(o_.online));
        iv_.put(f_.stink, Value(o_.stink));
        iv_.putNum(f_.stsatz, stsatz_);
    }

    db::Table& iv_;
    const Fields f_;
    const CsvOptions& o_;
    std::size_t usableColumns_;
    Date today_;
    double stsatz_;

public:
    CsvTexts texts;  // how the file's texts become code page 850 (known for sure after its first line)

private:
    CsvImportResult& result_;
    std::vector<Bytes> d_;  // the columns of the line at hand
    bool keyReadable_ = false;
};

// Reads the records of the file into the table; the first failure of the table ends the reading
// (result.status).
void readCsvRecords(db::Table& iv, const fs::path& file, CsvRecords& records, const CsvOptions& o,
                    std::size_t usableColumns, bool utf8File, Date today, const CsvImportHooks& hooks,
                    CsvImportResult& result) {
    CsvLines lines(iv, o, usableColumns, today, csvTexts(utf8File, o.convert), result);
    LineRun run{.source = records, .cap = kCsvLineCap, .file = file};
    run.reached = [&](uint32_t lineNo, const SourceLine& line) {
        lines.texts = csvTexts(utf8File || records.utf8(), o.convert);
        if (hooks.line) hooks.line(lineNo, line.next, records.size());
    };
    run.kind = [&](const SourceLine& line) { return lines.kind(line); };
    run.shown = [&](std::string_view text) { return csvText(text, lines.texts); };
    run.faultyLine = hooks.faultyLine;
    run.stop = [&] { return !result.status; };
    const LineRunCounts read = runLines(run, [&](const SourceLine&, uint32_t) -> std::optional<Bytes> {
        std::optional<Bytes> problem;
        result.status = quietly([&] { problem = lines.take(); });
        return result.status ? problem : std::nullopt;
    });
    result.lines = read.records + read.blanks;
    result.faulty = read.faulty;
    result.cancelled = read.cancelled;
}

}  // namespace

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
    if (kind && !kind->readable()) {
        result.unreadable = true;
        return result;
    }
    if (hooks.start) {
        std::error_code ec;
        hooks.start(fs::file_size(file, ec));
    }
    WholeFile whole(iv);
    CsvRecords records(file, o.separators, kind ? kind->wide : os::Wide::None);
    result.status = quietly([&] { iv.setOrder(1); });
    if (records.isOpen() && result.status) {
        readCsvRecords(iv, file, records, o, usableColumns, kind && kind->utf8, today, hooks, result);
        result.opened = !records.failed();
    }
    whole.restore();
    // The file's place only: the import's outcome is in result.
    static_cast<void>(quietly([&] {
        iv.setOrder(1);
        iv.goTop();
    }));
    return result;
}

namespace {

bool readable(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

CsvRun importCsvIntoStocktaking(const fs::path& file, const fs::path& startFolder, const CsvOptions& options,
                                std::size_t usableColumns, Date today, const CsvImportHooks& hooks) {
    CsvRun run;
    db::Table* open = stocktake::stocktaking();
    if (!open) return run;
    run.ran = true;
    db::select(stocktake::kStocktakingArea);
    // A file that is not text (a picture, an archive chosen by mistake) or that is in an encoding
    // the import cannot read is refused before anything is copied.
    const std::optional<os::TextKind> kind = os::textFileKind(file);
    run.result.notText = kind && !kind->text;
    run.result.unreadable = kind && kind->text && !kind->readable();
    if (run.result.notText || run.result.unreadable) {
        const Bytes why = run.result.notText
                              ? cp(u8" ist keine Textdatei.\r\rEs wurde nichts importiert.")
                              : cp(u8" ist in einer Zeichenkodierung gespeichert, die der Import nicht lesen "
                                   u8"kann (UTF-32).\r\rBitte als Text in UTF-8, UTF-16 oder im "
                                   u8"Windows-Zeichensatz speichern. Es wurde nichts importiert.");
        run.status = Status::error(Status::Code::Refused, cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) + why);
        run.records = open->recCount();
        return run;
    }
    // The import is built in a copy of the stocktaking file with its orders beside it, which takes
    // the file's place once the source is read to its end or to a Cancel.
    const fs::path dataFolder = open->path().parent_path();
    const KeptFilter filter = KeptFilter::of(open);
    StagedStocktaking staged;
    // A source that cannot be opened at all needs no copy to find that out.
    Status status = readable(file)
                        ? staged.begin(startFolder, dataFolder, FileStep::Kind::Csv, StagedStocktaking::Start::Copy,
                                       StagedStocktaking::Orders::Kept, hooks.staging)
                        : Status::okay();
    if (status && staged.active()) {
        run.result = importCsvFile(staged.table(), file, options, usableColumns, today, hooks);
        status = staged.step().named(run.result.status);
    }
    if (status && staged.active() && run.result.opened) status = staged.commit();
    else staged.abandon();
    if (!db::used(stocktake::kStocktakingArea)) stocktake::openStocktaking(dataFolder, false, false);
    run.reopen = !db::used(stocktake::kStocktakingArea);
    if (db::Table* t = stocktake::makeStocktakingCurrent()) {
        filter.setOn(*t);
        // The file's place only: the import's outcome is in run.status.
        static_cast<void>(quietly([t] {
            t->setOrder(1);
            t->goTop();
        }));
        run.records = t->recCount();
    }
    if (!status) {
        run.status = status;
        run.status.text = unchangedImportText(status.text);
    } else if (!run.result.opened) {
        run.status = Status::error(Status::Code::Failed,
                                   cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                                       cp(u8" konnte nicht vollständig gelesen werden.\r\rEs wurde nichts importiert, "
                                          u8"die Didavero-Datei ist unverändert."));
    }
    return run;
}

}  // namespace korvan::domain::exchange
