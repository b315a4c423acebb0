// The record journal a killed writer left beside a table (<table>.JRN), as the next opens meet it:
// a read-only open reads every record (a record an armed entry names that is torn is shown with its
// old image), then a writable open (shared as the stations open a table, or exclusive) settles
// what is armed, reads every record again and closes, which settles once more and removes a
// journal with nothing armed.
//
// What must hold whatever the journal holds: a record the opens show, and a record as the file
// holds it after them, is the record as the file held it before, or the old image of an entry of
// the journal for that very record where the record was torn between that entry's old and new
// images (read by a reader of the journal's layout of our own, tests/support/journalentries.h); a
// record that holds its old or new image, or something else, keeps it; nothing else is ever written
// into a record, no record gets another record's image, and the file keeps every whole record it
// held and the count its header gave (the settling never makes the table shorter).
//
// Input: byte 0 flags (bit 0: every entry of the journal is sealed with its checksum before, so
// that a changed entry still holds together; bit 1: the writable open is shared, else exclusive),
// then the table and its journal as one (support.h, TableInput: the .DBF where the .DBT would be
// the .JRN). Seeds: journals left by a writer killed inside a write of a record that straddles a
// page boundary of the file, before the write, inside it and after it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/table/dbfio.h"
#include "platform/table/recordjournal.h"
#include "platform/table/table.h"
#include "tests/support/journalentries.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

uint32_t u32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

// The journal's checksum of an entry's bytes from its 16th on (recordjournal.cpp keeps the layout).
uint64_t entryChecksum(const char* p, size_t n) {
    uint64_t h = 1469598103934665603ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        h = (h ^ (uint64_t(u32(p + i)) | uint64_t(u32(p + i + 4)) << 32)) * 1099511628211ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ uint8_t(p[i])) * 1099511628211ull;
    return h;
}

// Seals every armed slot's entry (as far as the journal holds it) with its checksum.
void seal(std::string& journal, uint16_t recLen) {
    const size_t stride = (32 + 4 + 2 * size_t(recLen) + 511) / 512 * 512;
    for (size_t off = 0; off + 32 <= journal.size(); off += stride) {
        if (std::memcmp(journal.data() + off, "KRJ1", 4) != 0) continue;
        const size_t len = u32(journal.data() + off + 4);
        if (len < 16 || len > journal.size() - off) continue;
        const uint64_t h = entryChecksum(journal.data() + off + 16, len - 16);
        for (int k = 0; k < 8; ++k) journal[off + 8 + size_t(k)] = char(h >> (8 * k));
    }
}

struct Layout {
    size_t header = 0, record = 0, count = 0;
};

Layout layoutOf(std::string_view dbf) {
    Layout l;
    if (dbf.size() < 12) return l;
    l.count = u32(dbf.data() + 4);
    l.header = uint8_t(dbf[8]) | uint8_t(dbf[9]) << 8;
    l.record = uint8_t(dbf[10]) | uint8_t(dbf[11]) << 8;
    return l;
}

// What each record of the file may show or hold: the record before, or an old image the journal
// holds for it where the record was torn (tests/support/journalentries.h). Records the journal
// names nowhere may only hold what they held.
class Allowed {
public:
    Allowed(const std::vector<std::string>& before, std::string_view journal, const Layout& layout) : before_(before) {
        for (auto& [recno, images] : testsupport::journalImages(journal, layout.record))
            if (recno >= 1 && recno <= before.size())
                may_[recno] = testsupport::settledRecords(before[recno - 1],
                                                          layout.header + uint64_t(recno - 1) * layout.record, images);
    }
    bool operator()(std::string_view record, uint32_t recno) const {
        if (record == before_[recno - 1]) return true;
        const auto m = may_.find(recno);
        return m != may_.end() && m->second.count(std::string(record)) > 0;
    }

private:
    const std::vector<std::string>& before_;
    std::map<uint32_t, std::set<std::string>> may_;
};

// The whole records a file of this layout holds.
size_t wholeRecords(const std::string& file, const Layout& l) {
    return l.record == 0 || file.size() < l.header ? 0 : (file.size() - l.header) / l.record;
}

// The records of the file as it lies on disk (those it holds whole).
std::vector<std::string> recordsIn(const std::string& file, const Layout& l) {
    std::vector<std::string> records;
    if (l.record == 0) return records;
    for (size_t i = 0; i < l.count && l.header + (i + 1) * l.record <= file.size(); ++i)
        records.push_back(file.substr(l.header + i * l.record, l.record));
    return records;
}

std::unique_ptr<db::Table> openQuietly(const fs::path& file, db::Share share, bool readOnly) {
    bool refused = false;
    try {
        return db::OpenForTests::open(file, share, readOnly, "", refused);
    } catch (const BreakException&) {
        return nullptr;
    }
}

// Every record as the open shows it, checked against what the file held and the journal holds.
void readAll(db::Table& t, const Layout& layout, const std::vector<std::string>& before, const Allowed& allowed,
             const char* open) {
    if (size_t(t.headerLength()) != layout.header || size_t(t.recordLength()) != layout.record) return;
    const uint32_t n = std::min<uint32_t>(t.recCount(), uint32_t(before.size()));
    for (uint32_t r = 1; r <= n; ++r) {
        t.goTo(r);
        const std::string_view shown(t.record(), size_t(t.recordLength()));
        if (!allowed(shown, r))
            fail(std::string("the ") + open + " open shows record " + std::to_string(r) +
                 " neither as the file held it nor, torn, as its old image in the journal");
    }
}

// ---- seeds

fs::path seedTable() { return dataFolder() / "JOURNAL.DBF"; }

// The table of the seeds: 70 records of 86 bytes, so that records straddle the file's first page
// boundaries.
void makeTable() {
    std::error_code ec;
    fs::remove(seedTable(), ec);
    fs::remove(db::RecordJournal::pathFor(seedTable()), ec);
    db::Table::create(seedTable(), {{"ARTNUM", 'C', 13, 0},
                                    {"ARTBEZ", 'C', 40, 0},
                                    {"IVSTK", 'N', 12, 2},
                                    {"PREIS", 'N', 12, 2},
                                    {"NOTIZ", 'C', 8, 0}});
    auto t = openQuietly(seedTable(), db::Share::Exclusive, false);
    if (!t) fail("the seeds' table cannot be opened");
    for (int i = 1; i <= 70; ++i) {
        t->appendBlank();
        t->put("ARTNUM", Value(Bytes(std::to_string(100000 + i))));
        t->put("ARTBEZ", Value(Bytes("Artikel " + std::to_string(i))));
        t->put("IVSTK", Value(double(i), 2));
        t->put("NOTIZ", Value(Bytes("alt")));
    }
}

// Where the writer below is stopped: before its write of the table (armed, old), inside it at the
// page boundary (torn), or after it, before the disarm (new).
enum class Stop { Before, Inside, After };
Stop stopAt = Stop::Inside;
bool tableWritten = false;

void stopHook(int fd, const void* buf, size_t n, off_t off) {
    std::error_code ec;
    const std::string name = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string();
    const off_t page = off_t(::sysconf(_SC_PAGESIZE));
    if (name.ends_with(".DBF") && off / page != (off + off_t(n) - 1) / page) {
        if (stopAt == Stop::Before) ::_exit(0);
        if (stopAt == Stop::Inside) {
            if (::pwrite(fd, buf, size_t((off / page + 1) * page - off), off) < 0) ::_exit(2);
            ::_exit(0);
        }
        tableWritten = true;
    } else if (name.ends_with(".JRN") && tableWritten) {
        ::_exit(0);  // the disarm
    }
}

// A writer process that changes the records straddling the first page boundary (both sides) and
// is stopped there; answers whether it ended so.
bool runStoppedWriter(db::Share share, Stop stop) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        stopAt = stop;
        auto t = openQuietly(seedTable(), share, false);
        if (!t) ::_exit(3);
        const uint32_t first = uint32_t((4096 - t->headerLength()) / t->recordLength()) + 1;
        t->goTo(first);
        if (share == db::Share::Shared && !t->lockRecord()) ::_exit(4);
        t->put("ARTNUM", Value(Bytes("999999")));
        t->put("NOTIZ", Value(Bytes("neu")));
        db::io::setWriteHook(stopHook);
        t->commit();
        db::io::setWriteHook(nullptr);
        ::_exit(5);  // the write was never stopped
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void seeds(const fs::path& folder) {
    int made = 0;
    for (const db::Share share : {db::Share::Shared, db::Share::Exclusive}) {
        for (const Stop stop : {Stop::Before, Stop::Inside, Stop::After}) {
            makeTable();
            if (!runStoppedWriter(share, stop)) continue;
            const std::string dbf = readFile(seedTable()), jrn = readFile(db::RecordJournal::pathFor(seedTable()));
            // The file as the writer left it, and with the record it wrote changed since by another
            // writer: one byte before the page boundary, or behind it (no longer torn, or never).
            const Layout l = layoutOf(dbf);
            const size_t page = size_t(::sysconf(_SC_PAGESIZE)), record = (page - l.header) / l.record;
            const size_t at = l.header + record * l.record;
            std::vector<std::pair<std::string, std::string>> tables = {{"", dbf}};
            for (const size_t changed : {at + 20, at + 50}) {
                std::string other = dbf;
                if (changed >= other.size()) continue;
                other[changed] = 'Z';
                tables.emplace_back("-changed" + std::to_string(changed - at), other);
            }
            for (const auto& [variant, table] : tables)
                for (const int flags : {0, 1, 2, 3}) {
                    const std::string input = std::string(1, char(flags)) + packTableInput(table, jrn);
                    writeFile(folder / ("journal-" + std::to_string(int(share)) + "-" + std::to_string(int(stop)) +
                                        variant + "-" + std::to_string(flags)),
                              input);
                    ++made;
                }
        }
    }
    if (made == 0) fail("no writer left a journal for the seeds");
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    reset();
    const bool sealed = data[0] & 1;
    const db::Share share = data[0] & 2 ? db::Share::Shared : db::Share::Exclusive;
    const TableInput p = splitTableInput(asText(data + 1, size - 1));
    const Layout layout = layoutOf(p.dbf);
    std::string journal(p.dbt);
    if (sealed) seal(journal, uint16_t(layout.record));
    const std::string before(p.dbf);
    const fs::path file = writeFile(dataFolder() / "JOURNAL.DBF", before);
    writeFile(db::RecordJournal::pathFor(file), journal);
    const std::vector<std::string> records = recordsIn(before, layout);
    const Allowed allowed(records, journal, layout);

    try {
        if (auto t = openQuietly(file, db::Share::Exclusive, true)) readAll(*t, layout, records, allowed, "read-only");
        if (auto t = openQuietly(file, share, false)) readAll(*t, layout, records, allowed, "writable");
    } catch (const BreakException&) {
    }
    const std::string after = readFile(file);
    const std::vector<std::string> now = recordsIn(after, layout);
    for (size_t i = 0; i < now.size() && i < records.size(); ++i)
        if (!allowed(now[i], uint32_t(i + 1)))
            fail("record " + std::to_string(i + 1) +
                 " holds what neither the file held nor the journal holds for it where it was torn");
    if (wholeRecords(after, layout) < wholeRecords(before, layout))
        fail("the table holds " + std::to_string(wholeRecords(after, layout)) + " whole records, it held " +
             std::to_string(wholeRecords(before, layout)));
    if (before.size() >= 12 && (after.size() < 12 || layoutOf(after).count < layout.count))
        fail("the table's header counts fewer records than before");
    reset();
    return 0;
}
