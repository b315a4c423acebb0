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
#include "platform/core/path.h"
#include "platform/core/temporaries.h"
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

// A failure told in German (narrow UTF-8): the file and the reason.
Status failed(const std::string& text) { return Status::error(Status::Code::Failed, utf8ToCp850(utf8Of(text))); }

// What went wrong in writing the archive.
std::string writeFault(archive* a, const fs::path& target) {
    return target.string() + ": " + archiveReason(a, u8"die Daten können nicht gepackt werden");
}

// Adds one file to the archive being written to target.
Status addFile(archive* a, const ZipMember& member, const fs::path& target, const std::function<void()>& tick) {
    const fs::path& file = member.file;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return fileFailure(file, errno);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(in, &std::fclose);
    struct stat st {};
    if (fstat(fileno(in), &st) != 0) return fileFailure(file, errno);
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), member.storedName().c_str());
    archive_entry_set_size(entry.get(), st.st_size);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return failed(writeFault(a, target));
    std::vector<char> block(64 * 1024);
    int64_t total = 0;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), in);
        if (n > 0) {
            if (archive_write_data(a, block.data(), n) != la_ssize_t(n)) return failed(writeFault(a, target));
            total += int64_t(n);
            if (tick) tick();
        }
        if (n < block.size()) break;
    }
    if (std::ferror(in)) return fileFailure(file, errno ? errno : EIO);
    if (total != st.st_size)
        return failed(file.string() + narrowUtf8(u8": die Datei hat sich während des Packens geändert"));
    return Status::okay();
}

// The archive through libarchive, into fd from its current position.
Status writeWithLibarchive(int fd, const std::vector<ZipMember>& members, const fs::path& target,
                           const std::function<void()>& tick) {
    std::unique_ptr<archive, WriterDeleter> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    if (archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) return failed(writeFault(a.get(), target));
    Status good;
    for (const ZipMember& m : members)
        if (!(good = addFile(a.get(), m, target, tick))) break;
    if (archive_write_close(a.get()) != ARCHIVE_OK && good) good = failed(writeFault(a.get(), target));
    return good;
}

}  // namespace

ZipListing zipEntries(const fs::path& archivePath) {
    ZipListing listing;
    auto unreadable = [&](archive* a) {
        listing.status = Status::error(
            Status::Code::Damaged, utf8ToCp850(utf8Of(archivePath.string() + ": " +
                                                      archiveReason(a, u8"die Datei ist kein lesbares ZIP-Archiv"))));
        return listing;
    };
    std::unique_ptr<archive, ReaderDeleter> a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) return unreadable(a.get());
    archive_entry* e = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        listing.entries.push_back({archive_entry_pathname(e) ? archive_entry_pathname(e) : "", archive_entry_size(e)});
        if (archive_read_data_skip(a.get()) != ARCHIVE_OK) return unreadable(a.get());
    }
    if (r != ARCHIVE_EOF) return unreadable(a.get());
    return listing;
}

namespace {

// Writes the archive of the members into fd (from its start, the descriptor stays the caller's),
// puts it on the disk and reads it back; errors name target.
Status writeArchive(int fd, const fs::path& written, const fs::path& target, const std::vector<ZipMember>& members,
                    const std::function<void()>& tick) {
    // Our own writer packs the members on several threads at zlib's fastest level (a stocktaking
    // file's archive comes out about half again as large as at the default level, in far less
    // time); an archive too large for it (one that needs ZIP64) is written by libarchive instead.
    Status made;
    {
        ZipWriter writer(fd, target, Z_BEST_SPEED);
        for (const ZipMember& m : members)
            if (!(made = writer.add(m.file, m.name, tick))) break;
        if (made) made = writer.finish();
    }
    if (made.code == Status::Code::Refused) {  // too large for our writer
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) made = fileFailure(target, errno);
        else made = writeWithLibarchive(fd, members, target, tick);
    }
    if (made && fsync(fd) != 0) made = fileFailure(target, errno);
    if (!made) return made;
    const ZipListing read = zipEntries(written);
    std::error_code ec;
    bool good = read.status && read.entries.size() == members.size();
    for (std::size_t i = 0; good && i < members.size(); ++i)
        good = read.entries[i].name == members[i].storedName() &&
               read.entries[i].size == int64_t(fs::file_size(members[i].file, ec)) && !ec;
    if (!good) return failed(target.string() + narrowUtf8(u8": das gelesene Archiv enthält nicht alle Dateien"));
    return Status::okay();
}

std::vector<ZipMember> asMembers(const std::vector<fs::path>& files) {
    std::vector<ZipMember> members;
    for (const fs::path& f : files) members.push_back({f, {}});
    return members;
}

}  // namespace

Status zipFiles(const fs::path& target, const std::vector<fs::path>& files, const std::function<void()>& tick) {
    // writeArchive flushes the file itself before it reads it back; the folder is flushed after
    // the rename.
    return replaceFileWhole(
        target,
        [&](int fd, const fs::path& temporary) { return writeArchive(fd, temporary, target, asMembers(files), tick); },
        {.keepMode = false, .mode = 0644});
}

Status zipInto(const fs::path& archive, const std::vector<ZipMember>& members, const std::function<void()>& tick,
               const fs::path& named) {
    const fs::path& target = named.empty() ? archive : named;
    const int fd = ::open(archive.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fileFailure(target, errno);
    Status good = writeArchive(fd, archive, target, members, tick);
    if (::close(fd) != 0 && good) good = fileFailure(target, errno);
    if (!good) ::unlink(archive.c_str());
    return good;
}

}  // namespace korvan::os
