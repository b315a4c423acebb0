#pragma once
// A field of a record as the table file on the disk holds it now, read from the file's bytes
// without the table engine: what a step has written through to the disk, not what the engine's
// buffers hold.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/text.h"

namespace korvan::testing {

// A numeric or character field of a record as the file on the disk holds it now.
inline std::string diskField(const std::filesystem::path& file, uint32_t recno, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 32) return "?";
    auto u16 = [&](std::size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
    const unsigned header = u16(8), length = u16(10);
    unsigned offset = 1;
    for (std::size_t d = 32; d + 32 <= header && bytes[d] != '\r'; d += 32) {
        const std::string field(bytes.data() + d, strnlen(bytes.data() + d, 11));
        const unsigned width = uint8_t(bytes[d + 16]);
        if (upper(field) == upper(name)) {
            const std::size_t at = header + std::size_t(recno - 1) * length + offset;
            if (at + width > bytes.size()) return "?";
            return alltrim(bytes.substr(at, width));
        }
        offset += width;
    }
    return "?";
}

}  // namespace korvan::testing
