#include "platform/print/bitmap.h"

#include <QImageReader>
#include <algorithm>
#include <filesystem>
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

void prepare(QImageReader& reader) {
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kAllocationLimitMb);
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
    const QSize size = reader.size();
    if (!size.isValid() || overLimit(size)) return std::nullopt;
    return size;
}

std::optional<QImage> loadPicture(const std::string& hostPath) {
    QImageReader reader(QString::fromStdString(hostPath));
    prepare(reader);
    const QSize size = reader.size();
    if (size.isValid() && overLimit(size)) return std::nullopt;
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
    const QSize natural = reader.size();
    if (natural.isValid() && overLimit(natural)) return std::nullopt;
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
