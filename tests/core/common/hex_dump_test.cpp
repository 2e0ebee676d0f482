/*
 * Tests HexDump's layout. Each line is "0x", a lowercase four-digit offset, a colon and two
 * spaces, then uppercase bytes separated by single spaces, ending in CR LF. Only whole lines of
 * the given length are written, so a trailing partial line or a line length of zero produces
 * nothing.
 */
#include "common/hex_dump.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace kx7l {
namespace {

TEST(HexDump, FormatsOffsetsLowerAndBytesUpperWithCrLf)
{
    std::vector<std::uint8_t> bytes(32);
    // Fills the bytes with 0xA0 through 0xBF, so the two lines are easy to tell apart.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0xA0});
    EXPECT_EQ(HexDump(bytes, 16), "0x0000:  A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF\r\n"
                                  "0x0010:  B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF\r\n");
}

TEST(HexDump, LeavesOutAnIncompleteLastLine)
{
    const std::vector<std::uint8_t> bytes(20, 0x11);
    EXPECT_EQ(HexDump(bytes, 16), "0x0000:  11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11\r\n");
    EXPECT_EQ(HexDump(std::vector<std::uint8_t>(15), 16), "");
    EXPECT_EQ(HexDump(bytes, 0), "");
}

TEST(HexDump, RecordBufferIs139LinesOf57PositionsEndingAt0x8a0)
{
    // 2224 / 16 gives exactly 139 lines. The last line starts at offset 138 × 16 = 2208, which is
    // 0x8a0.
    const std::vector<std::uint8_t> bytes(2224, 0);
    const std::string dump = HexDump(bytes, 16);
    // 56 visible characters plus CR LF per line; the views count the line end as one position.
    ASSERT_EQ(dump.size(), 139U * 58U);
    EXPECT_EQ(dump.substr(138 * 58, 8), "0x08a0: ");
    // The 56 visible characters are 9 for "0x0000:  " plus 16 × 3 − 1 = 47 for the bytes.
    EXPECT_EQ(dump.find("\r\n"), 56U);
    EXPECT_EQ(kDumpLineChars, 57);
}

TEST(HexDump, OtherLineLengths)
{
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    // With 5 bytes and lines of 2, the fifth byte forms an incomplete line and is dropped.
    EXPECT_EQ(HexDump(bytes, 2), "0x0000:  01 02\r\n0x0002:  03 04\r\n");
}

} // namespace
} // namespace kx7l
