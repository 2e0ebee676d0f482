#pragma once
// File access for the generator: measure or read a web file, and write an output file so that it
// appears under its name only when it is complete. Web files are opened without following a link
// in their own name: the scan lists no links, and one put in a file's place later is refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx7l {

// Length of a regular file that can be opened for reading; nothing otherwise. Opened without
// blocking, so a pipe put in a file's place cannot stall the run.
std::optional<std::uint64_t> WebFileLength(const std::string& path);

// The whole content of a regular file of at most `maxBytes`; nothing when it cannot be opened,
// is not a regular file, cannot be read or is longer.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::uint64_t maxBytes);

// The folder an output file goes into ("." for a bare name).
std::string OutputFolderOf(const std::string& path);

// Makes `folder` with any folders above it that are missing; true when it is (now) a folder.
bool MakeFolders(const std::string& folder);

// A web file read piece by piece; only regular files open.
class tWebFileReader
{
public:
    tWebFileReader() = default;
    ~tWebFileReader();
    tWebFileReader(const tWebFileReader&) = delete;
    tWebFileReader& operator=(const tWebFileReader&) = delete;

    bool Open(const std::string& path);
    // The next bytes into `buffer`: how many (0 at the end), or -1 on a read error.
    long Read(std::span<std::uint8_t> buffer);

private:
    int m_fd = -1;
};

// An output file under construction: written to a new file beside its final name and moved over
// that name by Commit. Until then the final name is untouched; an uncommitted file is removed.
class tPendingOutput
{
public:
    tPendingOutput() = default;
    ~tPendingOutput() { Discard(); }
    tPendingOutput(const tPendingOutput&) = delete;
    tPendingOutput& operator=(const tPendingOutput&) = delete;

    // False when no file can be made there: a folder that does not exist or may not be written,
    // or a final name that is a folder or a file we may not write.
    bool Create(const std::string& finalPath);
    // Adds bytes at the end, through a buffer of its own; false once any write has failed.
    bool Append(std::span<const std::uint8_t> bytes);
    // Writes what is buffered and closes the file; false on any write or close error so far.
    bool Finish();
    // Append and Finish in one: the whole content.
    bool Write(std::span<const std::uint8_t> bytes) { return Append(bytes) && Finish(); }
    // Moves the finished file to its final name.
    bool Commit();
    // Removes the unfinished file, if any.
    void Discard();

private:
    bool Flush();

    std::string m_finalPath;
    std::string m_tempPath;
    int m_fd = -1;
    bool m_failed = false;
    std::vector<std::uint8_t> m_buffer; // reserved once; written out whenever it is full
};

} // namespace kx7l
