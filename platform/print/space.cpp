#include "platform/print/space.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <cmath>
#include <cstdio>

#include "platform/core/text.h"
#include "platform/ui/style.h"

namespace korvan::print {

Space::Space(Printer& printer) : printer_(printer) { font_ = makeFont("9.Arial"); }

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

void Space::setFont(const Font& font) { font_ = font; }

QPointF Space::device(double x, double y) const {
    const double s = printer_.scale();
    return {x * s, (height() - y) * s};
}

void Space::note(std::string op, Point at, Bytes text, Bytes font) {
    log_.push_back({printer_.page(), std::move(op), std::move(font), at.x, at.y, std::move(text)});
}

void Space::text(Point at, std::string_view cp850) {
    note("text", at, Bytes(cp850), font_.name);
    if (QPainter* p = printer_.painter()) {
        if (p->font() != font_.qfont) p->setFont(font_.qfont);
        p->setPen(Qt::black);
        // Blanks show nothing: trailing ones are not laid out, leading ones (right-aligned
        // numbers) move the text by their width.
        std::string_view shown = cp850;
        while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
        size_t lead = 0;
        while (lead < shown.size() && shown[lead] == ' ') ++lead;
        shown.remove_prefix(lead);
        if (!shown.empty()) {
            const double dx = lead ? textWidth(std::string_view(cp850.data(), lead)) : 0.0;
            p->drawText(device(at.x + dx, at.y), ui::qs(shown));
        }
    }
}

double Space::textWidth(std::string_view cp850) const {
    QPaintDevice* d = printer_.metrics();
    if (!d) return 0;
    std::string key = font_.name;
    key += '\0';
    key += cp850;
    if (const auto hit = widths_.find(key); hit != widths_.end()) return hit->second;
    auto m = metrics_.find(font_.name);
    if (m == metrics_.end()) m = metrics_.emplace(font_.name, QFontMetricsF(font_.qfont, d)).first;
    const double w = m->second.horizontalAdvance(ui::qs(cp850)) / printer_.scale();
    if (widths_.size() > 20000) widths_.clear();
    widths_.emplace(std::move(key), w);
    return w;
}

TextBox Space::textBox(std::string_view cp850) const {
    return {int(std::lround(textWidth(cp850))), font_.height};
}

void Space::line(Point from, Point to) {
    note("line", from, Bytes(std::to_string(to.x) + "," + std::to_string(to.y)));
    if (QPainter* p = printer_.painter()) {
        QPen pen(Qt::black);
        pen.setWidthF(2.0 * printer_.scale());  // 0.2 mm, the printers' thin line
        pen.setCapStyle(Qt::FlatCap);
        p->setPen(pen);
        p->drawLine(device(from.x, from.y), device(to.x, to.y));
    }
}

void Space::bitmap(const QImage& image, Point lowerLeft, Point upperRight) {
    note("bitmap", lowerLeft, Bytes(std::to_string(upperRight.x) + "," + std::to_string(upperRight.y)));
    if (QPainter* p = printer_.painter()) {
        const QRectF target(device(lowerLeft.x, upperRight.y), device(upperRight.x, lowerLeft.y));
        p->drawImage(target, image);
    }
}

}  // namespace korvan::print
