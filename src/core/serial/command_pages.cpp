/*
 * Translates in both directions between a record's coded serial settings and the positions of the
 * serial pages' list items. It also supplies small helpers those pages share: state texts,
 * clamping of typed numbers, splitting and joining addresses, and showing six bytes as hex.
 */
#include "command_pages.h"

#include "common/dotted_address.h"
#include "model/baud_rates.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace kx7l {
namespace {

// Returns the index of the first entry equal to the text, compared whole and case-sensitively.
template <std::size_t N>
std::optional<std::size_t> ItemOf(const std::array<const char*, N>& items, const std::string& text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text == items[i])
            return i;
    return std::nullopt;
}

} // namespace

std::optional<std::size_t> BaudRateItem(std::uint32_t baudRate) { return BaudRateEntry(baudRate); }

std::optional<std::size_t> DataBitsItem(std::uint8_t dataBits)
{
    // Data bits are matched through their decimal text, so a value absent from kDataBitsItems
    // yields no item.
    return ItemOf(kDataBitsItems, std::to_string(dataBits));
}

std::optional<std::size_t> ParityItem(std::uint8_t parity)
{
    return parity >= 1 && parity <= 3 ? std::optional<std::size_t>(parity - 1) : std::nullopt;
}

std::optional<std::size_t> StopBitsItem(std::uint8_t stopBits)
{
    return stopBits == 1 || stopBits == 2 ? std::optional<std::size_t>(stopBits - 1) : std::nullopt;
}

std::optional<std::size_t> FlowItem(std::uint8_t flow)
{
    if (flow == 1)
        return 0;
    if (flow == 3)
        return 1;
    return std::nullopt;
}

std::optional<std::size_t> PortModeItem(std::uint8_t mode)
{
    return mode <= 4 ? std::optional<std::size_t>(mode) : std::nullopt;
}

// The item order does not follow the code: item 0 is read mode 1, and item 1 is read mode 0.
std::optional<std::size_t> AddressModeItem(std::uint8_t readMode)
{
    switch (readMode)
    {
    case 1:
        return 0;
    case 0:
        return 1;
    case 2:
        return 2;
    default:
        return std::nullopt;
    }
}

std::uint8_t ParityCode(std::size_t item) { return static_cast<std::uint8_t>(item + 1); }

std::uint8_t StopBitsCode(std::size_t item) { return static_cast<std::uint8_t>(item + 1); }

std::uint8_t FlowCode(std::size_t item) { return item == 0 ? 1 : 3; }

std::uint8_t AddressModeCode(std::size_t item)
{
    static constexpr std::uint8_t kCodes[] = {0x80, 0x00, 0x40};
    // An item past the table gets item 0's code.
    return item < std::size(kCodes) ? kCodes[item] : 0x80;
}

std::optional<std::string> ConnectionStateText(std::uint8_t state)
{
    switch (state)
    {
    case 1:
        return "正在初始化";
    case 2:
        return "正在获取IP地址";
    case 3:
        return "正在进行域名解析";
    case 16:
        return "端口未连接";
    case 17:
        return "端口已连接";
    default:
        return std::nullopt;
    }
}

// Returns the clamped text only when the entry is too large. With limit 65536, "70000" becomes
// "65535", while "123", an empty box or a non-number gives nothing.
std::optional<std::string> ClampedNumberText(std::string_view text, unsigned limit)
{
    if (text.empty())
        return std::nullopt;
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits only reach here (the boxes take no others); a number too long to hold is past any limit.
    const bool tooBig = ec == std::errc::result_out_of_range;
    if (!tooBig && (ec != std::errc() || end != text.data() + text.size()))
        return std::nullopt;
    if (!tooBig && value < limit)
        return std::nullopt;
    return std::to_string(limit - 1);
}

// Compares at most the first five characters, so a shorter text never matches.
bool DomainStartsWithHttp(std::string_view text) { return text.substr(0, 5) == "http:"; }

std::uint32_t AddressFromParts(const std::array<unsigned, 4>& p)
{
    // p[0] becomes the top byte, so {192,168,1,10} gives 0xC0A8010A. Each part is masked first, so
    // 300 counts as 44.
    return (static_cast<std::uint32_t>(p[0] & 0xFF) << 24) | (static_cast<std::uint32_t>(p[1] & 0xFF) << 16) |
           (static_cast<std::uint32_t>(p[2] & 0xFF) << 8) | static_cast<std::uint32_t>(p[3] & 0xFF);
}

std::array<unsigned, 4> AddressParts(std::uint32_t a) { return {a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF}; }

std::string SixBytesText(std::span<const std::uint8_t, 6> bytes)
{
    std::string text;
    char cell[4];
    for (const std::uint8_t b : bytes)
    {
        // Each byte takes two hex digits, a space and the NUL, so the finished text ends in a
        // space.
        std::snprintf(cell, sizeof cell, "%02X ", b);
        text += cell;
    }
    return text;
}

} // namespace kx7l
