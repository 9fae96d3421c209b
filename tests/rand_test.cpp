#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "cinder/Rand.h"

using cinder::Rand;

namespace {

std::uint64_t fixedTick() { return 0x1234567890ABCDEFull; }

class RandTest : public ::testing::Test {
protected:
    void SetUp() override { Rand::setTickCounter(&fixedTick); }
    void TearDown() override { Rand::setTickCounter(nullptr); }
};

}  // namespace

TEST_F(RandTest, RandomizeSeedsWithTheLow32BitsOfTheTick) {
    Rand::randomize();
    std::mt19937 reference(0x90ABCDEFu);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Rand::sBase(), reference());
}

TEST_F(RandTest, DrawsMatchTheStandardGenerator) {
    Rand::randomize();
    std::mt19937 reference(0x90ABCDEFu);
    EXPECT_EQ(Rand::nextInt(8), static_cast<std::int32_t>(reference() % 8u));
    EXPECT_EQ(Rand::nextInt(5), static_cast<std::int32_t>(reference() % 5u));
    EXPECT_EQ(Rand::nextFloat(), static_cast<float>(reference()) * 0x1p-32f);
    const float draw = static_cast<float>(reference()) * 0x1p-32f;
    EXPECT_EQ(Rand::nextFloat(100.0f, 380.0f), draw * (380.0f - 100.0f) + 100.0f);
}

TEST_F(RandTest, NextIntOfNonPositiveIsZero) {
    EXPECT_EQ(Rand::nextInt(0), 0);
    EXPECT_EQ(Rand::nextInt(-3), 0);
}

TEST(RandFloat, LargestOutputsRoundToExactlyOne) {
    // A seed whose fifth output is at least 0xFFFFFF80, within half a float step of 2^32: the fifth
    // draw is exactly 1, its neighbours stay below it.
    constexpr std::uint32_t kSeedWithFifthDrawOne = 23499617;
    std::mt19937 reference(kSeedWithFifthDrawOne);
    reference.discard(4);
    ASSERT_GE(reference(), 0xFFFFFF80u);
    Rand::sBase.seed(kSeedWithFifthDrawOne);
    for (int i = 0; i < 4; ++i) EXPECT_LT(Rand::nextFloat(), 1.0f) << i;
    EXPECT_EQ(Rand::nextFloat(), 1.0f);
    Rand::sBase.seed(kSeedWithFifthDrawOne);
    Rand::sBase.discard(4);
    EXPECT_EQ(Rand::nextFloat(100.0f, 380.0f), 380.0f);
}

// The real counter, as the screen saver reseeds from it: boxes made in one update are microseconds
// apart, and each must start a sequence of its own.
TEST(RealTicks, ReseedsMicrosecondsApartStartDifferentSequences) {
    Rand::setTickCounter(nullptr);
    std::uint64_t previousTick = Rand::ticks();
    Rand::randomize();
    std::uint32_t previousOutput = Rand::sBase();
    for (int reseed = 1; reseed <= 20; ++reseed) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        const std::uint64_t tick = Rand::ticks();
        EXPECT_GT(tick, previousTick) << "the counter runs forward, reseed " << reseed;
        EXPECT_NE(static_cast<std::uint32_t>(tick), static_cast<std::uint32_t>(previousTick))
            << "the seed changes, reseed " << reseed;
        Rand::randomize();
        const std::uint32_t output = Rand::sBase();
        EXPECT_NE(output, previousOutput) << "reseed " << reseed;
        previousTick = tick;
        previousOutput = output;
    }
}
