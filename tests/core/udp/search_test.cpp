// The search with the real listener on 127.0.0.1 and a module socket played by the test, with a
// short collection window so each search takes a fraction of a second.
#include "udp/udp_reply_store.h"
#include "udp/udp_search.h"

#include "udp_test_support.h"

#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "model/factory_parameters.h"
#include "support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::tLoopbackUdp;
using test::WaitUntil;

constexpr unsigned kWindowMs = 300;

// A module port on 127.0.0.1 that answers each search request with `replies`, sent to the
// request's source port, and records what it received.
class tFakeModules
{
public:
    explicit tFakeModules(std::vector<std::vector<std::uint8_t>> replies) : m_replies(std::move(replies))
    {
        m_thread = std::thread([this] {
            while (!m_stop)
            {
                const auto d = m_socket.Receive(20ms);
                if (!d)
                    continue;
                tUdpModuleRequest request;
                const bool search =
                    UdpDecodeModuleRequest(d->bytes, request) == UDP_OK && request.ucCommand == UDP_CMD_SEARCH;
                {
                    std::lock_guard lock(m_mutex);
                    m_received.push_back(*d);
                }
                if (search)
                    for (const auto& r : m_replies)
                        m_socket.SendTo(d->fromPort, r);
            }
        });
    }
    ~tFakeModules()
    {
        m_stop = true;
        m_thread.join();
    }
    std::uint16_t Port() const { return m_socket.Port(); }
    std::vector<tLoopbackUdp::tDatagram> Received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    tLoopbackUdp m_socket;
    std::vector<std::vector<std::uint8_t>> m_replies;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<tLoopbackUdp::tDatagram> m_received;
    std::thread m_thread;
};

struct tSearchRig
{
    explicit tSearchRig(std::vector<std::vector<std::uint8_t>> replies) : modules(std::move(replies))
    {
        state.g_sUdpServer.sRemoteIP = "127.0.0.1";
        state.g_sUdpServer.iRemotePort = modules.Port();
        state.g_sUdpServer.iLocalPort = 0;
        EXPECT_FALSE(listener.Start());
    }
    tAppState state;
    tFakeModules modules;
    tUdpListener listener{state, {}, "127.0.0.1"};
    test::tRecordingDialogs dialogs;
    test::tRecordingUdpPage page;
};

tConfigParameters RecordWithAddress(std::uint32_t address)
{
    tConfigParameters record = g_sParametersFactory;
    record.ulStaticIP.Set(address);
    return record;
}

TEST(UdpSearch, ListsEveryReplyAfterTheWindowAndTwoRepliesOfOneModuleTwice)
{
    const auto a = test::ReplyOfModule(1, RecordWithAddress(0xC0A80301));
    const auto b = test::ReplyOfModule(2, RecordWithAddress(0xC0A80302));
    tSearchRig rig({a, b, a});

    const auto started = std::chrono::steady_clock::now();
    const auto outcome = UdpSearchClick(rig.state, rig.listener, rig.page, kWindowMs);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kWindowMs));
    EXPECT_EQ(outcome.eResult, tUdpSearchResult::Listed);
    EXPECT_EQ(outcome.uiListed, 3u);

    EXPECT_EQ(rig.page.calls, (std::vector<std::string>{"clear selection", "enable ListView1", "uncheck CheckBox1",
                                                        "disable CheckBox3", "disable Button7", "disable Button8",
                                                        "clear rows", "rows", "refresh status", "enable Button7"}));
    ASSERT_EQ(rig.page.rows.size(), 3u);
    const std::uint8_t macs[] = {1, 2, 1};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rig.page.rows[i].first, i);
        EXPECT_EQ(rig.page.rows[i].second.ucMAC[5], macs[i]);
        EXPECT_EQ(rig.page.rows[i].second.sParameters.ulStaticIP.Get(), 0xC0A80300u + macs[i]);
        EXPECT_EQ(rig.page.rows[i].second.usFirmwareVersion.Get(), 100 + macs[i]);
    }
    EXPECT_EQ(ModuleRowTexts(rig.page.rows[2].second, 2).sMac, "02-4B-37-4C-00-01");
    EXPECT_TRUE(rig.dialogs.shown.empty());

    // The modules saw the request from the listening port, then one 2-byte datagram per reply.
    ASSERT_TRUE(WaitUntil([&] { return rig.modules.Received().size() == 4; }));
    const auto received = rig.modules.Received();
    tUdpModuleRequest request;
    ASSERT_EQ(UdpDecodeModuleRequest(received[0].bytes, request), UDP_OK);
    EXPECT_EQ(received[0].bytes.size(), kUdpSearchRequestSize);
    EXPECT_EQ(request.ucMode, UDP_MODE_ALL);
    EXPECT_EQ(request.ucOption, 1);
    EXPECT_EQ(request.mac, (std::array<std::uint8_t, 6>{}));
    EXPECT_EQ(request.key, (std::array<std::uint8_t, kUdpKeySize>{}));
    EXPECT_EQ(received[0].fromPort, rig.listener.LocalPort());
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(received[i].bytes.size(), 2u);
}

// Datagrams that are no search reply of our codec, every kind a confused or hostile peer sends:
// noise of any length, a reply cut short at every length, a reply with one byte changed (a CRC
// that no longer fits), another command, another version, a reply claiming a longer payload.
std::vector<std::vector<std::uint8_t>> Garbage(std::size_t count)
{
    const auto valid = test::ReplyOfModule(9, g_sParametersFactory);
    std::vector<std::vector<std::uint8_t>> out;
    std::uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    while (out.size() < count)
    {
        std::vector<std::uint8_t> d;
        switch (out.size() % 6)
        {
        case 0: // noise
            d.resize(next() % 1200);
            for (auto& b : d)
                b = static_cast<std::uint8_t>(next() >> 24);
            break;
        case 1: // cut short
            d.assign(valid.begin(), valid.begin() + static_cast<long>(out.size() % valid.size()));
            break;
        case 2: // one byte changed
            d = valid;
            d[out.size() % d.size()] ^= static_cast<std::uint8_t>(1 + next() % 255);
            break;
        case 3: // a search request, not a reply
            d = valid;
            d[5] = UDP_CMD_SEARCH;
            break;
        case 4: // a version we do not speak
            d = valid;
            d[4] = 2;
            break;
        default: // a payload length that is not a record's
            d = valid;
            d[30] = 0x00;
            d[31] = 0x03;
            break;
        }
        out.push_back(std::move(d));
    }
    return out;
}

TEST(UdpSearch, GarbageNeverBecomesARowAndIsCountedInOneLine)
{
    tSearchRig rig(Garbage(3000));
    const auto outcome = UdpSearchClick(rig.state, rig.listener, rig.page, kWindowMs);
    EXPECT_EQ(outcome.uiListed, 0u);
    EXPECT_TRUE(rig.page.rows.empty());
    {
        std::lock_guard lock(rig.state.g_mUdpTableLock);
        EXPECT_EQ(rig.state.g_uiUdpModuleCount, 0u);
    }
    // Everything the listener took in the window was dropped, and the page got one line for it.
    EXPECT_EQ(outcome.uiDropped, rig.listener.DatagramsHandled());
    EXPECT_GT(outcome.uiDropped, 0u);
    std::vector<std::string> logs;
    std::ranges::copy_if(rig.page.calls, std::back_inserter(logs),
                         [](const std::string& c) { return c.starts_with("log "); });
    EXPECT_EQ(logs, std::vector<std::string>{"log " + UdpDroppedText(outcome.uiDropped)});
    EXPECT_EQ(UdpDroppedText(3000), "已丢弃无效的UDP数据包（不是模块的搜索应答）：3000个");
    // Nothing found: the firewall hint, and no table-full message however much arrived.
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].sText.rfind("    未找到模块", 0), 0u);
    // Garbage is not answered: the module port saw the search request and nothing else.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.modules.Received().size(), 1u);

    // A search with nothing dropped says nothing of it.
    tSearchRig quiet({test::ReplyOfModule(1, g_sParametersFactory)});
    EXPECT_EQ(UdpSearchClick(quiet.state, quiet.listener, quiet.page, kWindowMs).uiListed, 1u);
    EXPECT_TRUE(std::ranges::none_of(quiet.page.calls, [](const std::string& c) { return c.starts_with("log "); }));
}

TEST(UdpSearch, NothingFoundShowsTheFirewallHint)
{
    tSearchRig rig({});
    const auto outcome = UdpSearchClick(rig.state, rig.listener, rig.page, kWindowMs);
    EXPECT_EQ(outcome.uiListed, 0u);
    EXPECT_TRUE(rig.page.rows.empty());
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].sCaption, "系统提示");
    EXPECT_EQ(rig.dialogs.shown[0].eIcon, tMessageIcon::Information);
    EXPECT_EQ(rig.dialogs.shown[0].sText.rfind("    未找到模块，请确认防火墙是否已关闭！", 0), 0u);
    EXPECT_NE(rig.dialogs.shown[0].sText.find(
                  "\r\n\r\n    请检查模块UDP广播方式设置功能是否禁用？若禁用，需通过Web页设置来开启。"),
              std::string::npos);
    EXPECT_EQ(rig.page.calls.back(), "enable Button7");
}

TEST(UdpSearch, AStopRequestEndsTheWindowAtOnceWithoutRowsOrABox)
{
    // The window closes 50 ms into the product's three-second window.
    tSearchRig rig({});
    const auto start = std::chrono::steady_clock::now();
    SetWaitPump([start] {
        if (std::chrono::steady_clock::now() - start >= 50ms)
            RequestStop();
    });
    UdpSearchClick(rig.state, rig.listener, rig.page);
    const auto took = std::chrono::steady_clock::now() - start;
    SetWaitPump({});
    ClearStopRequest();
    EXPECT_LT(took, 500ms);
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_TRUE(rig.page.rows.empty());
}

TEST(UdpSearch, LateRepliesAreStoredBehindTheRowsAndCountInTheNextSearch)
{
    const auto a = test::ReplyOfModule(1, RecordWithAddress(0x0A000001));
    tSearchRig rig({a});
    ASSERT_EQ(UdpSearchClick(rig.state, rig.listener, rig.page, kWindowMs).uiListed, 1u);

    // Two replies of that search arrive after its window: stored, no row.
    tLoopbackUdp lateModule;
    const auto late = test::ReplyOfModule(9, RecordWithAddress(0x0A000009));
    lateModule.SendTo(rig.listener.LocalPort(), late);
    lateModule.SendTo(rig.listener.LocalPort(), late);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(rig.state.g_mUdpTableLock);
        return rig.state.g_uiUdpModuleCount == 3;
    }));
    EXPECT_EQ(rig.page.rows.size(), 1u);

    // The next search resets the count first; one more late reply arriving while it collects is
    // one of its records, listed after the module that answers this search.
    bool sent = false;
    SetWaitPump([&] {
        if (!sent && rig.modules.Received().size() >= 3) // the new request has reached the module
        {
            sent = true;
            WaitUntil([&] { return rig.listener.DatagramsHandled() >= 4; }); // its answer is in first
            lateModule.SendTo(rig.listener.LocalPort(), late);
        }
    });
    const auto second = UdpSearchClick(rig.state, rig.listener, rig.page, kWindowMs);
    SetWaitPump(nullptr);
    ASSERT_TRUE(sent);
    EXPECT_EQ(second.uiListed, 2u);
    ASSERT_EQ(rig.page.rows.size(), 2u);
    EXPECT_EQ(rig.page.rows[0].second.ucMAC[5], 1);
    EXPECT_EQ(rig.page.rows[1].second.ucMAC[5], 9);
    std::lock_guard lock(rig.state.g_mUdpTableLock);
    EXPECT_EQ(rig.state.g_uiUdpModuleCount, 2u);
    EXPECT_EQ((*rig.state.g_sUdpModules)[2].ucMAC[5], 0); // the earlier late replies were cleared
}

// A page whose row clearing (which the search does after resetting the count and before it sends)
// is the moment a late reply of an earlier search comes in and is stored by the listener thread.
class tLateReplyPage final : public test::tRecordingUdpPage
{
public:
    tLateReplyPage(tAppState& state, tUdpListener& listener) : m_state(state), m_listener(listener) {}
    void ClearRows() override
    {
        tRecordingUdpPage::ClearRows();
        const auto late = test::ReplyOfModule(7, RecordWithAddress(0x0A000007));
        m_module.SendTo(m_listener.LocalPort(), late);
        stored = WaitUntil([&] {
            std::lock_guard lock(m_state.g_mUdpTableLock);
            return m_state.g_uiUdpModuleCount == 1;
        });
    }
    bool stored = false;

private:
    tAppState& m_state;
    tUdpListener& m_listener;
    tLoopbackUdp m_module;
};

TEST(UdpSearch, AReplyArrivingWhileTheSearchStartsIsNeverListedAsAnEmptyModule)
{
    const auto a = test::ReplyOfModule(1, RecordWithAddress(0x0A000001));
    tSearchRig rig({a});
    tLateReplyPage page(rig.state, rig.listener);
    const auto outcome = UdpSearchClick(rig.state, rig.listener, page, kWindowMs);
    ASSERT_TRUE(page.stored);

    // Every row is a module that answered, with its own MAC and address: none is all zero.
    ASSERT_EQ(outcome.uiListed, page.rows.size());
    ASSERT_FALSE(page.rows.empty());
    std::vector<int> macs;
    for (const auto& [index, module] : page.rows)
    {
        EXPECT_NE(module.ucMAC[0], 0) << "row " << index << " lists a module that never answered";
        EXPECT_NE(module.sParameters.ulStaticIP.Get(), 0u) << "row " << index;
        macs.push_back(module.ucMAC[5]);
    }
    // The late reply came after this search had started: it counts as one of its replies.
    EXPECT_EQ(macs, (std::vector<int>{7, 1}));
}

} // namespace
} // namespace kx7l
