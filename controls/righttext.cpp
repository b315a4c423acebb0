/*
 * Draws text so that it ends at x: each overload measures the text's width in the surface's
 * current font and starts it that far left of x.
 */
#include "controls/righttext.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "platform/print/space.h"
#include "platform/ui/style.h"

namespace korvan::controls {

void GRARIGHTAT(QPainter& surface, int x, int y, std::string_view text) {
    const QString t = ui::qs(text);
    const qreal width = QFontMetricsF(surface.font(), surface.device()).horizontalAdvance(t);
    surface.drawText(QPointF(x - width, y), t);
}

void GRARIGHTAT(print::Space& space, int x, int y, std::string_view text) {
    space.text({int(std::lround(x - space.textWidth(text))), y}, text);
}

}  // namespace korvan::controls
