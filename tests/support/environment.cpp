// Every test program of the program folders links this: after each test the environment
// (env/environment.h) goes back to the program's own behaviour, so a replacement a test made - a
// recorded pause, a launcher that starts nothing, a dialog stood in for - never reaches the next
// test, however the test ended.
#include "env/environment.h"

#include <gtest/gtest.h>

namespace {

class EnvironmentReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { korvan::resetEnvironment(); }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentReset);
    return true;
}();

}  // namespace
