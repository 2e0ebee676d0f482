// Our ISP library against a fake module behind a fake stream that hands over one byte per read:
// what goes on the wire for each call, what comes back in the caller's buffers, and that no call
// waits without a deadline or stops the pump.
#include "serial/isp.h"

#include "common/byte_order.h"
#include "common/wait_ms.h"
#include "fake_serial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::tFakeIspModule;
using tBytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Twelve serial-number bytes that the fake module sends after its status byte. The tests expect
// them at buffer offsets 2 through 13.
const tBytes kSerial = {0x4B, 0x58, 0x37, 0x4C, 0x05, 0x20, 0x20, 0x26, 0x00, 0x01, 0x10, 0x03};
// Six MAC bytes that follow the serial number in the reply payload. They land at buffer offsets 14
// through 19.
const tBytes kMac = {0x02, 0x4B, 0x37, 0x4C, 0x00, 0x01};

// Before each test, the fixture attaches the library to the fake module's stream, so every test
// starts with one open port in m_port.
class IspLibrary : public ::testing::Test
{
protected:
    // IspAttachStream returns the port number that the ISP_ calls take. 115200 is the baud rate
    // handed along with the stream.
    void SetUp() override { m_port = IspAttachStream(m_module.Stream(), 115200); }
    void TearDown() override
    {
        // Closing here releases the port even when an ASSERT ended the test early.
        ISP_COM_Close(m_port);
        // An empty pump is set back. Otherwise a pump that a test installed, capturing that test's
        // locals by reference, would still run after those locals are gone.
        SetWaitPump({});
    }

    tFakeIspModule m_module;
    std::int32_t m_port = 0;
};

TEST_F(IspLibrary, SerialNumberLandsInBytesTwoToThirteenAndALateAnswerToAnotherCommandIsIgnored)
{
    // The fake module runs this for each request frame and sends back every frame in the returned
    // list.
    m_module.answer = [](const tIspFrame& f) {
        // The reply payload is one status byte, then the 12 serial bytes, then the 6 MAC bytes: 19
        // bytes in all.
        tBytes payload = {ISP_STATUS_OK};
        payload.insert(payload.end(), kSerial.begin(), kSerial.end());
        payload.insert(payload.end(), kMac.begin(), kMac.end());
        // A late answer to an earlier announcement comes first; it must not be taken for this one.
        return std::vector<tIspFrame>{Reply(ISP_CMD_ANNOUNCE_FIRMWARE, {0x02}), Reply(f.ucCommand, payload)};
    };
    std::vector<std::uint8_t> buffer(kIspInfoBufferSize, 0);
    ASSERT_EQ(ISP_Get_SN_MAC(m_port, buffer.data()), 0);
    // The serial number starts two bytes into the caller's buffer and runs for 12 bytes.
    EXPECT_EQ(tBytes(buffer.begin() + 2, buffer.begin() + 14), kSerial);
    EXPECT_EQ(tBytes(buffer.begin() + 14, buffer.begin() + 20), kMac);
    // Exactly one request went out, the serial query with an empty payload, even though a stray
    // announcement reply came first.
    ASSERT_EQ(m_module.received.size(), 1u);
    EXPECT_EQ(m_module.received[0].ucCommand, ISP_CMD_GET_SN_MAC);
    EXPECT_TRUE(m_module.received[0].payload.empty());
}

TEST_F(IspLibrary, ChunkAnnouncementCarriesItsFieldsLittleEndianAndAModuleStatusComesBack)
{
    // This is captured by reference, so changing it between calls changes what the fake module
    // answers next.
    std::uint8_t status = ISP_STATUS_OK;
    m_module.answer = [&](const tIspFrame& f) { return std::vector<tIspFrame>{Reply(f.ucCommand, {status})}; };
    std::vector<std::uint8_t> scratch(kIspInfoBufferSize, 0);
    // A length of 16384 is accepted here, while 16385 is refused in the range test below.
    ASSERT_EQ(ISP_Download(m_port, 0x08002000, 16384, 0xCAFEF00D, 0, ISP_DOWNLOAD_GUARD, scratch.data()), 0);
    status = ISP_STATUS_BAD_ADDRESS;
    // The second download call announces with the web command. A module status other than OK comes
    // back as the call's own return value.
    EXPECT_EQ(ISP_Download2(m_port, 0x08027000, 1, 0x12345678, 0, ISP_DOWNLOAD_GUARD, scratch.data()),
              ISP_STATUS_BAD_ADDRESS);
    // The scratch buffer gets the reply's command byte first, which is the request command with
    // kIspReplyBit set. The status byte follows it.
    EXPECT_EQ(scratch[0], ISP_CMD_ANNOUNCE_WEB | kIspReplyBit);
    EXPECT_EQ(scratch[1], ISP_STATUS_BAD_ADDRESS);

    ASSERT_EQ(m_module.received.size(), 2u);
    const tIspFrame& firmware = m_module.received[0];
    EXPECT_EQ(firmware.ucCommand, ISP_CMD_ANNOUNCE_FIRMWARE);
    // The announcement payload has a fixed size. Each field is read as a 32-bit little-endian
    // value at its named offset.
    ASSERT_EQ(firmware.payload.size(), kIspAnnounceSize);
    EXPECT_EQ(ReadLe32(firmware.payload, kIspAnnounceAddress), 0x08002000u);
    EXPECT_EQ(ReadLe32(firmware.payload, kIspAnnounceLength), 16384u);
    EXPECT_EQ(ReadLe32(firmware.payload, kIspAnnounceCrc), 0xCAFEF00Du);
    EXPECT_EQ(ReadLe32(firmware.payload, kIspAnnounceReserved), 0u);
    EXPECT_EQ(ReadLe32(firmware.payload, kIspAnnounceGuard), ISP_DOWNLOAD_GUARD);
    EXPECT_EQ(m_module.received[1].ucCommand, ISP_CMD_ANNOUNCE_WEB);
}

TEST_F(IspLibrary, LengthsOutOfRangeAreRefusedBeforeAnythingIsSent)
{
    // The buffer is one byte over kIspChunkSize, so the too-long send below still points at real
    // data.
    std::vector<std::uint8_t> chunk(kIspChunkSize + 1, 0);
    // Zero and 16385 are both refused with ISP_ERR_ARGUMENT, with a null scratch buffer passed.
    EXPECT_EQ(ISP_Download(m_port, 0x08002000, 0, 0, 0, ISP_DOWNLOAD_GUARD, nullptr), ISP_ERR_ARGUMENT);
    EXPECT_EQ(ISP_Download(m_port, 0x08002000, 16385, 0, 0, ISP_DOWNLOAD_GUARD, nullptr), ISP_ERR_ARGUMENT);
    EXPECT_EQ(ISP_SendData(m_port, 16385, chunk.data()), ISP_ERR_ARGUMENT);
    EXPECT_EQ(ISP_SendData(m_port, 0, chunk.data()), ISP_ERR_ARGUMENT);
    // None of the four refused calls wrote anything to the line.
    EXPECT_TRUE(m_module.line->written.empty());
    // A port number that was never handed out gives ISP_ERR_NO_PORT rather than an argument error.
    EXPECT_EQ(ISP_SendData(m_port + 1000, 1, chunk.data()), ISP_ERR_NO_PORT);
}

TEST_F(IspLibrary, AckNakAnswersFromTheLastPortAndKeepsAHalfArrivedAnswerForTheNextLook)
{
    std::vector<std::uint8_t> chunk(kIspChunkSize, 0x5A);
    // Only 100 of the buffer's bytes are sent, though it holds a full chunk.
    ASSERT_EQ(ISP_SendData(m_port, 100, chunk.data()), 0);
    const auto data = m_module.Received(ISP_CMD_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].payload, tBytes(100, 0x5A)); // only the chunk's own bytes go out

    // COM_ACK_NAK takes no port and looks at the last port used. It returns 0 while no complete
    // reply is there.
    EXPECT_EQ(COM_ACK_NAK(2), 0); // nothing yet
    const tBytes ack = BuildIspFrame(ISP_CMD_DATA | kIspReplyBit, tBytes{ISP_ACK});
    // Only the first three bytes of the acknowledgement frame are fed in, so this look must keep
    // them and still return 0.
    m_module.line->toLibrary.insert(m_module.line->toLibrary.end(), ack.begin(), ack.begin() + 3);
    EXPECT_EQ(COM_ACK_NAK(2), 0); // half an answer is no answer
    // The rest of the frame arrives. The next look joins it to the kept bytes and returns ISP_ACK.
    m_module.line->toLibrary.insert(m_module.line->toLibrary.end(), ack.begin() + 3, ack.end());
    EXPECT_EQ(COM_ACK_NAK(2), ISP_ACK);

    ASSERT_EQ(ISP_SendData(m_port, 1, chunk.data()), 0);
    // Queue delivers a whole frame at once, and a NAK reply comes back as ISP_NAK.
    m_module.Queue(BuildIspFrame(ISP_CMD_DATA | kIspReplyBit, tBytes{ISP_NAK}));
    EXPECT_EQ(COM_ACK_NAK(2), ISP_NAK);
}

TEST_F(IspLibrary, SendAndReadKeepsDoubledBytesAndEndsAtTheRealDleEtx)
{
    // 10 10 03 is a doubled DLE followed by 03, not the end; 10 03 after it is.
    const tBytes reply = {0x10, 0x02, 0x30, 0x00, 0x10, 0x10, 0x03, 0x7A, 0x10, 0x03};
    // As soon as the library writes, the fake line holds the reply plus two stray bytes after its
    // end.
    m_module.line->onWrite = [&](std::span<const std::uint8_t>) {
        m_module.line->toLibrary.assign(reply.begin(), reply.end());
        m_module.line->toLibrary.insert(m_module.line->toLibrary.end(), {0xEE, 0xEE}); // after the end
    };
    const tBytes request = {0x10, 0x02, 0x30, 0x04, 0x3E, 0x10, 0x03};
    std::vector<std::uint8_t> receive(kIspReceiveBufferSize, 0);
    const std::int32_t n =
        ISP_SendAndRead(m_port, static_cast<std::int32_t>(request.size()), request.data(), receive.data(), 500);
    // Ten bytes come back. The read keeps the doubled 10 10 as it arrived, ends at the second 10
    // 03, and leaves both 0xEE bytes unread.
    ASSERT_EQ(n, static_cast<std::int32_t>(reply.size()));
    EXPECT_EQ(tBytes(receive.begin(), receive.begin() + n), reply);
    // The request goes out byte for byte as passed in, with no framing added.
    EXPECT_EQ(m_module.line->written, request);
}

TEST_F(IspLibrary, EveryWaitEndsOnTimeWithThePumpRunningThroughout)
{
    // A module that never answers: each call gives up at its deadline, and the pump never stood
    // still for more than a few milliseconds.
    std::vector<Clock::time_point> pumps;
    // The pump records a timestamp each time the library calls it during a wait.
    SetWaitPump([&] { pumps.push_back(Clock::now()); });
    // This is the largest gap between two consecutive pump calls, or zero when there were fewer
    // than two calls.
    auto longestGap = [&] {
        Clock::duration gap{};
        for (std::size_t i = 1; i < pumps.size(); ++i)
            gap = std::max(gap, pumps[i] - pumps[i - 1]);
        return gap;
    };

    std::vector<std::uint8_t> buffer(kIspInfoBufferSize, 0);
    auto start = Clock::now();
    EXPECT_EQ(ISP_Get_SN_MAC(m_port, buffer.data()), ISP_ERR_TIMEOUT);
    auto took = Clock::now() - start;
    // The call lasts at least kIspReplyWaitMs and ends within 500 ms after that.
    EXPECT_GE(took, std::chrono::milliseconds(kIspReplyWaitMs));
    EXPECT_LT(took, std::chrono::milliseconds(kIspReplyWaitMs + 500));
    EXPECT_LT(longestGap(), 50ms);

    // Nothing comes back: 0 bytes after the reply wait.
    pumps.clear();
    const tBytes request = {0x10, 0x02, 0x41, 0x00, 0x00, 0x10, 0x03};
    std::vector<std::uint8_t> receive(kIspReceiveBufferSize, 0);
    start = Clock::now();
    // The request is 7 bytes long and the wait is 300 ms. A result of 0 bytes means nothing
    // arrived before the wait ran out.
    EXPECT_EQ(ISP_SendAndRead(m_port, 7, request.data(), receive.data(), 300), 0);
    took = Clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 800ms);
    EXPECT_LT(longestGap(), 50ms);

    // A reply that never ends (no DLE ETX, bytes all the time) is cut at twice the reply wait.
    m_module.line->onWrite = [&](std::span<const std::uint8_t>) {};
    // Each pump call adds one 0x55, so bytes keep coming and no DLE ETX ever closes the reply.
    SetWaitPump([&] { m_module.line->toLibrary.push_back(0x55); });
    start = Clock::now();
    // With a 100 ms wait, the read is cut at twice that, 200 ms, and returns the bytes gathered so
    // far.
    const std::int32_t n = ISP_SendAndRead(m_port, 7, request.data(), receive.data(), 100);
    took = Clock::now() - start;
    EXPECT_GT(n, 0);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 700ms);
}

TEST_F(IspLibrary, ACallFromInsideAWaitOnTheSamePortIsRefusedAndTheWaitingCallGoesOn)
{
    std::vector<std::int32_t> inner;
    // The pump runs while the outer ISP_Get_SN_MAC waits. On its first run it calls into the same
    // port twice.
    SetWaitPump([&] {
        if (inner.empty())
        {
            std::vector<std::uint8_t> other(kIspInfoBufferSize, 0);
            inner.push_back(ISP_Get_SN_MAC(m_port, other.data()));
            inner.push_back(ISP_COM_Close(m_port));
            // The answer to the waiting call arrives now.
            tBytes payload = {ISP_STATUS_OK};
            payload.insert(payload.end(), kSerial.begin(), kSerial.end());
            payload.insert(payload.end(), kMac.begin(), kMac.end());
            // Only after both refused calls does the reply arrive, and the outer wait still picks
            // it up.
            m_module.Queue(BuildIspFrame(ISP_CMD_GET_SN_MAC | kIspReplyBit, payload));
        }
    });
    std::vector<std::uint8_t> buffer(kIspInfoBufferSize, 0);
    EXPECT_EQ(ISP_Get_SN_MAC(m_port, buffer.data()), 0);
    // A second query and a close on the port that is busy waiting both get ISP_ERR_BUSY, while the
    // outer call succeeds.
    EXPECT_EQ(inner, (std::vector<std::int32_t>{ISP_ERR_BUSY, ISP_ERR_BUSY}));
    EXPECT_EQ(tBytes(buffer.begin() + 2, buffer.begin() + 14), kSerial);
}

TEST_F(IspLibrary, APortThatWentAwayFailsAtOnce)
{
    // The fake line now reports that its device is gone.
    m_module.line->bGone = true;
    std::vector<std::uint8_t> buffer(kIspInfoBufferSize, 0);
    const auto start = Clock::now();
    EXPECT_EQ(ISP_Get_SN_MAC(m_port, buffer.data()), ISP_ERR_DEVICE);
    EXPECT_EQ(ISP_Restart(m_port, nullptr), ISP_ERR_DEVICE);
    // Both calls fail with ISP_ERR_DEVICE, together well under 200 ms, instead of waiting out a
    // reply wait.
    EXPECT_LT(Clock::now() - start, 200ms);
}

TEST(IspOpen, NamesThatLeadNowhereFailAndSayWhy)
{
    // A name that is not a path fails with a value below 1. The last-open-error text then mentions
    // /dev/.
    EXPECT_LT(ISP_COM_Open("请选择串口", 115200), 1);
    EXPECT_NE(IspLastOpenError().find("/dev/"), std::string::npos);
    EXPECT_LT(ISP_COM_Open("/dev/kx7l-no-such-port", 115200), 1);
    EXPECT_LT(ISP_COM_Open("/dev/null", 115200), 1); // exists, but is no serial line
    // An empty name fails as well.
    EXPECT_LT(ISP_COM_Open("", 115200), 1);
    // ISP_ERR_OPEN is a failed open's result, not a port number, so closing it gives
    // ISP_ERR_NO_PORT.
    EXPECT_EQ(ISP_COM_Close(ISP_ERR_OPEN), ISP_ERR_NO_PORT);
}

} // namespace
} // namespace kx7l
