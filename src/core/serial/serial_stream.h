#pragma once
// A serial byte stream as the ISP library sees it: reads and writes that never block, and a short
// nap until the stream may move. The termios port is the real one; tests hand in streams of their
// own (one byte at a time, a module that never answers) without a device.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kx7l {

class tSerialStream
{
public:
    virtual ~tSerialStream() = default;

    // Hands over as many bytes as can go now: the count (0 when none can go yet), or -1 when the
    // device failed or went away.
    virtual long Write(std::span<const std::uint8_t> bytes) = 0;
    // Takes what has arrived, without waiting: the count (0 when nothing is there), or -1 when
    // the device failed or went away.
    virtual long Read(std::span<std::uint8_t> into) = 0;
    // Blocks the thread for at most `ms` until a read (or, with `forWrite`, a write) may make
    // progress. A stream that cannot tell returns at once.
    virtual void Await(bool forWrite, unsigned ms) = 0;
    // Drops whatever has arrived and not been read: replies that came too late for their command.
    virtual void DiscardInput() = 0;
    // Drops whatever was written and has not left yet: nothing goes out after a stop.
    virtual void DiscardOutput() = 0;
};

} // namespace kx7l
