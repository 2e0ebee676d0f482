#pragma once
// Checks a scanned file list before anything is written: the file count cut, the two required
// pages, their order, and the size limits.
#include "web_file_list.h"
#include "web_messages.h"

#include <cstdint>

namespace kx7l {

// Cuts `list` to its first MaxFiles entries, puts "index.html" first and "404.html" second (both
// must lie directly in the source folder, letter case as written), measures every file and checks
// it against MaxFileSize and the payload total against MaxTotalFilesSize. On success the entries
// hold their lengths and `payloadTotal` the sum of their entry sizes.
// Each problem is added to `messages`; safe to run off the UI thread.
bool ValidateFileList(tWebFileList& list, const tWebImageLimits& limits, std::uint64_t& payloadTotal,
                      tWebMessages& messages);

// The same, with each problem shown through the dialog seam at once.
bool ValidateFileList(tWebFileList& list, const tWebImageLimits& limits, std::uint64_t& payloadTotal);

} // namespace kx7l
