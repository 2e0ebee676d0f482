#include "tcp/tcp_parallel_search.h"

#include "common/wait_ms.h"
#include "sim/sim_process.h"
#include "support/recording_dialogs.h"
#include "support/test_net.h"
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
using test::SimArgs;
using test::tSimProcess;
using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// Every search runs in the typed-segment mode on the test's own segment or on an explicit list of
// addresses in blocks of the test's own.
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

// A search of `net`'s segment on its port `portIndex`.
tSearchSeen Search(const test::tTestNet& net, int portIndex, std::vector<std::string> simArgs,
                   const tSubnetSearchOptions& options)
{
    test::tRecordingDialogs dialogs;
    simArgs.insert(simArgs.begin(), {"--port", net.PortText(portIndex)});
    tSimProcess sim(simArgs);
    EXPECT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    page.usPort = net.Port(portIndex);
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
    test::tTestNet net;
    // Modules at .1, .2, .128 and .254; .50 refuses; .60 answers late (within the reply wait);
    // .70 drops the first connection and answers the next; .80 refuses the credentials; .90 drops
    // every connection and is given up after two retries.
    const std::vector<std::string> modules{"--tcp", net.Address(1),   "--tcp",   net.Address(2),
                                           "--tcp", net.Address(128), "--tcp",   net.Address(254),
                                           "--tcp", net.Address(50),  "--fault", net.Address(50) + "=refuse",
                                           "--tcp", net.Address(60),  "--fault", net.Address(60) + "=late:30",
                                           "--tcp", net.Address(70),  "--fault", net.Address(70) + "=close:1",
                                           "--tcp", net.Address(80),  "--fault", net.Address(80) + "=status:1",
                                           "--tcp", net.Address(90),  "--fault", net.Address(90) + "=close"};
    tSubnetSearchOptions walk;
    walk.iMaxRetries = 2;
    tSubnetSearchOptions fast = walk;
    fast.iInFlight = 64;

    const auto walkStart = tClock::now();
    const tSearchSeen walked = Search(net, 0, modules, walk);
    const auto walkTook = tClock::now() - walkStart;
    const auto fastStart = tClock::now();
    const tSearchSeen fastSeen = Search(net, 1, modules, fast);
    const auto fastTook = tClock::now() - fastStart;
    std::printf("%s: the walk %lld ms, the fast search %lld ms\n", net.Range().c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(walkTook).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(fastTook).count()));

    ASSERT_EQ(walked.count, 6u);
    EXPECT_EQ(fastSeen.count, walked.count);
    EXPECT_EQ(fastSeen.rows, walked.rows);
    EXPECT_NE(walked.rows.at(0).find("|" + net.Address(1) + "|"), std::string::npos);
    EXPECT_NE(walked.rows.at(5).find("|" + net.Address(254) + "|"), std::string::npos);
    EXPECT_EQ(fastSeen.refused, (std::vector<std::string>{net.Address(80)}));
    EXPECT_EQ(fastSeen.refused, walked.refused);
    EXPECT_EQ(fastSeen.unreadable, (std::vector<std::string>{net.Address(90)}));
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
    test::tTestNet net;
    struct tCase
    {
        int inFlight;
        int portIndex;
    };
    for (const tCase c : {tCase{1, 0}, tCase{8, 1}})
    {
        SCOPED_TRACE(c.inFlight);
        test::tRecordingDialogs dialogs;
        // Sixty modules whose replies take a while, so probes overlap as much as they are let.
        std::vector<std::string> args{"--count", "60", "--first", net.Address(1)};
        for (int n = 1; n <= 60; ++n)
            args.insert(args.end(), {"--fault", net.Address(n) + "=late:15"});
        args.insert(args.begin(), {"--port", net.PortText(c.portIndex)});
        tSimProcess sim(args);
        ASSERT_TRUE(sim.IsReady());
        tAppState state;
        auto page = test::LoopbackPage(net);
        page.usPort = net.Port(c.portIndex);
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
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    // .1 to .5 answer at once; .6 answers only after three seconds.
    tSimProcess sim(
        SimArgs(net, {"--count", "6", "--first", net.Address(1), "--fault", net.Address(6) + "=late:3000"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    page.boxes[tTcpBox::Edit57] = "999"; // a reply wait of about two seconds
    tSubnetSearchOptions options;
    options.iInFlight = 16;
    const std::size_t descriptorsBefore = OpenDescriptors();

    tClock::time_point clicked{};
    SetWaitPump([&] {
        if (state.g_bSearching && clicked == tClock::time_point{} && Contains(page.log, "KX7L-520网络模块-5") &&
            sim.WaitForLine("\"connection\",\"address\":\"" + net.Address(6) + "\"", 0ms))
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
        EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[i], i).sIp, net.Address(static_cast<int>(i) + 1));
    EXPECT_EQ(page.rows.size(), 5u);
    EXPECT_EQ(page.log.back(), kSearchDoneLog);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 5 个模块。"});
    EXPECT_FALSE(state.g_bSearching);
    // The module sees the connection go when the search stops, not when its reply is due.
    EXPECT_TRUE(sim.WaitForLine("\"closed\",\"address\":\"" + net.Address(6) + "\"", 1000ms));
}

TEST(ParallelSearch, AListedTwiceSegmentListsItsModulesTwiceWithoutProbingAnAddressTwiceAtOnce)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    // .3 answers late, so the second pass over the segment reaches it while the first still waits.
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(3), "--fault", net.Address(3) + "=late:60"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    page.checks[tTcpCheck::CheckBox11] = false; // the PC's segments: two addresses in the test's block
    tSubnetSearchOptions options;
    options.iInFlight = 256;
    SubnetSearchClick(
        state, page,
        [&net] {
            return std::vector<std::uint32_t>{net.Value(1), net.Value(2)};
        },
        options);

    ASSERT_EQ(state.g_uiTcpModuleCount, 2u);
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[0], 0).sIp, net.Address(3));
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[1], 1).sIp, net.Address(3));
    EXPECT_EQ(PeakConnections(sim), 1u) << [&] {
        std::string all;
        for (const auto& l : sim.Lines())
            all += l + "\n";
        return all;
    }();
}

TEST(ParallelSearch, AnExplicitAddressListIsProbedInItsOrder)
{
    test::tTestNet net;
    test::tTestNet second; // listed first
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", second.Address(7), "--tcp", net.Address(9), "--tcp", net.Address(200)}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    tSubnetSearchOptions options;
    options.iInFlight = 32;
    options.addresses = SegmentAddresses(second.Value(1));
    for (std::uint32_t a : SegmentAddresses(net.Value(1)))
        options.addresses.push_back(a);
    SubnetSearchClick(state, page, kLoopbackPc, options);

    ASSERT_EQ(state.g_uiTcpModuleCount, 3u);
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[0], 0).sIp, second.Address(7));
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[1], 1).sIp, net.Address(9));
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[2], 2).sIp, net.Address(200));
    EXPECT_EQ(page.log.front(), ParallelSearchStartText(512, 32));
    EXPECT_TRUE(Contains(page.log, "/512 个地址，同时探测 32 个")); // a progress line half-way
}

} // namespace
} // namespace kx7l
