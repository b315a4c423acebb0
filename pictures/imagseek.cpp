// The picture search and import dialog, its preview control and the full-size view.
#include "pictures/imagseek.h"

#include <QPainter>
#include <filesystem>
#include <memory>
#include <optional>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/selector.h"
#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/path.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/print/bitmap.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan::pictures {

namespace {

namespace k = ui::key;
namespace se = controls::SelectorEvent;

constexpr int kPaleGrey = 15;

// The code page 850 form of a host path, for display; `exact` tells whether it names the same
// path (no sign was replaced), so that it can be kept in a setting.
Bytes shownPath(std::u8string_view path, bool* exact = nullptr) {
    Bytes shown = utf8ToCp850(path);
    if (exact) *exact = cp850ToUtf8(shown) == path;
    return shown;
}

// The preview: a raised rectangle holding a recessed frame holding the canvas.
class Preview : public ui::Static {
public:
    Preview(ui::Window* parent, ui::Point pos, ui::Size size)
        : ui::Static(parent, pos, size, ui::statictype::RaisedRect) {
        const ui::Size s = this->size();
        frame_ = new ui::Static(this, {4, 4}, {s.width - 8, s.height - 8}, ui::statictype::RecessedRect);
        canvas_ = new ui::PaintBox(frame_, {1, 1}, {s.width - 10, s.height - 10});
        canvas_->setColorBG(kPaleGrey);
        canvas_->onPaint = [this](QPainter& p, ui::Size c) { paint(p, c); };
    }

    bool autoScale = true;
    std::u8string file;  // the path shown, as the disk has it; "" when nothing is

    int mode() const { return nMode_; }
    ui::PaintBox* canvas() const { return canvas_; }

    // Loads the picture at `path` (as the disk has it); a bitmap also writes the information line
    // and the folder last browsed. Does not repaint. A missing file changes nothing.
    bool load(const std::u8string& path, ui::Static* info) {
        const std::filesystem::path hostFile(path);
        const std::string host = hostFile.string();
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(hostFile, ec)) return false;
        clear();
        switch (pictureKind(path)) {
        case PictureKind::Bitmap: {
            const std::optional<print::Picture> p =
                print::loadPictureFor(host, [this](QSize own) { return drawnSize(own); });
            // A picture that does not decode shows the size its header tells, else 0 x 0.
            QSize shownSize(0, 0);
            if (p) {
                image_ = p->image;
                natural_ = p->natural;
                host_ = host;
                nMode_ = 1;
                file = path;
                shownSize = natural_;
            } else if (const std::optional<QSize> header = print::pictureSize(host)) {
                shownSize = *header;
            }
            const auto bytes = std::filesystem::file_size(hostFile, ec);
            // A folder without a code page 850 form cannot be kept in the setting.
            bool exact = false;
            const Bytes folder = shownPath(hostFile.parent_path().u8string(), &exact);
            if (exact) domain::settings::setINVPICPATH(Value(upper(folder)));
            if (info)
                info->setCaption(infoLine(shownSize.width(), shownSize.height(), ec ? 0 : (long long)bytes,
                                          shownPath(hostFile.filename().u8string())));
            return p.has_value();
        }
        case PictureKind::Vector:
            // Without a decoder (MET always) the canvas stays empty, the information line as it was.
            vector_ = loadVectorPicture(host);
            if (!vector_) return false;
            nMode_ = 2;
            file = path;
            return true;
        case PictureKind::Neither: return false;
        }
        return false;
    }

    // Shows nothing: no picture, nothing to import.
    void clear() {
        nMode_ = 0;
        file.clear();
        image_ = QImage();
        natural_ = QSize();
        host_.clear();
        vector_.reset();
    }

    void display() {
        // Natural size needs the whole picture, not the reduced one the scaled view made do with.
        if (nMode_ == 1 && !autoScale && image_.size() != natural_) {
            if (std::optional<print::Picture> p = print::loadPictureFor(host_, [](QSize own) { return own; }))
                image_ = p->image;
        }
        canvas_->repaintNow();
    }

    // Imports the shown bitmap under the import name into the picture folder.
    void pictimpo() {
        if (nMode_ != 1) return;
        const ImportResult r =
            importPicture(host_, domain::settings::INVBMPFAD(), cImportName, [](const Bytes& target) {
                return ui::messageBox(nullptr, cp(u8"Bild ") + target + cp(u8" ist bereits vorghanden überschreiben ?"),
                                      cp(u8"Bild importieren:"),
                                      ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2) == ui::mb::IdYes;
            });
        if (r.outcome == ImportOutcome::Declined) cImportDeclined = true;
        if (r.outcome == ImportOutcome::Failed)
            ui::messageBox(nullptr, cp(u8"Bild konnte nicht gespeichert werden:") + "\r" + r.status.text,
                           cp(u8"Bild importieren:"), ui::mb::Ok | ui::mb::IconStop);
        if (r.outcome == ImportOutcome::Stored || r.outcome == ImportOutcome::Failed)
            domain::settings::saveSettings(domain::settings::kSaveInv);
    }

private:
    QSize drawnSize(QSize own) const {
        if (!autoScale) return own;
        const ui::Size c = canvas_->size();
        const TargetRect t = previewTarget(own, QSize(c.width, c.height), true);
        return QSize(int(t.right - t.left + 1.5), int(t.top - t.bottom + 1.5));
    }

    void paint(QPainter& p, ui::Size c) {
        p.fillRect(0, 0, c.width, c.height, ui::toQColor(kPaleGrey));
        if (nMode_ == 1) drawPreview(p, image_, natural_, QSize(c.width, c.height), autoScale);
        if (nMode_ == 2 && vector_) drawVectorPicture(p, *vector_, QSize(c.width, c.height), autoScale);
    }

    ui::Static* frame_ = nullptr;
    ui::PaintBox* canvas_ = nullptr;
    int nMode_ = 0;
    QImage image_;
    QSize natural_;
    std::string host_;
    std::optional<VectorPicture> vector_;
};

class ImportDialog {
public:
    explicit ImportDialog(const Bytes& cName) : name_(cName) {}

    void build() {
        const ui::Size desktop = ui::desktopSize();
        const ui::Size outer{674, 388};
        frame_ = controls::openDialog(
            {.pos = {(desktop.width - outer.width) / 2, (desktop.height - outer.height) / 2},
             .size = outer,
             .title = cp(u8"Bild zu Artikel ") + name_ + cp(u8" suchen:  ") + trim(domain::settings::INVPICPATH()),
             .icon = 0,
             .taskList = true,
             .border = 4,
             .modal = ui::modal::Modeless,
             .font = "9.Arial",
             .background = ui::rgb(180, 180, 200),
             .show = false});
        ui::Dialog* dlg = frame_.dialog.get();
        dlg->onClose = [this] { ret_ = false; };
        previousAppWindow_ = ui::Ref<ui::Window>(ui::setAppWindow(dlg));
        ui::DrawingArea* area = frame_.area;

        // A folder that is not on this machine (the default "C:\" among them): the home folder.
        const Bytes picFolder = trim(domain::settings::INVPICPATH());
        dirs_ = new controls::DIRSELECTOR(area, {6, 12}, {168, 336},
                                          domain::settings::dialogFolder(picFolder, {}).empty()
                                              ? domain::settings::programFolder(domain::settings::homeFolder())
                                              : picFolder);
        dirs_->setTabStop(true);
        dirs_->toneWithoutSubfolders = true;
        files_ = new controls::FILESELECTOR(area, {176, 12}, {148, 336});
        files_->setTabStop(true);
        files_->SETFILESTO(dirs_->CURDIR(), {"*.JPG *.JPEG *.BMP", "*.GIF", "*.PNG", "*.*"});
        files_->FILLFILELIST();
        files_->FILEMARKED();
        preview_ = new Preview(area, {328, 96}, {332, 252});

        scaled_ = new ui::RadioButton(area, {340, 65}, {72, 24}, cp(u8"Skaliert"));
        normal_ = new ui::RadioButton(area, {410, 65}, {72, 24}, cp(u8"Normal"));
        scaled_->setTabStop(true);
        normal_->setTabStop(true);
        scaled_->setData(preview_->autoScale);
        normal_->setData(!preview_->autoScale);
        scaled_->onSelected = [this](bool) { setScaled(true); };
        normal_->onSelected = [this](bool) { setScaled(false); };

        info_ = new ui::Static(area, {335, 45}, {300, 24}, ui::statictype::Text, ui::textopt::VCenter);
        info_->setFontName("8.Arial");
        new ui::Static(area, {330, 42}, {330, 2}, ui::statictype::RaisedLine);

        fullButton_ = new ui::PushButton(area, {330, 12}, {72, 24}, cp(u8"Vollbild F5"));
        fullButton_->setTabStop(true);
        fullButton_->onActivate = [this] { FULLPICT(preview_->file); };
        importButton_ = new ui::PushButton(area, {434, 12}, {120, 24}, cp(u8"Bild importieren F2"));
        importButton_->setTabStop(true);
        importButton_->onActivate = [this] { importAndClose(); };
        endButton_ = new ui::PushButton(area, {575, 12}, {85, 24}, cp(u8"Beenden ESC"));
        endButton_->setTabStop(true);
        endButton_->onActivate = [this] { ret_ = false; };

        dlg->show();
        // The viewer closed just before: let the window system settle, then come to the front.
        ui::processPaintEvents();
        dlg->toFront();
        dirs_->dirTree->setFocus();
        importButton_->setEnabled(false);
    }

    void run() {
        // The folder and file selectors' events are the dialog's own; a close is handed on like any
        // event and ends nothing (the dialog's own close clears ret_).
        controls::ModalLoop how{.deliver = [this](const ui::Event& ev) { take(ev); },
                                .close = controls::CloseGoes::Stays};
        controls::runModal(
            [this](const ui::Event& ev) {
                const int key = ev.key();
                if (key == k::Esc) ret_ = false;
                else if (ev.code != se::FolderMarked && ev.code != se::FileMarked) {
                    if (key == k::F5) FULLPICT(preview_->file);
                    if (key == k::F2) importAndClose();
                }
                return ret_ ? controls::Step::Continue : controls::Step::End;
            },
            how);
    }

    void destroy() {
        controls::DELKEY();
        if (frame_.dialog) frame_.dialog->destroy();
        frame_.dialog.reset();
        ui::setAppWindow(previousAppWindow_.get());
    }

private:
    void setScaled(bool on) {
        scaled_->setData(on);
        normal_->setData(!on);
        preview_->autoScale = on;
        preview_->display();
    }

    // Hands an event on; what the folder and file selectors report is the dialog's own business.
    void take(const ui::Event& ev) {
        if (ev.code == se::FolderMarked) {
            const std::u8string path = controls::selectorPathOf(ev.mp1);
            files_->SETFILESTO(path);
            files_->FILLFILELIST();
            // A folder without a code page 850 form is browsed, but cannot be kept in the setting.
            bool exact = false;
            const Bytes shown = shownPath(path, &exact);
            if (exact) domain::settings::setINVPICPATH(Value(upper(shown)));
            info_->setCaption(cp(u8"Dir: ") + upper(shown));
            importButton_->setEnabled(false);
        } else if (ev.code == se::FileMarked) {
            // Holding a key marks file after file: only the newest waiting one is shown.
            if (const std::optional<ui::Event> next = ui::nextAppEvent(); next && next->code == se::FileMarked) return;
            // A marked entry that shows nothing leaves nothing to import: neither the picture shown
            // before nor its information line stays.
            const std::u8string path = controls::selectorPathOf(ev.mp1);
            if (!preview_->load(path, info_)) {
                std::error_code ec;
                if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec)) info_->setCaption(Bytes());
                preview_->clear();
            }
            preview_->display();
            importButton_->setEnabled(preview_->mode() != 0);
        } else {
            ui::handleEvent(ev);
        }
    }

    void importAndClose() {
        preview_->pictimpo();
        ret_ = false;
    }

    Bytes name_;
    controls::FramedDialog frame_;
    ui::Ref<ui::Window> previousAppWindow_;
    controls::DIRSELECTOR* dirs_ = nullptr;
    controls::FILESELECTOR* files_ = nullptr;
    Preview* preview_ = nullptr;
    ui::RadioButton* scaled_ = nullptr;
    ui::RadioButton* normal_ = nullptr;
    ui::Static* info_ = nullptr;
    ui::PushButton* fullButton_ = nullptr;
    ui::PushButton* importButton_ = nullptr;
    ui::PushButton* endButton_ = nullptr;
    bool ret_ = true;
};

}  // namespace

void FULLPICT(std::u8string_view cFile) {
    KORVAN_FRAME("FULLPICT");
    if (!fullViewAccepts(cFile)) return;
    const ui::Size desktop = ui::desktopSize();
    bool running = true;
    auto dlg = std::make_unique<ui::Dialog>(nullptr, nullptr, ui::Point{0, 0}, ui::Size{100, 100});
    dlg->setTitle(shownPath(cFile));
    dlg->setTaskList(false);
    dlg->setMinButton(false);
    dlg->setMaxButton(false);
    dlg->onClose = [&running] { running = false; };
    const ScopeExit teardown([&dlg] {
        if (dlg) dlg->destroy();
    });

    QImage image;
    if (pictureKind(cFile) == PictureKind::Bitmap) {
        const auto fit = [desktop](QSize own) {
            return QSize(std::max(16, std::min(own.width(), desktop.width)),
                         std::max(16, std::min(own.height(), desktop.height)));
        };
        const std::optional<print::Picture> p = print::loadPictureFor(std::filesystem::path(cFile).string(), fit);
        const QSize area = fit(p ? p->natural : QSize(0, 0));
        if (p) image = p->image;
        dlg->setSize({area.width() + 2 * ui::kFrameBorder, area.height() + 2 * ui::kFrameBorder + ui::kTitleBar});
    }
    ui::DrawingArea* area = dlg->drawingArea();
    auto* box = new ui::PaintBox(area, {0, 0}, area->size());
    ui::Ref<ui::PaintBox> boxRef(box);
    area->onResize = [boxRef](ui::Size, ui::Size now) {
        if (ui::PaintBox* b = boxRef.get()) b->setSize(now);
    };
    box->onPaint = [&image](QPainter& p, ui::Size s) {
        if (image.isNull()) return;
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRect(0, 0, s.width, s.height), image);
    };
    const ui::Size outer = dlg->size();
    dlg->setPos({(desktop.width - outer.width) / 2, (desktop.height - outer.height) / 2});
    dlg->show();
    dlg->setFocus();
    // Any close ends the view and is taken by it; so does Esc.
    controls::runModal(
        [&running](const ui::Event& ev) {
            return !running || ev.key() == k::Esc ? controls::Step::End : controls::Step::Continue;
        },
        {.close = controls::CloseGoes::Nowhere});
}

Bytes IMAGSEEK(const Bytes&, const Bytes& cName) {
    KORVAN_FRAME("IMAGSEEK");
    domain::settings::setINVPICPATH(Value(upper(domain::settings::INVPICPATH())));
    cImportName = cName + ".jpg";
    cImportDeclined = false;
    ImportDialog dialog(cName);
    const ScopeExit teardown([&dialog] { dialog.destroy(); });
    dialog.build();
    dialog.run();
    return cImportName;
}

}  // namespace korvan::pictures
