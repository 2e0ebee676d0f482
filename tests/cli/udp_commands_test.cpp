// kx7l-cli udp-search against kx7l-sim on 127.0.0.1. The search request goes to 127.0.0.1 only,
// never to a broadcast address, on ports of the test's own. Each search lasts the product's 3-second
// window, so there are few of them.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::BinaryPath;
using test::RunProcess;
using test::tSimProcess;

test::tProcessResult UdpSearch(std::vector<std::string> args)
{
    args.insert(args.begin(), {BinaryPath("kx7l-cli"), "udp-search", "--broadcast", "127.0.0.1"});
    return RunProcess(args);
}

// Counts lines that contain text at least once; the bool from the comparison adds 0 or 1.
std::size_t LinesWith(const std::vector<std::string>& lines, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& l : lines)
        n += l.find(text) != std::string::npos;
    return n;
}

TEST(CliUdpSearch, JsonListsEveryAnsweringModuleAndTheModulesGetTheirTwoBytes)
{
    test::tTestNet net;
    // Offset 1 is the simulator's UDP port, where the request goes, and offset 2 is where the tool
    // listens for replies. The TCP module uses offset 0.
    const std::string udpPort = net.PortText(1), listenPort = net.PortText(2);
    tSimProcess sim({"--tcp", net.Address(51), "--port", net.PortText(0), "--udp-port", udpPort, "--udp-count", "3",
                     "--udp-off", "3"});
    ASSERT_TRUE(sim.IsReady());
    const auto r = UdpSearch({"--port", udpPort, "--listen-port", listenPort, "--json"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto rows = nlohmann::ordered_json::parse(r.sOut);
    // A fatal check, because the loop below indexes rows 0 to 2.
    ASSERT_EQ(rows.size(), 3u) << r.sOut;
    std::set<std::string> ips;
    std::set<std::string> macs;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        // item is the 1-based row position as a string: "1", "2", "3".
        EXPECT_EQ(rows[i]["item"], std::to_string(i + 1));
        EXPECT_EQ(rows[i]["mask"], "255.255.255.0");
        EXPECT_EQ(rows[i]["ipMethod"], "STATIC");
        ips.insert(rows[i]["ip"].get<std::string>());
        macs.insert(rows[i]["mac"].get<std::string>());
    }
    // The TCP module and UDP-only modules 1 and 3; module 3 of the process has UDP disabled.
    EXPECT_EQ(ips, (std::set<std::string>{net.Address(51), test::SimUdpOnlyAddress(1), test::SimUdpOnlyAddress(3)}));
    // Three distinct MACs means no module was listed twice.
    EXPECT_EQ(macs.size(), 3u);
    // The simulator logs the request's source address, so this pattern proves it came from
    // --listen-port.
    const std::string from = R"("from":"127.0.0.1:)" + listenPort + "\"";
    // Three replies and one silent module matches --udp-count 3 plus the TCP module, with module 3
    // switched off.
    EXPECT_TRUE(sim.WaitForLine(from + R"(,"mode":2,"replies":3,"silent":1)", 1s));
    ASSERT_TRUE(sim.WaitForLine(R"("event":"udp-ignored",)" + from + R"(,"bytes":2)", 1s));
    // After the first ignored 2-byte datagram is seen, 200 ms of lines are collected. Exactly
    // three must show it, the same count as the replies.
    EXPECT_EQ(LinesWith(sim.Lines(200ms), R"("event":"udp-ignored",)" + from + R"(,"bytes":2)"), 3u);
}

// The only module has UDP off, so nothing answers. The run still exits 0, prints only the table
// header and writes the firewall hint to stderr.
TEST(CliUdpSearch, NothingFoundPrintsTheEmptyTableAndTheFirewallHint)
{
    test::tTestNet net;
    tSimProcess sim({"--udp-port", net.PortText(0), "--udp-count", "1", "--udp-off", "1"});
    ASSERT_TRUE(sim.IsReady());
    const auto r = UdpSearch({"--port", net.PortText(0), "--listen-port", net.PortText(1)});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // rfind(…, 0) == 0 is a starts-with check, and a single newline means the header is the whole
    // output.
    EXPECT_EQ(r.sOut.rfind("Item  MAC Address", 0), 0u) << r.sOut;
    EXPECT_EQ(std::count(r.sOut.begin(), r.sOut.end(), '\n'), 1);
    EXPECT_NE(r.sErr.find("    未找到模块，请确认防火墙是否已关闭！"), std::string::npos) << r.sErr;
    // The simulator saw the request and sent nothing back, so the empty table comes from silence,
    // not from a lost request.
    EXPECT_TRUE(sim.WaitForLine(R"("replies":0,"silent":1)", 1s));
}

TEST(CliUdpSearch, AFloodOfGarbageListsNothingOfItAndSaysSoInOneLine)
{
    test::tTestNet net;
    tSimProcess sim({"--udp-port", net.PortText(0), "--udp-count", "1"});
    ASSERT_TRUE(sim.IsReady());
    // Once the search request has reached the module, the listener is up: 3000 datagrams that are
    // no reply of ours (noise, and a real reply cut short at every length) go to its port.
    std::thread flood([&] {
        // The simulator logs the request only after the tool has sent it, so its listener is open
        // by then. If this wait gives up, nothing is sent and the stderr check below fails.
        if (!sim.WaitForLine(R"("from":"127.0.0.1:)" + net.PortText(1) + "\"", 3s))
            return;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(net.Port(1));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The buffer holds 600 bytes, but each send uses i % 548 bytes, so lengths cycle from 0 to
        // 547. Empty datagrams go out at i = 0, 548, 1096 and so on.
        std::vector<std::uint8_t> bytes(600);
        for (int i = 0; i < 3000; ++i)
        {
            for (std::size_t b = 0; b < bytes.size(); ++b)
                bytes[b] = static_cast<std::uint8_t>(i * 31 + b * 7);
            if (i % 2 == 0)
                std::copy_n("KX7U\x01\x81", 6, bytes.begin()); // looks like a reply, is none
            ::sendto(fd, bytes.data(), static_cast<std::size_t>(i % 548), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
            if (i % 50 == 49)
                std::this_thread::sleep_for(5ms); // a pace the listener keeps up with on a busy machine
        }
        ::close(fd);
    });
    const auto r = UdpSearch({"--port", net.PortText(0), "--listen-port", net.PortText(1), "--json"});
    // The thread holds sim and net by reference, so it must finish before the result is checked
    // and they go out of scope.
    flood.join();
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto rows = nlohmann::ordered_json::parse(r.sOut);
    EXPECT_EQ(rows.size(), 1u) << r.sOut; // the module, and nothing else
    std::vector<std::string> errLines;
    std::stringstream err(r.sErr);
    for (std::string line; std::getline(err, line);)
        errLines.push_back(line);
    // Exactly one stderr line with a count of 3000 means every datagram was counted, the empty
    // ones included, and none got a line of its own.
    EXPECT_EQ(errLines, std::vector<std::string>{"kx7l-cli: 已丢弃无效的UDP数据包（不是模块的搜索应答）：3000个"})
        << r.sErr;
}

TEST(CliUdpSearch, APortTakenByAnotherProgramFailsAtOnceWithTheReason)
{
    test::tTestNet net;
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. The
    // socket stays bound while the tool runs.
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    socklen_t size = sizeof at;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&at), &size);
    const std::string port = std::to_string(ntohs(at.sin_port));

    const auto started = std::chrono::steady_clock::now();
    const auto r = UdpSearch({"--port", net.PortText(), "--listen-port", port, "--json"});
    ::close(holder);
    // Under 2 s, below the 3-second collection window, so the failure comes before any listening.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s); // no collection window
    EXPECT_EQ(r.iExitCode, 1);
    EXPECT_TRUE(r.sOut.empty());
    EXPECT_NE(r.sErr.find("UDP端口已被其他程序占用"), std::string::npos) << r.sErr;
    // The message carries the port and the system's error text.
    EXPECT_NE(r.sErr.find(":" + port + ": 地址已被占用 (Address already in use)"), std::string::npos) << r.sErr;
}

} // namespace
} // namespace kx7l
