#pragma once
// What the serial commands of the CLI share: the port they open and keep for one command, closed
// however the command ends, and Ctrl-C turned into the tool's stop request, which ends the wait
// under way at once.
#include <atomic>
#include <cstdint>
#include <string>

namespace kx7l::cli {

class tOpenSerialPort
{
public:
    // Opens `path` at `baudRate`; on failure prints "串口打开失败!" and the reason on stderr.
    tOpenSerialPort(const std::string& path, std::int32_t baudRate);
    ~tOpenSerialPort();
    tOpenSerialPort(const tOpenSerialPort&) = delete;
    tOpenSerialPort& operator=(const tOpenSerialPort&) = delete;

    bool IsOpen() const { return m_handle > 0; }
    std::int32_t Handle() const { return m_handle; }

private:
    std::int32_t m_handle = -1;
};

// While it lives, SIGINT requests the stop (common/stop_request.h) instead of ending the process;
// a second SIGINT ends it the usual way.
class tStopOnInterrupt
{
public:
    tStopOnInterrupt();
    ~tStopOnInterrupt();
    tStopOnInterrupt(const tStopOnInterrupt&) = delete;
    tStopOnInterrupt& operator=(const tStopOnInterrupt&) = delete;
};

} // namespace kx7l::cli
