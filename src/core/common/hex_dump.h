#pragma once
// Hex dump of a byte buffer: per line "0x" + offset as %04x + ": " + " %02X" per byte + CR LF.
// Bytes of an incomplete last line are not shown.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kx7l {

std::string HexDump(std::span<const std::uint8_t> bytes, std::size_t bytesPerLine);

// Geometry of a 16-bytes-a-line dump as the record views lay it out: each line takes 57 character
// positions (56 visible plus one for the line end).
inline constexpr int kDumpLineChars = 57;
inline constexpr int kDumpFirstByteColumn = 9;

} // namespace kx7l
