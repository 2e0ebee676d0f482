#pragma once
// File access for the generator: measure a web file, and write an output file so that it appears
// under its name only when it is complete. Web files are opened without following a link in their
// own name (tLinks::NoFollow): the scan lists no links, and one put in a file's place later is
// refused.
#include "common/temporary_files.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx7l {

// Length of a regular file that can be opened for reading; nothing otherwise. Only a regular file
// is opened, and without blocking (regular_file.h), so a pipe put in a file's place cannot stall
// the run.
std::optional<std::uint64_t> WebFileLength(const std::string& path);

// The folder an output file goes into ("." for a bare name).
std::string OutputFolderOf(const std::string& path);

// Makes `folder` with any folders above it that are missing; true when it is (now) a folder.
bool MakeFolders(const std::string& folder);

// The kind of the generator's temporary files (".kx7l-web-…").
inline constexpr const char kWebTemporaryKind[] = "web";

// An output file under construction: written to a temporary file beside its final name
// (temporary_files.h), which the pair's commit (web_pair_commit.h) moves over that name. Until
// then the final name is untouched; an uncommitted file is removed.
class tPendingOutput
{
public:
    tPendingOutput() = default;
    tPendingOutput(const tPendingOutput&) = delete;
    tPendingOutput& operator=(const tPendingOutput&) = delete;

    // False when no file can be made there: a folder that does not exist or may not be written,
    // or a final name that is a folder or a file we may not write.
    bool Create(const std::string& finalPath);
    // Adds bytes at the end, through a buffer of its own; false once any write has failed.
    bool Append(std::span<const std::uint8_t> bytes);
    // Writes what is buffered, flushes the file to disk and closes it; false on any error so far.
    bool Finish();
    // Removes the unfinished file, if any.
    void Discard() { m_temp.Remove(); }

    const std::string& FinalPath() const { return m_finalPath; }
    tTemporaryFile& Temporary() { return m_temp; }

private:
    bool Flush();

    std::string m_finalPath;
    tTemporaryFile m_temp;
    bool m_failed = false;
    std::vector<std::uint8_t> m_buffer; // reserved once; written out whenever it is full
};

} // namespace kx7l
