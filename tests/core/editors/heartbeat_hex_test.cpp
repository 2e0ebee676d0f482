#include "editors/heartbeat_hex.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace kx7l {
namespace {

std::array<std::uint8_t, kHeartbeatSize> Counting()
{
    std::array<std::uint8_t, kHeartbeatSize> bytes{};
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0xA0});
    return bytes;
}

TEST(HeartbeatHex, LinesOf16_16_16_12WithDigitsWhereTheLayoutSays)
{
    const auto bytes = Counting();
    const std::string text = HeartbeatHexText(bytes);
    ASSERT_EQ(text.size(), kHexTextLength);
    EXPECT_EQ(text.substr(0, 12), " A0 A1 A2 A3");
    EXPECT_EQ(text[48], '\n');
    EXPECT_EQ(text[97], '\n');
    EXPECT_EQ(text[146], '\n');
    EXPECT_EQ(text.substr(147), " D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 DA DB");
    for (std::size_t k = 0; k < kHeartbeatSize; ++k)
    {
        const std::size_t at = HexDigitIndex(k);
        static constexpr char kDigits[] = "0123456789ABCDEF";
        EXPECT_EQ(text[at], kDigits[bytes[k] >> 4]) << k;
        EXPECT_EQ(text[at + 1], kDigits[bytes[k] & 15]) << k;
        EXPECT_EQ(text[at - 1], ' ') << k;
    }
}

TEST(HeartbeatHex, CaretNeverRestsOnABlankOrALineEnd)
{
    constexpr tHexCaretMove kLeft = tHexCaretMove::LeftArrow;
    constexpr tHexCaretMove kOther = tHexCaretMove::Other;
    struct tCase
    {
        std::size_t index;
        tHexCaretMove move;
        std::size_t expected;
    };
    const tCase cases[] = {
        {0, kOther, 1},                    // loading puts the caret on the first digit
        {1, kOther, 1},                    // a digit stays
        {2, kLeft, 2},                     // so it does after the left arrow
        {3, kOther, 4},                    // typing past a low digit: the next high digit
        {48, kOther, 50},                  // the end of line 0 (End): the first digit of line 1
        {49, kOther, 50},                  // the start of line 1 (Home, a click): its own first digit
        {98, kOther, 99},                  // the start of line 2 likewise
        {147, kOther, 148}, {3, kLeft, 2}, // arrow left from a high digit: the previous low digit
        {49, kLeft, 47},                   // over the line break, leftwards: only the arrow goes there
        {0, kLeft, 1},                     // nothing before the first digit
        {183, kOther, 183},                // the text's end stays (typing there is ignored)
        {500, kOther, 183},                // clamped
        {162, kOther, 163},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(SnapHexCaret(c.index, c.move), c.expected)
            << c.index << (c.move == kLeft ? " by the left arrow" : " by another move");
}

TEST(HeartbeatHex, EveryPlaceSnapsOntoADigitOrTheEnd)
{
    const std::string text = HeartbeatHexText(Counting());
    auto onDigit = [&](std::size_t i) { return i < text.size() && text[i] != ' ' && text[i] != '\n'; };
    for (std::size_t index = 0; index <= kHexTextLength; ++index)
        for (const tHexCaretMove move : {tHexCaretMove::LeftArrow, tHexCaretMove::Other})
        {
            const std::size_t snapped = SnapHexCaret(index, move);
            EXPECT_TRUE(onDigit(snapped) || snapped == kHexTextLength) << index;
            EXPECT_LE(snapped > index ? snapped - index : index - snapped, 2u) << index;
            // Only the left arrow ever goes back, and never from a line's own start to the next.
            if (move == tHexCaretMove::Other)
            {
                EXPECT_GE(snapped, index) << index;
                if (index < kHexTextLength && text[index] == ' ')
                {
                    EXPECT_EQ(snapped / kHexLineStride, index / kHexLineStride) << index;
                }
            }
        }
}

TEST(HeartbeatHex, DigitOnHighOrLowKeepsTheOther)
{
    std::array<std::uint8_t, kHeartbeatSize> bytes{};
    bytes[0] = 0x12;
    bytes[17] = 0xC3;
    struct tCase
    {
        std::size_t caret;
        char key;
        std::size_t byte;
        std::uint8_t value;
        char digit;
    };
    const tCase cases[] = {
        {1, '4', 0, 0x42, '4'},
        {2, '7', 0, 0x17, '7'},
        {2, 'f', 0, 0x1F, 'F'}, // lower case counts and shows upper case
        {HexDigitIndex(17), 'a', 17, 0xA3, 'A'},
        {HexDigitIndex(17) + 1, '0', 17, 0xC0, '0'},
        {HexDigitIndex(58) + 1, '9', 58, 0x09, '9'}, // character 179: still allowed
    };
    for (const tCase& c : cases)
    {
        const auto typed = TypeHexDigit(bytes, c.caret, c.key);
        ASSERT_TRUE(typed) << c.caret;
        EXPECT_EQ(typed->uiByte, c.byte);
        EXPECT_EQ(typed->ucValue, c.value);
        EXPECT_EQ(typed->cDigit, c.digit);
    }
}

TEST(HeartbeatHex, TypingIgnoredOffDigitsPastTheLimitAndForOtherKeys)
{
    const std::array<std::uint8_t, kHeartbeatSize> bytes{};
    struct tCase
    {
        std::size_t caret;
        char key;
    };
    const tCase cases[] = {
        {0, '1'},                 // a blank
        {48, '1'},                // a line end
        {HexDigitIndex(59), '1'}, // character 181: the last byte is out of reach
        {kHexTypingLimit, '1'},
        {kHexTextLength, '1'},
        {100000, '1'},
        {1, 'g'},
        {1, ' '},
        {1, '\x7f'},
    };
    for (const tCase& c : cases)
        EXPECT_FALSE(TypeHexDigit(bytes, c.caret, c.key)) << c.caret << " " << int(c.key);
}

} // namespace
} // namespace kx7l
