#pragma once
// The program information dialog and the contact actions of the help menu: IABOUTBOX shows the
// program's name, version and build stamp and a tree of facts about the computer, the program and
// its folders; MAIL opens the mail program with a prepared support request; QLM2DE opens the local
// web page qlm_de.html. Mail link and page open through the desktop (xdg-open) with an argument
// list, never through a shell.
//
// The build stamp comes from the 22-byte trailer that the build appends to the program file after
// linking ("####" + year "." day of year + day "." month "." year, see cmake/buildstamp.cmake).

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"
#include "platform/ui/window.h"

namespace korvan::frame {

// The support mail address of MAIL.
inline constexpr std::string_view kSupportMail = "support@zavosoft.de";

// The build stamp: characters 5 to 10 of the file's last 20 bytes read as text (a zero byte ends
// the text): "14.188" for the trailer "####2014.18807.07.2014". Empty when unreadable.
Bytes GETVERS(const std::filesystem::path& file);
Bytes GETVERS();

// The position centring a window of `size` in `ref`, cut towards zero (no offset).
ui::Point CENTERPOS(ui::Size size, ui::Size ref);
// Moves the window by the offset.
void CHANGEPOS(ui::Window& window, ui::Point offset);

// What the dialog's tree shows about the computer and the program.
struct SystemFacts {
    Bytes osText;          // name and version of the operating system
    double memoryKb = 0;   // the machine's main memory
    double programKb = 0;  // memory the program occupies
    Bytes runtimeText;     // version text of the run-time libraries
    Bytes currentFolder;   // the working folder (the start folder)
};
SystemFacts systemFacts();

// The tree's three nodes with their lines, from the facts and the globals and settings.
std::vector<std::pair<Bytes, std::vector<Bytes>>> aboutTree(const SystemFacts& facts);

// Shows the dialog modally over the owner; returns when it is closed. Sets _cBuild.
void IABOUTBOX(ui::Window* owner);

// The mail link of the support request: the firm name (_INVNAME without trailing blanks) goes into
// the subject percent-encoded as UTF-8, so blanks, "&", "|" and umlauts stay one argument.
std::string mailLink(std::string_view firmCp850);
void MAIL();
void QLM2DE();

}  // namespace korvan::frame
