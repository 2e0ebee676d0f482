#pragma once
// Writing a whole file so that readers see the old file or the new one, never a part: the bytes
// go to a temporary file in the same folder, are flushed to disk and the temporary file is renamed
// over the target. On failure the temporary file is removed and the target is as it was; so is it
// when SIGINT, SIGTERM or SIGHUP end the process (temporary_files.h), and one left by a process
// that was killed outright is removed by the next save into that folder.
//
// A target that is a symbolic link stays one: the file it points to (through any chain of links,
// relative ones read from the link's own folder) is what gets replaced. A link that points
// nowhere gets its file made, as a shell's ">" would.
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

namespace kx7l {

// Empty on success, else the system's words for what failed. `mode` is the new file's permission
// bits (0600 for files with secrets in them).
std::string WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode);

// Writes all of `bytes` to `fd`, going on after short writes and signals: 0, or the system's error
// number.
int WriteAllBytes(int fd, std::span<const std::uint8_t> bytes);

// The file a write to `path` replaces: `path` itself, or where its chain of links ends. Empty with
// `error` set when the chain is too long (a loop).
std::string FileBehindLinks(const std::string& path, int& error);

} // namespace kx7l
