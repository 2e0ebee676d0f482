#pragma once
// Writing a whole file so that readers see the old file or the new one, never a part: the bytes
// go to a temporary file in the same folder, are flushed to disk and the temporary file is renamed
// over the target. On failure the temporary file is removed and the target is as it was.
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

namespace kx7l {

// Empty on success, else the system's words for what failed. `mode` is the new file's permission
// bits (0600 for files with secrets in them).
std::string WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode);

} // namespace kx7l
