/*
 * Writes and reads a tSerialStream in loops bounded by a tDeadline, each ending as Done, TimedOut,
 * Failed or Stopped. When the stream takes or gives nothing, Nap waits on it for at most one slice
 * or the time left, then runs the WaitMs pump once. Each pass checks for failure first, then for
 * progress, and only then for a stop or the deadline.
 */
#include "serial_io.h"

#include "common/stop_request.h"
#include "common/wait_ms.h"

#include <algorithm>
#include <array>

namespace kx7l {

unsigned tDeadline::LeftMs() const
{
    // Rounded up: a wait of LeftMs() never ends before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - Clock::now()).count();
    // A deadline already past gives 0, so the stream wait in Nap takes 0 ms.
    return left > 0 ? static_cast<unsigned>(left) : 0;
}

namespace {

// One nap of the thread on the stream, then one run of the pump.
void Nap(tSerialStream& stream, bool forWrite, const tDeadline& deadline)
{
    stream.Await(forWrite, std::min(kSerialSliceMs, deadline.LeftMs()));
    WaitMs(0);
}

} // namespace

tSerialWait WriteAll(tSerialStream& stream, std::span<const std::uint8_t> bytes, const tDeadline& deadline)
{
    while (!bytes.empty())
    {
        const long n = stream.Write(bytes);
        if (n < 0)
            return tSerialWait::Failed;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        if (bytes.empty())
            break;
        // Checked only while bytes remain, so a write that finishes in one call returns Done even
        // after the deadline.
        if (StopRequested())
            return tSerialWait::Stopped;
        if (deadline.Passed())
            return tSerialWait::TimedOut;
        // A partial write loops straight back to Write without napping.
        if (n == 0)
            Nap(stream, true, deadline);
    }
    return tSerialWait::Done;
}

tSerialWait ReadUntil(tSerialStream& stream, const tDeadline& deadline,
                      const std::function<bool(std::span<const std::uint8_t>)>& take)
{
    std::array<std::uint8_t, 512> buffer{};
    for (;;)
    {
        const long n = stream.Read(buffer);
        if (n < 0)
            return tSerialWait::Failed;
        if (n > 0 && take(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n))))
            return tSerialWait::Done;
        if (StopRequested())
            return tSerialWait::Stopped;
        if (deadline.Passed())
            return tSerialWait::TimedOut;
        // When bytes came but take did not accept them, the loop reads again at once; it naps only
        // when nothing came.
        if (n == 0)
            Nap(stream, false, deadline);
    }
}

} // namespace kx7l
