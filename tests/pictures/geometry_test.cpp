// Where the picture window and the viewer stand and how large they are, for a picture size and a
// desktop size.
#include <gtest/gtest.h>

#include "pictures/pictures.h"

namespace korvan::pictures {
namespace {

TEST(PictureWindowGeometry, EachAxisClampedOnItsOwnAndTheTopLeftCornerOneIn) {
    const struct {
        QSize picture;
        ui::Size desktop;
        ui::Size area;
        ui::Point pos;
    } cases[] = {
        {{10, 10}, {1024, 768}, {16, 16}, {1, 768 - 46 - 1}},
        {{3000, 2000}, {1024, 768}, {1024, 768}, {1, -31}},
        {{400, 300}, {1024, 768}, {400, 300}, {1, 768 - 330 - 1}},
        {{5, 3000}, {1280, 1024}, {16, 1024}, {1, -31}},
        {{2000, 12}, {800, 600}, {800, 16}, {1, 600 - 46 - 1}},
        {{0, 0}, {800, 600}, {16, 16}, {1, 600 - 46 - 1}},  // what an empty picture reports
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()));
        const WindowGeometry g = pictureWindowGeometry(c.picture, c.desktop);
        EXPECT_EQ(g.area, c.area);
        EXPECT_EQ(g.outer, (ui::Size{c.area.width + 8, c.area.height + 30}));
        EXPECT_EQ(g.pos, c.pos);
    }
}

TEST(ViewerGeometry, ReducedByOneFactorWithTheHundredAndThirtyMismatchThenRounded) {
    const ui::Size desk{1024, 768};
    const struct {
        QSize picture;
        ui::Size shown;
        int y;
    } cases[] = {
        {{400, 300}, {400, 300}, 378},   // fits: not reduced
        {{2000, 1500}, {851, 638}, 40},  // 850.67 x 638
        {{900, 650}, {900, 650}, 28},    // 650 is not above 668
        {{900, 670}, {857, 638}, 40},    // just over the limit: down to 638 (857.01)
        {{984, 500}, {984, 500}, 178},   // exactly the desktop less 40 wide: not reduced
        {{985, 500}, {984, 499}, 179},   // one more: reduced (499.49)
        {{343, 277}, {343, 277}, 401},   // the placeholder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()));
        const ViewerGeometry g = viewerGeometry(c.picture, desk);
        EXPECT_EQ(g.shown, c.shown);
        EXPECT_EQ(g.area, (ui::Size{c.shown.width + 20, c.shown.height + 50}));
        EXPECT_EQ(g.outer, (ui::Size{c.shown.width + 28, c.shown.height + 80}));
        EXPECT_EQ(g.pos, (ui::Point{10, c.y}));
        EXPECT_EQ(g.buttonPos, (ui::Point{10, 10}));
        EXPECT_EQ(g.buttonSize, (ui::Size{c.shown.width, 22}));
    }
    const ViewerGeometry big = viewerGeometry({2000, 1500}, desk);
    EXPECT_DOUBLE_EQ(big.scaleWidth, 2000.0 / 984);
    EXPECT_DOUBLE_EQ(big.scaleHeight, 1500.0 / 638);
    // The placeholder keeps its size on the smallest desktop it fits.
    EXPECT_EQ(viewerGeometry({343, 277}, {383, 377}).shown, (ui::Size{343, 277}));
    EXPECT_NE(viewerGeometry({343, 277}, {382, 376}).shown, (ui::Size{343, 277}));
}

}  // namespace
}  // namespace korvan::pictures
