#include "port_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The device numbers of the pseudo-terminal master multiplexer (/dev/ptmx, /dev/pts/ptmx) and the
// majors of the pseudo-terminal slaves (/dev/pts/N).
constexpr unsigned kPtyMasterMajor = 5;
constexpr unsigned kPtyMasterMinor = 2;
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

// The number of the pseudo-terminal whose slave is `device`, or -1 for any other device.
long PtyIndex(dev_t device)
{
    const unsigned deviceMajor = major(device);
    if (deviceMajor < kPtySlaveMajorFirst || deviceMajor > kPtySlaveMajorLast)
        return -1;
    return static_cast<long>((deviceMajor - kPtySlaveMajorFirst) * 256 + minor(device));
}

bool IsDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether open file `fd` of process `pid`, a pseudo-terminal master, serves terminal `index`: the
// kernel names the terminal in the file's fdinfo.
bool IsMasterOf(const std::string& pid, const std::string& fd, long index)
{
    std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
    constexpr std::string_view kKey = "tty-index:";
    for (std::string line; std::getline(info, line);)
    {
        if (!line.starts_with(kKey))
            continue;
        const std::size_t at = line.find_first_not_of(" \t", kKey.size());
        long value = -1;
        if (at != std::string::npos)
            std::from_chars(line.data() + at, line.data() + line.size(), value);
        return value == index;
    }
    return false;
}

std::string CommandName(long pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "?" : name;
}

// A process with the device open that is not the other end of its pseudo-terminal.
std::optional<tPortHolder> OpenFileHolder(const std::string& path, bool countSelf)
{
    struct stat device
    {
    };
    if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return std::nullopt;
    const long ptyIndex = PtyIndex(device.st_rdev);
    const dev_t ptyMaster = makedev(kPtyMasterMajor, kPtyMasterMinor);
    const std::string self = std::to_string(::getpid());
    for (const std::string& pid : DirectoryEntries("/proc"))
    {
        if (!IsDigits(pid) || (!countSelf && pid == self))
            continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        bool holds = false;
        bool peer = false;
        for (const std::string& fd : DirectoryEntries(fdDir.c_str()))
        {
            if (!IsDigits(fd))
                continue;
            struct stat open
            {
            };
            if (::stat((fdDir + "/" + fd).c_str(), &open) != 0 || !S_ISCHR(open.st_mode))
                continue;
            if (open.st_rdev == device.st_rdev)
                holds = true;
            else if (ptyIndex >= 0 && open.st_rdev == ptyMaster && IsMasterOf(pid, fd, ptyIndex))
                peer = true;
        }
        if (holds && !peer)
            return tPortHolder{std::stol(pid), CommandName(std::stol(pid))};
    }
    return std::nullopt;
}

// A UUCP-style lock file names the holder's process id; it counts while that process lives.
std::optional<tPortHolder> LockFileHolder(const std::string& path, bool countSelf)
{
    const std::string base = path.substr(path.rfind('/') + 1);
    for (const char* dir : {"/var/lock/", "/run/lock/"})
    {
        std::ifstream lock(std::string(dir) + "LCK.." + base);
        long pid = 0;
        if (lock >> pid && pid > 0 && (countSelf || pid != ::getpid()) &&
            (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            return tPortHolder{pid, CommandName(pid)};
    }
    return std::nullopt;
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

std::optional<tPortHolder> FindPortHolder(const std::string& path, bool countSelf)
{
    if (auto holder = OpenFileHolder(path, countSelf))
        return holder;
    return LockFileHolder(path, countSelf);
}

std::string PortHolderText(const tPortHolder& holder)
{
    return "已被 " + holder.sName + "（PID " + std::to_string(holder.lPid) + "）占用";
}

bool DeviceOpenElsewhere(const std::string& path) { return OpenFileHolder(path, true).has_value(); }

std::vector<std::string> ListSerialPorts(const std::vector<std::string>& candidates)
{
    std::vector<std::string> free;
    for (const std::string& path : candidates)
    {
        if (std::find(free.begin(), free.end(), path) != free.end())
            continue;
        if (FindPortHolder(path, true) || !UsableWhenOpened(path))
            continue;
        free.push_back(path);
    }
    std::sort(free.begin(), free.end(), SerialPortNameLess);
    if (free.size() > kMaxListedPorts)
        free.resize(kMaxListedPorts);
    return free;
}

} // namespace kx7l
