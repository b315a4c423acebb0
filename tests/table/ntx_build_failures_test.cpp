// A build whose keys do not fit into memory writes sorted runs aside. When that fails (no folder takes
// the runs, a write of a run fails) the failure is the order file's: raised through the error
// handler like a failed write of the file itself, the order left out and the other orders built, and
// answered as a status by the open that rebuilds a file left by a crash.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/table/dbfio.h"
#include "platform/table/ntxorder.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace fs = std::filesystem;
using tabletest::ErrorLog;
using tabletest::readFile;
using tabletest::ScratchDir;

namespace {

std::unique_ptr<db::Table> openExclusive(const fs::path& file) {
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "TT", refused);
    EXPECT_TRUE(t) << "open " << file;
    return t;
}

std::unique_ptr<db::Table> makeTable(const fs::path& file, int records) {
    EXPECT_TRUE(db::Table::create(file, {{"NAME", 'C', 12, 0}, {"GRP", 'C', 3, 0}}));
    auto t = openExclusive(file);
    for (int i = 0; i < records; ++i) {
        t->appendBlank();
        t->putText(1, "N" + std::to_string((i * 7919) % records));
        t->putText(2, std::to_string(i % 40));
    }
    t->commit();
    return t;
}

// The folder for temporary files set to one that takes no files, for as long as it lives.
class NoTempFolder {
public:
    NoTempFolder() {
        if (const char* v = std::getenv("TMPDIR")) old_ = v;
        ::setenv("TMPDIR", "/proc", 1);
    }
    ~NoTempFolder() {
        if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

// Every write into a file without a name (the runs of a build) fails, as on a full disk: the file's
// descriptor is turned into a read-only one at its first write.
class FailingRunWrites {
public:
    FailingRunWrites() { db::io::setWriteHook(hook); }
    ~FailingRunWrites() { db::io::setWriteHook(nullptr); }

private:
    static void hook(int fd, const void*, size_t, off_t) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 0) return;
        const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(readOnly, fd);
        ::close(readOnly);
    }
};

void expectOrderFileError(const korvan::ErrorRecord& r, const fs::path& file) {
    EXPECT_EQ(r.subSystem, "DBFNTX");
    EXPECT_EQ(r.genCode, korvan::gen::Open);
    EXPECT_EQ(r.subCode, 1001);
    EXPECT_EQ(r.operation, "INDEX");
    EXPECT_EQ(r.fileName, file.string());
    EXPECT_NE(r.osCode, 0);
    EXPECT_TRUE(r.canDefault);
    EXPECT_FALSE(r.description.empty());
}

}  // namespace

TEST(NtxBuildFailures, ARunThatCannotBeWrittenAsideFailsItsOrderThroughTheHandler) {
    // Two orders, one into a folder that is gone. Sorted in memory, that order fails when its file is
    // made; sorted in runs, already when its first run is written aside (the folder for temporary
    // files takes none, and the order's own folder is gone). Either way the handler hears the same
    // record, and the other order is built.
    ScratchDir dir;
    auto t = makeTable(dir / "R.DBF", 3000);
    const fs::path gone = dir / "gone" / "RN.NTX";
    const fs::path kept = dir / "RG.NTX";
    const std::vector<db::NtxOrderSpec> specs = {{gone, "UPPER(NAME)"}, {kept, "GRP+NAME"}};
    struct Way {
        const char* name;
        size_t runBytes;
        const char* description;  // how the failure's text begins
    };
    const Way ways[] = {{"sorted in memory", db::NtxOrder::kRunBytes, "Indexdatei nicht anzulegen"},
                        {"sorted in runs", 1, "Hilfsdatei nicht anzulegen"}};
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        fs::remove(kept);
        NoTempFolder noTemp;
        ErrorLog log;
        std::vector<db::OrderPtr> built;
        ASSERT_NO_THROW(built = db::NtxOrder::createAll(*t, specs, {}, w.runBytes));
        ASSERT_EQ(built.size(), 2u);
        EXPECT_FALSE(built[0]);
        ASSERT_TRUE(built[1]);
        EXPECT_EQ(dynamic_cast<db::NtxOrder&>(*built[1]).file().check(3000), "");
        ASSERT_EQ(log.records.size(), 1u);
        expectOrderFileError(log.records[0], gone);
        EXPECT_EQ(log.records[0].description.rfind(w.description, 0), 0u) << log.records[0].description;
    }
    // A handler that breaks out ends the build with the record it was given.
    NoTempFolder noTemp;
    korvan::ScopedErrorHandler breaks([](korvan::ErrorRecord&) { return korvan::ErrorAnswer::breakOut(); });
    try {
        db::NtxOrder::createAll(*t, specs, {}, 1);
        ADD_FAILURE() << "no break";
    } catch (const korvan::BreakException& e) {
        expectOrderFileError(e.record(), gone);
    }
}

TEST(NtxBuildFailures, ARunWriteFailingInTheRebuildAfterACrashIsTheOpensStatus) {
    // An order file left by a crash is rebuilt by the open; with more keys than a build sorts in
    // memory (a large table: its records here are a hole in the file, read as zero bytes) the rebuild
    // writes runs aside. When those writes fail, the open that answers a status answers it, asks no
    // handler and throws nothing; the raising open raises the same record. The file stays as it was.
    ScratchDir dir;
    const fs::path table = dir / "BIG.DBF";
    const fs::path order = dir / "BIG.NTX";
    const int keyLength = 250;
    ASSERT_TRUE(db::Table::create(table, {{"NAME", 'C', keyLength, 0}}));
    {
        auto t = openExclusive(table);
        t->appendBlank();
        t->putText(1, "A");
        t->commit();
        ASSERT_TRUE(db::NtxOrder::create(*t, {order, "NAME"}));
    }
    // Enough records that their keys with their sort exceed what a build holds in memory.
    const uint32_t records = uint32_t(db::NtxOrder::kRunBytes / (keyLength + 4 + 16) + 10000);
    {
        std::string head = readFile(table).substr(0, 32);
        const uint32_t headerLength = uint8_t(head[8]) | uint32_t(uint8_t(head[9])) << 8;
        const uint32_t recordLength = uint8_t(head[10]) | uint32_t(uint8_t(head[11])) << 8;
        ASSERT_EQ(recordLength, uint32_t(keyLength + 1));
        for (int i = 0; i < 4; ++i) head[4 + size_t(i)] = char((records >> (8 * i)) & 0xFF);
        const int fd = ::open(table.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const off_t end = off_t(headerLength) + off_t(records) * off_t(recordLength);
        ASSERT_EQ(::pwrite(fd, head.data(), 32, 0), 32);
        ASSERT_EQ(::ftruncate(fd, end), 0);
        ASSERT_EQ(::pwrite(fd, "\x1A", 1, end), 1);
        ::close(fd);
    }
    {
        // The mark of a writer that never closed the file.
        const int fd = ::open(order.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "\x01", 1, 1024 - 32), 1);
        ::close(fd);
    }
    const std::string before = readFile(order);
    auto t = openExclusive(table);
    ASSERT_EQ(t->recCount(), records);
    FailingRunWrites failing;
    std::optional<korvan::ErrorRecord> failure;
    {
        int asked = 0;
        korvan::ScopedErrorHandler counting([&](korvan::ErrorRecord&) {
            ++asked;
            return korvan::ErrorAnswer::useDefault();
        });
        db::NtxOrder::Opened quiet;
        ASSERT_NO_THROW(quiet = db::NtxOrder::tryOpen(*t, order));
        EXPECT_FALSE(quiet.order);
        EXPECT_FALSE(quiet.status.ok());
        failure = quiet.status.failure;
        EXPECT_EQ(asked, 0);
    }
    ASSERT_TRUE(failure);
    expectOrderFileError(*failure, order);
    EXPECT_EQ(failure->osCode, EBADF);
    EXPECT_EQ(failure->description.rfind("Hilfsdatei nicht schreibbar", 0), 0u) << failure->description;
    EXPECT_TRUE(readFile(order) == before);

    ErrorLog log;
    EXPECT_FALSE(db::NtxOrder::open(*t, order));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].genCode, failure->genCode);
    EXPECT_EQ(log.records[0].subCode, failure->subCode);
    EXPECT_EQ(log.records[0].osCode, failure->osCode);
    EXPECT_EQ(log.records[0].operation, failure->operation);
    EXPECT_EQ(log.records[0].description, failure->description);
    EXPECT_EQ(log.records[0].fileName, failure->fileName);
    EXPECT_TRUE(readFile(order) == before);
}
