#pragma once
// The one reader and writer of dotted addresses. Every address a user types, a file holds or a
// peer sends as text is read here, by one rule: numbers 0-255 of one to three decimal digits,
// joined by '.', leading zeros read as decimal ("127.000.000.045" is 127.0.0.45, never octal).
// An address is the 32-bit value whose most significant byte is the first number.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx7l {

// "A.B.C.D"; nothing for any other text.
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);

// `count` (1 to 4) numbers, the first one most significant: "192.168.3" with 3 is 0xC0A803.
std::optional<std::uint32_t> ParseDottedNumbers(std::string_view text, std::size_t count);

// Dotted decimal, most significant byte first: 0xC0A80301 is "192.168.3.1".
std::string DottedAddress(std::uint32_t address);

// The `count` (1 to 4) low bytes of `value` dotted, most significant first: 0xC0A803 with 3 is
// "192.168.3".
std::string DottedNumbers(std::uint32_t value, std::size_t count);

} // namespace kx7l
