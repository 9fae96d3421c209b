// The test support's promises that tests rely on: the seed of the randomized tests, given back through the
// environment, replays their random moments, and each of their failures says how to give it; an Xvfb a
// test kills outright leaves nothing behind.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "support/program_support.h"
#include "support/test_seed.h"

#include <sys/socket.h>
#include <sys/un.h>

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

// Whether a server listens on that socket file.
bool answers(const fs::path& socketFile) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketFile.c_str(), sizeof address.sun_path - 1);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

TEST(XvfbFixture, AServerEndedBySignalLeavesNoSocketFileBehind) {
    const auto binary = findXvfb();
    if (!binary) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    // As the server-loss tests end their servers: a crash, and an administrator.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        Xvfb xvfb(*binary);
        const fs::path socketFile = Xvfb::socketPath(xvfb.name().substr(1));
        ASSERT_TRUE(answers(socketFile)) << socketFile << " is not the server's socket";
        xvfb.killServer(signal);
        // Unless another server has taken the display number since: the file is then its own.
        EXPECT_TRUE(!fs::exists(socketFile) || answers(socketFile)) << socketFile << " left behind";
    }
}

}  // namespace
