#include "fuzz/support.h"

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"

namespace korvan::fuzz {

namespace {

fs::path root, start, data, templ;
// Made once and never destroyed: the process ends with them (Qt's end at exit would run after
// parts it needs are gone).
QApplication* app = nullptr;

void emptyFolder(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
}

// The stocktaking file of a few articles, with its orders, made once and copied for each input.
void makeTemplate() {
    templ = root / "template";
    makeStocktakingFolder(templ, 4);
}

}  // namespace

// The error handler, made once and never destroyed like the application. Not file-local: a pointer
// only ever stored to could be left out by the compiler, and the leak checker would then find the
// handler held by nothing.
ScopedErrorHandler* fuzzErrorHandler = nullptr;

const fs::path& templateFolder() { return templ; }

void makeStocktakingFolder(const fs::path& folder, int articles) {
    fs::create_directories(folder);
    const fs::path file = folder / "INVENT42.DBF";
    if (!db::Table::create(file, domain::stocktake::stocktakingFields())) fail("cannot create the stocktaking file");
    bool refused = false;
    {
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "IV", refused);
        if (!t) fail("cannot open the stocktaking file");
        const char* numbers[] = {"4711", "0815", "12345678", "A-1"};
        for (int i = 0; i < articles; ++i) {
            const Bytes number = i < 4 ? Bytes(numbers[i]) : Bytes("N") + std::to_string(100000 + 7 * i);
            const double n = i + 1;
            t->appendBlank();
            t->put("ARTNUM", Value(number));
            t->put("ARTBEZ", Value(Bytes("Artikel ") + number));
            t->put("IVSTK", Value(n, 2));
            t->put("PREIS", Value(n * 1.5, 2));
            if (i >= 4) {
                t->put("LAORT", Value(double(i % 5), 0));
                t->put("WGRUPP", Value(Bytes(std::to_string(i % 9))));
            }
        }
    }
    domain::settings::setINVPFAD(Value(utf8ToCp850(folder.u8string())));
    const domain::stocktake::OpenResult r = domain::stocktake::openStocktaking(folder, false, false);
    if (r.outcome != domain::stocktake::OpenOutcome::Opened)
        fail("cannot open the stocktaking file made: " + r.status.text);
    db::closeAll();
    domain::settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
}

const fs::path& workFolder() { return root; }

void initialize(int* argc, char*** argv, SeedWriter seeds) {
    // Inputs and folders named on the command line are taken relative to the folder the target was
    // started in, before the start folder becomes the current one.
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-') continue;
        (*argv)[i] = strdup(fs::absolute(arg).c_str());
    }
    const char* seedSetting = std::getenv("KORVAN_FUZZ_SEEDS");
    const fs::path seedFolder = seedSetting && *seedSetting ? fs::absolute(seedSetting) : fs::path();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    // Folders a target left when it ended on a finding (no clean-up at exit then) go first.
    for (const auto& e : fs::directory_iterator(base, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("korvan-fuzz-", 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + 12, nullptr, 10);
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
    }
    root = base / ("korvan-fuzz-" + std::to_string(::getpid()));
    start = root / "start";
    data = root / "data";
    fs::create_directories(start);
    fs::create_directories(data);
    fs::current_path(start);
    std::atexit([] {
        std::error_code e;
        fs::remove_all(root, e);
    });
    app = new QApplication(*argc, *argv);
    for (auto name : domain::settings::names()) memvars().set(name, domain::settings::defaultValue(name));
    domain::settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
    domain::settings::setINVSTNR(Value(Bytes("002")));
    // Errors go on with their default where the program may, else they break out of the step.
    fuzzErrorHandler = new ScopedErrorHandler(
        [](ErrorRecord& e) { return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut(); });
    makeTemplate();
    if (!seedFolder.empty()) {
        fs::create_directories(seedFolder);
        seeds(seedFolder);
        reset();
        std::fflush(nullptr);
        fs::remove_all(root, ec);
        std::_Exit(0);
    }
}

const fs::path& startFolder() { return start; }
const fs::path& dataFolder() { return data; }

void reset() {
    db::closeAll();
    emptyFolder(start);
    emptyFolder(data);
}

fs::path writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) fail("cannot write " + file.string());
    return file;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        files[e.path().filename().string()] = e.is_directory(ec) ? std::string("<folder>") : readFile(e.path());
    return files;
}

bool stepRecordLeft() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(startFolder(), ec))
        if (e.path().filename().string().rfind("STEP-", 0) == 0) return true;
    return false;
}

namespace {

// The template's stocktaking file as it lies on disk: its records, and its order files.
struct Made {
    uint32_t count = 0;
    std::string records;
    std::vector<std::pair<fs::path, std::string>> orders;  // file name, bytes
};

// A table file's record count and records (nothing when its header does not read).
std::optional<std::pair<uint32_t, std::string>> recordsOf(const std::string& dbf) {
    if (dbf.size() < 32) return std::nullopt;
    const auto byte = [&dbf](size_t at) { return uint32_t(uint8_t(dbf[at])); };
    const uint32_t count = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
    const size_t headerLength = byte(8) | byte(9) << 8, recordLength = byte(10) | byte(11) << 8;
    if (headerLength + size_t(count) * recordLength > dbf.size()) return std::nullopt;
    return std::pair{count, dbf.substr(headerLength, size_t(count) * recordLength)};
}

const Made& made() {
    static const Made m = [] {
        Made r;
        const auto records = recordsOf(readFile(templ / "INVENT42.DBF"));
        if (!records) fail("the template's stocktaking file does not read");
        std::tie(r.count, r.records) = *records;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(templ, ec))
            if (e.path().extension() == ".NTX") r.orders.emplace_back(e.path().filename(), readFile(e.path()));
        return r;
    }();
    return m;
}

// Whether an order file holds what the template's holds. Bytes 992 to 1023 of its header page are
// left out: the "in use for writing" marks, which the open table sets in every order it attaches
// once it has changed records.
bool sameOrder(std::string file, std::string expected) {
    constexpr size_t kMarks = 992, kHeaderPage = 1024;
    for (std::string* s : {&file, &expected})
        if (s->size() >= kHeaderPage) std::fill(s->begin() + kMarks, s->begin() + kHeaderPage, '\0');
    return file == expected;
}

// Whether the stocktaking file and its order files hold on disk what the template's hold.
bool asMade() {
    const Made& m = made();
    const auto records = recordsOf(readFile(data / "INVENT42.DBF"));
    if (!records || records->first != m.count || records->second != m.records) return false;
    for (const auto& [name, bytes] : m.orders)
        if (!sameOrder(readFile(data / name), bytes)) return false;
    return true;
}

// Every file of the data folder but the stocktaking file's own.
void emptyDataFolderButStocktaking() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data, ec)) {
        const fs::path name = e.path().filename();
        if (!fs::exists(templ / name, ec)) fs::remove_all(e.path(), ec);
    }
}

// The template's records and order files again in the open stocktaking file: emptied, the records
// appended, the order files written and attached. False when that failed.
bool madeAgain(db::Table& iv) {
    const Made& m = made();
    iv.clearOrders();
    iv.zap();
    if (iv.appendRecords(m.records.data(), m.count) != m.count) return false;
    iv.commit();
    for (const auto& [name, bytes] : m.orders) writeFile(data / name, bytes);
    if (!domain::stocktake::attachStocktakingOrders(iv, data)) return false;
    if (!asMade()) fail("the stocktaking file differs from the template after it was made so again");
    return true;
}

}  // namespace

bool openKeptStocktakingFile() {
    if (db::used(domain::stocktake::kStocktakingArea)) return true;
    reset();
    return openStocktakingFile();
}

void restoreKeptStocktakingFile() {
    for (int area = 1; area <= 255; ++area)  // the program's work areas are numbered below 256
        if (area != domain::stocktake::kStocktakingArea && db::used(area)) db::close(area);
    emptyFolder(start);
    emptyDataFolderButStocktaking();
    if (!db::used(domain::stocktake::kStocktakingArea)) return;
    bool kept = false;
    try {
        db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
        db::select(domain::stocktake::kStocktakingArea);
        iv.clearFilter();
        iv.commit();
        kept = asMade() || madeAgain(iv);
        if (kept) {
            iv.setOrder(1);
            iv.goTop();
        }
    } catch (const BreakException&) {
    }
    if (!kept) reset();  // closed: the next input opens it again
}

bool openStocktakingFile() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(templ, ec))
        fs::copy_file(e.path(), data / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    const domain::stocktake::OpenResult r = domain::stocktake::openStocktaking(data, false, false);
    return r.outcome == domain::stocktake::OpenOutcome::Opened;
}

TableInput splitTableInput(std::string_view input) {
    if (input.size() < 2) return {input, {}};
    const size_t n = std::min<size_t>(uint8_t(input[0]) | (uint8_t(input[1]) << 8), input.size() - 2);
    return {input.substr(2, n), input.substr(2 + n)};
}

std::string packTableInput(std::string_view dbf, std::string_view dbt) {
    std::string out;
    out.push_back(char(dbf.size() & 0xFF));
    out.push_back(char(dbf.size() >> 8));
    out += dbf;
    out += dbt;
    return out;
}

namespace {

uint32_t crc32(std::string_view data) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string linesUpTo(std::string_view line, std::string_view lineEnd, std::size_t length) {
    const std::size_t one = line.size() + lineEnd.size();
    std::string out;
    if (one == 0) return out;
    while (out.size() + 2 * one <= length) (out += line) += lineEnd;
    if (out.size() + one <= length) {
        const std::size_t blanks = length - out.size() - one;
        out += line;
        out.append(blanks, ' ');
        out += lineEnd;
    }
    return out;
}

std::string markOnBlockEdge(std::string_view line, std::string_view lineEnd, std::string_view text, std::size_t mark) {
    return linesUpTo(line, lineEnd, kLineBlock - 1 - std::min(mark, kLineBlock - 1)) + std::string(text);
}

std::string framedMemFile(std::string_view body) {
    std::string out("KORVMEM\x1A\x01\x00\x00\x00", 12);
    putU32(out, uint32_t(body.size()));
    out += body;
    putU32(out, crc32(out));
    return out;
}

std::string memFileBody(std::string_view file) {
    constexpr size_t kHead = 16, kTail = 4;
    return file.size() >= kHead + kTail ? std::string(file.substr(kHead, file.size() - kHead - kTail)) : std::string();
}

std::string memFileOf(uint8_t options, std::string_view input) {
    return (options & 1) ? framedMemFile(input) : std::string(input);
}

void writeMemFileSeeds(const fs::path& folder, const std::string& name, std::string_view file) {
    writeFile(folder / (name + "-file"), std::string(1, '\0') + std::string(file));
    if (!memFileBody(file).empty()) writeFile(folder / (name + "-body"), "\1" + memFileBody(file));
}

bool sameContent(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case ValueType::Text: return a.text() == b.text();
    case ValueType::Number: {
        const double x = a.num(), y = b.num();
        return a.decimals() == b.decimals() && std::memcmp(&x, &y, sizeof x) == 0;
    }
    case ValueType::Date: return a.date() == b.date();
    case ValueType::Logical: return a.logical() == b.logical();
    case ValueType::Array: {
        const Array &x = a.items(), &y = b.items();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!sameContent(x[i], y[i])) return false;
        return true;
    }
    case ValueType::Nil: return true;
    case ValueType::Callable: return a.same(b);
    }
    return false;
}

void fail(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace korvan::fuzz
