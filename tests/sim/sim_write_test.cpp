// Parameter writes to virtual modules: the scope and factory rules on the record, and the whole
// exchange over TCP on loopback.
#include "parameter_apply.h"
#include "sim_module.h"
#include "sim_process.h"
#include "tcp_frame_handler.h"

#include "common/ansi_text.h"
#include "core/udp/udp_test_support.h"
#include "model/config_parameters.h"
#include "support/recording_dialogs.h"
#include "support/test_net.h"
#include "tcp/parameter_write.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_page.h"
#include "udp/codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace kx7l::sim {
namespace {

using namespace std::chrono_literals;

// Modules made in memory by the unit tests below, and an address written into them: no socket is
// ever opened for either.
constexpr std::uint32_t kModuleAddress = 0x7F00000A;  // test-net: allowed (a record in memory)
// The address differs from kModuleAddress, so reading ulStaticIP back shows whether a write was
// taken.
constexpr std::uint32_t kWrittenAddress = 0x7F000063; // test-net: allowed (a record value)

// A record in which every byte differs from the module's own, so each byte shows where it came from.
tConfigParameters Foreign(const tConfigParameters& own)
{
    // XOR with the non-zero 0x5A changes every byte, for example 0x00 becomes 0x5A and 0x5A
    // becomes 0x00, so no byte of the record can match by chance.
    tConfigParameters incoming = own;
    for (auto& b : incoming.Bytes())
        b = static_cast<std::uint8_t>(b ^ 0x5A);
    return incoming;
}

TEST(SimWrite, ScopeDecidesWhichBytesAreTakenAndFactoryFlagKeepsACopy)
{
    struct Case
    {
        std::uint8_t scope;
        std::uint8_t factory;
        bool networkTaken;
        bool restTaken;
        const char* fields;
    };
    // Scope 1 takes the network settings, scope 2 the rest and scope 3 both. Factory value 2 also
    // stores the result as the factory record, while 1 leaves the factory record alone.
    const Case cases[] = {
        {1, 1, true, false, "network"}, {2, 1, false, true, "others"}, {3, 1, true, true, "all"},
        {1, 2, true, false, "network"}, {2, 2, false, true, "others"}, {3, 2, true, true, "all"},
    };
    for (const Case& c : cases)
    {
        tSimModule module = MakeSimModule(kModuleAddress, 0, "admin", "admin");
        const tConfigParameters own = module.sInfo.sParameters;
        const tConfigParameters factoryBefore = module.sFactoryParameters;
        const tConfigParameters incoming = Foreign(own);

        // The write is applied to the record directly, with no frame, no password and no reply.
        const tWriteApplied applied = ApplyParameterWrite(module, incoming, c.scope, c.factory);

        const std::string name = "scope " + std::to_string(c.scope) + " factory " + std::to_string(c.factory);
        EXPECT_TRUE(applied.bApplied) << name;
        EXPECT_STREQ(applied.pszFields, c.fields) << name;
        const auto now = module.sInfo.sParameters.Bytes();
        // Each byte is checked on its own. For scope 1, byte 4 (inside ulStaticIP) must come from
        // incoming and byte 0 from the module's own record. For scope 2 it is the other way round.
        for (std::size_t i = 0; i < kRecordSize; ++i)
        {
            // ucFlags (3), ulStaticIP, ulGatewayIP and ulSubnetMask (4..15) are the network settings.
            const bool network = i >= 3 && i < 16;
            const bool taken = network ? c.networkTaken : c.restTaken;
            ASSERT_EQ(now[i], taken ? incoming.Bytes()[i] : own.Bytes()[i]) << name << ", byte " << i;
        }
        EXPECT_EQ(applied.bFactory, c.factory == 2) << name;
        // With factory 2 the factory record must equal the record as it is after the write; with 1
        // it must be unchanged.
        const tConfigParameters& expectedFactory = c.factory == 2 ? module.sInfo.sParameters : factoryBefore;
        EXPECT_EQ(0, std::memcmp(&module.sFactoryParameters, &expectedFactory, kRecordSize)) << name;
    }
}

TEST(SimWrite, RequestsAreAnsweredAndBadScopesChangeNothing)
{
    struct Case
    {
        const char* name;
        std::uint8_t scope;
        const char* password;
        std::uint32_t status;
        bool changed;
    };
    // Scopes 0 and 4 fall outside 1..3 and are refused with the command status, and a wrong
    // password with the auth status. Every case gets a status-only reply, whether it succeeds or
    // not.
    const Case cases[] = {
        {"all", 3, "admin", TCP_STATUS_OK, true},
        {"scope 0", 0, "admin", TCP_STATUS_COMMAND, false},
        {"scope 4", 4, "admin", TCP_STATUS_COMMAND, false},
        {"wrong password", 3, "nope", TCP_STATUS_AUTH, false},
    };
    for (const Case& c : cases)
    {
        tSimModule module = MakeSimModule(kModuleAddress, 0, "admin", "admin");
        const tConfigParameters own = module.sInfo.sParameters;
        tConfigParameters incoming = own;
        // Only the address differs from the module's own record, so the address alone tells
        // whether the write was applied.
        incoming.ulStaticIP.Set(kWrittenAddress);
        const tHandled handled =
            HandleRequest(module, MakeWriteParametersCommand(incoming, c.scope, kSaveFactoryNo, "admin", c.password));
        EXPECT_EQ(handled.sReply.ulStatus.Get(), c.status) << c.name;
        EXPECT_EQ(handled.wireLength, kTcpStatusReplyLength) << c.name;
        EXPECT_EQ(module.sInfo.sParameters.ulStaticIP.Get(), c.changed ? kWrittenAddress : kModuleAddress) << c.name;
    }

    tSimModule faulty = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    // The status fault is set on the fields directly rather than through ParseFault. The write is
    // then answered with the flash status and the record keeps its address.
    faulty.sFault.eKind = tTcpFaultKind::Status;
    faulty.sFault.uiValue = TCP_STATUS_FLASH;
    tConfigParameters incoming = faulty.sInfo.sParameters;
    incoming.ulStaticIP.Set(kWrittenAddress);
    const tHandled failed =
        HandleRequest(faulty, MakeWriteParametersCommand(incoming, kWriteScopeAll, kSaveFactoryNo, "admin", "admin"));
    EXPECT_EQ(failed.sReply.ulStatus.Get(), TCP_STATUS_FLASH);
    EXPECT_EQ(faulty.sInfo.sParameters.ulStaticIP.Get(), kModuleAddress); // a failing module keeps its record
}

tTcpReply Read(tPlainTcpPage& page, const std::string& address)
{
    tTcpReply reply{};
    // A failed exchange is reported through EXPECT and returns the zeroed reply, so the test goes
    // on and its later checks fail instead.
    EXPECT_TRUE(TcpTransact(page, "", address, MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"), &reply));
    return reply;
}

TEST(SimWrite, AWriteOverTcpIsReadBackAndReported)
{
    const test::tTestNet net;
    test::tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(20), "--tcp", net.Address(21)});
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    tPlainTcpPage page;
    page.usPort = net.Port();

    const tTcpReply before = Read(page, net.Address(20));
    tConfigParameters record = before.sParameters;
    // The name is not ASCII, so reading it back through AnsiToUtf8 shows that it came through the
    // ANSI field unchanged.
    WriteAnsiField(record.ucModName, "改名模块");
    record.ulStaticIP.Set(net.Value(48));
    record.ulGatewayIP.Set(0x7F000001);
    // The checksum is balanced after every change to the record, and the sim's event reports this
    // as "balanced":true.
    BalanceRecordCrc(record);

    // Scope 2 takes the name but keeps the module's own address settings.
    ASSERT_TRUE(TcpTransact(page, "", net.Address(20),
                            MakeWriteParametersCommand(record, kWriteScopeOthers, kSaveFactoryNo, "admin", "admin")));
    tTcpReply after = Read(page, net.Address(20));
    EXPECT_EQ(AnsiToUtf8(after.sParameters.ucModName), "改名模块");
    // Scope 2 does not take the network settings, so the static IP stays at address 20 and the
    // gateway keeps its old value. The event therefore logs address 20, not 48.
    EXPECT_EQ(after.sParameters.ulStaticIP.Get(), net.Value(20));
    EXPECT_EQ(after.sParameters.ulGatewayIP.Get(), before.sParameters.ulGatewayIP.Get());
    EXPECT_TRUE(sim.WaitForLine(R"({"event":"write","address":")" + net.Address(20) +
                                    R"(","select":2,"factory":1,"applied":true,)"
                                    R"("fields":"others","stored-factory":false,"name":"改名模块","static-ip":")" +
                                    net.Address(20) + R"(","balanced":true})",
                                1s));

    // Scope 3 with the factory flag: the whole record, as sent.
    ASSERT_TRUE(TcpTransact(page, "", net.Address(20),
                            MakeWriteParametersCommand(record, kWriteScopeAll, kSaveFactoryYes, "admin", "admin")));
    after = Read(page, net.Address(20));
    // Scope 3 takes every byte, so the record read back equals the record sent, and the logged
    // static IP is now address 48.
    EXPECT_EQ(0, std::memcmp(&after.sParameters, &record, kRecordSize));
    EXPECT_TRUE(sim.WaitForLine(R"("fields":"all","stored-factory":true,"name":"改名模块","static-ip":")" +
                                    net.Address(48) + R"(","balanced":true})",
                                1s));

    // The other module was not touched.
    const tTcpReply other = Read(page, net.Address(21));
    // Module 21 keeps its own address and name.
    EXPECT_EQ(other.sParameters.ulStaticIP.Get(), net.Value(21));
    EXPECT_NE(AnsiToUtf8(other.sParameters.ucModName), "改名模块");
    EXPECT_TRUE(dialogs.shown.empty());
}

// The module as the UDP side reports it in its search reply.
tConfigParameters SearchedRecord(const test::tLoopbackUdp& tool, std::uint16_t simPort,
                                 std::array<std::uint8_t, 6>& mac)
{
    // The search is sent to all modules with a zero MAC and key, and only the first reply is read.
    // Its MAC is written to mac for the write that follows.
    std::vector<std::uint8_t> search(kUdpPacketBufferSize);
    search.resize(static_cast<std::size_t>(CmdMake_ReadParameters_1(UDP_MODE_ALL, 1, std::array<std::uint8_t, 6>{},
                                                                    std::array<std::uint8_t, kUdpKeySize>{}, search)));
    tConfigParameters record{};
    EXPECT_TRUE(tool.SendTo(simPort, search));
    const auto reply = tool.Receive(2s);
    EXPECT_TRUE(reply);
    // If nothing arrives within 2 s, a zeroed record is returned and mac is left as it was.
    if (!reply)
        return record;
    std::array<std::uint8_t, 12> serial{};
    std::uint16_t firmware = 0;
    EXPECT_EQ(CmdDecode_ReadParameters_1(serial, mac, firmware, reply->bytes), UDP_OK);
    EXPECT_EQ(reply->bytes.size(), kUdpSearchReplySize);
    if (reply->bytes.size() >= kUdpSearchReplySize)
        std::memcpy(&record, reply->bytes.data() + kUdpRecordOffset, kRecordSize);
    return record;
}

TEST(SimWrite, AModuleKeepsOneRecordWhicheverSideWritesIt)
{
    const test::tTestNet net;
    test::tSimProcess sim(
        {"--port", net.PortText(0), "--tcp", net.Address(24), "--udp", "--udp-port", net.PortText(1)});
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    tPlainTcpPage page;
    page.usPort = net.Port(0);
    test::tLoopbackUdp tool;

    // Written over UDP, read over TCP.
    std::array<std::uint8_t, 6> mac{};
    tConfigParameters record = SearchedRecord(tool, net.Port(1), mac);
    WriteAnsiField(record.ucModName, "经UDP改名");
    BalanceRecordCrc(record);
    std::vector<std::uint8_t> write(kUdpPacketBufferSize);
    write.resize(static_cast<std::size_t>(
        CmdMake_WriteParameters_1(UDP_MODE_ONE, kWriteScopeAll, kSaveFactoryNo, mac, record.Bytes(), write)));
    ASSERT_TRUE(tool.SendTo(net.Port(1), write));
    // A UDP write gets no answer, so the sim's udp-write event is awaited before reading over TCP;
    // otherwise the read could arrive before the write is applied.
    ASSERT_TRUE(sim.WaitForLine(R"("event":"udp-write")", 2s));
    EXPECT_EQ(AnsiToUtf8(Read(page, net.Address(24)).sParameters.ucModName), "经UDP改名");

    // Written over TCP, seen in the next UDP search reply.
    WriteAnsiField(record.ucModName, "经TCP改名");
    BalanceRecordCrc(record);
    ASSERT_TRUE(TcpTransact(page, "", net.Address(24),
                            MakeWriteParametersCommand(record, kWriteScopeOthers, kSaveFactoryNo, "admin", "admin")));
    EXPECT_EQ(AnsiToUtf8(SearchedRecord(tool, net.Port(1), mac).ucModName), "经TCP改名");
    EXPECT_TRUE(dialogs.shown.empty());
    // Stop returns the sim's exit code, which must be 0 after both writes.
    EXPECT_EQ(sim.Stop(), 0);
}

} // namespace
} // namespace kx7l::sim
