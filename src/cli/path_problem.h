#pragma once
// Why a file or folder named on the command line cannot be read, in the system's words, so that a
// refusal names the path and the reason ("No such file or directory", "Permission denied"). Looking
// never blocks: a FIFO, socket or device is named for what it is, never opened.
#include <string>

namespace kx7l::cli {

// "" when `path` is a regular file that opens for reading.
std::string FileReadProblem(const std::string& path);

// "" when `path` is a folder that opens for listing.
std::string FolderReadProblem(const std::string& path);

} // namespace kx7l::cli
