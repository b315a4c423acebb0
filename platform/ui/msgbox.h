#pragma once
// Message boxes with the Windows style and answer codes, and file open / save-as dialogs. Both go
// through the test driver when one is active, so tests answer them and read back what was shown.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace korvan::ui {

class Window;

namespace mb {
// Buttons (style & 15).
inline constexpr int Ok = 0;
inline constexpr int OkCancel = 1;
inline constexpr int AbortRetryIgnore = 2;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int RetryCancel = 5;
// Icons.
inline constexpr int IconStop = 16;
inline constexpr int IconQuestion = 32;
inline constexpr int IconWarning = 48;
inline constexpr int IconInformation = 64;
// Default button.
inline constexpr int DefButton2 = 256;
inline constexpr int DefButton3 = 512;
// Keeps the box above every window (the toolkit shows it application-modal like the others).
inline constexpr int SystemModal = 4096;
// Brings the box to the foreground.
inline constexpr int Foreground = 65536;
// Shows the box on the default desktop only (this platform has one desktop: no effect).
inline constexpr int DefaultDesktopOnly = 131072;
// Answers.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdAbort = 3;
inline constexpr int IdRetry = 4;
inline constexpr int IdIgnore = 5;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
}  // namespace mb

// The answers a style's buttons give, in the order the buttons stand.
std::vector<int> messageBoxAnswers(int style);
// The answer of Esc and the close button: Cancel where the box has it, OK for a box with only OK,
// No for a yes/no question, 0 (no answer; the box stays) otherwise.
int messageBoxEscapeAnswer(int style);
// The answer the default button gives.
int messageBoxDefaultAnswer(int style);
// The answer a key gives in a box of the style, as the system's boxes take their keys: Enter the
// default button's, Esc the escape answer, a button's underlined letter (either case, also with
// Alt: J for "Ja", N for "Nein", A for the abort button's "Abbrechen", W for "Wiederholen", I for
// "Ignorieren"; "OK" and the cancel button's "Abbrechen" have none) that button's; 0 for every
// other key.
int messageBoxKeyAnswer(int style, int key);

// Shows a modal message box and answers the button's code (1..7). Texts are code page 850; CR or
// CR LF break lines. The box stands centred over its owner's window by its frame (on the desktop
// without an owner), in front of the window that asked for it: the modal window running when the
// owner is blocked by one, the owner's window, or without an owner the active window
// (frontWindowFor). So do the file dialogs below, centred over that window.
int messageBox(Window* owner, std::string_view text, std::string_view title, int style = mb::Ok);

// A file mask: a description and the patterns ("*.DBF", "*.*").
struct FileMask {
    Bytes description;
    std::vector<std::string> patterns;
};

struct FileDialogRequest {
    bool save = false;
    Bytes title;
    std::string folder;  // host path; empty: the working folder
    std::vector<FileMask> masks;
    std::string proposedName;  // file name shown at start
};

// Open and save-as dialogs; answer the chosen host path, nothing when cancelled. The working folder
// is the same afterwards.
std::optional<std::string> fileOpenDialog(Window* owner, const FileDialogRequest& req);
std::optional<std::string> fileSaveDialog(Window* owner, const FileDialogRequest& req);

}  // namespace korvan::ui
