#include "common/ansi_text.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kx7l {
namespace {

TEST(AnsiText, ModuleNameRoundTripsThroughGbk)
{
    const std::vector<std::uint8_t> gbk = Utf8ToAnsi("KX7L-520网络模块");
    // 网络模块 is four double-byte characters in GBK.
    const std::vector<std::uint8_t> expected = {'K',  'X',  '7',  'L',  '-',  '5',  '2',  '0',
                                                0xCD, 0xF8, 0xC2, 0xE7, 0xC4, 0xA3, 0xBF, 0xE9};
    EXPECT_EQ(gbk, expected);
    EXPECT_EQ(AnsiToUtf8(gbk), "KX7L-520网络模块");
}

TEST(AnsiText, StopsAtNulAndReplacesUndecodableBytes)
{
    const std::vector<std::uint8_t> withNul = {'a', 'b', 0, 'c'};
    EXPECT_EQ(AnsiToUtf8(withNul), "ab");
    const std::vector<std::uint8_t> broken = {'a', 0xFF, 'b', 0x81};
    const std::string text = AnsiToUtf8(broken);
    EXPECT_EQ(text.front(), 'a');
    EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(text.find('b'), std::string::npos);
}

TEST(AnsiText, CharactersGbkLacksBecomeQuestionMarks)
{
    EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80z"), (std::vector<std::uint8_t>{'a', '?', 'z'}));
    EXPECT_EQ(Utf8ToAnsi("a\xC3"), (std::vector<std::uint8_t>{'a', '?'})); // cut UTF-8 sequence
}

TEST(AnsiText, FieldWriteKeepsTheNulAndNeverSplitsACharacter)
{
    std::array<std::uint8_t, 8> guard{};
    guard.fill(0xEE);
    std::array<std::uint8_t, 6> field{};
    WriteAnsiField(field, "ab网络");
    // "ab" + one double-byte character fit in 5 bytes; the second would cut at the NUL.
    EXPECT_EQ(field, (std::array<std::uint8_t, 6>{'a', 'b', 0xCD, 0xF8, 0, 0}));

    std::array<std::uint8_t, 40> name{};
    const std::string thirtyNine(39, 'n');
    WriteAnsiField(name, thirtyNine + "x");
    EXPECT_EQ(name[38], 'n');
    EXPECT_EQ(name[39], 0);
    EXPECT_EQ(guard[0], 0xEE);

    // A text with a NUL inside ends there: nothing of it follows the terminator.
    WriteAnsiField(field, std::string_view("ab\0cd", 5));
    EXPECT_EQ(field, (std::array<std::uint8_t, 6>{'a', 'b', 0, 0, 0, 0}));
}

} // namespace
} // namespace kx7l
