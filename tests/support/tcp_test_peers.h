#pragma once
// Peers on loopback that the virtual module does not play, for the channel's wait and failure
// tests: a listener that never accepts (a module that takes the connection and never answers, or,
// with its queue filled, one whose connect gets no answer at all), a server that sends its reply
// one byte at a time on a fixed clock, and a module that acknowledges what arrives but has stopped
// reading it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kx7l::test {

inline sockaddr_in LoopbackSockaddr(const std::string& address, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

// A listening socket at address:port whose connections are never accepted: they complete in the
// kernel while its queue has room, and nothing is ever read from them or sent on them.
class tSilentListener
{
public:
    tSilentListener(const std::string& address, std::uint16_t port, int backlog = 8) : m_address(address), m_port(port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in at = LoopbackSockaddr(address, port);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(m_fd, backlog) != 0)
        {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~tSilentListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    tSilentListener(const tSilentListener&) = delete;
    tSilentListener& operator=(const tSilentListener&) = delete;

    bool IsListening() const { return m_fd >= 0; }

    // Connects until the queue is full, so that the next connection's request is dropped and it
    // gets no answer at all. True once a connection stayed unanswered for 200 ms.
    bool FillQueue()
    {
        for (int i = 0; i < 64; ++i)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m_fillers.push_back(fd);
            const sockaddr_in to = LoopbackSockaddr(m_address, m_port);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
                continue;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0)
                return true;
        }
        return false;
    }

private:
    std::string m_address;
    std::uint16_t m_port;
    int m_fd = -1;
    std::vector<int> m_fillers;
};

// Serves every connection it accepts, one after the other: reads a request (as many bytes as its
// first two, little-endian, say), then sends `reply` one byte at a time, byte k at k * `gap` after
// the request, with Nagle off so every byte travels alone; then the next request.
class tDribbleServer
{
public:
    tDribbleServer(const std::string& address, std::uint16_t port, std::vector<std::uint8_t> reply,
                   std::chrono::microseconds gap)
        : m_reply(std::move(reply)), m_gap(gap)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in at = LoopbackSockaddr(address, port);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(m_fd, 8) != 0)
        {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~tDribbleServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    tDribbleServer(const tDribbleServer&) = delete;
    tDribbleServer& operator=(const tDribbleServer&) = delete;

    bool IsListening() const { return m_fd >= 0; }

private:
    bool ReadyToRead(int fd)
    {
        while (!m_stop)
        {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // One request; false when the peer has gone.
    bool ReadRequest(int fd)
    {
        std::vector<std::uint8_t> in;
        std::size_t wanted = 2;
        while (in.size() < wanted)
        {
            if (!ReadyToRead(fd))
                return false;
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            in.insert(in.end(), buffer, buffer + n);
            if (in.size() >= 2)
                wanted = std::max<std::size_t>(2, in[0] | (in[1] << 8));
        }
        return true;
    }

    void Serve()
    {
        while (!m_stop)
        {
            if (!ReadyToRead(m_fd))
                return;
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            while (ReadRequest(fd))
            {
                const auto start = std::chrono::steady_clock::now();
                for (std::size_t k = 0; k < m_reply.size() && !m_stop; ++k)
                {
                    std::this_thread::sleep_until(start + k * m_gap);
                    if (::send(fd, &m_reply[k], 1, MSG_NOSIGNAL) != 1)
                        break;
                }
            }
            ::close(fd);
        }
    }

    std::vector<std::uint8_t> m_reply;
    std::chrono::microseconds m_gap;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A module that has stopped reading but still acknowledges: it accepts every connection, never
// reads from it, keeps the smallest receive buffer the system allows, and sends a status-0 reply
// each time more bytes have arrived. The first frames of an upload are answered; then its window is
// full, the tool's send buffer fills behind it, and the next frame can go out no further.
class tUnreadingAcker
{
public:
    tUnreadingAcker(const std::string& address, std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        const int smallest = 1; // the kernel raises it to its floor
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest); // inherited on accept
        const sockaddr_in at = LoopbackSockaddr(address, port);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(m_fd, 16) != 0)
        {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~tUnreadingAcker()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const auto& c : m_connections)
            ::close(c.fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    tUnreadingAcker(const tUnreadingAcker&) = delete;
    tUnreadingAcker& operator=(const tUnreadingAcker&) = delete;

    bool IsListening() const { return m_fd >= 0; }
    // Connections accepted so far.
    int Connections() const { return m_accepted; }

private:
    struct tConnection
    {
        int fd = -1;
        int queued = 0; // bytes waiting unread when last looked at
    };

    void Serve()
    {
        // A reply of 8 bytes: usLength 8, status 0.
        const std::uint8_t ack[8] = {8, 0, 0, 0, 0, 0, 0, 0};
        while (!m_stop)
        {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
            {
                m_connections.push_back({fd, 0});
                ++m_accepted;
            }
            for (tConnection& c : m_connections)
            {
                int queued = 0;
                if (c.fd < 0 || ::ioctl(c.fd, FIONREAD, &queued) != 0 || queued <= c.queued)
                    continue;
                c.queued = queued;
                if (::send(c.fd, ack, sizeof ack, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof ack))
                {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::vector<tConnection> m_connections; // the server thread's own
    std::thread m_thread;
};

} // namespace kx7l::test
