/*
 * Formats whole lines of `bytesPerLine` bytes each, starting with the offset in hex and ending in
 * CR LF. A zero line width gives an empty string.
 */
#include "hex_dump.h"

#include <cstdio>

namespace kx7l {

std::string HexDump(std::span<const std::uint8_t> bytes, std::size_t bytesPerLine)
{
    std::string out;
    if (bytesPerLine == 0)
        return out;
    // Integer division drops a partial last line. For example, 20 bytes at 16 per line give one
    // line.
    const std::size_t lines = bytes.size() / bytesPerLine;
    // Each line takes 8 characters for "0x%04x: ", 2 for CR LF and 3 for each byte. Offsets above
    // 0xFFFF print wider than this estimate.
    out.reserve(lines * (10 + 3 * bytesPerLine));
    char cell[16];
    for (std::size_t k = 0; k < lines; ++k)
    {
        std::snprintf(cell, sizeof cell, "0x%04zx: ", k * bytesPerLine);
        out += cell;
        for (std::size_t j = 0; j < bytesPerLine; ++j)
        {
            std::snprintf(cell, sizeof cell, " %02X", bytes[k * bytesPerLine + j]);
            out += cell;
        }
        out += "\r\n";
    }
    return out;
}

} // namespace kx7l
