// The seed of the randomized tests: given back through the environment, it replays their random moments,
// and each of their failures says how to give it.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "support/test_seed.h"

namespace {

using namespace morvane::testing;

// Sets the variable for the test's span, and puts back what was there.
class SeedVariable {
public:
    explicit SeedVariable(const char* value) {
        if (const char* old = std::getenv(kSeedVariable)) mOld = old;
        setenv(kSeedVariable, value, 1);
    }
    ~SeedVariable() {
        if (mOld)
            setenv(kSeedVariable, mOld->c_str(), 1);
        else
            unsetenv(kSeedVariable);
    }

private:
    std::optional<std::string> mOld;
};

TEST(TestSeed, AGivenSeedReplaysTheSameDraws) {
    SeedVariable given("3141592653");
    TestSeed seed;
    EXPECT_EQ(seed.value(), 3141592653u);
    std::mt19937 reference(3141592653u);
    auto generator = seed.generator();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(generator(), reference());
}

TEST(TestSeed, EveryFailureWhileItExistsSaysHowToReplayIt) {
    SeedVariable given("1234");
    EXPECT_NONFATAL_FAILURE(
        {
            TestSeed seed;
            ADD_FAILURE() << "a planted failure";
        },
        "replay with MORVANE_TEST_SEED=1234 (--gtest_filter=TestSeed.EveryFailureWhileItExistsSaysHowToReplayIt)");
}

TEST(TestSeed, WithoutTheVariableEachRunDrawsItsOwn) {
    unsetenv(kSeedVariable);
    // Two fresh seeds agree by chance once in 2^32 times; five in a row never do.
    bool differ = false;
    for (int i = 0; i < 5 && !differ; ++i) differ = TestSeed().value() != TestSeed().value();
    EXPECT_TRUE(differ);
}

TEST(TestSeed, OnlyADecimalNumberOf32BitsIsASeed) {
    EXPECT_EQ(parseSeed("0"), 0u);
    EXPECT_EQ(parseSeed("4294967295"), 4294967295u);
    for (const char* bad : {"", "4294967296", "-1", "12x", " 12", "0x10", "1e3"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseSeed(bad), std::nullopt);
    }
    SeedVariable given("12x");
    EXPECT_NONFATAL_FAILURE({ TestSeed seed; }, "MORVANE_TEST_SEED=\"12x\" is not a seed");
}

}  // namespace
