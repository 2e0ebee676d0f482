#include "common/wait_ms.h"

#include "common/stop_request.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kx7l {
namespace {

TEST(WaitMs, WaitsAtLeastTheTimeAndRunsThePumpMeanwhile)
{
    int pumped = 0;
    SetWaitPump([&] { ++pumped; });
    const auto start = std::chrono::steady_clock::now();
    WaitMs(30);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    SetWaitPump({});
    EXPECT_GE(elapsed, std::chrono::milliseconds(30));
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
    EXPECT_GT(pumped, 5);
}

TEST(WaitMs, ZeroStillPumpsOnceAndAnEmptyPumpIsFine)
{
    int pumped = 0;
    SetWaitPump([&] { ++pumped; });
    WaitMs(0);
    EXPECT_EQ(pumped, 1);
    SetWaitPump({});
    WaitMs(1);
}

TEST(WaitMs, APumpMayWaitAgainInside)
{
    // A handler run by the pump can start a wait of its own, as a stop click does mid-search.
    int depth = 0, maxDepth = 0;
    SetWaitPump([&] {
        if (depth < 2)
        {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            WaitMs(1);
            --depth;
        }
    });
    WaitMs(5);
    SetWaitPump({});
    EXPECT_EQ(maxDepth, 2);
}

TEST(WaitMs, AStopRequestEndsAWaitAtOnceAndNothingMoreIsPumped)
{
    // The request comes from the pump, as a click on the window's close box does.
    int pumped = 0;
    SetWaitPump([&] {
        if (++pumped == 3)
            RequestStop();
    });
    const auto start = std::chrono::steady_clock::now();
    WaitMs(2000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(100));
    EXPECT_EQ(pumped, 3);
    WaitMs(2000); // a later wait of the ending operation does not wait either
    EXPECT_EQ(pumped, 3);
    EXPECT_TRUE(StopRequested());
    ClearStopRequest();
    SetWaitPump({});
    EXPECT_FALSE(StopRequested());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

} // namespace
} // namespace kx7l
