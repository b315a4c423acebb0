#pragma once
// The picture search and import dialog (IMAGSEEK): folder and file selectors on the left, on the
// right a preview of the marked file, a switch between scaled and natural size, an information
// line and the buttons for the full-size view (F5), the import (F2) and leaving (Esc). The import
// stores the previewed picture as a JPEG file named after the article in the picture folder.
//
// The preview's geometry, the kind of a file, the information line and the import itself are
// window-free functions; the dialog and the preview control only put them together.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/ui/window.h"

namespace korvan::pictures {

// The import name of the open (or last) dialog: article name + ".jpg". Empty at program start.
inline Bytes cImportName;
// Whether the open (or last) dialog's import was declined at the overwrite question: the article
// keeps the picture name it had (see FULLVIEW).
inline bool cImportDeclined = false;

// ---- Preview geometry (pixels; y counts upwards from the canvas's bottom).

// The target rectangle of a picture in a canvas of W x H: corners are inclusive pixels, unrounded.
// Scaled keeps the proportions (the width stays when the picture is wider than high, else the
// height); natural size draws 1:1. Centred along each axis on which the picture is smaller than
// the area (1, 1)-(W - 2, H - 2); a larger one starts at 1 and runs past the area.
struct TargetRect {
    double left = 1, bottom = 1, right = 1, top = 1;
};
TargetRect previewTarget(QSize picture, QSize canvas, bool autoScale);

// Draws `image` (the picture of size `natural`, possibly decoded reduced) into the canvas painter
// (origin top-left) at the target rectangle, nearest neighbour.
void drawPreview(class QPainter& p, const QImage& image, QSize natural, QSize canvas, bool autoScale);

// ---- Files.

enum class PictureKind { Bitmap, Vector, Neither };
// By substring of the upper-cased whole path (folders included): ".BMP", ".GIF", ".JPG", ".JPEG",
// ".PNG" make a bitmap; else ".EMF" or ".MET" a vector picture.
PictureKind pictureKind(std::string_view path);
PictureKind pictureKind(std::u8string_view hostPath);  // the same on a path as the disk has it
// The full-size view's entry test: not empty and one of the seven extensions anywhere in the path.
bool fullViewAccepts(std::string_view path);
bool fullViewAccepts(std::u8string_view hostPath);

// "Grösse:" + width in 6 + "x" + height + " Pixel  /  " + KB with 2 decimals + " KB   " + name.
Bytes infoLine(int width, int height, long long bytes, const Bytes& name);

// A vector picture as SVG text and its own size. EMF files are drawn when the program was built
// with the EMF converter and Qt's SVG module (vectorPicturesDrawn); MET files never are.
struct VectorPicture {
    QByteArray svg;
    QSize size;
};
bool vectorPicturesDrawn();
std::optional<VectorPicture> loadVectorPicture(const std::string& hostPath);
// Draws it at the place a bitmap of its size would take (previewTarget).
void drawVectorPicture(class QPainter& p, const VectorPicture& v, QSize canvas, bool autoScale);

// Storing a picture under the import name.
enum class ImportOutcome {
    Stored,
    NoPicture,  // the source cannot be decoded
    Declined,   // the existing file is to stay
    Failed,     // the file could not be written; the old one is unchanged
};
struct ImportResult {
    ImportOutcome outcome = ImportOutcome::NoPicture;
    Bytes target;   // the plain base name of the import name in the picture folder, as shown (code page 850)
    Status status;  // Failed: why, naming the file where it is about one ("<file>: <reason>")
};
// Decodes the source file (host path) at full size and stores it as JPEG (quality 90) at the
// safe base name of importName in the picture folder: written to a temporary file in the folder,
// synced, renamed over the target, so a failure leaves the old file. An existing target is only
// replaced when askOverwrite(target) says so.
ImportResult importPicture(const std::string& sourceHostPath, const Bytes& folderSetting, const Bytes& importName,
                           const std::function<bool(const Bytes& target)>& askOverwrite);

// ---- Windows.

// The full-size view of a picture file (its path as the disk has it; the title shows it in code
// page 850): its own window and loop until Esc or the window is closed. Anything the entry test
// refuses is ignored.
void FULLPICT(std::u8string_view cFile);

// The dialog: answers cName + ".jpg" in every case.
Bytes IMAGSEEK(const Bytes& cFolder, const Bytes& cName);

}  // namespace korvan::pictures
