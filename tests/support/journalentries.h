#pragma once
// A table's record journal (<table>.JRN) read by a reader of its own, from the layout of an entry
// (platform/table/recordjournal.cpp describes it), without the program's reader, and what a record
// may hold after the journal was settled: a record of the file is put back to an entry's old image
// only where it is torn, that is neither the entry's old image nor its new one, but made of the two
// page by page (each part of it between two page boundaries of the file, in the page size of the
// entry's writer, is the old image's part or the new one's). Header only and window-free.
//
// An entry: a head of 32 bytes ("KRJ1", its length, a checksum, the table's header and record
// length (2 bytes each, at 16 and 18), the number of records (4 bytes, at 20), the writer's page
// size (4 bytes, at 24), 0), then per record its number (4 bytes) and its old and its new image.
// The reader is lenient: it takes an entry wherever its head stands in the journal and whatever
// its checksum, so that it allows at most what a settling of any entry could do.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::testsupport {

struct JournalImage {
    std::string old, now;  // the record's old and new image
    uint64_t page = 0;     // the writer's page size
};

inline uint32_t journalU32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// Every image the journal holds for records of recordLength bytes, by record number.
inline std::map<uint32_t, std::vector<JournalImage>> journalImages(std::string_view journal, size_t recordLength) {
    std::map<uint32_t, std::vector<JournalImage>> images;
    if (recordLength == 0) return images;
    const std::string_view magic("KRJ1", 4);
    for (size_t at = journal.find(magic); at != std::string_view::npos; at = journal.find(magic, at + 1)) {
        if (at + 32 > journal.size()) break;
        const size_t length = uint8_t(journal[at + 18]) | size_t(uint8_t(journal[at + 19])) << 8;
        if (length != recordLength) continue;
        const uint32_t count = journalU32(journal, at + 20);
        const uint64_t page = journalU32(journal, at + 24);
        size_t r = at + 32;
        for (uint32_t i = 0; i < count && r + 4 + 2 * recordLength <= journal.size(); ++i) {
            const uint32_t number = journalU32(journal, r);
            images[number].push_back({std::string(journal.substr(r + 4, recordLength)),
                                      std::string(journal.substr(r + 4 + recordLength, recordLength)), page});
            r += 4 + 2 * recordLength;
        }
    }
    return images;
}

// Whether record, which lies at byte `offset` of the file, is torn between old and now: neither of
// them, and each part of it between two page boundaries one of theirs.
inline bool tornBetween(std::string_view record, const JournalImage& image, uint64_t offset) {
    if (image.page == 0 || record.size() != image.old.size() || record == image.old || record == image.now)
        return false;
    for (size_t from = 0; from < record.size();) {
        const uint64_t boundary = (offset + from) / image.page * image.page + image.page;
        const size_t to = size_t(std::min<uint64_t>(record.size(), boundary - offset));
        const std::string_view part = record.substr(from, to - from);
        if (part != std::string_view(image.old).substr(from, to - from) &&
            part != std::string_view(image.now).substr(from, to - from))
            return false;
        from = to;
    }
    return true;
}

// What a record that held `before` at byte `offset` of the file may hold once the journal's
// entries for it are settled, one after the other in any order: what it held, and each entry's old
// image where a record it may hold by then is torn between that entry's images.
inline std::set<std::string> settledRecords(const std::string& before, uint64_t offset,
                                            const std::vector<JournalImage>& images) {
    std::set<std::string> may{before};
    for (bool grew = true; grew;) {
        grew = false;
        for (const JournalImage& image : images) {
            if (may.count(image.old)) continue;
            for (const std::string& held : may)
                if (tornBetween(held, image, offset)) {
                    may.insert(image.old);
                    grew = true;
                    break;
                }
            if (grew) break;
        }
    }
    return may;
}

}  // namespace korvan::testsupport
