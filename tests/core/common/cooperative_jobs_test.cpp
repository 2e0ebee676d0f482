#include "common/cooperative_jobs.h"

#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "settings/fast_search.h"
#include "tcp/bulk_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

namespace kx7l {
namespace {

using tClock = std::chrono::steady_clock;

// Jobs that each wait a while, recording how many ran at once, and per key.
struct tOverlap
{
    int iRunning = 0;
    int iMost = 0;
    std::map<std::string, int> running;
    std::map<std::string, int> most;
    std::vector<std::size_t> started;
    std::vector<std::size_t> finished;
};

void RunWaitingJobs(const std::vector<std::string>& keys, int maxJobs, tOverlap& o, unsigned waitMs = 20)
{
    RunCooperativeJobs(keys, maxJobs, [&](std::size_t i) {
        o.started.push_back(i);
        o.iMost = std::max(o.iMost, ++o.iRunning);
        o.most[keys[i]] = std::max(o.most[keys[i]], ++o.running[keys[i]]);
        // Deeper than one frame, so each job needs a stack of its own.
        std::array<char, 16 * 1024> scratch{};
        scratch[i % scratch.size()] = 1;
        WaitMs(waitMs);
        EXPECT_EQ(scratch[i % scratch.size()], 1);
        --o.iRunning;
        --o.running[keys[i]];
        o.finished.push_back(i);
    });
}

TEST(CooperativeJobs, RunSideBySideUpToTheLimitAndNeverTwoOfOneKey)
{
    struct tCase
    {
        std::vector<std::string> keys;
        int maxJobs;
        int expectMost;
        int expectMostUpTo; // when the machine decides how many overlap
    };
    const tCase cases[] = {
        {{"a", "b", "c", "d", "e", "f"}, 1, 1, 1},
        {{"a", "b", "c", "d", "e", "f"}, 4, 4, 4},
        {{"a", "b", "c"}, 16, 3, 3},
        // The second "a" waits for the first, and "c" behind it waits too: jobs start in order.
        // Once the first "a" ends both start, and "b", which waited as long, may not have been
        // resumed yet: two or three at once, never "c" beside the first "a" (the start order).
        {{"a", "b", "a", "c"}, 8, 2, 3},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.maxJobs);
        tOverlap o;
        const auto start = tClock::now();
        RunWaitingJobs(c.keys, c.maxJobs, o);
        const auto took = tClock::now() - start;
        EXPECT_GE(o.iMost, c.expectMost);
        EXPECT_LE(o.iMost, c.expectMostUpTo);
        for (const auto& [key, most] : o.most)
            EXPECT_EQ(most, 1) << key;
        EXPECT_EQ(o.finished.size(), c.keys.size());
        std::vector<std::size_t> inOrder(c.keys.size());
        for (std::size_t i = 0; i < inOrder.size(); ++i)
            inOrder[i] = i;
        EXPECT_EQ(o.started, inOrder);
        // Side by side for real: the waits overlapped rather than followed one another.
        if (c.expectMost > 1)
        {
            EXPECT_LT(took, std::chrono::milliseconds(20) * static_cast<long>(c.keys.size()));
        }
    }
}

TEST(CooperativeJobs, TheOuterPumpKeepsRunningAndIsPutBack)
{
    int outerCalls = 0;
    SetWaitPump([&] { ++outerCalls; });
    tOverlap o;
    RunWaitingJobs({"a", "b"}, 2, o, 10);
    EXPECT_GT(outerCalls, 0);
    const int before = outerCalls;
    WaitMs(0);
    EXPECT_EQ(outerCalls, before + 1); // the caller's pump is back
    SetWaitPump({});
}

TEST(CooperativeJobs, AThrowingJobLetsTheOthersEndAndIsThrownAfterwards)
{
    std::vector<std::size_t> finished;
    EXPECT_THROW(RunCooperativeJobs({"a", "b", "c"}, 3,
                                    [&](std::size_t i) {
                                        WaitMs(5);
                                        if (i == 1)
                                            throw std::runtime_error("job 1");
                                        WaitMs(5);
                                        finished.push_back(i);
                                    }),
                 std::runtime_error);
    std::ranges::sort(finished);
    EXPECT_EQ(finished, (std::vector<std::size_t>{0, 2}));
}

TEST(CooperativeJobs, AStopRequestStartsNoFurtherJob)
{
    std::vector<std::size_t> started;
    RunCooperativeJobs({"a", "b", "c", "d"}, 2, [&](std::size_t i) {
        started.push_back(i);
        if (i == 1)
            RequestStop();
        WaitMs(50);
    });
    ClearStopRequest();
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
}

TEST(BulkJobs, RowsHandledAreTheOnesTheLoopReaches)
{
    auto settings = [](std::vector<std::pair<std::string, bool>> rows, bool firstOnly) {
        tBulkSettings s;
        for (auto& [ip, selected] : rows)
            s.rows.push_back({ip, selected});
        s.bFirstOnly = firstOnly;
        return s;
    };
    using R = tSameAddressRule;
    struct tCase
    {
        tBulkSettings settings;
        tSameAddressRule eRule;
        std::vector<std::size_t> rows;
        std::vector<std::size_t> skipped;
    };
    const tCase cases[] = {
        {settings({{"a", true}, {"b", false}, {"c", true}}, false), R::HandleBoth, {0, 2}, {}},
        {settings({{"a", false}, {"b", true}, {"c", true}}, true), R::HandleBoth, {1}, {}},
        // The reset ends after a module whose next row holds the same address, selected or not.
        {settings({{"a", true}, {"b", true}, {"b", false}, {"c", true}}, false), R::Stop, {0, 1}, {}},
        // The factory reset handles both, one after the other.
        {settings({{"a", true}, {"a", true}, {"c", true}}, false), R::HandleBoth, {0, 1, 2}, {}},
        // Skipping, the reset leaves out each repeat right after a row and goes on.
        {settings({{"a", true}, {"a", true}, {"a", true}, {"c", true}, {"a", true}}, false),
         R::SkipNext,
         {0, 3, 4},
         {1, 2}},
        {settings({{"a", true}, {"b", true}, {"b", false}, {"c", true}}, false), R::SkipNext, {0, 1, 3}, {}},
        {settings({{"a", true}, {"a", true}, {"c", true}}, true), R::SkipNext, {0}, {}},
    };
    for (const tCase& c : cases)
    {
        std::vector<std::size_t> skipped;
        EXPECT_EQ(RowsToHandle(c.settings, c.eRule, &skipped), c.rows);
        EXPECT_EQ(skipped, c.skipped);
    }
}

// The one retry loop of the resets and the uploads: retries + 1 attempts at most, none after a
// success, and none started once the tool is ending.
TEST(BulkJobs, AttemptsEndAtSuccessTheRetryLimitOrAStop)
{
    struct tCase
    {
        int retries;
        int succeedAt; // the attempt that succeeds (from 1); 0: none does
        int stopAt;    // the attempt during which the tool starts ending; 0: never
        int attempts;
        bool success;
    };
    const tCase cases[] = {
        {0, 1, 0, 1, true},   {0, 0, 0, 1, false}, {2, 0, 0, 3, false}, {2, 2, 0, 2, true},
        {-1, 1, 0, 0, false}, {5, 0, 2, 2, false}, {5, 1, 1, 1, true},
    };
    for (const tCase& c : cases)
    {
        int made = 0;
        const tModuleOutcome outcome = AttemptModule(c.retries, [&] {
            ++made;
            if (made == c.stopAt)
                RequestStop();
            tTcpResult result;
            if (made != c.succeedAt)
                result.eFailure = tTcpFailure::ReplyTimedOut;
            return result;
        });
        ClearStopRequest();
        EXPECT_EQ(made, c.attempts) << c.retries << " " << c.succeedAt << " " << c.stopAt;
        EXPECT_EQ(outcome.iAttempts, c.attempts);
        EXPECT_EQ(outcome.bSuccess, c.success);
        if (c.attempts > 0)
        {
            EXPECT_EQ(outcome.failure.Ok(), c.success) << "the last attempt's result is kept";
        }
    }
}

TEST(FastSearchSetting, IsOffUnlessStoredOn)
{
    tMemorySettingsStore store;
    EXPECT_FALSE(LoadFastSearch(store));
    SaveFastSearch(store, true);
    EXPECT_EQ(store.Read(kTcpFastSearchKey), "true");
    EXPECT_TRUE(LoadFastSearch(store));
    store.Write(kTcpFastSearchKey, "yes please");
    EXPECT_FALSE(LoadFastSearch(store));
}

} // namespace
} // namespace kx7l
