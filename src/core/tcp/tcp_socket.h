#pragma once
// The thin POSIX layer under the command channel: non-blocking TCP sockets whose every wait is
// driven by WaitMs, so the UI stays responsive and a stop click can run mid-operation. No call
// here blocks: readiness is tested with a zero-timeout poll() and the time between tests is spent
// in WaitMs.
#include "tcp_frames.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kx7l {

// An owned socket descriptor; closes on destruction. Move-only.
class tSocket
{
public:
    tSocket() = default;
    explicit tSocket(int fd) : m_fd(fd) {}
    ~tSocket() { Close(); }
    tSocket(tSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    tSocket& operator=(tSocket&& other) noexcept;
    tSocket(const tSocket&) = delete;
    tSocket& operator=(const tSocket&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close();

private:
    int m_fd = -1;
};

// "a.b.c.d" → the address value (most significant byte = first number); nothing for any other text.
std::optional<std::uint32_t> ParseIpv4(const std::string& text);

// A new non-blocking IPv4 TCP socket; not open when the system refuses one.
tSocket OpenTcpSocket();

enum class tConnectResult
{
    Connected,
    NotConnected, // not writable in time, or writable with a pending error (e.g. refused)
    QueryFailed,  // the pending-error query itself failed
};

// Starts a connection to `address`:`port` and waits up to `timeoutMs` for it. An unparsable
// address or an immediate failure counts as NotConnected at once.
tConnectResult ConnectWithin(const tSocket& socket, const std::string& address, std::uint16_t port, unsigned timeoutMs);

// Address reuse on and a 1024-byte send buffer, as every exchange sets them.
void SetExchangeOptions(const tSocket& socket);

// Waits (without limit) until writable, sends all of `bytes`, waits until writable again. Returns
// false when the connection is broken; the receive that follows then notices it too. A stop
// request (common/stop_request.h) ends every wait here at once.
bool SendRequest(const tSocket& socket, std::span<const std::uint8_t> bytes);

enum class tPollResult
{
    Idle,           // nothing arrived in this poll
    Received,       // bytes were added to the reply
    NothingPending, // readable but no bytes pending: the peer closed or reset
    ReceiveFailed,  // the receive call returned 0 or less
};

// One receive poll: WaitMs 1 ms, wait up to 1 ms for readability, and when readable take the
// pending bytes into `assembler` (never more than its free space).
tPollResult PollReceive(const tSocket& socket, tTcpReplyAssembler& assembler);

} // namespace kx7l
