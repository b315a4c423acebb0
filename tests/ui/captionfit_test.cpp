// Captions too wide for their control are drawn in a smaller size of their font, never cut off.

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QProxyStyle>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/ui/captionfit.h"
#include "platform/ui/controls.h"
#include "platform/ui/style.h"

using namespace korvan;

namespace {
// A font's size in its own unit (points, or pixels for a font sized in pixels).
double sizeOf(const QFont& f) { return f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize(); }
QFont grown(QFont f) {
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + 0.5);
    else f.setPixelSize(f.pixelSize() + 1);
    return f;
}
}  // namespace

TEST(CaptionFitting, ACaptionThatDoesNotFitGetsTheLargestSmallerSizeThatFits) {
    const QFont font = ui::fontFromName("9.Arial");
    struct Case {
        const char8_t* caption;
        int width;
        bool smaller;
    } cases[] = {
        {u8"Satz Neuanlage  F5", 400, false},
        {u8"Satz Neuanlage  F5", 80, true},
        {u8" Löschmarke auf Artikel die nicht in Didavero vorhanden", 200, true},
        {u8"~&Filter", 200, false},
        {u8"", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowUtf8(c.caption));
        const QString text = QString::fromUtf8(c.caption);
        const QFont fitted = ui::fittedCaptionFont(font, text, c.width);
        EXPECT_EQ(sizeOf(fitted) < sizeOf(font), c.smaller);
        EXPECT_EQ(fitted.family(), font.family());
        if (c.smaller) {
            EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(text), c.width);
            EXPECT_GT(QFontMetrics(grown(fitted)).horizontalAdvance(text), c.width) << "not smaller than needed";
        }
    }
    // "&" marks a mnemonic and takes no room; "&&" shows one "&".
    const QString plain = QStringLiteral("Filter");
    const int exact = QFontMetrics(font).horizontalAdvance(plain);
    EXPECT_EQ(ui::fittedCaptionFont(font, QStringLiteral("&Filter"), exact), font);
    // There is a smallest size, however narrow the control.
    const QFont least = ui::fittedCaptionFont(font, QStringLiteral("Eine sehr lange Beschriftung"), 5);
    EXPECT_GE(sizeOf(least), least.pointSizeF() > 0 ? 6.0 : 8.0);
}

// A button too narrow for its caption shows the caption's ends: the drawn text stays inside it.
TEST(CaptionFitting, TheInstalledStyleDrawsTheWholeCaptionInsideTheButton) {
    ui::installCaptionFitting();
    EXPECT_NE(dynamic_cast<QProxyStyle*>(QApplication::style()), nullptr);
    QPushButton button(QStringLiteral("Satz Neuanlage  F5"));
    button.setFont(ui::fontFromName("9.Arial"));
    button.resize(90, 20);
    const QImage image = button.grab().toImage();
    // The columns next to the left and right edge (inside the frame) hold no text pixels: the
    // caption was made to fit instead of running over both edges.
    auto darkIn = [&](int x) {
        for (int y = 4; y < image.height() - 4; ++y)
            if (qGray(image.pixel(x, y)) < 80) return true;
        return false;
    };
    EXPECT_FALSE(darkIn(4));
    EXPECT_FALSE(darkIn(image.width() - 5));
}

// A one-line text wider than its box (the currency conversion's "Sicherung wird als ... abgelegt!"
// with a long data folder, centred in 350 pixels of bold 9 point) is drawn in a smaller size: its
// ends stay inside the box instead of being cut off on both sides.
TEST(CaptionFitting, ATextTooWideForItsBoxIsDrawnWhole) {
    const char8_t* text = u8"Sicherung wird als  /tmp/korvan-daten/filiale-nord/INVENTSS.EUR abgelegt!";
    for (int options : {ui::textopt::Center | ui::textopt::VCenter, ui::textopt::Left}) {
        SCOPED_TRACE(options);
        ui::Static box(nullptr, {0, 0}, {350, 16}, ui::statictype::Text, options);
        box.setFontName("9.Arial Fett");
        box.setCaption(utf8ToCp850(text));
        QWidget* w = box.widget();
        w->resize(350, 16);
        ASSERT_GT(QFontMetrics(w->font()).horizontalAdvance(QString::fromUtf8(text)), 350) << "the text is too wide";
        const QImage image = w->grab().toImage();
        auto inkIn = [&](int x) {
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 100) return true;
            return false;
        };
        if (options & ui::textopt::Center) {
            EXPECT_FALSE(inkIn(0)) << "the start is cut off";
        }
        EXPECT_FALSE(inkIn(image.width() - 1)) << "the end is cut off";
    }
}
