#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "env/environment.h"

using namespace korvan;
using std::chrono::milliseconds;

// A replacement lasts as long as its Override; nested ones give back what was there before each.
TEST(Environment, AnOverrideGivesBackWhatItReplacedWhenItEnds) {
    std::vector<int> seen;
    ASSERT_FALSE(env().lockPassPause);
    {
        Override outer(&Environment::lockPassPause, [&](milliseconds ms) { seen.push_back(int(ms.count())); });
        env().lockPassPause(milliseconds(1));
        {
            Override inner(&Environment::lockPassPause, [&](milliseconds ms) { seen.push_back(-int(ms.count())); });
            env().lockPassPause(milliseconds(2));
        }
        env().lockPassPause(milliseconds(3));
    }
    EXPECT_FALSE(env().lockPassPause);
    EXPECT_EQ(seen, (std::vector<int>{1, -2, 3}));
}

// What a test sets by hand is gone after the reset the test programs run after every test.
TEST(Environment, TheResetEmptiesEveryEntry) {
    env().endProgram = [] {};
    env().launch = [](const std::string&, const std::vector<std::string>&) { return true; };
    env().errors.exitProgram = [](int) {};
    resetEnvironment();
    EXPECT_FALSE(env().endProgram);
    EXPECT_FALSE(env().launch);
    EXPECT_FALSE(env().errors.exitProgram);
}
