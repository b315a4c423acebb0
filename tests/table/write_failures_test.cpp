// Failures in the middle of a write: what the caller hears of them and what reaches the file.

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/table/dbfio.h"
#include "platform/table/ntx.h"
#include "platform/table/ntxorder.h"
#include "platform/table/order.h"
#include "support/fulldisk.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// An order that keeps no keys and, when asked to, fails to note that it is in use for writing (as
// an order file whose mark cannot be written does): it raises a write error there.
class FailingOrder : public db::Order {
public:
    int failures = 0;  // how many of the next beforeChange calls raise
    std::string fileName() const override { return "FAIL"; }
    std::string keyText() const override { return "NAME"; }
    bool unique() const override { return false; }
    bool handFilled() const override { return false; }
    int keyLength() const override { return 10; }
    void recordAppended(uint32_t, const char*) override {}
    void recordChanged(uint32_t, const char*, const char*) override {}
    void addKey(uint32_t, const char*) override {}
    void removeKey(uint32_t, const char*) override {}
    uint32_t first() override { return 0; }
    uint32_t last() override { return 0; }
    uint32_t next(uint32_t, const char*) override { return 0; }
    uint32_t prev(uint32_t, const char*) override { return 0; }
    uint32_t seek(std::string_view) override { return 0; }
    uint32_t keyNo(uint32_t, const char*) override { return 0; }
    uint32_t keyCount() override { return 0; }
    void flush() override {}
    void beforeChange(uint32_t, const char*, const char*) override {
        if (failures == 0) return;
        --failures;
        db::io::raise(gen::Write, 1011, "DBWRITE", "Schreibfehler", "FAIL.NTX", 28);
    }
};

// The next page write (a whole number of 1024-byte pages) into one file fails, as on a full or
// failing disk: the descriptor is turned into a read-only one for that write. restore() gives the
// file its own descriptor back, locks and all.
struct FailPageWrite {
    static inline fs::path file;
    static inline int fd = -1, saved = -1;
    static void hook(int f, const void*, size_t n, off_t) {
        struct stat a {
        }, b{};
        if (saved >= 0 || n == 0 || n % 1024 != 0 || ::fstat(f, &a) != 0 || ::stat(file.c_str(), &b) != 0 ||
            a.st_ino != b.st_ino)
            return;
        fd = f;
        saved = ::dup(f);
        const int readOnly = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ::dup2(readOnly, f);
        ::close(readOnly);
    }
    static bool arm(const fs::path& p) {
        file = p;
        db::io::setWriteHook(hook);
        return true;
    }
    static bool restore() {
        db::io::setWriteHook(nullptr);
        if (saved < 0) return false;
        ::dup2(saved, fd);
        ::close(saved);
        saved = -1;
        return true;
    }
};

}  // namespace

// An order that breaks out of the write of a changed record: the error reaches the caller, the
// change stays in the record, and the next movement writes it.
TEST(WriteFailures, AnOrderBreakingOutOfAChangeKeepsTheChange) {
    for (const db::Share share : {db::Share::Exclusive, db::Share::Shared}) {
        SCOPED_TRACE(share == db::Share::Shared ? "shared" : "exclusive");
        ScratchDir dir;
        const fs::path p = dir / "T.DBF";
        ASSERT_TRUE(db::Table::create(p, {{"NAME", 'C', 10}}));
        {
            bool refused = false;
            auto t = db::OpenForTests::open(p, db::Share::Exclusive, false, "", refused);
            for (const char* name : {"ALT1", "ALT2"}) {
                t->appendBlank();
                t->put("NAME", Value(std::string(name)));
            }
        }
        bool refused = false;
        auto t = db::OpenForTests::open(p, share, false, "", refused);
        ASSERT_TRUE(t);
        auto order = std::make_unique<FailingOrder>();
        FailingOrder* failing = order.get();
        t->addOrder(std::move(order));
        t->setOrder(0);
        t->goTo(1);
        ASSERT_TRUE(t->lockRecord());
        t->put("NAME", Value(std::string("NEU")));

        failing->failures = 1;
        std::vector<ErrorRecord> heard;
        {
            ScopedErrorHandler breaks([&](ErrorRecord& e) {
                heard.push_back(e);
                return ErrorAnswer::breakOut();
            });
            EXPECT_FALSE(sequence([&] { t->goTo(2); }));
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].genCode, gen::Write);
        EXPECT_EQ(t->recNo(), 1u);
        EXPECT_EQ(t->get("NAME").text(), "NEU       ");

        t->goTo(2);  // the order lets the change through now: it is written on the way
        t->goTo(1);
        EXPECT_EQ(t->get("NAME").text(), "NEU       ");
        t.reset();
        auto again = db::OpenForTests::open(p, db::Share::Shared, true, "", refused);
        ASSERT_TRUE(again);
        again->goTo(1);
        EXPECT_EQ(again->get("NAME").text(), "NEU       ");
    }
}

// A shared order file writes a change's pages when the change's write lock ends. A write that fails
// there reaches the caller as the file's error (it ended the program); the pages wait for the next
// write lock and reach the file with it, where they belong (the failed write's bytes went along
// in front of them). The child process keeps the suite alive where a failure ends the program.
TEST(WriteFailures, AFailedFlushAtTheEndOfAnOrderChangeIsReported) {
    ScratchDir dir;
    const fs::path p = dir / "K.NTX";
    {
        db::NtxInfo info;
        info.keyText = "NAME";
        info.keyLength = 8;
        db::NtxKeyList keys(8);
        keys.add("AAAAAAAA", 1);
        ASSERT_TRUE(db::NtxFile::build(p.string(), info, keys));
    }
    const int rc = inChild([&] {
        auto f = db::NtxFile::open(p.string(), db::NtxFile::Mode::Shared);
        FailPageWrite::arm(p);
        try {
            f->insert("BBBBBBBB", 2);
            return 1;  // the failed write went unheard
        } catch (const db::NtxError& e) {
            if (e.kind() != db::NtxError::Kind::Io) return 2;
        }
        if (!FailPageWrite::restore()) return 3;
        f->lockForWrite();
        if (!f->insert("CCCCCCCC", 3)) return 4;
        f->unlock();
        f.reset();
        auto g = db::NtxFile::open(p.string(), db::NtxFile::Mode::Shared);
        if (g->keyCount() != 3) return 5;
        if (!g->check(3).empty()) return 6;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

namespace {

// A table of 5 records (NAME, 100 characters) with an order on NAME, in folder.
void makeNamed(const fs::path& folder) {
    const fs::path p = folder / "N.DBF";
    ASSERT_TRUE(db::Table::create(p, {{"NAME", 'C', 100}}));
    bool refused = false;
    auto t = db::OpenForTests::open(p, db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(t);
    for (int i = 1; i <= 5; ++i) {
        t->appendBlank();
        t->put("NAME", Value("ALT" + std::to_string(i)));
    }
    t->commit();
    ASSERT_TRUE(db::NtxOrder::create(*t, {folder / "N.NTX", "NAME"}));
}

std::unique_ptr<db::Table> openNamed(const fs::path& folder, db::Share share) {
    bool refused = false;
    auto t = db::OpenForTests::open(folder / "N.DBF", share, false, "", refused);
    if (t) t->addOrder(db::NtxOrder::open(*t, folder / "N.NTX"));
    return t;
}

// The file as a reader going by its header sees it: the header's count and whether nothing but the
// end marker follows that many records.
std::string headerAndTail(const fs::path& p) {
    const std::string bytes = readFile(p);
    const uint32_t count = db::io::getU32(bytes.data() + 4);
    const size_t end = db::io::getU16(bytes.data() + 8) + size_t(count) * db::io::getU16(bytes.data() + 10);
    return std::to_string(count) + (bytes.size() == end + 1 && bytes[end] == 0x1A ? " whole" : " with a tail");
}

// Whether the order file's "in use for writing" marks are set (its writer did not close it clean).
bool marked(const fs::path& ntx) { return readFile(ntx).substr(992, 32) != std::string(32, '\0'); }

}  // namespace

// An exclusive table whose records do not fit on the disk (64 KiB): the commit fails. Going back
// (revert) leaves the file and its order as at the last commit, with no new space needed, and the
// table takes a record that fits afterwards. When the records written since the commit include
// ones the commit counted (a run of changes longer than the window), the order may disagree with
// them: revert says so, and the order keeps its mark for the next open to rebuild. Without going
// back, the close wrote a header counting records the file lacked, and the next open called the
// file damaged; now the header counts what the file holds and the order keeps its mark.
TEST(WriteFailures, AFullDiskLeavesTheFileWholeWithOrWithoutGoingBack) {
    ScratchDir dir;
    const fs::path folder = dir / "voll";
    fs::create_directories(folder);
    struct Case {
        const char* name;
        bool changeFirst;  // the first record changed before the appends
        bool revert;
        const char* expected;
    } cases[] = {
        {"appends, going back", false, true, "reverted in step; 5 whole; order sound; after: 6 whole, clean, 6 keys"},
        {"a change and appends, going back", true, true, "reverted out of step; 5 whole; order marked"},
        {"appends, closed after the failure", false, false, "whole records counted; order marked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> report = testsupport::onTinyDisk(folder, [&]() -> std::string {
            makeNamed(folder);
            auto t = openNamed(folder, db::Share::Exclusive);
            if (!t) return "not opened";
            std::string out;
            ScopedErrorHandler breaks([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
            if (c.changeFirst) {
                t->goTo(1);
                t->put("NAME", Value(std::string("NEU1")));
            }
            const bool written = sequence([&] {
                for (int i = 0; i < 3000; ++i) {
                    t->appendBlank();
                    t->put("NAME", Value("ZUSATZ" + std::to_string(i)));
                }
                t->commit();
            });
            if (written) return "the records fit";
            if (c.revert) {
                bool inStep = false;
                if (!sequence([&] { inStep = t->revert(); })) return "the revert failed";
                out += std::string("reverted ") + (inStep ? "in step" : "out of step") + "; ";
                out += headerAndTail(folder / "N.DBF") + "; ";
                if (!inStep) {
                    t.reset();
                    return out + (marked(folder / "N.NTX") ? "order marked" : "order clean");
                }
                auto* o = dynamic_cast<db::NtxOrder*>(t->order(1));
                out += o && o->file().check(5).empty() && t->seek("ALT3") ? "order sound; " : "order wrong; ";
                t->appendBlank();
                t->put("NAME", Value(std::string("DANACH")));
                if (!sequence([&] { t->commit(); })) return out + "no room after going back";
                t.reset();
                out += "after: " + headerAndTail(folder / "N.DBF") + ", " +
                       (marked(folder / "N.NTX") ? "marked" : "clean");
                auto again = openNamed(folder, db::Share::Exclusive);
                auto* a = again ? dynamic_cast<db::NtxOrder*>(again->order(1)) : nullptr;
                return out + (a && a->file().check(6).empty() ? ", 6 keys" : ", keys wrong");
            }
            sequence([&] { t.reset(); });
            const std::string counted = headerAndTail(folder / "N.DBF");
            bool refused = false;
            auto again = db::OpenForTests::open(folder / "N.DBF", db::Share::Exclusive, true, "", refused);
            if (!again) return counted + "; not opened";
            const std::string whole = std::to_string(again->recCount()) + " whole";
            out += counted == whole ? "whole records counted; " : counted + " for " + whole + "; ";
            return out + (marked(folder / "N.NTX") ? "order marked" : "order clean");
        });
        if (!report) GTEST_SKIP() << "no mount namespace for a tiny file system here";
        EXPECT_EQ(*report, c.expected);
    }
}

// A shared append that does not fit (the disk full while another station has the table open):
// part of the record reached the file. The file ends where it ended before, its end marker behind
// the last record, and other stations count no record more; before, the part stayed behind it.
TEST(WriteFailures, ASharedAppendThatDoesNotFitLeavesNoPartOfItsRecord) {
    ScratchDir dir;
    const fs::path folder = dir / "voll";
    fs::create_directories(folder);
    const std::optional<std::string> report = testsupport::onTinyDisk(folder, [&]() -> std::string {
        makeNamed(folder);
        auto t = openNamed(folder, db::Share::Shared);
        if (!t) return "not opened";
        testsupport::fillUp(folder);
        ErrorLog log(ErrorAnswer::useDefault());
        std::string before;
        for (int i = 0; i < 100 && !log.has(gen::Write); ++i) {
            before = readFile(folder / "N.DBF");
            t->appendBlank();
        }
        if (!log.has(gen::Write)) return "the records fit";
        const std::string whole = std::to_string(t->recCount()) + " whole";
        const std::string after = headerAndTail(folder / "N.DBF");
        return (after == whole ? "whole" : after + " for " + whole) +
               (readFile(folder / "N.DBF") == before ? ", as before the append" : ", changed by the append");
    });
    if (!report) GTEST_SKIP() << "no mount namespace for a tiny file system here";
    EXPECT_EQ(*report, "whole, as before the append");
}
