#pragma once
// The ZIP writer behind zipFiles (archive.h). Internal to platform/os.
//
// Each member is deflated in pieces of 1 MiB on several threads at once, each piece primed with the
// 32 KiB before it and ended with a flush to a byte boundary (the last one finished), so that the
// pieces laid end to end are one deflate stream, as any reader unpacks it; their checksums are
// combined. A member of one piece is exactly what one deflate of the whole file at that level gives.
// Local headers get the checksum and sizes written back once the member is written; no data
// descriptors, no ZIP64: an archive that would need it (a member or the archive from 4 GiB on,
// more than 65,535 members) is refused as too large, and the caller writes it another way.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/status.h"

namespace korvan::os {

class ZipWriter {
public:
    // Writes into fd, from its start (the descriptor stays the caller's); errors name target.
    ZipWriter(int fd, std::filesystem::path target, int level);

    // Adds the file under the name (its plain name when empty), with its date; tick runs after
    // every piece written. Failed names the file or the archive and the reason in German;
    // Refused: the archive would be too large for this writer.
    Status add(const std::filesystem::path& file, const std::string& name, const std::function<void()>& tick);
    Status add(const std::filesystem::path& file, const std::function<void()>& tick) { return add(file, {}, tick); }
    // Writes the central directory and its end (Failed or Refused as add).
    Status finish();

private:
    enum class Result { Written, Failed, TooLarge };
    Result addMember(const std::filesystem::path& file, const std::string& name, const std::function<void()>& tick,
                     Status* error);
    Result writeDirectory(Status* error);
    Status answer(Result result, const Status& error) const;
    struct Entry {
        std::string name;
        uint16_t flags = 0, time = 0, date = 0;
        uint32_t crc = 0, mtime = 0;
        uint64_t packed = 0, size = 0, offset = 0;
    };
    bool put(const void* data, std::size_t n, Status* error);

    int fd_;
    std::filesystem::path target_;
    int level_;
    unsigned threads_;
    uint64_t offset_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace korvan::os
