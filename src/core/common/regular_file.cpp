/*
 * Reads a user-named file only when it is a regular file. tRegularFile::Open checks the path with
 * stat or lstat, opens it without blocking, checks the open descriptor again with fstat, and then
 * switches reads back to blocking. ReadRegularFile reads in pieces up to a limit and reads one
 * more byte to tell whether the file goes on. tFileProblem carries what went wrong, and its Reason
 * and ReasonText give English and Chinese wording for it.
 */
#include "regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7l {
namespace {

tFileProblem SystemProblem(tFileFault fault, int error) { return {fault, tFileKind::Regular, error}; }

tFileProblem NotRegular(tFileKind kind) { return {tFileFault::NotRegular, kind, 0}; }

// Files are read in pieces of at most this size.
constexpr std::size_t kReadPiece = 64 * 1024;

// On a read error the partial bytes are cleared, while ulSize keeps the measured length.
tFileBytes& ReadFailed(tFileBytes& result, int error)
{
    result.problem = SystemProblem(tFileFault::Read, error);
    result.bytes.clear();
    return result;
}

} // namespace

tFileKind FileKindOf(unsigned mode)
{
    if (S_ISREG(mode))
        return tFileKind::Regular;
    if (S_ISDIR(mode))
        return tFileKind::Folder;
    if (S_ISFIFO(mode))
        return tFileKind::Fifo;
    if (S_ISSOCK(mode))
        return tFileKind::Socket;
    if (S_ISCHR(mode))
        return tFileKind::CharDevice;
    if (S_ISBLK(mode))
        return tFileKind::BlockDevice;
    // This kind can be seen only through lstat, that is, when links are not followed.
    if (S_ISLNK(mode))
        return tFileKind::Link;
    return tFileKind::Other;
}

std::string FileKindText(tFileKind kind)
{
    switch (kind)
    {
    case tFileKind::Regular:
        return "是普通文件";
    case tFileKind::Folder:
        return "是文件夹";
    case tFileKind::Fifo:
        return "是管道（FIFO）";
    case tFileKind::Socket:
        return "是套接字";
    case tFileKind::CharDevice:
        return "是字符设备";
    case tFileKind::BlockDevice:
        return "是块设备";
    case tFileKind::Link:
        return "是符号链接";
    case tFileKind::Other:
        break;
    }
    return "不是普通文件";
}

std::string tFileProblem::Reason() const
{
    switch (eFault)
    {
    case tFileFault::None:
        return "";
    case tFileFault::Open:
        // For Open, both wordings use the system's own text for the errno.
        return std::strerror(iErrno);
    case tFileFault::Read:
        return std::string("read failed: ") + std::strerror(iErrno);
    case tFileFault::NotRegular:
        break;
    }
    switch (eKind)
    {
    case tFileKind::Folder:
        return "is a folder, not a regular file";
    case tFileKind::Fifo:
        return "is a FIFO, not a regular file";
    case tFileKind::Socket:
        return "is a socket, not a regular file";
    case tFileKind::CharDevice:
        return "is a character device, not a regular file";
    case tFileKind::BlockDevice:
        return "is a block device, not a regular file";
    case tFileKind::Link:
        return "is a symbolic link, not a regular file";
    case tFileKind::Regular:
    case tFileKind::Other:
        break;
    }
    return "is not a regular file";
}

std::string tFileProblem::ReasonText() const
{
    switch (eFault)
    {
    case tFileFault::None:
        return "";
    case tFileFault::Open:
        return std::strerror(iErrno);
    case tFileFault::Read:
        return std::string("读取失败：") + std::strerror(iErrno);
    case tFileFault::NotRegular:
        break;
    }
    const std::string kind = FileKindText(eKind);
    // Other already reads "不是普通文件", so the suffix is not added twice.
    return eKind == tFileKind::Other ? kind : kind + "，不是普通文件";
}

tFileProblem tRegularFile::Open(const std::string& path, tLinks links)
{
    // Closing first means reopening does not keep the previous descriptor open.
    Close();
    const bool follow = links == tLinks::Follow;
    // The look first: what is not a regular file is never opened, so opening has no side effects
    // and cannot wait for a writer.
    struct stat named
    {
    };
    // With NoFollow, lstat reports the link itself, which is then refused as Link below.
    if ((follow ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named)) != 0)
        return SystemProblem(tFileFault::Open, errno);
    if (!S_ISREG(named.st_mode))
        return NotRegular(FileKindOf(named.st_mode));

    // Without blocking, in case the path now names a FIFO; the descriptor is what gets checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
    {
        const int error = errno;
        // O_NOFOLLOW makes open fail with ELOOP when the path is a symbolic link, which is how a
        // link put in place after the lstat is reported.
        if (!follow && error == ELOOP)
            return NotRegular(tFileKind::Link);
        return SystemProblem(tFileFault::Open, error);
    }
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0)
    {
        const int error = errno;
        ::close(fd);
        return SystemProblem(tFileFault::Open, error);
    }
    // This catches a path that was replaced by something else between the look and the open.
    if (!S_ISREG(opened.st_mode))
    {
        ::close(fd);
        return NotRegular(FileKindOf(opened.st_mode));
    }
    // A regular file reads the same either way; blocking reads are the plain ones.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    // This is the size at opening; later growth of the file does not change it.
    m_size = static_cast<std::uint64_t>(opened.st_size);
    return {};
}

long tRegularFile::Read(std::span<std::uint8_t> buffer)
{
    if (m_fd < 0)
    {
        errno = EBADF;
        return -1;
    }
    for (;;)
    {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried, so callers never see EINTR.
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

void tRegularFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

int OpenWithoutWaiting(const std::string& path)
{
    // O_NONBLOCK lets opening a FIFO with no writer return at once. The flag is then cleared, so
    // later reads block as usual. On failure the result is -1 with errno left from open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
    {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

tFileBytes ReadRegularFile(const std::string& path, std::size_t limit)
{
    tFileBytes result;
    tRegularFile file;
    result.problem = file.Open(path);
    if (result.problem)
        return result;
    result.ulSize = file.Size();
    // Reserves the smaller of the measured size and the limit, so a large file does not reserve
    // more than the limit.
    result.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), limit)));
    // Read to the end or the limit, whatever length was measured: a file that changes meanwhile
    // gives what it holds, never more than the limit.
    std::vector<std::uint8_t> piece(std::min<std::size_t>(kReadPiece, std::max<std::size_t>(limit, 1)));
    while (result.bytes.size() < limit)
    {
        const std::size_t want = std::min(piece.size(), limit - result.bytes.size());
        const long n = file.Read(std::span(piece).first(want));
        if (n < 0)
            return ReadFailed(result, errno);
        // End of file before the limit: bLonger stays false.
        if (n == 0)
            return result;
        result.bytes.insert(result.bytes.end(), piece.begin(), piece.begin() + n);
    }
    // A one-byte probe after reaching the limit. With a limit of 100 on a 150-byte file, 100 bytes
    // are kept, the probe gets a byte, and bLonger is set to true.
    std::uint8_t next = 0;
    const long n = file.Read({&next, 1});
    if (n < 0)
        return ReadFailed(result, errno);
    result.bLonger = n > 0;
    return result;
}

} // namespace kx7l
