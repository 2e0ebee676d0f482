#pragma once
// A serial device of this machine opened for the ISP library: raw 8N1 at the chosen baud rate,
// non-blocking, with exclusive access (TIOCEXCL and an flock), so no second program can open it
// while we talk to a module. A port that another program already holds, even without a lock, is
// not opened: that program would take the module's replies. Closing puts back the line settings it found and gives up
// the exclusivity, so whoever opens the device next gets it as before.
#include "port_list.h"
#include "serial_stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kx7l {

// Where a port name points: a path is taken as it is; a bare name ("ttyUSB0") is looked for in
// /dev; the Windows names "COM1" … "COM255" (also "//./COMn" and "\\.\COMn") stand for the PC's
// own UARTs /dev/ttyS0 … /dev/ttyS254. Nothing for an empty name or a COM number out of range.
std::optional<std::string> SerialDevicePath(std::string_view portName);

// The baud rates a port opens at.
bool IsSupportedBaudRate(std::uint32_t baudRate);

enum class tSerialOpenError
{
    None,
    NoSuchDevice,  // the name leads to nothing
    AccessDenied,  // no permission to open it
    Busy,          // another program holds it (exclusively, locked, or open as /proc shows)
    NotSerial,     // it is not a terminal device
    BadBaudRate,   // the rate is not one the device takes
    SettingFailed, // the line settings were refused
};

struct tSerialOpenResult
{
    std::unique_ptr<tSerialStream> stream; // set on success
    tSerialOpenError eError = tSerialOpenError::None;
    std::string sDetail;               // the device path and the system's own text, for logs
    std::optional<tPortHolder> holder; // the program that holds the port, when that is why
};

tSerialOpenResult OpenSerialPort(std::string_view portName, std::uint32_t baudRate);

} // namespace kx7l
