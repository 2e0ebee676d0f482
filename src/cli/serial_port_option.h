#pragma once
// What the serial commands of the CLI share: the port they open and keep for one command, closed
// however the command ends.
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

} // namespace kx7l::cli
