#pragma once
// Pictures from files: BMP, GIF, JPEG and PNG, the format told by the content (not by the name).
// The size comes from the file's header before anything is decoded (for a GIF the larger of its
// screen and its first frame, since the decoder paints the frame on a canvas of the screen's
// size). A picture is refused without decoding when it states
// - more than kPictureLimit pixels (a 50-megapixel camera's 8688 x 5792 passes with room), or
// - more than kPictureAnySize pixels and more than kPixelsPerByte pixels for each byte of its
//   file: a file cut short or made up that states a large size would otherwise be decoded at that
//   size in full (its missing rest painted), at the cost of a real picture of that size. No GIF,
//   no JPEG of Huffman codes and no PNG of 8 bits or more per pixel packs so many pixels into a
//   byte; 50 megapixels ask for 12 KB, a camera's picture of that size has megabytes; or
// - an uncompressed picture (BMP without run-length coding, binary PPM, PGM, PBM) whose stated
//   size needs more bytes of pixels than its file has.
// The reader never allocates more than kPictureLimit pixels. A picture that is drawn smaller than
// its own size is decoded reduced where the format allows it (JPEG by 1/2, 1/4 or 1/8), never
// below the size it is drawn at.
//
// The last picture decoded is kept, by its path, the file's size and change time and the size it
// was decoded at, so a picture shown again is not decoded again.

#include <QImage>
#include <QSize>
#include <functional>
#include <optional>
#include <string>

namespace korvan::print {

inline constexpr long long kPictureLimit = 100'000'000;    // pixels
inline constexpr long long kPictureAnySize = 2048 * 2048;  // pixels any file may state
inline constexpr long long kPixelsPerByte = 4096;

// A picture as decoded: the image (possibly reduced) and the picture's own size.
struct Picture {
    QImage image;
    QSize natural;
};

// The size the header of a picture file gives; nothing when the file is missing, its content is no
// picture the reader knows, or it is refused (see above).
std::optional<QSize> pictureSize(const std::string& hostPath);

// Loads a picture at its own size. Nothing when it is missing, cannot be read as a picture, or
// is refused (see above).
std::optional<QImage> loadPicture(const std::string& hostPath);

// Loads a picture for drawing: `drawnAt` answers, for the picture's own size, the size it will be
// drawn at; the image is decoded reduced as far as that size allows. Nothing as for loadPicture.
// Kept for the next call (see above).
std::optional<Picture> loadPictureFor(const std::string& hostPath, const std::function<QSize(QSize)>& drawnAt);

// The reduced size a JPEG of `natural` is decoded at to be drawn at `drawn`: the smallest of
// 1/1, 1/2, 1/4, 1/8 (rounded up, as the decoder does) that still covers `drawn` on both axes.
QSize reducedSize(QSize natural, QSize drawn);

// Forgets the kept picture.
void forgetKeptPicture();

}  // namespace korvan::print
