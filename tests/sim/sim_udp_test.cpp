// kx7l-sim's UDP side as a real process on 127.0.0.1, spoken to with our codec through a plain
// socket, on ports of the test's own.
#include "sim_args.h"
#include "sim_process.h"
#include "udp_server.h"

#include "core/udp/udp_test_support.h"
#include "model/factory_parameters.h"
#include "support/test_net.h"
#include "udp/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace kx7l::sim {
namespace {

using namespace std::chrono_literals;

// A socket on 127.0.0.1 playing the tool: sends to the sim's UDP port, collects what comes back.
class tToolSocket
{
public:
    explicit tToolSocket(std::uint16_t simPort) : m_simPort(simPort) {}

    void Send(const std::vector<std::uint8_t>& bytes) const { m_socket.SendTo(m_simPort, bytes); }
    // Every datagram that arrives until none has come for `quiet`; `lastAt` receives when the last
    // one was taken.
    std::vector<std::vector<std::uint8_t>> Collect(std::chrono::milliseconds quiet = 300ms,
                                                   std::chrono::steady_clock::time_point* lastAt = nullptr) const
    {
        std::vector<std::vector<std::uint8_t>> got;
        while (auto datagram = m_socket.Receive(quiet))
        {
            got.push_back(std::move(datagram->bytes));
            if (lastAt)
                *lastAt = std::chrono::steady_clock::now();
        }
        return got;
    }

private:
    test::tLoopbackUdp m_socket;
    std::uint16_t m_simPort;
};

std::vector<std::uint8_t> Search(int mode, const std::array<std::uint8_t, 6>& mac = {})
{
    std::vector<std::uint8_t> out(kUdpPacketBufferSize);
    const std::array<std::uint8_t, kUdpKeySize> key{};
    out.resize(static_cast<std::size_t>(CmdMake_ReadParameters_1(mode, 1, mac, key, out)));
    return out;
}

struct tDecodedReply
{
    std::array<std::uint8_t, 12> serial{};
    std::array<std::uint8_t, 6> mac{};
    std::uint16_t firmware = 0;
    tConfigParameters record{};
};

tDecodedReply Decode(const std::vector<std::uint8_t>& reply)
{
    tDecodedReply d;
    EXPECT_EQ(CmdDecode_ReadParameters_1(d.serial, d.mac, d.firmware, reply), UDP_OK);
    if (reply.size() >= kUdpSearchReplySize)
        std::memcpy(&d.record, reply.data() + 36, kRecordSize);
    return d;
}

TEST(SimUdpArgs, TheUdpSideIsOptInAndStaysOnLoopback)
{
    auto parse = [](std::vector<std::string> args, int& exitCode) {
        args.insert(args.begin(), "kx7l-sim");
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        return ParseSimArgs(static_cast<int>(argv.size()), argv.data(), exitCode);
    };
    int exitCode = 0;
    // Parsed only: nothing is started, bound or contacted for any of these.
    const std::string module = "127.0.0.10"; // test-net: allowed (parsed only)
    const auto tcpOnly = parse({"--tcp", module}, exitCode);
    ASSERT_TRUE(tcpOnly);
    EXPECT_FALSE(tcpOnly->bUdp); // the TCP tests never touch the product's UDP port
    const auto udpOnly = parse({"--udp-count", "1000"}, exitCode);
    ASSERT_TRUE(udpOnly);
    EXPECT_TRUE(udpOnly->bUdp);
    EXPECT_EQ(udpOnly->usUdpPort, 22223); // test-net: allowed (the product's default, parsed only)
    EXPECT_EQ(udpOnly->ulUdpBind, 0x7F000001u);
    const auto any = parse({"--udp-count", "2", "--udp-bind", "0.0.0.0", "--udp-off", "2"}, exitCode);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->ulUdpBind, 0u);

    for (const std::vector<std::string>& refused : std::vector<std::vector<std::string>>{
             {"--udp-count", "2", "--udp-bind", "192.168.1.5"},
             {"--udp-count", "2", "--udp-off", "3"},
             {"--tcp", module, "--udp", "--udp-off", "0"},
             {"--udp-count", "1001"},
             {"--udp"}, // no module at all
         })
    {
        exitCode = 0;
        EXPECT_FALSE(parse(refused, exitCode)) << refused.back();
        EXPECT_NE(exitCode, 0);
    }
}

TEST(SimUdp, EveryModuleAnswersASearchOnceExceptASilencedOne)
{
    const test::tTestNet net;
    test::tSimProcess sim({"--tcp", net.Address(10), "--port", net.PortText(0), "--udp-port", net.PortText(1),
                           "--udp-count", "3", "--udp-off", "3"});
    ASSERT_TRUE(sim.IsReady());
    tToolSocket tool(net.Port(1));
    tool.Send(Search(UDP_MODE_ALL));
    const auto replies = tool.Collect();
    ASSERT_EQ(replies.size(), 3u); // the TCP module and UDP-only modules 1 and 3; module 3 of 4 is silent
    std::set<std::array<std::uint8_t, 6>> macs;
    for (const auto& r : replies)
    {
        ASSERT_EQ(r.size(), kUdpSearchReplySize);
        const tDecodedReply d = Decode(r);
        EXPECT_EQ(RecordByteSum(d.record), 0);
        EXPECT_EQ(d.record.ucEnableFlag & ENABLE_FLAG_NO_UDP_SETTING, 0);
        macs.insert(d.mac);
    }
    EXPECT_EQ(macs.size(), 3u);
    const tDecodedReply tcpModule = Decode(replies[0]);
    EXPECT_EQ(tcpModule.record.ulStaticIP.Get(), net.Value(10));
    EXPECT_EQ(tcpModule.firmware, 102);
    EXPECT_TRUE(sim.WaitForLine(R"("event":"udp-search")", 1s));
    EXPECT_TRUE(sim.WaitForLine(R"("replies":3,"silent":1,"failed":0})", 1s));

    // Addressed to one module by its MAC: only that one answers.
    tool.Send(Search(UDP_MODE_ONE, Decode(replies[1]).mac));
    const auto one = tool.Collect();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(Decode(one[0]).mac, Decode(replies[1]).mac);
}

TEST(SimUdp, IgnoresTwoByteDatagramsReportsGarbageAndAppliesAWriteToAll)
{
    const test::tTestNet net;
    test::tSimProcess sim({"--udp-port", net.PortText(), "--udp-count", "1"});
    ASSERT_TRUE(sim.IsReady());
    tToolSocket tool(net.Port());
    tool.Send({0, 0});
    tool.Send({'K', 'X', '7', 'U', 1});
    std::vector<std::uint8_t> write(kUdpPacketBufferSize);
    tConfigParameters changed = g_sParametersFactory;
    changed.ulStaticIP.Set(0x0A000001);
    write.resize(static_cast<std::size_t>(
        CmdMake_WriteParameters_1(2, 3, 1, std::array<std::uint8_t, 6>{}, changed.Bytes(), write)));
    tool.Send(write);
    EXPECT_TRUE(tool.Collect(200ms).empty()); // a write is never answered
    EXPECT_TRUE(sim.WaitForLine(R"("event":"udp-ignored")", 1s));
    EXPECT_TRUE(sim.WaitForLine(R"("bytes":5,"error":"packet too short")", 1s));
    EXPECT_TRUE(sim.WaitForLine(R"("mode":2,"select":3,"factory":1,"mac":"00-00-00-00-00-00","applied":true,)"
                                R"("fields":"all","stored-factory":false,"modules":1,"balanced":false})",
                                1s));

    // Still answering, now with the record it was given.
    tool.Send(Search(UDP_MODE_ALL));
    const auto replies = tool.Collect();
    ASSERT_EQ(replies.size(), 1u);
    const tDecodedReply now = Decode(replies[0]);
    EXPECT_EQ(std::memcmp(&now.record, &changed, kRecordSize), 0);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(SimUdp, AWriteToOneMacChangesOnlyThatModuleByItsScope)
{
    const test::tTestNet net;
    test::tSimProcess sim({"--udp-port", net.PortText(), "--udp-count", "3"});
    ASSERT_TRUE(sim.IsReady());
    tToolSocket tool(net.Port());
    tool.Send(Search(UDP_MODE_ALL));
    const auto before = tool.Collect();
    ASSERT_EQ(before.size(), 3u);
    const tDecodedReply target = Decode(before[1]);

    struct Case
    {
        int select;
        int factory;
        bool addressTaken; // ulStaticIP belongs to the network settings
        bool nameTaken;
        const char* fields;
    };
    const Case cases[] = {{1, 2, true, false, "network"}, {2, 1, false, true, "others"}};
    tConfigParameters expected = target.record;
    for (const Case& c : cases)
    {
        tConfigParameters sent = target.record;
        sent.ulStaticIP.Set(0x0A000000u + static_cast<std::uint32_t>(c.select));
        sent.ucModName[0] = static_cast<std::uint8_t>('A' + c.select);
        std::vector<std::uint8_t> write(kUdpPacketBufferSize);
        write.resize(static_cast<std::size_t>(
            CmdMake_WriteParameters_1(1, c.select, c.factory, target.mac, sent.Bytes(), write)));
        tool.Send(write);
        EXPECT_TRUE(sim.WaitForLine("\"select\":" + std::to_string(c.select) +
                                        ",\"factory\":" + std::to_string(c.factory) + ",\"mac\":\"",
                                    1s));
        EXPECT_TRUE(sim.WaitForLine(std::string("\"fields\":\"") + c.fields + "\",\"stored-factory\":" +
                                        (c.factory == 2 ? "true" : "false") + ",\"modules\":1,\"balanced\":false}",
                                    1s));
        if (c.addressTaken)
            expected.ulStaticIP = sent.ulStaticIP;
        if (c.nameTaken)
            expected.ucModName[0] = sent.ucModName[0];
    }

    tool.Send(Search(UDP_MODE_ALL));
    const auto after = tool.Collect();
    ASSERT_EQ(after.size(), 3u);
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        const tDecodedReply now = Decode(after[i]);
        const tConfigParameters& want = now.mac == target.mac ? expected : Decode(before[i]).record;
        EXPECT_EQ(std::memcmp(&now.record, &want, kRecordSize), 0) << "module " << i;
    }
    // The first write set the address, the second took the name and kept that address.
    const auto changed =
        std::find_if(after.begin(), after.end(), [&](const auto& r) { return Decode(r).mac == target.mac; });
    ASSERT_NE(changed, after.end());
    EXPECT_EQ(Decode(*changed).record.ulStaticIP.Get(), 0x0A000001u);
    EXPECT_EQ(Decode(*changed).record.ucModName[0], 'C');
}

} // namespace
} // namespace kx7l::sim

namespace kx7l::sim {
namespace {

std::chrono::nanoseconds Since(const timespec& from, const timespec& to)
{
    return std::chrono::seconds(to.tv_sec - from.tv_sec) + std::chrono::nanoseconds(to.tv_nsec - from.tv_nsec);
}

// A thousand modules answering one broadcast reach the tool over one link: the replies may not
// come faster than a 100 Mbit/s segment carries them (about 47 us each, in groups of 16), or an
// ordinary receive buffer overflows whenever the tool's listener waits a moment for a CPU and
// replies are lost.
TEST(SimUdp, AThousandRepliesComeNoFasterThanA100MbitLinkCarriesThem)
{
    const test::tTestNet net;
    constexpr unsigned kGroup = 16;
    constexpr auto kWireTime = std::chrono::microseconds(47);
    test::tSimProcess sim({"--udp-port", net.PortText(), "--udp-count", "1000"});
    ASSERT_TRUE(sim.IsReady());
    const test::tLoopbackUdp tool;
    ASSERT_TRUE(tool.Bound() && tool.StampArrivals()) << std::strerror(errno);
    timespec sent{};
    ::clock_gettime(CLOCK_REALTIME, &sent); // the clock of the arrival stamps
    ASSERT_TRUE(tool.SendTo(net.Port(), Search(UDP_MODE_ALL)));
    std::vector<test::tLoopbackUdp::tDatagram> replies;
    while (auto reply = tool.Receive(1s))
        replies.push_back(std::move(*reply));
    ASSERT_TRUE(sim.WaitForLine(R"("replies":1000,"silent":0,"failed":0})", 5s));

    // The module sent all thousand (its event says so). This socket is an ordinary one beside other
    // tests and may miss some, but the kernel stamps what it keeps when it arrives, and even a
    // socket that got no CPU at all keeps the first few hundred. Module n (its address is the sim's
    // UDP-only address n + 1, the last two bytes of its MAC) goes out in group n / 16, which may not leave
    // before the link has carried the groups before it.
    std::size_t latest = 0;
    std::size_t tooSoon = 0;
    std::string firstTooSoon;
    for (const auto& reply : replies)
    {
        const tDecodedReply decoded = Decode(reply.bytes);
        const std::size_t module = ((std::size_t{decoded.mac[4]} << 8) | decoded.mac[5]) - 1;
        ASSERT_LT(module, 1000u);
        latest = std::max(latest, module);
        const auto earliest = (module / kGroup) * kGroup * kWireTime;
        ASSERT_TRUE(reply.arrived.has_value()) << "module " << module << " came without its arrival stamp";
        const auto took = Since(sent, *reply.arrived);
        if (took < earliest && tooSoon++ == 0)
            firstTooSoon = "module " + std::to_string(module) + " came after " +
                           std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()) +
                           " us, not before " + std::to_string(earliest.count()) + " us";
    }
    EXPECT_EQ(tooSoon, 0u) << firstTooSoon;
    // The check means something only once many groups have had to wait: at least ten of them.
    EXPECT_GE(latest, 10 * kGroup) << replies.size() << " replies taken";
}

} // namespace
} // namespace kx7l::sim
