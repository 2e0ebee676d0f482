#include "port_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7l {
namespace {

constexpr const char* kDevicePrefixes[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};

// Splits "/dev/ttyUSB12" into "/dev/ttyUSB" and 12 (-1 without a trailing number).
std::pair<std::string, long> SplitNumber(const std::string& name)
{
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    if (digits == name.size() || name.size() - digits > 9)
        return {name, -1};
    return {name.substr(0, digits), std::stol(name.substr(digits))};
}

std::vector<std::string> DirectoryEntries(const char* path)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path))
    {
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// A UUCP-style lock file names the holder's process id; it counts while that process lives.
bool LockFileHeld(const std::string& path)
{
    const std::string base = path.substr(path.rfind('/') + 1);
    for (const char* dir : {"/var/lock/", "/run/lock/"})
    {
        std::ifstream lock(std::string(dir) + "LCK.." + base);
        long pid = 0;
        if (lock >> pid && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            return true;
    }
    return false;
}

// Opens a port nobody visibly holds, to see whether it is a usable serial line. The open neither
// waits for a carrier nor makes it our terminal, and it changes no line setting.
bool UsableWhenOpened(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false; // missing, no permission, or held exclusively (EBUSY)
    bool usable = ::isatty(fd) != 0;
    int exclusive = 0;
    if (usable && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        usable = false;
    // A UART the kernel reserves a name for but has no hardware behind.
    serial_struct info{};
    if (usable && ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN)
        usable = false;
    if (usable)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            usable = false;
        else
            ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return usable;
}

} // namespace

std::vector<std::string> SerialDeviceCandidates()
{
    std::vector<std::string> paths;
    for (const std::string& name : DirectoryEntries("/dev"))
        for (const char* prefix : kDevicePrefixes)
            if (name.starts_with(prefix) && SplitNumber(name).second >= 0 && SplitNumber(name).first == prefix)
                paths.push_back("/dev/" + name);
    return paths;
}

bool SerialPortNameLess(const std::string& a, const std::string& b)
{
    const auto [aStem, aNumber] = SplitNumber(a);
    const auto [bStem, bNumber] = SplitNumber(b);
    if (aStem != bStem)
        return aStem < bStem;
    if (aNumber != bNumber)
        return aNumber < bNumber;
    return a < b;
}

bool DeviceOpenElsewhere(const std::string& path)
{
    struct stat device
    {
    };
    if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return false;
    for (const std::string& pid : DirectoryEntries("/proc"))
    {
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        for (const std::string& fd : DirectoryEntries(fdDir.c_str()))
        {
            if (fd == "." || fd == "..")
                continue;
            struct stat open
            {
            };
            if (::stat((fdDir + "/" + fd).c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
                open.st_rdev == device.st_rdev)
                return true;
        }
    }
    return false;
}

std::vector<std::string> ListSerialPorts(const std::vector<std::string>& candidates)
{
    std::vector<std::string> free;
    for (const std::string& path : candidates)
    {
        if (std::find(free.begin(), free.end(), path) != free.end())
            continue;
        if (DeviceOpenElsewhere(path) || LockFileHeld(path) || !UsableWhenOpened(path))
            continue;
        free.push_back(path);
    }
    std::sort(free.begin(), free.end(), SerialPortNameLess);
    if (free.size() > kMaxListedPorts)
        free.resize(kMaxListedPorts);
    return free;
}

} // namespace kx7l
