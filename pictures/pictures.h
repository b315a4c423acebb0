#pragma once
// Article pictures: the picture window beside the main window (PictureApp::FULLPICT, defined in
// fullpict.cpp) and the picture viewer (FULLVIEW).
//
// The sizes and places of both windows are pure functions of the picture's size and the desktop's,
// and the file work (which file, whether it is there and readable) is done without a window and
// answers an outcome; the windows only put the two together.
//
// Names are code page 850 like every text of the program; a picture name from a record or an
// article number is reduced to a plain base name before it becomes a file name, so no record leads
// outside the picture folder.

#include <QImage>
#include <QSize>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/ui/window.h"

namespace korvan::pictures {

// ---- Geometry (pixels; positions in the toolkit's coordinates, origin bottom-left of the desktop).

// The picture window: drawing area per axis MAX(16, MIN(picture, desktop)), each axis on its own;
// the outer size adds the frame; the top-left corner 1 pixel in from the desktop's.
struct WindowGeometry {
    ui::Size area;
    ui::Size outer;
    ui::Point pos;
};
WindowGeometry pictureWindowGeometry(QSize picture, ui::Size desktop);

// The viewer: the picture reduced by one factor for both axes when it is wider than the desktop
// less 40 or higher than the desktop less 100 (a height above that limit is reduced to the desktop
// less 130), then rounded to whole pixels.
struct ViewerGeometry {
    double scaleWidth = 1;   // the width's factor
    double scaleHeight = 1;  // the height's factor
    ui::Size shown;          // the picture as drawn
    ui::Size area;           // drawing area: shown + (20, 50)
    ui::Size outer;          // shown + (28, 80)
    ui::Point pos;           // (10, desktop height - shown height - 90)
    ui::Point buttonPos;     // (10, 10)
    ui::Size buttonSize;     // shown width x 22
};
ViewerGeometry viewerGeometry(QSize picture, ui::Size desktop);

// ---- Files.

// What a picture name finds in the picture folder.
enum class Lookup {
    Found,
    NoName,   // empty (or blank) name, or nothing usable left of it
    Missing,  // no file of that name in the folder
    Damaged,  // a file that cannot be read as a picture, or larger than the loader's limit
};

struct PictureFile {
    Lookup outcome = Lookup::NoName;
    Bytes name;            // the plain base name looked for (code page 850)
    Bytes shownPath;       // the file (name in the folder) as the messages show it
    std::string hostPath;  // the file on this system
    QSize size;            // the picture's own size (Found only)
    QImage image;          // decoded for drawing (Found, when a drawn size was asked for)
};

// Looks for the picture `name` (trailing blanks ignored, reduced to its base name) in the folder
// of the setting (trailing blanks ignored; an empty folder has no pictures). The existence test is
// plain: "*" and "?" are ordinary characters. Only a file counts, not a folder. With `drawnAt`
// (the size the picture is drawn at, for its own size) the picture is decoded for that size, and
// a file that does not decode is Damaged.
PictureFile findPicture(const Bytes& folderSetting, const Bytes& name, const std::function<QSize(QSize)>& drawnAt = {});

// ---- Viewer.

// The article name of a picture name: the base name without its extension (the article number
// the caller put before ".jpg" or ".bmp", dots and all).
Bytes articleName(const Bytes& cFile);

// Shows the picture cFile of the picture folder (or the placeholder) in the modal viewer; answers
// what the import dialog answered after F2 or the button, else "". lImport is not used.
Bytes FULLVIEW(const Bytes& cFile, bool lImport = false);

// The placeholder shown when an article has no picture: resource 2010, 343 x 277, drawn by the
// program itself (registered on first use when nothing else is).
QImage placeholderImage();
inline constexpr int kPlaceholderResource = 2010;

}  // namespace korvan::pictures
