#include "controls/help.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <filesystem>

#include "env/environment.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace korvan::controls {

namespace {

// Viewers for compiled HTML help that take a page to show, tried in this order.
constexpr const char* kChmViewer = "kchmviewer";

// Runs `fn` and gives the input focus back to the window that had it before.
template <class Fn>
void keepingFocus(Fn fn) {
    ui::Ref<ui::Window> had(ui::Window::focusWindow());
    fn();
    if (ui::Window* w = had.get(); w && !w->hasFocus()) w->setFocus();
}

}  // namespace

bool startProgram(const std::string& program, const std::vector<std::string>& args) {
    if (env().launch) return env().launch(program, args);
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list);
}

bool openWithDesktop(const std::string& target) {
    if (env().launch) return env().launch("xdg-open", {target});
    // xdg-open answers at once when it finds no program for the link (exit code 3) or no file
    // (exit code 2); when it found one it either ends at once with 0 or runs on with the program.
    // So it is waited for a moment: an early end tells, a run past it counts as opened.
    auto* process = new QProcess(QCoreApplication::instance());
    process->start(QStringLiteral("xdg-open"), {QString::fromStdString(target)});
    if (!process->waitForStarted(3000)) {
        delete process;
        return false;
    }
    if (process->waitForFinished(1500)) {
        const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        process->deleteLater();
        return opened;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
}

std::string findProgram(const std::string& name) {
    if (env().findProgram) return env().findProgram(name);
    return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

bool HelpObject::showHelpPage(std::string_view reference) const {
    std::error_code ec;
    const fs::path file = fs::absolute(hostPath(cp850ToUtf8(helpFile_)), ec);
    if (ec || !fs::is_regular_file(file, ec)) return false;
    const std::string page = narrowUtf8(cp850ToUtf8(reference.empty() ? std::string_view(startPage_) : reference));
    const std::string viewer = findProgram(kChmViewer);
    if (!viewer.empty()) return startProgram(viewer, {"-showPage", page, file.string()});
    // Without a viewer that takes a page the desktop opens the file at its start.
    return openWithDesktop(file.string());
}

HelpObject& IHELPOBJ() {
    static std::unique_ptr<HelpObject> help;
    if (!help) {
        keepingFocus([] {
            Bytes start = memvars().text("_cHelp");
            if (start.empty()) start = "didavero";
            help = std::make_unique<HelpObject>("korvan42.chm", start + ".html");
        });
    }
    return *help;
}

HelpObject& HELPOBJECT() {
    static std::unique_ptr<HelpObject> help;
    if (!help) keepingFocus([] { help = std::make_unique<HelpObject>("zavo32.chm", "main.html"); });
    return *help;
}

void HERROR() { ui::messageBox(nullptr, "HTML-Hilfe ist nicht installiert          ", "Fehler", ui::mb::Ok); }

std::unique_ptr<ui::HelpLabel> makeHelpLabel(HelpObject& help, std::string_view topic) {
    HelpObject* object = &help;
    Value show(std::make_shared<const Callable>([object](std::span<const Value> args) {
        const Bytes page = args.empty() ? Bytes() : args[0].text();
        return Value(object->showHelpPage(page));
    }));
    return std::make_unique<ui::HelpLabel>(show, topic);
}

bool showDialogHelp(ui::Dialog* dialog) {
    ui::HelpLabel* label = dialog ? dialog->helpLink() : nullptr;
    if (!label || !label->helpObject.isCallable()) return IHELPOBJ().showHelpPage();
    const Value topic(label->topic);
    return (*label->helpObject.callable())(std::span<const Value>(&topic, 1)).logical();
}

}  // namespace korvan::controls
