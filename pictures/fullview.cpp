// The picture viewer: one article's picture in a modal dialog, reduced to fit the desktop, or the
// placeholder when the article has none. Its button (or F2) leads on to the import dialog, whose
// answer the viewer hands back to its caller.
#include <QPainter>
#include <filesystem>
#include <memory>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "domain/settings/settings.h"
#include "env/environment.h"
#include "pictures/imagseek.h"
#include "pictures/pictures.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "settings/settingsdialog.h"
#include "state/program.h"

namespace korvan::pictures {

namespace {

namespace k = ui::key;

// Asks to create a missing picture folder; false when the user declines (the viewer then does not
// open). Whether the creation worked is not asked: a folder that could not be made has no picture,
// and the placeholder shows.
bool pictureFolderReady(const Bytes& folder) {
    std::error_code ec;
    const std::filesystem::path host = hostPath(cp850ToUtf8(folder));
    if (!folder.empty() && std::filesystem::is_directory(host, ec)) return true;
    const int answer =
        ui::messageBox(nullptr,
                       cp(u8"Bild- Ordner   [ ") + settings::shownPictureFolder(program::startFolder()) +
                           cp(u8" ]   nicht gefunden!") + "\r\r" + cp(u8"wollen Sie den Ordner anlegen?"),
                       cp(u8"Fehler:"), ui::mb::YesNo | ui::mb::IconInformation);
    if (answer != ui::mb::IdYes) return false;
    if (!folder.empty()) std::filesystem::create_directory(host, ec);
    return true;
}

class PictureViewer {
public:
    PictureViewer(const Bytes& cFile, ui::Size desktop) : desktop_(desktop) {
        name_ = articleName(cFile);
        picture_ = findPicture(domain::settings::INVBMPFAD(), cFile, [this](QSize own) {
            const ViewerGeometry g = viewerGeometry(own, desktop_);
            return QSize(g.shown.width, g.shown.height);
        });
        found_ = picture_.outcome == Lookup::Found;
        image_ = found_ ? picture_.image : placeholderImage();
        g_ = viewerGeometry(found_ ? picture_.size : image_.size(), desktop_);
    }

    // Size, title, icon and colours; then the picture and the button.
    void init() {
        frame_ = controls::openDialog(
            {.pos = g_.pos,
             .size = g_.outer,
             .title = found_ ? cp(u8" Bild zu ") + name_ : cp(u8" Sorry leider kein Originalbild gefunden!"),
             .icon = 110,
             .taskList = true,
             .border = 11,
             .modal = ui::modal::AppModal,
             .font = "9.Arial",
             .background = found_ ? 12 : ui::color::SystemRows,
             .show = false});
        frame_.dialog->onClose = [this] { ret_ = false; };
    }

    void create() {
        ui::DrawingArea* area = frame_.area;
        auto* box = new ui::PaintBox(area, {0, 0}, area->size());
        box->setColorBG(found_ ? 12 : ui::color::SystemRows);
        box->onPaint = [this](QPainter& p, ui::Size s) {
            // Program coordinates (10, 40) to (W - 10, H - 10), the origin at the bottom left.
            const QRect target(10, 10, s.width - 20, s.height - 50);
            if (target.width() <= 0 || target.height() <= 0) return;
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(target, image_);
        };
        frame_.dialog->show();
        button_ = new ui::PushButton(area, g_.buttonPos, g_.buttonSize,
                                     found_ ? cp(u8"Neues Bild zu Artikel ") + name_ + " F2 "
                                            : cp(u8"Bild zu Artikel ") + name_ + cp(u8" suchen F2 "));
        button_->setTabStop(true);
        button_->postsKey(k::F2);
        box->repaintNow();
    }

    // Answers whether the import dialog is to follow.
    bool run() {
        ui::Dialog& dlg = *frame_.dialog;
        dlg.setFocus();
        // The dialog's own close clears ret_ when handed on; a close meant for another window is
        // that window's business and is put back for it.
        controls::runModal(
            [this, &dlg](const ui::Event& ev) {
                if (!ret_) return controls::Step::End;
                if (ev.code == ui::event::Close) {
                    if (ev.targetId != dlg.id()) ui::postAppEvent(ev.code, ev.mp1, ev.mp2, ev.target());
                    return controls::Step::End;
                }
                const int key = ev.key();
                if (key == k::F2 || key == k::Esc) {
                    ret_ = key == k::F2;
                    return controls::Step::End;
                }
                return controls::Step::Continue;
            },
            {.close = controls::CloseGoes::Stays});
        return ret_;
    }

    void destroy() {
        if (frame_.dialog) frame_.dialog->destroy();
        frame_.dialog.reset();
    }

    const Bytes& name() const { return name_; }

private:
    ui::Size desktop_;
    Bytes name_;
    PictureFile picture_;
    bool found_ = false;
    QImage image_;
    ViewerGeometry g_;
    controls::FramedDialog frame_;
    ui::PushButton* button_ = nullptr;
    bool ret_ = true;
};

}  // namespace

Bytes FULLVIEW(const Bytes& cFile, bool) {
    KORVAN_FRAME("FULLVIEW");
    if (env().pictureViewer) return env().pictureViewer(cFile);
    const ui::Size desktop = ui::desktopSize();
    controls::DELKEY();
    // The name must be one file of the picture folder as it stands: cut to its last part it would
    // show, replace and link another article's picture ("AB/12" would become "12").
    if (!isPlainFileName(cFile)) {
        ui::messageBox(nullptr,
                       cp(u8"Die Artikelnummer ") + trim(cFile.substr(0, cFile.rfind('.'))) +
                           cp(u8" kann kein Dateiname sein:") + "\r" +
                           cp(u8"die Zeichen / \\ : und Leerzeichen am Anfang sind nicht erlaubt.") + "\r" +
                           cp(u8"Zu diesem Artikel kann kein Bild gezeigt oder importiert werden."),
                       cp(u8"Artikel Bild:"), ui::mb::Ok | ui::mb::IconWarning);
        return {};
    }
    const Bytes folder = trim(domain::settings::INVBMPFAD());
    if (!pictureFolderReady(folder)) return {};
    ui::Ref<ui::Window> focusBefore(ui::Window::focusWindow());

    bool importNext = false;
    Bytes name;
    {
        PictureViewer viewer(cFile, desktop);
        name = viewer.name();
        viewer.init();
        viewer.create();
        KORVAN_LINE();
        struct Teardown {
            PictureViewer& v;
            ~Teardown() { v.destroy(); }
        } teardown{viewer};
        importNext = viewer.run();
    }
    controls::DELKEY();

    Bytes result;
    cImportDeclined = false;
    if (importNext) result = env().pictureImport ? env().pictureImport(folder, name) : IMAGSEEK(folder, name);
    // The dialog answers the article's picture name also when nothing was imported; a name whose
    // file is not there would replace the article's picture by nothing, and after the overwrite
    // question was answered No the article keeps the picture name it had.
    if (cImportDeclined) result.clear();
    if (!result.empty()) {
        const Lookup l = findPicture(folder, result).outcome;
        if (l == Lookup::Missing || l == Lookup::NoName) result.clear();
    }
    if (ui::Window* w = focusBefore.get()) w->setFocus();
    return result;
}

}  // namespace korvan::pictures
