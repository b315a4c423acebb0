#include "platform/print/space.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/core/text.h"
#include "platform/ui/style.h"

namespace korvan::print {

Space::Space(Printer& printer, DrawLog log) : printer_(printer), keepLog_(log == DrawLog::Kept) {
    font_ = makeFont("9.Arial");
    pageEndHook_ = printer_.addPageEndHook([this] { drawHeldBack(); });
}

Space::~Space() {
    drawHeldBack();
    printer_.removePageEndHook(pageEndHook_);
}

Font Space::makeFont(std::string_view compoundName) const {
    Font f;
    f.name = Bytes(compoundName);
    f.qfont = ui::fontFromName(compoundName);  // family and style from the one table
    double points = 9;
    if (const auto dot = compoundName.find('.'); dot != std::string_view::npos && dot > 0) {
        int n = 0;
        bool digits = true;
        for (size_t i = 0; i < dot; ++i) {
            if (compoundName[i] < '0' || compoundName[i] > '9') digits = false;
            else n = n * 10 + (compoundName[i] - '0');
        }
        if (digits && n > 0 && n < 200) points = n;
    }
    f.qfont.setPointSizeF(points);
    f.qfont.setHintingPreference(QFont::PreferNoHinting);
    if (QPaintDevice* d = printer_.metrics()) {
        const QFontMetricsF fm(f.qfont, d);
        f.height = int(std::lround(fm.height() / printer_.scale()));
    } else {
        f.height = int(std::lround(points * 254.0 / 72.0));
    }
    return f;
}

Font Space::makeFont(const FontAttributes& a) const {
    const double size = a.points > 0 && a.points < 200 ? a.points : 9.0;
    Bytes styled = a.family.empty() ? Bytes("Arial") : a.family;
    if (a.bold) styled += " Fett";
    if (a.italic) styled += " Kursiv";
    char points[32];
    std::snprintf(points, sizeof points, "%g", size);
    Font f;
    f.qfont = ui::fontFromName("9." + styled);  // family and style from the one table
    f.qfont.setPointSizeF(size);
    f.qfont.setUnderline(a.underline);
    f.qfont.setHintingPreference(QFont::PreferNoHinting);
    f.name = Bytes(points) + "." + styled + (a.underline ? " Unterstrichen" : "");
    if (QPaintDevice* d = printer_.metrics()) {
        const QFontMetricsF fm(f.qfont, d);
        f.height = int(std::lround(fm.height() / printer_.scale()));
    } else {
        f.height = int(std::lround(size * 254.0 / 72.0));
    }
    return f;
}

void Space::setFont(const Font& font) {
    font_ = font;
    if (current_ && (current_->name != font_.name || !(current_->qfont == font_.qfont))) current_ = nullptr;
}

QPointF Space::device(double x, double y) const {
    const double s = printer_.scale();
    return {x * s, (height() - y) * s};
}

void Space::note(std::string op, Point at, Bytes text, Bytes font) {
    log_.push_back({printer_.page(), std::move(op), std::move(font), at.x, at.y, std::move(text)});
}

namespace {

// Texts kept per font and generation: a few MB of glyphs at most.
constexpr size_t kGeneration = 16384;

// A glyph position as the PDF writer puts it into the file and a reader takes it back, in
// billionths of a device pixel, from the position in 1/64 device pixel the painter keeps: nine
// digits in all, so a value with four whole digits keeps five decimals, one with five four, and
// the rest is cut off.
long long asWritten(long long sixtyFourths) {
    // Below 1000 pixels (the distance between a text's glyphs) nothing is cut.
    if (sixtyFourths > -64000 && sixtyFourths < 64000) return sixtyFourths * 15625000LL;
    const long long exact = (sixtyFourths < 0 ? -sixtyFourths : sixtyFourths) * 15625000LL;
    long long cut = 1;
    for (long long whole = exact / 1000000000LL; whole; whole /= 10) cut *= 10;
    const long long kept = exact - exact % 1000000000LL % cut;
    return sixtyFourths < 0 ? -kept : kept;
}

// Blanks show nothing: trailing ones are not laid out, leading ones (right-aligned numbers) move
// the text by their width. Answers the text to show and the number of leading blanks.
std::pair<std::string_view, size_t> trimmed(std::string_view cp850) {
    while (!cp850.empty() && cp850.back() == ' ') cp850.remove_suffix(1);
    size_t lead = 0;
    while (lead < cp850.size() && cp850[lead] == ' ') ++lead;
    return {cp850.substr(lead), lead};
}

// One line of text laid out without a width limit, shaped as the painter shapes a text of its own.
QList<QGlyphRun> glyphRunsOf(const QString& text, const QFont& font, QPaintDevice* device, double* ascent = nullptr) {
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (ascent) *ascent = line.ascent();
    return layout.glyphRuns();
}

}  // namespace

Space::Shaped& Space::FontTexts::at(std::string_view text) {
    if (const auto hit = newer.find(text); hit != newer.end()) return hit->second;
    if (newer.size() >= kGeneration) {
        older.clear();
        older.swap(newer);
    }
    if (const auto hit = older.find(text); hit != older.end()) return newer.insert(older.extract(hit)).position->second;
    return newer.emplace(std::string(text), Shaped{}).first->second;
}

Space::FontTexts* Space::texts() const {
    if (current_) return current_;
    for (FontTexts& t : fonts_)
        if (t.name == font_.name && t.qfont == font_.qfont) return current_ = &t;
    QPaintDevice* d = printer_.metrics();
    if (!d) return nullptr;
    return current_ = &fonts_.emplace_back(font_, d);
}

double Space::widthIn(FontTexts& texts, Shaped& shaped, std::string_view cp850) const {
    if (shaped.width < 0) shaped.width = texts.metrics.horizontalAdvance(ui::qs(cp850)) / printer_.scale();
    return shaped.width;
}

void Space::layOut(FontTexts& texts, Shaped& shaped, std::string_view cp850) const {
    shaped.laidOut = true;
    const auto [shown, lead] = trimmed(cp850);
    if (shown.empty()) return;
    const double dx = lead ? texts.metrics.horizontalAdvance(QString(qsizetype(lead), QLatin1Char(' '))) : 0.0;
    double ascent = 0;
    shaped.runs = glyphRunsOf(ui::qs(shown), texts.qfont, printer_.metrics(), &ascent);
    const QPointF shift(dx, -ascent);
    for (QGlyphRun& run : shaped.runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& at : positions) at += shift;
        run.setPositions(positions);
    }
}

void Space::usePen(QPainter& p) {
    const double s = printer_.scale();
    if (s != penScale_) {
        pen_ = QPen(Qt::black);
        pen_.setWidthF(2.0 * s);  // 0.2 mm, the printers' thin line
        pen_.setCapStyle(Qt::FlatCap);
        penScale_ = s;
    }
    if (p.pen() != pen_) p.setPen(pen_);
}

bool Space::composable(FontTexts& texts, std::string_view cp850) const {
    Glyphs& g = texts.glyphs;
    QPaintDevice* d = printer_.metrics();
    if (!g.made) {
        g.made = true;
        const QList<QGlyphRun> runs = glyphRunsOf(QStringLiteral("0"), texts.qfont, d);
        if (runs.size() == 1) g.raw = runs[0].rawFont();
        g.pair.assign(256 * 256, 0);
        g.kerning.assign(256 * 256, 0.0);
    }
    if (!g.raw.isValid()) return false;
    for (size_t i = 0; i < cp850.size(); ++i) {
        const uchar c = uchar(cp850[i]);
        if (g.character[c] == 0) {
            g.character[c] = -1;
            const QString one = ui::qs(cp850.substr(i, 1));
            const QList<QGlyphRun> runs = c < 0x20 ? QList<QGlyphRun>() : glyphRunsOf(one, texts.qfont, d);
            if (runs.size() == 1 && runs[0].glyphIndexes().size() == 1 && runs[0].rawFont() == g.raw) {
                g.character[c] = 1;
                g.glyph[c] = runs[0].glyphIndexes()[0];
                g.advance[c] = texts.metrics.horizontalAdvance(one);
            }
        }
        if (g.character[c] < 0) return false;
        if (i == 0) continue;
        const uchar b = uchar(cp850[i - 1]);
        signed char& pair = g.pair[b * 256u + c];
        if (pair == 0) {
            pair = -1;
            const QString two = ui::qs(cp850.substr(i - 1, 2));
            const QList<QGlyphRun> runs = glyphRunsOf(two, texts.qfont, d);
            if (runs.size() == 1 && runs[0].rawFont() == g.raw &&
                runs[0].glyphIndexes() == QList<quint32>{g.glyph[b], g.glyph[c]}) {
                const double kerning = texts.metrics.horizontalAdvance(two) - g.advance[b] - g.advance[c];
                // the glyphs stand where the pair's advance says
                if (runs[0].positions()[1].x() - runs[0].positions()[0].x() == g.advance[b] + kerning) {
                    g.kerning[b * 256u + c] = kerning;
                    pair = 1;
                }
            }
        }
        if (pair < 0) return false;
    }
    return true;
}

double Space::composedAdvance(const FontTexts& texts, std::string_view cp850, size_t end) {
    const Glyphs& g = texts.glyphs;
    double x = 0;
    for (size_t i = 0; i < end; ++i) {
        const uchar c = uchar(cp850[i]);
        x += g.advance[c];
        if (i + 1 < cp850.size()) x += g.kerning[c * 256u + uchar(cp850[i + 1])];
    }
    return x;
}

void Space::drawComposed(QPainter& p, FontTexts& texts, QPointF origin, std::string_view cp850) {
    const auto [shown, lead] = trimmed(cp850);
    if (shown.empty()) return;
    const Glyphs& g = texts.glyphs;
    const QFont& f = texts.qfont;
    const bool decorated = f.underline() || f.overline() || f.strikeOut();
    // As the text is painted on its own: the blanks before it move it, its glyphs follow each other.
    const double dx = composedAdvance(texts, cp850.substr(0, lead), lead);
    if (decorated) {
        drawGathered();
    } else {
        // The painter keeps glyph positions in 1/64 of a device pixel, cut towards zero. A text of
        // its own has its first glyph written at its position; in the run it is written at its
        // distance from the run's last glyph. It joins the run only where both land on the same
        // point as read back from the file.
        Gathered& run = gathered_;
        const long long fx = (long long)((origin.x() + dx) * 64);
        const long long fy = (long long)(origin.y() * 64);
        if (run.texts != &texts || run.readX + asWritten(fx - run.lastX) != asWritten(fx) ||
            run.readY + asWritten(fy - run.lastY) != asWritten(fy))
            drawGathered();
    }
    QList<quint32> own;
    QList<QPointF> ownAt;
    QList<quint32>* glyphs = &own;
    QList<QPointF>* positions = &ownAt;
    QPointF base;  // the run's origin: the text's own, or the page's for a gathered run
    if (decorated) {
        base = origin;
        origin = QPointF();
    } else {
        gathered_.texts = &texts;
        glyphs = &gathered_.glyphs;
        positions = &gathered_.positions;
    }
    glyphs->reserve(glyphs->size() + qsizetype(shown.size()));
    positions->reserve(positions->size() + qsizetype(shown.size()));
    double x = dx;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i) x += composedAdvance(texts, shown.substr(i - 1, 2), 1);
        glyphs->append(g.glyph[uchar(shown[i])]);
        // the point the painter would reach from the text's origin
        positions->append(origin + QPointF(x, 0));
    }
    if (!decorated) {
        // Where the text's glyphs are read back: the first one as the file holds it (at its own
        // place, or at its distance from the run's last glyph, the same point), each further one
        // at its distance from the one before.
        Gathered& run = gathered_;
        const QPointF* at = positions->constData() + (positions->size() - qsizetype(shown.size()));
        for (size_t i = 0; i < shown.size(); ++i) {
            const long long fx = (long long)(at[i].x() * 64);
            const long long fy = (long long)(at[i].y() * 64);
            run.readX = i ? run.readX + asWritten(fx - run.lastX) : asWritten(fx);
            run.readY = i ? run.readY + asWritten(fy - run.lastY) : asWritten(fy);
            run.lastX = fx;
            run.lastY = fy;
        }
        return;
    }
    QGlyphRun run;
    run.setRawFont(g.raw);
    run.setGlyphIndexes(own);
    run.setPositions(ownAt);
    run.setUnderline(f.underline());
    run.setOverline(f.overline());
    run.setStrikeOut(f.strikeOut());
    p.drawGlyphRun(base, run);
}

void Space::drawGathered() {
    if (gathered_.glyphs.isEmpty()) {
        gathered_.texts = nullptr;
        return;
    }
    if (QPainter* p = printer_.painter()) {
        QGlyphRun run;
        run.setRawFont(gathered_.texts->glyphs.raw);
        run.setGlyphIndexes(gathered_.glyphs);
        run.setPositions(gathered_.positions);
        usePen(*p);
        p->drawGlyphRun(QPointF(), run);
    }
    gathered_.texts = nullptr;
    gathered_.glyphs.clear();
    gathered_.positions.clear();
}

void Space::text(Point at, std::string_view cp850) {
    if (keepLog_) note("text", at, Bytes(cp850), font_.name);
    QPainter* p = printer_.painter();
    if (!p) return;
    FontTexts* t = texts();
    if (!t) return;
    usePen(*p);  // texts take the pen's colour
    const QPointF origin = device(at.x, at.y);
    if (composable(*t, cp850)) {
        drawComposed(*p, *t, origin, cp850);
        return;
    }
    drawGathered();  // the texts stay in the order they came
    Shaped& shaped = t->at(cp850);
    if (!shaped.laidOut) {
        if (!shaped.seen) {
            // Most texts other than numbers come once (article names): painted as they are, and
            // laid out for keeps only when they come again.
            shaped.seen = true;
            const auto [shown, lead] = trimmed(cp850);
            if (shown.empty()) return;
            const double dx = lead ? t->metrics.horizontalAdvance(QString(qsizetype(lead), QLatin1Char(' '))) : 0.0;
            if (p->font() != t->qfont) p->setFont(t->qfont);
            p->drawText(origin + QPointF(dx, 0), ui::qs(shown));
            return;
        }
        layOut(*t, shaped, cp850);
    }
    for (const QGlyphRun& run : shaped.runs) p->drawGlyphRun(origin, run);
}

double Space::textWidth(std::string_view cp850) const {
    FontTexts* t = texts();
    if (!t) return 0;
    if (composable(*t, cp850)) {
        return composedAdvance(*t, cp850, cp850.size()) / printer_.scale();
    }
    return widthIn(*t, t->at(cp850), cp850);
}

TextBox Space::textBox(std::string_view cp850) const { return {int(std::lround(textWidth(cp850))), font_.height}; }

void Space::line(Point from, Point to) {
    if (keepLog_) note("line", from, Bytes(std::to_string(to.x) + "," + std::to_string(to.y)));
    QPainter* p = printer_.painter();
    if (!p) return;
    const QLineF l(device(from.x, from.y), device(to.x, to.y));
    // A rule apart from the rules held back (1 mm and more: no dot of the page is inked by two of
    // them) joins them; any other line is drawn at once, on its own as before.
    const double apart = 10 * printer_.scale();
    if (from.y == to.y && std::none_of(rules_.cbegin(), rules_.cend(),
                                       [&](const QLineF& r) { return std::abs(r.y1() - l.y1()) < apart; })) {
        rules_.append(l);
        return;
    }
    usePen(*p);
    p->drawLine(l);
}

void Space::drawHeldBack() {
    drawGathered();
    if (rules_.isEmpty()) return;
    if (QPainter* p = printer_.painter()) {
        usePen(*p);
        p->drawLines(rules_.constData(), int(rules_.size()));
    }
    rules_.clear();
}

void Space::bitmap(const QImage& image, Point lowerLeft, Point upperRight) {
    if (keepLog_) note("bitmap", lowerLeft, Bytes(std::to_string(upperRight.x) + "," + std::to_string(upperRight.y)));
    if (QPainter* p = printer_.painter()) {
        drawHeldBack();  // a picture covers what was drawn before it
        const QRectF target(device(lowerLeft.x, upperRight.y), device(upperRight.x, lowerLeft.y));
        p->drawImage(target, image);
    }
}

}  // namespace korvan::print
