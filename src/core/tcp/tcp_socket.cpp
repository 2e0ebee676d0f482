/*
 * Wraps POSIX sockets for the command channel so that no call blocks. ReadyNow takes a
 * zero-timeout poll, and ReadyBefore repeats it with WaitMs(1) between looks until a tDeadline or
 * a stop request. ConnectWithin, SendRequest and ReceiveUntil all wait through these helpers and
 * translate errno values into their own result enums. tSocket owns the descriptor, so every early
 * return closes it.
 */
#include "tcp_socket.h"

#include "common/dotted_address.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kx7l {
namespace {

// Readiness right now, without waiting. Error and hang-up count as ready so a waiter never spins
// forever on a dead connection; the next call on the socket reports the failure.
bool ReadyNow(int fd, short events)
{
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, 0);
    // POLLNVAL is included so that an invalid descriptor also ends the wait.
    return n > 0 && (p.revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

bool ReadyBefore(int fd, short events, tDeadline deadline)
{
    for (;;)
    {
        // Readiness is tested before the deadline, so a socket that becomes ready just as time
        // runs out still succeeds.
        if (ReadyNow(fd, events))
            return true;
        // A stop returns false just like a timeout. Callers that need to tell the two apart ask
        // StopRequested themselves.
        if (tChannelClock::now() >= deadline || StopRequested())
            return false;
        WaitMs(1);
    }
}

tConnectResult ConnectFailure(int error)
{
    switch (error)
    {
    case ECONNREFUSED:
        return tConnectResult::Refused;
    case ETIMEDOUT:
        return tConnectResult::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return tConnectResult::Unreachable;
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
    // EINVAL counts as a bad address, which matches the EINVAL that ConnectWithin returns for an
    // unparsable address.
    case EINVAL:
        return tConnectResult::BadAddress;
    default:
        return tConnectResult::Failed;
    }
}

} // namespace

tSocket& tSocket::operator=(tSocket&& other) noexcept
{
    // Without the self-check, moving a socket onto itself would close its own descriptor and keep
    // the stale number.
    if (this != &other)
    {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void tSocket::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// SOCK_NONBLOCK is what makes connect return EINPROGRESS. A refused socket gives -1, so IsOpen is
// false.
tSocket OpenTcpSocket() { return tSocket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)); }

tDeadline DeadlineAfter(unsigned ms) { return tChannelClock::now() + std::chrono::milliseconds(ms); }

tConnectOutcome ConnectWithin(const tSocket& socket, const std::string& address, std::uint16_t port, unsigned timeoutMs)
{
    const auto value = ParseDottedAddress(address);
    if (!value)
        return {tConnectResult::BadAddress, EINVAL};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(*value);
    // The deadline is taken before connect, so the whole attempt fits within timeoutMs.
    const tDeadline deadline = DeadlineAfter(timeoutMs);
    // For a non-blocking socket EINPROGRESS is the normal start, not a failure.
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
        return {ConnectFailure(errno), errno};
    if (!ReadyBefore(socket.Fd(), POLLOUT, deadline))
        return {tConnectResult::TimedOut, 0};
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
        return {tConnectResult::QueryFailed, errno};
    // A refused connection shows as writable with a pending error; it is no connection.
    if (pending != 0)
        return {ConnectFailure(pending), pending};
    return {tConnectResult::Connected, 0};
}

void SetExchangeOptions(const tSocket& socket)
{
    const int on = 1;
    const int sendBuffer = 1024;
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
}

// Writability is checked before every send. An EAGAIN, EWOULDBLOCK or EINTR goes back to that wait
// instead of spinning. A send returning 0 counts as Failed.
tSendEnd SendRequest(const tSocket& socket, std::span<const std::uint8_t> bytes, tDeadline deadline)
{
    // After ReadyBefore gives up, StopRequested decides whether the end is reported as Stopped or
    // as TimedOut.
    auto writable = [&] {
        if (ReadyBefore(socket.Fd(), POLLOUT, deadline))
            return tSendEnd::Sent;
        return StopRequested() ? tSendEnd::Stopped : tSendEnd::TimedOut;
    };
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        if (const tSendEnd end = writable(); end != tSendEnd::Sent)
            return end;
        const ssize_t n = ::send(socket.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return tSendEnd::Failed;
        sent += static_cast<std::size_t>(n);
    }
    // The final wait returns Sent only when the socket accepts data again before the deadline.
    return writable();
}

tReceiveEnd ReceiveUntil(const tSocket& socket, tTcpReplyAssembler& assembler, tDeadline deadline)
{
    for (;;)
    {
        if (StopRequested())
            return tReceiveEnd::Stopped;
        if (ReadyNow(socket.Fd(), POLLIN))
        {
            int pending = 0;
            // Readable with nothing pending means the peer closed or reset the connection.
            if (::ioctl(socket.Fd(), FIONREAD, &pending) != 0 || pending <= 0)
                return tReceiveEnd::NothingPending;
            const std::span<std::uint8_t> space = assembler.FreeSpace();
            // The receive is bounded by the assembler's free space. Once that space is 0, recv
            // returns 0 and the loop ends as ReceiveFailed.
            const ssize_t n = ::recv(socket.Fd(), space.data(), space.size(), 0);
            if (n <= 0)
                return tReceiveEnd::ReceiveFailed;
            assembler.Commit(static_cast<std::size_t>(n));
            if (assembler.IsComplete())
                return tReceiveEnd::Complete;
        }
        // The deadline is checked only after a read, so bytes already waiting at the deadline are
        // still taken.
        if (tChannelClock::now() >= deadline)
            return tReceiveEnd::TimedOut;
        WaitMs(1);
    }
}

} // namespace kx7l
