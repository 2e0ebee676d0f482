// kx7l-sim's serial side in ISP mode, spoken to through our ISP library on its pseudo-terminal:
// what it checks in an announcement and a chunk, the events it reports, its faults, and the line
// settings it insists on.
#include "serial_sim.h"

#include "common/byte_order.h"
#include "common/crc.h"
#include "serial/dle_frame.h"
#include "serial/isp.h"
#include "serial/isp_frame.h"
#include "serial/serial_commands.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::tSerialSim;
using tBytes = std::vector<std::uint8_t>;

// Owns a port opened through ISP_COM_Open and closes it when the object goes. A handle of zero or
// less counts as not open and is never closed.
class tOpenPort
{
public:
    tOpenPort(const std::string& path, std::int32_t baud) : m_handle(ISP_COM_Open(path.c_str(), baud)) {}
    ~tOpenPort()
    {
        if (m_handle > 0)
            ISP_COM_Close(m_handle);
    }
    std::int32_t Handle() const { return m_handle; }

private:
    std::int32_t m_handle;
};

// Looks for the answer to the last chunk the way the serial page does, a little faster.
std::int32_t AwaitAnswer()
{
    // Polls up to 100 times and returns the first ACK or NAK, or 0 when neither came.
    for (int i = 0; i < 100; ++i)
        if (const std::int32_t answer = COM_ACK_NAK(20); answer == ISP_ACK || answer == ISP_NAK)
            return answer;
    return 0;
}

TEST(SimSerialIsp, AnnouncementsAreCheckedForGuardLengthAndFlashRegion)
{
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    tOpenPort port(sim.Path(), 115200);
    ASSERT_GE(port.Handle(), 1) << IspLastOpenError();
    struct tCase
    {
        bool bWeb;
        std::uint32_t ulAddress;
        std::uint32_t ulLength;
        std::uint32_t ulGuard;
        std::int32_t iExpected;
    };
    // Each row is announced on the same port in turn. 0x08016000 plus 4096 is 0x08017000, and one
    // more byte crosses that end, so the third row is refused.
    const tCase cases[] = {
        {false, 0x08002000, 16384, ISP_DOWNLOAD_GUARD, ISP_STATUS_OK},
        {false, 0x08016000, 4096, ISP_DOWNLOAD_GUARD, ISP_STATUS_OK}, // ends right at the web region
        {false, 0x08016000, 4097, ISP_DOWNLOAD_GUARD, ISP_STATUS_BAD_ADDRESS},
        {false, 0x08001000, 16, ISP_DOWNLOAD_GUARD, ISP_STATUS_BAD_ADDRESS}, // the boot area
        {true, 0x08023000, 16384, ISP_DOWNLOAD_GUARD, ISP_STATUS_OK},
        {true, 0x08002000, 16, ISP_DOWNLOAD_GUARD, ISP_STATUS_BAD_ADDRESS}, // web chunk into firmware
        {false, 0x08002000, 16, 0x12345678, ISP_STATUS_BAD_GUARD},
    };
    for (const tCase& c : cases)
    {
        const std::int32_t result =
            c.bWeb ? ISP_Download2(port.Handle(), c.ulAddress, c.ulLength, 0, 0, c.ulGuard, nullptr)
                   : ISP_Download(port.Handle(), c.ulAddress, c.ulLength, 0, 0, c.ulGuard, nullptr);
        EXPECT_EQ(result, c.iExpected) << std::hex << c.ulAddress << " " << c.ulLength;
    }
    // Every announcement, refused or not, is reported as an event in order, so the fifth event
    // belongs to the web row.
    const auto events = sim.Events("isp-announce", 100ms);
    ASSERT_EQ(events.size(), std::size(cases));
    EXPECT_EQ(events[4]["image"], "web");
    EXPECT_EQ(events[4]["address"], "0x08023000");
}

TEST(SimSerialIsp, AChunkIsAckedOnlyWhenItMatchesItsAnnouncement)
{
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    tOpenPort port(sim.Path(), 115200);
    ASSERT_GE(port.Handle(), 1);
    // The chunk has the full chunk size, but only its first 300 bytes are filled, with 0 to 255
    // and then 0 to 43. Only those bytes are announced and sent.
    tBytes chunk(kIspChunkSize, 0);
    for (std::size_t i = 0; i < 300; ++i)
        chunk[i] = static_cast<std::uint8_t>(i);
    const std::uint32_t crc = Crc32(std::span<const std::uint8_t>(chunk).first(300));

    ASSERT_EQ(ISP_Download(port.Handle(), 0x08002000, 300, crc, 0, ISP_DOWNLOAD_GUARD, nullptr), 0);
    ASSERT_EQ(ISP_SendData(port.Handle(), 300, chunk.data()), 0);
    EXPECT_EQ(AwaitAnswer(), ISP_ACK);

    // The same data is announced again with the lowest bit of the CRC flipped.
    ASSERT_EQ(ISP_Download(port.Handle(), 0x08002000, 300, crc ^ 1, 0, ISP_DOWNLOAD_GUARD, nullptr), 0);
    ASSERT_EQ(ISP_SendData(port.Handle(), 300, chunk.data()), 0);
    EXPECT_EQ(AwaitAnswer(), ISP_NAK); // the CRC-32 does not match

    // The data is sent again after the NAK with no new announcement.
    ASSERT_EQ(ISP_SendData(port.Handle(), 300, chunk.data()), 0);
    EXPECT_EQ(AwaitAnswer(), ISP_NAK); // nothing was announced

    // There is one chunk event per chunk sent, whether it was acked or not.
    const auto events = sim.Events("isp-chunk", 100ms);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["crc-ok"], true);
    EXPECT_EQ(events[0]["crc32"], [&] {
        // Eleven bytes hold "0x", eight hex digits and the terminator, the form the event uses for
        // crc32.
        char text[11];
        std::snprintf(text, sizeof text, "0x%08X", crc);
        return std::string(text);
    }());
    EXPECT_EQ(events[0]["length"], 300);
    EXPECT_EQ(events[1]["crc-ok"], false);
    EXPECT_EQ(events[2]["announced"], false);
}

TEST(SimSerialIsp, LateAnswersComeLateAndALineAtTheWrongRateHearsNothing)
{
    // With a late:300 serial fault the restart still succeeds, but it takes at least 300 ms.
    tSerialSim late("isp", {"--serial-fault", "late:300"});
    ASSERT_TRUE(late.IsReady());
    {
        // The port is closed at the end of this scope, before the second module starts.
        tOpenPort port(late.Path(), 115200);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ISP_Restart(port.Handle(), nullptr), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    }

    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    // Opened at 9600, a rate this ISP-mode module does not take. The restart times out, one
    // line-mismatch event names the rate, and no restart event is reported.
    tOpenPort port(sim.Path(), 9600);
    ASSERT_GE(port.Handle(), 1);
    EXPECT_EQ(ISP_Restart(port.Handle(), nullptr), ISP_ERR_TIMEOUT);
    const auto mismatch = sim.Events("line-mismatch", 100ms);
    ASSERT_EQ(mismatch.size(), 1u);
    EXPECT_EQ(mismatch[0]["baud"], 9600);
    EXPECT_TRUE(sim.Events("isp-restart").empty());
}

TEST(SimSerialIsp, TheLinkNamesThePseudoTerminalAndGoesWithTheModule)
{
    const test::tTempFolder folder("kx7l-isp-link");
    const std::string link = folder.Path("port");
    {
        tSerialSim sim("isp", {"--serial-link", link});
        ASSERT_TRUE(sim.IsReady());
        EXPECT_EQ(sim.Path(), link);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        tOpenPort port(link, 115200);
        EXPECT_EQ(ISP_Restart(port.Handle(), nullptr), 0);
    }
    // symlink_status looks at the link itself, so even a dangling link left behind would count as
    // existing here.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// One framed request to the module in parameter mode; the reply after undoing the doubling.
tBytes Exchange(std::int32_t port, const tBytes& frame)
{
    // A negative count from ISP_SendAndRead is treated as nothing received. The reply is cut to
    // the bytes UndoDleDoubling produced.
    std::vector<std::uint8_t> receive(kIspReceiveBufferSize, 0);
    const std::int32_t n =
        ISP_SendAndRead(port, static_cast<std::int32_t>(frame.size()), frame.data(), receive.data(), 500);
    std::vector<std::uint8_t> reply(kMaxReplyBytes);
    reply.resize(UndoDleDoubling(
        std::span<const std::uint8_t>(receive.data(), static_cast<std::size_t>(std::max(n, 0))), reply));
    return reply;
}

TEST(SimSerialParam, RepliesCarryCommandAndStatusAndRefuseWhatTheRecordCannotHold)
{
    tSerialSim sim("param");
    ASSERT_TRUE(sim.IsReady());
    tOpenPort port(sim.Path(), 9600);
    ASSERT_GE(port.Handle(), 1) << IspLastOpenError();

    // A heartbeat read for port 2 is answered with the command in byte 2, status 0 in byte 3, and
    // a heartbeat-sized payload.
    tBytes reply = Exchange(port.Handle(), BuildDleFrame(SerialRequest(SERIAL_CMD_READ_HEARTBEAT, 2)));
    ASSERT_TRUE(DleCheckCodeGood(reply));
    EXPECT_EQ(reply[2], SERIAL_CMD_READ_HEARTBEAT);
    EXPECT_EQ(reply[3], 0);
    EXPECT_EQ(DleReplyData(reply).size(), kSerialHeartbeatSize);

    // The record holds two ports: port 3 is refused, with no data.
    reply = Exchange(port.Handle(), BuildDleFrame(SerialRequest(SERIAL_CMD_READ_HEARTBEAT, 3)));
    // The refusal is a bare reply of the minimum size, with status 1 and a check code that is
    // still good.
    ASSERT_EQ(reply.size(), kMinReplyBytes);
    EXPECT_TRUE(DleCheckCodeGood(reply));
    EXPECT_EQ(reply[3], 1);

    // A request with a damaged check code gets no answer at all.
    tBytes damaged = BuildDleFrame(SerialRequest(SERIAL_CMD_READ_SERIAL));
    // Flips every bit of one byte of the framed request.
    damaged[3] ^= 0xFF;
    EXPECT_TRUE(Exchange(port.Handle(), damaged).empty());
    // The damaged request is reported once as a bad frame.
    EXPECT_EQ(sim.Events("param-bad-frame", 100ms).size(), 1u);
}

TEST(SimSerialParam, AWriteChangesWhatTheNextReadReturns)
{
    tSerialSim sim("param");
    ASSERT_TRUE(sim.IsReady());
    tOpenPort port(sim.Path(), 9600);
    // The write must be answered with status 0. The next network read must then return the written
    // address and gateway, with a 17-byte payload.
    tNetworkSettings network{0x40, 0x0A000102, 0xFFFF0000, 0x0A0001FE};
    tBytes reply = Exchange(port.Handle(), BuildDleFrame(WriteNetworkRequest(network)));
    ASSERT_TRUE(DleCheckCodeGood(reply));
    EXPECT_EQ(reply[3], 0);
    reply = Exchange(port.Handle(), BuildDleFrame(SerialRequest(SERIAL_CMD_READ_NETWORK)));
    const auto read = DecodeNetworkSettings(DleReplyData(reply));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ucMode, 2); // written as 0x40 (automatic), read back as 2
    EXPECT_EQ(read->ulIp, network.ulIp);
    EXPECT_EQ(read->ulGateway, network.ulGateway);
    EXPECT_EQ(DleReplyData(reply).size(), 17u);
}

} // namespace
} // namespace kx7l
