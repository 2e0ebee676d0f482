#include "folder_scan.h"

#include "common/system_error_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kx7l {
namespace {

enum class tEntryKind
{
    Folder,
    File,
    Link,
    Other, // pipe, socket, device
};

struct tEntry
{
    std::string sName;
    tEntryKind eKind;
};

// A folder whose entries have been listed and are being walked.
struct tPendingFolder
{
    std::string sRelative;  // below the source folder, "" for itself, else "img/icons"
    std::string sImagePath; // "" or "/img/icons"
    int iDepth = 0;
    std::vector<tEntry> entries; // in byte order of their names
    std::size_t uiNext = 0;
};

// Opens a folder below `root` without passing through any link. openat2 checks every component;
// where the kernel lacks it, O_NOFOLLOW still refuses a link as the last one.
int OpenBeneath(int root, const std::string& relative)
{
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
        return static_cast<int>(fd);
    return openat(root, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

class tScan
{
public:
    tScan(const std::string& folder, std::size_t maxFiles, tWebFileList& list, tFolderScanReport& report)
        : m_folder(folder), m_maxFiles(maxFiles), m_list(list), m_report(report)
    {
    }

    void Run(int root)
    {
        std::vector<tPendingFolder> pending;
        List(root, {"", "", 0, {}, 0}, pending);
        while (!pending.empty() && m_list.size() < kScanListLimit)
        {
            tPendingFolder& top = pending.back();
            if (top.uiNext == top.entries.size())
            {
                pending.pop_back();
                continue;
            }
            const bool first = top.uiNext == 0;
            const tEntry entry = top.entries[top.uiNext++];
            const std::string relative = top.sRelative.empty() ? entry.sName : top.sRelative + "/" + entry.sName;
            const std::string imageName = top.sImagePath + "/" + entry.sName;
            switch (entry.eKind)
            {
            case tEntryKind::Folder:
            {
                const int depth = top.iDepth + 1;
                if (depth > kMaxFolderDepth)
                {
                    m_report.refusedFolder = FullPath(relative);
                    return;
                }
                // `top` may move when the vector grows; everything taken from it is copied above.
                List(root, {relative, imageName, depth, {}, 0}, pending);
                break;
            }
            case tEntryKind::File:
                if (first && m_list.size() > m_maxFiles)
                {
                    pending.pop_back(); // the rest of this folder is not taken
                    break;
                }
                m_list.push_back({FullPath(relative), imageName, imageName.substr(1), 0});
                break;
            case tEntryKind::Link:
                m_report.skipped.push_back("链接（不跟随）：" + FullPath(relative));
                break;
            case tEntryKind::Other:
                m_report.skipped.push_back("非普通文件：" + FullPath(relative));
                break;
            }
        }
    }

private:
    std::string FullPath(const std::string& relative) const { return m_folder + "/" + relative; }

    // Lists `folder` (opened below `root`; the descriptor is closed again before this returns)
    // and pushes it onto `pending`. A folder that cannot be read is reported and left out.
    void List(int root, tPendingFolder folder, std::vector<tPendingFolder>& pending)
    {
        const std::string shown = folder.sRelative.empty() ? m_folder : FullPath(folder.sRelative);
        const int fd = folder.sRelative.empty() ? dup(root) : OpenBeneath(root, folder.sRelative);
        if (fd < 0)
        {
            Unreadable(shown, errno);
            return;
        }
        struct stat self
        {
        };
        if (fstat(fd, &self) != 0 || !m_seen.insert({self.st_dev, self.st_ino}).second)
        {
            close(fd);
            return;
        }
        DIR* dir = fdopendir(fd);
        if (dir == nullptr)
        {
            Unreadable(shown, errno);
            close(fd);
            return;
        }
        errno = 0;
        while (const dirent* e = readdir(dir))
        {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st
            {
            };
            if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone since it was listed
            const tEntryKind kind = S_ISDIR(st.st_mode)   ? tEntryKind::Folder
                                    : S_ISREG(st.st_mode) ? tEntryKind::File
                                    : S_ISLNK(st.st_mode) ? tEntryKind::Link
                                                          : tEntryKind::Other;
            folder.entries.push_back({name, kind});
            errno = 0;
        }
        const int readError = errno;
        closedir(dir);
        if (readError != 0)
        {
            Unreadable(shown, readError);
            return;
        }
        // The folder's names in byte order, so the same folder gives the same image on every
        // machine, whatever order its file system lists them in.
        std::sort(folder.entries.begin(), folder.entries.end(),
                  [](const tEntry& a, const tEntry& b) { return a.sName < b.sName; });
        pending.push_back(std::move(folder));
    }

    void Unreadable(const std::string& path, int error)
    {
        m_report.skipped.push_back("无法读取的文件夹：" + path + "（" + SystemErrorText(error) + "）");
    }

    const std::string& m_folder;
    std::size_t m_maxFiles;
    tWebFileList& m_list;
    tFolderScanReport& m_report;
    std::set<std::pair<dev_t, ino_t>> m_seen;
};

} // namespace

tFolderScanReport ScanFolder(const std::string& folder, std::size_t maxFiles, tWebFileList& list)
{
    tFolderScanReport report;
    if (folder.empty())
        return report;
    // The source folder itself is the user's choice and may be reached through a link.
    const int root = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
    {
        // A folder that is not there (or not a folder) simply has no files; one that is there but
        // may not be read is said.
        if (errno != ENOENT && errno != ENOTDIR)
            report.skipped.push_back("无法读取的文件夹：" + folder + "（" + SystemErrorText(errno) + "）");
        return report;
    }
    tScan(folder, maxFiles, list, report).Run(root);
    close(root);
    return report;
}

std::string FolderScanSkippedText(const std::vector<std::string>& skipped, std::size_t maxLines)
{
    if (skipped.empty())
        return "";
    std::string text = "以下内容未加入Web文件：";
    for (std::size_t i = 0; i < skipped.size() && i < maxLines; ++i)
        text += "\r\n" + skipped[i];
    if (skipped.size() > maxLines)
        text += "\r\n……另有" + std::to_string(skipped.size() - maxLines) + "项";
    return text;
}

std::string FolderTooDeepText(const std::string& folder)
{
    return "文件夹层数超过" + std::to_string(kMaxFolderDepth) + "层，不作处理：" + folder;
}

} // namespace kx7l
