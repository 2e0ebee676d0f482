#pragma once
// What one network page's module list shows and which of its rows are selected, as the windows
// hand it to each other. Every value comes from the module table behind the list (row i shows
// table record i), never from a cell's text, so a change to how a row is shown cannot change where
// a write goes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx7l {

struct tListedModule
{
    std::size_t uiIndex = 0;           // the table record, which is also the list row
    std::string sIp;                   // the record's static IP, dotted: where a TCP operation goes
    std::array<std::uint8_t, 6> mac{}; // the module's MAC, for UDP packets and the insertions
    bool bSelected = false;
};

struct tModuleSelection
{
    std::uint8_t ucAccessMode = 0;     // 1: the UDP page's list, 2: the TCP page's, 0: neither
    std::vector<tListedModule> rows{}; // every row of that list, in list order, selected or not

    std::size_t SelectedCount() const
    {
        return static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(), [](const tListedModule& row) { return row.bSelected; }));
    }
};

} // namespace kx7l
