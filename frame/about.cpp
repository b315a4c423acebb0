/*
 * Builds and runs the program information dialog, and opens the support mail and the local info
 * page through the desktop. IABOUTBOX first stores the build stamp from GETVERS in the _cBuild
 * global, because aboutTree reads that global when the tree is filled. systemFacts gathers the
 * computer and program figures from Qt and /proc, and aboutTree turns them, with the globals and
 * settings, into node and line texts. The dialog is made hidden and modeless, filled, then shown
 * and run modally until a flag set by Ok, Enter, Esc or its close ends the loop.
 */
#include "frame/about.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QtGlobal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "controls/dialogframe.h"
#include "controls/help.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "domain/settings/settings.h"
#include "env/environment.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan::frame {

namespace {

// A figure in kilobytes from a /proc file ("MemTotal:  16318124 kB").
double procKb(const char* file, std::string_view key) {
    // Reads line by line and takes the first line that starts with key; the number after it is
    // parsed with leading blanks skipped, so "VmRSS:    52340 kB" gives 52340. A missing file, a
    // missing key or a line with no number after the key gives 0.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream rest(line.substr(key.size()));
        double kb = 0;
        rest >> kb;
        return kb;
    }
    return 0;
}

// The text value of the global of that name; any value that is not text gives the fallback.
Bytes global(std::string_view name, std::string_view fallback) {
    const Value v = memvars().get(name);
    return v.isText() ? v.text() : Bytes(fallback);
}

std::filesystem::path runningProgram() {
    // An installed programFile hook wins. Otherwise the link /proc/self/exe is read, and only when
    // that fails and a Qt application exists is Qt's own path used. With neither, the path stays
    // empty and GETVERS then opens no file.
    if (env().programFile) return env().programFile();
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && QCoreApplication::instance()) self = QCoreApplication::applicationFilePath().toStdString();
    return self;
}

}  // namespace

Bytes GETVERS(const std::filesystem::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return {};
    char buf[20] = {};
    std::size_t got = 0;
    // Seeks to 20 bytes before the end; a file shorter than that cannot be seeked there, so it is
    // read from its start and got is its whole length. When both seeks fail nothing is read and
    // the stamp is empty.
    if (std::fseek(f, -20, SEEK_END) == 0 || std::fseek(f, 0, SEEK_SET) == 0) got = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    Bytes text(buf, got);
    if (const std::size_t zero = text.find('\0'); zero != Bytes::npos) text.resize(zero);
    return substr(text, 5, 6);
}

Bytes GETVERS() { return GETVERS(runningProgram()); }

ui::Point CENTERPOS(ui::Size size, ui::Size ref) {
    // Integer division cuts halves: a 350 wide window in a 1025 wide reference gets x 337; a
    // window larger than the reference gets a negative position.
    return ui::Point{(ref.width - size.width) / 2, (ref.height - size.height) / 2};
}

void CHANGEPOS(ui::Window& window, ui::Point offset) {
    const ui::Point p = window.pos();
    window.setPos({p.x + offset.x, p.y + offset.y});
}

SystemFacts systemFacts() {
    SystemFacts f;
    f.osText = utf8ToCp850(
        utf8Of((QSysInfo::prettyProductName() + " (" + QSysInfo::kernelType() + " " + QSysInfo::kernelVersion() + ")")
                   .toStdString()));
    f.memoryKb = procKb("/proc/meminfo", "MemTotal:");
    f.programKb = procKb("/proc/self/status", "VmRSS:");
    f.runtimeText = Bytes("Qt ") + qVersion();
    std::error_code ec;
    // If the working folder cannot be read, the error code is set and the empty path gives an
    // empty text.
    f.currentFolder = utf8ToCp850(std::filesystem::current_path(ec).u8string());
    return f;
}

std::vector<std::pair<Bytes, std::vector<Bytes>>> aboutTree(const SystemFacts& facts) {
    const Bytes version = trim(global("_version", "5.46"));
    // The memory figure in kilobytes divided by 1024 gives megabytes, shown as a number of width 4
    // with no decimals and its leading blanks removed; the runtime text keeps only its right 12
    // characters.
    return {
        {"Computer", {facts.osText, ltrim(str(facts.memoryKb / 1024, 4, 0)) + " MB RAM"}},
        {"Programm:   " + global("_AppName", "Korvan42"),
         {"Version =   " + global("_VNAME", "") + " " + version, "Build     =     " + global("_cBuild", ""),
          cp(u8"DLL´s    =     ") + alltrim(right(facts.runtimeText, 12)),
          "Ram      =     " + ltrim(transform(Value(facts.programKb, 0), "9,999,999")) + " Kb belegt"}},
        {"Verzeichnisse",
         {"Programm  =     " + facts.currentFolder, "Lager Daten =   " + alltrim(domain::settings::INVQUELL())}},
    };
}

void IABOUTBOX(ui::Window* owner) {
    KORVAN_FRAME("IABOUTBOX");
    // Must come before aboutTree runs further down, which reads _cBuild for the Build line.
    memvars().set("_cBuild", Value(GETVERS()));
    const ui::Size size{350, 350};
    ui::Point pos = CENTERPOS(size, ui::desktopSize());
    // Modal only once shown, as the window stays modeless while its controls are made.
    controls::FramedDialog framed = controls::openDialog({.owner = owner,
                                                          .pos = pos,
                                                          .size = size,
                                                          .title = "  zavosoft  Programm Info",
                                                          .icon = 0,
                                                          .taskList = false,
                                                          .border = 11,
                                                          .modal = ui::modal::Modeless,
                                                          .background = ui::rgb(255, 255, 180),
                                                          .show = false});
    ui::Dialog& dlg = *framed.dialog;
    CHANGEPOS(dlg, {150, 200});
    bool done = false;
    // The done flag is the modal loop's only end condition; the close handler, Ok and Ok's Enter
    // and Esc keys all set it through these references.
    dlg.onClose = [&done] { done = true; };

    ui::DrawingArea* area = framed.area;

    auto* icon = new ui::Static(area, {10, 278}, {32, 32}, ui::statictype::Icon);
    icon->setBitmap(110);
    auto* name = new ui::Static(area, {50, 294}, {80, 18}, ui::statictype::Text);
    name->setFontName("12.Arial Fett");
    name->setCaption("Korvan42");
    auto* version = new ui::Static(area, {130, 296}, {156, 10}, ui::statictype::Text, ui::textopt::VCenter);
    version->setCaption("Version  " + trim(global("_version", "5.46")));

    auto* mail = new ui::PushButton(area, {50, 2}, {80, 20}, "Mail");
    mail->setTabStop(true);
    mail->onActivate = [] { MAIL(); };
    auto* ok = new ui::PushButton(area, {210, 2}, {80, 20}, "Ok");
    ok->setTabStop(true);
    ok->onActivate = [&done] { done = true; };
    ok->onKeyboard = [&done](int key) {
        if (key == ui::key::Enter || key == ui::key::Esc) done = true;
    };

    auto* frame = new ui::Static(area, {10, 24}, {316, 234}, ui::statictype::RaisedBox);
    auto* tree = new ui::TreeView(frame, {0, 0}, {316, 234});
    tree->setTabStop(true);
    for (const auto& [node, lines] : aboutTree(systemFacts())) {
        ui::TreeItem* item = tree->addItem(node);
        for (const Bytes& line : lines) item->addItem(line);
        item->expand(true);
    }
    // Selecting a line changes nothing.
    tree->onItemSelected = [](ui::TreeItem*) {};

    dlg.show();
    dlg.setModalState(ui::modal::AppModal);
    // The window that had the focus is remembered before Ok takes it, and gets the focus back
    // after the dialog is gone if the reference still yields a window then.
    ui::Ref<ui::Window> hadFocus(ui::Window::focusWindow());
    ok->setFocus();
    controls::DELKEY();
    // Only Ok (or Enter/Esc on it) ends the box; a close of another window is handed on and waits.
    controls::runModal([&done](const ui::Event&) { return done ? controls::Step::End : controls::Step::Continue; },
                       {.close = controls::CloseGoes::Stays});

    dlg.setModalState(ui::modal::Modeless);
    dlg.destroy();
    controls::DELKEY();
    if (ui::Window* w = hadFocus.get()) w->setFocus();
}

std::string mailLink(std::string_view firmCp850) {
    static const char* hex = "0123456789ABCDEF";
    std::string subject;
    // Each byte of the UTF-8 firm name outside the unreserved set of letters, digits and -._~
    // becomes %XX in upper-case hex: "Müller & Co" gives "M%C3%BCller%20%26%20Co".
    for (unsigned char c : cp850ToUtf8(trim(firmCp850))) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            subject += char(c);
        } else {
            subject += '%';
            subject += hex[c >> 4];
            subject += hex[c & 15];
        }
    }
    return "mailto:" + std::string(kSupportMail) + "?subject=Anfrage%20Korvan42%20von%20" + subject;
}

// Without a program for the link the desktop does nothing visible: the user is told.
void MAIL() {
    if (controls::openWithDesktop(mailLink(domain::settings::INVNAME()))) return;
    ui::messageBox(nullptr,
                   cp(u8"Es ist kein E-Mail-Programm eingerichtet, das die Nachricht öffnen kann.") + "\r\r" +
                       cp(u8"Bitte schreiben Sie an ") + Bytes(kSupportMail) + ".",
                   cp(u8"Email:"), ui::mb::Ok | ui::mb::IconInformation);
}

void QLM2DE() {
    std::error_code ec;
    // absolute resolves a relative result of hostPath against the working folder; if that fails
    // the error code is set, the path is empty, and the message then names an empty path.
    const std::filesystem::path page = std::filesystem::absolute(hostPath(u8"qlm_de.html"), ec);
    if (controls::openWithDesktop(page.string())) return;
    ui::messageBox(nullptr,
                   cp(u8"Die Seite ") + utf8ToCp850(page.u8string()) + cp(u8" kann nicht angezeigt werden:") + "\r" +
                       cp(u8"kein Browser eingerichtet oder die Datei fehlt."),
                   cp(u8"Didavero Info:"), ui::mb::Ok | ui::mb::IconInformation);
}

}  // namespace korvan::frame
