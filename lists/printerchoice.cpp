/*
 * Lets the user pick one of the installed printers, and wraps the printer's document steps so that
 * a refusal reaches the error handler. PRLIST reads the installed names and builds a PrinterChoice
 * dialog listing the sorted, numbered entries. It runs the dialog's modal loop and, on
 * confirmation, reads the grid box back into the module and makes the module's printer and a space
 * on it. While the dialog is open, each marked entry replaces the dialog's own printer through
 * CONFIGUREPRINTER, and that printer's device name is the one confirmed. startDocument, nextPage
 * and endDocument each pass their printer call through step.
 */
#include "lists/printerchoice.h"

#include <algorithm>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "domain/common/common.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/oserror.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace korvan::lists {

PrintModule& stockListModule() {
    static PrintModule module;
    return module;
}

PrintModule& scanTableModule() {
    static PrintModule module;
    return module;
}

std::vector<Bytes> printerEntries(std::vector<Bytes> names) {
    std::sort(names.begin(), names.end());  // by the bytes, as unsigned characters
    std::vector<Bytes> out;
    // Each prefix is two digits, a dot and two spaces, five bytes in all, which is why
    // CONFIGUREPRINTER and build read the device name from substr(5).
    for (size_t i = 0; i < names.size(); ++i)
        out.push_back(domain::common::STRNULL(double(i + 1), 2) + ".  " + names[i]);
    return out;
}

std::unique_ptr<print::Space> PRINTERPS(PrintModule& module, const Bytes& deviceName) {
    // Assigning here destroys the printer of the module's previous choice, so a space made from
    // that choice must be gone by now.
    module.printer = std::make_unique<print::Printer>(deviceName);
    return std::make_unique<print::Space>(*module.printer);
}

void CONFIGUREPRINTER(const ui::ListBox& list, std::unique_ptr<print::Printer>& oPrinter) {
    const int marked = list.selected();
    // Selections count from 1, so zero or less means no entry is marked and the current printer
    // stays.
    if (marked <= 0) return;
    const Bytes entry = list.item(marked);
    oPrinter.reset();
    // For "02.  Laser" the device is "Laser"; an entry of five bytes or fewer gives a printer with
    // an empty name.
    oPrinter = std::make_unique<print::Printer>(entry.size() > 5 ? entry.substr(5) : Bytes());
}

namespace {

ErrorRecord printError(const print::Printer& printer, const char* operation, bool retry) {
    ErrorRecord rec;
    rec.genCode = gen::Print;
    rec.subSystem = "PRINT";
    rec.operation = operation;
    rec.description = "Der Drucker hat den Druckauftrag abgelehnt";
    rec.fileName = narrowUtf8(cp850ToUtf8(printer.deviceName()));
    // canDefault is always set; only the caller decides whether a retry is offered.
    rec.canDefault = true;
    rec.canRetry = retry;
    return rec;
}

bool step(print::Printer& printer, const char* operation, bool retry, const std::function<bool()>& attempt) {
    // The attempt answers nullopt on success and otherwise the record for the handler;
    // retryOnError's answer means the handler gave up, so step answers true when the call went
    // through.
    const auto gaveUp = retryOnError([&]() -> std::optional<ErrorRecord> {
        if (attempt()) return std::nullopt;
        return printError(printer, operation, retry);
    });
    return !gaveUp;
}

}  // namespace

bool startDocument(print::Printer& printer, const Bytes& title, const Bytes& fileName) {
    // Only the start of a document offers a retry; a refused new page or end does not.
    return step(printer, "STARTDOC", true, [&] { return printer.startDoc(title, fileName); });
}

bool nextPage(print::Printer& printer) {
    return step(printer, "NEWPAGE", false, [&] { return printer.newPage(); });
}

bool endDocument(print::Printer& printer) {
    bool written = true;
    // A failed end whose cause is a file failure counts as a success inside step, so the handler
    // hears nothing and only the message below appears.
    const bool ended = step(printer, "ENDDOC", false, [&] {
        if (printer.endDoc()) return true;
        if (!printer.fileFailure()) return false;  // the printer refused it: the error handler hears of it
        written = false;                           // a file the document went into: no printer refused anything
        return true;
    });
    if (!written) {
        // The pointer is non-null here: written is cleared only after fileFailure() answered
        // something.
        const print::FileFailure& f = *printer.fileFailure();
        const std::u8string why = germanReason(f.osCode);
        ui::messageBox(ui::appWindow(),
                       cp(u8"Die PDF-Datei ") + utf8ToCp850(f.file.u8string()) +
                           cp(u8" kann nicht geschrieben werden") +
                           (why.empty() ? Bytes(".") : ": " + utf8ToCp850(why)),
                       cp(u8"Drucken in PDF-Datei"), ui::mb::Ok | ui::mb::IconStop);
    }
    // Either a refusal the handler gave up on or an unwritten file makes the end answer false.
    return ended && written;
}

namespace {

// noPrinterTitle titles the message shown when no printer is installed; gridBox decides whether
// the grid check box is built.
struct Texts {
    const char* title;
    const char* noPrinterTitle;
    bool gridBox;
};

Texts textsOf(ChoiceForm form) {
    // Every form other than ScanTable gets the list texts with the grid box.
    if (form == ChoiceForm::ScanTable) return {" Scan Table Druck: ", "Scan Table", false};
    return {" Didavero Listen Druck: ", "Didaveroliste", true};
}

// One printer choice: build() makes the dialog, run() its loop; the scope guard of PRLIST tears it
// down.
class PrinterChoice {
public:
    PrinterChoice(ui::Window* owner, PrintModule& module, ChoiceForm form, std::vector<Bytes> names)
        : owner_(owner), module_(module), texts_(textsOf(form)), names_(std::move(names)) {}

    void build();
    // True when the user confirmed.
    bool run();
    Bytes chosenDevice() const { return oPrinter_ ? oPrinter_->deviceName() : Bytes(); }
    void readBackGrid() {
        if (grid_) grid_->getData();
    }
    void destroy() {
        oPrinter_.reset();
        if (dlg_) dlg_->destroy();
        dlg_.reset();
    }

private:
    ui::Window* owner_;
    PrintModule& module_;
    Texts texts_;
    std::vector<Bytes> names_;
    std::unique_ptr<print::Printer> oPrinter_;
    std::unique_ptr<ui::Dialog> dlg_;
    ui::ListBox* oPrList_ = nullptr;
    ui::CheckBox* grid_ = nullptr;
};

void PrinterChoice::build() {
    // Starting from the default printer gives the device name the list marking below compares
    // against.
    oPrinter_ = std::make_unique<print::Printer>();  // the default printer
    const ui::Size size{274, 220};
    const ui::Size desk = ui::desktopSize();
    // Centred on the desktop: with 1920 by 1080 the dialog sits at 960 - 137 = 823 and 540 - 110 =
    // 430.
    controls::FramedDialog framed =
        controls::openDialog({.owner = owner_,
                              .pos = {desk.width / 2 - size.width / 2, desk.height / 2 - size.height / 2},
                              .size = size,
                              .title = texts_.title,
                              .icon = 0,
                              .border = 11,
                              .font = "10.Arial"});
    dlg_ = std::move(framed.dialog);
    ui::Window* area = framed.area;
    auto* group = new ui::Static(area, {6, 60}, {252, 130}, ui::statictype::GroupBox);
    group->setCaption("Nr.   installierter Drucker:");
    if (texts_.gridBox) {
        grid_ = new ui::CheckBox(area, {6, 38}, {210, 16}, " Gitterlinien drucken ");
        grid_->setTabStop(true);
        bool& lline = module_.lline;
        // The box reads and writes the module's flag by reference: setData shows the value PRLIST
        // just set, and readBackGrid's getData stores the user's choice.
        grid_->dataLink = {[&lline] { return Value(lline); }, [&lline](const Value& v) { lline = v.logical(); }};
        grid_->setData();
    }
    (new ui::PushButton(area, {150, 6}, {110, 26}, "Abbruch ESC"))->postsKey(ui::key::Esc);
    (new ui::PushButton(area, {6, 6}, {110, 26}, "drucken ENTER"))->postsKey(ui::key::Enter);

    oPrList_ = new ui::ListBox(group, {6, 6}, {240, 108});
    oPrList_->setTabStop(true);
    // Marking an entry replaces oPrinter_ at once, so chosenDevice always names the entry marked
    // last.
    oPrList_->onItemMarked = [this](int) { CONFIGUREPRINTER(*oPrList_, oPrinter_); };
    const std::vector<Bytes> entries = printerEntries(names_);
    for (const Bytes& e : entries) oPrList_->addItem(e);

    const Bytes device = oPrinter_->deviceName();
    int mark = 0;
    // Finds the 1-based position of the first entry whose name matches the default; with the
    // entries "01.  Ink" and "02.  Laser" and the default "Laser", mark is 2. An empty default
    // name never matches.
    for (size_t i = 0; i < entries.size() && !mark; ++i)
        if (!device.empty() && entries[i].substr(5) == device) mark = int(i) + 1;
    if (mark) {
        // oPrinter_ already names this device, so no new printer is made.
        oPrList_->setSelected(mark);
    } else {
        // No default printer (usual with CUPS) or one that is not listed: the first entry is marked
        // and becomes the printer, so confirming never prints on a device without a name.
        oPrList_->setSelected(1);
        CONFIGUREPRINTER(*oPrList_, oPrinter_);
    }
    oPrList_->setFocus();
}

bool PrinterChoice::run() {
    // The list's own quit event and Enter confirm before anything handles them; closing a window
    // ends the choice as a cancel, and the main loop sees the close again.
    controls::ModalLoop how;
    how.deliver = [](const ui::Event& ev) {
        if (ev.code != ui::event::Quit && ev.key() != ui::key::Enter) ui::handleEvent(ev);
    };
    bool confirmed = false;
    controls::runModal(
        [&](const ui::Event& ev) {
            // Quit and Enter end the loop as a confirmation, Esc ends it without one, and every
            // other event keeps the loop running.
            confirmed = ev.code == ui::event::Quit || ev.key() == ui::key::Enter;
            return confirmed || ev.key() == ui::key::Esc ? controls::Step::End : controls::Step::Continue;
        },
        how);
    return confirmed;
}

}  // namespace

std::unique_ptr<print::Space> PRLIST(ui::Window* owner, PrintModule& module, ChoiceForm form) {
    const Texts texts = textsOf(form);
    // Each choice starts with grid lines on; the scan-table form has no box, so the flag stays
    // true for it.
    module.lline = true;
    std::vector<Bytes> names = print::printerSource().names();
    if (names.empty()) {
        ui::messageBox(nullptr, cp(u8"Fehler es sind keine Drucker installiert!"), texts.noPrinterTitle, ui::mb::Ok);
        return nullptr;
    }
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    PrinterChoice choice(owner, module, form, std::move(names));
    // Declared after choice, the guard runs before choice is destroyed, on every return including
    // the cancel.
    ScopeExit teardown([&] {
        controls::DELKEY();
        choice.destroy();
        if (ui::Window* f = focus.get()) f->setFocus();
    });
    choice.build();
    if (!choice.run()) return nullptr;
    choice.readBackGrid();
    // PRINTERPS runs before the guard's destroy() resets oPrinter_, so the confirmed name is still
    // readable; a cancel above leaves module.printer untouched.
    return PRINTERPS(module, choice.chosenDevice());
}

}  // namespace korvan::lists
