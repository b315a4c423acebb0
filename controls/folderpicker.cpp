/*
 * A modal folder picker. pickerStartFolder normalises the start folder. FILDIR opens a dialog with
 * cancel, OK, an info label and a directory selector, then runs a modal loop: each marked folder
 * becomes the answer and enables OK when it holds files of the first mask. Enter, Esc, the cancel
 * button or the dialog's close end the loop, and the chosen folder comes back in code page 850,
 * empty after Esc or cancel.
 */
#include "controls/folderpicker.h"

#include <cctype>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/selector.h"
#include "controls/sound.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"

namespace korvan::controls {

// Centres size in ref, then moves it 72 down: ref height 1080 and height 410 give y 335 + 72 =
// 407.
ui::Point CENTERPOS(ui::Size size, ui::Size ref) {
    // Integer division in C++ cuts towards zero, as INT does.
    return ui::Point{(ref.width - size.width) / 2, (ref.height - size.height) / 2 + 72};
}

PickerStart pickerStartFolder(std::string_view startFolder) {
    PickerStart out;
    Bytes t = trim(startFolder);
    const bool driveLetter = t.size() >= 2 && t[1] == ':' && std::isalpha(static_cast<unsigned char>(t[0]));
    if (driveLetter) {
        // "d:foo", a drive letter without a backslash, is cut to the bare drive "d:".
        if (t.size() < 3 || t[2] != '\\') t = t.substr(0, 2);
        // Any drive other than C for which ISDRIVEREADY answers non-zero is replaced by "C:", and
        // the caller is told.
        if (std::toupper(static_cast<unsigned char>(t[0])) != 'C' && ISDRIVEREADY(t.substr(0, 1)) != 0) {
            t = "C:";
            out.driveReplaced = true;
        }
    }
    while (t.size() > 1 && (t.back() == '\\' || t.back() == '/')) t.pop_back();
    out.folder = t;
    return out;
}

namespace {

bool folderHoldsMask(const std::u8string& folder, const Bytes& mask) {
    // An empty mask or one starting with "*.*" takes any folder, even without listing it.
    if (mask.empty() || mask.rfind("*.*", 0) == 0) return true;
    if (folder.empty()) return false;
    return !listFolder(fs::path(folder), cp850ToUtf8(mask)).empty();
}

}  // namespace

Bytes FILDIR(ui::Window* caller, const std::vector<Bytes>& masks, std::string_view startFolder,
             std::string_view titleWord, bool) {
    KORVAN_FRAME("FILDIR");
    DELKEY();
    // With no masks, one empty mask stands in so front() exists and OK is always enabled.
    aSelectorMasks() = masks.empty() ? std::vector<Bytes>{Bytes()} : masks;
    const Bytes firstMask = aSelectorMasks().front();

    const ui::Size size{420, 410};
    ui::Point pos = CENTERPOS(size, ui::desktopSize());
    pos.y -= 76;
    // Made modal only after it is shown.
    FramedDialog framed = openDialog({.owner = caller,
                                      .pos = pos,
                                      .size = size,
                                      .title = Bytes(titleWord) + " Ordner suchen:",
                                      .icon = 130,
                                      .border = 0,
                                      .modal = ui::modal::Modeless,
                                      .font = {}});
    ui::Dialog& dlg = *framed.dialog;
    bool ret = true;
    dlg.onClose = [&ret] { ret = false; };
    dlg.setModalState(ui::modal::AppModal);
    dlg.setFocus();
    ui::Window* area = dlg.drawingArea();

    std::u8string cDir;  // as the file system has it
    auto* cancel = new ui::PushButton(area, {2, 2}, {100, 22}, "Abbruch ESC");
    cancel->setTabStop(true);
    cancel->setFontName("10.Arial");
    // Clearing cDir makes the answer empty.
    cancel->onActivate = [&ret, &cDir] {
        ret = false;
        cDir.clear();
    };
    auto* ok = new ui::PushButton(area, {310, 2}, {100, 22}, "Auswahl OK");
    ok->setTabStop(true);
    ok->setFontName("10.Arial");
    // OK posts Enter, which ends the loop as a typed Enter does.
    ok->onActivate = [ok] {
        if (ok->isEnabled()) ui::postAppEvent(ui::key::Enter, {}, {}, ok);
    };
    auto* info = new ui::Static(area, {102, 2}, {208, 18}, ui::statictype::Text, ui::textopt::Center);
    info->setCaption(startFolder);

    const PickerStart start = pickerStartFolder(startFolder);
    if (start.driveReplaced) PLAYSOUND(4);
    // Until a folder is marked, the answer is the start folder.
    cDir = selectorPath(start.folder);

    auto* selector = new DIRSELECTOR(area, {2, 26}, {410, 348}, start.folder);
    selector->dirTree->setFocus();

    // A marked folder is the picker's own event. A close is handed on like any event: only the
    // picker's own close (or "Abbruch") ends it, by clearing ret.
    ModalLoop how{.deliver =
                      [&](const ui::Event& ev) {
                          if (ev.code != SelectorEvent::FolderMarked) {
                              ui::handleEvent(ev);
                              return;
                          }
                          cDir = selectorPathOf(ev.mp1);
                          // Shown in capitals; the answer keeps the folder's own spelling.
                          info->setCaption("Dir: " + upper(utf8ToCp850(cDir)));
                          ok->setEnabled(folderHoldsMask(cDir, firstMask));
                      },
                  .close = CloseGoes::Stays};
    runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            if (key == ui::key::Esc) {
                cDir.clear();
                return Step::End;
            }
            // The loop also ends on the first event after the close or the cancel button has
            // cleared ret.
            return key == ui::key::Enter || !ret ? Step::End : Step::Continue;
        },
        how);

    // The dialog leaves the modal state before it is destroyed.
    dlg.setModalState(ui::modal::Modeless);
    dlg.destroy();
    DELKEY();
    return utf8ToCp850(cDir);
}

}  // namespace korvan::controls
