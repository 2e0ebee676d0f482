#include "atomic_file.h"

#include "common/system_error_text.h"
#include "temporary_files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kx7l {
namespace {

// The kind of our temporary files here: ".kx7l-save-…".
constexpr const char kSaveKind[] = "save";

// As many links as the system itself follows before it calls it a loop.
constexpr int kMaxLinks = 40;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int WriteAllBytes(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty())
    {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string FileBehindLinks(const std::string& path, int& error)
{
    std::string current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops)
    {
        struct stat st
        {
        };
        // A name that does not exist (yet) is the file to make; one that is not a link is the file.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n < 0)
        {
            error = errno;
            return "";
        }
        const std::string next(target.data(), static_cast<std::size_t>(n));
        current = !next.empty() && next.front() == '/' ? next : FolderOf(current) + "/" + next;
    }
    error = ELOOP;
    return "";
}

std::string WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode)
{
    int error = 0;
    const std::string target = FileBehindLinks(path, error);
    if (target.empty())
        return SystemErrorText(error);
    const std::string folder = FolderOf(target);
    RemoveStaleTemporaries(folder, kSaveKind);

    tTemporaryFile temp;
    error = temp.Create(folder, kSaveKind, mode);
    if (error != 0)
        return SystemErrorText(error);
    // Exactly `mode`, whatever the umask left of it.
    error = ::fchmod(temp.Fd(), mode) != 0 ? errno : 0;
    if (error == 0)
        error = WriteAllBytes(temp.Fd(), bytes);
    if (error == 0 && ::fsync(temp.Fd()) != 0)
        error = errno;
    if (const int closed = temp.Close(); error == 0)
        error = closed;
    if (error == 0)
        error = temp.MoveTo(target);
    if (error != 0)
        return SystemErrorText(error); // the temporary file goes with `temp`
    return "";
}

} // namespace kx7l
