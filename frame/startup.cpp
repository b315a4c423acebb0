// Start-up and end of the program: the globals, the single-copy lock, the application object's
// creation and initialisation, the quit question and the exit procedure.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "controls/help.h"
#include "controls/keyboard.h"
#include "domain/common/common.h"
#include "domain/settings/settings.h"
#include "env/environment.h"
#include "frame/commands.h"
#include "frame/didavero.h"
#include "frame/errorhandler.h"
#include "frame/frame.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace korvan::frame {

namespace fs = std::filesystem;

namespace {

int lockFd = -1;
fs::path lockPath;
int lockError = 0;  // errno of the last failed attempt to make the lock file; 0 when it was held

}  // namespace

// An advisory lock on the open file: another open of the file (another copy) cannot take it while
// this one lives, and it goes with the process, so a file left by a crash blocks nothing.
bool acquireSingleCopyLock(const fs::path& folder) {
    if (lockFd >= 0) return true;
    const fs::path file = folder / kLockFile;
    lockError = 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        lockError = errno;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd = fd;
    lockPath = file;
    return true;
}

void releaseSingleCopyLock() {
    if (lockFd < 0) return;
    std::error_code ec;
    fs::remove(lockPath, ec);
    ::close(lockFd);
    lockFd = -1;
}

bool holdsSingleCopyLock() { return lockFd >= 0; }

int singleCopyLockError() { return lockError; }

namespace {

// Why the lock file could not be made, for the user.
Bytes lockFileProblem(const fs::path& folder, int error) {
    std::string why;
    switch (error) {
    case EACCES:
    case EPERM: why = narrowUtf8(u8"Es fehlen die Schreibrechte für diesen Ordner."); break;
    case EROFS: why = narrowUtf8(u8"Der Ordner liegt auf einem schreibgeschützten Laufwerk."); break;
    case ENOSPC:
    case EDQUOT: why = "Das Laufwerk ist voll."; break;
    case EISDIR: why = "An ihrer Stelle steht ein Ordner gleichen Namens."; break;
    default: why = "Systemfehler " + std::to_string(error) + "."; break;
    }
    return utf8ToCp850(utf8Of("Didavero kann im Start-Ordner " + folder.string() + " nicht arbeiten:\r" + "die Datei " +
                              std::string(kLockFile) + " kann dort nicht angelegt werden. " + why +
                              "\r\rBitte Didavero aus einem Ordner mit Schreibrechten starten."));
}

}  // namespace

// Steps a kill or a power cut broke off in the last run are put in order before anything reads
// the files, and what a kill left of files written whole in the start folder goes
// (domain::settings::settleLastRun); the user is told which steps they were and what became of
// them. The records of the settled steps stay until the message was shown: a start ended before it
// tells them at the next start.
void settleLastRun(const fs::path& startFolder) {
    const Bytes text = domain::settings::settleLastRun(startFolder);
    if (!text.empty())
        ui::messageBox(nullptr, text, cp(u8"Didavero Start:"), ui::mb::Ok | ui::mb::IconWarning | ui::mb::Foreground);
    domain::settings::lastRunShown(startFolder);
}

bool editionFlag(std::string_view programPath) { return upper(programPath).find("KORVAN") != Bytes::npos; }

std::pair<int, int> windowSize(double resolution) {
    if (resolution == 2) return {1024, 768};
    if (resolution == 3) return {1152, 864};
    return {800, 600};
}

// Runs where nothing may ask or show any more (after the quit question, from the error handler's
// exit, at the process's end), so it is no command of the main loop.
void exitProcedure() { domain::common::commitAndCloseAll(); }

void defaultExitProgram(int code) {
    exitProcedure();
    std::exit(code);
}

void APPSYS(const fs::path& programPath) {
    MemvarStore& m = memvars();
    m.set("_version", Value());
    m.set("_PR_SOUNDS", Value());
    m.set("_L_QLM", Value());
    m.set("_INVLORT", Value());
    m.set("_VNAME", Value(Bytes()));
    m.set("_AppName", Value("Korvan42"));
    m.set("_cBuild", Value());
    m.set("cmonitor", Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})}));
    m.set("_L_QLM", Value(editionFlag(utf8ToCp850(programPath.u8string()))));
    m.set("_PR_SOUNDS", Value(true));
    if (!acquireSingleCopyLock(fs::current_path())) {
        // Another running copy holds the lock; any other failure is said as what it is.
        if (lockError == 0)
            ui::messageBox(nullptr, cp(u8"Didavero ist bereits aktiv !"), cp(u8"Didavero Info:"),
                           ui::mb::Ok | ui::mb::IconInformation | ui::mb::Foreground);
        else
            ui::messageBox(nullptr, lockFileProblem(fs::current_path(), lockError), cp(u8"Didavero Info:"),
                           ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
        (env().exitProgram ? env().exitProgram : defaultExitProgram)(0);
        return;
    }
    m.set("_version", Value("5.46"));
    settleLastRun(fs::current_path());
}

void DBESYS() {}

void MAIN() {
    aSortNames = Value::array({Value("Artikelnummer"), Value("Bezeichnung"), Value("Suchcode"), Value("Warengruppe"),
                               Value("Lagerort"), Value("Joker")});
    lbild = false;
    lSplashGone = false;
    if (!lStarted) {
        nSaveCount = 0;
        lStarted = true;
        static DIDAVERO app;
        theApp = &app;
        app.INIT();
    }
}

}  // namespace korvan::frame

namespace korvan {

DIDAVERO::DIDAVERO() {
    shell = this;
    // What the lower parts need of the parts above them or beside them.
    stocktake.above.SETMON = [this] { counting.SETMON(); };
    stocktake.above.openArticlePool = [this](bool lRebuild) { return pool.openArticlePool(lRebuild); };
    counting.hooks.FULLPICT = [this](Value cFile) { return pictures.FULLPICT(std::move(cFile)); };
    counting.hooks.OPEN = [this] { stocktake.OPEN(); };
}

Value DIDAVERO::APPQUIT(Value arg) {
    KORVAN_FRAME("DIDAVERO:APPQUIT");
    controls::DELKEY();
    int answer = ui::mb::IdNo;
    const bool given = !(arg.isNil() || (arg.isText() && arg.text().empty()));
    if (!given)
        answer =
            ui::messageBox(mainWindow.MDIALOG,
                           cp(u8"Zelvanor mit Datensicherung beenden [ Ja ] ?") + "\r\n" +
                               cp(u8"zurück zu Zelvanor mit [ Abbrechen ]"),
                           cp(u8"Programm Ende:"), ui::mb::YesNoCancel | ui::mb::IconQuestion | ui::mb::Foreground);
    if (answer != ui::mb::IdYes && answer != ui::mb::IdNo) return {};
    if (lbild) {
        if (pictureWindow.picdlg) pictureWindow.picdlg->destroy();
        pictureWindow.picdlg = nullptr;
        lbild = false;
    }
    // The backup runs while this copy still holds the start folder: only then is the lock given up.
    if (answer == ui::mb::IdYes) frame::commands().IDATASAVE(mainWindow.MDIALOG);
    frame::releaseSingleCopyLock();
    (env().exitProgram ? env().exitProgram : frame::defaultExitProgram)(0);
    return {};
}

void DIDAVERO::INITCLASS() {}

}  // namespace korvan
