/*
 * Prints found modules either as a JSON array of objects keyed by kModuleListColumns or as a table
 * aligned in terminal cells. PrintModuleRows picks one of the two. The table first measures every
 * caption and every cell to get each column's width, then prints the header and the rows padded to
 * those widths.
 */
#include "module_output.h"

#include <algorithm>
#include <array>
#include <string>

namespace kx7l::cli {
namespace {

// Columns on a terminal: East Asian characters take two cells. Good enough for the module names,
// which are ASCII and CJK text.
std::size_t DisplayWidth(const std::string& utf8)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();)
    {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length. For example, 0xE4 starts a three-byte character
        // that takes 3 bytes and 2 cells. A stray continuation byte (0x80 to 0xBF) counts as one
        // byte and one cell, so the loop still moves on.
        const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        width += n >= 3 ? 2 : 1;
        i += n;
    }
    return width;
}

} // namespace

nlohmann::ordered_json ModuleRowJson(const tModuleRowTexts& row)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const tModuleListColumn& column : kModuleListColumns)
        object[column.pJsonKey] = row.*column.pText;
    return object;
}

void PrintModuleTable(std::ostream& out, const std::vector<tModuleRowTexts>& rows)
{
    std::array<std::size_t, kModuleListColumns.size()> widths{};
    for (std::size_t c = 0; c < widths.size(); ++c)
        widths[c] = DisplayWidth(kModuleListColumns[c].pCaption);
    for (const auto& row : rows)
    {
        const auto cells = row.DisplayCells();
        for (std::size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(cells[c]));
    }
    auto printLine = [&](const tModuleRowCells& cells) {
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c)
        {
            line += cells[c];
            if (c + 1 < cells.size())
                line += std::string(widths[c] - DisplayWidth(cells[c]) + 2, ' ');
        }
        out << line << '\n';
    };
    tModuleRowCells header;
    for (std::size_t c = 0; c < header.size(); ++c)
        header[c] = kModuleListColumns[c].pCaption;
    printLine(header);
    for (const auto& row : rows)
        printLine(row.DisplayCells());
    out << std::flush;
}

void PrintModuleRows(std::ostream& out, const std::vector<tModuleRowTexts>& rows, bool json)
{
    if (!json)
    {
        PrintModuleTable(out, rows);
        return;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& row : rows)
        list.push_back(ModuleRowJson(row));
    out << list.dump(2) << std::endl;
}

} // namespace kx7l::cli
