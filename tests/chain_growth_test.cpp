#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CubeController.h"
#include "support/scene_support.h"

using morvane::testing::referenceBoxDraws;
using morvane::testing::TickScope;

namespace {

// The chains between two updates.
struct Checkpoint {
    int update;  // counted from 1, from the controller's first update
    std::size_t first, second;
    int clearCount;
};

bool allClearing(const CubeController::Chain& chain, bool clearing) {
    return std::all_of(chain.begin(), chain.end(), [&](const auto& box) { return box->clearing == clearing; });
}

// The oldest and newest boxes; the whole chain is checked at the checkpoints.
bool endsClearing(const CubeController::Chain& chain, bool clearing) {
    return chain.empty() || (chain.front()->clearing == clearing && chain.back()->clearing == clearing);
}

// Runs `updates` updates, checking the invariants that hold between any two of them and the
// given checkpoints.
void runTimeline(int growthMode, int updates, const std::vector<Checkpoint>& checkpoints) {
    CubeController controller(0, growthMode);
    auto next = checkpoints.begin();
    for (int n = 1; n <= updates; ++n) {
        controller.update();
        const std::size_t first = controller.firstChain.size();
        const std::size_t second = controller.secondChain.size();
        const std::size_t trailing = first > 501 ? first - 501 : 0;
        ASSERT_LE(first, 2000u) << "update " << n;
        ASSERT_EQ(second, growthMode == 0 ? std::min<std::size_t>(trailing, 499) : trailing) << "update " << n;
        ASSERT_GE(controller.clearCount, 0);
        ASSERT_LE(controller.clearCount, 110) << "update " << n;
        const bool dissolving = controller.clearCount > 0;
        ASSERT_TRUE(endsClearing(controller.firstChain, dissolving)) << "update " << n;
        ASSERT_TRUE(endsClearing(controller.secondChain, dissolving)) << "update " << n;
        if (next != checkpoints.end() && next->update == n) {
            EXPECT_TRUE(allClearing(controller.firstChain, dissolving)) << "update " << n;
            EXPECT_TRUE(allClearing(controller.secondChain, dissolving)) << "update " << n;
            EXPECT_EQ(first, next->first) << "update " << n;
            EXPECT_EQ(second, next->second) << "update " << n;
            EXPECT_EQ(controller.clearCount, next->clearCount) << "update " << n;
            ++next;
        }
    }
    EXPECT_EQ(next, checkpoints.end()) << "checkpoints out of order";
}

const std::vector<Checkpoint> kKeepTimeline = {
    {1, 2, 0, 0},          {500, 501, 0, 0},       {501, 502, 1, 0},
    {999, 1000, 499, 0},   {1000, 1001, 499, 0},   {1999, 2000, 499, 0},
    {2000, 2000, 499, 0},  {2111, 2000, 499, 0},   {3000, 2000, 499, 0},
};

const std::vector<Checkpoint> kCycleTimeline = {
    {1, 2, 0, 0},          {500, 501, 0, 0},       {501, 502, 1, 0},
    {999, 1000, 499, 0},   {1999, 2000, 1499, 0},  {2000, 2000, 1499, 1},
    {2109, 2000, 1499, 110}, {2110, 0, 0, 0},      {2111, 1, 0, 0},
    // Later cycles count 2111 updates: the first box comes one update after the emptying.
    {2110 + 502, 502, 1, 0}, {2110 + 2000, 2000, 1499, 0}, {2110 + 2001, 2000, 1499, 1},
    {4220, 2000, 1499, 110}, {4221, 0, 0, 0},      {4222, 1, 0, 0},
    {6331, 2000, 1499, 110}, {6332, 0, 0, 0},      {6333, 1, 0, 0},
};

}  // namespace

TEST(ChainGrowth, GrowthModeZeroGrowsTo2000And499AndKeepsThemForever) {
    runTimeline(0, 3000, kKeepTimeline);
}

TEST(ChainGrowth, EveryOtherModeEmptiesBothChainsEvery2111Updates) {
    for (int growthMode : {1, 4, -1}) {
        SCOPED_TRACE(growthMode);
        runTimeline(growthMode, 6333, kCycleTimeline);
    }
}

TEST(ChainGrowth, DissolveStartsWithTheFullChainsAndUpdatesEveryBoxOncePerUpdate) {
    CubeController controller(0, 2);
    for (int n = 1; n <= 1999; ++n) controller.update();
    const CubeClass* oldest = controller.firstChain.front().get();
    controller.update();  // the 2000th: every box told to clear, then updated once
    EXPECT_EQ(controller.firstChain.front().get(), oldest);
    for (const auto* chain : {&controller.firstChain, &controller.secondChain})
        for (const auto& box : *chain) ASSERT_EQ(box->scale, 0.99f);
    for (int n = 2001; n <= 2109; ++n) controller.update();
    // 110 shrinking updates leave nothing to see, yet every box is still there.
    for (const auto* chain : {&controller.firstChain, &controller.secondChain})
        for (const auto& box : *chain) ASSERT_EQ(box->scale, 0.0f);
}

TEST(ChainGrowth, GrowthModeZeroNeverClearsNorUpdatesItsBoxes) {
    CubeController controller(0, 0);
    // A box told to clear would drift and shrink if the controller updated it.
    controller.firstChain.front()->startClear();
    for (int n = 1; n <= 2200; ++n) controller.update();
    EXPECT_EQ(controller.firstChain.front()->scale, 1.0f);
    EXPECT_TRUE(std::all_of(controller.firstChain.begin() + 1, controller.firstChain.end(),
                            [](const auto& box) { return !box->clearing; }));
}

TEST(ChainGrowth, EmptyingKeepsTheChainsStorage) {
    CubeController controller(0, 3);
    for (int n = 1; n <= 2109; ++n) controller.update();
    const std::size_t firstCapacity = controller.firstChain.capacity();
    const std::size_t secondCapacity = controller.secondChain.capacity();
    const auto* firstStorage = controller.firstChain.data();
    controller.update();
    ASSERT_TRUE(controller.firstChain.empty());
    EXPECT_EQ(controller.firstChain.capacity(), firstCapacity);
    EXPECT_EQ(controller.secondChain.capacity(), secondCapacity);
    for (int n = 1; n <= 2000; ++n) controller.update();
    EXPECT_EQ(controller.firstChain.data(), firstStorage);  // the next cycle appends in place
}

// Each box reseeds as it is made; with a counting tick the seeds tell the order of making.
TEST(ChainGrowth, FirstChainsBoxIsMadeBeforeTheSecondChainsInOneUpdate) {
    TickScope ticks(5000, 1);
    CubeController controller(0, 1);  // its first box: tick 5000
    for (int n = 1; n <= 502; ++n) controller.update();
    // Updates 1 to 500 make one box each (ticks 5001 to 5500); update 501 makes the first
    // chain's 502nd box (5501), then the second chain's first (5502); update 502: 5503, 5504.
    ASSERT_EQ(controller.firstChain.size(), 503u);
    ASSERT_EQ(controller.secondChain.size(), 2u);
    EXPECT_EQ(controller.firstChain[501]->driftSpeed, referenceBoxDraws(5501).driftSpeed);
    EXPECT_EQ(controller.secondChain[0]->driftSpeed, referenceBoxDraws(5502).driftSpeed);
    EXPECT_EQ(controller.firstChain[502]->driftSpeed, referenceBoxDraws(5503).driftSpeed);
    EXPECT_EQ(controller.secondChain[1]->driftSpeed, referenceBoxDraws(5504).driftSpeed);
    EXPECT_EQ(ticks.reads(), 505);
}

// Every box reseeds as it is made, and nothing else reseeds: with a counting tick the reads
// count the boxes made, and each new box draws from the next tick in the order of making, the
// first chain's before the second's, through the emptying and the cycle after it.
TEST(ChainGrowth, EveryBoxMadeReseedsOnceInTheOrderMadeInEveryCycle) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 2}};  // growth mode, emptyings in 4222 updates
    for (const auto& [growthMode, emptyings] : cases) {
        SCOPED_TRACE(growthMode);
        constexpr std::uint64_t kFirstTick = 9000;
        TickScope ticks(kFirstTick, 1);
        CubeController controller(0, growthMode);
        std::uint64_t nextTick = kFirstTick + 1;  // the controller's own box read the first
        int emptied = 0;
        for (int n = 1; n <= 4222; ++n) {
            const std::size_t first = controller.firstChain.size(), second = controller.secondChain.size();
            controller.update();
            if (controller.firstChain.size() < first) {
                ++emptied;
                ASSERT_TRUE(controller.firstChain.empty() && controller.secondChain.empty()) << "update " << n;
            } else {
                if (controller.firstChain.size() > first) {
                    ASSERT_EQ(controller.firstChain.back()->driftSpeed, referenceBoxDraws(nextTick++).driftSpeed)
                        << "update " << n << ", first chain";
                }
                if (controller.secondChain.size() > second) {
                    ASSERT_EQ(controller.secondChain.back()->driftSpeed, referenceBoxDraws(nextTick++).driftSpeed)
                        << "update " << n << ", second chain";
                }
            }
            ASSERT_EQ(std::uint64_t(ticks.reads()), nextTick - kFirstTick) << "update " << n;
        }
        EXPECT_EQ(emptied, emptyings);
        // The second cycle has begun: the update after the second emptying made one box.
        EXPECT_EQ(controller.firstChain.size(), growthMode == 0 ? 2000u : 1u);
    }
}

// With the real counter, as the screen saver runs: boxes made back to back, one or two per update,
// each draw their own direction, so the chain turns every way; boxes that drew from one seed would
// all repeat one step and make a straight chain.
TEST(ChainGrowth, OnTheRealCounterTheBoxesMadeBackToBackTakeEveryDirection) {
    cinder::Rand::setTickCounter(nullptr);
    CubeController controller(0, 0);
    for (int n = 1; n <= 600; ++n) controller.update();
    ASSERT_EQ(controller.secondChain.size(), 100u);
    for (const auto* chain : {&controller.firstChain, &controller.secondChain}) {
        // A box's step tells its direction: +x, -y, -x or +y.
        std::set<std::pair<float, float>> steps;
        for (const auto& box : *chain) steps.insert({box->translation.x, box->translation.y});
        EXPECT_EQ(steps.size(), 4u) << (chain == &controller.firstChain ? "first" : "second") << " chain";
    }
}
