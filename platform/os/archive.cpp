#include "platform/os/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/os/archivereason.h"
#include "platform/os/zipwriter.h"

namespace korvan::os {

namespace fs = std::filesystem;

namespace {

struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool fail(std::string* error, const fs::path& file, int osCode) {
    return fail(error, narrowUtf8(fileReason(file, osCode)));
}

// What went wrong in writing the archive.
std::string writeFault(archive* a, const fs::path& target) {
    return target.string() + ": " + archiveReason(a, u8"die Daten können nicht gepackt werden");
}

// Adds one file to the archive being written to target; false with the reason on a failure.
bool addFile(archive* a, const ZipMember& member, const fs::path& target, const std::function<void()>& tick,
             std::string* error) {
    const fs::path& file = member.file;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return fail(error, file, errno);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(in, &std::fclose);
    struct stat st {};
    if (fstat(fileno(in), &st) != 0) return fail(error, file, errno);
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), member.storedName().c_str());
    archive_entry_set_size(entry.get(), st.st_size);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return fail(error, writeFault(a, target));
    std::vector<char> block(64 * 1024);
    int64_t total = 0;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), in);
        if (n > 0) {
            if (archive_write_data(a, block.data(), n) != la_ssize_t(n)) return fail(error, writeFault(a, target));
            total += int64_t(n);
            if (tick) tick();
        }
        if (n < block.size()) break;
    }
    if (std::ferror(in)) return fail(error, file, errno ? errno : EIO);
    if (total != st.st_size)
        return fail(error, file.string() + narrowUtf8(u8": die Datei hat sich während des Packens geändert"));
    return true;
}

// The archive through libarchive, into fd from its current position.
bool writeWithLibarchive(int fd, const std::vector<ZipMember>& members, const fs::path& target,
                         const std::function<void()>& tick, std::string* error) {
    std::unique_ptr<archive, WriterDeleter> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    if (archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) return fail(error, writeFault(a.get(), target));
    bool good = true;
    for (const ZipMember& m : members)
        if (!addFile(a.get(), m, target, tick, error)) {
            good = false;
            break;
        }
    if (archive_write_close(a.get()) != ARCHIVE_OK && good) good = fail(error, writeFault(a.get(), target));
    return good;
}

}  // namespace

std::vector<ZipEntry> zipEntries(const fs::path& archivePath, bool* ok) {
    std::vector<ZipEntry> entries;
    if (ok) *ok = false;
    std::unique_ptr<archive, ReaderDeleter> a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) return entries;
    archive_entry* e = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        entries.push_back({archive_entry_pathname(e) ? archive_entry_pathname(e) : "", archive_entry_size(e)});
        if (archive_read_data_skip(a.get()) != ARCHIVE_OK) return entries;
    }
    if (ok) *ok = r == ARCHIVE_EOF;
    return entries;
}

namespace {

// Writes the archive of the members into fd (from its start, the descriptor stays the caller's),
// puts it on the disk and reads it back; errors name target.
bool writeArchive(int fd, const fs::path& written, const fs::path& target, const std::vector<ZipMember>& members,
                  const std::function<void()>& tick, std::string* error) {
    // Our own writer packs the members on several threads at zlib's fastest level (a stocktaking
    // file's archive comes out about half again as large as at the default level, in far less
    // time); an archive too large for it (one that needs ZIP64) is written by libarchive instead.
    bool good = false;
    ZipWriter::Result made = ZipWriter::Result::Written;
    {
        ZipWriter writer(fd, target, Z_BEST_SPEED);
        for (const ZipMember& m : members)
            if ((made = writer.add(m.file, m.name, tick, error)) != ZipWriter::Result::Written) break;
        if (made == ZipWriter::Result::Written) made = writer.finish(error);
        good = made == ZipWriter::Result::Written;
    }
    if (made == ZipWriter::Result::TooLarge) {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
            fail(error, target, errno);
        else
            good = writeWithLibarchive(fd, members, target, tick, error);
    }
    if (good && fsync(fd) != 0) good = fail(error, target, errno);
    if (!good) return false;
    bool ok = false;
    const std::vector<ZipEntry> read = zipEntries(written, &ok);
    std::error_code ec;
    good = ok && read.size() == members.size();
    for (std::size_t i = 0; good && i < members.size(); ++i)
        good = read[i].name == members[i].storedName() &&
               read[i].size == int64_t(fs::file_size(members[i].file, ec)) && !ec;
    if (!good) fail(error, target.string() + narrowUtf8(u8": das gelesene Archiv enthält nicht alle Dateien"));
    return good;
}

std::vector<ZipMember> asMembers(const std::vector<fs::path>& files) {
    std::vector<ZipMember> members;
    for (const fs::path& f : files) members.push_back({f, {}});
    return members;
}

}  // namespace

bool zipFiles(const fs::path& target, const std::vector<fs::path>& files, const std::function<void()>& tick,
              std::string* error) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string pattern = (folder / (target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return fail(error, target, errno);
    const fs::path temporary = pattern;
    ::fchmod(fd, 0644);
    bool good = writeArchive(fd, temporary, target, asMembers(files), tick, error);
    if (::close(fd) != 0 && good) good = fail(error, target, errno);
    if (good) {
        try {
            atomicReplace(temporary, target);
        } catch (const std::system_error& e) {
            good = fail(error, target, e.code().value());
        }
    }
    if (!good) {
        std::error_code ec;
        fs::remove(temporary, ec);
    }
    return good;
}

bool zipInto(const fs::path& archive, const std::vector<ZipMember>& members, const std::function<void()>& tick,
             std::string* error, const fs::path& named) {
    const fs::path& target = named.empty() ? archive : named;
    const int fd = ::open(archive.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, target, errno);
    bool good = writeArchive(fd, archive, target, members, tick, error);
    if (::close(fd) != 0 && good) good = fail(error, target, errno);
    if (!good) ::unlink(archive.c_str());
    return good;
}

}  // namespace korvan::os
