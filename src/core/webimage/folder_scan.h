#pragma once
// The folder scan: every regular file under the source folder, depth first, each folder's entries
// in byte order of their names (not the order the file system lists them in).
#include "web_file_list.h"

#include <optional>
#include <string>
#include <vector>

namespace kx7l {

// Folders nested deeper than this below the source folder refuse the whole scan.
inline constexpr int kMaxFolderDepth = 64;

struct tFolderScanReport
{
    // A folder more than kMaxFolderDepth levels below the source folder: the scan stopped there and
    // its list must not be used.
    std::optional<std::string> refusedFolder;
    // One line per entry left out that the user may have meant to include: links (never followed,
    // to folders or to files), folders that could not be read, pipes, sockets and devices.
    std::vector<std::string> skipped;
};

// Appends the files under `folder` to `list`. A sub-folder is scanned where its name falls in
// that order, before the next entry of its parent. At most kScanListLimit files are listed; a
// folder whose first entry is a file is skipped once the list already holds more than `maxFiles`.
//
// The walk keeps its own list of pending folders, so a deep tree costs heap, not stack, and holds
// two descriptors at most: the source folder, and the folder being listed, which is closed before
// any of its sub-folders is opened. Sub-folders are opened below the source folder without
// following any link on the way, a folder reached a second time (a bind mount) is not scanned
// again, and an empty `folder` scans nothing rather than the whole disk.
tFolderScanReport ScanFolder(const std::string& folder, std::size_t maxFiles, tWebFileList& list);

// The message for the skipped entries ("" when there are none): a heading and one line each,
// at most `maxLines` of them and a count of the rest.
std::string FolderScanSkippedText(const std::vector<std::string>& skipped, std::size_t maxLines = 40);

// The message for a folder nested too deep.
std::string FolderTooDeepText(const std::string& folder);

} // namespace kx7l
