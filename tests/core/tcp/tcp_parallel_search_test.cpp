#include "tcp/tcp_parallel_search.h"

#include "common/wait_ms.h"
#include "sim/sim_process.h"
#include "support/recording_dialogs.h"
#include "tcp/tcp_channel.h"
#include "tcp_test_page.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <dirent.h>
#include <functional>

namespace kx7l {
namespace {

using test::Contains;
using test::Loopback;
using test::SimArgs;
using test::tSimProcess;
using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// Ports 24101..24119 belong to this file. Every search runs in the typed-segment mode on
// 127.0.0.0/24 or on an explicit list of loopback addresses.
const tLocalAddressSource kLoopbackPc = [] { return std::vector<std::uint32_t>{0x7F000001}; };

// What a user and a script see of one search.
struct tSearchSeen
{
    std::vector<std::string> rows; // every column of every row, in list order
    std::vector<std::string> refused;
    std::vector<std::string> unreadable;
    std::vector<std::string> boxes;
    std::vector<std::string> log;
    unsigned count = 0;
};

std::string RowText(const tModuleRowTexts& r)
{
    std::string text;
    for (const std::string& cell : r.Cells())
        text += "|" + cell;
    return text + "|";
}

tSearchSeen Search(std::uint16_t port, const std::vector<std::string>& simArgs, const tSubnetSearchOptions& options)
{
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(port, simArgs));
    EXPECT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(port);
    const tSubnetSearchOutcome outcome = SubnetSearchClick(state, page, kLoopbackPc, options);
    tSearchSeen seen;
    for (std::size_t i : page.rows)
        seen.rows.push_back(RowText(ModuleRowTexts((*state.g_sTcpModules)[i], i)));
    seen.refused = outcome.refusedCredentials;
    seen.unreadable = outcome.unreadable;
    seen.boxes = dialogs.Texts();
    seen.log = page.log;
    seen.count = state.g_uiTcpModuleCount;
    EXPECT_FALSE(state.g_bSearching);
    EXPECT_EQ(page.caption, "搜  索");
    return seen;
}

// The highest "peak-connections" count kx7l-sim reported.
std::size_t PeakConnections(tSimProcess& sim)
{
    std::size_t peak = 0;
    for (const std::string& line : sim.Lines(50ms))
    {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == "peak-connections")
            peak = std::max(peak, event["count"].get<std::size_t>());
    }
    return peak;
}

std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

TEST(ParallelSearch, GivesTheSameTableOutcomeAndSummaryAsTheWalk)
{
    // Modules at .1, .2, .128 and .254; .50 refuses; .60 answers late (within the reply wait);
    // .70 drops the first connection and answers the next; .80 refuses the credentials; .90 drops
    // every connection and is given up after two retries.
    const std::vector<std::string> modules{"--tcp", Loopback(1),   "--tcp",   Loopback(2),
                                           "--tcp", Loopback(128), "--tcp",   Loopback(254),
                                           "--tcp", Loopback(50),  "--fault", Loopback(50) + "=refuse",
                                           "--tcp", Loopback(60),  "--fault", Loopback(60) + "=late:30",
                                           "--tcp", Loopback(70),  "--fault", Loopback(70) + "=close:1",
                                           "--tcp", Loopback(80),  "--fault", Loopback(80) + "=status:1",
                                           "--tcp", Loopback(90),  "--fault", Loopback(90) + "=close"};
    tSubnetSearchOptions walk;
    walk.iMaxRetries = 2;
    tSubnetSearchOptions fast = walk;
    fast.iInFlight = 64;

    const auto walkStart = tClock::now();
    const tSearchSeen walked = Search(24101, modules, walk);
    const auto walkTook = tClock::now() - walkStart;
    const auto fastStart = tClock::now();
    const tSearchSeen fastSeen = Search(24102, modules, fast);
    const auto fastTook = tClock::now() - fastStart;
    std::printf("127.0.0.0/24: the walk %lld ms, the fast search %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(walkTook).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(fastTook).count()));

    ASSERT_EQ(walked.count, 6u);
    EXPECT_EQ(fastSeen.count, walked.count);
    EXPECT_EQ(fastSeen.rows, walked.rows);
    EXPECT_NE(walked.rows.at(0).find("|" + Loopback(1) + "|"), std::string::npos);
    EXPECT_NE(walked.rows.at(5).find("|" + Loopback(254) + "|"), std::string::npos);
    EXPECT_EQ(fastSeen.refused, (std::vector<std::string>{Loopback(80)}));
    EXPECT_EQ(fastSeen.refused, walked.refused);
    EXPECT_EQ(fastSeen.unreadable, (std::vector<std::string>{Loopback(90)}));
    EXPECT_EQ(fastSeen.unreadable, walked.unreadable);
    EXPECT_EQ(walked.boxes, std::vector<std::string>{"搜索到 6 个模块。"});
    EXPECT_EQ(fastSeen.boxes, walked.boxes);

    // The lines the walk logs for each address are logged too, whatever their order.
    for (const std::string& line : walked.log)
        EXPECT_TRUE(Contains(fastSeen.log, line)) << line;
    EXPECT_EQ(fastSeen.log.front(), ParallelSearchStartText(256, 64));
    EXPECT_EQ(fastSeen.log.back(), kSearchDoneLog);
}

TEST(ParallelSearch, NeverHoldsMoreConnectionsThanAskedFor)
{
    struct tCase
    {
        int inFlight;
        std::uint16_t port;
    };
    for (const tCase c : {tCase{1, 24103}, tCase{8, 24104}})
    {
        SCOPED_TRACE(c.inFlight);
        test::tRecordingDialogs dialogs;
        // Sixty modules whose replies take a while, so probes overlap as much as they are let.
        std::vector<std::string> args{"--count", "60", "--first", Loopback(1)};
        for (int n = 1; n <= 60; ++n)
            args.insert(args.end(), {"--fault", Loopback(n) + "=late:15"});
        tSimProcess sim(SimArgs(c.port, args));
        ASSERT_TRUE(sim.IsReady());
        tAppState state;
        auto page = test::LoopbackPage(c.port);
        tSubnetSearchOptions options;
        options.iInFlight = c.inFlight;
        SubnetSearchClick(state, page, kLoopbackPc, options);
        EXPECT_EQ(state.g_uiTcpModuleCount, 60u);
        const std::size_t peak = PeakConnections(sim);
        EXPECT_LE(peak, static_cast<std::size_t>(c.inFlight));
        // The bound is reached, not merely respected by probing one address at a time.
        EXPECT_EQ(peak, static_cast<std::size_t>(c.inFlight));
    }
}

TEST(ParallelSearch, StopClosesEverySocketAtOnceAndKeepsTheModulesFound)
{
    test::tRecordingDialogs dialogs;
    // .1 to .5 answer at once; .6 answers only after three seconds.
    tSimProcess sim(SimArgs(24105, {"--count", "6", "--first", Loopback(1), "--fault", Loopback(6) + "=late:3000"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(24105);
    page.boxes[tTcpBox::Edit57] = "999"; // a reply wait of about two seconds
    tSubnetSearchOptions options;
    options.iInFlight = 16;
    const std::size_t descriptorsBefore = OpenDescriptors();

    tClock::time_point clicked{};
    SetWaitPump([&] {
        if (state.g_bSearching && clicked == tClock::time_point{} && Contains(page.log, "KX7L-520网络模块-5") &&
            sim.WaitForLine("\"connection\",\"address\":\"" + Loopback(6) + "\"", 0ms))
        {
            clicked = tClock::now();
            SubnetSearchClick(state, page, kLoopbackPc, options);
        }
    });
    SubnetSearchClick(state, page, kLoopbackPc, options);
    SetWaitPump({});
    const auto stopTook = tClock::now() - clicked;

    ASSERT_NE(clicked, tClock::time_point{});
    EXPECT_LT(stopTook, 500ms); // not held up by .6's reply, due seconds later
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    ASSERT_EQ(state.g_uiTcpModuleCount, 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[i], i).sIp, Loopback(static_cast<int>(i) + 1));
    EXPECT_EQ(page.rows.size(), 5u);
    EXPECT_EQ(page.log.back(), kSearchDoneLog);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 5 个模块。"});
    EXPECT_FALSE(state.g_bSearching);
    // The module sees the connection go when the search stops, not when its reply is due.
    EXPECT_TRUE(sim.WaitForLine("\"closed\",\"address\":\"" + Loopback(6) + "\"", 1000ms));
}

TEST(ParallelSearch, AListedTwiceSegmentListsItsModulesTwiceWithoutProbingAnAddressTwiceAtOnce)
{
    test::tRecordingDialogs dialogs;
    // .3 answers late, so the second pass over the segment reaches it while the first still waits.
    tSimProcess sim(SimArgs(24106, {"--tcp", Loopback(3), "--fault", Loopback(3) + "=late:60"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(24106);
    page.checks[tTcpCheck::CheckBox11] = false; // the PC's segments: two addresses in 127.0.0.0/24
    tSubnetSearchOptions options;
    options.iInFlight = 256;
    SubnetSearchClick(
        state, page,
        [] {
            return std::vector<std::uint32_t>{0x7F000001, 0x7F000002};
        },
        options);

    ASSERT_EQ(state.g_uiTcpModuleCount, 2u);
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[0], 0).sIp, Loopback(3));
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[1], 1).sIp, Loopback(3));
    EXPECT_EQ(PeakConnections(sim), 1u) << [&] {
        std::string all;
        for (const auto& l : sim.Lines())
            all += l + "\n";
        return all;
    }();
}

TEST(ParallelSearch, AnExplicitAddressListIsProbedInItsOrder)
{
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(24107, {"--tcp", "127.0.2.7", "--tcp", "127.0.1.9", "--tcp", "127.0.1.200"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(24107);
    tSubnetSearchOptions options;
    options.iInFlight = 32;
    options.addresses = SegmentAddresses(0x7F000200); // 127.0.2.0/24 first
    for (std::uint32_t a : SegmentAddresses(0x7F000100))
        options.addresses.push_back(a);
    SubnetSearchClick(state, page, kLoopbackPc, options);

    ASSERT_EQ(state.g_uiTcpModuleCount, 3u);
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[0], 0).sIp, "127.0.2.7");
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[1], 1).sIp, "127.0.1.9");
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[2], 2).sIp, "127.0.1.200");
    EXPECT_EQ(page.log.front(), ParallelSearchStartText(512, 32));
    EXPECT_TRUE(Contains(page.log, "/512 个地址，同时探测 32 个")); // a progress line half-way
}

} // namespace
} // namespace kx7l
