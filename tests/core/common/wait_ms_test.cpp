#include "common/wait_ms.h"

#include "common/stop_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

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

// The scale is read once per process, so each row runs in a process of its own (a death test's
// child, started anew from the test program with the environment set).
TEST(WaitMs, OnlyAScaleBetweenZeroAndOneShortensTheWaits)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    struct tCase
    {
        const char* pszScale; // nullptr: not set
        double dScale;        // what WaitScale() must give
    };
    const tCase cases[] = {{nullptr, 1.0}, {"0.2", 0.2},  {"0.05", 0.05}, {"1", 1.0}, {"2", 1.0},
                           {"0", 1.0},     {"-0.5", 1.0}, {"0.2x", 1.0},  {"", 1.0},  {"abc", 1.0}};
    for (const tCase& c : cases)
    {
        if (c.pszScale != nullptr)
            ::setenv("KX7L_WAIT_SCALE", c.pszScale, 1);
        else
            ::unsetenv("KX7L_WAIT_SCALE");
        // The child exits 0 when the scale is the one expected and a 400 ms wait lasts that part
        // of 400 ms (with room above for a busy machine, none below).
        EXPECT_EXIT(
            {
                const bool scaleRight = WaitScale() == c.dScale;
                const auto start = std::chrono::steady_clock::now();
                WaitMs(400);
                const auto took = std::chrono::steady_clock::now() - start;
                const auto least = std::chrono::microseconds(static_cast<long>(400'000 * c.dScale));
                std::exit(scaleRight && took >= least && took < least + std::chrono::milliseconds(300) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.pszScale != nullptr ? c.pszScale : "(not set)");
    }
    ::unsetenv("KX7L_WAIT_SCALE");
}

} // namespace
} // namespace kx7l
