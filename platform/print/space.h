#pragma once
// A presentation space on a printer's page: units of 0.1 mm, origin at the bottom-left corner of
// the printable area, y growing upwards. Points are mapped to the device here; the painter itself
// is never flipped or scaled, so texts and pictures stand the right way round.
//
// Fonts are made from compound names ("10.Arial Fett": 10 points, Arial, bold) and report their
// height in whole 0.1 mm at the printer's resolution. Texts are code page 850 and stand with
// their base line at the given point.
//
// A space made with the draw log kept writes a line to it for every drawing call (page, operation,
// font, points, text), so what a print run drew can be read back as a table; the log is written by
// the same calls that paint, also when no document is running (nothing is painted then). A space
// for printing keeps none: the log of a list over a large stock would grow by every text printed.

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPen>
#include <QRawFont>
#include <array>
#include <deque>
#include <functional>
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
    Bytes name;      // the compound name it was made from
    QFont qfont;     // sized in points for the printer
    int height = 0;  // 0.1 mm
};

struct DrawnItem {
    int page = 0;    // 0: drawn outside a document
    std::string op;  // "text", "line", "bitmap"
    Bytes font;      // compound name of the current font ("text" only)
    int x = 0;
    int y = 0;
    Bytes text;  // the text; for a line and a bitmap the far corner "x2,y2"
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

// Whether a space keeps its draw log.
enum class DrawLog { Off, Kept };

class Space {
public:
    explicit Space(Printer& printer, DrawLog log = DrawLog::Off);
    ~Space();
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;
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

    // Empty unless the space was made with the log kept.
    const std::vector<DrawnItem>& log() const { return log_; }
    void clearLog() { log_.clear(); }

private:
    // A text that cannot be composed (see Glyphs: a character from another font, a pair shaped
    // into something else) in one font: its width (negative until measured) and, once it came a
    // second time, its glyphs laid out with the base line at 0 and the leading blanks skipped.
    struct Shaped {
        double width = -1;
        bool seen = false;  // painted once (laid out when it comes again)
        bool laidOut = false;
        QList<QGlyphRun> runs;  // in device pixels
    };
    // Texts are composed character by character: each character is shaped once per font (its
    // glyph and advance), and each pair of characters once (the kerning between them: the pair's
    // advance less its two characters'; a pair not shaped as its two glyphs stops the composing).
    // A text's width and glyphs are then the sums of these, the same the shaping of the whole text
    // gives. Numbers and article names differ from line to line, so most texts of a list are seen
    // once: this keeps them from being shaped each.
    struct Glyphs {
        bool made = false;
        QRawFont raw;
        std::array<signed char, 256> character{};  // 0 not yet shaped, 1 one glyph of raw, -1 other
        std::array<quint32, 256> glyph{};
        std::array<double, 256> advance{};  // device pixels
        std::vector<signed char> pair;      // 256 x 256, as character
        std::vector<double> kerning;        // 256 x 256
    };
    // The texts of one font that cannot be composed. They are kept in two generations:
    // when the newer one is full, the older one is dropped and the newer one takes its place; a
    // text found in the older one moves back into the newer one. So the texts used again and again
    // stay, and the ones seen once pass through without a limit on the memory.
    struct FontTexts {
        FontTexts(const Font& f, QPaintDevice* d) : name(f.name), qfont(f.qfont), metrics(f.qfont, d) {}
        Shaped& at(std::string_view text);

        struct Hash {
            using is_transparent = void;
            size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
        };
        using Map = std::unordered_map<std::string, Shaped, Hash, std::equal_to<>>;

        Bytes name;
        QFont qfont;
        QFontMetricsF metrics;
        Map newer;
        Map older;
        Glyphs glyphs;
    };

    QPointF device(double x, double y) const;
    void note(std::string op, Point at, Bytes text, Bytes font = {});
    // The texts of the current font; nullptr while the printer has no metrics device.
    FontTexts* texts() const;
    void layOut(FontTexts& texts, Shaped& shaped, std::string_view cp850) const;
    // Whether the text can be composed from its characters and pairs (shaping those not yet seen).
    bool composable(FontTexts& texts, std::string_view cp850) const;
    // Device pixels from the start of a composable text to its character at end (its width at size()).
    static double composedAdvance(const FontTexts& texts, std::string_view cp850, size_t end);
    void drawComposed(QPainter& p, FontTexts& texts, QPointF origin, std::string_view cp850);
    double widthIn(FontTexts& texts, Shaped& shaped, std::string_view cp850) const;
    // The one pen for texts and lines (black, 0.2 mm, flat ends), handed to the painter only when
    // it holds another one.
    void usePen(QPainter& p);
    // Draws the gathered texts and empties the gathering.
    void drawGathered();
    // Draws the gathered texts and the rules held back (before a picture and the page's end).
    void drawHeldBack();

    Printer& printer_;
    Font font_;
    int lineType_ = 0;
    bool keepLog_ = false;
    std::vector<DrawnItem> log_;
    mutable std::deque<FontTexts> fonts_;   // every font measured or drawn so far
    mutable FontTexts* current_ = nullptr;  // the current font's, found again on setFont
    QPen pen_;
    double penScale_ = 0;
    // Composed texts that follow each other in one font are gathered into one glyph run (in device
    // pixels, in the order they came), so a page holds one text object per change of font instead
    // of one per text. The run is drawn when a text of another font (or a text that is not
    // composed) comes, before a picture, and before the page ends; every text and line is black in
    // the one pen, so lines drawn meanwhile look the same under or over it. Fonts with underline,
    // overline or strike-out are drawn text by text (the stroke spans its own text only).
    //
    // In the file a run's first glyph stands at its position and each further glyph at its
    // distance from the one before, each number written with nine digits (the rest cut off). A
    // text joins the run only where the file then takes its first glyph back to the very point it
    // had as a text of its own (its own position, written with the same cut), so every glyph lands
    // where it landed before, to the last digit, and the page renders the same at any resolution.
    struct Gathered {
        const FontTexts* texts = nullptr;
        QList<quint32> glyphs;
        QList<QPointF> positions;
        long long lastX = 0;  // the last glyph's position, 1/64 device pixel
        long long lastY = 0;
        long long readX = 0;  // and as the file gives it back, in billionths of a device pixel
        long long readY = 0;
    };
    Gathered gathered_;
    // Horizontal lines (the rules between a list's rows) held back to be drawn together, one path
    // for the page's rules instead of one per rule. Only rules that lie apart are held together:
    // lines that ink the same dots are drawn one by one, as each line on its own darkens them.
    QList<QLineF> rules_;
    int pageEndHook_ = 0;
};

}  // namespace korvan::print
