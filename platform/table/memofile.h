#pragma once
// The memo file beside a table (.DBT): memo texts in 512-byte blocks, each text ended by 1A 1A.
// A record's memo field holds the number of the text's first block as ten digits. The first four
// bytes of the file are the next free block; that number is only a copy for other readers: a new
// text always goes to the end of the file (its size rounded up to blocks), so a header that points
// too far or too short can neither leave a hole nor overwrite a text. Reads are bounded by the file
// size and the longest text there can be; a damaged pointer or text is reported, never returned.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/status.h"

namespace korvan::db {

class LockSet;

class MemoFile {
public:
    static constexpr size_t kBlock = 512;
    static constexpr size_t kMaxText = size_t(4) << 20;  // the longest memo text read or written (4 MiB)

    MemoFile() = default;
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;
    ~MemoFile();

    // The memo file of a table: same name, extension .DBT in the letter case of the table's.
    static std::filesystem::path pathFor(const std::filesystem::path& dbf);
    // The bytes of a new, empty memo file.
    static std::string emptyFile();

    // Takes over fd (closed with this object). Errors name the memo file or, for refused texts,
    // the table.
    void attach(int fd, bool shared, bool readOnly, std::string tableName);
    int fd() const { return fd_; }

    // The text a memo field's bytes point to; empty for a blank pointer, and after reporting a
    // damaged pointer or text.
    std::string read(std::string_view pointer);
    // Stores a text at the end of the file; returns the pointer bytes (width: the memo field's
    // length, usually 10), or "" after an error, also when the block number needs more digits than
    // the field has (nothing is written then). A shared table holds the header lock while the file
    // grows.
    std::string write(std::string_view text, LockSet& locks, size_t width = 10);
    // True when the header's next free block lies beyond the end of the file (a writer killed
    // while the file grew); repairHeader() then has something to write.
    bool headerBeyondEnd() const;
    // Puts the file size into a header that points beyond the end of the file (exclusive use);
    // Ok also when there was nothing to repair. A failed write answers Failed with its error record.
    Status repairHeader();
    // Empties the file (zap); false with errno on a failed write.
    bool clear();

    std::filesystem::path path;

private:
    std::string damaged(std::string_view pointer, const std::string& why);
    uint32_t nextFromFile() const;

    int fd_ = -1;
    bool shared_ = true;
    bool readOnly_ = false;
    std::string tableName_;
    uint32_t next_ = 0;  // next free block as this exclusive user knows it (0: take it from the file)
};

}  // namespace korvan::db
