// Korvan42: stocktaking for retail shops. The program works in its start folder, the current
// folder when it starts, for the whole run.

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "frame/errorhandler.h"
#include "frame/frame.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    using namespace korvan;
    // Whatever way the process ends, the open tables are committed and closed.
    std::atexit([] { frame::exitProcedure(); });
    frame::exitProgram = [](int code) { std::exit(code); };

    frame::ERRORSYS();
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv[0]);
    frame::APPSYS(self);
    frame::DBESYS();
    frame::MAIN();
    return 0;
}
