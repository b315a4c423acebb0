#pragma once
// The scan-table print: the picture SCANTABLE.JPG of the start folder (the sheet of scan codes
// that ships with the program) printed unscaled, one picture element per 0.1 mm, 5 mm right of and
// above the lower left corner of the printable area, as a print job "Scan Table".

#include <QImage>
#include <memory>

#include "platform/core/value.h"
#include "platform/print/space.h"

namespace korvan::ui {
class Window;
}

namespace korvan::lists {

// The picture's path as the program names it: the start folder (the current folder) and
// "\SCANTABLE.JPG".
Bytes scanTableFile();

enum class PictureOutcome { Printed, Refused };

// Prints the picture as its own document on the space's printer. A refused document goes to the
// error handler (gen::Print).
PictureOutcome printScanTable(print::Space& space, const QImage& picture);

// The menu's launcher: checks the file, runs the printer choice (scan-table form), loads the
// picture and prints it with its info window. Messages: "Datei <file> nicht vorhanden!" and
// "Datei <file> kann nicht gelesen werden!".
void TABLEPRN(ui::Window* oParent);

}  // namespace korvan::lists
