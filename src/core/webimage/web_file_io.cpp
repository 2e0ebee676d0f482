#include "web_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kx7l {
namespace {

// Output is gathered into pieces of this size before it goes to the file.
constexpr std::size_t kOutputBuffer = 256 * 1024;

// Opens a regular file for reading; -1 for anything else, a link included.
int OpenRegular(const std::string& path, struct stat& st)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        return -1;
    }
    return fd;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string OutputFolderOf(const std::string& path) { return FolderOf(path); }

bool MakeFolders(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

std::optional<std::uint64_t> WebFileLength(const std::string& path)
{
    struct stat st
    {
    };
    const int fd = OpenRegular(path, st);
    if (fd < 0)
        return std::nullopt;
    close(fd);
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::uint64_t maxBytes)
{
    struct stat st
    {
    };
    const int fd = OpenRegular(path, st);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> result;
    if (static_cast<std::uint64_t>(st.st_size) <= maxBytes)
    {
        // One byte more than expected is asked for, so a file that grew since it was measured
        // shows up as too long instead of being cut.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t got = 0;
        bool failed = false;
        while (got < bytes.size())
        {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (!failed && got <= maxBytes && got < bytes.size())
        {
            bytes.resize(got);
            result = std::move(bytes);
        }
    }
    close(fd);
    return result;
}

tWebFileReader::~tWebFileReader()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool tWebFileReader::Open(const std::string& path)
{
    if (m_fd >= 0)
        close(m_fd);
    struct stat st
    {
    };
    m_fd = OpenRegular(path, st);
    return m_fd >= 0;
}

long tWebFileReader::Read(std::span<std::uint8_t> buffer)
{
    if (m_fd < 0)
        return -1;
    for (;;)
    {
        const ssize_t n = read(m_fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

bool tPendingOutput::Create(const std::string& finalPath)
{
    Discard();
    struct stat st
    {
    };
    if (stat(finalPath.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || access(finalPath.c_str(), W_OK) != 0))
        return false;
    static std::atomic<unsigned> serial{0};
    const std::string temp = FolderOf(finalPath) + "/." + NameOf(finalPath) + ".partial-" + std::to_string(getpid()) +
                             "-" + std::to_string(serial++);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    m_finalPath = finalPath;
    m_tempPath = temp;
    m_fd = fd;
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
        const ssize_t n = write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_failed = true;
        else
            done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return !m_failed;
}

bool tPendingOutput::Append(std::span<const std::uint8_t> bytes)
{
    if (m_fd < 0)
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
    if (m_fd < 0)
        return false;
    Flush();
    if (close(m_fd) != 0)
        m_failed = true;
    m_fd = -1;
    return !m_failed;
}

bool tPendingOutput::Commit()
{
    if (m_tempPath.empty() || m_fd >= 0 || m_failed || rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0)
        return false;
    m_tempPath.clear();
    return true;
}

void tPendingOutput::Discard()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (!m_tempPath.empty())
        unlink(m_tempPath.c_str());
    m_tempPath.clear();
}

} // namespace kx7l
