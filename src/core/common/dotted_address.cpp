/*
 * Parses and prints dotted decimal numbers, most significant first. ParseDottedNumbers takes up to
 * `count` dot-separated numbers from the front of the text and fails on any deviation.
 * DottedNumbers prints the `count` low bytes of a value back in the same form. The Address
 * functions are the four-number cases.
 */
#include "dotted_address.h"

namespace kx7l {

std::optional<std::uint32_t> ParseDottedNumbers(std::string_view text, std::size_t count)
{
    if (count < 1 || count > 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::size_t dot = i + 1 < count ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return std::nullopt;
        const std::string_view digits = text.substr(0, dot);
        // Four digits are refused even when their value is small, so "0255" fails.
        if (digits.empty() || digits.size() > 3)
            return std::nullopt;
        unsigned number = 0;
        for (const char c : digits)
        {
            if (c < '0' || c > '9')
                return std::nullopt;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number > 255)
            return std::nullopt;
        // For "192.168.3" with count 3, the value goes from 0xC0 to 0xC0A8 to 0xC0A803.
        value = (value << 8) | number;
        text.remove_prefix(i + 1 < count ? dot + 1 : dot);
    }
    return value;
}

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text) { return ParseDottedNumbers(text, 4); }

std::string DottedNumbers(std::uint32_t value, std::size_t count)
{
    std::string text;
    // Counts i from count-1 down to 0. Bits above the low `count` bytes are ignored.
    for (std::size_t i = count; i-- > 0;)
    {
        text += std::to_string((value >> (8 * i)) & 0xFF);
        if (i > 0)
            text += '.';
    }
    return text;
}

std::string DottedAddress(std::uint32_t address) { return DottedNumbers(address, 4); }

} // namespace kx7l
