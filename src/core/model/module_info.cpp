/*
 * Turns a found module into the texts of its list row, and copies a selected record's bytes out of
 * the search table for the parameter editor. Both read only the plain byte layout of tModuleInfo.
 */
#include "module_info.h"

#include "common/ansi_text.h"
#include "common/display_text.h"
#include "common/dotted_address.h"
#include "parameter_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kx7l {
namespace {

std::string HexBytes(std::span<const std::uint8_t> bytes, const char* separator)
{
    std::string out;
    char digits[3];
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (i != 0)
            out += separator;
        // Three bytes hold the two hex digits of one byte plus the terminating NUL.
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        out += digits;
    }
    return out;
}

} // namespace

tModuleRowTexts ModuleRowTexts(const tModuleInfo& module, std::size_t index)
{
    const tConfigParameters& record = module.sParameters;
    tModuleRowTexts row;
    row.sItem = std::to_string(index + 1);
    row.sMac = MacText(module.ucMAC);
    row.sSerialNumber = HexBytes(module.ucSerialNumber, "");
    // ucModName is stored in the ANSI code page and converted here so that list rows are UTF-8.
    row.sName = AnsiToUtf8(record.ucModName);
    row.sIpMethod = IpMethodListText(record.ucFlags);
    row.sIp = DottedAddress(record.ulStaticIP.Get());
    row.sMask = DottedAddress(record.ulSubnetMask.Get());
    row.sGate = DottedAddress(record.ulGatewayIP.Get());
    row.sFirmwareVersion = std::to_string(module.usFirmwareVersion.Get());
    return row;
}

tParameterBuffer SelectedRecordBuffer(const tModuleTable& table, std::size_t index)
{
    tParameterBuffer buffer{};
    // An index past the table gives an all-zero buffer.
    if (index >= table.size())
        return buffer;
    const auto* tableBytes = reinterpret_cast<const std::uint8_t*>(table.data());
    // Offset of the record inside the raw table bytes: index * 532 + 20.
    const std::size_t start = index * sizeof(tModuleInfo) + offsetof(tModuleInfo, sParameters);
    const std::size_t available = sizeof(tModuleTable) - start;
    // The copy is capped at the table's end. For index 1000, start is 532020 and available is
    // 532532 - 532020 = 512, so 512 bytes are copied and the rest of the buffer stays zero.
    std::memcpy(buffer.Bytes().data(), tableBytes + start, std::min(available, kRecordBufferSize));
    return buffer;
}

std::string MacText(std::span<const std::uint8_t, 6> mac) { return HexBytes(mac, "-"); }

} // namespace kx7l
