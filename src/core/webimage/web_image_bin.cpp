/*
 * Lays out the .bin. WebImageTable writes the optional header and a chain of records whose
 * addresses point into the payload that follows, and BuildWebImageBin appends that payload in
 * memory. WebImageLength gives the total size of that layout, which the run reports as flash use.
 */
#include "web_image_bin.h"

#include "common/byte_order.h"

#include <algorithm>

namespace kx7l {

std::uint64_t WebImageLength(const tWebFileList& list, bool moduleHeader)
{
    // Example: "/index.html" (500 bytes) and "/404.html" (100 bytes) with the header give 4 + 32 +
    // (12 + 500) + (10 + 100) = 658.
    std::uint64_t length = (moduleHeader ? kImageHeaderSize : 0) + kImageRecordSize * list.size();
    for (const auto& e : list)
        length += e.EntrySize();
    return length;
}

std::vector<std::uint8_t> WebImageTable(const tWebFileList& list, std::uint32_t flashAddress, bool moduleHeader)
{
    const std::size_t at = moduleHeader ? kImageHeaderSize : 0;
    std::vector<std::uint8_t> table(at + kImageRecordSize * list.size());
    if (moduleHeader)
    {
        // The file count is stored in 16 bits.
        WriteLe16(table, 0, static_cast<std::uint16_t>(list.size()));
        table[2] = 0x01;
        table[3] = 0x00;
    }
    // Addresses are where the bytes will sit in flash, so they wrap like the module's 32-bit bus.
    const std::uint32_t tableAddress = flashAddress + static_cast<std::uint32_t>(at);
    // Names start right after the table. For example, flash 0x1000 with the header puts the table
    // at 0x1004 and the first name at 0x1004 + 16 × n.
    std::uint32_t nameAddress = tableAddress + static_cast<std::uint32_t>(kImageRecordSize * list.size());
    for (std::size_t j = 0; j < list.size(); ++j)
    {
        const auto& e = list[j];
        const auto nameLength = static_cast<std::uint32_t>(e.sImageName.size() + 1);
        const std::size_t record = at + kImageRecordSize * j;
        // Each record holds the next record's address, and the last one holds 0 to end the chain.
        const std::uint32_t next =
            j + 1 < list.size() ? tableAddress + static_cast<std::uint32_t>(kImageRecordSize * (j + 1)) : 0;
        WriteLe32(table, record + kRecordNextOffset, next);
        WriteLe32(table, record + kRecordNameOffset, nameAddress);
        WriteLe32(table, record + kRecordDataOffset, nameAddress + nameLength);
        WriteLe32(table, record + kRecordLenOffset, e.ulFileLength);
        // Adding EntrySize moves past this file's name, zero byte and data to the next name,
        // matching the order BuildWebImageBin appends them.
        nameAddress += e.EntrySize();
    }
    return table;
}

std::vector<std::uint8_t> BuildWebImageBin(const tWebFileList& list,
                                           const std::vector<std::vector<std::uint8_t>>& contents,
                                           std::uint32_t flashAddress, bool moduleHeader)
{
    std::vector<std::uint8_t> image = WebImageTable(list, flashAddress, moduleHeader);
    image.reserve(static_cast<std::size_t>(WebImageLength(list, moduleHeader)));
    for (std::size_t j = 0; j < list.size(); ++j)
    {
        image.insert(image.end(), list[j].sImageName.begin(), list[j].sImageName.end());
        image.push_back(0);
        // contents[j] must hold exactly ulFileLength bytes for the table's addresses to match the
        // payload.
        image.insert(image.end(), contents[j].begin(), contents[j].end());
    }
    return image;
}

} // namespace kx7l
