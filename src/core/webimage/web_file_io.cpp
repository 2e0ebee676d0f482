/*
 * Measures web files and writes output through tPendingOutput. Create checks the final path and
 * opens a temporary file in the same folder. Append gathers bytes in a fixed buffer that Flush
 * writes out when it is full, and Finish writes the rest, syncs the file and closes it. A failed
 * write sets m_failed, after which Append and Finish only report false.
 */
#include "web_file_io.h"

#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kx7l {
namespace {

// Output is gathered into pieces of this size before it goes to the file.
constexpr std::size_t kOutputBuffer = 256 * 1024;

// The path is split at the last '/': "out/web.h" gives "out", "/web.h" gives "/", and "web.h"
// gives ".".
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string OutputFolderOf(const std::string& path) { return FolderOf(path); }

bool MakeFolders(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Errors from create_directories are ignored. The result only says whether a folder is there
    // afterwards, so a folder that already existed also gives true.
    return std::filesystem::is_directory(folder, error);
}

std::optional<std::uint64_t> WebFileLength(const std::string& path)
{
    tRegularFile file;
    // Open returns nonzero on failure, so a refused link or a file that is not regular gives
    // nothing.
    if (file.Open(path, tLinks::NoFollow))
        return std::nullopt;
    return file.Size();
}

bool tPendingOutput::Create(const std::string& finalPath)
{
    // Any earlier unfinished file of this object is removed first.
    Discard();
    struct stat st
    {
    };
    // An existing final path must be a writable non-folder. A missing one passes here, and the
    // temporary file's creation then tests the folder.
    if (stat(finalPath.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || access(finalPath.c_str(), W_OK) != 0))
        return false;
    if (m_temp.Create(FolderOf(finalPath), kWebTemporaryKind, 0666) != 0)
        return false;
    m_finalPath = finalPath;
    m_failed = false;
    m_buffer.clear();
    m_buffer.reserve(kOutputBuffer);
    return true;
}

bool tPendingOutput::Flush()
{
    std::size_t done = 0;
    while (!m_failed && done < m_buffer.size())
    {
        const ssize_t n = write(m_temp.Fd(), m_buffer.data() + done, m_buffer.size() - done);
        // A write interrupted by a signal is retried, and a short write continues from where it
        // stopped. A result of 0 or an error marks the output failed.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_failed = true;
        else
            done += static_cast<std::size_t>(n);
    }
    // The buffer is emptied even on failure, so no byte is written twice.
    m_buffer.clear();
    return !m_failed;
}

bool tPendingOutput::Append(std::span<const std::uint8_t> bytes)
{
    // Appending before a successful Create fails.
    if (m_temp.Fd() < 0)
        m_failed = true;
    while (!m_failed && !bytes.empty())
    {
        const std::size_t room = kOutputBuffer - m_buffer.size();
        const std::size_t n = std::min(room, bytes.size());
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        if (m_buffer.size() == kOutputBuffer)
            Flush();
    }
    return !m_failed;
}

bool tPendingOutput::Finish()
{
    if (m_temp.Fd() < 0)
        return false;
    Flush();
    // On disk before the pair's commit is decided (web_pair_commit.h).
    if (!m_failed && fsync(m_temp.Fd()) != 0)
        m_failed = true;
    // Close runs even after a failure, so the descriptor is released.
    if (m_temp.Close() != 0)
        m_failed = true;
    return !m_failed;
}

} // namespace kx7l
