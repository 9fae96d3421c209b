#include <cmath>
#include <random>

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
    // Outputs within half a float step of 2^32 convert to 2^32 itself.
    EXPECT_EQ(static_cast<float>(0xFFFFFFFFu) * 0x1p-32f, 1.0f);
    Rand::setTickCounter(nullptr);
    for (int i = 0; i < 1000; ++i) {
        const float f = Rand::nextFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
}
