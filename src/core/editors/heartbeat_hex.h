#pragma once
// The heartbeat editor's hexadecimal view of a 60-byte heartbeat field, as plain text: four lines
// of 16, 16, 16 and 12 bytes joined by one line-break character, each byte a blank and two
// upper-case digits. Byte k sits on line k / 16; its digits are columns 3 * (k % 16) + 1 and + 2.
// The window keeps its text equal to this and asks these functions where the caret may rest and
// what a typed digit does.
#include "model/config_parameters.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kx7l {

inline constexpr std::size_t kHexBytesPerLine = 16;
inline constexpr std::size_t kHexCharsPerByte = 3;                                // blank, high, low
inline constexpr std::size_t kHexLineChars = kHexBytesPerLine * kHexCharsPerByte; // 48
inline constexpr std::size_t kHexLineStride = kHexLineChars + 1;                  // with the line break
inline constexpr std::size_t kHexLines = (kHeartbeatSize + kHexBytesPerLine - 1) / kHexBytesPerLine;
inline constexpr std::size_t kHexLastLineChars =
    (kHeartbeatSize - (kHexLines - 1) * kHexBytesPerLine) * kHexCharsPerByte;
inline constexpr std::size_t kHexTextLength = (kHexLines - 1) * kHexLineStride + kHexLastLineChars;
// Digits typed at this character index or later are ignored: it keeps the packet's last byte,
// which the modules want left 0, out of reach.
inline constexpr std::size_t kHexTypingLimit = 180;

static_assert(kHexLines == 4 && kHexLastLineChars == 36 && kHexTextLength == 183);

using tHeartbeatBytes = std::span<const std::uint8_t, kHeartbeatSize>;

std::string HeartbeatHexText(tHeartbeatBytes bytes);

// How the caret got where it is.
enum class tHexCaretMove
{
    LeftArrow, // one step back by the left arrow key
    Other,     // Home, End, the other arrows, a click, typing, a load
};

// Where the caret goes when it lands on `index`. It never rests on a blank or a line end: a step
// by the left arrow goes back onto the previous byte's low digit (over a line start onto the line
// above); every other landing goes forward onto the next byte's high digit, so Home or a click at
// a line start stays on that line. Where there is no such digit it stays put (the text's end) or
// goes to the first digit (the text's start). Indexes past the text end are clamped.
std::size_t SnapHexCaret(std::size_t index, tHexCaretMove move);

// Index of the first digit of byte `byte` in the text.
constexpr std::size_t HexDigitIndex(std::size_t byte)
{
    return byte / kHexBytesPerLine * kHexLineStride + byte % kHexBytesPerLine * kHexCharsPerByte + 1;
}

struct tHexDigitTyped
{
    std::size_t uiByte = 0;   // which byte changes
    std::uint8_t ucValue = 0; // its new value
    char cDigit = '0';        // the character that replaces the one at the caret (upper case)
};

// What typing `key` with the caret at character `caret` does to `bytes`: a hexadecimal digit on
// a byte's high digit keeps the low one and the other way round. Nothing for a key that is not a
// hexadecimal digit, a caret at kHexTypingLimit or later, or a caret not on a digit.
std::optional<tHexDigitTyped> TypeHexDigit(tHeartbeatBytes bytes, std::size_t caret, char key);

} // namespace kx7l
