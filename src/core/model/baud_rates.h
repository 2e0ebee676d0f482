#pragma once
// The baud rates a module's port offers, in list order: the parameter editor's and the serial
// command page's rate lists, and what --baud and --set take. Entries before 1200 and after 512000
// are rates the module does not support (the editor warns about them).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx7l {

inline constexpr std::array<std::uint32_t, 21> kBaudRates = {110,    300,    600,    1200,   2400,   4800,   9600,
                                                             19200,  28800,  38400,  56000,  57600,  115200, 128000,
                                                             230400, 256000, 345600, 460800, 512000, 691200, 921600};

// The entry of `rate`, or nothing when the list has no such rate.
constexpr std::optional<std::size_t> BaudRateEntry(std::uint32_t rate)
{
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
        if (kBaudRates[i] == rate)
            return i;
    return std::nullopt;
}

} // namespace kx7l
