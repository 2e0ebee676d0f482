/*
 * Tests kx7l-sim's parts in memory: argument and fault parsing, module records, request scanning
 * and request handling. Two further tests run kx7l-sim as a process on the test net. Parse gives
 * ParseSimArgs an argv that starts with the program name. The in-memory module at kModuleAddress
 * is passed to HandleRequest with one fault at a time. The process tests reach it through sockets
 * and the TCP page, then read its event lines through tSimProcess.
 */
#include "sim_args.h"
#include "sim_module.h"
#include "sim_process.h"
#include "tcp_frame_handler.h"

#include "model/config_parameters.h"
#include "support/recording_dialogs.h"
#include "support/test_net.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_frames.h"
#include "tcp/tcp_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace kx7l::sim {
namespace {

using namespace std::chrono_literals;

// The address of a module made in memory by the unit tests below: no socket is ever opened for it.
constexpr std::uint32_t kModuleAddress = 0x7F00000A; // test-net: allowed (a record in memory)

std::optional<tSimOptions> Parse(std::vector<std::string> args, int& exitCode)
{
    // ParseSimArgs is given a program name first, as a real argv has. The pointers stay valid
    // because args lives until the call returns.
    args.insert(args.begin(), "kx7l-sim");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    return ParseSimArgs(static_cast<int>(argv.size()), argv.data(), exitCode);
}

TEST(SimArgs, OnlyLoopbackModulesAreAccepted)
{
    int exitCode = 0;
    // Parsed only: nothing is started, bound or contacted for these.
    const std::string first = "127.0.0.10", carry = "127.1.2.254", port = "23000"; // test-net: allowed
    const auto ok = Parse({"--tcp", first, "--count", "3", "--first", carry, "--port", port}, exitCode);
    ASSERT_TRUE(ok);
    const std::vector<std::uint32_t> parsed{0x7F00000A, 0x7F0102FE, 0x7F0102FF, 0x7F010300}; // test-net: allowed
    EXPECT_EQ(ok->addresses, parsed);
    EXPECT_EQ(ok->usPort, 23000); // test-net: allowed (parsed only)
    // With no user given, the user name defaults to admin.
    EXPECT_EQ(ok->sUserName, "admin");

    // Argument parsing only: nothing is started, bound or contacted for any of these.
    const std::vector<std::vector<std::string>> refused = {
        {"--tcp", "192.168.3.7"},
        {"--tcp", "127.0.0.1", "--tcp", "10.0.0.1"},
        {"--count", "2", "--first", "127.255.255.255"}, // the second would be 128.0.0.0; test-net: allowed
        {"--tcp", "localhost"},
        {},
        {"--tcp", "127.0.0.1", "--fault", "127.0.0.2=close"}, // no such module; test-net: allowed
        {"--tcp", "127.0.0.1", "--fault", "127.0.0.1=explode"},
    };
    // exitCode is reset before each case, so a value left by the previous case cannot make it
    // pass.
    for (const auto& args : refused)
    {
        exitCode = 0;
        EXPECT_FALSE(Parse(args, exitCode)) << (args.empty() ? "" : args.back());
        EXPECT_NE(exitCode, 0);
    }
}

TEST(SimArgs, FaultTexts)
{
    // Each accepted text must read back from FaultText as the second item, and pieces:7 reads back
    // with a second number, 10, added. std::nullopt marks a text that ParseFault must refuse.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"refuse", "refuse"},           {"close", "close"},
        {"close:2", "close:2"},         {"late:300", "late:300"},
        {"pieces:7", "pieces:7:10"},    {"pieces:7:5", "pieces:7:5"},
        {"status:3", "status:3"},       {"length:600", "length:600"},
        {"late", std::nullopt},         {"pieces:0", std::nullopt},
        {"length:70000", std::nullopt}, {"status:x", std::nullopt},
        {"refuse:1", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
    {
        const auto fault = ParseFault(text);
        ASSERT_EQ(fault.has_value(), expected.has_value()) << text;
        if (fault)
        {
            EXPECT_EQ(FaultText(*fault), *expected);
        }
    }
}

TEST(SimModule, EachModuleHasItsOwnIdentityAndAConsistentRecord)
{
    // Two modules at neighbouring addresses with different indexes must differ in MAC, serial
    // number and firmware version.
    const tSimModule a = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    const tSimModule b = MakeSimModule(kModuleAddress + 1, 1, "admin", "admin");
    EXPECT_NE(std::memcmp(a.sInfo.ucMAC, b.sInfo.ucMAC, 6), 0);
    EXPECT_NE(std::memcmp(a.sInfo.ucSerialNumber, b.sInfo.ucSerialNumber, 12), 0);
    EXPECT_NE(a.sInfo.usFirmwareVersion.Get(), b.sInfo.usFirmwareVersion.Get());
    // The parameter record's bytes must sum to zero and its static IP must be the module's
    // address. The password field must hold the token text made from the user and password.
    EXPECT_EQ(RecordByteSum(a.sInfo.sParameters), 0);
    EXPECT_EQ(a.sInfo.sParameters.ulStaticIP.Get(), kModuleAddress);
    EXPECT_EQ(ModuleRowTexts(a.sInfo, 0).sName, "KX7L-520网络模块-10");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.sInfo.sParameters.ucUserPassword)),
              AuthTokenText("admin", "admin"));
}

TEST(SimFrames, RequestsAreScannedByTheirLength)
{
    // A single byte is not yet enough to know the length.
    const std::vector<std::uint8_t> one = {0x40};
    EXPECT_EQ(ScanRequest(one).eState, tFrameState::NeedMore);
    std::vector<std::uint8_t> read(64, 0);
    read[0] = 0x40;
    // With 0x40 in the first byte the request is 64 bytes long, so 63 bytes need more and 64 are
    // complete.
    EXPECT_EQ(ScanRequest(std::span(read).first(63)).eState, tFrameState::NeedMore);
    EXPECT_EQ(ScanRequest(read).eState, tFrameState::Complete);
    EXPECT_EQ(ScanRequest(read).length, 64u);
    for (const std::uint16_t bad : {0, 3, 2125, 0xFFFF})
    {
        // Each length goes in low byte first, and these two bytes alone are enough for ScanRequest
        // to reject it.
        const std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(bad), static_cast<std::uint8_t>(bad >> 8)};
        EXPECT_EQ(ScanRequest(b).eState, tFrameState::Bad) << bad;
    }
}

// A fault of `kind` with its first number; the rest keep their defaults.
tTcpFault Fault(tTcpFaultKind kind, unsigned value)
{
    tTcpFault fault;
    fault.eKind = kind;
    fault.uiValue = value;
    return fault;
}

TEST(SimFrames, TheModulesAnswers)
{
    tSimModule module = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    struct tCase
    {
        const char* name;
        tTcpCommand request;
        tTcpFault fault;
        std::uint32_t status;
        std::uint16_t length;
    };
    tTcpCommand longRead = MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin");
    // A read that claims 76 bytes must be refused with status 2.
    longRead.usLength.Set(76);
    const tCase cases[] = {
        {"read", MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"), {}, 0, 544},
        {"wrong password", MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin1"), {}, 1, 8},
        {"token prefix only", MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admi"), {}, 1, 8},
        {"unknown command", MakePlainCommand(0x11, "admin", "admin"), {}, 2, 8},
        {"read of wrong length", longRead, {}, 2, 8},
        {"status fault", MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"), Fault(tTcpFaultKind::Status, 5), 5,
         8},
        {"length fault", MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"), Fault(tTcpFaultKind::Length, 600), 0,
         600},
    };
    // Each case sets its own fault on the same module. A refused request is 8 bytes on the wire
    // and an answered one 544, even when the length fault puts 600 in the header.
    for (const tCase& c : cases)
    {
        module.sFault = c.fault;
        const tHandled handled = HandleRequest(module, c.request);
        EXPECT_EQ(handled.sReply.ulStatus.Get(), c.status) << c.name;
        EXPECT_EQ(handled.sReply.usLength.Get(), c.length) << c.name;
        EXPECT_EQ(handled.wireLength, c.status == 0 ? 544u : 8u) << c.name;
    }
    // With the fault cleared, the reply must carry the module's record and MAC byte for byte.
    module.sFault = {};
    const tHandled read = HandleRequest(module, MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"));
    EXPECT_EQ(std::memcmp(&read.sReply.sParameters, &module.sInfo.sParameters, kRecordSize), 0);
    EXPECT_EQ(std::memcmp(read.sReply.ucMAC, module.sInfo.ucMAC, 6), 0);
}

// Returns a connected socket, or -1 after closing the socket when the connection fails.
int ConnectTo(const std::string& address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SimProcess, SurvivesGarbageAndStillAnswersThenStopsCleanly)
{
    test::tTestNet net;
    test::tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(10)});
    ASSERT_TRUE(sim.IsReady());
    // A fixed seed makes the 60 rounds of junk the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> size(1, 5000);
    for (int round = 0; round < 60; ++round)
    {
        const int fd = ConnectTo(net.Address(10), net.Port());
        ASSERT_GE(fd, 0) << "round " << round;
        std::vector<std::uint8_t> junk(static_cast<std::size_t>(size(random)));
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(byte(random));
        // Every third round starts with the same length a real read uses.
        if (round % 3 == 0)
        {
            junk[0] = 0x40; // a plausible length, then nonsense: some frames get through to the handler
            junk[1] = 0x00;
        }
        // MSG_NOSIGNAL stops a module that has already closed its end from raising SIGPIPE here.
        [[maybe_unused]] const auto n = ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        // Half the rounds shut the sending side first, so the module sees end of input before the
        // close.
        if (round % 2 == 0)
            ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    test::tRecordingDialogs dialogs;
    tPlainTcpPage page;
    page.usPort = net.Port();
    tTcpReply reply{};
    // After the junk, a real read must still get the record, with the module's address as its
    // static IP.
    EXPECT_TRUE(
        TcpTransact(page, "", net.Address(10), MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"), &reply));
    EXPECT_EQ(reply.sParameters.ulStaticIP.Get(), net.Value(10));
    EXPECT_TRUE(sim.WaitForLine("\"event\":\"bad-frame\"", 1s));

    // Stop must report exit status 0, and the last event line must be the stopped event.
    EXPECT_EQ(sim.Stop(), 0);
    const auto lines = sim.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"event":"stopped"})");
    const std::string token = AuthTokenText("admin", "admin");
    // No event line may contain the authentication token.
    for (const auto& line : lines)
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    // The transaction above must appear as exactly this request line.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        R"({"event":"request","address":")" + net.Address(10) +
                            R"(","command":16,"length":64,"authorized":true})"),
              lines.end());
}

TEST(SimProcess, ARefusingModuleIsNotListenedFor)
{
    test::tTestNet net;
    test::tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(10), "--tcp", net.Address(11), "--fault",
                           net.Address(11) + "=refuse"});
    ASSERT_TRUE(sim.IsReady());
    const int ok = ConnectTo(net.Address(10), net.Port());
    EXPECT_GE(ok, 0);
    ::close(ok);
    // The refusing module has no listening socket, so connecting to it fails. The sim must also
    // report that it is refusing on that address and port.
    EXPECT_LT(ConnectTo(net.Address(11), net.Port()), 0);
    EXPECT_TRUE(sim.WaitForLine(
        R"({"event":"refusing","address":")" + net.Address(11) + R"(","port":)" + net.PortText() + "}", 1s));
}

} // namespace
} // namespace kx7l::sim
