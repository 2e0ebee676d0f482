#include "folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kx7l {
namespace {

class tScan
{
public:
    tScan(std::size_t maxFiles, tWebFileList& list) : m_maxFiles(maxFiles), m_list(list) {}

    // Scans the open folder `fd` (taken over and closed). False once the list is full: nothing
    // further could be listed, so the whole scan ends there.
    bool Folder(int fd, const std::string& path, const std::string& imagePath)
    {
        struct stat self
        {
        };
        if (fstat(fd, &self) != 0 || !m_seen.insert({self.st_dev, self.st_ino}).second)
        {
            close(fd);
            return true;
        }
        DIR* dir = fdopendir(fd);
        if (dir == nullptr)
        {
            close(fd);
            return true;
        }
        // The folder's names in byte order, so the same folder gives the same image on every
        // machine, whatever order its file system lists them in.
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir))
        {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());

        bool more = true;
        bool firstEntry = true;
        for (const std::string& name : names)
        {
            if (!more)
                break;
            const bool wasFirst = std::exchange(firstEntry, false);
            const std::string fullPath = path + "/" + name;
            const std::string imageName = imagePath + "/" + name;

            struct stat st
            {
            };
            if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
            {
                const int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    more = Folder(sub, fullPath, imageName);
                continue;
            }
            // A link counts as the file it leads to, if that is a regular file.
            if (S_ISLNK(st.st_mode) && fstatat(dirfd(dir), name.c_str(), &st, 0) != 0)
                continue;
            if (!S_ISREG(st.st_mode))
                continue;
            if (m_list.size() >= kScanListLimit)
            {
                more = false;
                break;
            }
            if (wasFirst && m_list.size() > m_maxFiles)
                break;
            m_list.push_back({fullPath, imageName, imageName.substr(1), 0});
        }
        closedir(dir);
        return more && m_list.size() < kScanListLimit;
    }

private:
    std::size_t m_maxFiles;
    tWebFileList& m_list;
    std::set<std::pair<dev_t, ino_t>> m_seen;
};

} // namespace

void ScanFolder(const std::string& folder, std::size_t maxFiles, tWebFileList& list)
{
    if (folder.empty())
        return;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    tScan(maxFiles, list).Folder(fd, folder, "");
}

} // namespace kx7l
