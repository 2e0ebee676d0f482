#pragma once
// The serial ports of this machine that the serial page offers: devices that exist, are serial
// lines and can be had now. A port that another program holds is left out, and is never opened
// to find that out when the holder can be seen. Opening a port applies the same rule.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kx7l {

// The serial page lists at most this many names.
inline constexpr std::size_t kMaxListedPorts = 255;

// The device paths under /dev that may be serial lines: ttyS*, ttyUSB*, ttyACM*, ttyAMA*, rfcomm*.
std::vector<std::string> SerialDeviceCandidates();

// The candidates that are free serial lines, in ascending order (numbers compared as numbers:
// ttyS2 before ttyS10), at most kMaxListedPorts of them. A candidate is left out when it does not
// exist, is not a terminal, has no hardware behind it, or another program holds it: an open file
// of any process we can see, a live UUCP lock file, exclusive mode (TIOCEXCL) or an flock.
std::vector<std::string> ListSerialPorts(const std::vector<std::string>& candidates);
inline std::vector<std::string> ListSerialPorts() { return ListSerialPorts(SerialDeviceCandidates()); }

// Orders device paths as the list shows them.
bool SerialPortNameLess(const std::string& a, const std::string& b);

// A process that holds a serial device.
struct tPortHolder
{
    long lPid = 0;
    std::string sName; // its command name, as /proc/PID/comm gives it
};

// The process that holds the device at `path`, when one can be seen: a process with the device
// open, as far as /proc shows, or the live owner of a UUCP lock file. The other end of a
// pseudo-terminal (a process that has its master open, such as a virtual module) is its peer,
// not a holder. This process counts only with `countSelf`.
std::optional<tPortHolder> FindPortHolder(const std::string& path, bool countSelf);

// "已被 NAME（PID n）占用", for the message of a port that could not be had.
std::string PortHolderText(const tPortHolder& holder);

// True when a process (this one included) has the device at `path` open, as far as /proc shows;
// the other end of a pseudo-terminal does not count.
bool DeviceOpenElsewhere(const std::string& path);

} // namespace kx7l
