#include <algorithm>
#include <cmath>

#include "pictures/pictures.h"

namespace korvan::pictures {

WindowGeometry pictureWindowGeometry(QSize picture, ui::Size desktop) {
    WindowGeometry g;
    g.area = {std::max(16, std::min(picture.width(), desktop.width)),
              std::max(16, std::min(picture.height(), desktop.height))};
    g.outer = {g.area.width + 2 * ui::kFrameBorder, g.area.height + 2 * ui::kFrameBorder + ui::kTitleBar};
    g.pos = {1, desktop.height - g.outer.height - 1};
    return g;
}

ViewerGeometry viewerGeometry(QSize picture, ui::Size desktop) {
    ViewerGeometry g;
    double w = picture.width();
    double h = picture.height();
    // The height is tested against the desktop less 100 but reduced to the desktop less 130: a
    // picture just over the limit ends 30 pixels lower than one just under it.
    if (w > desktop.width - 40) g.scaleWidth = w / (desktop.width - 40);
    if (h > desktop.height - 100) g.scaleHeight = h / (desktop.height - 130);
    const double factor = std::max(g.scaleWidth, g.scaleHeight);
    w /= factor;
    h /= factor;
    g.shown = {std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h)))};
    g.area = {g.shown.width + 20, g.shown.height + 50};
    g.outer = {g.area.width + 2 * ui::kFrameBorder, g.area.height + 2 * ui::kFrameBorder + ui::kTitleBar};
    g.pos = {10, desktop.height - g.shown.height - 90};
    g.buttonPos = {10, 10};
    g.buttonSize = {g.shown.width, 22};
    return g;
}

}  // namespace korvan::pictures
