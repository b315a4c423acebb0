// The placeholder of the viewer: a simple drawing of an empty picture frame with a short German
// text, made here so that no picture file has to be shipped with the program.
#include <QPainter>
#include <QPainterPath>

#include "pictures/pictures.h"
#include "platform/core/text.h"
#include "platform/ui/style.h"

namespace korvan::pictures {

namespace {

QImage drawPlaceholder() {
    QImage img(343, 277, QImage::Format_RGB32);
    img.fill(QColor(236, 236, 228));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    // An empty picture frame with hills and a sun, crossed out.
    const QRect frame(96, 28, 151, 112);
    p.setPen(QPen(QColor(90, 90, 90), 3));
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(frame);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(190, 200, 175));
    QPainterPath hills;
    hills.moveTo(frame.left() + 2, frame.bottom() - 1);
    hills.lineTo(frame.left() + 50, frame.top() + 50);
    hills.lineTo(frame.left() + 85, frame.top() + 80);
    hills.lineTo(frame.left() + 110, frame.top() + 60);
    hills.lineTo(frame.right() - 1, frame.bottom() - 1);
    hills.closeSubpath();
    p.drawPath(hills);
    p.setBrush(QColor(230, 200, 90));
    p.drawEllipse(QPoint(frame.right() - 32, frame.top() + 28), 13, 13);
    p.setPen(QPen(QColor(190, 40, 40), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(frame.topLeft() + QPoint(12, 12), frame.bottomRight() - QPoint(12, 12));
    p.drawLine(frame.topRight() + QPoint(-12, 12), frame.bottomLeft() + QPoint(12, -12));

    p.setPen(QColor(40, 40, 40));
    QFont big = ui::fontFromName("14.Arial Fett");
    p.setFont(big);
    p.drawText(QRect(0, 158, 343, 30), Qt::AlignCenter, ui::qs(cp(u8"Kein Bild gefunden")));
    p.setFont(ui::fontFromName("9.Arial"));
    p.drawText(QRect(16, 196, 311, 60), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               ui::qs(cp(u8"Zu diesem Artikel gibt es noch kein Bild. Mit F2 können Sie eines suchen.")));
    p.end();
    return img;
}

}  // namespace

QImage placeholderImage() {
    QImage img = ui::resourceImage(kPlaceholderResource);
    if (img.isNull()) {
        img = drawPlaceholder();
        ui::setResourceImage(kPlaceholderResource, img);
    }
    return img;
}

}  // namespace korvan::pictures
