#pragma once
// What the serial commands of the CLI share: the port they open and keep for one command, closed
// however the command ends, and a stop flag that Ctrl-C sets so the current step can finish.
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

// Set by SIGINT while a serial command runs (the handler is installed for the command's life).
class tStopOnInterrupt
{
public:
    tStopOnInterrupt();
    ~tStopOnInterrupt();
    tStopOnInterrupt(const tStopOnInterrupt&) = delete;
    tStopOnInterrupt& operator=(const tStopOnInterrupt&) = delete;

    static bool Requested();
};

} // namespace kx7l::cli
