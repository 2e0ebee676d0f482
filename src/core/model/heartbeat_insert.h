#pragma once
// Where a module's own MAC address and a serial number go into a port's custom heartbeat packet
// when parameters are written. The heartbeat editor keeps one record per slot: 0 and 1 for the
// parameter editor's port 1 and port 2, 2 and 3 for the serial page's ports.
#include "config_parameters.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kx7l {

// A port's 60-byte heartbeat field: a length byte (0: the module's default heartbeat) and the
// custom data bytes.
inline constexpr std::size_t kHeartbeatDataSize = kHeartbeatSize - 1; // c1
inline constexpr std::size_t kHeartbeatDataOffset = 1;                // c1[i] is byte 1 + i

struct tHeartbeatInsert
{
    std::uint8_t ucCustom = 0;       // 1 when the packet's length byte was not 0 when last confirmed
    std::uint8_t ucInsertMac = 0;    // insert the tail of the module's MAC
    std::int32_t iMacPos = 0;        // first c1 index of the MAC bytes, 0 to 57
    std::int32_t iMacLen = 0;        // how many of the MAC's last bytes, 1 to 6
    std::uint8_t ucInsertSerial = 0; // insert the serial number
    std::int32_t iSerialPos = 0;     // first c1 index of the 4 serial bytes, 0 to 55
    std::int32_t iSerialInitial = 0; // the value inserted, least significant byte first
    std::int32_t iSerialStep = 0;    // kept for the editor; applying does not advance the value
};

inline constexpr std::size_t kHeartbeatInsertSlots = 4;
using tHeartbeatInsertSlots = std::array<tHeartbeatInsert, kHeartbeatInsertSlots>;

} // namespace kx7l
