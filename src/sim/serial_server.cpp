/*
 * Runs the module's end of a pseudo-terminal. Start makes the pair and the optional symlink. Run
 * then polls the master on one thread: bytes the tool wrote go to the mode's handler, but only
 * when the tool's line setting matches the module's. The handler's answers enter m_out through the
 * Reply() callback, each with a due time, and SendToLine writes them in queue order. With pacing,
 * two token buckets cap each direction at the tool's baud rate.
 */
#include "serial_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kx7l::sim {
namespace {

constexpr std::size_t kPaceBurst = 64; // bytes a paced line may carry at once after an idle spell

// Maps a termios speed constant to bits per second. Any other constant gives 0, which never equals
// a module rate and so counts as a mismatch.
std::uint32_t RateOf(speed_t speed)
{
    switch (speed)
    {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return 0;
    }
}

// Only 9600 and 115200 are mapped (the two rates LineFor picks). Any other rate starts the line at
// 115200.
speed_t SpeedOf(std::uint32_t rate)
{
    switch (rate)
    {
    case 9600:
        return B9600;
    case 115200:
        return B115200;
    default:
        return B115200;
    }
}

} // namespace

std::size_t tSerialServer::tPace::Take(std::size_t want, double bytesPerMs)
{
    if (bytesPerMs <= 0)
        return want;
    const auto now = tClock::now();
    dTokens = std::min<double>(kPaceBurst,
                               dTokens + bytesPerMs * std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    const auto take = std::min<std::size_t>(want, static_cast<std::size_t>(dTokens));
    dTokens -= static_cast<double>(take);
    return take;
}

bool tSerialServer::tPace::Ready(double bytesPerMs)
{
    if (bytesPerMs <= 0)
        return true;
    // Taking nothing only refills the bucket and moves `last` to now.
    Take(0, bytesPerMs);
    return dTokens >= 1.0;
}

tSerialServer::tSerialServer(tSerialLine line, tEventSink events) : m_line(std::move(line)), m_events(std::move(events))
{
}

tSerialServer::~tSerialServer()
{
    // The link is removed only when this run made it.
    if (m_bLinkMade)
        ::unlink(m_line.sLink.c_str());
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool tSerialServer::Start(std::string& error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256] = {};
    // Any failing step reports the errno of that step.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0)
    {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &t) != 0)
    {
        error = m_slavePath + ": " + std::strerror(errno);
        return false;
    }
    // The line starts raw at the module's own rate, as a real module's UART would be.
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, SpeedOf(m_line.uiBaudRate));
    ::tcsetattr(m_slave, TCSANOW, &t);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    if (!m_line.sLink.empty())
    {
        // Only a symlink of an earlier run is replaced; anything else at the path stays.
        struct stat there
        {
        };
        // lstat does not follow the link, so a dangling link left by an earlier run is found and
        // replaced too.
        if (::lstat(m_line.sLink.c_str(), &there) == 0)
        {
            if (!S_ISLNK(there.st_mode))
            {
                error = m_line.sLink + ": exists and is not a symlink";
                return false;
            }
            ::unlink(m_line.sLink.c_str());
        }
        if (::symlink(m_slavePath.c_str(), m_line.sLink.c_str()) != 0)
        {
            error = m_line.sLink + ": " + std::strerror(errno);
            return false;
        }
        m_bLinkMade = true;
    }
    return true;
}

tSerialReply tSerialServer::Reply()
{
    return [this](std::vector<std::uint8_t> bytes, unsigned delayMs) {
        // An empty answer queues nothing. Answers leave in the order queued, so a short delay
        // queued after a long one still waits behind it.
        if (bytes.empty())
            return;
        m_out.push_back({tClock::now() + std::chrono::milliseconds(delayMs), std::move(bytes), 0});
    };
}

std::uint32_t tSerialServer::LineBaudRate() const
{
    termios t{};
    if (::tcgetattr(m_master, &t) != 0)
        return 0;
    // Any frame other than 8 data bits, no parity and one stop bit (7E1, for example) gives 0.
    if ((t.c_cflag & CSIZE) != CS8 || (t.c_cflag & (PARENB | CSTOPB)) != 0)
        return 0;
    return RateOf(::cfgetospeed(&t));
}

double tSerialServer::BytesPerMs() const
{
    if (!m_line.bLineRate)
        return 0;
    const std::uint32_t rate = LineBaudRate();
    // Ten bits a byte, so 9600 baud is 0.96 bytes per ms. When the tool's setting is not one
    // RateOf knows or not 8N1, pacing falls back to the module's own rate.
    return (rate ? rate : m_line.uiBaudRate) / 10.0 / 1000.0;
}

void tSerialServer::ReceiveFromLine()
{
    std::uint8_t buffer[4096];
    // Only what the read bucket allows is read. The rest waits in the pseudo-terminal for a later
    // pass.
    const std::size_t allowed = m_readPace.Take(sizeof buffer, BytesPerMs());
    if (allowed == 0)
        return;
    const ssize_t n = ::read(m_master, buffer, allowed);
    if (n <= 0)
        return;
    const std::uint32_t rate = LineBaudRate();
    // The bytes are read and thrown away. The event is sent once per run of mismatched reads and
    // can come again after a matching read.
    if (rate != m_line.uiBaudRate)
    {
        // On a real line these bytes would be noise: the module hears nothing it understands.
        if (!m_bMismatchReported)
            m_events({{"event", "line-mismatch"}, {"baud", rate}, {"expected", m_line.uiBaudRate}});
        m_bMismatchReported = true;
        return;
    }
    m_bMismatchReported = false;
    if (m_handler)
        m_handler->Receive(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
}

void tSerialServer::SendToLine()
{
    const auto now = tClock::now();
    // Several due answers can go in one pass, until the bucket or the line runs out.
    while (!m_out.empty() && m_out.front().due <= now)
    {
        tOutgoing& out = m_out.front();
        const std::size_t allowed = m_writePace.Take(out.bytes.size() - out.sent, BytesPerMs());
        if (allowed == 0)
            return;
        const ssize_t n = ::write(m_master, out.bytes.data() + out.sent, allowed);
        if (n <= 0)
            return; // the line is full: the rest goes when it drains
        out.sent += static_cast<std::size_t>(n);
        // After a partial write the answer stays at the front with `sent` advanced, and the next
        // pass resumes there.
        if (out.sent < out.bytes.size())
            return;
        m_out.pop_front();
    }
}

int tSerialServer::PollTimeoutMs() const
{
    // A paced line wakes every millisecond to refill its buckets, and an unpaced one every 200 ms.
    // Either is shortened to the front answer's due time, never below 0.
    int timeout = m_line.bLineRate ? 1 : 200;
    if (!m_out.empty())
    {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_out.front().due - tClock::now()).count();
        timeout = std::min<int>(timeout, static_cast<int>(std::max<long long>(0, wait)));
    }
    return timeout;
}

void tSerialServer::Run(int stopFd)
{
    for (;;)
    {
        // A paced line is only looked at when it may carry a byte; until then the poll times out
        // after a millisecond instead of reporting the waiting bytes over and over.
        const double pace = BytesPerMs();
        const bool due = !m_out.empty() && m_out.front().due <= tClock::now() && m_writePace.Ready(pace);
        const bool read = m_readPace.Ready(pace);
        pollfd fds[2] = {{stopFd, POLLIN, 0},
                         {m_master, static_cast<short>((read ? POLLIN : 0) | (due ? POLLOUT : 0)), 0}};
        // An interrupted poll just starts another pass. Any other poll error ends Run.
        const int n = ::poll(fds, 2, PollTimeoutMs());
        if (n < 0 && errno != EINTR)
            return;
        // Any event on stopFd ends serving, an error or hang-up included.
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents & POLLIN)
            ReceiveFromLine();
        // Called on every pass, a timeout included, so a due answer goes out even when POLLOUT was
        // not asked for.
        SendToLine();
    }
}

} // namespace kx7l::sim
