// Stations that read a shared table without a lock: a writer killed inside a write across a page
// boundary leaves a record torn in the file until a writable open or a lock settles it, and a writer
// at work tears it for a moment; no reader of ours may show such a record, whether it reads record
// by record, in runs, through a pass's reader, by a walk or into a copy, read-only or writable,
// opened before the writer or after it. Readers never make a journal nor keep one from going.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "platform/table/recordjournal.h"
#include "support/crashloop.h"
#include "support/table_support.h"
#include "table/killinside.h"
#include "tests/support/opentable.h"

namespace {

namespace db = korvan::db;
namespace cl = korvan::crashloop;
using namespace tabletest;
using Allowed = std::map<uint32_t, std::set<std::string>>;

std::unique_ptr<db::Table> openTable(const fs::path& file, db::Share share, bool readOnly, const char* alias) {
    bool refused = false;
    return db::OpenForTests::open(file, share, readOnly, alias, refused);
}

// Each record as the station reads it in each of its ways: one at a time (goTo), by a walk in
// record order, in one run (readRecords) and through a pass's reader; the records that are not
// among those allowed, one line each.
std::string readEveryWay(db::Table& t, const Allowed& allowed, const std::string& who) {
    std::string faults;
    const size_t len = size_t(t.recordLength());
    auto check = [&](const char* way, uint32_t r, const char* image) {
        const auto it = allowed.find(r);
        const std::string now(image, len);
        if (it == allowed.end() || !it->second.count(now))
            faults += who + " " + way + ": record " + std::to_string(r) + " is neither old nor new" +
                      (it == allowed.end() ? std::string(" (no such record)") : cl::differs(now, *it->second.begin())) +
                      "\n";
    };
    const uint32_t count = t.recCount();
    for (uint32_t r = 1; r <= count; ++r) {
        t.goTo(r);
        check("goTo", r, t.record());
    }
    uint32_t r = 0;
    for (t.goTop(); !t.eof(); t.skip(1)) check("walk", ++r, t.record());
    std::vector<char> run(size_t(count) * len);
    const uint32_t got = t.readRecords(1, count, run.data());
    if (got != count) faults += who + " readRecords: " + std::to_string(got) + " of " + std::to_string(count) + "\n";
    for (uint32_t i = 0; i < got; ++i) check("readRecords", i + 1, run.data() + size_t(i) * len);
    std::fill(run.begin(), run.end(), '\0');
    const long passed = t.recordFileReader()(1, count, run.data());
    if (passed != long(count))
        faults += who + " pass: " + std::to_string(passed) + " of " + std::to_string(count) + "\n";
    for (long i = 0; i < passed; ++i) check("pass", uint32_t(i + 1), run.data() + size_t(i) * len);
    return faults;
}

// The records a kill left neither old nor new in the file itself, as an outside reader sees them.
uint32_t tornInFile(const fs::path& table, const Allowed& allowed) {
    const std::string f = readFile(table);
    const size_t headerLen = size_t(uint8_t(f[8]) | (uint8_t(f[9]) << 8)),
                 len = size_t(uint8_t(f[10]) | (uint8_t(f[11]) << 8));
    uint32_t torn = 0;
    for (const auto& [r, images] : allowed) {
        const size_t at = headerLen + size_t(r - 1) * len;
        if (at + len <= f.size() && !images.count(f.substr(at, len))) ++torn;
    }
    return torn;
}

TEST(JournalReaders, NoStationReadingWithoutALockShowsWhatAKilledWriterLeftTorn) {
    // A shared writer is killed inside each write of its changes (table file and journal) in turn,
    // after each of its page boundaries and before its first byte. Two stations were open before
    // it began and read every record then: a read-only one and a writable one. After the kill,
    // before anything settles what it left: a fresh read-only open, the read-only station and then
    // the writable station, which reads without a lock, read every record every way. Each record
    // must be as it was before or after one of the changes, never part of each. The copy the
    // read-only station makes holds the same records.
    KillFolders folders;
    const fs::path& work = folders.work;
    auto fresh = [&] { folders.fresh(); };
    ASSERT_TRUE(cl::makeFixture(folders.base, 120, 11));
    Allowed allowed;
    size_t before = 0;
    imagesOnTheWay(work, db::Share::Shared, fresh, allowed, before);
    if (HasFatalFailure()) return;
    const fs::path table = cl::tableFile(work);

    long tornRuns = 0;
    std::unique_ptr<db::Table> reader, station;
    const KillsInside kills = killInsideEveryWrite(
        200,
        [&](long target, long stop) {
            reader.reset();  // the stations of the run before close before their files go
            station.reset();
            fresh();
            reader = openTable(table, db::Share::Shared, true, "LESER");
            station = openTable(table, db::Share::Shared, false, "STATION");
            if (!reader || !station) {
                ADD_FAILURE() << "the stations could not open the table";
                return -1;
            }
            EXPECT_EQ(readEveryWay(*reader, allowed, "reader before"), "");
            EXPECT_EQ(readEveryWay(*station, allowed, "station before"), "");
            return runWriterKilledInside(work, target, stop);
        },
        [&](const std::string& killed) {
            const std::string at = killed + ": ";
            if (tornInFile(table, allowed) > 0) ++tornRuns;
            {
                auto late = openTable(table, db::Share::Shared, true, "SPAET");
                ASSERT_TRUE(late) << at;
                EXPECT_EQ(readEveryWay(*late, allowed, at + "fresh read-only open"), "");
            }
            EXPECT_EQ(readEveryWay(*reader, allowed, at + "read-only station"), "");
            const fs::path copy = work / "KOPIE.DBF";
            ASSERT_GT(reader->copyTo(copy), 0u) << at;
            {
                auto copied = openTable(copy, db::Share::Shared, true, "KOPIE");
                ASSERT_TRUE(copied) << at;
                EXPECT_EQ(readEveryWay(*copied, allowed, at + "copy of the read-only station"), "");
                EXPECT_EQ(tornInFile(copy, allowed), 0u) << at;
            }
            EXPECT_EQ(readEveryWay(*station, allowed, at + "writable station"), "");
            // The writable station has settled what it found torn: the file holds it whole now.
            EXPECT_EQ(tornInFile(table, allowed), 0u) << at;
        });
    if (HasFailure()) return;
    EXPECT_TRUE(kills.completed);
    EXPECT_GT(kills.runs, 20);
    EXPECT_GE(tornRuns, 3);  // kills inside the writes of records 45 (twice) and 93 tear them
}

TEST(JournalReaders, ATornRecordIsReadOldWhileTheFileStillHoldsIt) {
    // A writer killed inside its write of record 45 (4042 to 4128) after the page at 4096 left the
    // record with its new article text and its old token behind the boundary: an outside reader
    // (python3-dbfread) sees that record no one wrote in the table. An exclusive read-only open
    // (which settles nothing) and a read-only station show the old record, and the copy the station
    // makes holds the old record, for the outside reader too.
    ScratchDir dir;
    ASSERT_TRUE(cl::makeFixture(dir.path(), 120, 11));
    const fs::path table = cl::tableFile(dir.path()), copy = dir / "KOPIE.DBF";
    std::string oldImage;
    {
        auto t = openTable(table, db::Share::Shared, true, "");
        t->goTo(45);
        oldImage.assign(t->record(), size_t(t->recordLength()));
    }
    ASSERT_TRUE(killWriterInside(dir.path(), 2, 1));
    for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
        auto t = openTable(table, share, true, "");
        ASSERT_TRUE(t);
        t->goTo(45);
        EXPECT_EQ(std::string(t->record(), oldImage.size()), oldImage);
        if (share == db::Share::Shared) {
            EXPECT_GT(t->copyTo(copy), 0u);
        }
    }
    int status = 0;
    const std::string out = runPython(R"(
from dbfread import DBF
for f in [')" + table.string() + "', '" + copy.string() +
                                          R"(']:
    r = list(DBF(f, encoding='cp850', ignore_missing_memofile=True))[44]
    print(r['ARTBEZ'].strip() + '|' + r['CHK'].strip())
)",
                                      status);
    ASSERT_EQ(status, 0) << out;
    const std::string oldText = korvan::trim(oldImage.substr(11, 30)), oldToken = korvan::trim(oldImage.substr(74, 12));
    EXPECT_EQ(out, "Artikel 45 neu beschrieben|" + oldToken + "\n" + oldText + "|" + oldToken + "\n");
}

TEST(JournalReaders, ARecordBeingWrittenIsReadOldOrNewNeverMixed) {
    // A writer process rewrites records 45 and 93 (each across a page boundary) again and again,
    // between two images each that differ on both sides of the boundary, without a commit (as fast
    // as it can). Meanwhile stations read them without a lock: a read-only one record by record, a
    // writable one in runs of records, and a third through a pass's reader on a thread. Every
    // record read must be one of its two images.
    ScratchDir dir;
    const fs::path table = dir / "LIVE.DBF";
    ASSERT_TRUE(db::Table::create(table, cl::fields()));
    std::map<uint32_t, std::vector<std::string>> images;  // record: its two images
    {
        auto t = openTable(table, db::Share::Exclusive, false, "");
        ASSERT_TRUE(t);
        for (int i = 0; i < 120; ++i) t->appendBlank();
        for (uint32_t r : {45u, 93u}) {
            t->goTo(r);
            for (const char* side : {"B", "A"}) {
                t->putText(2, std::string(30, side[0]));
                t->putText(7, std::string(12, char(side[0] + 32)));
                images[r].emplace_back(t->record(), size_t(t->recordLength()));
            }
        }
        t->commit();
    }
    auto* stop = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, sizeof(std::atomic<int>) * 2, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(stop, MAP_FAILED);
    new (stop) std::atomic<int>(0);
    auto* writes = new (stop + 1) std::atomic<int>(0);
    auto reader = openTable(table, db::Share::Shared, true, "LESER");
    auto station = openTable(table, db::Share::Shared, false, "STATION");
    auto passer = openTable(table, db::Share::Shared, true, "PASS");
    ASSERT_TRUE(reader && station && passer);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto t = openTable(table, db::Share::Shared, false, "WRITER");
        if (!t || !t->lockRecord(45) || !t->lockRecord(93)) ::_exit(3);
        for (int i = 0; !stop->load(); ++i) {
            for (uint32_t r : {45u, 93u}) {
                t->goTo(r);  // writes the other record
                t->putText(2, std::string(30, i % 2 ? 'B' : 'A'));
                t->putText(7, std::string(12, i % 2 ? 'b' : 'a'));
            }
            writes->fetch_add(2);
        }
        ::_exit(0);
    }
    const size_t len = images[45][0].size();
    std::atomic<long> mixed{0}, reads{0};
    auto check = [&](uint32_t r, const char* image) {
        const std::string now(image, len);
        reads.fetch_add(1);
        if (now != images[r][0] && now != images[r][1]) mixed.fetch_add(1);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    std::thread pass([&] {
        auto read = passer->recordFileReader();
        std::vector<char> run(49 * len);
        while (std::chrono::steady_clock::now() < until) {
            if (read(45, 49, run.data()) != 49) mixed.fetch_add(1000000);
            check(45, run.data());
            check(93, run.data() + 48 * len);
        }
    });
    std::vector<char> run(49 * len);
    while (std::chrono::steady_clock::now() < until) {
        for (uint32_t r : {45u, 93u}) {
            reader->goTo(r);
            check(r, reader->record());
        }
        ASSERT_EQ(station->readRecords(45, 49, run.data()), 49u);
        check(45, run.data());
        check(93, run.data() + 48 * len);
    }
    pass.join();
    stop->store(1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(writes->load(), 200);
    EXPECT_GT(reads.load(), 1000);
    EXPECT_EQ(mixed.load(), 0) << "of " << reads.load() << " reads, " << writes->load() << " writes";
    ::munmap(stop, sizeof(std::atomic<int>) * 2);
}

// Whether this process has a file open that was removed from its folder since.
bool holdsRemoved(const fs::path& file) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path(), ec2).string() == file.string() + " (deleted)") return true;
    }
    return false;
}

TEST(JournalReaders, ReadersNeitherMakeAJournalNorKeepOneFromGoing) {
    ScratchDir dir;
    ASSERT_TRUE(cl::makeFixture(dir.path(), 120, 11));
    const fs::path table = cl::tableFile(dir.path()), journal = db::RecordJournal::pathFor(table);
    Allowed any;  // the records' images as they are now, and as the writer below leaves them
    // Read-only opens, shared and exclusive, reading every way: no journal.
    for (auto share : {db::Share::Shared, db::Share::Exclusive}) {
        auto t = openTable(table, share, true, "");
        ASSERT_TRUE(t);
        const auto now = tableImages(*t);
        for (uint32_t r = 1; r <= now.size(); ++r) any[r].insert(now[r - 1]);
        EXPECT_EQ(readEveryWay(*t, any, "read-only"), "");
        EXPECT_FALSE(fs::exists(journal));
    }
    // A writer's change across a page makes one; a read-only station that reads meanwhile keeps it
    // open for its reads, but the writer's close removes it all the same.
    auto reader = openTable(table, db::Share::Shared, true, "LESER");
    auto writer = openTable(table, db::Share::Shared, false, "SCHREIBER");
    ASSERT_TRUE(reader && writer);
    EXPECT_EQ(readEveryWay(*reader, any, "reader"), "");
    writer->goTo(45);
    ASSERT_TRUE(writer->lockRecord());
    writer->putText(2, "vom Schreiber");
    writer->putText(7, "schreiber");
    writer->commit();
    any[45].insert(std::string(writer->record(), size_t(writer->recordLength())));
    ASSERT_TRUE(fs::exists(journal));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the reader's last look is old now
    EXPECT_EQ(readEveryWay(*reader, any, "reader"), "");
    writer.reset();
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(holdsRemoved(journal));  // the reader's, let go at its next look
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(readEveryWay(*reader, any, "reader"), "");
    EXPECT_FALSE(holdsRemoved(journal));
    reader->goTo(45);
    EXPECT_EQ(std::string(reader->raw(2)).substr(0, 13), "vom Schreiber");
    reader.reset();
    EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
