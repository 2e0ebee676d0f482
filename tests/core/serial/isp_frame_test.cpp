// The ISP framing: what a frame looks like byte for byte, and a reader that finds whole frames in
// whatever the line delivers (one byte at a time, after noise, with damaged frames in between).
#include "serial/isp_frame.h"

#include "common/crc.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx7l {
namespace {

using tBytes = std::vector<std::uint8_t>;

TEST(IspFrame, LayoutIsStartCommandLengthPayloadAndCheckCodeLowByteFirst)
{
    const tBytes payload = {0x11, 0x22, 0x33};
    const tBytes frame = BuildIspFrame(0x02, payload);
    ASSERT_EQ(frame.size(), 4u + 3u + 2u);
    EXPECT_EQ(frame[0], 0xA5);
    EXPECT_EQ(frame[1], 0x02);
    EXPECT_EQ(frame[2], 0x03);
    EXPECT_EQ(frame[3], 0x00);
    EXPECT_EQ(tBytes(frame.begin() + 4, frame.begin() + 7), payload);
    const std::uint16_t check = Crc16Mcrf4xx(std::span<const std::uint8_t>(frame).subspan(1, 6));
    EXPECT_EQ(frame[7], check & 0xFF);
    EXPECT_EQ(frame[8], check >> 8);

    // A full chunk: the length field says 16384.
    const tBytes chunk = BuildIspFrame(ISP_CMD_DATA, tBytes(16384, 0xEE));
    EXPECT_EQ(chunk[2], 0x00);
    EXPECT_EQ(chunk[3], 0x40);
}

TEST(IspFrame, ReaderTakesFramesOneByteAtATimeAndSkipsNoiseAndDamage)
{
    tBytes line = {0x00, 0xA5, 0x13}; // noise, then a start byte that opens nothing good
    const tBytes first = BuildIspFrame(0x81, tBytes{0x00, 0x01});
    tBytes damaged = BuildIspFrame(0x82, tBytes{0x07});
    damaged.back() ^= 0xFF;
    const tBytes second = BuildIspFrame(0x84, tBytes{ISP_ACK});
    for (const tBytes* part : std::initializer_list<const tBytes*>{&first, &damaged, &second})
        line.insert(line.end(), part->begin(), part->end());

    tIspFrameReader reader;
    std::vector<tIspFrame> frames;
    for (std::uint8_t b : line)
    {
        reader.Feed(std::span<const std::uint8_t>(&b, 1));
        while (auto f = reader.Next())
            frames.push_back(*f);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].ucCommand, 0x81);
    EXPECT_EQ(frames[0].payload, (tBytes{0x00, 0x01}));
    EXPECT_EQ(frames[1].ucCommand, 0x84);
    EXPECT_EQ(frames[1].payload, (tBytes{ISP_ACK}));
    EXPECT_EQ(reader.Pending(), 0u);
}

TEST(IspFrame, ReaderNeverWaitsForAFrameLongerThanItTakes)
{
    // A length field of 0x4001 is more than any frame may carry; the reader looks past it at once
    // instead of waiting for 16 KiB that will never be a frame.
    tBytes line = {0xA5, 0x81, 0x01, 0x40};
    const tBytes good = BuildIspFrame(0x85, tBytes{0x00});
    line.insert(line.end(), good.begin(), good.end());
    tIspFrameReader reader;
    reader.Feed(line);
    const auto frame = reader.Next();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->ucCommand, 0x85);

    // A reader for short answers skips a frame that is longer than it takes.
    tIspFrameReader shortReader(32);
    shortReader.Feed(BuildIspFrame(0x84, tBytes(33, 0x06)));
    EXPECT_FALSE(shortReader.Next().has_value());
}

} // namespace
} // namespace kx7l
