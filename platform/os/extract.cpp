#include "platform/os/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/temporaries.h"
#include "platform/os/archivereason.h"

namespace korvan::os {

namespace {

constexpr std::u8string_view kNotReadable = u8"das Archiv ist beschädigt oder hat kein bekanntes Format";

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

// A reader for the formats update packages come in. Only formats with a real signature are enabled
// (no raw or text-based formats), so any other file is refused as no archive. The ZIP reader looks
// for the central directory from the end as well, which finds an archive behind a program stub;
// the 7z and CAB readers search past such a stub themselves.
Reader openReader(const fs::path& file, ArchiveExtraction& r) {
    Reader a(archive_read_new());
    archive_read_support_format_zip(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_cab(a.get());
    if (archive_read_open_filename(a.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK) {
        const int err = archive_errno(a.get());
        r.message = narrowUtf8(file.u8string() + u8": ") + archiveReason(a.get(), kNotReadable);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec) || err == ENOENT || err == EACCES)
            r.status = ArchiveExtraction::Status::Missing;
        else r.status = ArchiveExtraction::Status::NotArchive;
        return nullptr;
    }
    return a;
}

// The next member's header, by one rule for every walk through an archive (the extraction and the
// listing of names): a header read whole, or read with a warning from libarchive (a field it could
// not convert, a time or mode it passed over), is a member; the end is the end; anything else ends
// the walk as a damaged archive.
enum class Header { Member, End, Broken };
Header nextHeader(archive* a, archive_entry** entry) {
    const int rc = archive_read_next_header(a, entry);
    if (rc == ARCHIVE_EOF) return Header::End;
    return rc == ARCHIVE_OK || rc == ARCHIVE_WARN ? Header::Member : Header::Broken;
}

std::string entryName(archive_entry* e) {
    const char* n = archive_entry_pathname_utf8(e);
    if (!n) n = archive_entry_pathname(e);
    return n ? std::string(n) : std::string();
}

std::string baseName(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

// The most bytes a member may have when written into folder.
unsigned long long memberLimit(const fs::path& folder, const ExtractionLimits& limits) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    unsigned long long limit = limits.maxMember;
    if (!ec) {
        const unsigned long long free = space.available > limits.reserve ? space.available - limits.reserve : 0;
        limit = std::min(limit, free);
    }
    return limit;
}

std::string tooLargeText(const std::string& name, unsigned long long limit) {
    return narrowUtf8(u8"Das Update-Paket wird nicht entpackt: die Datei ") + name + narrowUtf8(u8" ist größer als ") +
           std::to_string(limit / (1024 * 1024)) +
           narrowUtf8(
               u8" MB (die Grenze für eine Datei des Pakets, höchstens der freie Platz des "
               u8"Ziellaufwerks abzüglich 100 MB).");
}

// Copies the current member's data into the target through a temporary file beside it; more than
// limit bytes end it (tooLarge set, the temporary file removed).
bool extractMember(archive* a, const fs::path& target, unsigned long long limit, bool& tooLarge, std::string& message) {
    bool told = false;  // the failure is in message already
    const auto stop = [&told] {
        told = true;
        return Status::error(Status::Code::Failed, {});
    };
    const Status placed = replaceFileWhole(
        target,
        [&](int fd) {
            unsigned long long total = 0;
            char buffer[64 * 1024];
            for (;;) {
                const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
                if (n == 0) return Status::okay();
                if (n < 0) {
                    message = archiveReason(a, kNotReadable);
                    return stop();
                }
                total += (unsigned long long)n;
                if (total > limit) {
                    tooLarge = true;
                    return stop();
                }
                if (const Status written = writeAllTo(fd, std::string_view(buffer, size_t(n)), target); !written) {
                    message = narrowUtf8(fileReason(target, written.failure ? written.failure->osCode : EIO));
                    return stop();
                }
            }
        },
        {.keepMode = false, .mode = 0644});
    // The temporary went when anything failed.
    if (!placed && !told) message = narrowUtf8(cp850ToUtf8(placed.text));
    return placed.ok();
}

}  // namespace

bool ArchiveExtraction::has(const std::string& name) const {
    return std::find(written.begin(), written.end(), name) != written.end();
}

ArchiveExtraction extractNamedMembers(const fs::path& archiveFile, const std::vector<std::string>& names,
                                      const fs::path& folder, const ExtractionLimits& limits) {
    ArchiveExtraction r;
    Reader a = openReader(archiveFile, r);
    if (!a) return r;
    archive_entry* entry = nullptr;
    bool any = false;
    for (;;) {
        const Header h = nextHeader(a.get(), &entry);
        if (h == Header::End) break;
        if (h == Header::Broken) {
            r.message = narrowUtf8(archiveFile.u8string() + u8": ") + archiveReason(a.get(), kNotReadable);
            // A file whose first header cannot be read is no archive of these formats.
            r.status = any ? ArchiveExtraction::Status::Damaged : ArchiveExtraction::Status::NotArchive;
            return r;
        }
        any = true;
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const std::string base = baseName(entryName(entry));
        for (const std::string& wanted : names) {
            if (!sameNoCase(base, wanted) || r.has(wanted)) continue;
            const unsigned long long limit = memberLimit(folder, limits);
            bool tooLarge = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
                            (unsigned long long)archive_entry_size(entry) > limit;
            if (tooLarge || !extractMember(a.get(), folder / wanted, limit, tooLarge, r.message)) {
                r.status = tooLarge ? ArchiveExtraction::Status::TooLarge : ArchiveExtraction::Status::Damaged;
                if (tooLarge) r.message = tooLargeText(wanted, limit);
                return r;
            }
            r.written.push_back(wanted);
            break;
        }
    }
    return r;
}

std::vector<std::string> archiveMemberNames(const fs::path& archiveFile) {
    std::vector<std::string> out;
    ArchiveExtraction r;
    Reader a = openReader(archiveFile, r);
    if (!a) return out;
    archive_entry* entry = nullptr;
    while (nextHeader(a.get(), &entry) == Header::Member) out.push_back(entryName(entry));
    return out;
}

}  // namespace korvan::os
