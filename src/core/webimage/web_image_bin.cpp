#include "web_image_bin.h"

#include "common/byte_order.h"

#include <algorithm>

namespace kx7l {

std::uint64_t WebImageLength(const tWebFileList& list, bool moduleHeader)
{
    std::uint64_t length = (moduleHeader ? kImageHeaderSize : 0) + kImageRecordSize * list.size();
    for (const auto& e : list)
        length += e.EntrySize();
    return length;
}

std::vector<std::uint8_t> BuildWebImageBin(const tWebFileList& list,
                                           const std::vector<std::vector<std::uint8_t>>& contents,
                                           std::uint32_t flashAddress, bool moduleHeader)
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>(WebImageLength(list, moduleHeader)));
    std::size_t at = 0;
    if (moduleHeader)
    {
        WriteLe16(image, 0, static_cast<std::uint16_t>(list.size()));
        image[2] = 0x01;
        image[3] = 0x00;
        at = kImageHeaderSize;
    }
    // Addresses are where the bytes will sit in flash, so they wrap like the module's 32-bit bus.
    const std::uint32_t tableAddress = flashAddress + static_cast<std::uint32_t>(at);
    std::size_t payloadAt = at + kImageRecordSize * list.size();
    std::uint32_t nameAddress = tableAddress + static_cast<std::uint32_t>(kImageRecordSize * list.size());
    for (std::size_t j = 0; j < list.size(); ++j)
    {
        const auto& e = list[j];
        const auto nameLength = static_cast<std::uint32_t>(e.sImageName.size() + 1);
        const std::size_t record = at + kImageRecordSize * j;
        const std::uint32_t next =
            j + 1 < list.size() ? tableAddress + static_cast<std::uint32_t>(kImageRecordSize * (j + 1)) : 0;
        WriteLe32(image, record + kRecordNextOffset, next);
        WriteLe32(image, record + kRecordNameOffset, nameAddress);
        WriteLe32(image, record + kRecordDataOffset, nameAddress + nameLength);
        WriteLe32(image, record + kRecordLenOffset, e.ulFileLength);

        std::copy(e.sImageName.begin(), e.sImageName.end(), image.begin() + static_cast<std::ptrdiff_t>(payloadAt));
        payloadAt += nameLength; // the zero byte is already there
        std::copy(contents[j].begin(), contents[j].end(), image.begin() + static_cast<std::ptrdiff_t>(payloadAt));
        payloadAt += contents[j].size();
        nameAddress += e.EntrySize();
    }
    return image;
}

} // namespace kx7l
