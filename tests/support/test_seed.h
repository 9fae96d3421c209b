#pragma once
// The seed of a randomized test: new at every run, or given back through the environment to replay a
// failure. Every failure while it exists says how.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace morvane::testing {

inline constexpr char kSeedVariable[] = "MORVANE_TEST_SEED";

// The seed the variable's text gives: a decimal number that fits 32 bits, nothing else.
inline std::optional<std::uint32_t> parseSeed(std::string_view text) {
    std::uint32_t seed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return seed;
}

// One per randomized test, on the test's own thread, before anything is drawn from it.
class TestSeed {
public:
    TestSeed() : mSeed(chooseSeed()), mTrace(__FILE__, __LINE__, replayText(mSeed)) {}
    TestSeed(const TestSeed&) = delete;
    TestSeed& operator=(const TestSeed&) = delete;

    std::uint32_t value() const { return mSeed; }
    std::mt19937 generator() const { return std::mt19937(mSeed); }

    // "replay with MORVANE_TEST_SEED=1234 (--gtest_filter=Suite.Name)".
    static std::string replayText(std::uint32_t seed) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string text = "replay with " + std::string(kSeedVariable) + "=" + std::to_string(seed);
        if (test) text += std::string(" (--gtest_filter=") + test->test_suite_name() + "." + test->name() + ")";
        return text;
    }

private:
    static std::uint32_t chooseSeed() {
        const char* given = std::getenv(kSeedVariable);
        if (!given) return std::random_device{}();
        const auto seed = parseSeed(given);
        if (seed) return *seed;
        ADD_FAILURE() << kSeedVariable << "=\"" << given << "\" is not a seed (a decimal number below 2^32); "
                      << "a new one is drawn instead";
        return std::random_device{}();
    }

    std::uint32_t mSeed;
    ::testing::ScopedTrace mTrace;
};

}  // namespace morvane::testing
