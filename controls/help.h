#pragma once
// The help objects and the way programs are started from the program.
//
// A help object stands for one compiled HTML help file in the start folder (korvan42.chm for the
// program, zavo32.chm for two dialogs) and shows a page of it: with a help viewer for compiled HTML
// help when one is installed (at the page and anchor), else through the desktop (xdg-open). A
// dialog links its help with a HelpLabel whose help object is a callable showing the label's page;
// the help key (F1) in a dialog then shows it (showDialogHelp).
//
// Programs are started with an argument list, never through a shell. Tests replace the start with a
// hook and look at the program and arguments instead.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace korvan::ui {
class Dialog;
class HelpLabel;
}  // namespace korvan::ui

namespace korvan::controls {

// ---- Starting programs

// Starts a program detached with its arguments (no shell); false when it could not be started.
bool startProgram(const std::string& program, const std::vector<std::string>& args);
// Opens a link or file with the desktop's program for it (xdg-open); false when xdg-open is
// missing or ended with a failure (no program for the link, no such file).
bool openWithDesktop(const std::string& target);
// The full path of a program found in PATH, empty when there is none.
std::string findProgram(const std::string& name);

// While env().launch is set, startProgram and openWithDesktop call it instead of starting anything;
// while env().findProgram is set, findProgram asks it (tests).

// ---- Help objects

class HelpObject {
public:
    HelpObject(Bytes helpFile, Bytes startPage) : helpFile_(std::move(helpFile)), startPage_(std::move(startPage)) {}
    const Bytes& helpFile() const { return helpFile_; }
    const Bytes& startPage() const { return startPage_; }
    // Shows a page reference ("invent1.html#param"; empty: the start page). False when the help
    // file is missing from the start folder or no viewer could be started.
    bool showHelpPage(std::string_view reference = {}) const;

private:
    Bytes helpFile_;
    Bytes startPage_;
};

// The program's help object on korvan42.chm (start page _cHelp + ".html", "didavero.html" when
// _cHelp is not set), made on the first call; the input focus stays where it was.
HelpObject& IHELPOBJ();
// The second help object on zavo32.chm, start page "main.html".
HelpObject& HELPOBJECT();
// The message that the help cannot be shown.
void HERROR();

// A help label for a dialog: its help object shows `topic` on `help`. The caller keeps the label
// as long as the dialog links it.
std::unique_ptr<ui::HelpLabel> makeHelpLabel(HelpObject& help, std::string_view topic);
// The help key in a dialog: shows the page of the dialog's help link (the program's start page when
// the dialog has none). Answers whether a page was shown.
bool showDialogHelp(ui::Dialog* dialog);

}  // namespace korvan::controls
