#pragma once
// Why a folder named on the command line cannot be read, in the system's words, so that a refusal
// names the path and the reason ("No such file or directory", "Permission denied"). Files have the
// core's own check (common/regular_file.h).
#include <string>

namespace kx7l::cli {

// "" when `path` is a folder that opens for listing.
std::string FolderReadProblem(const std::string& path);

} // namespace kx7l::cli
