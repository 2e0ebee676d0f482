/*
 * Drives the subnet search against virtual modules on the test's own loopback blocks. It checks
 * what the search lists, logs, leaves in the address boxes and reports in dialogs. Each test
 * starts tSimProcess modules, some with faults, builds a page with LoopbackPage and calls
 * SubnetSearchClick, which runs the whole walk before it returns. Stops come from a process-wide
 * wait pump that runs inside the search's waits: it either clicks again, as a user's second click
 * does, or raises the global stop request. Helpers at the end also cover the summary texts and the
 * selection of local interface addresses.
 */
#include "tcp/subnet_search.h"

#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "sim/sim_process.h"
#include "support/padded.h"
#include "support/recording_dialogs.h"
#include "support/test_net.h"
#include "tcp/local_addresses.h"
#include "tcp/tcp_channel.h"
#include "tcp_test_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace kx7l {
namespace {

using test::Contains;
using test::SimArgs;
using test::tSimProcess;
using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// The search is always given a loopback "PC address" and runs in the typed-segment or locked mode
// on the test's own segment, so it never walks a real interface's segment.
const tLocalAddressSource kLoopbackPc = [] { return std::vector<std::uint32_t>{0x7F000001}; };

// Host n of the block as the search log pads it; n may be 0 or 255, which the walk probes too.
std::string AddressText(const test::tTestNet& net, int n)
{
    // The search log pads each address to 22 characters before the module name or " timeout".
    // Matching lines therefore has to use the same padding.
    return test::Padded(net.Segment() + "." + std::to_string(n), 22);
}

// Stops the search the way a second click on Button1 does, from inside a wait, once `when` holds.
struct tStopClick
{
    // Takes the state and page by reference. The object must be declared after them so that its
    // destructor clears the pump before they are gone.
    tStopClick(tAppState& state, tPlainTcpPage& page, std::function<bool()> when)
    {
        SetWaitPump([&state, &page, when] {
            // Clicks only while a search runs, because a click with no search running would start
            // a new one.
            if (state.g_bSearching && when())
                SubnetSearchClick(state, page, kLoopbackPc);
        });
    }
    ~tStopClick() { SetWaitPump({}); }
};

TEST(SubnetSearch, ATypedSegmentFindsExactlyTheVirtualModulesInAddressOrder)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(200), "--count", "2", "--first", net.Address(10), "--fault",
                                  net.Address(11) + "=refuse"}));
    ASSERT_TRUE(sim.IsReady());
    // Three answering modules: .10, .12 in one process and .200; .11 refuses.
    tSimProcess more(SimArgs(net, {"--tcp", net.Address(12)}));
    ASSERT_TRUE(more.IsReady());

    tAppState state;
    auto page = test::LoopbackPage(net);
    state.g_uiTcpModuleCount = 7; // from an earlier search
    const auto start = tClock::now();
    SubnetSearchClick(state, page, kLoopbackPc);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start);
    // Prints the walk time so that slow runs show up in the output; nothing asserts on it.
    std::printf("typed-segment search of %s with 3 modules: %lld ms\n", net.Range().c_str(),
                static_cast<long long>(took.count()));

    ASSERT_EQ(state.g_uiTcpModuleCount, 3u);
    EXPECT_EQ(page.rows, (std::vector<std::size_t>{0, 1, 2}));
    const int found[] = {10, 12, 200};
    for (std::size_t i = 0; i < 3; ++i)
    {
        // ModuleRowTexts numbers rows from 1. Index i gives item text i+1, for example index 0
        // gives "1".
        const tModuleRowTexts row = ModuleRowTexts((*state.g_sTcpModules)[i], i);
        EXPECT_EQ(row.sItem, std::to_string(i + 1));
        EXPECT_EQ(row.sIp, net.Address(found[i]));
        EXPECT_EQ(row.sName, "KX7L-520网络模块-" + std::to_string(found[i]));
        EXPECT_EQ(row.sIpMethod, "STATIC");
        EXPECT_EQ(row.sMac, test::SimMac(net.Address(found[i])));
        // The pass prefix is the host number, a dot and a space, padded to 5 characters. For
        // example, 10 gives "10.  " and 200 gives "200. ".
        const std::string prefix = PadRight(std::to_string(found[i]) + ". ", 5) + "IP地址: ";
        EXPECT_TRUE(Contains(page.log, prefix + AddressText(net, found[i]) + row.sName)) << found[i];
    }
    // The slot after the last module found holds no record, so nothing beyond the count is filled
    // in.
    EXPECT_EQ((*state.g_sTcpModules)[3].sParameters.ulStaticIP.Get(), 0u);
    // Two refused attempts each for the other addresses, and the end of the walk.
    EXPECT_TRUE(Contains(page.log, AddressText(net, 11) + " timeout"));
    EXPECT_TRUE(Contains(page.log, AddressText(net, 255) + " timeout"));
    EXPECT_EQ(page.log.back(), kSearchDoneLog);
    // After a full walk the boxes show the last host probed, 255, and the test block's three
    // segment numbers.
    EXPECT_EQ(page.boxes[tTcpBox::Edit55], "255");
    const auto segment = net.SegmentNumbers();
    EXPECT_EQ(page.boxes[tTcpBox::Edit52], segment[0]);
    EXPECT_EQ(page.boxes[tTcpBox::Edit53], segment[1]);
    EXPECT_EQ(page.boxes[tTcpBox::Edit54], segment[2]);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 3 个模块。"});
    EXPECT_EQ(dialogs.shown.back().eIcon, tMessageIcon::Information);
    EXPECT_FALSE(state.g_bSearching);
    EXPECT_EQ(page.caption, "搜  索");
}

TEST(SubnetSearch, StoppingMidWayEndsAfterTheCurrentAddressWithTheSummary)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(3), "--tcp", net.Address(9)}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    std::vector<std::string> captions;
    // The hook records the button caption each time a line is logged. The first caption seen
    // therefore shows the button while the search runs.
    page.onLog = [&](const std::string&) { captions.push_back(page.caption); };
    {
        // The stop fires once the walk reaches .5. The module at .3 has been found by then, and
        // the one at .9 is never reached.
        tStopClick stop(state, page, [&] { return page.boxes[tTcpBox::Edit55] == "5"; });
        SubnetSearchClick(state, page, kLoopbackPc);
    }
    EXPECT_EQ(captions.front(), "停止搜索");
    EXPECT_EQ(state.g_uiTcpModuleCount, 1u);
    EXPECT_TRUE(Contains(page.log, AddressText(net, 5) + " timeout")); // the address being probed is finished
    EXPECT_FALSE(Contains(page.log, AddressText(net, 6)));
    EXPECT_EQ(page.log.back(), kSearchDoneLog);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 1 个模块。"});
    EXPECT_FALSE(state.g_bSearching);
    EXPECT_EQ(page.caption, "搜  索");
}

TEST(SubnetSearch, WrongCredentialsAreLoggedAndNothingIsListed)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(1), "--password", "secret"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    // The attempt count typed as 1 is raised to 2, and the box is written back with the raised
    // value.
    page.boxes[tTcpBox::Edit58] = "1"; // raised to the search's least of two attempts
    // Stops at .2, right after the module at .1 has refused the credentials.
    tStopClick stop(state, page, [&] { return page.boxes[tTcpBox::Edit55] == "2"; });
    // A machine without a usable interface still walks the segment it was given.
    SubnetSearchClick(state, page, [] { return std::vector<std::uint32_t>{}; });

    EXPECT_EQ(page.boxes[tTcpBox::Edit58], "2");
    EXPECT_TRUE(Contains(page.log, "1.   IP地址: " + AddressText(net, 1) + "  用户名或密码错误！"));
    EXPECT_EQ(state.g_uiTcpModuleCount, 0u);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 0 个模块。"});
}

TEST(SubnetSearch, AModuleThatDropsTheConnectionIsProbedAgainInTheNextPass)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    // The module at .2 drops connections under its fault. The test expects exactly two retry
    // lines, and the module is still listed.
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(2), "--fault", net.Address(2) + "=close:2"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    tStopClick stop(state, page, [&] { return page.boxes[tTcpBox::Edit55] == "4"; });
    SubnetSearchClick(state, page, kLoopbackPc);

    const std::string retry = "2.   IP地址: " + AddressText(net, 2) + "  接收数据时连接出现异常,重试！";
    int retries = 0;
    for (const auto& line : page.log)
        retries += line == retry;
    EXPECT_EQ(retries, 2);
    ASSERT_EQ(state.g_uiTcpModuleCount, 1u);
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[0], 0).sIp, net.Address(2));
    EXPECT_TRUE(Contains(page.log, AddressText(net, 3) + " timeout"));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 1 个模块。"});
}

TEST(SubnetSearch, PiecesCompleteAndATooLargeLengthEndsInTheReplyTimeout)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(1), "--tcp", net.Address(2), "--tcp", net.Address(3), "--fault",
                                  net.Address(1) + "=pieces:1:0", "--fault", net.Address(2) + "=length:600", "--fault",
                                  net.Address(3) + "=pieces:136:5"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    // A 60 ms reply timeout keeps the oversized-length case at .2 short. That case ends in the
    // read timeout dialog, while the split replies at .1 and .3 still complete.
    auto page = test::LoopbackPage(net, "50", "60");
    tStopClick stop(state, page, [&] { return page.boxes[tTcpBox::Edit55] == "4"; });
    SubnetSearchClick(state, page, kLoopbackPc);

    ASSERT_EQ(state.g_uiTcpModuleCount, 2u);
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[0], 0).sIp, net.Address(1));
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[1], 1).sIp, net.Address(3));
    const auto boxes = dialogs.Texts();
    ASSERT_EQ(boxes.size(), 2u);
    // The timeout is reported in a dialog of its own with an error icon, ahead of the summary.
    EXPECT_EQ(boxes[0], AddressText(net, 2) + "  读模块参数超时！");
    EXPECT_EQ(dialogs.shown[0].eIcon, tMessageIcon::Error);
    EXPECT_EQ(boxes[1], "搜索到 2 个模块。");
}

TEST(SubnetSearch, LockedProbesTheSameAddress256Times)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(77)}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    // With CheckBox11 off and CheckBox9 on, the search probes the single address in the boxes, 256
    // times over. Each answer becomes a row of its own.
    page.checks[tTcpCheck::CheckBox11] = false;
    page.checks[tTcpCheck::CheckBox9] = true;
    page.boxes[tTcpBox::Edit55] = "77";
    SubnetSearchClick(state, page, kLoopbackPc);

    EXPECT_EQ(state.g_uiTcpModuleCount, 256u);
    EXPECT_EQ(page.rows.size(), 256u);
    EXPECT_EQ(page.boxes[tTcpBox::Edit55], "77"); // the boxes are left alone
    // Passes are numbered from 0, so the last of the 256 is "255. ".
    EXPECT_TRUE(Contains(page.log, "255. IP地址: " + AddressText(net, 77) + "KX7L-520网络模块-77"));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 256 个模块。"});
}

TEST(SubnetSearch, LockedConnectFailuresAreLoggedWithThePassPrefix)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tAppState state;
    auto page = test::LoopbackPage(net);
    page.checks[tTcpCheck::CheckBox11] = false;
    page.checks[tTcpCheck::CheckBox9] = true;
    page.boxes[tTcpBox::Edit55] = "78"; // nothing listens there
    // Stops after two log lines. Both passes against an address with nothing listening log the
    // same connect-timeout text, each with pass prefix 0.
    tStopClick stop(state, page, [&] { return page.log.size() >= 2; });
    SubnetSearchClick(state, page, kLoopbackPc);
    EXPECT_EQ(page.log.at(0), "0.   IP地址: " + AddressText(net, 78) + "------------------连接超时");
    EXPECT_EQ(page.log.at(1), page.log.at(0));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 0 个模块。"});
}

// Every address the search probed, as its log lines name them: a refused or unanswered address
// logs " timeout" (or the locked search's "连接超时"), any other probe starts with its pass prefix.
std::vector<std::string> ProbedAddresses(const std::vector<std::string>& log)
{
    // Gets each address from a log line. With "IP地址: " the address follows the label; without it
    // the line starts with the padded address. Either way it runs up to the next space, or to the
    // end if there is none. Text without a dot, such as a summary line, is dropped. For example,
    // "1.   IP地址: a.b.c.1<padding>name" gives "a.b.c.1".
    std::vector<std::string> probed;
    for (const std::string& line : log)
    {
        const std::size_t ip = line.find("IP地址: ");
        // The label's size is taken in bytes, as find counts bytes, so the UTF-8 characters line
        // up.
        const std::size_t from = ip == std::string::npos ? 0 : ip + std::string("IP地址: ").size();
        const std::size_t end = line.find(' ', from);
        const std::string address = line.substr(from, end - from);
        if (address.find('.') != std::string::npos)
            probed.push_back(address);
    }
    return probed;
}

TEST(SubnetSearch, WhatTheWalkProbesIsTakenWhenItStarts)
{
    test::tTestNet net;
    // A second block gives the test a segment that is different from net's but still on loopback.
    test::tTestNet elsewhere;
    // Mid-search the boxes get the address another module stores (as a click on its row does),
    // and the mode boxes are flipped. That address is in another block of the test's own, so even a
    // walk that followed it would stay on loopback; it must not follow it at all.
    struct tCase
    {
        const char* pName;
        bool bLocked;
    };
    for (const tCase c : {tCase{"typed segment", false}, tCase{"locked address", true}})
    {
        SCOPED_TRACE(c.pName);
        test::tRecordingDialogs dialogs;
        tSimProcess sim(SimArgs(net, {"--count", "3", "--first", net.Address(40)}));
        ASSERT_TRUE(sim.IsReady());
        tAppState state;
        auto page = test::LoopbackPage(net);
        if (c.bLocked)
        {
            page.checks[tTcpCheck::CheckBox11] = false;
            page.checks[tTcpCheck::CheckBox9] = true;
            page.boxes[tTcpBox::Edit55] = "41";
        }
        bool clicked = false;
        // The stop click once enough has been seen, so the test need not walk all 256 passes.
        const tWaitPump click = [&] {
            // The rewrite waits for a first find, or for a second one in locked mode. This makes
            // sure the walk is already under way when the boxes change.
            if (!clicked && (c.bLocked ? state.g_uiTcpModuleCount >= 2 : state.g_uiTcpModuleCount >= 1))
            {
                clicked = true;
                const auto other = elsewhere.SegmentNumbers();
                page.boxes[tTcpBox::Edit52] = other[0];
                page.boxes[tTcpBox::Edit53] = other[1];
                page.boxes[tTcpBox::Edit54] = other[2];
                // Writes into the boxes the way a click on a row does, and flips both mode
                // checkboxes. A walk that reread the page would then change its segment, host or
                // mode.
                page.boxes[tTcpBox::Edit55] = "41";
                page.checks[tTcpCheck::CheckBox11] = !page.checks[tTcpCheck::CheckBox11];
                page.checks[tTcpCheck::CheckBox9] = !page.checks[tTcpCheck::CheckBox9];
            }
            // (A walk that went astray is stopped too, so the test fails without walking for minutes.)
            const bool enough =
                (c.bLocked ? state.g_uiTcpModuleCount >= 5 : state.g_uiTcpModuleCount >= 3) || page.log.size() > 200;
            // Only a running search is stopped. Once the search has ended, another click here
            // would start a new one.
            if (enough && state.g_bSearching)
                SubnetSearchClick(state, page, kLoopbackPc);
        };
        SetWaitPump(click);
        SubnetSearchClick(state, page, kLoopbackPc);
        SetWaitPump({});

        ASSERT_TRUE(clicked);
        const auto probed = ProbedAddresses(page.log);
        ASSERT_FALSE(probed.empty());
        for (const std::string& address : probed)
            EXPECT_EQ(address.rfind(net.Segment() + ".", 0), 0u) << address;
        if (c.bLocked)
        {
            for (const std::string& address : probed)
                EXPECT_EQ(address, net.Address(41));
            EXPECT_EQ(state.g_uiTcpModuleCount, static_cast<unsigned>(page.rows.size()));
            // A locked search stopped early has a count between 0 and 256. Its summary is
            // therefore built by SearchSummaryText rather than taken as a fixed text.
            EXPECT_EQ(dialogs.Texts().back(), SearchSummaryText(state.g_uiTcpModuleCount, true));
        }
        else
        {
            EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 3 个模块。"});
            // Host .42 is the middle of the three modules starting at .40, and it is logged with
            // its pass prefix.
            EXPECT_TRUE(Contains(page.log, "42.  IP地址: " + AddressText(net, 42) + "KX7L-520网络模块-42"));
        }
        // The boxes show what was probed last, not what was written into them.
        const auto segment = net.SegmentNumbers();
        EXPECT_EQ(page.boxes[tTcpBox::Edit52], segment[0]);
        EXPECT_EQ(page.boxes[tTcpBox::Edit53], segment[1]);
        EXPECT_EQ(page.boxes[tTcpBox::Edit54], segment[2]);
    }
}

TEST(SubnetSearch, AReplyTooShortForARecordIsLoggedAndNothingIsListed)
{
    test::tTestNet net;
    // The three complete with status 0 where they have a status at all; none carries a record.
    test::tRecordingDialogs dialogs;
    // Modules .1 to .3 reply with 2, 8 and 543 bytes, all short of the 544 a record needs. Only .4
    // replies in full.
    tSimProcess sim(SimArgs(net, {"--count", "4", "--first", net.Address(1), "--fault", net.Address(1) + "=length:2",
                                  "--fault", net.Address(2) + "=length:8", "--fault", net.Address(3) + "=length:543"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    tStopClick stop(state, page, [&] { return page.boxes[tTcpBox::Edit55] == "6"; });
    const tSubnetSearchOutcome outcome = SubnetSearchClick(state, page, kLoopbackPc);

    ASSERT_EQ(state.g_uiTcpModuleCount, 1u);
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[0], 0).sIp, net.Address(4));
    EXPECT_EQ(page.rows, std::vector<std::size_t>{0});
    // The slot after the one listed module holds no record, so a short reply filled nothing in.
    EXPECT_EQ((*state.g_sTcpModules)[1].sParameters.ulStaticIP.Get(), 0u);
    const int lengths[] = {2, 8, 543};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Contains(page.log, PadRight(std::to_string(i + 1) + ". ", 5) +
                                           "IP地址: " + AddressText(net, i + 1) +
                                           ShortReplyText(static_cast<std::size_t>(lengths[i]), 544)))
            << lengths[i];
    // The outcome lists the short-reply addresses as unreadable and in walk order, while the
    // credentials list stays empty.
    EXPECT_EQ(outcome.unreadable, (std::vector<std::string>{net.Address(1), net.Address(2), net.Address(3)}));
    EXPECT_TRUE(outcome.refusedCredentials.empty());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 1 个模块。"});
}

TEST(SubnetSearch, ARetryLimitGivesUpAnAddressWithALineAndGoesOn)
{
    test::tTestNet net;
    // .2 drops every connection before answering, .5 has credentials of its own; .7 is a module.
    test::tRecordingDialogs dialogs;
    tSimProcess sim(
        SimArgs(net, {"--tcp", net.Address(2), "--tcp", net.Address(7), "--fault", net.Address(2) + "=close"}));
    ASSERT_TRUE(sim.IsReady());
    tSimProcess other(SimArgs(net, {"--tcp", net.Address(5), "--password", "secret"}));
    ASSERT_TRUE(other.IsReady());
    tAppState state;
    auto page = test::LoopbackPage(net);
    // (Also stopped should .2 be retried without end, so the test fails instead of hanging.)
    tStopClick stop(state, page, [&] { return page.boxes[tTcpBox::Edit55] == "9" || page.log.size() > 300; });
    tSubnetSearchOptions options;
    // With a limit of 3, the log holds three retry lines for .2 and then one give-up line naming
    // that count, after which the walk goes on.
    options.iMaxRetries = 3;
    const tSubnetSearchOutcome outcome = SubnetSearchClick(state, page, kLoopbackPc, options);

    const std::string prefix = "2.   IP地址: " + AddressText(net, 2);
    std::vector<std::string> aboutTwo;
    for (const auto& line : page.log)
        if (line.rfind(prefix, 0) == 0)
            aboutTwo.push_back(line);
    std::vector<std::string> expected(3, prefix + kSearchRetryLog);
    expected.push_back(prefix + "  接收数据时连接出现异常,已重试3次,放弃该地址！");
    EXPECT_EQ(aboutTwo, expected);
    ASSERT_EQ(state.g_uiTcpModuleCount, 1u);
    EXPECT_EQ(ModuleRowTexts((*state.g_sTcpModules)[0], 0).sIp, net.Address(7));
    EXPECT_EQ(outcome.unreadable, std::vector<std::string>{net.Address(2)});
    // The module at .5 has a password of its own, so it lands in refusedCredentials rather than
    // among the unreadable addresses.
    EXPECT_EQ(outcome.refusedCredentials, std::vector<std::string>{net.Address(5)});
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索到 1 个模块。"});
}

TEST(SubnetSearch, AStopRequestEndsTheSearchAtOnceWithoutItsSummary)
{
    test::tTestNet net;
    // .3 answers late, so the request lands while the search waits for it.
    test::tRecordingDialogs dialogs;
    tSimProcess sim(
        SimArgs(net, {"--tcp", net.Address(1), "--tcp", net.Address(3), "--fault", net.Address(3) + "=late:3000"}));
    ASSERT_TRUE(sim.IsReady());
    tAppState state;
    // The 999 ms reply timeout is long, so the stop request arrives while the search is still
    // waiting on .3.
    auto page = test::LoopbackPage(net, "50", "999");
    tClock::time_point stoppedAt{};
    auto requests = [&] {
        int n = 0;
        for (const std::string& line : sim.Lines())
            n += line.find(R"("event":"request")") != std::string::npos;
        return n;
    };
    SetWaitPump([&] {
        // The second request is the one to .3, so it fires at the moment the search waits for .3's
        // late reply.
        if (!StopRequested() && page.boxes[tTcpBox::Edit55] == "3" && requests() == 2)
        {
            stoppedAt = tClock::now();
            RequestStop();
        }
    });
    SubnetSearchClick(state, page, kLoopbackPc);
    const auto ended = tClock::now();
    SetWaitPump({});
    // The stop request is global, so it is cleared here to keep it from ending later searches.
    ClearStopRequest();

    ASSERT_NE(stoppedAt, tClock::time_point{});
    // The search has to return within 100 ms of the request, well under the 999 ms reply wait.
    EXPECT_LT(ended - stoppedAt, 100ms);
    EXPECT_EQ(state.g_uiTcpModuleCount, 1u);
    EXPECT_FALSE(state.g_bSearching);
    EXPECT_EQ(page.caption, "搜  索");
    // A stop request skips the summary dialog and the done line, unlike a second click, which
    // finishes the current address and then shows both.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.Texts().front();
    EXPECT_FALSE(Contains(page.log, kSearchDoneLog));
    EXPECT_FALSE(Contains(page.log, AddressText(net, 4)));
}

TEST(SubnetSearch, SummaryTexts)
{
    const std::string warning = " 个模块, 有搜索失败的情况, "
                                "请增加连接超时时间(如50ms)，增加连接重试次数(如5次)，再搜一次试试。或许用户已中止搜索";
    // In locked mode a count of 0 or the full 256 gives the plain summary, while 1 and 255 give
    // the warning. In typed mode, 17 gives the plain summary.
    const std::tuple<unsigned, bool, std::string> cases[] = {
        {0, true, "搜索到 0 个模块。"},      {256, true, "搜索到 256 个模块。"}, {1, true, "搜索到 1" + warning},
        {255, true, "搜索到 255" + warning}, {17, false, "搜索到 17 个模块。"},
    };
    for (const auto& [count, locked, text] : cases)
        EXPECT_EQ(SearchSummaryText(count, locked), text) << count << locked;
}

TEST(LocalAddresses, OnlyUpNonLoopbackIPv4InListOrderAtMostAHundred)
{
    test::tRecordingDialogs dialogs;
    std::vector<tInterfaceAddress> list = {
        {true, true, 0x7F000001},    // loopback
        {true, false, 0xC0A80302},   // 192.168.3.2
        {false, false, 0x0A000001},  // down
        {true, false, std::nullopt}, // IPv6 or no address
        {true, false, 0x0A000102},
    };
    // Only entries that are up, not loopback and have an IPv4 value are kept, in list order. The
    // down, loopback and address-less entries are dropped.
    EXPECT_EQ(SelectLocalAddresses(list), (std::vector<std::uint32_t>{0xC0A80302, 0x0A000102}));
    EXPECT_TRUE(dialogs.shown.empty());

    std::vector<tInterfaceAddress> many;
    for (std::uint32_t i = 0; i < 150; ++i)
        many.push_back({true, false, 0x0A000000 + i});
    // Of 150 usable addresses, the first 100 are kept, ending at 0x0A000000 + 99. One dialog says
    // that the rest were left out.
    const auto taken = SelectLocalAddresses(many);
    ASSERT_EQ(taken.size(), 100u);
    EXPECT_EQ(taken.back(), 0x0A000000u + 99);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"您电脑上的网卡太多了吧？我们最多只处理100个！"});

    // The machine's own list is only read here, never probed.
    for (const std::uint32_t address : GetLocalAddresses())
        EXPECT_NE(address >> 24, 127u);
}

} // namespace
} // namespace kx7l
