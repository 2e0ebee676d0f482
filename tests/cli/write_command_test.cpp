// kx7l-cli write against kx7l-sim on loopback. The UDP packets go to 127.0.0.1 only, never to a
// broadcast address; every UDP write starts with a search of the product's 3-second window, so
// there are few of them.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::RunProcess;
using test::tSimProcess;
using namespace std::chrono_literals;

// Puts the tool's path first and the port and admin credentials last, so each call only names the
// subcommand and its options.
test::tProcessResult Cli(const std::string& port, std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    args.insert(args.end(), {"--port", port, "--user", "admin", "--password", "admin"});
    return RunProcess(args);
}

// Reads one module over TCP as JSON; a failed read is reported and yields an empty object, so the
// caller's checks on it fail instead of the JSON parse throwing.
nlohmann::json Read(const std::string& port, const std::string& ip)
{
    const auto r = Cli(port, {"read", "--json", "--ip", ip});
    EXPECT_EQ(r.iExitCode, 0) << r.sErr;
    return r.iExitCode == 0 ? nlohmann::json::parse(r.sOut) : nlohmann::json::object();
}

TEST(CliWrite, NameAndConsecutiveAddressesReachEveryModuleAndReadBack)
{
    test::tTestNet net;
    // 192.168.3.254 on is only a value of the records the virtual modules store; every packet stays in
    // the test's block.
    tSimProcess sim({"--port", net.PortText(), "--count", "3", "--first", net.Address(60)});
    ASSERT_TRUE(sim.IsReady());
    const auto r =
        Cli(net.PortText(), {"write", "--ip", net.Address(60), "--ip", net.Address(61), "--ip", net.Address(62),
                             "--auto-increment", "--set", "ucModName=产线A", "--set", "ulStaticIP=192.168.3.254"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // Each module gets its own result line, its address padded before the message; the last one is
    // checked as well as the first.
    EXPECT_NE(r.sErr.find(net.Address(60) + "            修改模块参数成功！"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find(net.Address(62) + "            修改模块参数成功！"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find("已修改 3个模块"), std::string::npos) << r.sErr;

    const std::vector<std::string> expected{"192.168.3.254", "192.168.3.255", "192.168.4.0"};
    for (int i = 0; i < 3; ++i)
    {
        const auto module = Read(net.PortText(), net.Address(60 + i));
        EXPECT_EQ(module["name"], "产线A") << i;
        EXPECT_EQ(module["ip"], expected[static_cast<std::size_t>(i)]) << i;
    }
    // A write with no --scope or --save-factory reaches the module as select 3 and factory 1, with
    // every field applied; compare the flags checked further down.
    EXPECT_TRUE(sim.WaitForLine(R"("select":3,"factory":1,"applied":true,"fields":"all")", 1s));
    // Every module's record came with its check byte balanced for its own address.
    std::size_t writes = 0;
    // Of the simulator's logged lines, only the write events count; each must report a balanced
    // check byte, and there must be exactly one per module.
    for (const auto& line : sim.Lines(200ms))
    {
        if (line.find(R"("event":"write")") == std::string::npos)
            continue;
        ++writes;
        EXPECT_NE(line.find(R"("balanced":true)"), std::string::npos) << line;
    }
    EXPECT_EQ(writes, 3u);
}

// The baud rate of port 1, from the record `read --json` prints in hex: bytes 20..23, little-endian.
std::uint32_t BaudRateOf(const nlohmann::json& module)
{
    const std::string hex = module.value("record", "");
    // A record shorter than 24 bytes (48 hex digits) has no bytes 20..23, and 0 is returned.
    if (hex.size() < 48)
        return 0;
    std::uint32_t value = 0;
    // Walks from byte 23 down to byte 20, so the last byte read is the least significant. For
    // 57600 (0xE100) the hex at offset 40 is "00e10000": 0, 0, then 0xE1 = 225, then 225 * 256 + 0
    // = 57600.
    for (int i = 3; i >= 0; --i)
        value = value * 256 + static_cast<std::uint32_t>(std::stoul(hex.substr(40 + 2 * i, 2), nullptr, 16));
    return value;
}

TEST(CliWrite, ByDefaultEachModuleKeepsItsOwnRecordAndGetsOnlyWhatWasSet)
{
    test::tTestNet net;
    // Two modules on separate TCP addresses, each with its own record, so a copied record would
    // show up as a changed address or name.
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(70), "--tcp", net.Address(71)});
    ASSERT_TRUE(sim.IsReady());
    // The second module's state before the write, kept to compare its name afterwards.
    const auto before = Read(net.PortText(), net.Address(71));
    ASSERT_EQ(before["ip"], net.Address(71));

    const auto r = Cli(net.PortText(), {"write", "--ip", net.Address(70), "--ip", net.Address(71), "--set",
                                        "sPort[0].ulBaudRate=57600"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_NE(r.sErr.find("已修改 2个模块"), std::string::npos) << r.sErr;
    // The --from-first notice appears only when that mode is chosen, as the next test shows.
    EXPECT_EQ(r.sErr.find("--from-first"), std::string::npos) << r.sErr;
    for (const int module : {70, 71})
    {
        SCOPED_TRACE(module);
        const auto now = Read(net.PortText(), net.Address(module));
        EXPECT_EQ(BaudRateOf(now), 57600u);
        EXPECT_EQ(now["ip"], net.Address(module)); // its own address, not the first module's
    }
    // Its own name too: the two modules' names differ, and the second one kept its.
    EXPECT_EQ(Read(net.PortText(), net.Address(71))["name"], before["name"]);
    // This proves the two names differed from the start, so the unchanged name above means the
    // second module kept its own.
    EXPECT_NE(Read(net.PortText(), net.Address(70))["name"], before["name"]);
}

TEST(CliWrite, FromFirstCopiesTheFirstModulesRecordToAllAndSaysSo)
{
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(72), "--tcp", net.Address(73)});
    ASSERT_TRUE(sim.IsReady());
    const auto first = Read(net.PortText(), net.Address(72));
    // --from-first with no --set is accepted: copying the first record counts as a change, unlike
    // the bare write refused further down.
    const auto r = Cli(net.PortText(), {"write", "--ip", net.Address(72), "--ip", net.Address(73), "--from-first"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // The notice names the module whose record is copied, here the first --ip.
    EXPECT_NE(r.sErr.find("--from-first: every module gets the record of " + net.Address(72)), std::string::npos)
        << r.sErr;
    const auto second = Read(net.PortText(), net.Address(73));
    // The copy includes the static IP, so the second module now holds the first one's address.
    EXPECT_EQ(second["ip"], first["ip"]);
    EXPECT_EQ(second["name"], first["name"]);
}

TEST(CliWrite, TheSameAddressTwiceIsWrittenOnceAndTheNextOneStillIs)
{
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(74), "--tcp", net.Address(75)});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli(net.PortText(), {"write", "--ip", net.Address(74), "--ip", net.Address(74), "--ip",
                                        net.Address(75), "--set", "ucModName=重复地址"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // The repeated row gets its own line saying it was skipped, under the repeated address.
    EXPECT_NE(r.sErr.find(net.Address(74) + "            与上一行IP相同，该模块已修改，跳过！"), std::string::npos)
        << r.sErr;
    // The summary counts modules written, not rows: two, not three.
    EXPECT_NE(r.sErr.find("已修改 2个模块"), std::string::npos) << r.sErr;
    EXPECT_EQ(Read(net.PortText(), net.Address(75))["name"], "重复地址");
    std::size_t writes = 0;
    for (const auto& line : sim.Lines(200ms))
        writes += line.find(R"("event":"write")") != std::string::npos;
    EXPECT_EQ(writes, 2u);
}

TEST(CliWrite, ScopeAndFactoryFlagTravelAndAFailureSetsTheExitStatus)
{
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(64), "--tcp", net.Address(65), "--fault",
                     net.Address(65) + "=status:5"});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli(net.PortText(),
                       {"write", "--ip", net.Address(64), "--ip", net.Address(65), "--scope", "1", "--save-factory",
                        "--set", "ulGatewayIP=" + net.Address(254), "--set", "ucModName=不该写入"});
    // A module that fails gives exit status 1; refused arguments give 2, as the tests below check.
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    EXPECT_NE(r.sErr.find(net.Address(65) + "            修改模块参数失败！"), std::string::npos) << r.sErr;
    // The summary reports one module written and one failed.
    EXPECT_NE(r.sErr.find("已修改 1个模块, 失败1个"), std::string::npos) << r.sErr;
    // --scope 1 reaches the module as select 1 with only network fields applied, and
    // --save-factory as factory 2 with the record also stored as factory.
    EXPECT_TRUE(
        sim.WaitForLine(R"("address":")" + net.Address(64) +
                            R"(","select":1,"factory":2,"applied":true,"fields":"network","stored-factory":true)",
                        1s));
    const auto module = Read(net.PortText(), net.Address(64));
    EXPECT_EQ(module["gate"], net.Address(254));
    EXPECT_NE(module["name"], "不该写入"); // scope 1 leaves the name alone
}

TEST(CliWrite, ABadSettingWritesNothing)
{
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(66)});
    ASSERT_TRUE(sim.IsReady());
    // A three-part address, a baud rate of 1234 that is refused, and an unknown field name.
    for (const char* setting : {"ulStaticIP=1.2.3", "sPort[0].ulBaudRate=1234", "nonsense=1"})
    {
        const auto r = Cli(net.PortText(), {"write", "--ip", net.Address(66), "--set", setting});
        EXPECT_EQ(r.iExitCode, 2) << setting << ": " << r.sErr;
        // The refusal names the setting that was rejected.
        EXPECT_NE(r.sErr.find(setting), std::string::npos) << r.sErr;
    }
    // None of the three attempts got as far as a write packet.
    for (const auto& line : sim.Lines(200ms))
        EXPECT_EQ(line.find("\"event\":\"write\""), std::string::npos) << line;
}

TEST(CliWrite, AWriteThatWouldChangeNothingOrCountFromNowhereIsRefusedBeforeAnythingIsSent)
{
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(76)});
    ASSERT_TRUE(sim.IsReady());
    // Each case pairs arguments with a text the refusal must contain.
    const struct
    {
        std::vector<std::string> args;
        std::string sWhy;
    } cases[] = {
        {{"write", "--ip", net.Address(76)}, "nothing to change"},
        {{"write", "--ip", net.Address(76), "--auto-increment", "--set", "ucModName=x"}, "--set ulStaticIP=A.B.C.D"},
    };
    for (const auto& c : cases)
    {
        const auto r = Cli(net.PortText(), c.args);
        EXPECT_EQ(r.iExitCode, 2) << c.sWhy << ": " << r.sErr;
        EXPECT_NE(r.sErr.find(c.sWhy), std::string::npos) << r.sErr;
    }
    // Not even a read reached the module.
    for (const auto& line : sim.Lines(200ms))
        EXPECT_EQ(line.find(R"("event":"request")"), std::string::npos) << line;
}

// Every refusal of what was typed exits 2, whichever command and whatever the parser calls it;
// help is no error.
TEST(CliUsage, RefusedArgumentsExitTwoEverywhere)
{
    // Each entry is a command line missing a value, carrying a malformed one, or combining options
    // that do not go together; none of them names a reachable module.
    const std::vector<std::vector<std::string>> refused{
        {},
        {"no-such-command"},
        {"read", "--ip", "1.2.3"},
        {"read"},
        {"search", "--segment", "1.2.3.4"},
        {"udp-search", "--port", "0"},
        {"factory", "--bogus"},
        {"webimage"},
        {"webimage", "/nonexistent", "--max-files", "many"},
        {"write", "--set", "ucModName=x"},
        {"write", "--ip", "127.0.0.1", "--udp"},
        {"write", "--ip", "127.0.0.1", "--set", "nonsense"},
        {"write", "--ip", "127.0.0.1", "--mac", "02-4B-37-55-00-01"},
    };
    for (const auto& args : refused)
    {
        std::vector<std::string> argv{BinaryPath("kx7l-cli")};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = RunProcess(argv);
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        // Refused arguments exit 2 and leave a message on stderr, whatever the command.
        EXPECT_EQ(r.iExitCode, 2) << shown << "\n" << r.sErr;
        EXPECT_FALSE(r.sErr.empty()) << shown;
    }
    // `write --help` exits 0 and prints the write options, --from-first among them, on stdout.
    const auto help = RunProcess({BinaryPath("kx7l-cli"), "write", "--help"});
    EXPECT_EQ(help.iExitCode, 0) << help.sErr;
    EXPECT_NE(help.sOut.find("--from-first"), std::string::npos);
}

// --- over UDP -----------------------------------------------------------------------------------

// The virtual modules' UDP port and the tool's listening port of a test.
struct tUdpPorts
{
    std::string sSim;
    std::string sListen;
};

// Port 0 of the test's block serves the virtual modules and port 1 is where the tool listens for
// replies.
tUdpPorts UdpPorts(const test::tTestNet& net) { return {net.PortText(0), net.PortText(1)}; }

// `kx7l-cli write --udp` with the packets going to the virtual modules on 127.0.0.1.
test::tProcessResult UdpWrite(const tUdpPorts& ports, std::vector<std::string> args)
{
    // The UDP target options go in first, so the caller's options follow them after "write".
    args.insert(args.begin(), {BinaryPath("kx7l-cli"), "write", "--udp", "--broadcast", "127.0.0.1", "--udp-port",
                               ports.sSim, "--listen-port", ports.sListen});
    return RunProcess(args);
}

// What a new search finds, as the rows `udp-search --json` prints.
nlohmann::json UdpSearch(const tUdpPorts& ports)
{
    const auto r = RunProcess({BinaryPath("kx7l-cli"), "udp-search", "--json", "--broadcast", "127.0.0.1", "--port",
                               ports.sSim, "--listen-port", ports.sListen});
    EXPECT_EQ(r.iExitCode, 0) << r.sErr;
    // An empty array on failure makes the caller's size checks fail instead of the JSON parse
    // throwing.
    return r.iExitCode == 0 ? nlohmann::json::parse(r.sOut) : nlohmann::json::array();
}

// The write packets the virtual modules received, as their udp-write events.
std::vector<nlohmann::json> UdpWriteEvents(tSimProcess& sim)
{
    std::vector<nlohmann::json> events;
    // Lines() takes the simulator's whole output so far, so the events accumulate over a test.
    for (const auto& line : sim.Lines())
    {
        // Without exceptions, a line that is not JSON parses to a discarded value, which is not an
        // object and is skipped.
        const auto event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
        if (event.is_object() && event.value("event", "") == "udp-write")
            events.push_back(event);
    }
    return events;
}

TEST(CliWriteUdp, EveryFoundModuleGetsItsOwnRecordByDefaultAndTheFirstOnesWithFromFirst)
{
    test::tTestNet net;
    const tUdpPorts ports = UdpPorts(net);
    // Three modules that answer only over UDP, with no TCP addresses.
    tSimProcess sim({"--udp-port", ports.sSim, "--udp-count", "3"});
    ASSERT_TRUE(sim.IsReady());
    const auto before = UdpSearch(ports);
    ASSERT_EQ(before.size(), 3u);

    // By default: one packet per module, each with the module's own record and the one change.
    {
        const auto r = UdpWrite(ports, {"--set", "ucModName=各自写入"});
        ASSERT_EQ(r.iExitCode, 0) << r.sErr;
        EXPECT_NE(r.sErr.find("已修改 3个模块"), std::string::npos) << r.sErr;
        EXPECT_EQ(r.sErr.find("--from-first"), std::string::npos) << r.sErr;
        const auto rows = UdpSearch(ports);
        ASSERT_EQ(rows.size(), 3u);
        const auto events = UdpWriteEvents(sim);
        // Exactly three packets: one per module, and none for all of them at once.
        ASSERT_EQ(events.size(), 3u);
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            EXPECT_EQ(rows[i]["name"], "各自写入") << i;
            EXPECT_EQ(rows[i]["ip"], before[i]["ip"]) << i; // its own address stays
            // Mode 1 is a packet addressed to one module, carrying that module's MAC from the
            // search.
            EXPECT_EQ(events[i]["mode"], 1) << i;
            EXPECT_EQ(events[i]["mac"], before[i]["mac"]) << i;
            EXPECT_EQ(events[i]["balanced"], true) << i;
        }
    }

    // --from-first: the first module's record, its address included, in one packet for all.
    const auto r = UdpWrite(ports, {"--from-first", "--save-factory", "--set", "ucModName=整批写入"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_NE(r.sErr.find("已修改 3个模块"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find("--from-first: every module gets the record of " + before[0]["mac"].get<std::string>()),
              std::string::npos)
        << r.sErr;

    const auto rows = UdpSearch(ports); // the modules handle datagrams in order: the write came first
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i]["name"], "整批写入") << i;
        // One record for all: the first module's, its static IP included.
        EXPECT_EQ(rows[i]["ip"], test::SimUdpOnlyAddress(1)) << i;
        // Each found module gets a line with its MAC, its address from before the write, and a
        // note that the shared packet was sent.
        EXPECT_NE(r.sErr.find(rows[i]["mac"].get<std::string>() + "  " +
                              test::SimUdpOnlyAddress(static_cast<int>(i) + 1) + "  packet for all modules sent"),
                  std::string::npos)
            << r.sErr;
    }
    // The count includes the three packets from the per-module write above, so this write's single
    // packet is events[3].
    const auto events = UdpWriteEvents(sim);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3]["from"], "127.0.0.1:" + ports.sListen);
    // Mode 2 is the packet for all modules; its module count covers the three that answered the
    // search.
    EXPECT_EQ(events[3]["mode"], 2);
    EXPECT_EQ(events[3]["mac"], "00-00-00-00-00-00");
    // --save-factory arrives as factory 2 and is stored as factory, as with TCP.
    EXPECT_EQ(events[3]["factory"], 2);
    EXPECT_EQ(events[3]["stored-factory"], true);
    EXPECT_EQ(events[3]["modules"], 3);
}

TEST(CliWriteUdp, MacSelectsOneOfThreeModulesAndItsOwnRecordIsWritten)
{
    test::tTestNet net;
    const tUdpPorts ports = UdpPorts(net);
    tSimProcess sim({"--udp-port", ports.sSim, "--udp-count", "3"});
    ASSERT_TRUE(sim.IsReady());
    const auto before = UdpSearch(ports);
    ASSERT_EQ(before.size(), 3u);
    // The second module, written the other way round: colons, lower case.
    std::string mac = before[1]["mac"];
    // The second module's MAC is given with colons and in lower case; the event below still
    // matches the search's dashed form, so both forms select the same module.
    std::replace(mac.begin(), mac.end(), '-', ':');
    std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::tolower(c); });

    const auto r = UdpWrite(ports, {"--mac", mac, "--set", "ucModName=只改二"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_NE(r.sErr.find("已修改 1个模块"), std::string::npos) << r.sErr;

    const auto after = UdpSearch(ports);
    ASSERT_EQ(after.size(), 3u);
    // Whole rows are compared, so nothing at all changed on the modules that were not named.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[1]["name"], "只改二");
    EXPECT_EQ(after[1]["ip"], before[1]["ip"]); // its own record, not the first module's
    const auto events = UdpWriteEvents(sim);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["mode"], 1);
    EXPECT_EQ(events[0]["mac"], before[1]["mac"]);
    // One packet, addressed to that one module alone.
    EXPECT_EQ(events[0]["modules"], 1);
}

TEST(CliWriteUdp, AutoIncrementSendsOnePacketPerModuleWithConsecutiveAddresses)
{
    test::tTestNet net;
    const tUdpPorts ports = UdpPorts(net);
    tSimProcess sim({"--udp-port", ports.sSim, "--udp-count", "3"});
    ASSERT_TRUE(sim.IsReady());
    // The addresses are record values only; the packets go to 127.0.0.1.
    const auto r = UdpWrite(ports, {"--auto-increment", "--scope", "1", "--set", "ulStaticIP=192.168.3.254"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_NE(r.sErr.find("已修改 3个模块"), std::string::npos) << r.sErr;

    const auto rows = UdpSearch(ports);
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> expected{"192.168.3.254", "192.168.3.255", "192.168.4.0"};
    const auto events = UdpWriteEvents(sim);
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i]["ip"], expected[i]) << i;
        EXPECT_EQ(events[i]["mode"], 1) << i;
        EXPECT_EQ(events[i]["select"], 1) << i;
        // Packets follow the search order: row i's MAC received the i-th address.
        EXPECT_EQ(events[i]["mac"], rows[i]["mac"]) << i;
        EXPECT_EQ(events[i]["modules"], 1) << i;
        // Each module's line names its MAC, its old address and the static IP it was sent.
        EXPECT_NE(r.sErr.find(rows[i]["mac"].get<std::string>() + "  " +
                              test::SimUdpOnlyAddress(static_cast<int>(i) + 1) + "  packet sent, static IP " +
                              expected[i]),
                  std::string::npos)
            << r.sErr;
    }
}

TEST(CliWriteUdp, AMacNobodyAnsweredWithSendsNothing)
{
    test::tTestNet net;
    const tUdpPorts ports = UdpPorts(net);
    tSimProcess sim({"--udp-port", ports.sSim, "--udp-count", "2"});
    ASSERT_TRUE(sim.IsReady());
    // The first MAC is one of the virtual modules'; the second belongs to none.
    const auto r =
        UdpWrite(ports, {"--mac", "02-4B-37-55-00-01", "--mac", "0A:0B:0C:0D:0E:0F", "--set", "ucModName=不该写入"});
    // One MAC missing from the search fails the whole write with status 1, before any module is
    // written.
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    EXPECT_NE(r.sErr.find("no module with MAC 0A-0B-0C-0D-0E-0F answered the search"), std::string::npos) << r.sErr;
    // With no summary printed, no module was counted as written.
    EXPECT_EQ(r.sErr.find("已修改"), std::string::npos) << r.sErr;
    // The search did reach the modules; no write followed it.
    EXPECT_TRUE(sim.WaitForLine(
        R"("event":"udp-search","from":"127.0.0.1:)" + ports.sListen + R"(","mode":2,"replies":2)", 1s));
    // Gives any packet sent after the search time to be logged before checking that none was.
    sim.Lines(300ms);
    EXPECT_TRUE(UdpWriteEvents(sim).empty());
}

// What the parser refuses never gets as far as a packet.
TEST(CliWriteUdp, TheParserRefusesMixedOrIncompleteTargets)
{
    test::tTestNet net;
    tSimProcess sim({"--udp-port", net.PortText(0), "--udp-count", "1"});
    ASSERT_TRUE(sim.IsReady());
    // The UDP options every case shares; each case then adds one conflicting or malformed option.
    const std::vector<std::string> udp{"--udp",         "--broadcast",   "127.0.0.1",    "--udp-port",
                                       net.PortText(0), "--listen-port", net.PortText(1)};
    struct tCase
    {
        std::vector<std::string> args;
        std::string sWhy;
    };
    const std::vector<tCase> cases{
        {{"--ip", net.Address(67)}, "--ip excludes --udp"},
        {{"--mac", "02-4B-37-55-00"}, "--mac: expected AA-BB-CC-DD-EE-FF"},
        {{"--mac", "02-4B-37:55-00-01"}, "--mac: expected AA-BB-CC-DD-EE-FF"},
        {{"--port", net.PortText(0)}, "--port excludes --udp"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> argv{BinaryPath("kx7l-cli"), "write"};
        argv.insert(argv.end(), udp.begin(), udp.end());
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.iExitCode, 2) << c.sWhy; // a refusal of the parser, not a failed write
        EXPECT_NE(r.sErr.find(c.sWhy), std::string::npos) << r.sErr;
    }
    {
        // Without --ip, --udp or --ip-file there is nothing to write to, and the parser says so.
        const auto r = RunProcess({BinaryPath("kx7l-cli"), "write", "--set", "ucModName=x"});
        EXPECT_EQ(r.iExitCode, 2);
        EXPECT_NE(r.sErr.find("At least 1 option from [--ip,--udp,--ip-file] is required"), std::string::npos)
            << r.sErr;
    }
    {
        // --mac without --udp is refused the same way, and the TCP write does not start.
        const auto r =
            RunProcess({BinaryPath("kx7l-cli"), "write", "--ip", net.Address(67), "--mac", "02-4B-37-55-00-01"});
        EXPECT_EQ(r.iExitCode, 2);
        EXPECT_NE(r.sErr.find("--mac requires --udp"), std::string::npos) << r.sErr;
    }
    // No line with a sender address means no packet of any kind reached the simulator.
    for (const auto& line : sim.Lines(300ms))
        EXPECT_EQ(line.find("\"from\""), std::string::npos) << line;
}

} // namespace
} // namespace kx7l
