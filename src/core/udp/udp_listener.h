#pragma once
// The tool's UDP socket and the thread that reads it (IdUDPServer1). Bound to the listening port
// of g_sUdpServer (22222 in the product) with broadcasting allowed; every valid search reply that
// arrives is stored (see udp_reply_store.h) and answered with a 2-byte datagram to the broadcast
// destination; anything else is counted and dropped without an answer. Packets of the tool (search requests, parameter
// writes) leave through the same socket, so their source port is the listening port.
//
// The thread makes no user-interface call. Two things cross to the UI thread, both by value through
// callbacks that run on the listener thread and must only hand over (a queued call, a post):
//   onTableFull  once per search, for the first reply dropped because 1000 records are filled;
//                the UI shows ShowUdpTableFull();
//   onError      a failed receive or send on the running socket.
//
// Keeping up with a burst: 1000 modules answer one broadcast within a few milliseconds. The socket
// asks for a large receive buffer, but an ordinary user gets at most the kernel's cap, so the
// thread drains the queue in batches and sends the 2-byte datagrams only after each batch.
//
// Life: Start() on the UI thread when the main window is made; Stop() (or the destructor) when it
// goes. When the port cannot be had, Start() returns why, the tool goes on, and the UDP page shows
// UdpListenerErrorText(); searching is then unavailable (UdpSearchClick says so).
#include "model/app_state.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace kx7l {

struct tUdpListenerError
{
    enum class tKind
    {
        Socket,  // no socket could be made
        Address, // the bind address or the destination is not an IPv4 address
        Bind,    // the listening port cannot be had (taken by another program, no permission)
        Receive, // reading the running socket failed
        Send,    // a datagram could not be sent
    };
    tKind eKind = tKind::Socket;
    int iErrno = 0;      // the system's error number, 0 when none
    std::string sDetail; // what failed, in the system's words: "0.0.0.0:22222: Address already in use"
};

// One line for the UDP page or a log, e.g. "UDP端口22222已被其他程序占用，无法进行UDP广播搜索（...）".
std::string UdpListenerErrorText(const tUdpListenerError& error);

struct tUdpListenerCallbacks
{
    std::function<void(unsigned maxModules)> onTableFull;
    std::function<void(const tUdpListenerError& error)> onError;
};

// The receive buffer the socket asks for; the kernel may grant less (net.core.rmem_max).
inline constexpr int kUdpReceiveBufferRequest = 8 * 1024 * 1024;

class tUdpListener
{
public:
    // `bindAddress` is where the socket listens: any address ("0.0.0.0") in the product, so
    // broadcast replies reach it; tests bind 127.0.0.1. The port is state.g_sUdpServer.iLocalPort.
    tUdpListener(tAppState& state, tUdpListenerCallbacks callbacks, std::string bindAddress = "0.0.0.0");
    ~tUdpListener();
    tUdpListener(const tUdpListener&) = delete;
    tUdpListener& operator=(const tUdpListener&) = delete;

    // Binds and starts the thread; nothing on success, the reason otherwise. The destination of every send,
    // g_sUdpServer's sRemoteIP:iRemotePort, is read here. Calling it on a running listener does nothing.
    std::optional<tUdpListenerError> Start();

    // The receive buffer Start() asks for. Tests ask for an ordinary cap to show the thread keeps
    // up without a big buffer.
    void SetReceiveBufferRequest(int bytes) { m_receiveBufferRequest = bytes; }

    // Where the next Start() binds (the chosen network adapter's address, or "0.0.0.0"), and the
    // address it binds now.
    void SetBindAddress(std::string address) { m_bindAddress = std::move(address); }
    const std::string& BindAddress() const { return m_bindAddress; }

    // Stops the thread (atomic flag plus a wake-up) and closes the socket. Safe to call twice.
    void Stop();

    // True while the thread is reading the socket.
    bool IsActive() const { return m_active.load(); }
    // True between a successful Start() and the moment the thread begins reading.
    bool IsStarting() const { return m_starting.load(); }

    // Sends `bytes` as one datagram to the destination from the listening port. False (with the
    // error also passed to onError) when the socket is closed or the system refuses the send.
    bool Send(std::span<const std::uint8_t> bytes);

    // Datagrams taken from the socket since Start(), stored, dropped or not replies at all.
    std::uint64_t DatagramsHandled() const { return m_handled.load(); }
    // The receive buffer the kernel granted, in bytes (0 before Start()).
    int ReceiveBufferBytes() const { return m_receiveBuffer; }
    // The port actually bound (useful when g_sUdpServer.iLocalPort is 0: the system picks one).
    std::uint16_t LocalPort() const { return m_localPort; }

private:
    void Run();
    void DrainBatch();
    void ReportSendFailure(int error);

    tAppState& m_state;
    tUdpListenerCallbacks m_callbacks;
    std::string m_bindAddress;
    int m_fd = -1;
    int m_wakeFd = -1;
    std::uint32_t m_destinationAddress = 0; // network order
    std::uint16_t m_destinationPort = 0;    // network order
    std::uint16_t m_localPort = 0;
    int m_receiveBufferRequest = kUdpReceiveBufferRequest;
    int m_receiveBuffer = 0;
    int m_lastSendError = 0; // listener thread only: a failing send is reported once, not per datagram
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_starting{false};
    std::atomic<std::uint64_t> m_handled{0};
    std::thread m_thread;
};

} // namespace kx7l
