// Failures in the middle of a write: what the caller hears of them and what reaches the file.

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/table/dbfio.h"
#include "platform/table/ntx.h"
#include "table_support.h"

using namespace korvan;
using namespace tabletest;

namespace {

// The next page write (a whole number of 1024-byte pages) into one file fails, as on a full or
// failing disk: the descriptor is turned into a read-only one for that write. restore() gives the
// file its own descriptor back, locks and all.
struct FailPageWrite {
    static inline fs::path file;
    static inline int fd = -1, saved = -1;
    static void hook(int f, const void*, size_t n, off_t) {
        struct stat a {}, b {};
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
