#include "platform/print/bitmap.h"

#include <QImageReader>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace korvan::print {

namespace {

// The reader never allocates more than the limit's pixels of four bytes.
constexpr int kAllocationLimitMb = int(kPictureLimit * 4 / (1024 * 1024)) + 1;
// The longest header of a binary PBM, PGM or PPM read for its size (comments included).
constexpr std::size_t kNetpbmHeaderCap = 64 * 1024;

struct Kept {
    std::string path;
    std::uintmax_t fileSize = 0;
    std::filesystem::file_time_type changed;
    QSize decodedAt;
    Picture picture;
    bool valid = false;
};
Kept gKept;

bool overLimit(QSize s) { return qint64(s.width()) * qint64(s.height()) > kPictureLimit; }

// The canvas a GIF's first frame is painted on, as the file's header states it: per axis the
// larger of the logical screen and the first frame's far edge. The decoder makes a canvas of the
// screen's size (of the frame's where the screen states 0), whatever size the reader reports for
// the file. Invalid when the file is no GIF.
QSize gifCanvas(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    unsigned char head[13];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, "GIF8", 4) != 0) return {};
    const auto le16 = [](const unsigned char* p) { return int(p[0]) | int(p[1]) << 8; };
    int width = le16(head + 6), height = le16(head + 8);
    if (head[10] & 0x80) in.seekg(3 << ((head[10] & 7) + 1), std::ios::cur);  // the global colour table
    int c = in.get();
    while (c == 0x21) {  // an extension: its label, then blocks up to an empty one
        in.get();
        for (int n = in.get(); n > 0; n = in.get()) in.seekg(n, std::ios::cur);
        c = in.get();
    }
    unsigned char frame[8];  // left, top, width, height
    if (c == 0x2C && in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        width = std::max(width, le16(frame) + le16(frame + 4));
        height = std::max(height, le16(frame + 2) + le16(frame + 6));
    }
    return QSize(width, height);
}

// The bytes an uncompressed picture needs for the size its header states: the header, and every
// row of pixels (the last one without the padding that rounds a row up to four bytes). Nothing for
// a compressed picture or a header that cannot be read; the reader tells the rest.
std::optional<std::uintmax_t> uncompressedBytes(const std::string& hostPath, const QByteArray& format) {
    if (format != "bmp" && format != "ppm" && format != "pgm" && format != "pbm") return std::nullopt;
    std::ifstream in(hostPath, std::ios::binary);
    if (format == "bmp") {
        unsigned char h[34] = {};
        in.read(reinterpret_cast<char*>(h), sizeof h);
        const std::streamsize got = in.gcount();
        if (got < 26 || h[0] != 'B' || h[1] != 'M') return std::nullopt;
        const auto le16 = [&h](int at) { return std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8; };
        const auto le32 = [&](int at) { return le16(at) | le16(at + 2) << 16; };
        const std::uint32_t offset = le32(10);
        const std::uint32_t info = le32(14);
        std::uint64_t width = 0, height = 0, bits = 0;
        if (info == 12) {  // the old OS/2 header: 16-bit sizes, never compressed
            width = le16(18);
            height = le16(20);
            bits = le16(24);
        } else if (info >= 40 && got >= 34) {
            const std::uint32_t compression = le32(30);
            // Plain pixels or pixels with bit masks; run-length and embedded JPEG or PNG data are
            // compressed.
            if (compression != 0 && compression != 3 && compression != 6) return std::nullopt;
            width = std::uint64_t(std::abs(std::int64_t(std::int32_t(le32(18)))));
            height = std::uint64_t(std::abs(std::int64_t(std::int32_t(le32(22)))));  // < 0: rows top down
            bits = le16(28);
        } else {
            return std::nullopt;
        }
        if (width == 0 || height == 0 || bits == 0) return std::nullopt;
        const std::uint64_t row = (width * bits + 31) / 32 * 4;
        const std::uint64_t lastRow = (width * bits + 7) / 8;
        const std::uint64_t start = offset != 0 ? offset : 14 + std::uint64_t(info);
        return start + row * (height - 1) + lastRow;
    }
    if (format == "ppm" || format == "pgm" || format == "pbm") {
        // The binary forms P4, P5 and P6: magic, width, height, (maximum,) each after white space
        // and comments ("#" up to the next LF, as the reader takes them), then one byte that ends
        // the header (white space, or the LF of a comment right after the last number), then the
        // pixels. The text forms P1 to P3 have no fixed size per pixel. The header is read up to
        // kNetpbmHeaderCap bytes; numbers beyond that (behind comments that long) need more bytes
        // than any file has.
        std::string head(kNetpbmHeaderCap, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        head.resize(std::size_t(in.gcount()));
        if (head.size() < 2 || head[0] != 'P' || head[1] < '4' || head[1] > '6') return std::nullopt;
        // The header reaches beyond what was read: past the cap, or past the end of the file.
        const bool beyondCap = head.size() == kNetpbmHeaderCap && in.peek() != std::char_traits<char>::eof();
        const std::optional<std::uintmax_t> unread =
            beyondCap ? std::optional<std::uintmax_t>(UINTMAX_MAX) : std::nullopt;
        const char kind = head[1];
        std::size_t at = 2;
        const auto space = [&head](std::size_t i) { return std::isspace(static_cast<unsigned char>(head[i])) != 0; };
        const auto digit = [&head](std::size_t i) { return std::isdigit(static_cast<unsigned char>(head[i])) != 0; };
        const auto skipComment = [&]() {
            while (at < head.size() && head[at] != '\n') ++at;
        };
        std::uint64_t values[3] = {};
        const int wanted = kind == '4' ? 2 : 3;
        for (int i = 0; i < wanted; ++i) {
            for (;;) {  // white space and comments up to the number
                while (at < head.size() && space(at)) ++at;
                if (at < head.size() && head[at] == '#') {
                    skipComment();
                    continue;
                }
                break;
            }
            if (at >= head.size()) return unread;
            if (!digit(at)) return std::nullopt;
            while (at < head.size() && digit(at))
                if (values[i] < (1u << 30)) values[i] = values[i] * 10 + std::uint64_t(head[at++] - '0');
                else ++at;
        }
        if (at < head.size() && head[at] == '#') skipComment();
        if (at >= head.size()) return unread;
        ++at;  // the byte that ends the header
        const std::uint64_t width = values[0], height = values[1];
        const std::uint64_t sample = kind == '4' ? 0 : values[2] > 255 ? 2 : 1;
        const std::uint64_t row = kind == '4' ? (width + 7) / 8 : width * sample * (kind == '6' ? 3 : 1);
        return at + row * height;
    }
    return std::nullopt;
}

// Whether a file of `bytes` may state a picture of `size` (see bitmap.h).
bool admitted(QSize size, std::uintmax_t bytes) {
    const qint64 pixels = qint64(std::max(0, size.width())) * qint64(std::max(0, size.height()));
    if (pixels > kPictureLimit) return false;
    return pixels <= kPictureAnySize || std::uintmax_t((pixels + kPixelsPerByte - 1) / kPixelsPerByte) <= bytes;
}

std::uintmax_t fileBytes(const std::string& hostPath) {
    std::error_code ec;
    const std::uintmax_t n = std::filesystem::file_size(hostPath, ec);
    return ec ? 0 : n;
}

void prepare(QImageReader& reader) {
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kAllocationLimitMb);
}

// The size the reader reports from the file's header (invalid when it cannot tell), or nothing
// when the picture is refused before decoding.
std::optional<QSize> admit(QImageReader& reader, const std::string& hostPath, std::uintmax_t bytes) {
    const QSize size = reader.size();
    QSize stated = size;
    if (reader.format() == "gif") {
        const QSize canvas = gifCanvas(hostPath);
        if (canvas.isValid()) stated = stated.isValid() ? stated.expandedTo(canvas) : canvas;
    }
    if (stated.isValid() && !admitted(stated, bytes)) return std::nullopt;
    // An uncompressed picture cannot hold more pixels than its file has bytes for.
    if (const std::optional<std::uintmax_t> needed = uncompressedBytes(hostPath, reader.format());
        needed && *needed > bytes)
        return std::nullopt;
    return size;
}

}  // namespace

QSize reducedSize(QSize natural, QSize drawn) {
    QSize best = natural;
    for (int d : {2, 4, 8}) {
        const QSize s((natural.width() + d - 1) / d, (natural.height() + d - 1) / d);
        if (s.width() < drawn.width() || s.height() < drawn.height()) break;
        best = s;
    }
    return best;
}

std::optional<QSize> pictureSize(const std::string& hostPath) {
    QImageReader reader(QString::fromStdString(hostPath));
    prepare(reader);
    if (!reader.canRead()) return std::nullopt;
    const std::optional<QSize> size = admit(reader, hostPath, fileBytes(hostPath));
    if (!size || !size->isValid()) return std::nullopt;
    return size;
}

std::optional<QImage> loadPicture(const std::string& hostPath) {
    QImageReader reader(QString::fromStdString(hostPath));
    prepare(reader);
    if (!admit(reader, hostPath, fileBytes(hostPath))) return std::nullopt;
    QImage image = reader.read();
    if (image.isNull() || overLimit(image.size())) return std::nullopt;
    return image;
}

std::optional<Picture> loadPictureFor(const std::string& hostPath, const std::function<QSize(QSize)>& drawnAt) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(hostPath, ec)) return std::nullopt;
    const std::uintmax_t fileSize = std::filesystem::file_size(hostPath, ec);
    if (ec) return std::nullopt;
    const auto changed = std::filesystem::last_write_time(hostPath, ec);
    if (ec) return std::nullopt;

    QImageReader reader(QString::fromStdString(hostPath));
    prepare(reader);
    const std::optional<QSize> header = admit(reader, hostPath, fileSize);
    if (!header) return std::nullopt;
    const QSize natural = *header;
    QSize decodeAt = natural;
    if (natural.isValid() && reader.format() == "jpeg") decodeAt = reducedSize(natural, drawnAt(natural));

    if (gKept.valid && gKept.path == hostPath && gKept.fileSize == fileSize && gKept.changed == changed &&
        gKept.decodedAt == decodeAt)
        return gKept.picture;

    if (decodeAt != natural) reader.setScaledSize(decodeAt);
    QImage image = reader.read();
    if (image.isNull() || overLimit(image.size())) return std::nullopt;
    const QSize own = natural.isValid() ? natural : image.size();
    Picture picture{std::move(image), own};
    gKept = Kept{hostPath, fileSize, changed, decodeAt, picture, true};
    return picture;
}

void forgetKeptPicture() { gKept = Kept{}; }

}  // namespace korvan::print
