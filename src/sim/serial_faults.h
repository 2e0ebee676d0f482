#pragma once
// What the virtual module on the serial line does wrong on demand (--serial-fault KIND):
//
//   ISP mode:         nak[:K]     refuse chunk K (1-based), every chunk without K
//                     no-ack[:K]  never answer chunk K's data, every chunk's without K
//   parameter mode:   short       a reply of 6 bytes, too short to be one
//                     bad-crc     a reply whose check code is wrong
//                     dle         the reply's two header bytes are 0x10, so they go doubled
//                     no-etx      1100 bytes that never end in DLE ETX
//                     cut:N       only the first N bytes of the reply (no DLE ETX when N < its length)
//   both:             silent      no answer at all
//                     late:MS     every answer MS milliseconds late
#include <optional>
#include <string>
#include <vector>

namespace kx7l::sim {

enum class tSerialFaultKind
{
    Nak,
    NoAck,
    Silent,
    Late,
    Short,
    BadCrc,
    Dle,
    NoEtx,
    Cut,
};

struct tSerialFault
{
    tSerialFaultKind eKind = tSerialFaultKind::Silent;
    unsigned uiValue = 0; // the chunk (0: every one), the milliseconds of "late", the bytes of "cut"
};

std::optional<tSerialFault> ParseSerialFault(const std::string& text);
std::string SerialFaultText(const tSerialFault& fault);

// The first fault of `kind`, if one was asked for.
const tSerialFault* FindSerialFault(const std::vector<tSerialFault>& faults, tSerialFaultKind kind);

// The extra delay of every answer (the "late" fault), 0 without it.
unsigned SerialAnswerDelayMs(const std::vector<tSerialFault>& faults);

} // namespace kx7l::sim
