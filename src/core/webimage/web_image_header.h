#pragma once
// The C header (.h) form of a web image: the file records and data arrays of the firmware's web
// server file system, as text with CR LF line ends.
#include "web_file_list.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kx7l {

// Longest text of one file's structure that the firmware's header tools accept.
inline constexpr std::size_t kMaxHeaderRecordText = 261024;

// Whether every file's structure text stays within kMaxHeaderRecordText (only a huge name could
// pass it).
bool WebHeaderRecordsFit(const tWebFileList& list);

// "\t" + "0x%02x, " per byte, a line end and a tab after every `bytesPerLine`-th byte, and a line
// end at the end: 16 bytes at 8 a line give two full lines and one holding only the tab.
void AppendHeaderDump(std::string& out, std::span<const std::uint8_t> bytes, std::size_t bytesPerLine);

// The whole .h text. `contents[i]` is the data of list[i]; its length is the entry's file length.
std::string BuildWebHeaderText(const tWebFileList& list, const std::vector<std::vector<std::uint8_t>>& contents,
                               std::size_t bytesPerLine);

} // namespace kx7l
