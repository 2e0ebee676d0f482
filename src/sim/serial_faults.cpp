/*
 * Turns the text of a --serial-fault option into a fault kind and a number, turns a fault back
 * into text, and looks faults up by kind, all through one name table. Each table row says whether
 * its name may carry ":N" and whether it must. Text made by SerialFaultText parses back to the
 * same fault.
 */
#include "serial_faults.h"

#include <charconv>

namespace kx7l::sim {
namespace {

// One row of the name table: bTakesValue allows a ":N" suffix, and bNeedsValue makes it required.
struct tFaultName
{
    const char* pName;
    tSerialFaultKind eKind;
    bool bTakesValue;
    bool bNeedsValue;
};

constexpr tFaultName kFaultNames[] = {
    {"nak", tSerialFaultKind::Nak, true, false},        {"no-ack", tSerialFaultKind::NoAck, true, false},
    {"silent", tSerialFaultKind::Silent, false, false}, {"late", tSerialFaultKind::Late, true, true},
    {"short", tSerialFaultKind::Short, false, false},   {"bad-crc", tSerialFaultKind::BadCrc, false, false},
    {"dle", tSerialFaultKind::Dle, false, false},       {"no-etx", tSerialFaultKind::NoEtx, false, false},
    {"cut", tSerialFaultKind::Cut, true, true},
};

} // namespace

std::optional<tSerialFault> ParseSerialFault(const std::string& text)
{
    const std::size_t colon = text.find(':');
    // Without a colon, find gives npos and substr takes the whole text as the name.
    const std::string name = text.substr(0, colon);
    for (const tFaultName& f : kFaultNames)
    {
        if (name != f.pName)
            continue;
        tSerialFault fault{f.eKind, 0};
        if (colon == std::string::npos)
            return f.bNeedsValue ? std::nullopt : std::optional(fault);
        if (!f.bTakesValue)
            return std::nullopt;
        const std::string value = text.substr(colon + 1);
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), fault.uiValue);
        // Rejects an empty value, a non-digit start such as "-1", trailing text such as "cut:12x",
        // a number too big for unsigned, and anything above 600000.
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || fault.uiValue > 600000)
            return std::nullopt;
        return fault;
    }
    return std::nullopt;
}

std::string SerialFaultText(const tSerialFault& fault)
{
    for (const tFaultName& f : kFaultNames)
        if (f.eKind == fault.eKind)
            return f.bTakesValue && (f.bNeedsValue || fault.uiValue != 0)
                       ? std::string(f.pName) + ":" + std::to_string(fault.uiValue)
                       : std::string(f.pName);
    // Only for a kind that has no row in the table.
    return "none";
}

const tSerialFault* FindSerialFault(const std::vector<tSerialFault>& faults, tSerialFaultKind kind)
{
    // The first match wins: with "late:100 late:200" the delay is 100 ms.
    for (const tSerialFault& f : faults)
        if (f.eKind == kind)
            return &f;
    return nullptr;
}

unsigned SerialAnswerDelayMs(const std::vector<tSerialFault>& faults)
{
    const tSerialFault* late = FindSerialFault(faults, tSerialFaultKind::Late);
    return late ? late->uiValue : 0;
}

} // namespace kx7l::sim
