/*
 * Builds the hex text and answers caret and typing questions by mapping a character index to a
 * line and a column through the 49-character stride (48 characters plus the break). Within a line,
 * column % 3 tells the blank (0), the high digit (1) and the low digit (2).
 */
#include "heartbeat_hex.h"

namespace kx7l {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

struct tHexPlace
{
    std::size_t uiLine;
    std::size_t uiColumn;
};

tHexPlace PlaceOf(std::size_t index) { return {index / kHexLineStride, index % kHexLineStride}; }

// Every line holds 48 characters except the last, which holds 36.
std::size_t LineChars(std::size_t line) { return line + 1 < kHexLines ? kHexLineChars : kHexLastLineChars; }

std::optional<unsigned> HexValue(char key)
{
    if (key >= '0' && key <= '9')
        return static_cast<unsigned>(key - '0');
    if (key >= 'A' && key <= 'F')
        return static_cast<unsigned>(key - 'A' + 10);
    if (key >= 'a' && key <= 'f')
        return static_cast<unsigned>(key - 'a' + 10);
    return std::nullopt;
}

} // namespace

std::string HeartbeatHexText(tHeartbeatBytes bytes)
{
    std::string text;
    text.reserve(kHexTextLength);
    for (std::size_t k = 0; k < bytes.size(); ++k)
    {
        // Breaks come before bytes 16, 32 and 48 and none follows the last byte, which gives the
        // 183 characters.
        if (k > 0 && k % kHexBytesPerLine == 0)
            text += '\n';
        text += ' ';
        text += kHexDigits[bytes[k] >> 4];
        text += kHexDigits[bytes[k] & 0x0F];
    }
    return text;
}

std::size_t SnapHexCaret(std::size_t index, tHexCaretMove move)
{
    if (index > kHexTextLength)
        index = kHexTextLength;
    const auto [line, column] = PlaceOf(index);
    // A line break sits at column 48 and 48 % 3 is 0, so it takes the blank path below.
    if (column % kHexCharsPerByte != 0)
        return index; // on a digit
    if (move == tHexCaretMove::LeftArrow)
    {
        if (line == 0 && column == 0)
            return 1;
        // Column 0 steps over the line break onto the last low digit of the line above.
        return column == 0 ? index - 2 : index - 1;
    }
    // On the last line, column 36 is the text's end (index 183) and fails this test.
    if (column < LineChars(line))
        return index + 1; // the blank before a byte
    if (line + 1 < kHexLines)
        return index + 2; // a line end: the first digit of the next line
    return index;         // the end of the text
}

std::optional<tHexDigitTyped> TypeHexDigit(tHeartbeatBytes bytes, std::size_t caret, char key)
{
    const std::optional<unsigned> digit = HexValue(key);
    // Index 180 is the blank before byte 59, so that byte's digits at 181 and 182 fall past the
    // limit.
    if (!digit || caret >= kHexTypingLimit)
        return std::nullopt;
    const auto [line, column] = PlaceOf(caret);
    if (line >= kHexLines || column >= LineChars(line) || column % kHexCharsPerByte == 0)
        return std::nullopt;
    tHexDigitTyped typed;
    typed.uiByte = line * kHexBytesPerLine + column / kHexCharsPerByte;
    const unsigned old = bytes[typed.uiByte];
    const bool high = column % kHexCharsPerByte == 1;
    // With old 0x3C and key '7': high digit gives 0x7C, low digit gives 0x37.
    typed.ucValue = static_cast<std::uint8_t>(high ? (*digit << 4) | (old & 0x0Fu) : (old & 0xF0u) | *digit);
    // Taken from the table, so a lower-case key still yields an upper-case character.
    typed.cDigit = kHexDigits[*digit];
    return typed;
}

} // namespace kx7l
