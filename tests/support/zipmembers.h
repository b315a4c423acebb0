#pragma once
// The members of a ZIP archive read by a reader of its own, from the archive's layout (the end of
// central directory record, the central directory's entries, each member's local header and its
// data stored or deflated), with zlib's inflate and without the archive library the program writes
// with. Header only and window-free; the caller links zlib.

#include <zlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::testsupport {

inline uint32_t zipU16(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
inline uint32_t zipU32(std::string_view b, size_t at) { return zipU16(b, at) | zipU16(b, at + 2) << 16; }

inline std::optional<std::string> zipInflate(std::string_view packed, size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

// Every member by its name with its bytes; nothing when the archive does not hold together (no end
// record, an entry or a local header that is not one, a method other than stored or deflated, data
// that does not give the size the entry tells).
inline std::optional<std::map<std::string, std::string>> zipMembers(std::string_view zip) {
    if (zip.size() < 22) return std::nullopt;
    size_t end = zip.size() - 22;
    while (zipU32(zip, end) != 0x06054b50) {
        if (end == 0 || zip.size() - end > 22 + 0xFFFF) return std::nullopt;
        --end;
    }
    const size_t entries = zipU16(zip, end + 10), directory = zipU32(zip, end + 16);
    std::map<std::string, std::string> members;
    size_t at = directory;
    for (size_t i = 0; i < entries; ++i) {
        if (at + 46 > zip.size() || zipU32(zip, at) != 0x02014b50) return std::nullopt;
        const uint32_t method = zipU16(zip, at + 10), packedSize = zipU32(zip, at + 20), size = zipU32(zip, at + 24);
        const size_t nameLength = zipU16(zip, at + 28), extra = zipU16(zip, at + 30), comment = zipU16(zip, at + 32);
        const size_t local = zipU32(zip, at + 42);
        if (at + 46 + nameLength > zip.size()) return std::nullopt;
        const std::string name(zip.substr(at + 46, nameLength));
        at += 46 + nameLength + extra + comment;
        if (local + 30 > zip.size() || zipU32(zip, local) != 0x04034b50) return std::nullopt;
        const size_t data = local + 30 + zipU16(zip, local + 26) + zipU16(zip, local + 28);
        if (data + packedSize > zip.size()) return std::nullopt;
        const std::string_view packed = zip.substr(data, packedSize);
        if (method == 0 && packedSize == size) members[name] = std::string(packed);
        else if (method == 8) {
            std::optional<std::string> bytes = zipInflate(packed, size);
            if (!bytes) return std::nullopt;
            members[name] = std::move(*bytes);
        } else {
            return std::nullopt;
        }
    }
    return members;
}

}  // namespace korvan::testsupport
