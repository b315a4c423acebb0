/*
 * Carries out the file, folder and record acts of whole steps and their settling. Each act the
 * test hook covers asks stepActAnswer first; a refusal sets errno as a failing system call would,
 * so callers treat both the same way. Every function answers a bool and leaves errno for the
 * caller to turn into a Status. flushFolders, removeBeside and removeTemporary go on past a
 * failure and keep the first error number.
 */
#include "platform/core/stepfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/core/stephook.h"
#include "platform/core/steprecord.h"
#include "platform/core/temporaries.h"

namespace korvan::stepfiles {

namespace fs = std::filesystem;

namespace {

// The test hook's answer for an act: 0 to go on, else the error number it fails with (in errno).
bool hookLets(StepAct what, const fs::path& file) {
    // The hook's number goes into errno so that the caller's errno check sees it exactly like a
    // system failure.
    if (const int err = stepActAnswer(what, file)) {
        errno = err;
        return false;
    }
    return true;
}

}  // namespace

bool flushFolderNow(const fs::path& folder) { return hookLets(StepAct::Flush, folder) && flushFolder(folder); }

bool flushFolders(const std::vector<fs::path>& folders, fs::path* failed, const std::vector<fs::path>& removed) {
    std::vector<fs::path> done;
    int err = 0;
    for (const fs::path& f : folders) {
        // A folder named twice is flushed once; done holds those already tried, failed or not.
        if (std::find(done.begin(), done.end(), f) != done.end()) continue;
        std::error_code ec;
        // A folder of removed is skipped when it is no longer a folder (is_directory is false,
        // also when it is gone); one that still stands is flushed like any other.
        if (std::find(removed.begin(), removed.end(), f) != removed.end() && !fs::is_directory(f, ec)) continue;
        if (!flushFolderNow(f) && !err) {
            // Only the first failure is kept; a flush that failed without errno counts as EIO, so
            // a false answer always comes with a number.
            err = errno ? errno : EIO;
            if (failed) *failed = f;
        }
        done.push_back(f);
    }
    // errno is set on success too, to 0, so a caller never reads a number left over from a skipped
    // check.
    errno = err;
    return err == 0;
}

bool renameOver(const fs::path& from, const fs::path& to) {
    return hookLets(StepAct::Rename, to) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool renameBeside(const fs::path& from, const fs::path& to) {
    if (!hookLets(StepAct::Rename, to)) return false;
    // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of replacing; only the three
    // errors meaning the flag or the call is not supported fall back to link.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // The flag refused: link() fails with EEXIST where the name is taken, and the file keeps a name
    // at every moment.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // When unlink fails the file keeps both names, and the answer is false with unlink's errno.
    return ::unlink(from.c_str()) == 0;
}

bool unlinkFile(const fs::path& p) {
    // A file that is already gone counts as removed, so removing it twice is no failure.
    return hookLets(StepAct::Remove, p) && (::unlink(p.c_str()) == 0 || errno == ENOENT);
}

bool removeBeside(const fs::path& temporary) {
    bool ok = true;
    int err = 0;
    // Names starting with the temporary's name and a dot are taken, also behind a leading dot: for
    // TMP it takes TMP.1 and .TMP.j, but neither TMP itself nor TMPX.
    const std::string prefix = temporary.filename().string() + ".";
    std::error_code ec;
    // A folder that cannot be read ends the walk without a failure; ok reflects only unlinks that
    // failed.
    for (fs::directory_iterator it(folderOf(temporary), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) && !(name.starts_with(".") && name.substr(1).starts_with(prefix))) continue;
        if (!unlinkFile(it->path()) && ok) {
            ok = false;
            err = errno;
        }
    }
    errno = err;
    return ok;
}

bool removeTemporary(const fs::path& temporary) {
    const bool gone = unlinkFile(temporary);
    const int err = errno;
    const bool beside = removeBeside(temporary);
    // removeBeside has overwritten errno, so the temporary's own number is put back when its
    // removal failed.
    if (!gone) errno = err;
    return gone && beside;
}

void removeFolders(const std::vector<fs::path>& folders) {
    // Going backwards removes the deepest folder first so that its parent can be empty; rmdir on a
    // folder that still holds something fails and is ignored, and a hook refusal skips that
    // folder.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (stepActAnswer(StepAct::Remove, *it) == 0) ::rmdir(it->c_str());
}

bool lockWhole(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // l_start and l_len left at zero lock the whole file, for this open file description;
    // F_OFD_SETLK fails at once instead of waiting when another holds it.
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool appendLine(int fd, const std::string& lines, bool flush, const fs::path& record) {
    // Only a flushed line asks the hook; an unflushed one goes straight to write.
    if (flush && !hookLets(StepAct::Line, record)) return false;
    size_t done = 0;
    while (done < lines.size()) {
        const ssize_t n = ::write(fd, lines.data() + done, lines.size() - done);
        // A short write goes on from where it stopped and EINTR retries; a write of zero bytes
        // ends with false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return !flush || ::fdatasync(fd) == 0;
}

bool noteLength(int fd, uint64_t size, size_t at) {
    const std::string field = recordLength(size);
    // A short pwrite counts as failure; the fdatasync puts the length on the disk before the
    // caller goes on.
    return ::pwrite(fd, field.data(), field.size(), off_t(at)) == ssize_t(field.size()) && ::fdatasync(fd) == 0;
}

bool readAll(int fd, std::string& out) {
    char buf[4096];
    for (;;) {
        // Reads from the current offset to the end of the file, retrying on EINTR; bytes read
        // before an error stay in out.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, size_t(n));
    }
}

}  // namespace korvan::stepfiles
