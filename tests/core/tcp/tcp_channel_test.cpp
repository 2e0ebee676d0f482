/*
 * Exercises the TCP channel against a simulated module process on a test network, covering whole
 * transactions (TcpTransact), connection retries (TcpConnect), requests on an open socket
 * (TcpExchange) and the normalising of the two timeout boxes. Most tests start a tSimProcess with
 * `--tcp` addresses and `--fault` options that make a module refuse, close, answer late, answer in
 * pieces, answer with a status or answer with a wrong length. Each test then checks the return
 * value, the page log, the recorded dialogs and often the elapsed time. Stop requests are injected
 * through the wait pump by tStopAfter. Simulator output lines are searched for tokens or counted
 * by event name.
 */
#include "tcp/tcp_channel.h"

#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "sim/sim_process.h"
#include "support/padded.h"
#include "support/recording_dialogs.h"
#include "support/test_net.h"
#include "tcp_test_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace kx7l {
namespace {

using test::SimArgs;
using test::tSimProcess;
using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// Counts the lines that contain `"event":"<event>"` anywhere. A line adds at most one, however
// often the text appears in it, so two lines with a reply event give 2.
int CountEvents(const std::vector<std::string>& lines, const std::string& event)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.find("\"event\":\"" + event + "\"") != std::string::npos;
    return n;
}

// Shared by most tests: a plain read-parameters command with the credentials admin/admin, which
// the simulated modules accept unless a fault says otherwise.
const tTcpCommand kRead = MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin");

TEST(TcpTransact, ReadsAModuleAndHandsBackItsReply)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(10)}));
    ASSERT_TRUE(sim.IsReady());
    auto page = test::LoopbackPage(net);

    tTcpReply reply{};
    const auto start = tClock::now();
    // The prefix is only what a failure line would start with; on success nothing is logged, as
    // the later checks require.
    EXPECT_TRUE(TcpTransact(page, "Item 1   IP: ", net.Address(10), kRead, &reply));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start);
    std::printf("one read over loopback: %lld ms (100 ms of it is the closing wait)\n",
                static_cast<long long>(took.count()));

    // Decodes the returned reply into a module record and formats row 0, so the address and name
    // must come from the simulator's answer for .10.
    const tModuleRowTexts row = ModuleRowTexts(ModuleInfoFromReply(reply), 0);
    EXPECT_EQ(row.sIp, net.Address(10));
    EXPECT_EQ(row.sName, "KX7L-520网络模块-10");
    EXPECT_TRUE(page.log.empty());
    EXPECT_TRUE(dialogs.shown.empty());
    // The one-second bound leaves room for the closing wait the printout mentions.
    EXPECT_LT(took, 1s);
}

TEST(TcpTransact, ARefusedConnectionFailsSilently)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    // With the refuse fault, the connection attempt itself is rejected.
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(10), "--fault", net.Address(10) + "=refuse"}));
    ASSERT_TRUE(sim.IsReady());
    auto page = test::LoopbackPage(net);
    const auto start = tClock::now();
    EXPECT_FALSE(TcpTransact(page, "", net.Address(10), kRead));
    EXPECT_LT(tClock::now() - start, 50ms); // a refusal is no reason to wait out the timeout
    EXPECT_TRUE(page.log.empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(TcpTransact, DeviceStatusesAreLoggedWithPrefixAndPaddedAddress)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(
        SimArgs(net, {"--tcp", net.Address(10), "--tcp", net.Address(11), "--fault", net.Address(11) + "=status:3"}));
    ASSERT_TRUE(sim.IsReady());
    auto page = test::LoopbackPage(net);

    const tTcpCommand wrong = MakePlainCommand(CMD_RESET, "admin", "nimda");
    EXPECT_FALSE(TcpTransact(page, "Item 7   IP: ", net.Address(10), wrong));
    EXPECT_FALSE(TcpTransact(page, "P ", net.Address(11), kRead));
    // Each expected line is the caller's prefix, then the address padded to 22 columns, then the
    // device status text. Wrong credentials (nimda) give the first text and the status:3 fault
    // gives the second.
    const std::vector<std::string> expected = {
        "Item 7   IP: " + test::Padded(net.Address(10), 22) + "用户名或密码错误！",
        "P " + test::Padded(net.Address(11), 22) + "超时错误！",
    };
    EXPECT_EQ(page.log, expected);
    EXPECT_TRUE(dialogs.shown.empty());
    // The token went out, but nobody wrote it down.
    const std::string token = AuthTokenText("admin", "nimda");
    // Every line the simulator printed is checked, so the wrong-credential token may appear in
    // none of them.
    for (const auto& line : sim.Lines(100ms))
        EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST(TcpTransact, ReplyLossAndReplyTimeoutShowBoxes)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(10), "--tcp", net.Address(11), "--fault",
                                  net.Address(10) + "=close", "--fault", net.Address(11) + "=length:600"}));
    ASSERT_TRUE(sim.IsReady());
    auto page = test::LoopbackPage(net);

    // The close fault drops the connection while the reply is awaited. The length:600 fault gives
    // a reply that never reaches its own length, so it ends in the reply timeout.
    EXPECT_FALSE(TcpTransact(page, "", net.Address(10), kRead));
    const auto start = tClock::now();
    EXPECT_FALSE(TcpTransact(page, "", net.Address(11), kRead));
    const auto took = tClock::now() - start;
    // Boxes are recorded in call order, each holding the address, two spaces and the message,
    // unlike the padded log lines.
    EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{net.Address(10) + "  接收数据时连接断开！",
                                                         net.Address(11) + "  接收数据超时！"}));
    EXPECT_EQ(dialogs.shown.at(0).sCaption, "系统提示");
    EXPECT_EQ(dialogs.shown.at(0).eIcon, tMessageIcon::Error);
    // The fixed wait of about a second (kTransactReplyWaitMs), whatever Edit57 says.
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 5s);
}

TEST(TcpTransact, AReadReplyShorterThanAModuleRecordIsAFailedReadWithItsOwnLine)
{
    test::tTestNet net;
    // Each of these completes (its length field matches what the module sends), with status 0 where
    // it has a status at all, and none holds a record.
    const int lengths[] = {2, 8, 543};
    std::vector<std::string> args{"--tcp", net.Address(20)};
    for (int i = 0; i < 3; ++i)
        args.insert(args.end(), {"--tcp", net.Address(21 + i), "--fault",
                                 net.Address(21 + i) + "=length:" + std::to_string(lengths[i])});
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, args));
    ASSERT_TRUE(sim.IsReady());
    auto page = test::LoopbackPage(net);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(lengths[i]);
        page.log.clear();
        tTcpReply reply{};
        reply.usLength.Set(0xABCD); // a caller's buffer is left alone on failure
        EXPECT_FALSE(TcpTransact(page, "Item 4   IP: ", net.Address(21 + i), kRead, &reply));
        EXPECT_EQ(reply.usLength.Get(), 0xABCD);
        // The failure line uses 20-column padding followed by the short-reply text, which states
        // the received byte count and the 544 required.
        EXPECT_EQ(page.log, std::vector<std::string>{"Item 4   IP: " + PadRight(net.Address(21 + i), 20) +
                                                     ShortReplyText(static_cast<std::size_t>(lengths[i]), 544)});
    }
    EXPECT_TRUE(dialogs.shown.empty());

    // The whole reply still reads.
    page.log.clear();
    // Address .20 has no fault, so the same page and command still succeed with a full reply.
    tTcpReply reply{};
    EXPECT_TRUE(TcpTransact(page, "", net.Address(20), kRead, &reply));
    EXPECT_EQ(ModuleRowTexts(ModuleInfoFromReply(reply), 0).sIp, net.Address(20));
    EXPECT_TRUE(page.log.empty());
}

// Asks for the stop the way closing the window does, from inside a wait, once `after` has passed;
// clears it again at the end.
struct tStopAfter
{
    // Installs a wait pump that requests a stop on every pump call once the deadline has passed,
    // so the waits inside the channel see it.
    explicit tStopAfter(std::chrono::milliseconds after)
    {
        const auto at = tClock::now() + after;
        SetWaitPump([at] {
            if (tClock::now() >= at)
                RequestStop();
        });
    }
    ~tStopAfter()
    {
        // The pump is removed before the request is cleared, so it cannot raise the stop again
        // after the clear.
        SetWaitPump({});
        ClearStopRequest();
    }
};

TEST(TcpChannel, AStopRequestEndsEveryExchangeAtOnceWithoutABox)
{
    test::tTestNet net;
    // The module answers after two seconds; the stop comes after 50 ms.
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(10), "--fault", net.Address(10) + "=late:2000"}));
    ASSERT_TRUE(sim.IsReady());
    // Connect box 50, reply box 999. A reply timeout that long cannot explain the 300 ms bounds
    // below, so only the stop can end the calls.
    auto page = test::LoopbackPage(net, "50", "999");
    {
        tStopAfter stop(50ms);
        const auto start = tClock::now();
        EXPECT_FALSE(TcpTransact(page, "", net.Address(10), kRead));
        EXPECT_LT(tClock::now() - start, 300ms);
    }
    {
        // The connection is made before the stop is armed, so only the exchange is interrupted.
        tSocket socket = TcpConnect(page, net.Address(10), net.Port(), 1);
        ASSERT_TRUE(socket.IsOpen());
        tStopAfter stop(50ms);
        const auto start = tClock::now();
        EXPECT_FALSE(TcpExchange(page, socket, "Item 1   ", 4, kRead));
        EXPECT_LT(tClock::now() - start, 300ms);
        // A stopped exchange also closes the socket it was given.
        EXPECT_FALSE(socket.IsOpen());
    }
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(page.log.empty());
}

TEST(TcpChannel, TimeoutBoxesAreNormalisedBeforeUse)
{
    // Connect timeouts that are empty or below 10 become 10, and 10 and above are kept. The
    // normaliser both returns the value and writes it back into the box.
    const std::pair<std::string, std::string> connect[] = {
        {"", "10"}, {"5", "10"}, {"9", "10"}, {"10", "10"}, {"30", "30"}};
    for (const auto& [before, after] : connect)
    {
        tPlainTcpPage page;
        page.boxes[tTcpBox::Edit56] = before;
        EXPECT_EQ(NormaliseConnectTimeout(page), std::stoi(after));
        EXPECT_EQ(page.boxes[tTcpBox::Edit56], after) << before;
    }
    // Reply timeouts that are empty or below 20 become 20, and larger values are kept.
    const std::pair<std::string, std::string> reply[] = {{"", "20"}, {"19", "20"}, {"20", "20"}, {"250", "250"}};
    for (const auto& [before, after] : reply)
    {
        tPlainTcpPage page;
        page.boxes[tTcpBox::Edit57] = before;
        EXPECT_EQ(NormaliseReplyTimeout(page), std::stoi(after));
        EXPECT_EQ(page.boxes[tTcpBox::Edit57], after) << before;
    }
}

TEST(TcpConnect, LogsEveryFailedAttemptAndMarksAllButTheLast)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    auto page = test::LoopbackPage(net, "");
    // Nothing listens on this port at .10: every attempt is refused.
    tSocket one = TcpConnect(page, net.Address(10), net.Port(), 1);
    EXPECT_FALSE(one.IsOpen());
    EXPECT_EQ(page.log, std::vector<std::string>{net.Address(10) + "  连接超时！"});
    EXPECT_EQ(page.boxes[tTcpBox::Edit56], "10");

    page.log.clear();
    const auto start = tClock::now();
    // With three attempts, the first two failures carry the retry marker and the last does not.
    tSocket three = TcpConnect(page, net.Address(10), net.Port(), 3);
    EXPECT_FALSE(three.IsOpen());
    EXPECT_EQ(page.log,
              (std::vector<std::string>{net.Address(10) + "  连接超时！重试A", net.Address(10) + "  连接超时！重试A",
                                        net.Address(10) + "  连接超时！"}));
    EXPECT_GE(tClock::now() - start, 300ms); // 100 ms after every failed attempt
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(TcpExchange, ARequestInPiecesCompletesAndTheConnectionServesTheNextOne)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(10), "--fault", net.Address(10) + "=pieces:100:3"}));
    ASSERT_TRUE(sim.IsReady());
    auto page = test::LoopbackPage(net);
    // Two connection attempts are allowed, though one is expected to suffice.
    tSocket socket = TcpConnect(page, net.Address(10), net.Port(), 2);
    ASSERT_TRUE(socket.IsOpen());
    EXPECT_TRUE(TcpExchange(page, socket, "Item 1   ", 4, kRead));
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_TRUE(TcpExchange(page, socket, "Item 1   ", 4, kRead));
    EXPECT_TRUE(page.log.empty());
    sim.Lines(100ms);
    // Both exchanges run over the single connection opened above; the socket stays open after a
    // success.
    EXPECT_EQ(CountEvents(sim.Lines(), "connection"), 1) << "one connection for both requests";
    EXPECT_EQ(CountEvents(sim.Lines(), "reply"), 2);
}

TEST(TcpExchange, ADeviceStatusIsLoggedAndTheRequestSentAgainWhileAttemptsRemain)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(10), "--fault", net.Address(10) + "=status:1"}));
    ASSERT_TRUE(sim.IsReady());
    auto page = test::LoopbackPage(net);
    tSocket socket = TcpConnect(page, net.Address(10), net.Port(), 1);
    ASSERT_TRUE(socket.IsOpen());
    // Three attempts each get status 1. Each logs the status text alone, without the prefix, and
    // sends the request again, and the socket is closed after the last.
    EXPECT_FALSE(TcpExchange(page, socket, "Item 3   ", 3, kRead));
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(page.log, std::vector<std::string>(3, "  用户名或密码错误！"));
    sim.Lines(100ms);
    EXPECT_EQ(CountEvents(sim.Lines(), "request"), 3);
}

TEST(TcpExchange, ALateReplyEndsInTheReplyTimeoutWithAnEmptiedBoxAsTwenty)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(10), "--fault", net.Address(10) + "=late:400"}));
    ASSERT_TRUE(sim.IsReady());
    // An empty reply box is normalised to 20, and the exchange then times out long before the
    // module's 400 ms answer.
    auto page = test::LoopbackPage(net, "50", "");
    tSocket socket = TcpConnect(page, net.Address(10), net.Port(), 1);
    ASSERT_TRUE(socket.IsOpen());
    const auto start = tClock::now();
    EXPECT_FALSE(TcpExchange(page, socket, "Item 2   ", 4, kRead));
    const auto took = tClock::now() - start;
    EXPECT_EQ(page.boxes[tTcpBox::Edit57], "20");
    // The logged prefix here is "Item 2" followed by five spaces, not the "Item 2   " that was
    // passed in.
    EXPECT_EQ(page.log, std::vector<std::string>{"Item 2" + std::string(5, ' ') + "接收数据超时！"});
    EXPECT_FALSE(socket.IsOpen());
    // 24 ms on the clock (12 looks of nominally 2 ms); nowhere near the 400 ms the module takes.
    EXPECT_GE(took, 12ms);
    EXPECT_LT(took, 200ms);
}

TEST(TcpExchange, AClosedSocketFailsAtOnce)
{
    tPlainTcpPage page;
    // A default-constructed tSocket is not open, so the exchange fails without waiting or logging.
    tSocket closed;
    EXPECT_FALSE(TcpExchange(page, closed, "", 2, kRead));
}

} // namespace
} // namespace kx7l
