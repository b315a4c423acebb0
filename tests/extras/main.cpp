// The edit controls' tests run with a QApplication (offscreen). After each test the extras'
// environment goes back to the routines' own behaviour, as the program's environment does
// (tests/support/environment.cpp).

#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "extras/environment.h"

namespace {

class ExtrasEnvironmentReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { korvan::extras::resetExtrasEnvironment(); }
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ExtrasEnvironmentReset);
    return RUN_ALL_TESTS();
}
