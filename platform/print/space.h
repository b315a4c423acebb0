#pragma once
// A presentation space on a printer's page: units of 0.1 mm, origin at the bottom-left corner of
// the printable area, y growing upwards. Points are mapped to the device here; the painter itself
// is never flipped or scaled, so texts and pictures stand the right way round.
//
// Fonts are made from compound names ("10.Arial Fett": 10 points, Arial, bold) and report their
// height in whole 0.1 mm at the printer's resolution. Texts are code page 850 and stand with
// their base line at the given point.
//
// Every drawing call also writes a line to the draw log (page, operation, font, points, text), so
// what a print run drew can be read back as a table; the log is written by the same calls that
// paint, also when no document is running (nothing is painted then).

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/value.h"
#include "platform/print/bitmap.h"
#include "platform/print/printer.h"

namespace korvan::print {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(Point, Point) = default;
};

// A font made for a presentation space.
struct Font {
    Bytes name;       // the compound name it was made from
    QFont qfont;      // sized in points for the printer
    int height = 0;   // 0.1 mm
};

struct DrawnItem {
    int page = 0;        // 0: drawn outside a document
    std::string op;      // "text", "line", "bitmap"
    Bytes font;          // compound name of the current font ("text" only)
    int x = 0;
    int y = 0;
    Bytes text;          // the text; for a line and a bitmap the far corner "x2,y2"
    friend bool operator==(const DrawnItem&, const DrawnItem&) = default;
};

// A font described by its attributes instead of a compound name. The family is the one the
// program names ("Arial" stands for its metric twin Liberation Sans, as in compound names).
struct FontAttributes {
    Bytes family = "Arial";
    double points = 9;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// The width and height of a text in 0.1 mm.
struct TextBox {
    int width = 0;
    int height = 0;
};

class Space {
public:
    explicit Space(Printer& printer);
    Printer& printer() const { return printer_; }
    // The page: the printable area in 0.1 mm.
    int width() const { return printer_.printableWidth(); }
    int height() const { return printer_.printableHeight(); }

    Font makeFont(std::string_view compoundName) const;
    // A font from attributes. Its name (in the draw log) is a compound name with the points and
    // the words "Fett", "Kursiv" and "Unterstrichen" for the attributes set: "8.Arial Unterstrichen".
    Font makeFont(const FontAttributes& attributes) const;
    void setFont(const Font& font);  // the painter gets it when it differs from the painter's
    const Font& font() const { return font_; }

    // Line type 0 is the default solid line, as the only one the program asks for.
    void setLineType(int type) { lineType_ = type; }

    // Text with its base line at the point, starting there.
    void text(Point at, std::string_view cp850);
    TextBox textBox(std::string_view cp850) const;
    // Width of a text in 0.1 mm, unrounded (for right alignment).
    double textWidth(std::string_view cp850) const;
    void line(Point from, Point to);
    // The picture drawn into the rectangle between two corners (its own pixel size in 0.1 mm
    // gives it one picture element per 0.1 mm).
    void bitmap(const QImage& image, Point lowerLeft, Point upperRight);

    const std::vector<DrawnItem>& log() const { return log_; }
    void clearLog() { log_.clear(); }

private:
    QPointF device(double x, double y) const;
    void note(std::string op, Point at, Bytes text, Bytes font = {});

    Printer& printer_;
    Font font_;
    int lineType_ = 0;
    std::vector<DrawnItem> log_;
    // Long lists measure the same few fonts and many equal number texts: the widths are kept per
    // font and text.
    mutable std::unordered_map<std::string, double> widths_;
    mutable std::unordered_map<std::string, QFontMetricsF> metrics_;  // by compound name
};

}  // namespace korvan::print
