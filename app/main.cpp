// Korvan42: stocktaking for retail shops. The program works in its start folder, the current
// folder when it starts, for the whole run.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "env/environment.h"
#include "frame/errorhandler.h"
#include "frame/frame.h"
#include "platform/os/memory.h"
#include "platform/print/pagecompression.h"
#include "platform/ui/captionfit.h"
#include "platform/ui/translations.h"

int main(int argc, char** argv) {
    korvan::os::shareOneAllocationPool();
    korvan::ui::germanLocaleBeforeStart();
    QApplication application(argc, argv);
    using namespace korvan;
    ui::loadQtTranslations();
    ui::installCaptionFitting();
    // The PDF writer packs its pages fast only while zlib's callers reach the program's own
    // deflateInit_ (app/pagecompression.cpp); without it lists still print, only slower.
    if (!print::FastPageCompression::inForce())
        std::fprintf(stderr,
                     "korvan42: PDF pages are packed at zlib's default level: the program's "
                     "deflateInit_ is not the one zlib's callers reach\n");
    // Every end of the program (the quit question, a second copy, a fatal error) commits and closes
    // the open tables and leaves at once: the windows go with the process, they are not torn down
    // one by one after the window system's own state is gone.
    env().exitProgram = [](int code) {
        frame::exitProcedure();
        std::fflush(nullptr);
        std::_Exit(code);
    };
    std::atexit([] { frame::exitProcedure(); });

    frame::ERRORSYS();
    frame::errorEnvironment().exitProgram = env().exitProgram;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv[0]);
    frame::APPSYS(self);
    frame::DBESYS();
    frame::MAIN();
    return 0;
}
