#pragma once
// Reading chosen members out of an archive file (ZIP, 7z, CAB and the other formats libarchive
// reads, also behind a self-extracting program stub). Members are picked by their base name
// without regard to case, whatever folder the archive files them under; each is written through a
// temporary file beside its target and renamed into place only when it was read completely, so a
// broken archive never leaves a half-written member. Nothing else of the archive is written.

#include <filesystem>
#include <string>
#include <vector>

namespace korvan::os {

namespace fs = std::filesystem;

struct ArchiveExtraction {
    enum class Status {
        Ok,          // the archive was read to its end (wanted members may still be missing)
        Missing,     // the archive file does not exist or cannot be opened
        NotArchive,  // the file is no archive of a known format
        Damaged,     // the archive broke off or a member could not be read or written
        TooLarge,    // a wanted member is larger than the limits allow (nothing of it is written)
    };
    Status status = Status::Ok;
    std::vector<std::string> written;  // the wanted names written, in the order they were found
    std::string message;               // why it failed, in German (UTF-8)

    bool ok() const { return status == Status::Ok; }
    bool has(const std::string& name) const;  // whether that wanted name was written
};

// How large a member may be: at most maxMember bytes, and never more than the free space of the
// target folder's disk less reserve (a compression bomb would otherwise fill the disk).
struct ExtractionLimits {
    unsigned long long maxMember = 2ull << 30;  // 2 GiB
    unsigned long long reserve = 100ull << 20;  // 100 MB kept free
};

// Extracts the members whose base name equals one of `names` (without regard to case; a member
// filed as "PAKET/qlmupd.dbf" or "PAKET\QLMUPD.DBF" matches "QLMUPD.DBF") into the folder, each
// under the name as given in `names`. The first member of a name wins; later ones are passed over.
// Directories, links and other non-regular entries are never taken. On Damaged the members written
// before the fault stay written. A member beyond the limits ends the extraction with TooLarge: one
// whose stored size says so is refused before anything of it is written, one that only turns out
// larger while it is read is removed again.
ArchiveExtraction extractNamedMembers(const fs::path& archive, const std::vector<std::string>& names,
                                      const fs::path& folder, const ExtractionLimits& limits = {});

// The member names stored in the archive, in archive order (for diagnostics and tests), read by the
// rule of extractNamedMembers: every member it would take is listed, also one whose header
// libarchive read with a warning; the list ends where the extraction would stop at a damaged
// header. Empty when the archive cannot be read.
std::vector<std::string> archiveMemberNames(const fs::path& archive);

}  // namespace korvan::os
