/*
 * Stores memo texts in the block file beside a table. read() turns a memo field's digit pointer
 * into a byte offset and collects bytes up to the first 1A. write() appends a text and returns its
 * right-aligned pointer. repairHeader() pulls a header that points past the end back to the file
 * size. Shared tables, and an exclusive one whose next_ is still 0, take the next free block from
 * the file size; otherwise next_ is used, and write() and clear() keep it current.
 */
#include "platform/table/memofile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/codepage.h"
#include "platform/table/dbfio.h"
#include "platform/table/lockset.h"

namespace korvan::db {

using namespace io;
namespace fs = std::filesystem;

MemoFile::~MemoFile() {
    if (fd_ >= 0) ::close(fd_);
}

fs::path MemoFile::pathFor(const fs::path& dbf) {
    std::string ext = dbf.extension().string();
    // ext includes the dot, so the check looks at the letters after it: ".Dbf" has an upper-case
    // letter and gets ".DBT". An empty extension also gets ".DBT".
    bool lower =
        !ext.empty() && std::all_of(ext.begin() + 1, ext.end(), [](char c) { return !(c >= 'A' && c <= 'Z'); });
    fs::path p = dbf;
    p.replace_extension(lower ? ".dbt" : ".DBT");
    std::error_code ec;
    // A file that exists only in the other letter case wins; when neither exists, the preferred
    // case is returned for creating the file.
    if (!fs::exists(p, ec)) {
        fs::path other = dbf;
        other.replace_extension(lower ? ".DBT" : ".dbt");
        if (fs::exists(other, ec)) return other;
    }
    return p;
}

std::string MemoFile::emptyFile() {
    std::string m(kBlock, '\0');
    putU32(reinterpret_cast<unsigned char*>(m.data()), 1);
    m[16] = 0x03;
    return m;
}

void MemoFile::attach(int fd, bool shared, bool readOnly, std::string tableName) {
    fd_ = fd;
    shared_ = shared;
    readOnly_ = readOnly;
    tableName_ = std::move(tableName);
}

// Returns an empty string so that read() can report and return in one statement.
std::string MemoFile::damaged(std::string_view pointer, const std::string& why) {
    raise(gen::Corruption, 1012, "MEMOREAD",
          narrowUtf8(u8"Datei beschädigt: Memo ") + std::string(pointer) + ": " + why, path.string());
    return {};
}

std::string MemoFile::read(std::string_view pointer) {
    // The block number: decimal digits between blanks (NUL bytes taken as blanks); all blank is
    // no memo. Anything else, or a number beyond 32 bits, is a damaged pointer.
    uint64_t block = 0;
    size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\0'; };
    while (i < pointer.size() && blank(pointer[i])) ++i;
    for (; i < pointer.size() && pointer[i] >= '0' && pointer[i] <= '9'; ++i) {
        block = block * 10 + uint64_t(pointer[i] - '0');
        // Checking after each digit keeps block at or below 0xFFFFFFFF, so the next multiplication
        // by 10 cannot overflow 64 bits.
        if (block > 0xFFFFFFFFull) return damaged(pointer, narrowUtf8(u8"die Blocknummer ist zu groß"));
    }
    while (i < pointer.size() && blank(pointer[i])) ++i;
    if (i != pointer.size()) return damaged(pointer, narrowUtf8(u8"das Memofeld enthält keine Blocknummer"));
    // Block 0 is the header, so a pointer of zeros reads as no memo, like a blank one.
    if (block == 0 || fd_ < 0) return {};
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        int e = errno;
        raise(gen::Read, 1010, "MEMOREAD", "Lesefehler: " + errnoText(e), path.string(), e);
        return {};
    }
    const uint64_t size = uint64_t(st.st_size);
    // Example: pointer "        12" gives block 12, offset 6144.
    uint64_t off = block * kBlock;
    if (off >= size) return damaged(pointer, "der Block liegt hinter dem Ende der Memodatei");
    // A memo ends at its terminator; it never runs past the end of the file or the longest
    // memo there can be.
    const uint64_t limit = std::min<uint64_t>(size - off, kMaxText + 1);
    std::string text;
    char buf[kBlock * 8];
    while (text.size() < limit) {
        size_t want = size_t(std::min<uint64_t>(sizeof buf, limit - text.size()));
        long got = readAt(fd_, buf, want, off_t(off));
        if (got < 0) {
            int e = errno;
            raise(gen::Read, 1010, "MEMOREAD", "Lesefehler: " + errnoText(e), path.string(), e);
            return {};
        }
        // The file ended before the size fstat gave; this falls through to the damaged report.
        if (got == 0) break;
        // Only the first 1A counts; the second terminator and the rest of the block are ignored.
        const char* end = static_cast<const char*>(std::memchr(buf, 0x1A, size_t(got)));
        if (end) {
            text.append(buf, size_t(end - buf));
            if (text.size() > kMaxText) break;
            return text;
        }
        text.append(buf, size_t(got));
        off += uint64_t(got);
    }
    return damaged(pointer, text.size() > kMaxText
                                ? "kein Memoende innerhalb von " + std::to_string(kMaxText) + " Bytes"
                                : "das Memo endet nicht vor dem Ende der Datei");
}

std::string MemoFile::write(std::string_view text, LockSet& locks, size_t width) {
    std::string ptr(width, ' ');
    // An empty text is stored as a blank pointer and nothing is written, which read() answers with
    // an empty text.
    if (text.empty()) return ptr;
    if (fd_ < 0) {
        raise(gen::Write, 1011, "MEMOWRITE", narrowUtf8(u8"Schreibfehler: die Memodatei ist nicht geöffnet"),
              tableName_);
        return {};
    }
    if (text.size() > kMaxText) {
        raise(gen::DataWidth, 1021, "MEMOWRITE",
              narrowUtf8(u8"Wert zu groß: ein Memotext hat höchstens ") + std::to_string(kMaxText) + " Bytes",
              tableName_);
        return {};
    }
    // read() stops at the first 1A, so a text holding one could not be read back whole.
    if (text.find(char(0x1A)) != std::string_view::npos) {
        raise(gen::DataType, 1020, "MEMOWRITE",
              "Falscher Datentyp: ein Memotext darf das Zeichen 1A (Memoende) nicht enthalten", tableName_);
        return {};
    }
    // The header lock keeps two stations from appending at the same end of the file.
    if (shared_ && !locks.lockHeader()) {
        int e = errno;
        raise(gen::AppendLock, 1024, "MEMOWRITE", "Sperrfehler: " + errnoText(e), tableName_, e);
        return {};
    }
    uint32_t next = next_;
    if (shared_ || next == 0) next = nextFromFile();
    std::string buf(text);
    buf.append("\x1A\x1A");
    // Example: a 1020-byte text plus two terminators is 1022 bytes, which is two blocks.
    uint32_t blocks = uint32_t((buf.size() + kBlock - 1) / kBlock);
    const std::string num = std::to_string(next);
    // Nothing has been written yet, so a refusal here leaves the file unchanged.
    if (uint64_t(next) + blocks > 0xFFFFFFFFull || num.size() > width) {
        if (shared_) locks.unlockHeader();
        raise(gen::Write, 1011, "MEMOWRITE",
              num.size() > width ? "Schreibfehler: die Blocknummer " + num + " passt nicht in ein Memofeld von " +
                                       std::to_string(width) + " Bytes"
                                 : std::string("Schreibfehler: die Memodatei ist voll"),
              path.string());
        return {};
    }
    unsigned char head[4];
    putU32(head, next + blocks);
    // The text goes in before the header, so the header never names blocks that have not been
    // written.
    bool ok = writeAt(fd_, buf.data(), buf.size(), off_t(next) * off_t(kBlock)) && writeAt(fd_, head, 4, 0);
    // errno is saved before unlockHeader(), which could change it.
    int e = errno;
    if (shared_) locks.unlockHeader();
    if (!ok) {
        raise(gen::Write, 1011, "MEMOWRITE", "Schreibfehler: " + errnoText(e), path.string(), e);
        return {};
    }
    next_ = next + blocks;
    // Example: block 7 in a 10-byte field gives nine blanks and then "7".
    std::memcpy(ptr.data() + width - num.size(), num.data(), num.size());
    return ptr;
}

// The next free memo block, from the file size: the end of the file is where the next memo
// goes. The header's number is only a copy of it for other readers; one beyond the end (a
// damaged header) would leave a huge hole, one below the end would overwrite memos.
uint32_t MemoFile::nextFromFile() const {
    struct stat st {};
    uint64_t bySize = 1;
    // An empty or unreadable file counts as block 1, the first block after the header.
    if (::fstat(fd_, &st) == 0 && st.st_size > 0) bySize = (uint64_t(st.st_size) + kBlock - 1) / kBlock;
    return uint32_t(std::min<uint64_t>(std::max<uint64_t>(bySize, 1), 0xFFFFFFFFull));
}

bool MemoFile::headerBeyondEnd() const {
    unsigned char head[4]{};
    if (fd_ < 0 || readAt(fd_, head, 4, 0) != 4) return false;
    return getU32(head) > nextFromFile();
}

Status MemoFile::repairHeader() {
    // A read-only table is left as it is and still answers Ok.
    if (readOnly_ || !headerBeyondEnd()) return Status::okay();
    unsigned char head[4]{};
    putU32(head, nextFromFile());
    if (!writeAt(fd_, head, 4, 0)) {
        int e = errno;
        return Status::of(
            errorRecord(gen::Write, 1011, "MEMOWRITE", "Schreibfehler: " + errnoText(e), path.string(), e));
    }
    return Status::okay();
}

bool MemoFile::clear() {
    std::string m = emptyFile();
    bool ok = ::ftruncate(fd_, 0) == 0 && writeAt(fd_, m.data(), m.size(), 0);
    // next_ is reset even when the writes failed.
    next_ = 1;
    return ok;
}

}  // namespace korvan::db
