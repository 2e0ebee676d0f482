/*
 * Opens a serial device for the ISP library and wraps it in a non-blocking stream. OpenSerialPort
 * first resolves the name through SerialDevicePath (ComNumber for Windows COM names) and the rate
 * through SpeedOf. It then opens the device and refuses it unless it is a terminal that no other
 * program holds, whether open, exclusive or locked by flock. Only after that does it switch the
 * line to raw 8N1 and mark it exclusive. tTermiosStream owns the descriptor and the settings found
 * at open, and its destructor undoes them before closing.
 */
#include "termios_port.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kx7l {
namespace {

struct tBaud
{
    std::uint32_t uiRate;
    speed_t speed;
};

// Only these rates open; any other, such as 14400, makes SpeedOf return nothing and the open fail
// with BadBaudRate.
constexpr tBaud kBaudRates[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> SpeedOf(std::uint32_t rate)
{
    for (const tBaud& b : kBaudRates)
        if (b.uiRate == rate)
            return b.speed;
    return std::nullopt;
}

// "COM" followed by 1 to 255, after an optional "//./" or "\\.\" prefix: the number.
std::optional<unsigned> ComNumber(std::string_view name)
{
    // At most one prefix comes off: "\\.\COM3" becomes "COM3".
    for (std::string_view prefix : {std::string_view("//./"), std::string_view("\\\\.\\")})
        if (name.starts_with(prefix))
            name.remove_prefix(prefix.size());
    // Four to six characters leave one to three digits after "COM".
    if (name.size() < 4 || name.size() > 6 || !name.starts_with("COM"))
        return std::nullopt;
    const std::string_view digits = name.substr(3);
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A leading zero ("COM01") or any character after the digits is refused, so each port number
    // has a single spelling.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits[0] == '0' || n < 1 || n > 255)
        return std::nullopt;
    return n;
}

class tTermiosStream final : public tSerialStream
{
public:
    tTermiosStream(int fd, const termios& saved) : m_fd(fd), m_saved(saved) {}
    // The line is flushed and restored while the descriptor is still open; closing it then also
    // drops the flock.
    ~tTermiosStream() override
    {
        // Bytes still queued for the module are dropped rather than waited for: closing never hangs.
        ::tcflush(m_fd, TCIOFLUSH);
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    tTermiosStream(const tTermiosStream&) = delete;
    tTermiosStream& operator=(const tTermiosStream&) = delete;

    long Write(std::span<const std::uint8_t> bytes) override
    {
        for (;;)
        {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n >= 0)
                return static_cast<long>(n);
            if (errno == EINTR)
                continue;
            // A full output buffer is not an error: 0 tells the caller to Await and try again.
            // EINTR is retried at once.
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

    long Read(std::span<std::uint8_t> into) override
    {
        for (;;)
        {
            const ssize_t n = ::read(m_fd, into.data(), into.size());
            if (n > 0)
                return static_cast<long>(n);
            if (n == 0)
                return -1; // hung up: the other end has gone
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

    void Await(bool forWrite, unsigned ms) override
    {
        // The poll result is not looked at: a timeout, signal or error just returns, and the
        // caller learns what changed from its next Read or Write.
        pollfd p{m_fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        ::poll(&p, 1, static_cast<int>(ms));
    }

    void DiscardInput() override { ::tcflush(m_fd, TCIFLUSH); }
    void DiscardOutput() override { ::tcflush(m_fd, TCOFLUSH); }

private:
    int m_fd;
    termios m_saved;
};

tSerialOpenResult Failure(tSerialOpenError error, const std::string& path, int err)
{
    tSerialOpenResult result;
    result.eError = error;
    result.sDetail = path + ": " + std::strerror(err);
    return result;
}

} // namespace

std::optional<std::string> SerialDevicePath(std::string_view portName)
{
    if (portName.empty())
        return std::nullopt;
    // "COM1" maps to /dev/ttyS0, so "COM255" maps to /dev/ttyS254.
    if (const auto com = ComNumber(portName))
        return "/dev/ttyS" + std::to_string(*com - 1);
    // A device-namespace name that is not a valid COM name, such as "//./COM0" or "\\.\LPT1", has
    // no device here.
    if (portName.starts_with("//") || portName.starts_with("\\\\"))
        return std::nullopt;
    // "/dev/ttyUSB0" or "./pty" is used as it is, while "ttyUSB0" becomes "/dev/ttyUSB0".
    if (portName.find('/') != std::string_view::npos)
        return std::string(portName);
    return "/dev/" + std::string(portName);
}

bool IsSupportedBaudRate(std::uint32_t baudRate) { return SpeedOf(baudRate).has_value(); }

tSerialOpenResult OpenSerialPort(std::string_view portName, std::uint32_t baudRate)
{
    const auto path = SerialDevicePath(portName);
    if (!path)
        return Failure(tSerialOpenError::NoSuchDevice, std::string(portName), ENOENT);
    const auto speed = SpeedOf(baudRate);
    if (!speed)
        return Failure(tSerialOpenError::BadBaudRate, *path, EINVAL);

    // O_NONBLOCK: the open does not wait for a carrier; O_NOCTTY: the port never becomes our
    // controlling terminal.
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int err = errno;
        // Errors not named here fall back to NoSuchDevice.
        const tSerialOpenError error = err == ENOENT || err == ENXIO || err == ENODEV ? tSerialOpenError::NoSuchDevice
                                       : err == EACCES || err == EPERM                ? tSerialOpenError::AccessDenied
                                       : err == EBUSY                                 ? tSerialOpenError::Busy
                                                                                      : tSerialOpenError::NoSuchDevice;
        return Failure(error, *path, err);
    }
    // Every failure after the open must close the descriptor; once flock has succeeded, closing
    // also releases the lock.
    auto fail = [&](tSerialOpenError error, int err) {
        ::close(fd);
        return Failure(error, *path, err);
    };
    if (!::isatty(fd))
        return fail(tSerialOpenError::NotSerial, ENOTTY);
    // A program that has the port open without a lock would take the module's replies. (Opening
    // beside it changed nothing on the line: the port was open already.) This process's own opens
    // are caught by the flock below.
    if (auto holder = FindPortHolder(*path, /*countSelf=*/false))
    {
        ::close(fd);
        tSerialOpenResult result;
        result.eError = tSerialOpenError::Busy;
        result.sDetail = *path + ": " + PortHolderText(*holder);
        // The holder goes back with the result so the caller can name the program.
        result.holder = std::move(holder);
        return result;
    }
    // A privileged process gets past another program's TIOCEXCL; it still must not take the port.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return fail(tSerialOpenError::Busy, EBUSY);
    // A lock held through another open of the device reports EWOULDBLOCK, which is passed on as
    // EBUSY.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(tSerialOpenError::Busy, errno == EWOULDBLOCK ? EBUSY : errno);

    termios saved{};
    if (::tcgetattr(fd, &saved) != 0)
        return fail(tSerialOpenError::NotSerial, errno);
    termios raw = saved;
    ::cfmakeraw(&raw);
    // Clearing CSIZE, PARENB, CSTOPB and CRTSCTS and setting CS8 gives 8 data bits, no parity, one
    // stop bit and no hardware flow control. CLOCAL ignores the modem lines, and CREAD enables the
    // receiver.
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    // With software flow control off, XON and XOFF bytes inside a frame pass through as data.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN 1 a non-blocking read without data fails with EAGAIN, so a read of 0 bytes can
    // only mean that the line hung up.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::cfsetispeed(&raw, *speed) != 0 || ::cfsetospeed(&raw, *speed) != 0 || ::tcsetattr(fd, TCSANOW, &raw) != 0)
        return fail(tSerialOpenError::SettingFailed, errno);
    // The port is marked exclusive last, and then both queues are flushed so nothing from before
    // the new settings remains.
    if (::ioctl(fd, TIOCEXCL) != 0)
    {
        // No stream exists yet to put the settings back, so this is done here, before closing.
        const int err = errno;
        ::tcsetattr(fd, TCSANOW, &saved);
        return fail(tSerialOpenError::SettingFailed, err);
    }
    ::tcflush(fd, TCIOFLUSH);

    tSerialOpenResult result;
    // The stream now owns fd and the saved settings; on success sDetail is just the path.
    result.stream = std::make_unique<tTermiosStream>(fd, saved);
    result.sDetail = *path;
    return result;
}

} // namespace kx7l
