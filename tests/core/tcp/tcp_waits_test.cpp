// The channel's reply waits run on the clock, whoever waits (TcpTransact, TcpExchange, the search's
// read) and however the reply arrives; and a failed exchange says what happened.
#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "model/factory_parameters.h"
#include "sim/sim_process.h"
#include "support/recording_dialogs.h"
#include "support/tcp_test_peers.h"
#include "support/test_net.h"
#include "tcp/subnet_search.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_socket.h"
#include "tcp_test_page.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kx7l {
namespace {

using test::tSimProcess;
using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

const tTcpCommand kRead = MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin");

std::vector<std::uint8_t> ReadReplyBytes()
{
    tModuleInfo module{};
    module.sParameters = g_sParametersFactory;
    std::vector<std::uint8_t> bytes(kTcpReplySize);
    bytes.resize(EncodeReply(MakeReadReply(module), bytes));
    return bytes;
}

long long Ms(tClock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// The three callers of the reply wait.
enum class tWaiter
{
    Transact, // fixed wait (page.uiTransactReplyMs), then a 100 ms closing wait
    Exchange, // TcpConnect + TcpExchange with one attempt
    Search,   // the search locked on the address, stopped after its first pass
};

const char* Name(tWaiter who)
{
    switch (who)
    {
    case tWaiter::Transact:
        return "TcpTransact";
    case tWaiter::Exchange:
        return "TcpExchange";
    case tWaiter::Search:
        return "search";
    }
    return "?";
}

struct tWaitRun
{
    bool bOk = false;        // a complete reply with status 0 (the search: a row)
    tTcpResult result;       // TcpTransact, TcpExchange
    tClock::duration took{}; // from the start to the end (the search: to its row or its box)
    std::vector<std::string> boxes;
};

// Runs `who` against the module at `address`; `pump` runs in every wait besides what the run needs.
tWaitRun RunWaiter(tWaiter who, tPlainTcpPage& page, const std::string& address, const std::function<void()>& pump = {})
{
    test::tRecordingDialogs dialogs;
    tWaitRun run;
    const auto start = tClock::now();
    if (who == tWaiter::Search)
    {
        tAppState state;
        const auto numbers = [&] {
            std::vector<std::string> parts;
            std::size_t from = 0;
            for (std::size_t dot; (dot = address.find('.', from)) != std::string::npos; from = dot + 1)
                parts.push_back(address.substr(from, dot - from));
            parts.push_back(address.substr(from));
            return parts;
        }();
        page.boxes[tTcpBox::Edit52] = numbers[0];
        page.boxes[tTcpBox::Edit53] = numbers[1];
        page.boxes[tTcpBox::Edit54] = numbers[2];
        page.boxes[tTcpBox::Edit55] = numbers[3];
        page.checks[tTcpCheck::CheckBox9] = true;
        page.checks[tTcpCheck::CheckBox11] = false;
        const tLocalAddressSource none = [] { return std::vector<std::uint32_t>{}; };
        std::optional<tClock::duration> ended;
        SetWaitPump([&] {
            if (pump)
                pump();
            if (!ended && (!page.rows.empty() || !dialogs.shown.empty()))
            {
                ended = tClock::now() - start;
                if (state.g_bSearching)
                    SubnetSearchClick(state, page, none); // the stop click: one pass is enough
            }
        });
        SubnetSearchClick(state, page, none);
        SetWaitPump({});
        run.bOk = page.rows.size() == 1;
        run.took = ended.value_or(tClock::now() - start);
        // The summary box at the end is no part of the wait.
        for (const auto& shown : dialogs.shown)
            if (shown.sText.find("搜索到") == std::string::npos)
                run.boxes.push_back(shown.sText);
        return run;
    }
    SetWaitPump(pump);
    if (who == tWaiter::Transact)
        run.result = TcpTransact(page, "", address, kRead);
    else
    {
        tSocket socket = TcpConnect(page, address, page.usPort, 1);
        run.result = socket.IsOpen() ? TcpExchange(page, socket, "", 1, kRead) : tTcpResult{tTcpFailure::NotConnected};
    }
    run.took = tClock::now() - start;
    SetWaitPump({});
    run.bOk = run.result.Ok();
    run.boxes = dialogs.Texts();
    return run;
}

TEST(ReplyWaits, AReplyArrivingAByteAtATimeCompletesWithinTheWait)
{
    test::tTestNet net;
    // 544 bytes, a byte every 1 ms or every 1.5 ms: 0.55 s or 0.82 s, well inside the waits of
    // about a second (Edit57 at 999 for the exchange and the search). A wait that counted its
    // looks at the socket instead of the clock used one up per byte and gave up at byte ~500.
    const std::vector<std::uint8_t> reply = ReadReplyBytes();
    struct tCase
    {
        tWaiter who;
        std::chrono::microseconds gap;
    };
    const tCase cases[] = {
        {tWaiter::Transact, 1000us}, {tWaiter::Exchange, 1000us}, {tWaiter::Search, 1000us},
        {tWaiter::Transact, 1500us}, {tWaiter::Exchange, 1500us}, {tWaiter::Search, 1500us},
    };
    int n = 0;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(std::string(Name(c.who)) + ", a byte every " + std::to_string(c.gap.count()) + " us");
        const std::uint16_t port = net.Port(n);
        const std::string address = net.Address(20 + n++);
        test::tDribbleServer server(address, port, reply, c.gap);
        ASSERT_TRUE(server.IsListening());
        auto page = test::LoopbackPage(net, "50", "999");
        page.usPort = port;
        const tWaitRun run = RunWaiter(c.who, page, address);
        std::printf("%-11s a byte every %4lld us: %s after %lld ms\n", Name(c.who),
                    static_cast<long long>(c.gap.count()), run.bOk ? "complete" : "FAILED", Ms(run.took));
        EXPECT_TRUE(run.bOk) << TcpResultText(run.result);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
        if (c.who == tWaiter::Search)
        {
            EXPECT_TRUE(test::Contains(page.log, "0.   IP地址: " + PadRight(address, 22) + "KX7L-520"))
                << page.log.front();
        }
        else
        {
            EXPECT_TRUE(page.log.empty()) << page.log.front();
        }
    }
}

TEST(ReplyWaits, ASlowEventLoopDoesNotStretchTheWait)
{
    test::tTestNet net;
    // The peer takes the connection and never answers. Every pump of the event loop takes 5 ms,
    // as in a window busy with its events: the waits still end at their time on the clock. A wait
    // that counted its looks at the socket took 5 ms or more per look (about 5 s for TcpTransact).
    struct tCase
    {
        tWaiter who;
        unsigned transactMs; // page.uiTransactReplyMs (TcpTransact only)
        unsigned waitMs;     // the reply wait that must run out
        unsigned extraMs;    // what the caller adds after it
        const char* box;     // the box that ends it
    };
    const tCase cases[] = {
        {tWaiter::Transact, kTransactReplyWaitMs, kTransactReplyWaitMs, 100, "  接收数据超时！"},
        {tWaiter::Transact, 200, 200, 100, "  接收数据超时！"}, // what kx7l-cli --reply-timeout sets
        {tWaiter::Exchange, 0, ExchangeReplyWaitMs(100), 0, nullptr},
        {tWaiter::Search, 0, SearchReplyWaitMs(100), 0, "  读模块参数超时！"},
    };
    int n = 0;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(std::string(Name(c.who)) + ", " + std::to_string(c.waitMs) + " ms");
        const std::uint16_t port = net.Port(n);
        const std::string address = net.Address(30 + n++);
        test::tSilentListener silent(address, port);
        ASSERT_TRUE(silent.IsListening());
        auto page = test::LoopbackPage(net, "50", "100");
        page.usPort = port;
        if (c.transactMs)
            page.uiTransactReplyMs = c.transactMs;
        const tWaitRun run = RunWaiter(c.who, page, address, [] { std::this_thread::sleep_for(5ms); });
        std::printf("%-11s wait %4u ms, 5 ms pumps: ended after %lld ms\n", Name(c.who), c.waitMs, Ms(run.took));
        EXPECT_FALSE(run.bOk);
        EXPECT_GE(run.took, std::chrono::milliseconds(c.waitMs + c.extraMs));
        EXPECT_LT(run.took, std::chrono::milliseconds(c.waitMs + c.extraMs + 250));
        if (c.who != tWaiter::Search)
        {
            EXPECT_EQ(run.result.eFailure, tTcpFailure::ReplyTimedOut);
            EXPECT_EQ(run.result.uiWaitMs, c.waitMs);
        }
        if (c.box)
        {
            const std::string shownAddress = c.who == tWaiter::Search ? PadRight(address, 22) : address;
            EXPECT_EQ(run.boxes, std::vector<std::string>{shownAddress + c.box});
        }
        else
        {
            EXPECT_EQ(page.log, std::vector<std::string>{"  接收数据超时！"});
        }
    }
}

// Asks for the stop the way closing the window does, from inside a wait, once `after` has passed.
void StopAfter(std::chrono::milliseconds after)
{
    const auto at = tClock::now() + after;
    SetWaitPump([at] {
        if (tClock::now() >= at)
            RequestStop();
    });
}

TEST(ChannelFailures, TcpTransactSaysWhatHappened)
{
    test::tTestNet net;
    tSimProcess sim({"--port",  net.PortText(),
                     "--tcp",   net.Address(42),
                     "--fault", net.Address(42) + "=close",
                     "--tcp",   net.Address(43),
                     "--fault", net.Address(43) + "=length:600",
                     "--tcp",   net.Address(44),
                     "--fault", net.Address(44) + "=length:8",
                     "--tcp",   net.Address(45),
                     "--fault", net.Address(45) + "=status:3",
                     "--tcp",   net.Address(46),
                     "--fault", net.Address(46) + "=late:2000"});
    ASSERT_TRUE(sim.IsReady());
    // A module whose connect gets no answer at all: its queue of connections is full.
    test::tSilentListener full(net.Address(41), net.Port(), 0);
    ASSERT_TRUE(full.IsListening());
    ASSERT_TRUE(full.FillQueue());

    struct tCase
    {
        std::string address;
        tTcpFailure expected;
        int error = 0;
        unsigned waitMs = 0;
        std::uint32_t status = 0;
        bool stop = false;
    };
    const tCase cases[] = {
        {net.Address(40), tTcpFailure::Refused, ECONNREFUSED}, // nobody listens there
        {net.Address(41), tTcpFailure::ConnectTimedOut, 0, 50}, {net.Segment(), tTcpFailure::BadAddress, EINVAL},
        {"localhost", tTcpFailure::BadAddress, EINVAL},         {net.Address(42), tTcpFailure::ClosedByPeer},
        {net.Address(43), tTcpFailure::ReplyTimedOut, 0, 150},  {net.Address(44), tTcpFailure::ShortReply},
        {net.Address(45), tTcpFailure::DeviceStatus, 0, 0, 3},  {net.Address(46), tTcpFailure::Stopped, 0, 0, 0, true},
    };
    test::tRecordingDialogs dialogs;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.address);
        auto page = test::LoopbackPage(net, "50", "100");
        page.uiTransactReplyMs = 150;
        if (c.stop)
            StopAfter(50ms);
        const auto start = tClock::now();
        const tTcpResult result = TcpTransact(page, "", c.address, kRead);
        const auto took = tClock::now() - start;
        SetWaitPump({});
        ClearStopRequest();
        std::printf("%-10s %s after %lld ms\n", c.address.c_str(), TcpResultText(result).c_str(), Ms(took));
        EXPECT_EQ(result.eFailure, c.expected) << TcpResultText(result);
        EXPECT_EQ(result.iErrno, c.error);
        EXPECT_EQ(result.uiWaitMs, c.waitMs);
        EXPECT_EQ(result.ulStatus, c.status);
        EXPECT_EQ(IsConnectFailure(result.eFailure), c.expected == tTcpFailure::Refused ||
                                                         c.expected == tTcpFailure::ConnectTimedOut ||
                                                         c.expected == tTcpFailure::BadAddress);
        if (c.expected == tTcpFailure::ConnectTimedOut)
        {
            EXPECT_GE(took, 50ms);
        }
        if (c.expected == tTcpFailure::Refused)
        {
            EXPECT_LT(took, 50ms); // a refusal is no reason to wait out the timeout
        }
    }
    // The boxes and log lines stay what they were: only the reply failures show boxes.
    EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{net.Address(42) + "  接收数据时连接断开！",
                                                         net.Address(43) + "  接收数据超时！"}));
}

TEST(ChannelFailures, TcpExchangeAndTcpConnectSayWhatHappened)
{
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(51), "--fault", net.Address(51) + "=status:1",
                     "--tcp", net.Address(52), "--fault", net.Address(52) + "=length:600", "--tcp", net.Address(53),
                     "--fault", net.Address(53) + "=close"});
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    auto page = test::LoopbackPage(net, "50", "100");

    tTcpResult why;
    EXPECT_FALSE(TcpConnect(page, net.Address(50), net.Port(), 2, &why).IsOpen());
    EXPECT_EQ(why.eFailure, tTcpFailure::Refused);
    EXPECT_EQ(why.iErrno, ECONNREFUSED);

    struct tCase
    {
        int module;
        tTcpFailure expected;
        unsigned waitMs = 0;
        std::uint32_t status = 0;
    };
    const tCase cases[] = {
        {51, tTcpFailure::DeviceStatus, 0, 1},
        {52, tTcpFailure::ReplyTimedOut, ExchangeReplyWaitMs(100)},
        {53, tTcpFailure::ClosedByPeer},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.module);
        tSocket socket = TcpConnect(page, net.Address(c.module), net.Port(), 1);
        ASSERT_TRUE(socket.IsOpen());
        const tTcpResult result = TcpExchange(page, socket, "", 2, kRead);
        EXPECT_EQ(result.eFailure, c.expected) << TcpResultText(result);
        EXPECT_EQ(result.uiWaitMs, c.waitMs);
        EXPECT_EQ(result.ulStatus, c.status);
        EXPECT_FALSE(socket.IsOpen());
        EXPECT_EQ(TcpExchange(page, socket, "", 2, kRead).eFailure, tTcpFailure::NotConnected);
    }
}

} // namespace
} // namespace kx7l

namespace kx7l {
namespace {

// An address with its numbers padded to three digits, as a user may type it: the connection goes
// to the address they mean, by the same rule every other reader of addresses keeps, instead of
// being refused as no address at all.
TEST(ConnectAddress, LeadingZerosAreReadAsDecimal)
{
    test::tTestNet net;
    in_addr host{};
    ASSERT_EQ(::inet_pton(AF_INET, net.Address(7).c_str(), &host), 1);
    const auto* b = reinterpret_cast<const unsigned char*>(&host.s_addr);
    char text[20];
    std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u", b[0], b[1], b[2], b[3]);
    const std::string padded = text;
    ASSERT_NE(padded, net.Address(7));

    // Nobody listens there: the system refuses the connection, so the address was used.
    const tSocket closed = OpenTcpSocket();
    EXPECT_EQ(ConnectWithin(closed, padded, net.Port(0), 2000).eResult, tConnectResult::Refused) << padded;

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(net.Port(1));
    ASSERT_EQ(::inet_pton(AF_INET, net.Address(7).c_str(), &at.sin_addr), 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const tSocket open = OpenTcpSocket();
    EXPECT_EQ(ConnectWithin(open, padded, net.Port(1), 2000).eResult, tConnectResult::Connected) << padded;
    const std::string noAddress = "127.0.0.256"; // test-net: allowed, refused before any socket call
    EXPECT_EQ(ConnectWithin(OpenTcpSocket(), noAddress, net.Port(1), 2000).eResult, tConnectResult::BadAddress);
    ::close(listener);
}

} // namespace
} // namespace kx7l
