/*
 * Prints the scan-code picture from the start folder. TABLEPRN checks that the file exists and
 * runs TABLEPRINT. Its ARTLSPRINT runs the printer choice in the scan-table form, checks the file
 * again, loads the picture and shows a small info window while printScanTable sends the picture as
 * one document. Afterwards TABLEPRN clears the keys and gives the focus back.
 */
#include "lists/scantable.h"

#include <filesystem>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "lists/printerchoice.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace korvan::lists {

namespace {

constexpr int kMessageStyle = ui::mb::Ok | ui::mb::IconInformation | ui::mb::Foreground;  // 65600

// The error_code overload makes a path error answer false instead of throwing; a folder of that
// name also counts as missing.
bool exists(const Bytes& cFile) {
    std::error_code ec;
    return std::filesystem::is_regular_file(hostPath(cp850ToUtf8(cFile)), ec);
}

void fileMessage(const Bytes& cFile, std::u8string_view what) {
    // The message reads "Datei " followed by the file name and the given ending, and has no owner
    // window.
    ui::messageBox(nullptr, "Datei " + cFile + cp(what), cp(u8"Didavero Info:"), kMessageStyle);
}

// The print's object of the program: a dialog that is never shown, its owner never set, so the
// printer choice and the info window have none.
class TABLEPRINT {
public:
    void CREATE() { ARTLSPRINT(); }
    void ARTLSPRINT();

private:
    ui::Window* oDlg = nullptr;
};

void TABLEPRINT::ARTLSPRINT() {
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    auto giveBack = [&focus] {
        if (ui::Window* f = focus.get()) f->setFocus();
    };
    // The choice comes before the second file check, so a file removed meanwhile is reported only
    // after the user confirmed.
    std::unique_ptr<print::Space> space = PRLIST(oDlg, scanTableModule(), ChoiceForm::ScanTable);
    const Bytes cFile = scanTableFile();
    if (!exists(cFile)) {
        fileMessage(cFile, u8" nicht vorhanden!");
        return;
    }
    if (!space) {
        giveBack();
        return;
    }
    // Loaded before the job starts: a file that is no picture prints nothing.
    const std::optional<QImage> picture = print::loadPicture(hostPath(cp850ToUtf8(cFile)).string());
    if (!picture) {
        fileMessage(cFile, u8" kann nicht gelesen werden!");
        return;
    }
    // Centred on the desktop: with 1920 by 1080 the window sits at (810, 515).
    const ui::Size size{300, 50};
    const ui::Size desk = ui::desktopSize();
    controls::FramedDialog info =
        controls::openDialog({.owner = oDlg,
                              .pos = {(desk.width - size.width) / 2, (desk.height - size.height) / 2},
                              .size = size,
                              .title = " Scan Table wird gedruckt!",
                              .icon = 0,
                              .sysMenu = false,
                              .border = 11,
                              .font = "10.Arial",
                              .background = 7});
    // The info window is destroyed when ARTLSPRINT returns, after the print.
    ScopeExit teardown([&info] {
        if (info.dialog) info.dialog->destroy();
    });
    info.dialog->setFocus();
    // Pending paint events are handled so the info window is drawn before printing starts.
    ui::processPaintEvents();
    printScanTable(*space, *picture);
}

}  // namespace

Bytes scanTableFile() { return pathText(std::filesystem::current_path() / "SCANTABLE.JPG"); }

PictureOutcome printScanTable(print::Space& space, const QImage& picture) {
    print::Printer& printer = space.printer();
    if (!startDocument(printer, "Scan Table")) return PictureOutcome::Refused;
    // One picture element per unit: a 1000 by 1400 picture covers 50 to 1050 across and 50 to 1450
    // up.
    space.bitmap(picture, {50, 50}, {50 + picture.width(), 50 + picture.height()});
    // A PDF file that could not be written also ends as Refused, because endDocument answers false
    // for it.
    return endDocument(printer) ? PictureOutcome::Printed : PictureOutcome::Refused;
}

void TABLEPRN(ui::Window* /*oParent: the print has no owner window*/) {
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    const Bytes cFile = scanTableFile();
    // Checking here means a missing file gets its message without any printer choice being opened.
    if (!exists(cFile)) {
        fileMessage(cFile, u8" nicht vorhanden!");
        return;
    }
    TABLEPRINT print;
    print.CREATE();
    controls::DELKEY();
    if (ui::Window* f = focus.get()) f->setFocus();
}

}  // namespace korvan::lists
