// A sample dialog built the way the program builds its dialogs. It is painted into an image and
// checked at a few points; with KORVAN_UI_SCREENSHOT set to a file name (under an X server, for
// example xvfb-run with QT_QPA_PLATFORM=xcb) the whole screen is also saved there with
// ImageMagick's import, to look at fonts and colours.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"
#include "support.h"

using namespace korvan;
using namespace korvan::ui;

namespace {

// Demo builds the sample dialog in its constructor and keeps pointers to the controls that the
// test reads or drives. row is the browse's current record, from 0 to 9, and the navigation and
// column callbacks all share it.
struct Demo {
    // No menu bar is added, so the drawing area is 8 pixels narrower and 30 lower than the dialog:
    // 412 x 230.
    Dialog dlg{nullptr, nullptr, {40, 200}, {420, 260}};
    Static* header;
    Static* origin;
    Static* notice;
    SingleLineEdit* field;
    Browse* browse;
    int row = 0;

    Demo() {
        dlg.setTitle(cp(u8" Didavero erfassen:        ohne Lager-Ort 1"));
        dlg.setModalState(modal::AppModal);
        dlg.setMinButton(false);
        dlg.setMaxButton(false);
        DrawingArea* area = dlg.drawingArea();
        area->setFontName("9.Arial");
        area->setColorBG(rgb(160, 255, 255));

        // Positions count from the bottom-left corner, so a header at y 210 with height 17 ends at
        // 227, just under the area's top at 230.
        header = new Static(area, {6, 210}, {400, 17}, statictype::Text, textopt::Center | textopt::VCenter);
        header->setCaption(cp(u8"Lagerdatei = MLAGER        Artikelpool =  nicht aktiv"));
        header->setColorBG(color::DarkGreen);
        header->setColorFG(color::Background);
        header->setFontName("9.Arial Fett");

        // The box spans y 30 to 202 and the buttons y 3 to 25, so y 27 shows only the area's
        // background.
        auto* box = new Static(area, {2, 30}, {408, 172}, statictype::RecessedBox);
        auto* label = new Static(box, {10, 145}, {100, 18}, statictype::Text, textopt::VCenter);
        label->setCaption("Artikel-Nummer:");
        field = new SingleLineEdit(box, {110, 145}, {105, 20});
        field->setText("4006381333931");
        field->setColorBG(rgb(255, 255, 160));
        notice = new Static(box, {2, 120}, {400, 18}, statictype::Text, textopt::Center);
        notice->setCaption("automatische Artikel-Neuanlage ist aktiv!");
        notice->setColorFG(color::DarkRed);
        notice->setFontName("9.Arial Fett");
        auto* line = new Static(box, {2, 112}, {400, 4}, statictype::RecessedLine, textopt::VCenter);
        (void)line;

        browse = new Browse(box, {2, 2}, {402, 106});
        browse->setFontName("8.Arial");
        // The move is clamped to records 0..9, and the callback returns the rows actually moved.
        // For example, row 8 with skip(5) lands on 9 and returns 1.
        browse->nav.skip = [this](int n) {
            const int to = std::clamp(row + n, 0, 9);
            const int moved = to - row;
            row = to;
            return moved;
        };
        browse->nav.goTop = [this] { row = 0; };
        browse->nav.goBottom = [this] { row = 9; };
        browse->nav.logicalPos = [this] { return long(row + 1); };
        // Both positions are row + 1, so they run from 1 to 10, matching firstPos and lastPos.
        browse->nav.physicalPos = browse->nav.logicalPos;
        browse->nav.firstPos = [] { return 1L; };
        browse->nav.lastPos = [] { return 10L; };
        BrowseColumn num{" Artikelnummer", 100, [this] { return Value("10" + std::to_string(row)); }, {}};
        // Row 2 gets Pink as the pair's second colour; every other row gets SystemRows.
        num.colors = [this] { return std::pair{color::Default, row == 2 ? color::Pink : color::SystemRows}; };
        browse->addColumn(num);
        BrowseColumn name{
            " Bezeichnung", 200, [this] { return Value(cp(row % 2 ? u8"Schraube M4 verzinkt" : u8"Dübel 6 mm")); }, {}};
        name.colors = num.colors;
        browse->addColumn(name);
        BrowseColumn online{"Online", 40, [this] { return Value(row == 1); }, {}};
        // This adds Neutral for row 1, the only row whose Online value is true.
        online.colors = [this] {
            return std::pair{color::Default, row == 2 ? color::Pink : row == 1 ? color::Neutral : color::SystemRows};
        };
        browse->addColumn(online);
        browse->setFrozenLeft(1);

        auto* esc = new PushButton(area, {3, 3}, {150, 22}, "beenden   ESC");
        esc->setFontName("10.Arial");
        auto* ok = new PushButton(area, {259, 3}, {150, 22}, "OK u. speichern F2");
        ok->setFontName("10.Arial");
        // The origin marker: 6 x 6 pixels at {0, 0}, the bottom-left corner of the drawing area.
        origin = new Static(area, {0, 0}, {6, 6}, statictype::FgndRect);
        origin->setColorFG(color::Red);
    }
};

}  // namespace

TEST(Demo, TheSampleDialogPaintsAtItsBottomLeftPositions) {
    Demo d;
    d.dlg.show();
    // goTop sets row to 0 through nav.goTop, and down moves on from there before the first paint.
    d.browse->goTop();
    d.browse->down();
    // Pending show and paint events must run first, or the grab could miss the controls.
    korvan::ui::testing::settle();
    const QImage img = d.dlg.drawingArea()->widget()->grab().toImage();
    const Size area = d.dlg.drawingAreaSize();
    // The image must match the area exactly for the y flip below to land on the right pixels.
    ASSERT_EQ(img.width(), area.width);
    ASSERT_EQ(img.height(), area.height);
    // Program y counts upward from the bottom row. For example, at(0, 0) reads pixel row 229 of a
    // 230-high image.
    auto at = [&](int x, int y) { return QColor(img.pixel(x, area.height - 1 - y)); };  // program coords
    // Points (0, 0) and (5, 5) are opposite corners of the 6 x 6 red origin marker.
    EXPECT_EQ(at(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(at(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(at(200, 27), QColor(160, 255, 255));      // drawing-area background between box and buttons
    EXPECT_EQ(at(8, 212), toQColor(color::DarkGreen));  // header background, left edge
    // 6 + 399 and 210 + 16 give the last pixel column and row inside the 400 x 17 header.
    EXPECT_EQ(at(6 + 399, 210 + 16), toQColor(color::DarkGreen));
    EXPECT_EQ(at(4, 209), QColor(160, 255, 255));  // just outside the header

    const char* out = getenv("KORVAN_UI_SCREENSHOT");
    // The screenshot is taken only when the variable is set and not empty.
    if (out && *out) {
        const QString png = QString::fromLocal8Bit(out);
        d.dlg.widget()->grab().save(png + ".grab.png");
        // Repeated event processing lets the window reach the screen before import reads the root
        // window.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        // import captures an X server's screen, so it runs only on the xcb platform and must exit
        // with 0.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            EXPECT_EQ(QProcess::execute("import", {"-window", "root", png}), 0);
        }
    }
}
