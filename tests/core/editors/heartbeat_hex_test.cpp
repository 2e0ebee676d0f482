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
    struct tCase
    {
        std::size_t index, previous, expected;
    };
    const tCase cases[] = {
        {0, 0, 1},                  // loading puts the caret on the first digit
        {1, 0, 1},                  // a digit stays
        {2, 1, 2},       {3, 2, 4}, // typing past a low digit: the next high digit
        {48, 47, 50},               // the end of line 0: the first digit of line 1
        {49, 48, 50},               // the start of line 1
        {3, 4, 2},                  // arrow left from a high digit: the previous low digit
        {49, 50, 47},               // over the line break, leftwards
        {0, 1, 1},                  // nothing before the first digit
        {183, 182, 183},            // the text's end stays (typing there is ignored)
        {500, 0, 183},              // clamped
        {162, 100, 163},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(SnapHexCaret(c.index, c.previous), c.expected) << c.index << " from " << c.previous;
}

TEST(HeartbeatHex, EveryPlaceSnapsOntoADigitOrTheEnd)
{
    const std::string text = HeartbeatHexText(Counting());
    auto onDigit = [&](std::size_t i) { return i < text.size() && text[i] != ' ' && text[i] != '\n'; };
    for (std::size_t index = 0; index <= kHexTextLength; ++index)
        for (const std::size_t previous : {index == 0 ? 0 : index - 1, index + 1})
        {
            const std::size_t snapped = SnapHexCaret(index, previous);
            EXPECT_TRUE(onDigit(snapped) || snapped == kHexTextLength) << index << " from " << previous;
            EXPECT_LE(snapped > index ? snapped - index : index - snapped, 2u) << index;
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
