#pragma once
// The folder scan: every regular file under the source folder, depth first, each folder's entries
// in byte order of their names (not the order the file system lists them in).
#include "web_file_list.h"

#include <string>

namespace kx7l {

// Appends the files under `folder` to `list`. A sub-folder is scanned where its name falls in
// that order, before the next entry of its parent. At most kScanListLimit files are listed; a folder whose
// first entry is a file is skipped once the list already holds more than `maxFiles`.
//
// What the scan does not take: symbolic links to folders (never followed, so a link loop cannot
// hang it), anything that is not a regular file (pipes, sockets, devices would block or make no
// sense as web pages), links that lead nowhere, folders it may not read, and a folder reached a
// second time through a bind mount. An empty `folder` scans nothing rather than the whole disk.
void ScanFolder(const std::string& folder, std::size_t maxFiles, tWebFileList& list);

} // namespace kx7l
