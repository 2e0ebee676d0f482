#pragma once
// The serial ports of this machine that the serial page offers: devices that exist, are serial
// lines and can be had now. A port that another program holds is left out, and is never opened
// to find that out when the holder can be seen.
#include <cstddef>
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

// True when a process (this one included) has the device at `path` open, as far as /proc shows.
bool DeviceOpenElsewhere(const std::string& path);

} // namespace kx7l
