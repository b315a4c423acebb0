#pragma once
// Small routines of the routine collection for programs that build on this one: a check digit, a
// text scrambler, free numbered file names, window placement, screen copies into bitmaps, a picture
// loader with a placeholder, a date test for edit fields and a yes/no question. Nothing in this
// program calls them.

#include <QImage>
#include <array>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/ui/window.h"

namespace korvan::extras {

class XbpGetC;

// The article number with its EAN check digit appended: digits weighted 1, 3, 1, ... from the left
// whatever the length (a non-digit counts 0 and still takes its weight); "" gives "0".
Bytes EEANTEST(std::string_view ean);

// Scrambles a text under a key; the same call with the same key gives the text back. Only the
// last digit of a key above 9 acts, a fraction is cut off, and codes wrap modulo 256. This hides
// a text from a casual look and protects nothing.
Bytes CCRYPT(std::string_view text, double key);

// The first free name prefix + number (in `digits` places, zero-filled) + "." + extension in the
// folder (a program path), trying the numbers 0 to 10 * digits - 1; "" when all exist. Blanks in
// the name become "0". Nothing is created, so two stations asking at once may both get the same
// name: the caller creates the file and must cope with finding it taken.
Bytes TEMPFILE(std::string_view folder, std::string_view prefix, std::string_view extension, int digits);

// Its argument, unchanged.
inline Value TELREC(Value v) { return v; }

// Places a window part in the middle of its parent (the desktop for a window without one) and
// answers the exact position {x, y}, halves included; the part stands at its whole part.
std::array<double, 2> CENTERXBP(ui::Window& part);

// Copies the area of a picture whose lower-left corner is {x, y} (y counted upwards from the
// picture's bottom row) and whose size is {width, height} into a new bitmap of that size; parts of
// the area outside the picture come out transparent black.
QImage GRASAVESCREEN(const QImage& source, ui::Point corner, ui::Size size);

// The picture of a file (a program path, UTF-8: a setting's text turns into it with cp850ToUtf8);
// when the file is missing, the placeholder "question.gif" of the start folder. A picture that
// cannot be read gives an empty bitmap.
QImage BMPOBJECT(std::u8string_view file);
// The start folder BMPOBJECT takes the placeholder from (the program's own folder unless set).
std::string& placeholderFolder();

// Tests the date in an edit field: an empty date is refused with sound 0 and the message
// "ungültiges Datum ...", the field gets `previous` back, the focus and its cursor at the start.
// True when the field holds a date.
bool DATETEST(ui::Window* owner, XbpGetC& field, const Value& previous);

// Asks " Abbrechen:" with Yes and No (No preselected); true only for Yes.
bool NOTSAVE(ui::Window* owner, std::string_view question);

}  // namespace korvan::extras
