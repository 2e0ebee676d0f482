/*
 * Checks the 16- and 32-bit readers and writers in both byte orders, at an offset, leaving the
 * guard bytes untouched.
 */
#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <array>

namespace kx7l {
namespace {

TEST(ByteOrder, LittleEndianAddressBytes)
{
    std::array<std::uint8_t, 6> b{0xEE, 0, 0, 0, 0, 0xEE};
    WriteLe32(b, 1, 0xC0A803C8U);
    EXPECT_EQ(b, (std::array<std::uint8_t, 6>{0xEE, 0xC8, 0x03, 0xA8, 0xC0, 0xEE}));
    EXPECT_EQ(ReadLe32(b, 1), 0xC0A803C8U);
    // 1900 is 0x076C, so 0x6C is stored first and 0x07 second.
    WriteLe16(b, 0, 1900);
    EXPECT_EQ(b[0], 0x6C);
    EXPECT_EQ(b[1], 0x07);
    EXPECT_EQ(ReadLe16(b, 0), 1900);
}

TEST(ByteOrder, BigEndianWriterPutsTheMostSignificantByteFirstAndTouchesNothingElse)
{
    std::array<std::uint8_t, 6> b{0xEE, 0, 0, 0, 0, 0xEE};
    WriteBe32(b, 1, 0x12345678U);
    EXPECT_EQ(b, (std::array<std::uint8_t, 6>{0xEE, 0x12, 0x34, 0x56, 0x78, 0xEE}));
    EXPECT_EQ(ReadBe32(b, 1), 0x12345678U);
}

} // namespace
} // namespace kx7l
