/*
 * Copies one file's bytes into another path in pieces of at most 4 MiB, first through
 * copy_file_range and, when the file system refuses that before any byte is copied, through a 1
 * MiB buffer. The copied hook gets the running byte total after each piece. Every failure comes
 * back as a Status built by fileFailure with the OS error and the file it concerns.
 */
#include "domain/exchange/filecopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/core/error.h"

namespace korvan::domain::exchange {

namespace {

// Closes its descriptor when it leaves scope, so each early return in copyInto closes both files;
// -1 means nothing to close.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Status fileFailure(int genCode, const fs::path& file, int err) {
    ErrorRecord e;
    e.genCode = genCode;
    e.subSystem = "BASE";
    e.osCode = err;
    e.fileName = file.string();
    return Status::of(e);
}

// Failures of the target carry `named`, which can differ from the path `to` actually written.
Status copyInto(const fs::path& from, const fs::path& to, const fs::path& named,
                const std::function<void(uint64_t copied)>& copied) {
    Descriptor in, out;
    in.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) return fileFailure(gen::Open, from, errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return fileFailure(gen::Read, from, errno);
    // The new file takes the source's permission bits.
    out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out.fd < 0) return fileFailure(gen::Create, named, errno);
    constexpr size_t kPiece = size_t(4) << 20;
    const uint64_t size = uint64_t(st.st_size);
    uint64_t done = 0;
    // A file system that cannot copy in the kernel gets the bytes through a buffer.
    bool inKernel = true;
    std::vector<char> buffer;
    while (done < size) {
        const size_t want = size_t(std::min<uint64_t>(kPiece, size - done));
        ssize_t n = -1;
        if (inKernel) {
            n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, want, 0);
            // Falls back only while done is 0; the same errno after a partial copy is a failure.
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM)) {
                inKernel = false;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fileFailure(errno == EIO ? gen::Read : gen::Write, errno == EIO ? from : named, errno);
        } else {
            buffer.resize(size_t(1) << 20);
            n = ::read(in.fd, buffer.data(), std::min(buffer.size(), want));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fileFailure(gen::Read, from, errno);
            for (ssize_t at = 0; at < n;) {
                const ssize_t w = ::write(out.fd, buffer.data() + at, size_t(n - at));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return fileFailure(gen::Write, named, w < 0 ? errno : ENOSPC);
                at += w;
            }
        }
        // A source that shrank, say from 10 MiB to 6 MiB, ends here with done below size and is
        // reported as a read failure with EIO.
        if (n == 0) break;  // the file ends early: told below
        done += uint64_t(n);
        if (copied) copied(done);
    }
    if (done != size) return fileFailure(gen::Read, from, EIO);
    // The field is cleared before closing so the destructor cannot close the descriptor twice, and
    // a failed close is reported as a write failure.
    const int closing = out.fd;
    out.fd = -1;
    if (::close(closing) != 0) return fileFailure(gen::Write, named, errno);
    return Status::okay();
}

}  // namespace korvan::domain::exchange
