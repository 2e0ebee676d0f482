/*
 * Reads the TCP segment, the segment-search tick and the UDP remote address from the settings
 * store. A missing key keeps its default silently. A malformed one keeps the default and adds a
 * problem line built by Ignored.
 */
#include "search_start.h"

#include "common/dotted_address.h"
#include "model/parameter_texts.h"
#include "tcp/tcp_socket.h"

namespace kx7l {
namespace {

// A number the address boxes take: one to three digits, at most 255.
bool IsAddressNumber(const std::string& text)
{
    // At most three digits, so stoi cannot overflow; leading zeros pass, as in "007".
    return !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos &&
           std::stoi(text) <= 255;
}

std::optional<std::array<std::string, 3>> ParseSegment(const std::string& text)
{
    std::array<std::string, 3> numbers;
    std::size_t start = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i)
    {
        const std::size_t dot = text.find('.', start);
        if ((i + 1 < numbers.size()) == (dot == std::string::npos))
            return std::nullopt; // too few or too many parts
        numbers[i] = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // An empty part, as in "1..3", fails here.
        if (!IsAddressNumber(numbers[i]))
            return std::nullopt;
        start = dot + 1;
    }
    return numbers;
}

std::string Ignored(const char* key, const std::string& value, const char* expected)
{
    return std::string("设置项 ") + key + " 的值 \"" + value + "\" 无效（应为" + expected + "），已忽略";
}

} // namespace

tSearchStart LoadSearchStart(const tSettingsStore& store)
{
    tSearchStart start;
    if (const auto text = store.Read(kTcpSegmentKey))
    {
        start.segment = ParseSegment(*text);
        if (!start.segment)
            start.problems.push_back(Ignored(kTcpSegmentKey, *text, "网段的前三个数，如 127.0.0"));
    }
    if (const auto text = store.Read(kTcpSearchSegmentKey))
    {
        if (*text == "true" || *text == "1")
            start.bSearchSegment = true;
        else if (*text != "false" && *text != "0")
            start.problems.push_back(Ignored(kTcpSearchSegmentKey, *text, "true 或 false"));
    }
    if (const auto text = store.Read(kUdpRemoteIpKey))
    {
        if (const auto address = ParseDottedAddress(*text))
            start.sUdpRemoteIp = DottedAddress(*address);
        else
            start.problems.push_back(Ignored(kUdpRemoteIpKey, *text, "IPv4 地址，如 127.0.0.1"));
    }
    return start;
}

} // namespace kx7l
