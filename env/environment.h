#pragma once
// What the tests and the shell put in place of the program's own behaviour, in one object: the
// pauses, the dialogs one part of the program opens of another, the launcher of outside programs,
// the program's end, the observers the tests watch, the main window's answers to the settings
// dialog and what the error handler asks of the world. Every entry is empty unless replaced; empty
// means the program's own behaviour, which the place that asks carries out itself.
//
// Replace an entry with Override: it puts the entry back when it goes out of scope. The test
// programs also put the whole environment back after every test (tests/support/environment.cpp),
// so no replacement outlives the test that made it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace korvan::ui {
class Dialog;
class Static;
class Window;
}  // namespace korvan::ui

// The environment lies below every window folder of the program and names none of them: what a hook needs
// to hand over is declared here, as plain data or in platform types.
namespace korvan {

// What Environment::lockWait is told after every pass of a lock's waiting loop (controls/locks.cpp):
// the waiting dialog, its message line and the number of the pass.
struct LockWait {
    ui::Dialog* dialog;
    ui::Static* message;
    int pass;
};

// What the error handler (frame/errorhandler.cpp) needs from the world around it; an empty entry is
// the handler's own, filled in when it looks.
struct ErrorEnvironment {
    // A modal message box: text (UTF-8, lines separated by "\r"), title, Windows button code and
    // style (icon + flags); answers the Windows answer code.
    std::function<int(const std::u8string& text, const std::u8string& title, int buttons, int style)> messageBox;
    // Ends the program with the given exit code after its ordinary end processing; must not return.
    std::function<void(int code)> exitProgram;
    // The start folder (where the log goes).
    std::function<std::filesystem::path()> startFolder;
    // Record number of the current work area (0 when none is in use).
    std::function<long()> currentRecNo;
    // The database layer's last error: code (0 = none) and message (UTF-8).
    std::function<std::pair<int, std::string>()> databaseLastError;
    // Facts for the log's head.
    std::function<std::string()> programPath;
    std::function<std::string()> runtimeVersion;  // "<version>.<build>"
    std::function<std::string()> systemName;
    std::function<std::string()> dateAndTime;  // "dd.mm.yyyy hh:mm:ss"
};

struct Environment {
    using Pause = std::function<void(std::chrono::milliseconds)>;

    // ---- Pauses (the program sleeps; tests count them instead).
    Pause lockPassPause;  // a pass of the lock waiting loop (controls/locks.cpp)

    // ---- Outside programs (controls/help.cpp): starting one, and finding one on the PATH.
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> launch;
    std::function<std::string(const std::string& name)> findProgram;

    // ---- The program's end and its file.
    // Ends the process with the code after the exit procedure; must not return (a test's throws).
    std::function<void(int code)> exitProgram;
    // The immediate end of program::QUITNOW (the tests record the request instead).
    std::function<void()> endProgram;
    // The program file whose trailer gives the build stamp (frame/about.cpp).
    std::function<std::filesystem::path()> programFile;

    // ---- Dialogs one part opens of another, replaced by the tests to see what is asked for.
    std::function<void()> settingsDialog;                                        // program::INVPARS
    std::function<void(bool lExport)> exchangeDialog;                            // exchange::INVEXPO
    std::function<Bytes(const Bytes& folder, const Bytes& name)> pictureImport;  // the viewer's import
    std::function<Bytes(const Bytes& cFile)> pictureViewer;                      // the pool search's Alt+B
    std::function<void()> extendedSearch;  // the pool search's F6 (the search open: IGHSEEK::active())
    std::function<void()> poolUpdate;      // pool::IUPDATE
    std::function<void(ui::Window* oParent)> evaluationSettings;  // evaluation::INFPARS

    // ---- Observers (tests and diagnostics).
    std::function<void(const LockWait&)> lockWait;  // after every pass of a lock wait

    // ---- The main window's answers to the settings dialog, set by the shell while it runs.
    std::function<void(std::string_view cp850)> statusLineText;  // the status line's merchandise folder
    std::function<void(std::string_view cp850)> poolTableName;   // the pool table's name changed

    // ---- The error handler's view of the world (message box, end, folders, facts for its log).
    ErrorEnvironment errors;
};

// The environment in force.
Environment& env();
// Puts every entry back to empty (the program's own behaviour).
void resetEnvironment();

// Replaces one entry of the environment for the lifetime of the object:
//   Override pause(&Environment::lockPassPause, [&](auto) { ++pauses; });
template <class Entry>
class Override {
public:
    template <class Replacement>
    Override(Entry Environment::*entry, Replacement&& replacement)
        : entry_(entry), previous_(std::exchange(env().*entry, Entry(std::forward<Replacement>(replacement)))) {}
    ~Override() { env().*entry_ = std::move(previous_); }
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

private:
    Entry Environment::*entry_;
    Entry previous_;
};
template <class Entry, class Replacement>
Override(Entry Environment::*, Replacement&&) -> Override<Entry>;

}  // namespace korvan
