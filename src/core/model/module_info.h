#pragma once
// One found module as a search stores it, the tables both searches fill, and the texts of a
// module's list row. Everything here is plain bytes and pure functions so the GUI lists, the CLI
// and the tests build the same rows.
#include "common/display_text.h"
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

// The texts of a module's list row, one per column of kModuleListColumns.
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

    // The texts in column order (a tModuleRowCells).
    auto Cells() const;
    // The cells as a list row or a terminal table shows them: a control character in the name
    // (ESC, CR, LF, BEL, the C1 range) as a visible escape, never acting. JSON takes Cells().
    auto DisplayCells() const;
};

// The columns of the module lists, in order: ListView1's and ListView2's headers and widths, the
// CLI's table header and its --json keys all come from here, and so does each row's text of the
// column. A new column is one line here plus its text in tModuleRowTexts and ModuleRowTexts.
struct tModuleListColumn
{
    const char* pCaption;                // the header, in the lists and the CLI table
    const char* pJsonKey;                // the key of the text in a --json row
    int iWidth;                          // pixels in the lists
    std::string tModuleRowTexts::*pText; // the row's text shown in the column
};
inline constexpr auto kModuleListColumns = std::to_array<tModuleListColumn>({
    {"Item", "item", 50, &tModuleRowTexts::sItem},
    {"MAC Address", "mac", 115, &tModuleRowTexts::sMac},
    {"Serial Number", "serialNumber", 175, &tModuleRowTexts::sSerialNumber},
    {"Name", "name", 125, &tModuleRowTexts::sName},
    {"IP Method", "ipMethod", 80, &tModuleRowTexts::sIpMethod},
    {"IP", "ip", 110, &tModuleRowTexts::sIp},
    {"Mask", "mask", 110, &tModuleRowTexts::sMask},
    {"Gate", "gate", 110, &tModuleRowTexts::sGate},
    {"Firmware Ver", "firmwareVersion", 110, &tModuleRowTexts::sFirmwareVersion},
});
using tModuleRowCells = std::array<std::string, kModuleListColumns.size()>;

inline auto tModuleRowTexts::Cells() const
{
    tModuleRowCells cells;
    for (std::size_t c = 0; c < kModuleListColumns.size(); ++c)
        cells[c] = this->*kModuleListColumns[c].pText;
    return cells;
}

inline auto tModuleRowTexts::DisplayCells() const
{
    tModuleRowCells cells = Cells();
    for (std::string& cell : cells)
        cell = EscapeControls(cell);
    return cells;
}

// Row texts of table record `index` (0-based; "Item" shows index + 1).
tModuleRowTexts ModuleRowTexts(const tModuleInfo& module, std::size_t index);

// A MAC address as the module lists show it: six upper-case hex pairs joined by '-'.
std::string MacText(std::span<const std::uint8_t, 6> mac);

// What selecting row `index` puts into g_sSelectedParameters: 2224 bytes starting at that record's
// sParameters. The bytes after the record are the table bytes that follow it (the next records),
// as the hex view has always shown them; past the end of the table they are zero.
tParameterBuffer SelectedRecordBuffer(const tModuleTable& table, std::size_t index);

} // namespace kx7l
