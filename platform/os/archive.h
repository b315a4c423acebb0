#pragma once
// ZIP archives through libarchive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/status.h"

namespace korvan::os {

struct ZipEntry {
    std::string name;  // as stored (the file's plain name)
    int64_t size = 0;
    friend bool operator==(const ZipEntry&, const ZipEntry&) = default;
};

// Packs the files into a new ZIP archive, each under its plain name (deflated, with its date). The
// archive is written under a temporary name beside the target, read back (its entry list must name
// every file with its size) and only then renamed over the target; on any failure the target is
// as it was and the Status (Failed) says why: the file and the reason in German. tick runs after
// every block written (the caller may paint).
Status zipFiles(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& files,
                const std::function<void()>& tick = {});

// A file to pack and the name it is stored under (its plain name when empty).
struct ZipMember {
    std::filesystem::path file;
    std::string name;
    std::string storedName() const { return name.empty() ? file.filename().string() : name; }
};

// Packs the members into a new ZIP archive written at archive itself (a temporary its caller moves
// into place), as zipFiles packs and checks it, flushed to the disk. On any failure the file is
// removed and the Status says why, naming `named` (the file the archive stands for; archive when
// empty).
Status zipInto(const std::filesystem::path& archive, const std::vector<ZipMember>& members,
               const std::function<void()>& tick = {}, const std::filesystem::path& named = {});

// The entries of a ZIP archive in stored order; Damaged when it cannot be read as one (the
// entries read before that point are kept).
struct ZipListing {
    std::vector<ZipEntry> entries;
    Status status;
};
ZipListing zipEntries(const std::filesystem::path& archive);

}  // namespace korvan::os
