/*
 * Writes a ZIP archive to an already open descriptor with positioned writes: each add puts one
 * deflated member, and finish puts the central directory. A member's local header goes out with a
 * zero checksum and zero sizes. The file is then read in 1 MiB pieces, up to four pieces per round
 * depending on usable cores. The pieces of a round are deflated on threads, each primed with the
 * 32 KiB before it, so that their outputs join into one raw deflate stream; their CRCs are
 * combined. The checksum and sizes are afterwards patched into the header. Entries collect in
 * entries_ for writeDirectory, so finish must follow the last add. Anything that would need ZIP64
 * ends in TooLarge, which answer turns into a refusal.
 */
#include "platform/os/zipwriter.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

#include "platform/core/codepage.h"

namespace korvan::os {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr std::size_t kWindow = 32 * 1024;  // deflate's window: what primes the next piece
// The largest value a 32-bit size, offset or checksum field of a plain ZIP holds.
constexpr uint64_t kLimit = 0xFFFFFFFFull;  // sizes and offsets beyond need ZIP64

// Stores the status when a pointer is given; callers pair it with a Result through the comma
// operator.
bool fail(Status* error, Status why) {
    if (error) *error = std::move(why);
    return false;
}

// A failure of the writer's own, not of the system: the file and what went wrong.
Status failed(const std::filesystem::path& file, std::u8string_view what) {
    return Status::error(Status::Code::Failed, utf8ToCp850(file.u8string() + u8": " + std::u8string(what)));
}

// ZIP fields are little-endian.
void le16(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void le32(unsigned char* p, uint32_t v) {
    le16(p, v);
    le16(p + 2, v >> 16);
}

// One piece of a member: its bytes, the window before it, and what deflate made of them.
struct Piece {
    // Sized kPiece; only the first length bytes are valid.
    std::vector<unsigned char> in;
    std::size_t length = 0;
    std::vector<unsigned char> out;
    std::size_t packed = 0;
    // Points into the previous piece's buffer or the saved primer vector, which must stay
    // unchanged until deflate returns.
    const unsigned char* primer = nullptr;
    std::size_t primerLength = 0;
    bool last = false;
    bool ok = false;
    uLong crc = 0;
};

// Raw deflate (negative window bits, no zlib header) as ZIP stores it. Pieces other than the last
// end with Z_SYNC_FLUSH on a byte boundary without a final block, so the next piece's output can
// simply be appended; only the last piece uses Z_FINISH.
void deflatePiece(Piece& p, int level) {
    p.ok = false;
    // The checksum of this piece alone; addMember combines them in order.
    p.crc = crc32(0L, p.in.data(), uInt(p.length));
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    // The dictionary lets matches reach back into the previous piece, as one unbroken stream
    // would.
    if (p.primerLength > 0 && deflateSetDictionary(&z, p.primer, uInt(p.primerLength)) != Z_OK) {
        deflateEnd(&z);
        return;
    }
    // Room for the whole piece and the flush marker; more is given should it not do.
    p.out.resize(std::max<std::size_t>(p.out.size(), deflateBound(&z, uLong(p.length)) + 64));
    z.next_in = p.in.data();
    z.avail_in = uInt(p.length);
    std::size_t done = 0;
    for (;;) {
        z.next_out = p.out.data() + done;
        z.avail_out = uInt(p.out.size() - done);
        const int r = deflate(&z, p.last ? Z_FINISH : Z_SYNC_FLUSH);
        done = p.out.size() - z.avail_out;
        // A flush counts as complete only when input is used up and output room is left over; with
        // avail_out at 0, more flush output may be waiting.
        if (r == Z_STREAM_END || (r == Z_OK && !p.last && z.avail_out > 0 && z.avail_in == 0)) break;
        if (r != Z_OK && r != Z_BUF_ERROR) {
            deflateEnd(&z);
            return;
        }
        // Doubles the buffer and continues from done, so what is already produced is kept.
        p.out.resize(p.out.size() * 2);
    }
    deflateEnd(&z);
    p.packed = done;
    p.ok = true;
}

// Reads up to n bytes; the bytes read, -1 with errno on a failure.
long readSome(int fd, unsigned char* into, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, into + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += std::size_t(r);
    }
    return long(got);
}

// DOS packs years from 1980 and halves the seconds: 14:35:27 gives 14<<11 | 35<<5 | 13. Times
// before 1980 become 1 January 1980.
void dosTime(time_t t, uint16_t& time, uint16_t& date) {
    struct tm tm {};
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// The cores this process may run on (its affinity), not every core of the machine.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

ZipWriter::ZipWriter(int fd, fs::path target, int level)
    : fd_(fd), target_(std::move(target)), level_(level), threads_(std::clamp(usableCores(), 1u, 4u)) {}

bool ZipWriter::put(const void* data, std::size_t n, Status* error) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
        // Writes at offset_, which advances only once all n bytes are out; a zero-byte write is
        // reported as ENOSPC.
        const ssize_t w = ::pwrite(fd_, p + done, n - done, off_t(offset_ + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return fail(error, fileFailure(target_, w < 0 ? errno : ENOSPC));
        done += std::size_t(w);
    }
    offset_ += n;
    return true;
}

Status ZipWriter::answer(Result result, const Status& error) const {
    switch (result) {
    case Result::Written: return Status::okay();
    case Result::Failed: return error;
    case Result::TooLarge: break;
    }
    return Status::error(Status::Code::Refused,
                         utf8ToCp850(utf8Of(target_.string() + narrowUtf8(u8": das Archiv wird zu groß"))));
}

Status ZipWriter::add(const fs::path& file, const std::string& name, const std::function<void()>& tick) {
    Status error;
    const Result result = addMember(file, name, tick, &error);
    return answer(result, error);
}

Status ZipWriter::finish() {
    Status error;
    const Result result = writeDirectory(&error);
    return answer(result, error);
}

ZipWriter::Result ZipWriter::addMember(const fs::path& file, const std::string& name, const std::function<void()>& tick,
                                       Status* error) {
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(error, fileFailure(file, errno)), Result::Failed;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat st {};
    if (::fstat(in, &st) != 0) return fail(error, fileFailure(file, errno)), Result::Failed;
    // 65535 is the largest entry count the 16-bit fields of the end record hold.
    if (uint64_t(st.st_size) >= kLimit || entries_.size() >= 0xFFFF) return Result::TooLarge;

    Entry e;
    e.name = name.empty() ? file.filename().string() : name;
    for (const char c : e.name)
        if (static_cast<unsigned char>(c) >= 0x80) e.flags = 1 << 11;  // the name is UTF-8
    dosTime(st.st_mtime, e.time, e.date);
    e.mtime = uint32_t(st.st_mtime);
    e.size = uint64_t(st.st_size);
    // Kept for the later header patch and for the central directory.
    e.offset = offset_;
    if (e.offset >= kLimit) return Result::TooLarge;

    // The local header, its checksum and sizes written when they are known; the extended
    // timestamp keeps the date to the second.
    unsigned char head[30 + 9] = {};
    // Version 20, method 8 (deflate); checksum and sizes at bytes 14 to 25 stay zero until
    // patched.
    le32(head, 0x04034b50);
    le16(head + 4, 20);
    le16(head + 6, e.flags);
    le16(head + 8, 8);
    le16(head + 10, e.time);
    le16(head + 12, e.date);
    le16(head + 26, uint16_t(e.name.size()));
    le16(head + 28, 9);
    unsigned char* extra = head + 30;
    // Extended timestamp field 0x5455: 5 bytes of data, flag 1 meaning a modification time
    // follows.
    le16(extra, 0x5455);
    le16(extra + 2, 5);
    extra[4] = 1;
    le32(extra + 5, e.mtime);
    if (!put(head, 30, error) || !put(e.name.data(), e.name.size(), error) || !put(extra, 9, error))
        return Result::Failed;

    // Pieces are reused each round, so their buffers keep their capacity.
    std::vector<Piece> pieces(threads_);
    std::vector<unsigned char> primer;  // the last window of the piece before
    uint64_t read = 0;
    uLong crc = crc32(0L, nullptr, 0);
    bool last = false;
    while (!last) {
        // Read as many pieces as there are threads, deflate them side by side, write them in order.
        std::size_t filled = 0;
        for (; filled < pieces.size() && !last; ++filled) {
            Piece& p = pieces[filled];
            p.in.resize(kPiece);
            // An empty file still reads one zero-length piece, so the stream gets its final block.
            const std::size_t want = std::size_t(std::min<uint64_t>(kPiece, e.size - read));
            const long got = readSome(in, p.in.data(), want);
            if (got < 0) return fail(error, fileFailure(file, errno)), Result::Failed;
            // Fewer bytes than fstat reported means the file shrank while being read.
            if (std::size_t(got) != want)
                return fail(error, failed(file, u8"die Datei hat sich während des Packens geändert")), Result::Failed;
            p.length = want;
            read += want;
            last = read == e.size;
        }
        // One more byte after the expected end means it grew.
        if (last) {
            unsigned char more;
            const long got = readSome(in, &more, 1);
            if (got < 0) return fail(error, fileFailure(file, errno)), Result::Failed;
            if (got > 0)
                return fail(error, failed(file, u8"die Datei hat sich während des Packens geändert")), Result::Failed;
        }
        for (std::size_t i = 0; i < filled; ++i) {
            Piece& p = pieces[i];
            // Only the final piece of the final round finishes the stream.
            p.last = last && i + 1 == filled;
            if (i == 0) {
                // The first piece of a round is primed from the window saved in the round before,
                // which is empty in the first round.
                p.primer = primer.data();
                p.primerLength = primer.size();
            } else {
                const Piece& before = pieces[i - 1];
                p.primerLength = std::min(kWindow, before.length);
                // For a full 1 MiB piece before it, this is its last 32768 bytes.
                p.primer = before.in.data() + before.length - p.primerLength;
            }
        }
        std::vector<std::thread> helpers;
        // Piece 0 runs on this thread; every helper is joined before any result is read.
        for (std::size_t i = 1; i < filled; ++i) helpers.emplace_back(deflatePiece, std::ref(pieces[i]), level_);
        deflatePiece(pieces[0], level_);
        for (std::thread& t : helpers) t.join();
        for (std::size_t i = 0; i < filled; ++i) {
            Piece& p = pieces[i];
            if (!p.ok) return fail(error, failed(target_, u8"die Daten können nicht gepackt werden")), Result::Failed;
            if (e.packed + p.packed >= kLimit || offset_ + p.packed >= kLimit) return Result::TooLarge;
            if (!put(p.out.data(), p.packed, error)) return Result::Failed;
            e.packed += p.packed;
            // Chains the piece checksums in file order without reading the data again.
            crc = crc32_combine(crc, p.crc, z_off_t(p.length));
            if (tick) tick();
        }
        const Piece& end = pieces[filled - 1];
        const std::size_t keep = std::min(kWindow, end.length);
        // Copied, because the piece buffers are refilled next round.
        primer.assign(end.in.data() + end.length - keep, end.in.data() + end.length);
    }
    e.crc = uint32_t(crc);

    unsigned char sums[12];
    le32(sums, e.crc);
    le32(sums + 4, uint32_t(e.packed));
    le32(sums + 8, uint32_t(e.size));
    const uint64_t end = offset_;
    // Points offset_ at byte 14 of the local header so put writes the checksum and sizes there,
    // then restores it.
    offset_ = e.offset + 14;
    const bool ok = put(sums, sizeof sums, error);
    offset_ = end;
    if (!ok) return Result::Failed;
    entries_.push_back(std::move(e));
    return Result::Written;
}

ZipWriter::Result ZipWriter::writeDirectory(Status* error) {
    const uint64_t start = offset_;
    for (const Entry& e : entries_) {
        unsigned char head[46 + 9] = {};
        le32(head, 0x02014b50);
        // High byte 3: made on Unix, so the external attributes carry a Unix mode.
        le16(head + 4, 3 << 8 | 20);  // made on Unix
        le16(head + 6, 20);
        le16(head + 8, e.flags);
        le16(head + 10, 8);
        le16(head + 12, e.time);
        le16(head + 14, e.date);
        le32(head + 16, e.crc);
        le32(head + 20, uint32_t(e.packed));
        le32(head + 24, uint32_t(e.size));
        le16(head + 28, uint16_t(e.name.size()));
        le16(head + 30, 9);
        // Mode 0100644, a regular file readable by all, in the upper 16 bits.
        le32(head + 38, uint32_t(0100644) << 16);
        le32(head + 42, uint32_t(e.offset));
        unsigned char* extra = head + 46;
        le16(extra, 0x5455);
        le16(extra + 2, 5);
        extra[4] = 1;
        le32(extra + 5, e.mtime);
        if (!put(head, 46, error) || !put(e.name.data(), e.name.size(), error) || !put(extra, 9, error))
            return Result::Failed;
    }
    // Checked after the headers, because the directory's start and size must both fit 32 bits.
    if (offset_ >= kLimit) return Result::TooLarge;
    unsigned char end[22] = {};
    le32(end, 0x06054b50);
    // Entries on this disk and in total, the same for a single-disk archive.
    le16(end + 8, uint16_t(entries_.size()));
    le16(end + 10, uint16_t(entries_.size()));
    le32(end + 12, uint32_t(offset_ - start));
    le32(end + 16, uint32_t(start));
    return put(end, sizeof end, error) ? Result::Written : Result::Failed;
}

}  // namespace korvan::os
