/*
 * Checks a folder in three steps (stat, folder type, opendir) and returns the first failure as
 * strerror text, or an empty string when the folder opens.
 */
#include "path_problem.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace kx7l::cli {
std::string FolderReadProblem(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "it is not a folder";
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr)
        return std::strerror(errno);
    ::closedir(folder);
    return "";
}

} // namespace kx7l::cli
