#pragma once
// The flash image (.bin) of a web image: an optional count header, a table of 16-byte file
// records with absolute flash addresses, then each file's name, a zero byte and its data.
#include "web_file_list.h"

#include <cstdint>
#include <vector>

namespace kx7l {

// The optional header: file count low byte, high byte, then 0x01, 0x00.
inline constexpr std::size_t kImageHeaderSize = 4;

// One file record, every field a little-endian 32-bit flash address or length.
inline constexpr std::size_t kImageRecordSize = 16;
inline constexpr std::size_t kRecordNextOffset = 0; // address of the next record; 0 for the last
inline constexpr std::size_t kRecordNameOffset = 4; // address of the file's name in the payload
inline constexpr std::size_t kRecordDataOffset = 8; // address of its data (name + its zero byte on)
inline constexpr std::size_t kRecordLenOffset = 12; // file length in bytes
static_assert(kRecordLenOffset + 4 == kImageRecordSize);

// Length of the image of `list`: what it takes in flash.
std::uint64_t WebImageLength(const tWebFileList& list, bool moduleHeader);

// The start of the .bin: the header (when asked for) and the record table. The payload follows it:
// for each file its image name, a zero byte and its bytes, which a writer can stream.
std::vector<std::uint8_t> WebImageTable(const tWebFileList& list, std::uint32_t flashAddress, bool moduleHeader);

// The whole .bin in memory, for small images and tests. `contents[i]` is the data of list[i]; its length is the entry's
// file length.
std::vector<std::uint8_t> BuildWebImageBin(const tWebFileList& list,
                                           const std::vector<std::vector<std::uint8_t>>& contents,
                                           std::uint32_t flashAddress, bool moduleHeader);

} // namespace kx7l
