/*
 * Draws letterhead, footer and address blocks on a caller's presentation space, taking every
 * setting through globalVar, so a missing variable goes to the error handler. Local helpers turn
 * values into rounded units, fonts and texts. The header lines and the address move a running y
 * downwards, while the footers use fixed offsets from a base.
 */
#include "extras/letterhead.h"

#include <cmath>

#include "controls/righttext.h"
#include "extras/addresses.h"
#include "extras/globals.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/print/bitmap.h"
#include "platform/table/workarea.h"
#include "state/program.h"

namespace korvan::extras {

namespace {

// Rounds half away from zero: 12.5 gives 13 and -12.5 gives -13.
int units(double v) { return int(std::lround(v)); }
print::Point at(double x, double y) { return {units(x), units(y)}; }

double number(const char* name) { return globalVar(name).num(); }
bool on(const char* name) { return globalVar(name).logical(); }
Bytes text(const char* name) { return globalVar(name).text(); }

print::Font arial(print::Space& space, double points, bool bold = false, bool italic = false, bool underline = false) {
    print::FontAttributes a;
    a.points = points;
    a.bold = bold;
    a.italic = italic;
    a.underline = underline;
    return space.makeFont(a);
}

// The marker file that switches the first name line and the street to bold: only its existence
// counts.
bool boldMarker() { return fileExists((program::startFolder() / "pelk.dll").u8string()); }

}  // namespace

void HEADPRINT(print::Space& space) {
    double y = number("_HD_HEADPOS");
    const double x = number("_RF_LRAND");
    if (on("_HD_HDON")) {
        if (!on("_HD_BMPL1")) {
            const char* texts[] = {"_HD_TEXT1", "_HD_TEXT2", "_HD_TEXT3"};
            const char* sizes[] = {"_HD_FONT1", "_HD_FONT2", "_HD_FONT3"};
            const char* italics[] = {"_HD_FITL1", "_HD_FITL2", "_HD_FITL3"};
            // With _HD_HEADPOS 2800 and sizes 20, 12 and 12, the lines are drawn at 2700, 2640 and
            // 2580.
            for (int i = 0; i < 3; ++i) {
                const double size = number(sizes[i]);
                // The line's step is taken whether or not it has a text: an empty line keeps its space.
                y -= 5 * size;
                const Bytes line = text(texts[i]);
                if (isEmptyText(line)) continue;
                space.setFont(arial(space, size, false, on(italics[i])));
                space.text(at(x, y), trim(line));
            }
        } else {
            // The bitmap hangs down from _HD_HEADPOS, and its width and height are taken directly
            // as units of the space.
            const double top = number("_HD_HEADPOS");
            // A file that cannot be read draws nothing, as an empty bitmap would.
            if (auto image = print::loadPicture(hostPath(cp850ToUtf8(trim(text("_HD_BMPF1")))).string())) {
                const int left = units(x);
                space.bitmap(*image, {left, units(top) - image->height()}, {left + image->width(), units(top)});
            }
        }
    }
    if (on("_HD_FTON")) {
        const double fx = number("_HD_FRAND");
        const double base = number("_HD_FPOS");
        const double points = number("_HD_FPOINTS");
        space.setFont(arial(space, points == 0 ? 9 : points));
        for (int k = 1; k <= 8; ++k)
            space.text(at(fx, base + 50 * (8 - k)), text(("_HD_FTEX" + std::to_string(k)).c_str()));
    }
}

void FEEDPRINT(print::Space& space, double x) {
    space.setFont(arial(space, number("_RF_FPOINTS")));
    const double base = number("_RF_URAND");
    const int offsets[] = {100, 60, 20, -20};
    for (int k = 1; k <= 4; ++k) {
        const Bytes line = text(("_RF_FEED" + std::to_string(k)).c_str());
        if (isEmptyText(line)) continue;
        space.text(at(x, base + offsets[k - 1]), trim(line));
    }
}

void ADRPRINT(print::Space& space) {
    const double x0 = number("_HD_ARAND");
    double y = number("_HD_APOS");
    if (on("_HD_FTABON")) {
        space.setFont(arial(space, 8, false, false, true));
        space.text(at(x0, y + 310), trim(text("_HD_ABSEND")));
    }
    const print::Font regular = arial(space, 10);
    const print::Font bold = arial(space, 10, true);
    space.setFont(regular);

    // Each field access reads the current record of the work area A1.
    db::Table& a1 = db::area("A1");
    const auto field = [&a1](const char* name) { return a1.get(name).text(); };
    // The firm line is kept in the Windows code page; the other fields are drawn as stored.
    space.text(at(x0, y + 250), ansiToCp850(field("firm")));
    if (on("_HD_KDNUM"))
        controls::GRARIGHTAT(space, units(x0 + 850), units(y + 250), alltrim(text("_HD_KDNTXT")) + " " + KDNFUNK());

    const bool marker = boldMarker();
    if (marker) space.setFont(bold);
    space.text(at(x0, y + 200), NAMTOK(field("name1")));
    space.setFont(regular);
    // An empty second or third name line takes no room, so the lines below move up. With y 2000
    // and only name3 set, name1 lands at 2200, name3 at 2150, the street at 2100 and the town at
    // 2050.
    for (const char* name : {"name2", "name3"}) {
        const Bytes line = field(name);
        if (isEmptyText(line)) continue;
        y -= 50;
        space.text(at(x0, y + 200), line);
    }
    // The street keeps its 50-unit step even when it is empty, unlike the name lines.
    y -= 50;
    if (marker) space.setFont(bold);
    if (const Bytes street = field("stras"); !isEmptyText(street)) space.text(at(x0, y + 200), street);
    y -= 50;
    // Blanks are removed only at the ends: an empty ow gives "12345  Town", with the two blanks
    // still between plz and ort.
    const Bytes town = alltrim(trim(field("ow")) + "  " + field("plz") + "  " + field("ort"));
    // The town is always bold, and the space is left on that font.
    if (!town.empty()) {
        space.setFont(bold);
        space.text(at(x0, y + 200), town);
    }
}

void GRACENTER(print::Space& space, double x, double y, std::string_view text) {
    // Width is measured on the trimmed text in the current font: a 400-unit text at x 1000 starts
    // at 800, and leading blanks then push the visible text right of centre.
    const double width = space.textWidth(alltrim(text));
    space.text(at(x - width / 2, y), text);
}

Bytes ESCSEQ(std::string_view sequence) {
    Tokenizer tokens(sequence, "/ ");
    Bytes result;
    // Each token goes in as written, with a plus before all but the first: "27 112 0" gives
    // CHR(27)+CHR(112)+CHR(0).
    for (Bytes token = tokens.next(); !token.empty(); token = tokens.next()) {
        if (!result.empty()) result += "+";
        result += "CHR(" + token + ")";
    }
    return result;
}

}  // namespace korvan::extras
