// Preloaded into one of our programs by a test (LD_PRELOAD): rename() and fsync() take longer, so
// the test can signal the program while it is inside one of them, at the moment it chooses.
//
//   KX7L_SLOW_RENAME_MS, KX7L_SLOW_FSYNC_MS  how long each call waits before it runs (0: none)
//   KX7L_SLOW_MARKS                          a file that gets one line per call, written before the
//                                            wait: "rename FROM TO" or "fsync"
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long Milliseconds(const char* variable)
{
    const char* text = std::getenv(variable);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

void Mark(const char* line)
{
    const char* path = std::getenv("KX7L_SLOW_MARKS");
    if (path == nullptr)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line, std::strlen(line));
    ::close(fd);
}

void Wait(long milliseconds)
{
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
    while (::nanosleep(&left, &left) != 0)
    {
    }
}

template <typename tFunction>
tFunction Next(const char* name)
{
    return reinterpret_cast<tFunction>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int rename(const char* from, const char* to)
{
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    char line[8192];
    std::snprintf(line, sizeof line, "rename %s %s\n", from, to);
    Mark(line);
    Wait(Milliseconds("KX7L_SLOW_RENAME_MS"));
    return real(from, to);
}

extern "C" int fsync(int fd)
{
    static const auto real = Next<int (*)(int)>("fsync");
    Mark("fsync\n");
    Wait(Milliseconds("KX7L_SLOW_FSYNC_MS"));
    return real(fd);
}
