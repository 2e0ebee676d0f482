#pragma once
// One found module as a search stores it, the tables both searches fill, and the texts of a
// module's list row. Everything here is plain bytes and pure functions so the GUI lists, the CLI
// and the tests build the same rows.
#include "config_parameters.h"
#include "le_fields.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kx7l {

struct tModuleInfo
{
    std::uint8_t ucMAC[6];
    std::uint8_t ucSerialNumber[12];
    tLe16 usFirmwareVersion;
    tConfigParameters sParameters;
};

inline constexpr std::size_t kModuleInfoSize = 532;
static_assert(sizeof(tModuleInfo) == kModuleInfoSize && alignof(tModuleInfo) == 1);
static_assert(offsetof(tModuleInfo, ucMAC) == 0);
static_assert(offsetof(tModuleInfo, ucSerialNumber) == 6);
static_assert(offsetof(tModuleInfo, usFirmwareVersion) == 18);
static_assert(offsetof(tModuleInfo, sParameters) == 20);

// A table holds one record more than a search may fill; the spare one stays zero.
inline constexpr std::size_t kModuleTableSize = 1001;
inline constexpr unsigned kMaxModules = 1000;
using tModuleTable = std::array<tModuleInfo, kModuleTableSize>;
static_assert(sizeof(tModuleTable) == kModuleTableSize * kModuleInfoSize);

// The nine cells of a module's list row, in column order.
struct tModuleRowTexts
{
    std::string sItem;            // index + 1
    std::string sMac;             // "00-1A-2B-3C-4D-5E"
    std::string sSerialNumber;    // 24 upper-case hex digits
    std::string sName;            // ucModName, UTF-8
    std::string sIpMethod;        // "DHCP", "AUTO", "STATIC" or empty
    std::string sIp;              // ulStaticIP, dotted
    std::string sMask;            // ulSubnetMask, dotted
    std::string sGate;            // ulGatewayIP, dotted
    std::string sFirmwareVersion; // decimal

    std::array<std::string, 9> Cells() const
    {
        return {sItem, sMac, sSerialNumber, sName, sIpMethod, sIp, sMask, sGate, sFirmwareVersion};
    }
    // The cells as a list row or a terminal table shows them: a control character in the name
    // (ESC, CR, LF, BEL, the C1 range) as a visible escape, never acting. JSON takes Cells().
    std::array<std::string, 9> DisplayCells() const;
};

// Row texts of table record `index` (0-based; "Item" shows index + 1).
tModuleRowTexts ModuleRowTexts(const tModuleInfo& module, std::size_t index);

// A MAC address as the module lists show it: six upper-case hex pairs joined by '-'.
std::string MacText(std::span<const std::uint8_t, 6> mac);

// Column captions and widths of ListView1 and ListView2. "Item" has no fixed width (0).
struct tModuleListColumn
{
    const char* pCaption;
    int iWidth;
};
inline constexpr std::array<tModuleListColumn, 9> kModuleListColumns{{
    {"Item", 0},
    {"MAC Address", 115},
    {"Serial Number", 175},
    {"Name", 125},
    {"IP Method", 80},
    {"IP", 110},
    {"Mask", 110},
    {"Gate", 110},
    {"Firmware Ver", 110},
}};

// What selecting row `index` puts into g_sSelectedParameters: 2224 bytes starting at that record's
// sParameters. The bytes after the record are the table bytes that follow it (the next records),
// as the hex view has always shown them; past the end of the table they are zero.
tParameterBuffer SelectedRecordBuffer(const tModuleTable& table, std::size_t index);

} // namespace kx7l
