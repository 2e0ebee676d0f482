#pragma once
// The record side of the editor's numeric boxes: an address box holds one octet of a 32-bit
// address field, a 16-bit box a whole 16-bit field. The box's text is what the user typed or
// pasted; the rule clears the field's part first, so an empty or unreadable box leaves 0.
#include "model/le_fields.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kx7l {

enum class tNumberOutcome
{
    Stored,     // the number fitted and is stored
    Empty,      // empty box: the part stays 0, the record still counts as changed
    Clamped,    // too large: the limit is stored and the box must show it
    NotANumber, // not a decimal number (only a paste can do that): the part stays 0, nothing else
};

struct tNumberResult
{
    tNumberOutcome eOutcome;
    std::uint32_t uiStored; // what the field's part holds afterwards
};

// Reads a box's text as a decimal number no larger than `limit`. Digits only: a sign, blanks or
// any other character make it not a number. A run of digits of any length counts as too large
// once it passes the limit, so a long paste never overflows.
tNumberResult ParseNumberBox(std::string_view text, std::uint32_t limit);

inline constexpr std::uint32_t kOctetLimit = 255;
inline constexpr std::uint32_t kField16Limit = 65535;

// Octet 1 is the first number of the dotted form (bits 31..24), octet 4 the last (bits 7..0).
std::uint8_t AddressOctet(const tLe32& field, int octet);
tNumberResult SetAddressOctet(tLe32& field, int octet, std::string_view boxText);
tNumberResult SetField16(tLe16& field, std::string_view boxText);

// The box text to put in place of a number above `limit`: "255" or "65535".
inline std::string LimitText(std::uint32_t limit) { return std::to_string(limit); }

// What the user is told when a box holds something that is not a number.
std::string NotANumberMessage(std::string_view boxText);

} // namespace kx7l
