#pragma once
// The virtual module's serial line: a pseudo-terminal whose slave side is the "serial port" the
// tool opens by its path. The module reads the master side on one thread with poll(), checks
// that the tool set the line the module talks at (8N1 at the mode's baud rate; bytes sent at
// another setting would arrive as garbage on a real line and are dropped here), and hands the
// bytes to the handler of its mode. Answers are queued with the time they are due.
//
// With line-rate pacing, bytes cross in each direction no faster than the baud rate the tool
// set allows (10 bits a byte), so timings are those of a real line.
#include "sim_events.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kx7l::sim {

// Queues `bytes` to go out `delayMs` after now.
using tSerialReply = std::function<void(std::vector<std::uint8_t> bytes, unsigned delayMs)>;

class tSerialHandler
{
public:
    virtual ~tSerialHandler() = default;
    // Bytes that came over the line, in order, in runs of any length.
    virtual void Receive(std::span<const std::uint8_t> bytes) = 0;
};

struct tSerialLine
{
    std::uint32_t uiBaudRate = 115200; // what the module talks at
    std::string sLink;                 // a symlink to make to the slave, or empty
    bool bLineRate = false;            // pace both directions at the baud rate
};

class tSerialServer
{
public:
    tSerialServer(tSerialLine line, tEventSink events);
    ~tSerialServer();
    tSerialServer(const tSerialServer&) = delete;
    tSerialServer& operator=(const tSerialServer&) = delete;

    // Makes the pseudo-terminal (and the symlink). False, with the reason, when it cannot.
    bool Start(std::string& error);
    // The slave's path (or the symlink when one was made).
    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& PortPath() const { return m_line.sLink.empty() ? m_slavePath : m_line.sLink; }

    // The module behind the line; answers it gives through Reply().
    void SetHandler(std::unique_ptr<tSerialHandler> handler) { m_handler = std::move(handler); }
    tSerialReply Reply();

    // Serves until `stopFd` becomes readable.
    void Run(int stopFd);

private:
    using tClock = std::chrono::steady_clock;
    struct tOutgoing
    {
        tClock::time_point due;
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
    };
    // Bytes the line may carry now at the tool's baud rate.
    struct tPace
    {
        double dTokens = 0;
        tClock::time_point last = tClock::now();
        std::size_t Take(std::size_t want, double bytesPerMs);
        // Whether at least one byte may cross now (always, without pacing).
        bool Ready(double bytesPerMs);
    };

    void ReceiveFromLine();
    void SendToLine();
    int PollTimeoutMs() const;
    // The baud rate the tool set on the line when it is 8N1, else 0.
    std::uint32_t LineBaudRate() const;
    double BytesPerMs() const;

    tSerialLine m_line;
    tEventSink m_events;
    int m_master = -1;
    int m_slave = -1; // held, so the master never reads a hang-up between two opens by the tool
    std::string m_slavePath;
    bool m_bLinkMade = false;
    std::unique_ptr<tSerialHandler> m_handler;
    std::deque<tOutgoing> m_out;
    tPace m_readPace;
    tPace m_writePace;
    bool m_bMismatchReported = false;
};

} // namespace kx7l::sim
