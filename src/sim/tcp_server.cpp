/*
 * Runs the virtual modules' TCP side on one thread: each module gets a listening socket at its own
 * address, and Run polls the stop descriptor, every listener and every connection each round.
 * Received bytes are cut into requests and answered by the frame handler under the store's lock,
 * and each answer is queued as timed chunks that Send writes once due. Listeners are indexed by
 * module. A reset closes a module's listener until EndDueRestarts reopens it, and a static-address
 * write can move a module to a new listener. A connection marked close-when-sent reads no more
 * requests and is closed once its queue is empty.
 */
#include "tcp_server.h"

#include "common/ansi_text.h"
#include "common/dotted_address.h"
#include "model/parameter_texts.h"
#include "tcp/tcp_frames.h"
#include "tcp_frame_handler.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kx7l::sim {
namespace {

// Enough for the fast search's 256 probes in flight with room to spare; the process raises its
// descriptor limit to fit (main.cpp).
constexpr std::size_t kMaxConnections = 2048;

} // namespace

tTcpServer::tTcpServer(std::shared_ptr<tSimModuleStore> store, std::size_t count, std::uint16_t port, tEventSink events)
    : m_store(std::move(store)), m_modules(m_store->First(count)), m_port(port), m_events(std::move(events))
{
}

tTcpServer::~tTcpServer()
{
    for (auto& c : m_connections)
        ::close(c->fd);
    for (int fd : m_listeners)
        if (fd >= 0)
            ::close(fd);
}

std::string tTcpServer::AddressText(std::size_t module) const { return DottedAddress(m_modules[module].ulAddress); }

bool tTcpServer::Listen(std::size_t module, std::string& error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(m_port);
    at.sin_addr.s_addr = htonl(m_modules[module].ulAddress);
    // A failed socket, bind or listen all take this path, and errno names the step that failed.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 64) != 0)
    {
        error = AddressText(module) + ":" + std::to_string(m_port) + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // m_listeners must already hold one slot per module, so Start has to run before anything that
    // listens.
    m_listeners[module] = fd;
    return true;
}

bool tTcpServer::Start(std::string& error)
{
    // Every slot starts at -1, so a refusing module's slot is skipped by poll, by the destructor
    // and by BeginRestart.
    m_listeners.assign(m_modules.size(), -1);
    m_restartEnds.assign(m_modules.size(), std::nullopt);
    for (std::size_t i = 0; i < m_modules.size(); ++i)
    {
        // A Listen-stage fault leaves the module without a listener for the whole run: its restart
        // end stays empty, so EndDueRestarts never opens it.
        if (FaultActsAt(m_modules[i].sFault, tFaultStage::Listen))
        {
            m_events({{"event", "refusing"}, {"address", AddressText(i)}, {"port", m_port}});
            continue;
        }
        // The first address that cannot be bound stops the start; listeners already opened stay in
        // m_listeners and are closed by the destructor.
        if (!Listen(i, error))
            return false;
        m_events({{"event", "listening"}, {"address", AddressText(i)}, {"port", m_port}});
    }
    return true;
}

void tTcpServer::BeginRestart(std::size_t module)
{
    if (m_listeners[module] >= 0)
        ::close(m_listeners[module]);
    m_listeners[module] = -1;
    // With the default 1500 ms the module listens again in the first Run round at least 1.5 s
    // later; PollTimeoutMs wakes the loop for that moment.
    m_restartEnds[module] = tClock::now() + std::chrono::milliseconds(m_restartMs);
    // Every connection of the module goes; one whose answer is still queued (the reset's own)
    // goes once the answer is out.
    for (auto& c : m_connections)
    {
        // Connections already closed keep fd -1 until Run erases them, so they are skipped here.
        if (c->module != module || c->fd < 0)
            continue;
        c->bCloseWhenSent = true;
        c->pszCloseReason = "restart";
        // With nothing queued the connection closes at once; otherwise Send closes it after the
        // last chunk, giving pszCloseReason as the reason.
        if (c->out.empty())
            CloseConnection(*c, "restart");
    }
    m_events({{"event", "restart"}, {"address", AddressText(module)}, {"ms", m_restartMs}});
}

void tTcpServer::MoveModule(std::size_t module, std::uint32_t address)
{
    const std::string from = AddressText(module);
    const std::string to = DottedAddress(address);
    const bool taken = std::any_of(m_modules.begin(), m_modules.end(),
                                   [&](const tSimModule& other) { return other.ulAddress == address; });
    if (taken || (address >> 24) != 127)
    {
        m_events({{"event", "address-conflict"},
                  {"address", from},
                  {"wanted", to},
                  {"reason", taken ? "held by another module" : "not a loopback address"}});
        return;
    }
    if (m_listeners[module] >= 0)
        ::close(m_listeners[module]);
    m_listeners[module] = -1;
    // Connections to the old address end once what they are owed is out.
    for (auto& c : m_connections)
    {
        if (c->module != module || c->fd < 0)
            continue;
        c->bCloseWhenSent = true;
        c->pszCloseReason = "moved";
        if (c->out.empty())
            CloseConnection(*c, "moved");
    }
    // The address changes before Listen, so the bind uses the new one; if that bind fails, the
    // module stays at the new address with no listener and no restart pending.
    m_modules[module].ulAddress = address;
    std::string error;
    if (Listen(module, error))
        m_events({{"event", "moved"}, {"from", from}, {"address", to}});
    else
        m_events({{"event", "error"}, {"address", to}, {"message", error}});
}

void tTcpServer::EndDueRestarts()
{
    const auto now = tClock::now();
    for (std::size_t i = 0; i < m_modules.size(); ++i)
    {
        if (!m_restartEnds[i] || *m_restartEnds[i] > now)
            continue;
        // The end is cleared before Listen, so a failed bind is reported once and not retried in
        // later rounds.
        m_restartEnds[i].reset();
        std::string error;
        if (Listen(i, error))
            m_events({{"event", "restarted"}, {"address", AddressText(i)}});
        else
            m_events({{"event", "error"}, {"address", AddressText(i)}, {"message", error}});
    }
}

void tTcpServer::Accept(std::size_t module)
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int fd =
        ::accept4(m_listeners[module], reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Over the cap the accepted socket is closed with no event, so the peer sees a connection that
    // ends at once.
    if (m_connections.size() >= kMaxConnections)
    {
        ::close(fd);
        return;
    }
    auto c = std::make_unique<tConnection>();
    c->fd = fd;
    c->module = module;
    m_events({{"event", "connection"},
              {"address", AddressText(module)},
              {"peer", DottedAddress(ntohl(peer.sin_addr.s_addr)) + ":" + std::to_string(ntohs(peer.sin_port))}});
    m_connections.push_back(std::move(c));
    // Closed connections are gone by now (Run handles them before it accepts), so this is what
    // the peers hold open at once.
    if (m_connections.size() > m_peakConnections)
    {
        m_peakConnections = m_connections.size();
        m_events({{"event", "peak-connections"}, {"count", m_peakConnections}});
    }
}

void tTcpServer::CloseConnection(tConnection& connection, const char* why)
{
    // Closing twice does nothing; the object itself stays in m_connections until Run's erase_if
    // removes it.
    if (connection.fd < 0)
        return;
    ::close(connection.fd);
    connection.fd = -1;
    m_events({{"event", "closed"}, {"address", AddressText(connection.module)}, {"reason", why}});
}

void tTcpServer::Receive(tConnection& connection)
{
    // Everything that has arrived, up to the end of the stream when the peer has closed: a peer
    // that sent its request and went must not be counted as connected any longer than this round.
    std::uint8_t buffer[4096];
    const char* gone = nullptr;
    for (;;)
    {
        // The socket is non-blocking, so the loop stops at EAGAIN once the kernel's buffer is
        // empty.
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0)
        {
            gone = n == 0 ? "peer closed" : "receive failed";
            break;
        }
        // Reading goes on after giving up, so the peer's end of stream is still noticed and the
        // socket closed.
        if (!connection.bCloseWhenSent) // a stream we gave up on: its bytes are dropped
            connection.in.insert(connection.in.end(), buffer, buffer + n);
    }
    // Requests that came in with the end of stream are still handled, and the record changes and
    // events happen, but their queued replies go with the close below.
    if (!connection.in.empty())
        HandleBuffered(connection);
    if (gone)
        CloseConnection(connection, gone);
}

void tTcpServer::QueueReply(tConnection& connection, std::vector<std::uint8_t> bytes, unsigned delayMs)
{
    const tTcpFault& fault = m_modules[connection.module].sFault;
    const auto start = tClock::now() + std::chrono::milliseconds(delayMs);
    // A Late fault sends the whole reply as one chunk, uiValue ms after the handler's own delay.
    if (fault.eKind == tTcpFaultKind::Late)
    {
        connection.out.push_back({start + std::chrono::milliseconds(fault.uiValue), std::move(bytes)});
        return;
    }
    // A Pieces fault cuts the reply into uiValue-byte chunks, the k-th due k·uiSecond ms after the
    // start: a 10-byte reply with 4 and 50 gives chunks of 4, 4 and 2 bytes due at 0, 50 and 100
    // ms. A piece size of 0 falls through to one chunk.
    if (fault.eKind == tTcpFaultKind::Pieces && fault.uiValue > 0)
    {
        const std::size_t piece = fault.uiValue;
        std::size_t k = 0;
        for (std::size_t at = 0; at < bytes.size(); at += piece, ++k)
        {
            const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + piece));
            connection.out.push_back({start + std::chrono::milliseconds(k * fault.uiSecond),
                                      std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), end)});
        }
        return;
    }
    connection.out.push_back({start, std::move(bytes)});
}

void tTcpServer::ReportUpload(const std::string& address, const tSimModule& module, const tHandled& handled)
{
    static const std::map<tUploadStep, const char*> kEvents = {{tUploadStep::Begun, "upload-begin"},
                                                               {tUploadStep::ImageAccepted, "image"},
                                                               {tUploadStep::ImageRejected, "image-rejected"}};
    const auto event = kEvents.find(handled.eUpload);
    // BlockTaken and None are not reported, so a long upload logs only its begin and its end.
    if (event == kEvents.end())
        return;
    // The upload keeps what its begin frame announced after it has ended.
    const tSimUpload& upload = module.sUpload;
    m_events({{"event", event->second},
              {"address", address},
              {"kind", upload.usBeginCommand == CMD_FIRMWARE_BEGIN ? "firmware" : "web-files"},
              {"length", upload.ulLength},
              {"crc", upload.ulCrc}});
}

void tTcpServer::HandleBuffered(tConnection& connection)
{
    // One receive may hold several requests back to back, so they are answered in order until the
    // buffer runs short or the connection is given up.
    while (connection.fd >= 0 && !connection.bCloseWhenSent)
    {
        const tFrameScan scan = ScanRequest(connection.in);
        if (scan.eState == tFrameState::NeedMore)
            return;
        const std::string address = AddressText(connection.module);
        tSimModule& module = m_modules[connection.module];
        if (scan.eState == tFrameState::Bad)
        {
            // The length cannot be trusted, so neither can anything after it: answer and hang up.
            m_events({{"event", "bad-frame"}, {"address", address}, {"length", scan.length}});
            // The answer goes out before the close, because Send closes only after the queue is
            // empty; the reason given is the connection's default "bad frame".
            QueueReply(connection, WireBytes(BadFrameAnswer(module)));
            connection.in.clear();
            connection.bCloseWhenSent = true;
            return;
        }
        const auto request = DecodeCommand(std::span<const std::uint8_t>(connection.in.data(), scan.length));
        // The frame's bytes are consumed whether or not they decode, and a frame that does not
        // decode is dropped without an answer.
        connection.in.erase(connection.in.begin(), connection.in.begin() + static_cast<std::ptrdiff_t>(scan.length));
        if (!request)
            continue;

        tHandled handled;
        std::string name;
        std::string staticIp;
        {
            // The record is shared with the UDP side's thread.
            std::lock_guard lock(m_store->lock);
            // Name and static address are copied under the same lock, so the events below show the
            // record as this request left it, even if the UDP thread writes it next.
            handled = HandleRequest(module, *request);
            name = AnsiToUtf8(module.sInfo.sParameters.ucModName);
            staticIp = DottedAddress(module.sInfo.sParameters.ulStaticIP.Get());
        }
        m_events({{"event", "request"},
                  {"address", address},
                  {"command", handled.usCommand},
                  {"length", handled.usLength},
                  {"authorized", handled.bAuthorized}});
        if (handled.sWrite)
        {
            // Whether the record came with its check byte balanced: a sender's fault shows here.
            tConfigParameters received{};
            // The raw record the peer sent is copied out to check its byte sum: a sum of zero
            // counts as balanced.
            std::memcpy(&received, request->ucData, sizeof received);
            m_events({{"event", "write"},
                      {"address", address},
                      {"select", request->ucParamSelect},
                      {"factory", request->ucSaveFactory},
                      {"applied", handled.sWrite->bApplied},
                      {"fields", handled.sWrite->pszFields},
                      {"stored-factory", handled.sWrite->bFactory},
                      {"name", name},
                      {"static-ip", staticIp},
                      {"balanced", RecordByteSum(received) == 0}});
        }
        ReportUpload(address, module, handled);
        if (handled.bFactoryReset)
            m_events({{"event", "factory-reset"}, {"address", address}, {"name", name}, {"static-ip", staticIp}});
        // Faults that act on the bytes of every reply are reported with each reply they change.
        const tTcpFault* fault = handled.pFault;
        // A Reply-stage fault of the module is reported even when the handler did not name it,
        // because it changes every reply's bytes.
        if (!fault && FaultActsAt(module.sFault, tFaultStage::Reply))
            fault = &module.sFault;
        if (fault)
            m_events({{"event", "fault"}, {"address", address}, {"fault", FaultText(*fault)}});

        if (handled.bCloseWithoutReply)
        {
            // Nothing is queued, and bytes still buffered on this connection are never handled.
            CloseConnection(connection, "fault");
            return;
        }
        QueueReply(connection, WireBytes(handled), handled.uiReplyDelayMs);
        m_events({{"event", "reply"},
                  {"address", address},
                  {"status", handled.sReply.ulStatus.Get()},
                  {"length", handled.sReply.usLength.Get()},
                  {"bytes", handled.wireLength}});
        if (m_followStaticIp && handled.sWrite && handled.sWrite->bApplied)
        {
            // Zero stands for no move: the record is not in STATIC_IP mode.
            std::uint32_t wanted = 0;
            {
                std::lock_guard lock(m_store->lock);
                const tConfigParameters& record = module.sInfo.sParameters;
                if (record.ucFlags == STATIC_IP)
                    wanted = record.ulStaticIP.Get();
            }
            if (wanted != 0 && wanted != module.ulAddress)
            {
                // MoveModule marks this connection close-when-sent, so the loop would stop anyway;
                // a restart asked for by the same request is not begun.
                MoveModule(connection.module, wanted);
                return;
            }
        }
        if (handled.bRestart)
        {
            // The module goes down once its answer is out: nothing more is read on this connection.
            BeginRestart(connection.module);
            return;
        }
    }
}

void tTcpServer::Send(tConnection& connection)
{
    const auto now = tClock::now();
    // Only chunks whose time has come are written, so a later chunk never overtakes an earlier
    // one.
    while (connection.fd >= 0 && !connection.out.empty() && connection.out.front().due <= now)
    {
        tChunk& chunk = connection.out.front();
        const ssize_t n =
            ::send(connection.fd, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n < 0)
        {
            CloseConnection(connection, "send failed");
            return;
        }
        chunk.sent += static_cast<std::size_t>(n);
        // A partial write keeps its count in chunk.sent and goes on in the next round from that
        // byte.
        if (chunk.sent < chunk.bytes.size())
            return;
        connection.out.pop_front();
    }
    if (connection.fd >= 0 && connection.out.empty() && connection.bCloseWhenSent)
        CloseConnection(connection, connection.pszCloseReason);
}

int tTcpServer::PollTimeoutMs() const
{
    // At most one second, so restart ends and due chunks are checked at least that often even when
    // nothing arrives.
    int timeout = 1000;
    const auto now = tClock::now();
    for (const auto& c : m_connections)
    {
        if (c->out.empty())
            continue;
        // Rounded up so poll does not wake before the chunk is due: 2.3 ms left gives 3, and time
        // already past gives 0.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(c->out.front().due - now).count();
        timeout = std::min<int>(timeout, static_cast<int>(std::max<long long>(0, wait)));
    }
    for (const auto& end : m_restartEnds)
    {
        if (!end)
            continue;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*end - now).count();
        timeout = std::min<int>(timeout, static_cast<int>(std::max<long long>(0, wait)));
    }
    return timeout;
}

void tTcpServer::Run(int stopFd)
{
    std::vector<pollfd> fds;
    for (;;)
    {
        // Due restarts are reopened first, so their listeners are in this round's poll set.
        EndDueRestarts();
        fds.clear();
        fds.push_back({stopFd, POLLIN, 0});
        for (int fd : m_listeners)
            fds.push_back({fd, POLLIN, 0}); // poll skips the -1 of a refusing module
        const auto now = tClock::now();
        for (const auto& c : m_connections)
        {
            const bool due = !c->out.empty() && c->out.front().due <= now;
            // POLLOUT is asked only for a due chunk; asking it for every writable socket would
            // make poll return at once and spin.
            fds.push_back({c->fd, static_cast<short>(POLLIN | (due ? POLLOUT : 0)), 0});
        }
        const int n = ::poll(fds.data(), fds.size(), PollTimeoutMs());
        if (n < 0 && errno != EINTR)
            return;
        // Any event on the stop descriptor ends the loop; open connections stay until the
        // destructor closes them.
        if (fds[0].revents != 0)
            return;

        // Connections first, so one a peer closed before it opened the next is gone before that
        // one is accepted: the peak count then never counts a connection twice.
        const std::size_t first = 1 + m_listeners.size();
        // fds[first + i] belongs to m_connections[i] because no connection is added or erased
        // until this loop is done.
        for (std::size_t i = 0; i + first < fds.size(); ++i)
        {
            tConnection& c = *m_connections[i];
            if (c.fd >= 0 && (fds[first + i].revents & (POLLIN | POLLHUP | POLLERR)))
                Receive(c);
            if (c.fd >= 0)
                Send(c);
        }
        // Closed connections are removed before accepting, so the peak count in Accept holds only
        // connections still open.
        std::erase_if(m_connections, [](const auto& c) { return c->fd < 0; });
        for (std::size_t i = 0; i < m_listeners.size(); ++i)
            if (fds[1 + i].revents & POLLIN)
                Accept(i);
    }
}

} // namespace kx7l::sim
