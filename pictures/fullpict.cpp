// The article picture window beside the main window. The main browse calls FULLPICT with the
// current record's picture name whenever its cursor has settled; every call removes the window
// first, so it follows the cursor, and opens a new one when a picture is to be shown. The window
// has no controls and no loop of its own; it never takes the keyboard from the browse.
#include <QPainter>
#include <memory>

#include "domain/settings/settings.h"
#include "pictures/pictureapp.h"
#include "pictures/pictures.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/print/bitmap.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace korvan {

namespace {

// The window in picdlg with what its paint needs.
struct PictureWindow {
    std::unique_ptr<ui::Dialog> dialog;
    QImage image;
    QSize natural;
    std::string hostPath;
};

// The window made last; a window the user closed stays here, destroyed, until the next call. It is
// never freed at the process's end (the window registry may be gone by then; std::exit ends the
// program while a window may still stand).
std::unique_ptr<PictureWindow>& held() {
    static auto* window = new std::unique_ptr<PictureWindow>();
    return *window;
}

QSize qsize(ui::Size s) { return QSize(s.width, s.height); }

// The whole picture over the whole area, each axis on its own; rows and columns that a reduction
// drops are dropped (no smoothing). An area larger than the decoded picture (the user enlarged the
// window) has the picture decoded again for it.
void paint(PictureWindow& w, QPainter& p, ui::Size area) {
    if (area.width <= 0 || area.height <= 0) return;
    if ((area.width > w.image.width() && w.image.width() < w.natural.width()) ||
        (area.height > w.image.height() && w.image.height() < w.natural.height())) {
        if (auto again = print::loadPictureFor(w.hostPath, [area](QSize) { return qsize(area); }))
            w.image = again->image;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(0, 0, area.width, area.height), w.image);
}

}  // namespace

Value PictureApp::FULLPICT(Value cFile) {
    KORVAN_FRAME("DIDAVERO:FULLPICT");
    const Bytes file = cFile.isText() ? cFile.text() : Bytes();
    if (lbild) {
        if (state.pictureWindow.picdlg) state.pictureWindow.picdlg->destroy();
        lbild = false;
    }
    state.pictureWindow.picdlg = nullptr;
    held().reset();

    if (state.articleDialogs.lanew || isEmptyText(file) || !state.pictureWindow.lshow) return {};
    const ui::Size desktop = ui::desktopSize();
    pictures::PictureFile found = pictures::findPicture(domain::settings::INVBMPFAD(), file, [desktop](QSize own) {
        return qsize(pictures::pictureWindowGeometry(own, desktop).area);
    });
    if (found.outcome != pictures::Lookup::Found) return {};
    KORVAN_LINE();

    const pictures::WindowGeometry g = pictures::pictureWindowGeometry(found.size, desktop);
    auto w = std::make_unique<PictureWindow>();
    w->image = std::move(found.image);
    w->natural = found.size;
    w->hostPath = found.hostPath;
    w->dialog = std::make_unique<ui::Dialog>(nullptr, state.mainWindow.MDIALOG, g.pos, g.outer);
    ui::Dialog* dlg = w->dialog.get();
    dlg->setTitle(" " + found.name);
    dlg->setTaskList(false);
    dlg->setSysMenu(true);
    dlg->setMinButton(true);
    dlg->setMaxButton(true);
    dlg->setTakesFocus(false);
    // The user may resize and maximise it; the picture follows the area.
    dlg->setMinSize({2 * ui::kFrameBorder + 16, 2 * ui::kFrameBorder + ui::kTitleBar + 16});
    dlg->setPosAndSize(g.pos, g.outer);

    ui::DrawingArea* area = dlg->drawingArea();
    auto* box = new ui::PaintBox(area, {0, 0}, area->size());
    ui::Ref<ui::PaintBox> boxRef(box);
    area->onResize = [boxRef](ui::Size, ui::Size now) {
        if (ui::PaintBox* b = boxRef.get()) b->setSize(now);
    };
    PictureWindow* self = w.get();
    box->onPaint = [self](QPainter& p, ui::Size s) { paint(*self, p, s); };
    // Closed by the user: gone until the next settling of the browse.
    dlg->onClose = [this, dlg] {
        if (state.pictureWindow.picdlg == dlg) state.pictureWindow.picdlg = nullptr;
        lbild = false;
        dlg->destroy();
    };

    lbild = true;
    state.pictureWindow.picdlg = dlg;
    held() = std::move(w);
    dlg->show();
    box->repaintNow();
    return {};
}

}  // namespace korvan
