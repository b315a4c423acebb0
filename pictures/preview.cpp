// The preview's geometry, the kind of a picture file, the information line and the import of a
// picture into the picture folder.

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "pictures/imagseek.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/print/bitmap.h"

namespace korvan::pictures {

// The area is the canvas less a one-pixel border on each side. Example: a 200 x 100 picture,
// scaled, in a 102 x 82 canvas gives area 100 x 80, start (1, 1)-(100, 80), top = 100 / 2 = 50,
// then centred vertically to (1, 16)-(100, 65).
TargetRect previewTarget(QSize picture, QSize canvas, bool autoScale) {
    const double areaW = canvas.width() - 2, areaH = canvas.height() - 2;
    TargetRect r{1, 1, areaW, areaH};
    // A picture without size answers the whole area and so never divides by a zero height.
    if (picture.width() <= 0 || picture.height() <= 0) return r;
    if (autoScale) {
        const double a = double(picture.width()) / picture.height();
        // Scaling works from the area's width or height alone, so a wide picture in a narrow, low
        // area can end above the area.
        if (a > 1) r.top = r.right / a;
        else r.right = r.top * a;
    } else {
        r.right = picture.width();
        r.top = picture.height();
    }
    // Both corners move by half the spare room; a picture at least as large as the area keeps its
    // start at 1.
    if (r.right < areaW) {
        const double d = (areaW - r.right) / 2;
        r.left += d;
        r.right += d;
    }
    if (r.top < areaH) {
        const double d = (areaH - r.top) / 2;
        r.bottom += d;
        r.top += d;
    }
    return r;
}

void drawPreview(QPainter& p, const QImage& image, QSize natural, QSize canvas, bool autoScale) {
    if (image.isNull()) return;
    const TargetRect t = previewTarget(natural, canvas, autoScale);
    // Inclusive corner pixels; y upwards from the canvas's bottom row.
    const int x1 = int(std::lround(t.left)), x2 = int(std::lround(t.right));
    // Rounding happens only here; previewTarget stays unrounded so that the vector drawing can use
    // the exact values.
    const int y1 = int(std::lround(t.bottom)), y2 = int(std::lround(t.top));
    // A canvas two pixels or smaller leaves no area, and nothing is drawn.
    if (x2 < x1 || y2 < y1) return;
    // Turns y upwards into the painter's rows: in an 82-pixel canvas, y2 = 65 becomes row 16 and
    // the height is 65 - 16 + 1 = 50.
    const QRect target(x1, canvas.height() - 1 - y2, x2 - x1 + 1, y2 - y1 + 1);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, image);
}

namespace {

// A plain substring test, so ".JPG" in a folder name also counts.
bool containsAny(const Bytes& upperPath, std::initializer_list<const char*> parts) {
    for (const char* s : parts)
        if (upperPath.find(s) != Bytes::npos) return true;
    return false;
}

}  // namespace

// Bitmap extensions are tested first: a path holding both ".EMF" and ".PNG" is a bitmap.
PictureKind pictureKind(std::string_view path) {
    const Bytes u = upper(path);
    if (containsAny(u, {".BMP", ".GIF", ".JPG", ".JPEG", ".PNG"})) return PictureKind::Bitmap;
    if (containsAny(u, {".EMF", ".MET"})) return PictureKind::Vector;
    return PictureKind::Neither;
}

bool fullViewAccepts(std::string_view path) {
    return !path.empty() && containsAny(upper(path), {".BMP", ".EMF", ".GIF", ".JPG", ".JPEG", ".PNG", ".MET"});
}

namespace {

// The extensions are ASCII: only ASCII letters are raised, the other bytes of UTF-8 text stay.
Bytes asciiUpper(std::u8string_view path) {
    // Only ASCII bytes change, so multi-byte UTF-8 sequences stay intact.
    std::string s = narrowUtf8(path);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

}  // namespace

PictureKind pictureKind(std::u8string_view hostPath) { return pictureKind(std::string_view(asciiUpper(hostPath))); }

bool fullViewAccepts(std::u8string_view hostPath) {
    // The empty test comes before the conversion, matching the narrow overload.
    return !hostPath.empty() && fullViewAccepts(std::string_view(asciiUpper(hostPath)));
}

// The width is padded to six places while the height and the KB figure are trimmed; the byte count
// is divided by 1024 before formatting.
Bytes infoLine(int width, int height, long long bytes, const Bytes& name) {
    return cp(u8"Grösse:") + str(width, 6) + "x" + ltrim(str(height, 6)) + " Pixel  /  " +
           ltrim(str(double(bytes) / 1024.0, 20, 2)) + " KB   " + name;
}

ImportResult importPicture(const std::string& sourceHostPath, const Bytes& folderSetting, const Bytes& importName,
                           const std::function<bool(const Bytes& target)>& askOverwrite) {
    ImportResult r;
    const Bytes folder = trim(folderSetting);
    // The target is filled in before any check, so Failed and Declined results also name the file.
    const Bytes base = safeBaseName(trim(importName));
    r.target = filePathText(folder, base);
    auto failed = [&r](Status why) {
        r.outcome = ImportOutcome::Failed;
        r.status = std::move(why);
        return r;
    };
    // Both refusals come before the source is decoded.
    if (folder.empty())
        return failed(Status::error(Status::Code::Refused, cp(u8"Es ist kein Bilder-Pfad eingestellt.")));
    if (base.empty())
        return failed(Status::error(Status::Code::Refused, cp(u8"Der Name ist kein gültiger Dateiname.")));
    const std::optional<QImage> image = print::loadPicture(sourceHostPath);
    // The result still has its default outcome, NoPicture.
    if (!image || image->isNull()) return r;  // NoPicture

    const fs::path target = filePath(folder, base);
    std::error_code ec;
    // Without a callback an existing file always stays; an error while testing counts as absent.
    if (fs::exists(target, ec) && !(askOverwrite && askOverwrite(r.target))) {
        r.outcome = ImportOutcome::Declined;
        return r;
    }
    // A folder with the target's name fails before anything is encoded.
    if (fs::is_directory(target, ec)) return failed(fileFailure(target, EISDIR, gen::Create, "CREATE"));

    QImage rgb = *image;
    if (image->hasAlphaChannel()) {
        // Transparent parts become white, as on a page.
        rgb = QImage(image->size(), QImage::Format_RGB32);
        rgb.fill(Qt::white);
        QPainter p(&rgb);
        p.drawImage(0, 0, *image);
    }
    // Encoded in memory and written as a whole (a temporary beside the target, flushed, renamed
    // over it): a failure leaves the old picture and answers the system's reason with the file.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    // Encoding finishes in memory first, so a JPEG failure never touches the disk.
    if (!writer.write(rgb))
        return failed(
            Status::error(Status::Code::Failed, r.target + cp(u8": das Bild lässt sich nicht als JPEG schreiben")));
    if (Status written = writeFileWhole(target, std::string_view(jpeg.constData(), size_t(jpeg.size()))); !written)
        return failed(std::move(written));
    r.outcome = ImportOutcome::Stored;
    return r;
}

}  // namespace korvan::pictures
