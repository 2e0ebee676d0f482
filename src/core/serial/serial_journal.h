#pragma once
// The journal line of a serial parameter command that changes the module: which command, the
// values it wrote (never a credential's), and whether the module confirmed it.
#include <cstdint>
#include <span>
#include <string>

namespace kx7l {

// Writes the line when `payload` (command byte first) is a command that changes the module; the
// read commands write nothing.
void JournalSerialCommand(std::span<const std::uint8_t> payload, const std::string& port, bool done);

} // namespace kx7l
