#include "secret_input.h"

#include "regular_file.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kx7l {
namespace {

constexpr std::size_t kMostSecretBytes = 4096;

// Reads up to the first LF (or the end) from `fd`, a byte at a time so nothing after the line is
// taken from a shared stdin.
tSecretResult ReadLine(int fd, const std::string& source)
{
    std::string line;
    for (;;)
    {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {std::nullopt, source + ": " + std::strerror(errno)};
        if (n == 0 || c == '\n')
            break;
        if (line.size() == kMostSecretBytes)
            return {std::nullopt, source + ": no line end within " + std::to_string(kMostSecretBytes) + " bytes"};
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return {line, ""};
}

} // namespace

tSecretResult ReadSecretLine(int fd, const std::string& prompt)
{
    termios saved{};
    const bool terminal = ::isatty(fd) != 0 && ::tcgetattr(fd, &saved) == 0;
    if (!terminal)
        return ReadLine(fd, "standard input");
    // Echo goes off before the prompt shows: what is typed once the prompt is there is neither
    // echoed nor thrown away. Only what was typed before it is dropped.
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    const int tty = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
    const int to = tty >= 0 ? tty : STDERR_FILENO;
    [[maybe_unused]] auto shown = ::write(to, prompt.data(), prompt.size());
    tSecretResult result = ReadLine(fd, "terminal");
    ::tcsetattr(fd, TCSADRAIN, &saved);
    if (tty >= 0)
        ::close(tty);
    return result;
}

tSecretResult ReadSecretFile(const std::string& path)
{
    // May be a pipe (`<(command)`); a FIFO nobody writes to reads as empty instead of hanging.
    const int fd = OpenWithoutWaiting(path);
    if (fd < 0)
        return {std::nullopt, path + ": " + std::strerror(errno)};
    tSecretResult result = ReadLine(fd, path);
    ::close(fd);
    return result;
}

tSecretResult SecretFromOption(const std::string& value, const std::string& prompt)
{
    if (value == "-")
        return ReadSecretLine(STDIN_FILENO, prompt);
    return {value, ""};
}

} // namespace kx7l
