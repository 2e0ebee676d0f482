#pragma once
// Loopback helpers for the UDP tests: a plain UDP socket on 127.0.0.1 (a module's port or the
// destination the tool sends to), a recording search page, and waiting for a condition. Every
// test uses ports of its own on 127.0.0.1, so they run side by side and nothing leaves the machine.
#include "udp/codec.h"
#include "udp/udp_search.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kx7l::test {

class tLoopbackUdp
{
public:
    // Bound to 127.0.0.1:port (0: any free port).
    explicit tLoopbackUdp(std::uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = Address(port);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        socklen_t size = sizeof at;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &size);
        m_port = ntohs(at.sin_port);
    }
    ~tLoopbackUdp() { ::close(m_fd); }
    tLoopbackUdp(const tLoopbackUdp&) = delete;
    tLoopbackUdp& operator=(const tLoopbackUdp&) = delete;

    bool Bound() const { return m_bound; }
    std::uint16_t Port() const { return m_port; }

    bool SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) const
    {
        const sockaddr_in to = Address(port);
        return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }

    // From now on each datagram carries the time the kernel queued it (CLOCK_REALTIME), and the
    // receive buffer is as large as the kernel allows: a test that waits for a CPU still sees when
    // every datagram it kept arrived.
    bool StampArrivals() const
    {
        const int on = 1;
        const int wanted = 4 << 20; // the kernel caps it at its maximum
        return ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
               ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted) == 0;
    }

    struct tDatagram
    {
        std::vector<std::uint8_t> bytes;
        std::uint16_t fromPort = 0;
        std::optional<timespec> arrived; // after StampArrivals
    };
    std::optional<tDatagram> Receive(std::chrono::milliseconds wait) const
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return std::nullopt;
        tDatagram d;
        d.bytes.resize(65536);
        sockaddr_in from{};
        iovec io{d.bytes.data(), d.bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd, &message, 0);
        if (n < 0)
            return std::nullopt;
        d.bytes.resize(static_cast<std::size_t>(n));
        d.fromPort = ntohs(from.sin_port);
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
            {
                timespec arrived{};
                std::memcpy(&arrived, CMSG_DATA(c), sizeof arrived);
                d.arrived = arrived;
            }
        }
        return d;
    }

    static sockaddr_in Address(std::uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    std::uint16_t m_port = 0;
};

// Polls `done` until it holds or `wait` passes.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds wait = std::chrono::seconds(3))
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A search reply as module number `n` would send it.
inline std::vector<std::uint8_t> ReplyOfModule(std::uint8_t n, const tConfigParameters& record)
{
    const std::array<std::uint8_t, 6> mac{0x02, 0x4B, 0x37, 0x4C, 0x00, n};
    const std::array<std::uint8_t, 12> serial{'S', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, n};
    std::vector<std::uint8_t> out(kUdpPacketBufferSize);
    out.resize(static_cast<std::size_t>(
        UdpMakeSearchReply(mac, serial, static_cast<std::uint16_t>(100 + n), record.Bytes(), out)));
    return out;
}

// The UDP page as plain values: what the search did, in order.
class tRecordingUdpPage : public tUdpSearchPage
{
public:
    void SetEnabled(tUdpControl control, bool enabled) override
    {
        static const char* names[] = {"ListView1", "Button7", "Button8", "CheckBox3"};
        calls.push_back(std::string(enabled ? "enable " : "disable ") + names[static_cast<int>(control)]);
    }
    void ClearSelection() override { calls.push_back("clear selection"); }
    void UncheckSelectAll() override { calls.push_back("uncheck CheckBox1"); }
    void ClearRows() override
    {
        calls.push_back("clear rows");
        rows.clear();
    }
    void AddModuleRow(std::size_t index, const tModuleInfo& module) override
    {
        if (calls.empty() || calls.back() != "rows")
            calls.push_back("rows");
        rows.emplace_back(index, module);
    }
    void RefreshSelectionStatus() override { calls.push_back("refresh status"); }
    void AddLog(const std::string& line) override { calls.push_back("log " + line); }

    std::vector<std::string> calls;
    std::vector<std::pair<std::size_t, tModuleInfo>> rows;
};

} // namespace kx7l::test
