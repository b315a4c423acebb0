#pragma once
// Order files spoiled the way a crash or another program leaves them, found through the file's own
// layout (the root page at byte 4, a page's count and item offsets, an item's child page, record
// number and key) without the program's reader. Header only and window-free.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvan::testsupport {

inline uint32_t ntxU32(const std::string& b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
inline unsigned ntxU16(const std::string& b, std::size_t at) {
    return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8;
}
inline void ntxPut16(std::string& b, std::size_t at, unsigned v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
inline void ntxPut32(std::string& b, std::size_t at, uint32_t v) {
    ntxPut16(b, at, v & 0xFFFF);
    ntxPut16(b, at + 2, v >> 16);
}
// Where item i of the page at offset page begins.
inline std::size_t ntxItem(const std::string& b, uint32_t page, unsigned i) {
    return page + ntxU16(b, page + 2 + 2 * std::size_t(i));
}

// The leaves of the tree in key order (their offsets).
inline std::vector<uint32_t> ntxLeaves(const std::string& b) {
    std::vector<uint32_t> leaves;
    std::vector<uint32_t> stack{ntxU32(b, 4)};
    // Depth first, children from the right pushed first, so that the leftmost leaf comes first.
    while (!stack.empty()) {
        const uint32_t page = stack.back();
        stack.pop_back();
        const unsigned n = ntxU16(b, page);
        if (ntxU32(b, ntxItem(b, page, 0)) == 0) {
            leaves.push_back(page);
            continue;
        }
        for (unsigned i = n + 1; i-- > 0;) stack.push_back(ntxU32(b, ntxItem(b, page, i)));
    }
    return leaves;
}

inline std::string ntxBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number of leaves of an order file.
inline std::size_t ntxLeafCount(const std::filesystem::path& file) { return ntxLeaves(ntxBytes(file)).size(); }

// The keys of the first two entries of leaf number `leaf` (in key order) change places: keys out of
// order there, as a program that wrote half a page leaves them. Answers the first key of that leaf
// as it was (the key a seek for it reads the leaf for).
inline std::string swapKeysInLeaf(const std::filesystem::path& file, std::size_t leaf) {
    std::string b = ntxBytes(file);
    const unsigned keyLength = ntxU16(b, 14);
    const uint32_t page = ntxLeaves(b).at(leaf);
    const std::size_t a = ntxItem(b, page, 0) + 8, c = ntxItem(b, page, 1) + 8;
    const std::string first = b.substr(a, keyLength);
    for (unsigned k = 0; k < keyLength; ++k) std::swap(b[a + k], b[c + k]);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << b;
    return first;
}

// The key text an order file's header names.
inline std::string ntxKeyText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string b(1024, '\0');
    in.read(b.data(), 1024);
    const std::string key = b.substr(22, 256);
    return key.substr(0, key.find('\0'));
}

// Writes another key text into an order file's header; the pages and the key length stay.
inline void ntxNameKey(const std::filesystem::path& file, const std::string& keyText) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    std::string field(256, '\0');
    field.replace(0, keyText.size(), keyText);
    f.seekp(22);
    f.write(field.data(), std::streamsize(field.size()));
}

}  // namespace korvan::testsupport
