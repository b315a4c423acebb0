/*
 * Draws the captions of push buttons, check boxes and radio buttons in a smaller size of their
 * font when they are too wide for their control. A proxy style wraps the application's style and
 * takes over only the drawing of these labels: it works out the room the text has, asks
 * fittedCaptionFont for a size that fits, and passes a copy of the option with that font to the
 * wrapped style. fittedCaptionFont measures only the characters that are drawn and steps the size
 * down until the text fits or the smallest size is reached. installCaptionFitting puts the proxy
 * in place once.
 */
#include "platform/ui/captionfit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace korvan::ui {

namespace {

// Only what is drawn is measured. Mnemonic markers and trailing blanks are dropped, so "Save &As
// " is measured as "Save As". A lone "&" at the very end is kept.
QString shownText(const QString& caption) {
    QString t;
    t.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;  // "&x" shows x, "&&" shows &
        t += caption[i];
    }
    // Blanks at the end draw nothing (a caption padded to a width): they need no room.
    while (t.endsWith(QLatin1Char(' '))) t.chop(1);
    return t;
}

class CaptionFittingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const bool label =
            element == CE_PushButtonLabel || element == CE_CheckBoxLabel || element == CE_RadioButtonLabel;
        // Anything other than a button label with text, including a painter that is missing, goes
        // to the wrapped style unchanged.
        if (!label || !button || button->text.isEmpty() || !painter) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        int width = button->rect.width();
        // A push button's icon takes its own width plus 4 pixels. For example, a 100-pixel button
        // with a 16-pixel icon leaves 80 pixels, and 78 of them are offered to the text.
        if (element == CE_PushButtonLabel && !button->icon.isNull()) width -= button->iconSize.width() + 4;
        const QFont fitted = fittedCaptionFont(painter->font(), button->text, width - 2);
        if (fitted == painter->font()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The painter's font is saved and restored so that the smaller size does not reach later
        // drawing. The option's font metrics are replaced too, because the wrapped style lays the
        // text out with them.
        painter->save();
        painter->setFont(fitted);
        QStyleOptionButton smaller(*button);
        smaller.fontMetrics = QFontMetrics(fitted);
        QProxyStyle::drawControl(element, &smaller, painter, widget);
        painter->restore();
    }
};

}  // namespace

QFont fittedCaptionFont(const QFont& font, const QString& caption, int width) {
    const QString text = shownText(caption);
    // A width of zero or less returns the font unchanged, the same as a caption that already fits.
    if (width <= 0 || QFontMetrics(font).horizontalAdvance(text) <= width) return font;
    QFont f = font;
    const bool points = font.pointSizeF() > 0;
    double size = points ? font.pointSizeF() : double(font.pixelSize());
    const double smallest = points ? 6.0 : 8.0;
    const double step = points ? 0.5 : 1.0;
    // The size steps down half a point (or one pixel) at a time and stops at the first size that
    // fits. If none fits, it ends at the smallest size: 9 points tries 8.5, 8.0 and so on down to
    // 6.0.
    while (size - step >= smallest) {
        size -= step;
        if (points) f.setPointSizeF(size);
        else f.setPixelSize(int(size));
        if (QFontMetrics(f).horizontalAdvance(text) <= width) break;
    }
    return f;
}

void installCaptionFitting() {
    static bool done = false;
    // Without a QApplication the flag stays unset, so a later call can still install the style.
    if (done || !qApp) return;
    done = true;
    QApplication::setStyle(new CaptionFittingStyle(QApplication::style()->name()));
}

}  // namespace korvan::ui
