/*
 * Gives each editor list a fixed array of values whose index is the entry number. ListTexts
 * renders those values through the parameter text functions. ListField finds the field-table row
 * that carries a list, and ListEntryOf and ApplyListEntry translate between the stored number and
 * an entry through that row. The remaining functions cover the baud-rate warning, a port's DNS
 * flag and the UDP-disable bit of ucEnableFlag.
 */
#include "list_rules.h"

#include "model/baud_rates.h"
#include "model/parameter_texts.h"

#include <array>
#include <stdexcept>

namespace kx7l {
namespace {

constexpr std::array<std::uint32_t, 3> kIpMethods = {STATIC_IP, DHCP_IP, AUTO_IP};
// A single entry, so 8 is the only data size that can be picked.
constexpr std::array<std::uint32_t, 1> kDataSizes = {8};
constexpr std::array<std::uint32_t, 3> kParities = {1, 2, 3};
constexpr std::array<std::uint32_t, 2> kStopBits = {1, 2};
constexpr std::array<std::uint32_t, 2> kFlowControls = {1, 3};
constexpr std::array<std::uint32_t, 5> kPortModes = {TCP_SERVER, TCP_CLIENT, UDP_UNICAST, UDP_BROADCAST, UDP_MULTICAST};

// Entries 0..2 ("110", "300", "600") are too slow, entries after 18 ("512000") too fast.
constexpr int kFirstSupportedBaudEntry = 3;
constexpr int kLastSupportedBaudEntry = 18;

} // namespace

// None and any unlisted value give an empty span, so ListTexts returns nothing and ApplyListEntry
// refuses every entry.
std::span<const std::uint32_t> ListValues(tEditorList list)
{
    switch (list)
    {
    case tEditorList::IpMethod:
        return kIpMethods;
    case tEditorList::BaudRate:
        return kBaudRates;
    case tEditorList::DataSize:
        return kDataSizes;
    case tEditorList::Parity:
        return kParities;
    case tEditorList::StopBits:
        return kStopBits;
    case tEditorList::FlowControl:
        return kFlowControls;
    case tEditorList::PortMode:
        return kPortModes;
    case tEditorList::None:
        break;
    }
    return {};
}

std::vector<std::string> ListTexts(tEditorList list)
{
    std::vector<std::string> texts;
    for (const std::uint32_t value : ListValues(list))
    {
        // The text functions take a byte; baud rates and data size use the full 32-bit value
        // instead, so narrowing never touches them.
        const auto byte = static_cast<std::uint8_t>(value);
        switch (list)
        {
        case tEditorList::IpMethod:
            texts.push_back(IpMethodEditorText(byte));
            break;
        case tEditorList::BaudRate:
        case tEditorList::DataSize:
            texts.push_back(std::to_string(value));
            break;
        case tEditorList::Parity:
            texts.push_back(ParityText(byte));
            break;
        case tEditorList::StopBits:
            texts.push_back(StopBitsText(byte));
            break;
        case tEditorList::FlowControl:
            texts.push_back(FlowControlText(byte));
            break;
        case tEditorList::PortMode:
            texts.push_back(PortModeText(byte));
            break;
        case tEditorList::None:
            break;
        }
    }
    return texts;
}

const tRecordField& ListField(tEditorList list, int port)
{
    // IpMethod is the record's own field, found as iPort -1; for the rest any port other than 1
    // means 0, so port 5 reads port 0's field.
    const int wanted = list == tEditorList::IpMethod ? -1 : (port == 1 ? 1 : 0);
    // The first matching row in table order is used.
    for (const tRecordField& field : RecordFields())
        if (field.eList == list && field.iPort == wanted)
            return field;
    throw std::logic_error("no record field holds this list");
}

int ListEntryOf(const tConfigParameters& record, tEditorList list, int port)
{
    // A value matching no entry returns -1, which the box shows as kBadValueText. If two entries
    // held equal values, the first would win.
    const std::uint32_t value = RecordFieldNumber(record, ListField(list, port));
    const auto values = ListValues(list);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value)
            return static_cast<int>(i);
    return -1;
}

bool ApplyListEntry(tConfigParameters& record, tEditorList list, int port, int entry)
{
    const auto values = ListValues(list);
    // Rejects -1 as well as entries past the end, and the record is left unchanged.
    if (entry < 0 || static_cast<std::size_t>(entry) >= values.size())
        return false;
    SetRecordFieldNumber(record, ListField(list, port), values[static_cast<std::size_t>(entry)]);
    return true;
}

// Entry -1 (a typed rate) warns, entries 3 to 18 do not, and 0 to 2 and 19 onward do.
bool BaudRateNeedsWarning(int entry) { return entry < kFirstSupportedBaudEntry || entry > kLastSupportedBaudEntry; }

void SetDnsFlag(tConfigParameters& record, int port, bool checked)
{
    // Port 1 writes sPort[1] and any other value writes sPort[0].
    record.sPort[port == 1 ? 1 : 0].ucDNS_Flag = checked ? 1 : 0;
}

bool UdpSettingDisabled(const tConfigParameters& record)
{
    return (record.ucEnableFlag & ENABLE_FLAG_NO_UDP_SETTING) != 0;
}

void SetUdpSettingDisabled(tConfigParameters& record, bool disabled)
{
    // Only the one bit changes. The cast back to uint8 is needed because the bitwise result is
    // promoted to int.
    if (disabled)
        record.ucEnableFlag = static_cast<std::uint8_t>(record.ucEnableFlag | ENABLE_FLAG_NO_UDP_SETTING);
    else
        record.ucEnableFlag = static_cast<std::uint8_t>(record.ucEnableFlag & ~ENABLE_FLAG_NO_UDP_SETTING);
}

} // namespace kx7l
