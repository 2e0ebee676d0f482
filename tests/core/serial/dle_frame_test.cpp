// The DLE-framed command protocol's frames: the worked examples byte for byte, doubling and its
// undoing (with guard bytes after the output and a reply that never ends), the length and check
// code tests, the hex text of the log, and the module side's reader taking frames one byte at a time.
#include "serial/dle_frame.h"

#include "common/crc.h"
#include "serial/serial_commands.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx7l {
namespace {

using tBytes = std::vector<std::uint8_t>;

TEST(DleFrame, WorkedExamples)
{
    const tSerialSettings serial{9600, 8, 1, 1, 1};
    const std::pair<tBytes, tBytes> cases[] = {
        {{0x30}, {0x10, 0x02, 0x30, 0x04, 0x3E, 0x10, 0x03}},
        {WriteSerialRequest(serial),
         {0x10, 0x02, 0x31, 0x80, 0x25, 0x00, 0x00, 0x08, 0x01, 0x01, 0x01, 0xDF, 0xE4, 0x10, 0x03}},
        // The check code 0x7E10 has a 0x10 in it: doubled too.
        {{0x52}, {0x10, 0x02, 0x52, 0x10, 0x10, 0x7E, 0x10, 0x03}},
    };
    for (const auto& [payload, frame] : cases)
        EXPECT_EQ(BuildDleFrame(payload), frame);
    EXPECT_EQ(FrameHexText(cases[0].second), "10 02 30 04 3E 10 03 ");
}

TEST(DleFrame, APayloadWithDleGoesDoubledAndComesBackWhole)
{
    tPortSettings port;
    port.ucMode = 1;
    port.usLocalPort = 4112; // 0x1010
    port.usRemotePort = 8080;
    port.ulRemoteIp = 0xC0A80110; // 192.168.1.16
    port.usTimeout = 300;
    port.usHeartbeat = 16;
    const tBytes payload = WritePortRequest(port);
    ASSERT_EQ(payload.size(), 17u);
    EXPECT_EQ(tBytes(payload.begin() + 7, payload.begin() + 11), (tBytes{0x10, 0x01, 0xA8, 0xC0}));
    const tBytes frame = BuildDleFrame(payload);
    std::size_t doubled = 0;
    const std::uint16_t check = Crc16Mcrf4xx(payload);
    for (const std::uint8_t b : payload)
        doubled += b == DLE;
    doubled += (check & 0xFF) == DLE;
    doubled += (check >> 8) == DLE;
    EXPECT_EQ(doubled, 4u); // two in the local port, one in the address, one in the heartbeat
    EXPECT_EQ(frame.size(), payload.size() + 2 + doubled + 4);

    // The module's reader, one byte at a time.
    tDleFrameReader reader;
    std::vector<tBytes> payloads;
    for (const std::uint8_t b : frame)
    {
        reader.Feed(std::span<const std::uint8_t>(&b, 1));
        while (auto p = reader.Next())
            payloads.push_back(*p);
    }
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], payload);

    // The tool's undoing keeps DLE STX and DLE ETX and turns each doubled 0x10 back into one.
    std::vector<std::uint8_t> reply(kMaxReplyBytes, 0);
    const std::size_t n = UndoDleDoubling(frame, reply);
    ASSERT_EQ(n, payload.size() + 2 + 4);
    EXPECT_EQ(tBytes(reply.begin() + 2, reply.begin() + 2 + static_cast<long>(payload.size())), payload);
    EXPECT_TRUE(DleCheckCodeGood(std::span<const std::uint8_t>(reply.data(), n)));
}

TEST(DleFrame, ReplyLengthAndCheckCode)
{
    // Exactly 8 bytes: header, check code, no data. The check code over header and received
    // check code gives 0.
    const tBytes eight = BuildDleFrame(tBytes{0x31, 0x00});
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_TRUE(DleCheckCodeGood(eight));
    EXPECT_TRUE(DleReplyData(eight).empty());

    tBytes damaged = BuildDleFrame(tBytes{0x30, 0x00, 0x80, 0x25, 0x00, 0x00, 0x08, 0x01, 0x01, 0x01});
    EXPECT_TRUE(DleCheckCodeGood(damaged));
    EXPECT_EQ(DleReplyData(damaged).size(), 8u);
    damaged[6] ^= 0x01;
    EXPECT_FALSE(DleCheckCodeGood(damaged));
    EXPECT_FALSE(DleCheckCodeGood(tBytes{0x10, 0x02, 0x10, 0x03}));
}

TEST(DleFrame, UndoingStopsAt1025BytesAndNeverWritesPastThem)
{
    // A reply without DLE ETX: 3000 bytes, doubled DLEs among them.
    tBytes received = {DLE, STX};
    while (received.size() < 3000)
        received.insert(received.end(), {0x41, DLE, DLE});
    constexpr std::size_t kGuard = 16;
    std::vector<std::uint8_t> reply(kMaxReplyBytes + kGuard, 0xCC);
    bool ended = true;
    const std::size_t n = UndoDleDoubling(received, std::span<std::uint8_t>(reply).first(kMaxReplyBytes), &ended);
    EXPECT_EQ(n, kMaxReplyBytes);
    EXPECT_FALSE(ended);
    for (std::size_t i = kMaxReplyBytes; i < reply.size(); ++i)
        EXPECT_EQ(reply[i], 0xCC) << i;
    EXPECT_FALSE(DleCheckCodeGood(std::span<const std::uint8_t>(reply.data(), n)));

    // A buffer that is too small is filled and no further.
    std::vector<std::uint8_t> small(10 + kGuard, 0xCC);
    EXPECT_EQ(UndoDleDoubling(received, std::span<std::uint8_t>(small).first(10)), 10u);
    EXPECT_EQ(small[10], 0xCC);

    // What follows DLE ETX is not part of the reply.
    tBytes two = BuildDleFrame(tBytes{0x41, 0x00});
    two.insert(two.end(), {0x55, 0x66});
    std::vector<std::uint8_t> out(kMaxReplyBytes);
    EXPECT_EQ(UndoDleDoubling(two, out, &ended), 8u);
    EXPECT_TRUE(ended);

    // A DLE ETX whose ETX the room cuts off ends nothing; one that just fits does.
    for (const std::size_t fill : {std::size_t{1022}, std::size_t{1021}})
    {
        tBytes atTheEdge = {DLE, STX};
        atTheEdge.insert(atTheEdge.end(), fill, 0x41);
        atTheEdge.insert(atTheEdge.end(), {DLE, ETX});
        EXPECT_EQ(UndoDleDoubling(atTheEdge, out, &ended), std::min<std::size_t>(fill + 4, kMaxReplyBytes));
        EXPECT_EQ(ended, fill + 4 <= kMaxReplyBytes) << fill;
    }
    // Bytes that run out before DLE ETX end nothing either.
    EXPECT_EQ(UndoDleDoubling(tBytes{DLE, STX, 0x41, DLE}, out, &ended), 4u);
    EXPECT_FALSE(ended);
}

TEST(DleFrame, HexTextHidesThePasswordEvenWhereItsBytesAreDoubled)
{
    const tBytes user = {'a', 'd'};
    const tBytes password = {'p', DLE, 'w'};
    std::pair<std::size_t, std::size_t> at;
    const auto payload = CredentialsRequest(user, password, &at);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(at, (std::pair<std::size_t, std::size_t>{4, 7}));
    const tBytes frame = BuildDleFrame(*payload);
    const std::string text = FrameHexText(frame, at.first, at.second);
    EXPECT_TRUE(text.starts_with("10 02 39 61 64 00 ** ** ** ** 00 ")) << text;
    EXPECT_TRUE(text.ends_with("10 03 ")) << text;
    EXPECT_EQ(text.find("70"), std::string::npos);
    EXPECT_EQ(text.find("77"), std::string::npos);
    // Each frame byte keeps its place: four asterisk cells for three password bytes, one doubled.
    std::size_t cells = 0;
    for (std::size_t pos = 0; (pos = text.find("** ", pos)) != std::string::npos; pos += 3)
        ++cells;
    EXPECT_EQ(cells, 4u);
    EXPECT_EQ(text.size(), frame.size() * 3);
}

TEST(DleFrame, ReaderSkipsNoiseBrokenAndDamagedFrames)
{
    tBytes line = {0x00, 0x55, DLE, STX, 0x30}; // noise, then a frame broken off by the next start
    const tBytes good1 = BuildDleFrame(tBytes{0x42, 0x03});
    tBytes bad = BuildDleFrame(tBytes{0x41});
    bad[2] ^= 0xFF;
    const tBytes good2 = BuildDleFrame(tBytes{0x52});
    for (const tBytes* part : std::initializer_list<const tBytes*>{&good1, &bad, &good2})
        line.insert(line.end(), part->begin(), part->end());
    tDleFrameReader reader;
    std::vector<tBytes> payloads;
    for (const std::uint8_t b : line)
    {
        reader.Feed(std::span<const std::uint8_t>(&b, 1));
        while (auto p = reader.Next())
            payloads.push_back(*p);
    }
    EXPECT_EQ(payloads, (std::vector<tBytes>{{0x42, 0x03}, {0x52}}));
}

} // namespace
} // namespace kx7l
