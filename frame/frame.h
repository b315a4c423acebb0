#pragma once
// The program frame: start-up and end, the single-copy lock, the main menu's holders and the main
// event loop's control. The application object's own operations (INIT, PSTART, HANDLEKEY, ...) are
// declared with the object in frame/didavero.h.

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/core/value.h"

namespace korvan {
class DIDAVERO;
}
namespace korvan::ui {
class Dialog;
struct Size;
class Static;
class Window;
class Menu;
class MenuBar;
}  // namespace korvan::ui

class QImage;

namespace korvan::frame {

// ---- Single-copy lock: the file zavoinv.hid in the start folder, held with an advisory lock for
// the whole run. Only a running copy blocks another: a file left behind by a crash does not.
inline constexpr std::string_view kLockFile = "zavoinv.hid";

// Takes the lock in the folder; false when another running copy holds it or the file cannot be
// made. The lock is the process's until releaseSingleCopyLock.
bool acquireSingleCopyLock(const std::filesystem::path& folder);
// Gives the lock up and deletes the file (nothing when the lock is not held).
void releaseSingleCopyLock();
bool holdsSingleCopyLock();
// errno of the last attempt that could not make the lock file (a folder without write rights, a
// read-only drive); 0 when the attempt failed only because another copy holds the lock.
int singleCopyLockError();

// ---- Start-up procedures, in the order main() runs them after the error handler.
// Declares the program's globals, sets the edition flag from the program's path and refuses a
// second copy (message "Didavero ist bereits aktiv !" and exitProgram(0)); then, holding the start
// folder, settles the steps the last run left cut off (settleLastRun).
void APPSYS(const std::filesystem::path& programPath);
// Shows in one message what domain::settings::settleLastRun() answers: the steps that a kill or a
// power cut broke off, put in order from the start folder's records (platform/core/stepsettling.h),
// and what became of each; nothing is shown when there were none. The temporaries a kill left in
// the start folder and its TEMP folder are gone then, unless a record is left.
void settleLastRun(const std::filesystem::path& startFolder);
// The table engine needs no set-up here; kept as the step it is.
void DBESYS();
// Fills the sort names, resets the picture and splash flags and creates the application object
// once (which builds the main window and runs the main loop). Returns when the object exists.
void MAIN();

// The edition flag for a program path: "KORVAN" anywhere in it, in any letter case.
bool editionFlag(std::string_view programPath);
// The main window's size for a value of _INVAUFLOES: 2 {1024, 768}, 3 {1152, 864}, else {800, 600}.
std::pair<int, int> windowSize(double resolution);

// ---- Ending. The process ends through env().exitProgram when it is set (tests replace it; it must
// not return to its caller: a replacement throws), else through defaultExitProgram.
void defaultExitProgram(int code);
// Commits and closes every open table (a commit that fails discards its change).
void exitProcedure();

// ---- Main window.
// The right status text (" Pfad  Lager = " + merchandise folder) of the main window now.
inline ui::Static* oxbp3 = nullptr;

// The application object's initialisation up to the main window's creation (without its contents).
void initApplication(DIDAVERO& app);
// Builds the main window's contents, opens the stocktaking file and the monitor; a rebuild first
// makes the main window anew (for the size in _INVAUFLOES).
void buildMainWindow(DIDAVERO& app, bool rebuild);
// The main window's drawing area without its menu bar, on which the build lays the controls out.
ui::Size mainAreaBeforeMenu(const ui::Dialog& main);
// Destroys the main window and the monitor and forgets their controls (the program itself never
// does this: it ends the process; tests do between cases).
void closeMainWindow(DIDAVERO& app);
// Registers the program's own pictures under their resource numbers (icons 110 and 120, the folder
// pictures 130 and 200, the picker triangle 2024); a number already registered keeps its picture.
void registerProgramImages();
// The start splash of the program (600 x 390), shown when the start folder has no zelvanor.qlm.
QImage splashImage();
// At the first build, before the stocktaking file is opened: when the settings file was found
// damaged, says so once and asks for the settings dialog, the defaults (saved) or the end. False
// when the program is to end.
bool offerSettingsAfterDamagedFile(DIDAVERO& app);

// Whether a key is a typed character of the quick search: codes 32 to 122, and the umlauts and the
// sharp s of code page 850 in either case.
bool isSearchCharacter(int key);

// ---- Main event loop.
// Runs one command of the main window (a key, a button, a menu item, a step of the start-up) as its
// one recovery point: an error that breaks the command off has been shown by the error handler, the
// command ends there, the main window takes keys and clicks again, and the caller goes on. Answers
// whether the command ran to its end.
bool runCommand(const std::function<void()>& command);
// Asks the main loop to rebuild the main window (for the size set in _INVAUFLOES) once the event it
// is handling is done.
void requestRebuild();
// Runs the main event loop; returns only when stopMainLoop was called (tests) .
void runMainLoop();
// Lets runMainLoop return after the event it is handling (tests).
void stopMainLoop();

}  // namespace korvan::frame
