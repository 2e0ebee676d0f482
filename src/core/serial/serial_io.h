#pragma once
// Waiting on a serial stream without ever hanging the tool: every wait has a deadline, and the
// time is spent in short naps with the WaitMs pump between them, so the window stays responsive
// while a chunk goes out or a reply comes in. A stop request (common/stop_request.h) ends every
// wait at its next nap.
#include "serial_stream.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace kx7l {

class tDeadline
{
public:
    explicit tDeadline(unsigned ms) : m_end(Clock::now() + std::chrono::milliseconds(ms)) {}
    bool Passed() const { return Clock::now() >= m_end; }
    unsigned LeftMs() const;

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_end;
};

// The longest the thread naps between two looks at the stream (and two runs of the pump).
inline constexpr unsigned kSerialSliceMs = 5;

enum class tSerialWait
{
    Done,
    TimedOut,
    Failed,  // the device failed or went away
    Stopped, // a stop was requested meanwhile
};

// Writes all of `bytes`; TimedOut when the deadline passes first, Stopped when a stop is requested
// first (part may have gone out either way).
tSerialWait WriteAll(tSerialStream& stream, std::span<const std::uint8_t> bytes, const tDeadline& deadline);

// Reads until `take`, handed each run of new bytes, says it has what it wants; TimedOut when the
// deadline passes first, Stopped when a stop is requested first. The stream is looked at at least
// once, even after the deadline.
tSerialWait ReadUntil(tSerialStream& stream, const tDeadline& deadline,
                      const std::function<bool(std::span<const std::uint8_t>)>& take);

} // namespace kx7l
