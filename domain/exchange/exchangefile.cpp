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
#include "domain/pool/tablecalls.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/os/linereader.h"
#include "platform/os/textfile.h"
#include "platform/table/workarea.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/count.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::exchange {

namespace {

std::string errnoText() {
    return narrowUtf8(germanReason(errno));
}

bool fail(std::u8string* error, const std::u8string& text) {
    if (error) *error = text;
    return false;
}

// The fields of the stocktaking record a record line carries, by position in the table.
struct Fields {
    explicit Fields(db::Table& t)
        : artnum(t.fieldPos("ARTNUM")), artbez(t.fieldPos("ARTBEZ")), eancd2(t.fieldPos("EANCD2")),
          ekpr(t.fieldPos("EKPR")), preis(t.fieldPos("PREIS")), stink(t.fieldPos("STINK")),
          stsatz(t.fieldPos("STSATZ")), suchcod(t.fieldPos("SUCHCOD")), datum(t.fieldPos("DATUM")),
          wgrupp(t.fieldPos("WGRUPP")), ivstk(t.fieldPos("IVSTK")), ivkor(t.fieldPos("IVKOR")),
          izaeh(t.fieldPos("IZAEH")), ivneu(t.fieldPos("IVNEU")), ivart(t.fieldPos("IVART")),
          laort(t.fieldPos("LAORT")), midlek(t.fieldPos("MIDLEK")), zuga(t.fieldPos("ZUGA")),
          abga(t.fieldPos("ABGA")), ibild1(t.fieldPos("IBILD1")), web(t.fieldPos("WEBARTIKEL")) {}
    int artnum, artbez, eancd2, ekpr, preis, stink, stsatz, suchcod, datum, wgrupp, ivstk, ivkor, izaeh, ivneu,
        ivart, laort, midlek, zuga, abga, ibild1, web;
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

void putAmount(Bytes& out, db::Table& t, int pos) {
    putNumber(out, pos ? t.num(pos) : 0, 10, 2);
}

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
        if (s[i] >= '0' && s[i] <= '9')
            ++digits;
        else if (s[i] == '.' && ++points == 1)
            continue;
        else
            return std::nullopt;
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
constexpr NumberField kNumbers[] = {{4, 10, 2},  {5, 10, 2},  {7, 1, 0},   {11, 9, 2}, {12, 9, 2},
                                    {13, 8, 0},  {17, 9, 2},  {18, 9, 2},  {19, 9, 2}};

std::optional<Date> dateField(std::string_view s) {
    if (isEmptyText(s)) return Date{};
    if (s.size() != 8) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    const Date d = stod(s);
    if (d == Date{}) return std::nullopt;
    return d;
}

Bytes field(const std::vector<Bytes>& f, std::size_t n) {
    return n <= f.size() ? f[n - 1] : Bytes();
}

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

Bytes hhmm(const Moment& m) {
    return strzero(m.hour, 2) + ":" + strzero(m.minute, 2);
}

Bytes headerLine(const Moment& when, std::string_view station, uint32_t records) {
    Bytes line = "_" + dtoc(when.date) + " " + hhmm(when) + ";";
    line += cp850ToAnsi(cp(u8"Export von ") + trim(station) + " " + std::to_string(records) + cp(u8" Sätze")) + ";";
    line += ";;;;;;";             // 3 to 8
    line += dtos(when.date) + ";";  // 9
    line += ";;;;;;;;;;;";        // 10 to 20
    return line;
}

Bytes recordLine(db::Table& t) {
    const Fields f(t);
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
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        result.message = utf8ToCp850(utf8Of(target.string() + ": " + errnoText()));
        return result;
    }
    ::fchmod(fd, 0644);
    const fs::path temporary = pattern;
    Bytes buffer;
    bool good = true;
    auto flush = [&] {
        std::size_t done = 0;
        while (good && done < buffer.size()) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                good = false;
                result.message = utf8ToCp850(utf8Of(temporary.string() + ": " + errnoText()));
                break;
            }
            done += std::size_t(n);
            result.bytes += uint64_t(n);
        }
        buffer.clear();
    };
    const Fields f(iv);
    const WholeFile whole(iv);
    buffer = headerLine(when, station, iv.recCount()) + "\r";
    iv.setOrder(0);
    for (iv.goTop(); good && !iv.eof(); iv.skip()) {
        if (progress.record) progress.record(iv.recNo());
        if (onlyWithStock && roundHalfAway((f.ivstk ? iv.num(f.ivstk) : 0) - (f.ivkor ? iv.num(f.ivkor) : 0), 2) == 0)
            continue;
        buffer += recordLine(iv);
        buffer += '\r';
        ++result.written;
        if (buffer.size() >= 64 * 1024) flush();
    }
    if (good) flush();
    if (good && ::fsync(fd) != 0) {
        good = false;
        result.message = utf8ToCp850(utf8Of(temporary.string() + ": " + errnoText()));
    }
    if (::close(fd) != 0 && good) {
        good = false;
        result.message = utf8ToCp850(utf8Of(temporary.string() + ": " + errnoText()));
    }
    if (good) {
        try {
            atomicReplace(temporary, target);
        } catch (const std::system_error& e) {
            good = false;
            result.message = utf8ToCp850(fileReason(target, e.code().value()));
        }
    }
    if (!good) {
        std::error_code ec;
        fs::remove(temporary, ec);
    }
    result.ok = good;
    return result;
}

bool copyChecked(const fs::path& from, const fs::path& to, std::size_t blockSize,
                 const std::function<void(uint64_t)>& block, std::u8string* error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(error, utf8Of(from.string() + ": " + errnoText()));
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const std::string e = from.string() + ": " + errnoText();
        ::close(in);
        return fail(error, utf8Of(e));
    }
    const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    std::string pattern = (folder / ("." + to.filename().string() + ".XXXXXX")).string();
    const int out = mkstemp(pattern.data());
    if (out < 0) {
        const std::string e = to.string() + ": " + errnoText();
        ::close(in);
        return fail(error, utf8Of(e));
    }
    ::fchmod(out, 0644);
    const fs::path temporary = pattern;
    std::vector<char> buf(std::max<std::size_t>(blockSize, 1));
    uint64_t blocks = 0, total = 0;
    bool good = true;
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            good = fail(error, utf8Of(from.string() + ": " + errnoText()));
            break;
        }
        if (n == 0) break;
        std::size_t done = 0;
        while (done < std::size_t(n)) {
            const ssize_t w = ::write(out, buf.data() + done, std::size_t(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                good = fail(error, utf8Of(to.string() + ": " + errnoText()));
                break;
            }
            done += std::size_t(w);
        }
        if (!good) break;
        total += uint64_t(n);
        ++blocks;
        if (block) block(blocks);
    }
    ::close(in);
    if (good && ::fsync(out) != 0) good = fail(error, utf8Of(to.string() + ": " + errnoText()));
    if (::close(out) != 0 && good) good = fail(error, utf8Of(to.string() + ": " + errnoText()));
    std::error_code ec;
    if (good && (total != uint64_t(st.st_size) || fs::file_size(temporary, ec) != total || ec))
        good = fail(error, to.u8string() + u8": die Kopie ist unvollständig");
    if (good) {
        try {
            atomicReplace(temporary, to);
        } catch (const std::system_error& e) {
            good = fail(error, fileReason(to, e.code().value()));
        }
    }
    if (!good) fs::remove(temporary, ec);
    return good;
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
    const WholeFile whole(iv);
    iv.setOrder(1);
    if (!iv.seek(padr(key, 20))) return std::nullopt;
    return trim(iv.get("ARTBEZ").text());
}

ImportResult importExchangeFile(db::Table& iv, const fs::path& file, bool newStocktaking, const Moment& when,
                                const ImportHooks& hooks) {
    ImportResult result;
    if (const std::optional<os::TextKind> kind = os::textFileKind(file); kind && !kind->text) {
        result.notText = true;
        return result;
    }
    // A tail of up to 10 bytes (an LF, an end-of-file mark) is no line.
    FileLines lines(file, kLineCap, os::LineEnds::CrUnlessNone, 10);
    if (!lines.isOpen()) return result;
    result.opened = true;
    const Fields f(iv);
    const count::Fields counts = count::Fields::of(iv);
    const WholeFile whole(iv);
    // The run starts from a commit: the table goes back there when it cannot take the run.
    std::optional<ErrorRecord> failure = pool::detail::failureOf([&] { iv.commit(); });
    OrderlessFill fill(iv);
    iv.setOrder(fill.active() ? 0 : 1);

    LineRun run{.source = lines, .cap = kLineCap, .file = file};
    uint32_t lastLine = 1;
    if (hooks.line)
        run.reached = [&](uint32_t number, const SourceLine&) {
            lastLine = number;
            hooks.line(number);
        };
    run.kind = [](const SourceLine& line) {
        return isEmptyText(line.text) && line.text.find(';') == std::string_view::npos ? LineKind::Blank
                                                                                       : LineKind::Record;
    };
    run.shown = [](std::string_view text) {  // a NUL byte would end the question's text
        Bytes shown(text);
        std::replace(shown.begin(), shown.end(), '\0', ' ');
        return shown;
    };
    run.faultyLine = hooks.faultyLine;
    run.stop = [&] { return failure.has_value(); };
    Bytes clean;                       // a line without its CR and LF
    std::vector<std::string_view> d;   // the fields of the line at hand
    const auto take = [&](const SourceLine& line, uint32_t lineNo) -> std::optional<Bytes> {
        splitFields(line.text, clean, d);
        if (d.empty()) return cp(u8"keine Felder");
        if (d[0].find('\0') != Bytes::npos) return cp(u8"Nullbyte in der Artikelnummer");
        if (isEmptyText(d[0])) return std::nullopt;  // no article number: skipped

        if (lineNo == 1) {
            const std::optional<Date> date = dateField(fieldView(d, 9));
            if (!date) return cp(u8"Datum [") + Bytes(fieldView(d, 9)) + cp(u8"] ungültig");
            Bytes description = Bytes(fieldView(d, 2)) + (newStocktaking ? " neu" : " addiert") + " " + hhmm(when);
            description = strtran(description, "Export", "Import");
            iv.appendBlank();
            iv.putText(f.artnum, d[0]);
            iv.putText(f.artbez, description);
            iv.put(f.datum, Value(*date));
            fill.appended();
            ++result.created;
            return std::nullopt;
        }

        // Check the whole line before anything is written.
        Bytes problem;
        if (d.size() < 17) problem = std::to_string(d.size()) + cp(u8" Felder, mindestens 17 erwartet");
        double n[20] = {};
        for (const NumberField& nf : kNumbers) {
            if (!problem.empty() || std::size_t(nf.field) > d.size()) continue;
            const std::optional<double> v = number(d[std::size_t(nf.field) - 1]);
            if (!v || !count::fitsField(*v, nf.width, nf.decimals))
                problem = cp(u8"Feld ") + std::to_string(nf.field) + " [" + Bytes(d[std::size_t(nf.field) - 1]) +
                          cp(u8"] ist keine passende Zahl");
            else
                n[nf.field] = *v;
        }
        double laort = 0;
        std::optional<Date> date;
        if (problem.empty()) {
            const std::optional<double> l = number(d[15]);
            if (!l || *l < 0 || *l > 999 || *l != double(int64_t(*l)))
                problem = cp(u8"Lagerort [") + Bytes(d[15]) + cp(u8"] ungültig");
            else
                laort = *l;
        }
        if (problem.empty() && !(date = dateField(d[8]))) problem = cp(u8"Datum [") + Bytes(d[8]) + cp(u8"] ungültig");

        // An article the file holds already gets the line's quantities added, as far as its fields
        // can hold the sums.
        if (problem.empty() && fill.seek(d[0])) {
            const count::Change sums{.counted = n[11], .correction = n[12], .counts = n[13], .limits = count::kFieldWidth};
            if (count::apply(iv, counts, sums).stored()) {
                ++result.added;
                return std::nullopt;
            }
            problem = cp(u8"Summe der Mengen zu groß");
        }
        if (!problem.empty()) return problem;
        iv.appendBlank();
        iv.putText(f.artnum, d[0]);
        fill.appended();
        iv.putText(f.artbez, d[1]);
        iv.putText(f.eancd2, d[2]);
        iv.putNum(f.ekpr, n[4]);
        iv.putNum(f.preis, n[5]);
        iv.put(f.stink, Value(d[5] == "T"));
        iv.putNum(f.stsatz, n[7]);
        iv.putText(f.suchcod, d[7]);
        if (*date != Date{}) iv.put(f.datum, Value(*date));
        iv.putText(f.wgrupp, d[9]);
        count::apply(iv, counts, {.counted = n[11], .correction = n[12], .counts = n[13], .mode = count::Mode::Set});
        iv.putText(f.ivneu, d[13]);
        iv.putText(f.ivart, d[14]);
        iv.putNum(f.laort, laort);
        iv.putNum(f.midlek, n[17]);
        if (d.size() >= 18) iv.putNum(f.zuga, n[18]);
        if (d.size() >= 19) iv.putNum(f.abga, n[19]);
        if (d.size() >= 20) iv.putText(f.ibild1, d[19]);
        if (d.size() >= 21) iv.put(f.web, Value(d[20] == "T"));
        ++result.created;
        return std::nullopt;
    };
    LineRunCounts read;
    if (!failure)
        read = runLines(run, [&](const SourceLine& line, uint32_t lineNo) -> std::optional<Bytes> {
            std::optional<Bytes> problem;
            failure = pool::detail::failureOf([&] { problem = take(line, lineNo); });
            return failure ? std::nullopt : problem;
        });
    result.lines = read.records;
    result.faulty = read.faulty;
    result.cancelled = read.cancelled;
    result.failed = lines.failed();
    if (!failure) failure = pool::detail::failureOf([&] { iv.commit(); });
    if (failure) {
        result.failure = failure;
        result.asBefore = pool::detail::revertQuietly(iv);
    }
    // The orders of an import into an empty file are built now, over what the file holds; the
    // progress stays on the last line meanwhile. A build that fails leaves the order files missing,
    // and the next open builds them.
    pool::detail::failureOf([&] {
        fill.finish([&] {
            if (hooks.line) hooks.line(lastLine);
        });
    });
    return result;
}

bool startAnew(const fs::path& startFolder, const fs::path& dataFolder, Bytes* error,
               const std::function<void(uint64_t copied, uint64_t size)>& copying) {
    // The file is replaced rather than zapped: the orders come new with it.
    auto failWith = [&](const Bytes& text) {
        if (error) *error = text;
        return false;
    };
    db::close(stocktake::kStocktakingArea);
    if (const Status saved = stocktake::FILRENA(startFolder, dataFolder, copying); !saved) {
        const stocktake::OpenResult again = stocktake::openStocktaking(dataFolder, false, false);
        (void)again;
        return failWith(cp(u8"Die Sicherung der Didavero-Datei konnte nicht erstellt werden.") + "\r\r" +
                        cp(u8"Die vorhandenen Daten bleiben unverändert.") +
                        (saved.text.empty() ? Bytes() : "\r" + saved.text));
    }
    std::error_code ec;
    fs::remove(stocktake::stocktakingFile(dataFolder), ec);
    const stocktake::OpenResult opened = stocktake::openStocktaking(dataFolder, true, false);
    if (opened.outcome != stocktake::OpenOutcome::Opened)
        return failWith(cp(u8"Die Didavero-Datei kann nicht geöffnet werden.") + "\r\r" + opened.status.text);
    if (db::area(stocktake::kStocktakingArea).recCount() != 0)
        return failWith(cp(u8"Die Didavero-Datei ") + utf8ToCp850(opened.file.u8string()) + cp(u8" kann nicht gelöscht werden."));
    return true;
}

bool writeMark(const fs::path& importedFile, Date when, std::u8string* error) {
    const fs::path folder = importedFile.parent_path().empty() ? fs::path(".") : importedFile.parent_path();
    const fs::path mark = stocktake::folderFile(folder, utf8Of(kMarkFile));
    Bytes before;
    std::error_code ec;
    if (fs::exists(mark, ec)) {
        try {
            before = readWholeFile(mark);
        } catch (const std::system_error& e) {
            return fail(error, fileReason(mark, e.code().value()));
        }
    }
    try {
        atomicWriteFile(mark, left(before, 55) + cp(u8" !!importiert am ") + dtoc(when) + "!!");
    } catch (const std::system_error& e) {
        return fail(error, fileReason(mark, e.code().value()));
    }
    return true;
}

}  // namespace korvan::exchange
