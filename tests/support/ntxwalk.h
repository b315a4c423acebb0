#pragma once
// An order file read on its own, from the published NTX layout alone (header page, pages of 1024
// bytes, the offset table of item slots, child pointers as byte offsets, a classic B-tree with real
// entries in its branches): the reader the tests hold the order engine against. It shares no code
// with the engine. It walks the tree from the root and checks every rule the layout states, and
// answers the entries (key, record number) in the order of the file, or the first broken rule with
// the page it was found on. Header only and window-free.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvan::testsupport {

struct NtxEntry {
    std::string key;
    uint32_t recno = 0;
    friend bool operator==(const NtxEntry&, const NtxEntry&) = default;
};

struct NtxWalk {
    // Empty when the file keeps every rule; otherwise the first rule found broken.
    std::string error;
    // Header fields.
    unsigned signature = 0, keySize = 0, maxKeys = 0, halfPage = 0;
    uint32_t root = 0;
    std::string keyText;
    bool unique = false, descending = false, custom = false;
    // The entries in the order of the file (in-order traversal).
    std::vector<NtxEntry> entries;
    // The page (its byte offset in the file) each entry lies on, entry by entry.
    std::vector<uint32_t> entryPages;
    // The tree's shape: levels from the root to the leaves (1 = the root is a leaf), pages in the
    // tree, pages on the free chain, pages of the file neither (left behind), and non-root pages
    // holding fewer keys than half a page (which the layout allows after deletions).
    unsigned depth = 0;
    std::size_t treePages = 0, freePages = 0, strayPages = 0, underfilledPages = 0;

    bool ok() const { return error.empty(); }
};

namespace ntxwalk_detail {

constexpr std::size_t kPage = 1024;

inline unsigned u16(const std::string& b, std::size_t at) {
    return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8;
}
inline uint32_t u32(const std::string& b, std::size_t at) {
    return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16;
}

// The largest number of keys a page holds for a key size: each key costs its item and a slot of
// the offset table, and one more slot and item carry the rightmost child; an odd count above two
// is made even.
inline unsigned maxKeysFor(unsigned keySize) {
    unsigned m = 1022 / (keySize + 10) - 1;
    if (m % 2 == 1 && m > 2) --m;
    return m;
}

class Walker {
public:
    Walker(const std::string& bytes, NtxWalk& out) : b_(bytes), w_(out) {}

    void run() {
        if (b_.size() < 2 * kPage) return fail("file of " + std::to_string(b_.size()) + " bytes: no header and root");
        if (b_.size() % kPage != 0) return fail("file size " + std::to_string(b_.size()) + " not a multiple of 1024");
        if (!header()) return;
        pageCount_ = b_.size() / kPage;
        if (!pageRef(w_.root, "root", 0)) return;
        inTree_.insert(w_.root);
        if (!page(w_.root, 1, true)) return;
        if (!freeChain()) return;
        w_.treePages = inTree_.size();
        w_.strayPages = pageCount_ - 1 - w_.treePages - w_.freePages;
    }

private:
    void fail(std::string what) {
        if (w_.error.empty()) w_.error = std::move(what);
    }
    bool failed(std::string what) {
        fail(std::move(what));
        return false;
    }
    static std::string at(uint32_t page) { return "page " + std::to_string(page) + ": "; }

    bool header() {
        w_.signature = u16(b_, 0);
        const unsigned itemSize = u16(b_, 12);
        w_.keySize = u16(b_, 14);
        w_.maxKeys = u16(b_, 18);
        w_.halfPage = u16(b_, 20);
        w_.root = u32(b_, 4);
        const std::string text = b_.substr(22, 256);
        const std::size_t end = text.find('\0');
        w_.keyText = text.substr(0, end);
        w_.unique = b_[278] == 1;
        w_.descending = b_[280] == 1;
        w_.custom = (w_.signature & 0x20) != 0 || b_[550] == 1;
        const unsigned sig = w_.signature;
        if ((sig & ~0x87FFu) != 0 || ((sig & 6) != 6 && sig != 3))
            return failed("header: signature " + std::to_string(sig) + " is not an NTX one");
        if (w_.keySize == 0 || w_.keySize > 256) return failed("header: key size " + std::to_string(w_.keySize));
        if (itemSize != w_.keySize + 8)
            return failed("header: item size " + std::to_string(itemSize) + " for key size " +
                          std::to_string(w_.keySize));
        if (w_.maxKeys != maxKeysFor(w_.keySize))
            return failed("header: " + std::to_string(w_.maxKeys) + " keys per page for key size " +
                          std::to_string(w_.keySize) + ", the layout gives " + std::to_string(maxKeysFor(w_.keySize)));
        if (w_.halfPage != w_.maxKeys / 2) return failed("header: half page " + std::to_string(w_.halfPage));
        if (end == std::string::npos) return failed("header: key expression without its NUL");
        if (w_.keyText.empty() || uint8_t(w_.keyText[0]) < 0x20) return failed("header: no key expression");
        if (uint8_t(b_[278]) > 1 || uint8_t(b_[280]) > 1) return failed("header: unique or descending byte not 0/1");
        itemSize_ = itemSize;
        return true;
    }

    // A page reference: a whole page of the file past the header.
    bool pageRef(uint32_t ref, const char* what, uint32_t from) {
        if (ref == 0 || ref % kPage != 0 || ref / kPage >= pageCount_)
            return failed((from ? at(from) : std::string("header: ")) + what + " " + std::to_string(ref) +
                          " is not a page of the file (" + std::to_string(pageCount_) + " pages)");
        return true;
    }

    // The offset table of a page: M + 1 distinct item slots. Answers the item positions.
    bool offsets(uint32_t pg, std::vector<std::size_t>& items) {
        const unsigned m = w_.maxKeys;
        const std::size_t base = 2 * (std::size_t(m) + 2);
        std::vector<bool> taken(m + 1, false);
        items.assign(m + 1, 0);
        for (unsigned i = 0; i <= m; ++i) {
            const unsigned off = u16(b_, pg + 2 + 2 * std::size_t(i));
            if (off < base || (off - base) % itemSize_ != 0 || (off - base) / itemSize_ > m)
                return failed(at(pg) + "offset " + std::to_string(i) + " = " + std::to_string(off) +
                              " is not an item slot");
            const std::size_t slot = (off - base) / itemSize_;
            if (taken[slot]) return failed(at(pg) + "offset " + std::to_string(i) + " names a slot twice");
            taken[slot] = true;
            items[i] = pg + off;
        }
        return true;
    }

    bool page(uint32_t pg, unsigned level, bool isRoot) {
        const unsigned n = u16(b_, pg);
        if (n > w_.maxKeys)
            return failed(at(pg) + std::to_string(n) + " keys, more than " + std::to_string(w_.maxKeys));
        std::vector<std::size_t> items;
        if (!offsets(pg, items)) return false;
        // A leaf has no child at all; a branch has one on every item and the rightmost one.
        unsigned children = 0;
        for (unsigned i = 0; i <= n; ++i) children += u32(b_, items[i]) != 0;
        const bool leaf = children == 0;
        if (!leaf && children != n + 1)
            return failed(at(pg) + std::to_string(children) + " of " + std::to_string(n + 1) +
                          " child pointers set: neither a leaf nor a branch");
        if (!leaf && n == 0 && isRoot) return failed(at(pg) + "root branch without a key");
        if (!isRoot && n < w_.halfPage) ++w_.underfilledPages;
        if (leaf) {
            if (w_.depth == 0) w_.depth = level;
            if (w_.depth != level)
                return failed(at(pg) + "a leaf at level " + std::to_string(level) + ", another at level " +
                              std::to_string(w_.depth));
        }
        for (unsigned i = 0; i <= n; ++i) {
            if (!leaf) {
                const uint32_t child = u32(b_, items[i]);
                if (!pageRef(child, "child", pg)) return false;
                if (!inTree_.insert(child).second)
                    return failed(at(pg) + "child " + std::to_string(child) + " is reached twice");
                if (!page(child, level + 1, false)) return false;
            }
            if (i < n && !entry(pg, items[i])) return false;
        }
        return true;
    }

    bool entry(uint32_t pg, std::size_t item) {
        NtxEntry e{b_.substr(item + 8, w_.keySize), u32(b_, item + 4)};
        if (e.recno == 0) return failed(at(pg) + "record number 0 for key '" + e.key + "'");
        if (!w_.entries.empty()) {
            const std::string& prev = w_.entries.back().key;
            const int c = w_.descending ? prev.compare(e.key) * -1 : prev.compare(e.key);
            // std::string compares char_traits<char>, which orders bytes as unsigned.
            if (c > 0 || (c == 0 && w_.unique))
                return failed(at(pg) + "key '" + e.key + "' (record " + std::to_string(e.recno) + ") after '" + prev +
                              "' (record " + std::to_string(w_.entries.back().recno) + ")");
        }
        w_.entries.push_back(std::move(e));
        w_.entryPages.push_back(pg);
        return true;
    }

    // The free chain from the header: each link in the child field of the page's first item.
    bool freeChain() {
        std::set<uint32_t> seen;
        for (uint32_t pg = u32(b_, 8); pg != 0;) {
            if (!pageRef(pg, "free page", 0)) return false;
            if (inTree_.count(pg)) return failed(at(pg) + "on the free chain and in the tree");
            if (!seen.insert(pg).second) return failed(at(pg) + "on the free chain twice");
            const unsigned first = u16(b_, pg + 2);
            if (pg + std::size_t(first) + 4 > pg + kPage) return failed(at(pg) + "free page without a link slot");
            pg = u32(b_, pg + first);
        }
        w_.freePages = seen.size();
        return true;
    }

    const std::string& b_;
    NtxWalk& w_;
    std::size_t pageCount_ = 0;
    unsigned itemSize_ = 0;
    std::set<uint32_t> inTree_;
};

}  // namespace ntxwalk_detail

// Walks the bytes of an order file.
inline NtxWalk walkNtx(const std::string& bytes) {
    NtxWalk w;
    ntxwalk_detail::Walker(bytes, w).run();
    if (!w.ok()) {
        w.entries.clear();
        w.entryPages.clear();
    }
    return w;
}

inline NtxWalk walkNtxFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        NtxWalk w;
        w.error = "cannot read " + file.string();
        return w;
    }
    return walkNtx(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace korvan::testsupport
