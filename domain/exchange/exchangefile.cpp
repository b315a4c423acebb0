#include "domain/exchange/exchangefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "domain/exchange/linerun.h"
#include "domain/exchange/orderlessfill.h"
#include "domain/exchange/wholefile.h"
#include "domain/stocktake/count.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/temporaries.h"
#include "platform/core/text.h"
#include "platform/os/linereader.h"
#include "platform/os/textfile.h"
#include "platform/table/dbfio.h"
#include "platform/table/workarea.h"

namespace korvan::domain::exchange {

namespace {

// The fields of the stocktaking record a record line carries, by position in the table.
struct Fields {
    explicit Fields(db::Table& t)
        : artnum(t.fieldPos("ARTNUM")),
          artbez(t.fieldPos("ARTBEZ")),
          eancd2(t.fieldPos("EANCD2")),
          ekpr(t.fieldPos("EKPR")),
          preis(t.fieldPos("PREIS")),
          stink(t.fieldPos("STINK")),
          stsatz(t.fieldPos("STSATZ")),
          suchcod(t.fieldPos("SUCHCOD")),
          datum(t.fieldPos("DATUM")),
          wgrupp(t.fieldPos("WGRUPP")),
          ivstk(t.fieldPos("IVSTK")),
          ivkor(t.fieldPos("IVKOR")),
          izaeh(t.fieldPos("IZAEH")),
          ivneu(t.fieldPos("IVNEU")),
          ivart(t.fieldPos("IVART")),
          laort(t.fieldPos("LAORT")),
          midlek(t.fieldPos("MIDLEK")),
          zuga(t.fieldPos("ZUGA")),
          abga(t.fieldPos("ABGA")),
          ibild1(t.fieldPos("IBILD1")),
          web(t.fieldPos("WEBARTIKEL")) {}
    int artnum, artbez, eancd2, ekpr, preis, stink, stsatz, suchcod, datum, wgrupp, ivstk, ivkor, izaeh, ivneu, ivart,
        laort, midlek, zuga, abga, ibild1, web;
};

// A text field without its trailing blanks; ";", CR and LF become blanks so that no field shifts.
void putText(Bytes& out, db::Table& t, int pos) {
    if (pos) {
        const std::string_view raw = t.raw(pos);
        std::size_t n = raw.size();
        while (n > 0 && raw[n - 1] == ' ') --n;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = raw[i];
            out += (c == ';' || c == '\r' || c == '\n') ? ' ' : c;
        }
    }
    out += ';';
}

void putNumber(Bytes& out, double v, int width, int decimals) {
    out += ltrim(str(v, width, decimals));
    out += ';';
}

void putPrice(Bytes& out, db::Table& t, int pos) {
    const double v = pos ? t.num(pos) : 0;
    if (v != 0) out += ltrim(str(v, 10, 2));
    out += ';';
}

void putAmount(Bytes& out, db::Table& t, int pos) { putNumber(out, pos ? t.num(pos) : 0, 10, 2); }

void putLogical(Bytes& out, db::Table& t, int pos) {
    const char c = pos ? t.raw(pos)[0] : 'F';
    out += (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? "T;" : "F;";
}

void putDate(Bytes& out, db::Table& t, int pos) {
    if (pos) {
        const std::string_view raw = t.raw(pos);
        if (!isEmptyText(raw)) out += raw;
    }
    out += ';';
}

// A number as the import takes it: blanks around it, an optional sign, digits with at most one
// point. An empty field is 0. Nothing for any other text.
std::optional<double> number(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ') ++a;
    while (b > a && s[b - 1] == ' ') --b;
    s = s.substr(a, b - a);
    if (s.empty()) return 0.0;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    int digits = 0, points = 0;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') ++digits;
        else if (s[i] == '.' && ++points == 1) continue;
        else return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return val(s).num();
}

// One numeric field of a record line: its number (from 1), width and decimals in the table.
struct NumberField {
    int field;
    int width;
    int decimals;
};
constexpr NumberField kNumbers[] = {{4, 10, 2}, {5, 10, 2}, {7, 1, 0},  {11, 9, 2}, {12, 9, 2},
                                    {13, 8, 0}, {17, 9, 2}, {18, 9, 2}, {19, 9, 2}};

std::optional<Date> dateField(std::string_view s) {
    if (isEmptyText(s)) return Date{};
    if (s.size() != 8) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    const Date d = stod(s);
    if (d == Date{}) return std::nullopt;
    return d;
}

Bytes field(const std::vector<Bytes>& f, std::size_t n) { return n <= f.size() ? f[n - 1] : Bytes(); }

// The fields of a line as splitLine gives them, as views: into the line itself, or into clean (the
// line without its CR and LF) when it holds any. Both buffers are the caller's, kept from line to
// line so that a line costs no allocation.
void splitFields(std::string_view line, Bytes& clean, std::vector<std::string_view>& fields) {
    fields.clear();
    if (line.find_first_of("\r\n") != std::string_view::npos) {
        clean.clear();
        for (const char c : line)
            if (c != '\r' && c != '\n') clean += c;
        line = clean;
    }
    for (std::size_t from = 0, at; (at = line.find(';', from)) != std::string_view::npos; from = at + 1)
        fields.push_back(line.substr(from, at - from));
}

std::string_view fieldView(const std::vector<std::string_view>& f, std::size_t n) {
    return n <= f.size() ? f[n - 1] : std::string_view();
}

}  // namespace

Moment now() {
    const QDateTime t = QDateTime::currentDateTime();
    return {today(), t.time().hour(), t.time().minute()};
}

Bytes hhmm(const Moment& m) { return strzero(m.hour, 2) + ":" + strzero(m.minute, 2); }

Bytes headerLine(const Moment& when, std::string_view station, uint32_t records) {
    Bytes line = "_" + dtoc(when.date) + " " + hhmm(when) + ";";
    line += cp850ToAnsi(cp(u8"Export von ") + trim(station) + " " + std::to_string(records) + cp(u8" Sätze")) + ";";
    line += ";;;;;;";               // 3 to 8
    line += dtos(when.date) + ";";  // 9
    line += ";;;;;;;;;;;";          // 10 to 20
    return line;
}

// The line of the record under the field positions of its table (looked up once per file).
Bytes recordLine(db::Table& t, const Fields& f) {
    Bytes out;
    out.reserve(300);
    putText(out, t, f.artnum);
    putText(out, t, f.artbez);
    putText(out, t, f.eancd2);
    putPrice(out, t, f.ekpr);
    putPrice(out, t, f.preis);
    putLogical(out, t, f.stink);
    putNumber(out, f.stsatz ? t.num(f.stsatz) : 0, 1, 0);
    putText(out, t, f.suchcod);
    putDate(out, t, f.datum);
    putText(out, t, f.wgrupp);
    putAmount(out, t, f.ivstk);
    putAmount(out, t, f.ivkor);
    putNumber(out, f.izaeh ? t.num(f.izaeh) : 0, 8, 0);
    putText(out, t, f.ivneu);
    putText(out, t, f.ivart);
    putNumber(out, f.laort ? t.num(f.laort) : 0, 3, 0);
    putAmount(out, t, f.midlek);
    putAmount(out, t, f.zuga);
    putAmount(out, t, f.abga);
    putText(out, t, f.ibild1);
    putLogical(out, t, f.web);
    return out;
}

Bytes recordLine(db::Table& t) { return recordLine(t, Fields(t)); }

std::vector<Bytes> splitLine(std::string_view line) {
    std::vector<Bytes> fields;
    Bytes current;
    for (char c : line) {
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

ExportResult writeExchangeFile(db::Table& iv, const fs::path& target, bool onlyWithStock, std::string_view station,
                               const Moment& when, const ExportProgress& progress) {
    ExportResult result;
    // Hidden while it is written, as it always was: a station's import dialog does not offer it.
    result.status = replaceFileWhole(
        target,
        [&](int fd) {
            Bytes buffer;
            const auto flush = [&] {
                if (Status written = writeAllTo(fd, buffer, target); !written) result.status = std::move(written);
                else result.bytes += buffer.size();
                buffer.clear();
            };
            const Status read = quietly([&] {
                const Fields f(iv);
                const WholeFile whole(iv);
                buffer = headerLine(when, station, iv.recCount()) + "\r";
                iv.setOrder(0);
                for (iv.goTop(); result.status && !iv.eof(); iv.skip()) {
                    if (progress.record) progress.record(iv.recNo());
                    if (onlyWithStock &&
                        (stocktake::exactField(iv, f.ivstk) - stocktake::exactField(iv, f.ivkor)).sign() == 0)
                        continue;
                    buffer += recordLine(iv, f);
                    buffer += '\r';
                    ++result.written;
                    if (buffer.size() >= 64 * 1024) flush();
                }
            });
            if (!read) result.status = read;
            if (result.status) flush();
            return result.status;
        },
        {.keepMode = false, .mode = 0644, .hidden = true});
    return result;
}

Status copyChecked(const fs::path& from, const fs::path& to, std::size_t blockSize,
                   const std::function<void(uint64_t)>& block, CopyFlush flush) {
    const uint64_t size = std::max<std::size_t>(blockSize, 1);
    uint64_t told = 0;
    const FileCopy copy = copyFile(
        from, to,
        [&](uint64_t copied, uint64_t) {
            // The blocks the bytes so far fill, the last one counted when it is begun.
            const uint64_t blocks = (copied + size - 1) / size;
            for (; block && told < blocks;) block(++told);
        },
        flush);
    if (copy) return Status::okay();
    // Told as the exchange tells every file it cannot write or read: the file and the reason.
    const int err = copy.status.failure ? copy.status.failure->osCode : 0;
    if (err == 0) return copy.status;
    return fileFailure(copy.reading ? from : to, err);
}

std::optional<Header> readHeader(const fs::path& file) {
    os::LineReader reader(file, kLineCap, os::LineEnds::CrUnlessNone);
    if (!reader.isOpen()) return std::nullopt;
    os::LineReader::Line line;
    if (!reader.next(line)) return Header{};
    const std::vector<Bytes> f = splitLine(line.text);
    return Header{field(f, 1), field(f, 2)};
}

std::optional<Bytes> earlierImport(db::Table& iv, std::string_view key) {
    std::optional<Bytes> found;
    // A table that cannot be read here has no earlier import to show (see the header); the import
    // reads it again and tells its failure.
    static_cast<void>(quietly([&] {
        const WholeFile whole(iv);
        iv.setOrder(1);
        if (iv.seek(padr(key, 20))) found = trim(iv.get("ARTBEZ").text());
    }));
    return found;
}

namespace {

// What a record line holds once it is checked: its numbers by field number, its store and date.
struct CheckedLine {
    double n[20] = {};
    // The quantities (fields 11 to 13) exactly as the line writes them: they are added to what an
    // article holds, exactly, and rounded once into its fields.
    Decimal counted, correction, counts;
    double laort = 0;
    Date date;
};

// Whether the number of a line's field fits the table's field as the import writes it: a quantity
// from its exact text, any other number from the double it is written from.
bool fitsItsField(const NumberField& nf, std::string_view text, double v) {
    if (nf.field >= 11 && nf.field <= 13) return count::fitsField(Decimal::ofField(text, 0), nf.width, nf.decimals);
    char formatted[32];
    return db::io::formatNumber(v, nf.width, nf.decimals, formatted);
}

// Checks a record line whole before anything of it is written: its field count, its numbers
// against their fields' widths, its store and its date. What is wrong, or nothing.
std::optional<Bytes> checkRecordLine(const std::vector<std::string_view>& d, CheckedLine& line) {
    if (d.size() < 17) return std::to_string(d.size()) + cp(u8" Felder, mindestens 17 erwartet");
    for (const NumberField& nf : kNumbers) {
        if (std::size_t(nf.field) > d.size()) continue;
        const std::string_view text = d[std::size_t(nf.field) - 1];
        const std::optional<double> v = number(text);
        if (!v || !fitsItsField(nf, text, *v))
            return cp(u8"Feld ") + std::to_string(nf.field) + " [" + Bytes(text) + cp(u8"] ist keine passende Zahl");
        line.n[nf.field] = *v;
    }
    // An empty or missing field is 0, as number() takes it.
    const auto exact = [&d](std::size_t field) {
        return field <= d.size() ? Decimal::ofField(d[field - 1], 0) : Decimal();
    };
    line.counted = exact(11);
    line.correction = exact(12);
    line.counts = exact(13);
    const std::optional<double> laort = number(d[15]);
    if (!laort || *laort < 0 || *laort > 999 || *laort != double(int64_t(*laort)))
        return cp(u8"Lagerort [") + Bytes(d[15]) + cp(u8"] ungültig");
    line.laort = *laort;
    const std::optional<Date> date = dateField(d[8]);
    if (!date) return cp(u8"Datum [") + Bytes(d[8]) + cp(u8"] ungültig");
    line.date = *date;
    return std::nullopt;
}

// The lines of one exchange import as they reach the table: the header record first, then each
// article added to its record or appended.
class ExchangeLines {
public:
    ExchangeLines(db::Table& iv, OrderlessFill& fill, bool newStocktaking, const Moment& when, ImportResult& result)
        : iv_(iv),
          f_(iv),
          counts_(count::Fields::of(iv)),
          fill_(fill),
          newStocktaking_(newStocktaking),
          when_(when),
          result_(result) {}

    // Takes line lineNo: nothing when it was taken or left out on purpose, else what is wrong.
    std::optional<Bytes> take(std::string_view text, uint32_t lineNo) {
        splitFields(text, clean_, d_);
        if (d_.empty()) return cp(u8"keine Felder");
        if (d_[0].find('\0') != Bytes::npos) return cp(u8"Nullbyte in der Artikelnummer");
        if (isEmptyText(d_[0])) return std::nullopt;  // no article number: skipped
        if (lineNo == 1) return appendHeader();
        CheckedLine line;
        if (std::optional<Bytes> problem = checkRecordLine(d_, line)) return problem;
        if (fill_.seek(d_[0])) return addToArticle(line);
        appendArticle(line);
        return std::nullopt;
    }

private:
    // The header line becomes the header record: the export's key, its description with " neu" or
    // " addiert" and the time, and the export's date.
    std::optional<Bytes> appendHeader() {
        const std::optional<Date> date = dateField(fieldView(d_, 9));
        if (!date) return cp(u8"Datum [") + Bytes(fieldView(d_, 9)) + cp(u8"] ungültig");
        Bytes description = Bytes(fieldView(d_, 2)) + (newStocktaking_ ? " neu" : " addiert") + " " + hhmm(when_);
        description = strtran(description, "Export", "Import");
        iv_.appendBlank();
        iv_.putText(f_.artnum, d_[0]);
        iv_.putText(f_.artbez, description);
        iv_.put(f_.datum, Value(*date));
        fill_.appended();
        ++result_.created;
        return std::nullopt;
    }

    // An article the file holds already gets the line's quantities added, as far as its fields can
    // hold the sums.
    std::optional<Bytes> addToArticle(const CheckedLine& line) {
        const count::Change sums{.counted = line.counted,
                                 .correction = line.correction,
                                 .counts = line.counts,
                                 .limits = count::kFieldWidth};
        if (!count::apply(iv_, counts_, sums).stored()) return cp(u8"Summe der Mengen zu groß");
        ++result_.added;
        return std::nullopt;
    }

    void appendArticle(const CheckedLine& line) {
        const std::vector<std::string_view>& d = d_;
        iv_.appendBlank();
        iv_.putText(f_.artnum, d[0]);
        fill_.appended();
        iv_.putText(f_.artbez, d[1]);
        iv_.putText(f_.eancd2, d[2]);
        iv_.putNum(f_.ekpr, line.n[4]);
        iv_.putNum(f_.preis, line.n[5]);
        iv_.put(f_.stink, Value(d[5] == "T"));
        iv_.putNum(f_.stsatz, line.n[7]);
        iv_.putText(f_.suchcod, d[7]);
        if (line.date != Date{}) iv_.put(f_.datum, Value(line.date));
        iv_.putText(f_.wgrupp, d[9]);
        count::apply(
            iv_, counts_,
            {.counted = line.counted, .correction = line.correction, .counts = line.counts, .mode = count::Mode::Set});
        iv_.putText(f_.ivneu, d[13]);
        iv_.putText(f_.ivart, d[14]);
        iv_.putNum(f_.laort, line.laort);
        iv_.putNum(f_.midlek, line.n[17]);
        if (d.size() >= 18) iv_.putNum(f_.zuga, line.n[18]);
        if (d.size() >= 19) iv_.putNum(f_.abga, line.n[19]);
        if (d.size() >= 20) iv_.putText(f_.ibild1, d[19]);
        if (d.size() >= 21) iv_.put(f_.web, Value(d[20] == "T"));
        ++result_.created;
    }

    db::Table& iv_;
    const Fields f_;
    const count::Fields counts_;
    OrderlessFill& fill_;
    bool newStocktaking_;
    Moment when_;
    ImportResult& result_;
    Bytes clean_;                      // a line without its CR and LF
    std::vector<std::string_view> d_;  // the fields of the line at hand
};

// The line loop's settings for an exchange file: a line without text and without ";" is blank, a
// NUL byte shows as a blank in the question (it would end the question's text).
LineRun exchangeLineRun(FileLines& lines, const fs::path& file, const ImportHooks& hooks, uint32_t& lastLine) {
    LineRun run{.source = lines, .cap = kLineCap, .file = file};
    if (hooks.line)
        run.reached = [&hooks, &lastLine](uint32_t number, const SourceLine&) {
            lastLine = number;
            hooks.line(number);
        };
    run.kind = [](const SourceLine& line) {
        return isEmptyText(line.text) && line.text.find(';') == std::string_view::npos ? LineKind::Blank
                                                                                       : LineKind::Record;
    };
    run.shown = [](std::string_view text) {
        Bytes shown(text);
        std::replace(shown.begin(), shown.end(), '\0', ' ');
        return shown;
    };
    run.faultyLine = hooks.faultyLine;
    return run;
}

}  // namespace

ImportResult importExchangeFile(db::Table& iv, const fs::path& file, bool newStocktaking, const Moment& when,
                                const ImportHooks& hooks) {
    if (const std::optional<os::TextKind> kind = os::textFileKind(file); kind && !kind->text) {
        ImportResult result;
        result.notText = true;
        return result;
    }
    return importExchangeText(iv, file, newStocktaking, when, hooks);
}

ImportResult importExchangeText(db::Table& iv, const fs::path& file, bool newStocktaking, const Moment& when,
                                const ImportHooks& hooks) {
    ImportResult result;
    // A tail of up to 10 bytes (an LF, an end-of-file mark) is no line.
    FileLines lines(file, kLineCap, os::LineEnds::CrUnlessNone, 10);
    if (!lines.isOpen()) return result;
    result.opened = true;
    const WholeFile whole(iv);
    std::optional<OrderlessFill> fill;
    result.status = quietly([&] {
        fill.emplace(iv);
        iv.setOrder(fill->active() ? 0 : 1);
    });
    if (!result.status) return result;

    ExchangeLines records(iv, *fill, newStocktaking, when, result);
    uint32_t lastLine = 1;
    LineRun run = exchangeLineRun(lines, file, hooks, lastLine);
    run.stop = [&] { return !result.status; };
    const LineRunCounts read = runLines(run, [&](const SourceLine& line, uint32_t lineNo) -> std::optional<Bytes> {
        std::optional<Bytes> problem;
        result.status = quietly([&] { problem = records.take(line.text, lineNo); });
        return result.status ? problem : std::nullopt;
    });
    result.lines = read.records;
    result.faulty = read.faulty;
    result.cancelled = read.cancelled;
    result.failed = lines.failed();
    fill->finish();
    return result;
}

Mark markAfterImport(const fs::path& importedFile, Date when) {
    const fs::path folder = importedFile.parent_path().empty() ? fs::path(".") : importedFile.parent_path();
    Mark m;
    m.file = stocktake::folderFile(folder, utf8Of(kMarkFile));
    FileContents before;
    std::error_code ec;
    if (fs::exists(m.file, ec)) before = readFileWhole(m.file);
    m.status = before.status;
    if (m.status) m.bytes = left(before.bytes, 55) + cp(u8" !!importiert am ") + dtoc(when) + "!!";
    return m;
}

Status writeMark(const fs::path& importedFile, Date when) {
    const Mark m = markAfterImport(importedFile, when);
    return m.status ? writeFileWhole(m.file, m.bytes) : m.status;
}

}  // namespace korvan::domain::exchange
