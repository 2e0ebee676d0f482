/*
 * Computes the two check codes. CRC-32 uses a 256-entry table built at compile time and processes
 * one byte per lookup. CRC-16/MCRF4XX shifts each byte through bit by bit without a table. Empty
 * input gives 0 for CRC-32 and 0xFFFF for CRC-16.
 */
#include "crc.h"

#include <array>

namespace kx7l {
namespace {

// Each entry holds byte value i after eight reflected division steps, which is the remainder that
// Crc32 would otherwise compute bit by bit.
constexpr std::array<std::uint32_t, 256> MakeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1U) ? (c >> 1) ^ 0xEDB88320U : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCrc32Table = MakeCrc32Table();

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    // The low byte of the running CRC XORed with the input byte selects the table entry.
    for (std::uint8_t b : bytes)
        crc = kCrc32Table[(crc ^ b) & 0xFFU] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFU;
}

std::uint16_t Crc16Mcrf4xx(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes)
    {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408U) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

} // namespace kx7l
