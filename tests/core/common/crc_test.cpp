/*
 * Checks both CRC functions against fixed expected results, including empty input and a plain byte
 * array passed directly.
 */
#include "common/crc.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kx7l {
namespace {

// Copies the characters of s into a byte vector without a terminating zero, so text literals can
// serve as CRC input.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Crc32, CheckValuesOfTheStandardCatalogue)
{
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926U);
    // An empty input gives zero here, unlike Crc16Mcrf4xx below.
    EXPECT_EQ(Crc32({}), 0x00000000U);
    EXPECT_EQ(Crc32(Bytes("a")), 0xE8B7BE43U);
    EXPECT_EQ(Crc32(std::vector<std::uint8_t>(32, 0xFF)), 0xFF6CAB0BU);
}

TEST(Crc16Mcrf4xx, CheckValueAndSingleBytePayload)
{
    EXPECT_EQ(Crc16Mcrf4xx(Bytes("123456789")), 0x6F91);
    const std::uint8_t payload[] = {0x52};
    EXPECT_EQ(Crc16Mcrf4xx(payload), 0x7E10);
    EXPECT_EQ(Crc16Mcrf4xx({}), 0xFFFF); // no final XOR: the initial value comes back
}

} // namespace
} // namespace kx7l
