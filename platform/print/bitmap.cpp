#include "platform/print/bitmap.h"

#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace korvan::print {

namespace {

// The reader never allocates more than the limit's pixels of four bytes.
constexpr int kAllocationLimitMb = int(kPictureLimit * 4 / (1024 * 1024)) + 1;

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
