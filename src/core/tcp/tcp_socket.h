#pragma once
// The thin POSIX layer under the command channel: non-blocking TCP sockets whose every wait is
// driven by WaitMs, so the UI stays responsive and a stop click can run mid-operation. No call
// here blocks: readiness is tested with a zero-timeout poll() and the time between tests is spent
// in WaitMs.
#include "tcp_frames.h"

#include <chrono>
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

// A new non-blocking IPv4 TCP socket; not open when the system refuses one.
tSocket OpenTcpSocket();

// Every wait of the channel ends at a point of the monotonic clock, so a busy machine or a slow
// event pump cannot stretch it, and however the bytes of a reply arrive only the clock counts.
using tChannelClock = std::chrono::steady_clock;
using tDeadline = tChannelClock::time_point;

// `ms` milliseconds from now on the monotonic clock.
tDeadline DeadlineAfter(unsigned ms);

enum class tConnectResult
{
    Connected,
    Refused,     // the peer answered, but nobody listens there
    TimedOut,    // no answer before the deadline
    Unreachable, // the system knows no way there
    BadAddress,  // not a dotted IPv4 address, or one the system will not connect to
    Failed,      // any other failure of the connect call (iErrno says which)
    QueryFailed, // the pending-error query itself failed
};

struct tConnectOutcome
{
    tConnectResult eResult = tConnectResult::Failed;
    int iErrno = 0; // the system's error number behind a failure; 0 for Connected and TimedOut
};

// Starts a connection to `address`:`port` and waits up to `timeoutMs` for it. An unparsable
// address or an immediate failure ends it at once. A stop request ends the wait as TimedOut.
tConnectOutcome ConnectWithin(const tSocket& socket, const std::string& address, std::uint16_t port,
                              unsigned timeoutMs);

// Address reuse on and a 1024-byte send buffer, as every exchange sets them.
void SetExchangeOptions(const tSocket& socket);

enum class tSendEnd
{
    Sent,     // every byte is with the system, and the socket took more again
    TimedOut, // the peer took no more before the deadline: it has stopped reading
    Failed,   // the connection is broken (the receive that follows notices it too)
    Stopped,  // a stop was requested (common/stop_request.h)
};

// Waits until writable, sends all of `bytes`, waits until writable again. A peer that accepts the
// connection and stops reading fills its window and then our send buffer; every one of these waits
// ends at `deadline`, so it can never hold the caller for ever.
tSendEnd SendRequest(const tSocket& socket, std::span<const std::uint8_t> bytes, tDeadline deadline);

enum class tReceiveEnd
{
    Complete,       // the assembler holds a complete reply (what it says is the caller's to check)
    TimedOut,       // the deadline passed without a complete reply
    NothingPending, // readable but no bytes pending: the peer closed or reset the connection
    ReceiveFailed,  // the receive call returned 0 or less (also when the reply buffer is full)
    Stopped,        // a stop was requested (common/stop_request.h)
};

// The one reply wait of the channel: takes every byte that arrives into `assembler` (never more
// than its free space) until the reply is complete, the connection fails, a stop is requested or
// `deadline` passes. Between looks at the socket it waits through WaitMs(1), so events are pumped
// throughout. Bytes already there at the deadline still count.
tReceiveEnd ReceiveUntil(const tSocket& socket, tTcpReplyAssembler& assembler, tDeadline deadline);

} // namespace kx7l
