#include "udp_listener.h"

#include "common/dotted_address.h"
#include "common/system_error_text.h"
#include "udp_reply_store.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kx7l {
namespace {

// Datagrams taken per system call; their buffers are the handler's zero-filled reply buffers.
constexpr unsigned kBatch = 64;

// The 2-byte datagram sent after each reply carries no defined value.
constexpr std::uint8_t kAfterReply[2] = {0, 0};

std::string SystemText(int error) { return SystemErrorText(error); }

} // namespace

std::string UdpListenerErrorText(const tUdpListenerError& error)
{
    using tKind = tUdpListenerError::tKind;
    switch (error.eKind)
    {
    case tKind::Bind:
        if (error.iErrno == EADDRINUSE)
            return "UDP端口已被其他程序占用，无法进行UDP广播搜索（" + error.sDetail + "）";
        return "无法监听UDP端口，无法进行UDP广播搜索（" + error.sDetail + "）";
    case tKind::Socket:
        return "创建UDP套接字失败，无法进行UDP广播搜索（" + error.sDetail + "）";
    case tKind::Address:
        return "UDP地址无效（" + error.sDetail + "）";
    case tKind::Receive:
        return "UDP接收失败（" + error.sDetail + "）";
    case tKind::Send:
        return "UDP发送失败（" + error.sDetail + "）";
    }
    return error.sDetail;
}

tUdpListener::tUdpListener(tAppState& state, tUdpListenerCallbacks callbacks, std::string bindAddress)
    : m_state(state), m_callbacks(std::move(callbacks)), m_bindAddress(std::move(bindAddress))
{
}

tUdpListener::~tUdpListener() { Stop(); }

std::optional<tUdpListenerError> tUdpListener::Start()
{
    if (m_thread.joinable())
        return std::nullopt;
    const auto port = static_cast<std::uint16_t>(m_state.g_sUdpServer.iLocalPort);
    const std::string where = m_bindAddress + ":" + std::to_string(port);
    auto fail = [&](tUdpListenerError::tKind kind, int error, std::string detail) {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        m_fd = m_wakeFd = -1;
        return std::optional(tUdpListenerError{kind, error, std::move(detail)});
    };

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    const auto bindAddress = ParseDottedAddress(m_bindAddress);
    if (!bindAddress)
        return fail(tUdpListenerError::tKind::Address, 0, "bind address " + m_bindAddress);
    local.sin_addr.s_addr = htonl(*bindAddress);
    const auto destination = ParseDottedAddress(m_state.g_sUdpServer.sRemoteIP);
    if (!destination)
        return fail(tUdpListenerError::tKind::Address, 0, "destination " + m_state.g_sUdpServer.sRemoteIP);
    m_destinationAddress = htonl(*destination);
    m_destinationPort = htons(static_cast<std::uint16_t>(m_state.g_sUdpServer.iRemotePort));

    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail(tUdpListenerError::tKind::Socket, errno, SystemText(errno));
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // No address reuse: a port another program holds must make the bind fail, not share it.
    const int want = m_receiveBufferRequest;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
    socklen_t size = sizeof m_receiveBuffer;
    ::getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_receiveBuffer, &size);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    {
        const int error = errno;
        return fail(tUdpListenerError::tKind::Bind, error, where + ": " + SystemText(error));
    }
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    m_localPort = ntohs(bound.sin_port);

    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return fail(tUdpListenerError::tKind::Socket, errno, "eventfd: " + SystemText(errno));

    m_stop = false;
    m_handled = 0;
    m_lastSendError = 0;
    m_starting = true;
    m_thread = std::thread([this] { Run(); });
    return std::nullopt;
}

void tUdpListener::Stop()
{
    if (m_thread.joinable())
    {
        m_stop = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    m_starting = false;
    m_active = false;
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_fd = m_wakeFd = -1;
}

bool tUdpListener::Send(std::span<const std::uint8_t> bytes)
{
    if (m_fd < 0)
    {
        if (m_callbacks.onError)
            m_callbacks.onError({tUdpListenerError::tKind::Send, EBADF, "the UDP socket is not open"});
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = m_destinationPort;
    to.sin_addr.s_addr = m_destinationAddress;
    if (::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(bytes.size()))
        return true;
    const int error = errno;
    if (m_callbacks.onError)
        m_callbacks.onError({tUdpListenerError::tKind::Send, error, SystemText(error)});
    return false;
}

void tUdpListener::ReportSendFailure(int error)
{
    if (error == m_lastSendError)
        return;
    m_lastSendError = error;
    if (error != 0 && m_callbacks.onError)
        m_callbacks.onError({tUdpListenerError::tKind::Send, error, SystemText(error)});
}

void tUdpListener::Run()
{
    m_active = true;
    m_starting = false;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    while (!m_stop.load())
    {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno != EINTR)
        {
            const int error = errno;
            if (m_callbacks.onError)
                m_callbacks.onError({tUdpListenerError::tKind::Receive, error, "poll: " + SystemText(error)});
            break;
        }
        if (m_stop.load())
            break;
        if (n > 0 && (fds[0].revents & POLLIN))
            DrainBatch();
    }
    m_active = false;
}

// Takes everything queued on the socket, batch by batch, then sends one 2-byte datagram per valid
// reply taken. Returns when the queue is empty (or on a receive error, reported).
void tUdpListener::DrainBatch()
{
    // Allocated once per thread; each element is one reply buffer of the read handler.
    static thread_local std::unique_ptr<tUdpReplyBuffer[]> buffers(new tUdpReplyBuffer[kBatch]());
    // How far each buffer holds bytes of an earlier datagram: only those need zeroing again, not
    // the whole 9 KiB after every 548-byte reply.
    static thread_local std::array<std::size_t, kBatch> dirty{};
    std::vector<mmsghdr> messages(kBatch);
    std::vector<iovec> vectors(kBatch);
    for (unsigned i = 0; i < kBatch; ++i)
    {
        vectors[i] = {buffers[i].data(), buffers[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = m_destinationPort;
    to.sin_addr.s_addr = m_destinationAddress;
    std::vector<mmsghdr> acks(kBatch);
    iovec ackVector{const_cast<std::uint8_t*>(kAfterReply), sizeof kAfterReply};
    for (auto& a : acks)
    {
        a = {};
        a.msg_hdr.msg_name = &to;
        a.msg_hdr.msg_namelen = sizeof to;
        a.msg_hdr.msg_iov = &ackVector;
        a.msg_hdr.msg_iovlen = 1;
    }

    // Replies are stored as fast as they can be taken; the 2-byte datagrams owed for them are
    // sent once the queue has run dry, so a burst never waits behind our own sends.
    unsigned owed = 0;
    auto payDebt = [&] {
        while (owed > 0)
        {
            const unsigned now = std::min(owed, kBatch);
            const int n = ::sendmmsg(m_fd, acks.data(), now, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ReportSendFailure(n < 0 ? errno : EIO);
                owed = 0;
                return;
            }
            ReportSendFailure(0);
            owed -= static_cast<unsigned>(n);
        }
    };
    while (!m_stop.load())
    {
        const int got = ::recvmmsg(m_fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (got < 0)
        {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != EAGAIN && error != EWOULDBLOCK && m_callbacks.onError)
                m_callbacks.onError({tUdpListenerError::tKind::Receive, error, SystemText(error)});
            break;
        }
        for (int i = 0; i < got; ++i)
        {
            // The datagram is already in the buffer, cut to its size; zero what follows it.
            tUdpReplyBuffer& buffer = buffers[static_cast<std::size_t>(i)];
            const std::size_t length = std::min<std::size_t>(messages[i].msg_len, buffer.size());
            std::size_t& used = dirty[static_cast<std::size_t>(i)];
            if (used > length)
                std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(length),
                          buffer.begin() + static_cast<std::ptrdiff_t>(used), 0);
            used = length;
            const tUdpStore stored = StoreUdpReply(m_state, buffer, length);
            if (stored == tUdpStore::TableFull && m_callbacks.onTableFull)
                m_callbacks.onTableFull(kMaxModules);
            // Only a module's reply is answered: garbage gets nothing back, so the port cannot be
            // used to bounce datagrams at the broadcast address.
            if (stored != tUdpStore::NotAReply)
                ++owed;
            ++m_handled;
        }
    }
    payDebt();
}

} // namespace kx7l
