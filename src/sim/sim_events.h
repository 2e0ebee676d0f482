#pragma once
// The virtual module reports every event as one JSON object on a line of its own, so a test
// reading its stdout sees each event as it happens. Tokens are never reported.
//
// The modules must never wait for whoever reads those lines: a reader that stalls (or a pipe that
// nobody reads at all) would otherwise stop every module mid-reply. tEventWriter hands the lines
// to a thread of its own that writes them without blocking; while the reader lags, at most
// `maxQueuedBytes` wait in memory, later events are dropped and counted, and once lines flow
// again one {"event":"dropped","count":N} line says how many were lost.
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kx7l::sim {

using tEventSink = std::function<void(const nlohmann::ordered_json&)>;

class tEventWriter
{
public:
    // Writes to `fd` (not taken over: the writer uses a non-blocking descriptor of its own for
    // pipes, FIFOs and terminals, and non-blocking sends for sockets).
    explicit tEventWriter(int fd, std::size_t maxQueuedBytes = std::size_t{1} << 20);
    // Writes what is still queued for at most a second, then gives up on a reader that stalls.
    ~tEventWriter();
    tEventWriter(const tEventWriter&) = delete;
    tEventWriter& operator=(const tEventWriter&) = delete;

    // Queues one line; safe from any thread, and returns without waiting for the reader.
    void Write(const nlohmann::ordered_json& event);
    tEventSink Sink()
    {
        return [this](const nlohmann::ordered_json& event) { Write(event); };
    }

    // Lines dropped so far (reported or not).
    std::uint64_t DroppedCount() const;

private:
    enum class tMode
    {
        Write,     // our own descriptor (non-blocking where it could block) or a plain file
        Send,      // a socket: send() with MSG_DONTWAIT
        PollFirst, // an inherited pipe or terminal: writes of at most PIPE_BUF when poll says there is room
    };

    void Run();
    // Writes `bytes` whole unless stopping runs past its deadline or the reader has gone;
    // false when it gave up.
    bool WriteAll(const std::string& bytes);

    int m_fd = -1;
    bool m_bOwnFd = false;
    tMode m_eMode = tMode::Write;
    std::size_t m_maxQueuedBytes;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_queue;             // whole lines waiting for the thread
    std::size_t m_inFlightBytes = 0; // taken by the thread, not yet written
    std::uint64_t m_dropped = 0;     // ever
    std::uint64_t m_unreported = 0;  // dropped since the last "dropped" line
    bool m_bStopping = false;
    bool m_bBroken = false; // the reader has gone: nothing more is written
    std::chrono::steady_clock::time_point m_deadline;

    std::thread m_thread;
};

} // namespace kx7l::sim
