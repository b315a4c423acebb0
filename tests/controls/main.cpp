// The controls' tests run with a QApplication (offscreen). The same program also serves as the
// second station of the lock tests: "--hold-lock TABLE RECNO" locks that record (0: the whole
// table), says "locked", waits for a line on its input, unlocks, says "released" and waits for the
// end of its input.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/table/workarea.h"

namespace {

int holdLock(const char* table, long recno) {
    if (!korvan::db::open(1, table)) {
        std::cout << "open failed" << std::endl;
        return 2;
    }
    korvan::db::Table& t = korvan::db::current();
    bool ok = false;
    if (recno > 0) {
        t.goTo(uint32_t(recno));
        ok = t.lockRecord();
    } else {
        ok = t.lockFile();
    }
    std::cout << (ok ? "locked" : "lock failed") << std::endl;
    std::string line;
    std::getline(std::cin, line);
    t.unlockAll();
    std::cout << "released" << std::endl;
    while (std::getline(std::cin, line)) {
    }
    korvan::db::closeAll();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--hold-lock") == 0) return holdLock(argv[2], std::atol(argv[3]));
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
