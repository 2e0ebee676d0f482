#pragma once
// Check codes: CRC-32 (reflected 0xEDB88320, init and final XOR 0xFFFFFFFF) for uploads and ISP
// chunks, CRC-16/MCRF4XX (reflected 0x8408, init 0xFFFF, no final XOR) for serial command frames.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kx7l {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
std::uint16_t Crc16Mcrf4xx(std::span<const std::uint8_t> bytes);

} // namespace kx7l
