#include "udp_server.h"

#include "common/dotted_address.h"
#include "parameter_apply.h"

#include "model/module_info.h"
#include "model/parameter_texts.h"
#include "udp/codec.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kx7l::sim {
namespace {

// The modules answering one broadcast reach the tool over one link, so their replies arrive no
// faster than that link carries them: on a 100 Mbit/s segment a 548-byte reply with its Ethernet,
// IP and UDP headers takes about 47 us, a thousand of them about 47 ms. Sent faster, a burst only
// a privileged receive buffer could hold would be lost whenever the tool's listener waits a
// millisecond for a CPU. Replies go out in small groups, each group no sooner than the link would
// have carried the one before it.
constexpr unsigned kRepliesPerGroup = 16;
constexpr auto kReplyWireTime = std::chrono::microseconds(47);

std::string Endpoint(std::uint32_t address, std::uint16_t port)
{
    return DottedAddress(address) + ":" + std::to_string(port);
}

} // namespace

tSimModule MakeUdpOnlyModule(std::size_t index, std::size_t moduleNumber, std::string_view userName,
                             std::string_view password)
{
    const auto address = static_cast<std::uint32_t>(0x7F010000u + index + 1);
    tSimModule module = MakeSimModule(address, moduleNumber, userName, password);
    module.sInfo.ucMAC[3] = 0x55;
    return module;
}

tUdpServer::tUdpServer(std::shared_ptr<tSimModuleStore> store, std::uint32_t bindAddress, std::uint16_t port,
                       tEventSink events)
    : m_store(std::move(store)), m_modules(m_store->modules), m_bindAddress(bindAddress), m_port(port),
      m_events(std::move(events))
{
}

tUdpServer::~tUdpServer()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_broadcastFd >= 0)
        ::close(m_broadcastFd);
}

void tUdpServer::StartLoopbackBroadcast()
{
    constexpr std::uint32_t loopbackBroadcast = 0x7FFFFFFFu;
    if ((m_bindAddress >> 24) != 127 || m_bindAddress == loopbackBroadcast)
        return;
    m_broadcastFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Several virtual module processes may run at once; each of them gets every broadcast.
    const int on = 1;
    if (m_broadcastFd >= 0)
        ::setsockopt(m_broadcastFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(m_port);
    at.sin_addr.s_addr = htonl(loopbackBroadcast);
    if (m_broadcastFd < 0 || ::bind(m_broadcastFd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
    {
        // The modules still answer at their own address; only the loopback broadcast misses them.
        m_events({{"event", "udp-broadcast-unavailable"},
                  {"address", Endpoint(loopbackBroadcast, m_port)},
                  {"error", std::strerror(errno)}});
        if (m_broadcastFd >= 0)
            ::close(m_broadcastFd);
        m_broadcastFd = -1;
        return;
    }
    m_events({{"event", "udp-broadcast-listening"}, {"address", DottedAddress(loopbackBroadcast)}, {"port", m_port}});
}

bool tUdpServer::Start(std::string& error)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Room for the tool's 2-byte datagrams, which arrive in a burst after a large search.
    const int buffer = 4 * 1024 * 1024;
    if (m_fd >= 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(m_port);
    at.sin_addr.s_addr = htonl(m_bindAddress);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
    {
        error = "UDP " + Endpoint(m_bindAddress, m_port) + ": " + std::strerror(errno);
        return false;
    }
    m_events({{"event", "udp-listening"},
              {"address", DottedAddress(m_bindAddress)},
              {"port", m_port},
              {"modules", m_modules.size()}});
    StartLoopbackBroadcast();
    return true;
}

bool tUdpServer::IsLocalAddress(std::uint32_t address)
{
    if ((address >> 24) == 127)
        return true;
    if (const auto known = m_local.find(address); known != m_local.end())
        return known->second;
    // An address is ours exactly when a socket can be bound to it.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(address);
    const bool local = probe >= 0 && ::bind(probe, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    if (probe >= 0)
        ::close(probe);
    m_local[address] = local;
    return local;
}

void tUdpServer::Handle(std::span<const std::uint8_t> datagram, std::uint32_t from, std::uint16_t fromPort)
{
    const std::string sender = Endpoint(from, fromPort);
    if (datagram.size() == 2)
    {
        m_events({{"event", "udp-ignored"}, {"from", sender}, {"bytes", 2}});
        return;
    }
    tUdpModuleRequest request;
    if (const int result = UdpDecodeModuleRequest(datagram, request); result != UDP_OK)
    {
        m_events({{"event", "udp-bad-packet"},
                  {"from", sender},
                  {"bytes", datagram.size()},
                  {"error", UdpCodecErrorText(result)}});
        return;
    }
    if (request.ucCommand == UDP_CMD_WRITE)
    {
        // A write is never answered, so it is taken from any sender; each module it is meant for
        // applies it by the scope and factory flag, like a write over TCP.
        unsigned modules = 0;
        tWriteApplied applied;
        {
            std::lock_guard lock(m_store->lock);
            for (tSimModule& module : m_modules)
            {
                if (!UdpRequestIsFor(request, module.sInfo.ucMAC))
                    continue;
                applied = ApplyParameterWrite(module, request.sRecord, request.ucOption, request.ucSaveFactory);
                if (applied.bApplied)
                    ++modules;
            }
        }
        m_events({{"event", "udp-write"},
                  {"from", sender},
                  {"mode", request.ucMode},
                  {"select", request.ucOption},
                  {"factory", request.ucSaveFactory},
                  {"mac", MacText(request.mac)},
                  {"applied", modules > 0},
                  {"fields", applied.pszFields},
                  {"stored-factory", modules > 0 && applied.bFactory},
                  {"modules", modules},
                  {"balanced", RecordByteSum(request.sRecord) == 0}});
        return;
    }
    if (!IsLocalAddress(from))
    {
        m_events({{"event", "udp-refused"}, {"from", sender}, {"reason", "not an address of this machine"}});
        return;
    }

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(fromPort);
    to.sin_addr.s_addr = htonl(from);
    std::array<std::uint8_t, kUdpPacketBufferSize> reply{};
    unsigned replies = 0;
    unsigned silent = 0;
    unsigned failed = 0;
    unsigned sentInGroup = 0;
    auto groupStart = std::chrono::steady_clock::now();
    for (const tSimModule& module : m_modules)
    {
        if (sentInGroup == kRepliesPerGroup)
        {
            sentInGroup = 0;
            std::this_thread::sleep_until(groupStart + kRepliesPerGroup * kReplyWireTime);
            groupStart = std::chrono::steady_clock::now();
        }
        tModuleInfo info;
        {
            // The record is shared with the TCP side; the reply is made from a copy.
            std::lock_guard lock(m_store->lock);
            info = module.sInfo;
        }
        if (!UdpRequestIsFor(request, std::span<const std::uint8_t, 6>(info.ucMAC)))
            continue;
        if (info.sParameters.ucEnableFlag & ENABLE_FLAG_NO_UDP_SETTING)
        {
            ++silent;
            continue;
        }
        const int n = UdpMakeSearchReply(std::span<const std::uint8_t, 6>(info.ucMAC),
                                         std::span<const std::uint8_t, 12>(info.ucSerialNumber),
                                         info.usFirmwareVersion.Get(), info.sParameters.Bytes(), reply);
        if (::sendto(m_fd, reply.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) == n)
        {
            ++replies;
            ++sentInGroup;
        }
        else
            ++failed;
    }
    m_events({{"event", "udp-search"},
              {"from", sender},
              {"mode", request.ucMode},
              {"replies", replies},
              {"silent", silent},
              {"failed", failed}});
}

void tUdpServer::Drain(int fd, std::vector<std::uint8_t>& buffer)
{
    for (;;)
    {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0)
            return;
        Handle(std::span(buffer).first(static_cast<std::size_t>(got)), ntohl(from.sin_addr.s_addr),
               ntohs(from.sin_port));
    }
}

void tUdpServer::Run(int stopFd)
{
    std::vector<std::uint8_t> buffer(65536);
    // An fd of -1 is skipped by poll.
    pollfd fds[3] = {{stopFd, POLLIN, 0}, {m_fd, POLLIN, 0}, {m_broadcastFd, POLLIN, 0}};
    for (;;)
    {
        const int n = ::poll(fds, 3, -1);
        if (n < 0 && errno != EINTR)
            return;
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents & POLLIN)
            Drain(m_fd, buffer);
        if (fds[2].revents & POLLIN)
            Drain(m_broadcastFd, buffer);
    }
}

} // namespace kx7l::sim
