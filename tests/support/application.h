#pragma once
// The QApplication the widgets need, for the test programs whose main makes none: made once, by the
// first fixture that asks, offscreen unless the environment names a platform.

#include <stdlib.h>

#include <QApplication>
#include <cstdlib>
#include <string>

namespace korvan::testing {

inline void ensureApplication(const char* programName) {
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static std::string name = programName;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    new QApplication(argc, argv);
}

}  // namespace korvan::testing
