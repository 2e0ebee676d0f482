/*
 * Runs tUdpListener against loopback sockets that stand in for the modules and for the remote
 * address the tool sends to. The listener binds the local port named in state.g_sUdpServer and
 * stores each module reply in the shared table guarded by g_mUdpTableLock. After every datagram it
 * sends two bytes to the configured remote. Tests start the listener and wait for IsActive before
 * sending, read the table only under the lock, and stop the listener before comparing what it
 * left. Also covered are a local port already held by another socket and a burst of a thousand
 * replies against an ordinary receive buffer.
 */
#include "udp/udp_listener.h"
#include "udp/udp_reply_store.h"

#include "udp_test_support.h"

#include "model/factory_parameters.h"
#include "support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::tLoopbackUdp;
using test::WaitUntil;

// The lock is needed because the listener thread updates the count while the test reads it.
unsigned Count(tAppState& state)
{
    std::lock_guard lock(state.g_mUdpTableLock);
    return state.g_uiUdpModuleCount;
}

// The tool's state aimed at `destination` on 127.0.0.1, listening on a port the system picks.
void AimAt(tAppState& state, const tLoopbackUdp& destination)
{
    state.g_sUdpServer.sRemoteIP = "127.0.0.1";
    state.g_sUdpServer.iRemotePort = destination.Port();
    // Port 0 lets the system choose, and the chosen port is read back through LocalPort().
    state.g_sUdpServer.iLocalPort = 0;
}

// Receives until expected datagrams are seen or one second passes with nothing. Only two-byte
// datagrams from fromPort count, and the result falls short if some never arrive.
int CountTwoByteDatagrams(const tLoopbackUdp& socket, std::uint16_t fromPort, int expected)
{
    int seen = 0;
    while (seen < expected)
    {
        const auto d = socket.Receive(1000ms);
        if (!d)
            break;
        if (d->bytes.size() == 2 && d->fromPort == fromPort)
            ++seen;
    }
    return seen;
}

TEST(UdpListener, StoresEveryReplyAndSendsTwoBytesAfterEach)
{
    tAppState state;
    tLoopbackUdp destination;
    tLoopbackUdp module;
    AimAt(state, destination);
    tUdpListener listener(state, {}, "127.0.0.1");
    // Start returns an error only on failure, hence ASSERT_FALSE. IsActive turns true later as the
    // thread runs, so the test waits for it before sending.
    ASSERT_FALSE(listener.Start());
    ASSERT_TRUE(WaitUntil([&] { return listener.IsActive(); }));

    // Three identical replies still get three table entries. The third one carries the last MAC
    // byte that ReplyOfModule set from its first argument.
    const auto reply = test::ReplyOfModule(3, g_sParametersFactory);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(module.SendTo(listener.LocalPort(), reply));
    ASSERT_TRUE(WaitUntil([&] { return Count(state) == 3; }));
    EXPECT_EQ(CountTwoByteDatagrams(destination, listener.LocalPort(), 3), 3);
    EXPECT_EQ((*state.g_sUdpModules)[2].ucMAC[5], 3);

    // The tool's own packets leave from the listening port too.
    ASSERT_TRUE(listener.Send(std::vector<std::uint8_t>{9, 9, 9}));
    const auto sent = destination.Receive(1000ms);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->bytes, (std::vector<std::uint8_t>{9, 9, 9}));
    EXPECT_EQ(sent->fromPort, listener.LocalPort());

    // Stop must return within 500 ms. Afterwards the listener is inactive and Send fails.
    const auto stopping = std::chrono::steady_clock::now();
    listener.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 500ms);
    EXPECT_FALSE(listener.IsActive());
    EXPECT_FALSE(listener.Send(std::vector<std::uint8_t>{1}));
}

TEST(UdpListener, AFullTableDropsTheRepliesAndHandsTheMessageOverOncePerSearch)
{
    tAppState state;
    tLoopbackUdp destination;
    tLoopbackUdp module;
    AimAt(state, destination);
    {
        std::lock_guard lock(state.g_mUdpTableLock);
        for (unsigned i = 0; i < kMaxModules; ++i)
            std::memset(&(*state.g_sUdpModules)[i], static_cast<int>(i % 251 + 1), sizeof(tModuleInfo));
        state.g_uiUdpModuleCount = kMaxModules;
    }
    // A heap copy of the whole table, compared after the listener stops.
    const auto before = std::make_unique<tModuleTable>(*state.g_sUdpModules);

    std::mutex mutex;
    std::vector<unsigned> handedOver;
    std::vector<std::thread::id> threads;
    tUdpListenerCallbacks callbacks;
    // Records the argument and the calling thread under a mutex of its own, because the callback
    // may run on a thread other than the test's.
    callbacks.onTableFull = [&](unsigned max) {
        std::lock_guard lock(mutex);
        handedOver.push_back(max);
        threads.push_back(std::this_thread::get_id());
    };
    tUdpListener listener(state, callbacks, "127.0.0.1");
    ASSERT_FALSE(listener.Start());
    ASSERT_TRUE(WaitUntil([&] { return listener.IsActive(); }));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(module.SendTo(listener.LocalPort(), test::ReplyOfModule(0x77, g_sParametersFactory)));
    // Waits on DatagramsHandled, since the table count cannot move once the table is full.
    ASSERT_TRUE(WaitUntil([&] { return listener.DatagramsHandled() == 3; }));
    EXPECT_EQ(CountTwoByteDatagrams(destination, listener.LocalPort(), 3), 3);
    listener.Stop();

    EXPECT_EQ(Count(state), kMaxModules);
    EXPECT_EQ(std::memcmp(before.get(), state.g_sUdpModules.get(), sizeof(tModuleTable)), 0);
    // Three dropped replies lead to a single hand-over carrying 1000.
    ASSERT_EQ(handedOver, (std::vector<unsigned>{1000}));
    for (const auto& id : threads)
        EXPECT_NE(id, std::this_thread::get_id()); // handed over, never shown on the listener thread

    // What the UI thread then shows for each.
    test::tRecordingDialogs dialogs;
    // The test thread then calls ShowUdpTableFull with each handed-over value and checks the
    // message and caption it produces.
    for (const unsigned max : handedOver)
        ShowUdpTableFull(max);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"搜索模块数量超过最大支持数：1000"});
    EXPECT_EQ(dialogs.shown[0].sCaption, "系统提示");
}

TEST(UdpListener, APortTakenByAnotherProgramFailsWithAReasonAndTheSearchSendsNothing)
{
    tAppState state;
    tLoopbackUdp destination;
    tLoopbackUdp otherProgram;
    AimAt(state, destination);
    // The local port is the one otherProgram already holds, so Start's bind must fail.
    state.g_sUdpServer.iLocalPort = otherProgram.Port();
    tUdpListener listener(state, {}, "127.0.0.1");
    const auto error = listener.Start();
    ASSERT_TRUE(error);
    // The error is a Bind failure with EADDRINUSE, and its text names the port and says another
    // program is using it.
    EXPECT_EQ(error->eKind, tUdpListenerError::tKind::Bind);
    EXPECT_EQ(error->iErrno, EADDRINUSE);
    const std::string text = UdpListenerErrorText(*error);
    EXPECT_NE(text.find("已被其他程序占用"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(otherProgram.Port())), std::string::npos) << text;
    EXPECT_FALSE(listener.IsActive());
    EXPECT_FALSE(listener.IsStarting());

    test::tRecordingDialogs dialogs;
    test::tRecordingUdpPage page;
    // With the listener unavailable, the search click ends by refreshing the status and
    // re-enabling Button7. Nothing reaches the destination within 100 ms, and no dialog is shown.
    const auto outcome = UdpSearchClick(state, listener, page, 100);
    EXPECT_EQ(outcome.eResult, tUdpSearchResult::ListenerUnavailable);
    ASSERT_GE(page.calls.size(), 2u);
    EXPECT_EQ(page.calls[page.calls.size() - 2], "refresh status");
    EXPECT_EQ(page.calls.back(), "enable Button7");
    EXPECT_FALSE(destination.Receive(100ms));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(UdpListener, KeepsAllOfABurstOf1000RepliesWithAnOrdinaryReceiveBuffer)
{
    tAppState state;
    tLoopbackUdp destination;
    tLoopbackUdp module;
    AimAt(state, destination);
    tUdpListener listener(state, {}, "127.0.0.1");
    // What an ordinary user gets on a stock kernel (net.core.rmem_max 212992): room for a few
    // hundred replies, not a thousand. The thread has to keep up.
    listener.SetReceiveBufferRequest(212992);
    ASSERT_FALSE(listener.Start());
    ASSERT_TRUE(WaitUntil([&] { return listener.IsActive(); }));
    // The buffer obtained may be at most twice the request, so the burst really runs against an
    // ordinary buffer.
    EXPECT_LE(listener.ReceiveBufferBytes(), 2 * 212992);

    std::vector<std::vector<std::uint8_t>> replies;
    for (int i = 0; i < 1000; ++i)
    {
        // Entry i gets address 0x0A000000 + i and MAC byte i mod 256, so the table can be checked
        // entry by entry.
        tConfigParameters record = g_sParametersFactory;
        record.ulStaticIP.Set(0x0A000000u + static_cast<unsigned>(i));
        replies.push_back(test::ReplyOfModule(static_cast<std::uint8_t>(i), record));
    }
    // The replies come as a 100 Mbit/s segment delivers them: about 50 us apart on average, here
    // in clumps of 50 back to back, so the whole burst lasts about 50 ms and the buffer alone
    // could not hold it.
    for (std::size_t i = 0; i < replies.size(); ++i)
    {
        ASSERT_TRUE(module.SendTo(listener.LocalPort(), replies[i]));
        // After every 50th send the sender sleeps 2500 microseconds, which is 50 replies at 50
        // microseconds each.
        if (i % 50 == 49)
            std::this_thread::sleep_for(std::chrono::microseconds(50 * 50));
    }
    // Allows up to 5 s for the thread to take all 1000 datagrams from the socket, and prints how
    // many it took on failure.
    EXPECT_TRUE(WaitUntil([&] { return listener.DatagramsHandled() == 1000; }, 5s))
        << listener.DatagramsHandled() << " of 1000 taken from the socket";
    ASSERT_EQ(Count(state), 1000u);
    // Entry i must hold address i, so no reply was lost or reordered on the way into the table.
    for (unsigned i = 0; i < 1000; ++i)
        ASSERT_EQ((*state.g_sUdpModules)[i].sParameters.ulStaticIP.Get(), 0x0A000000u + i) << i;
}

} // namespace
} // namespace kx7l
