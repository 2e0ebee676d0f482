// The termios side of the ISP library and the port list, on real pseudo-terminals: the line
// settings and exclusive access of an opened port, what closing gives back, the names a port may
// be given, and which ports "刷  新" lists.
#include "serial/isp.h"
#include "serial/port_list.h"
#include "serial/termios_port.h"

#include "pty_pair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace kx7l {
namespace {

using test::tPortHoldingChild;
using test::tPtyPair;
using namespace std::chrono_literals;

// Whether the slave is in exclusive mode, seen from a second open (refused for a normal user,
// allowed for a privileged one, who can then ask the flag).
bool OpenedExclusively(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    ::close(fd);
    return exclusive != 0;
}

std::vector<std::uint8_t> ReadMaster(int master, std::size_t count)
{
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (got.size() < count && std::chrono::steady_clock::now() < end)
    {
        std::uint8_t b[256];
        const ssize_t n = ::read(master, b, sizeof b);
        if (n > 0)
            got.insert(got.end(), b, b + n);
        else
            std::this_thread::sleep_for(1ms);
    }
    return got;
}

TEST(TermiosPort, OpenSetsRaw8N1TheBaudRateAndExclusiveAccessAndCloseGivesThemBack)
{
    for (const std::int32_t baud : {115200, 9600})
    {
        SCOPED_TRACE(baud);
        tPtyPair pty;
        ASSERT_TRUE(pty.Valid());
        const std::int32_t port = ISP_COM_Open(pty.SlavePath().c_str(), baud);
        ASSERT_GE(port, 1) << IspLastOpenError();

        termios t{};
        ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0); // the master sees the slave's settings
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_NE(t.c_cflag & (CLOCAL | CREAD), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(::cfgetospeed(&t), baud == 115200 ? B115200 : B9600);
        EXPECT_TRUE(OpenedExclusively(pty.SlavePath()));
        // A second open by this library is refused too.
        EXPECT_LT(ISP_COM_Open(pty.SlavePath().c_str(), baud), 1);

        // Every byte value passes untouched both ways (no CR/LF mapping, no flow control bytes).
        std::vector<std::uint8_t> all(256);
        for (int i = 0; i < 256; ++i)
            all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        std::vector<std::uint8_t> back(all.rbegin(), all.rend());
        back.push_back(0x10);
        back.push_back(0x03);
        std::vector<std::uint8_t> receive(kIspReceiveBufferSize, 0);
        std::thread answer([&] {
            EXPECT_EQ(ReadMaster(pty.Master(), all.size()), all);
            EXPECT_EQ(::write(pty.Master(), back.data(), back.size()), static_cast<ssize_t>(back.size()));
        });
        const std::int32_t n = ISP_SendAndRead(port, 256, all.data(), receive.data(), 1000);
        answer.join();
        ASSERT_EQ(n, static_cast<std::int32_t>(back.size()));
        EXPECT_TRUE(std::equal(back.begin(), back.end(), receive.begin()));

        EXPECT_EQ(ISP_COM_Close(port), 0);
        EXPECT_FALSE(OpenedExclusively(pty.SlavePath()));
        ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
        EXPECT_NE(t.c_lflag & ICANON, 0u); // the settings it found are back
        const std::int32_t again = ISP_COM_Open(pty.SlavePath().c_str(), baud);
        EXPECT_GE(again, 1) << IspLastOpenError();
        ISP_COM_Close(again);
    }
}

TEST(TermiosPort, APortAnotherProgramHasLockedOrAnOddBaudRateIsNotOpened)
{
    tPtyPair pty;
    ASSERT_TRUE(pty.Valid());
    // Another holder's flock on the device.
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const tSerialOpenResult busy = OpenSerialPort(pty.SlavePath(), 115200);
    EXPECT_FALSE(busy.stream);
    EXPECT_EQ(busy.eError, tSerialOpenError::Busy);
    // Another holder's exclusive mode (a privileged opener would get past it; we still refuse).
    ::flock(holder, LOCK_UN);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    EXPECT_EQ(OpenSerialPort(pty.SlavePath(), 115200).eError, tSerialOpenError::Busy);
    ::ioctl(holder, TIOCNXCL);
    ::close(holder);

    EXPECT_EQ(OpenSerialPort(pty.SlavePath(), 12345).eError, tSerialOpenError::BadBaudRate);
    EXPECT_EQ(OpenSerialPort("/dev/null", 9600).eError, tSerialOpenError::NotSerial);
    EXPECT_EQ(OpenSerialPort("/dev/kx7l-none", 9600).eError, tSerialOpenError::NoSuchDevice);
    EXPECT_TRUE(OpenSerialPort(pty.SlavePath(), 9600).stream);
}

TEST(TermiosPort, APortAnotherProgramHasOpenWithoutALockIsRefusedNamingItButTheOtherEndIsNoHolder)
{
    struct tCase
    {
        const char* pName;
        bool bPeer; // the child holds the terminal's master too: it is the other end
        bool bOpens;
    };
    for (const tCase& c : {tCase{"held by another program", false, false}, tCase{"held by the other end", true, true}})
    {
        SCOPED_TRACE(c.pName);
        tPtyPair pty;
        ASSERT_TRUE(pty.Valid());
        tPortHoldingChild child(pty.SlavePath(), c.bPeer ? pty.Master() : -1);
        ASSERT_TRUE(child.Running());

        tSerialOpenResult opened = OpenSerialPort(pty.SlavePath(), 115200);
        EXPECT_EQ(opened.stream != nullptr, c.bOpens) << opened.sDetail;
        opened.stream.reset(); // the library's open below must not meet this one
        const std::int32_t port = ISP_COM_Open(pty.SlavePath().c_str(), 115200);
        EXPECT_EQ(port >= 1, c.bOpens) << IspLastOpenError();
        if (c.bOpens)
        {
            EXPECT_FALSE(opened.holder);
            EXPECT_FALSE(IspLastOpenHolder());
            ISP_COM_Close(port);
            continue;
        }
        EXPECT_EQ(opened.eError, tSerialOpenError::Busy);
        ASSERT_TRUE(opened.holder);
        EXPECT_EQ(opened.holder->lPid, child.Pid());
        EXPECT_EQ(opened.holder->sName, "sleep");
        const std::string named = "已被 sleep（PID " + std::to_string(child.Pid()) + "）占用";
        EXPECT_EQ(PortHolderText(*opened.holder), named);
        EXPECT_EQ(opened.sDetail, pty.SlavePath() + ": " + named);
        ASSERT_TRUE(IspLastOpenHolder());
        EXPECT_EQ(IspLastOpenHolder()->lPid, child.Pid());
        EXPECT_EQ(IspLastOpenError(), opened.sDetail);
        // Nothing of the line was touched to find that out.
        termios t{};
        ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
        EXPECT_NE(t.c_lflag & ICANON, 0u);
    }
}

TEST(TermiosPort, PortNamesMapToDevicePaths)
{
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},          {"COM255", "/dev/ttyS254"},   {"//./COM10", "/dev/ttyS9"},
        {"\\\\.\\COM12", "/dev/ttyS11"}, {"/dev/pts/7", "/dev/pts/7"}, {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", "/dev/COM0"},           {"COM256", "/dev/COM256"},    {"COM01", "/dev/COM01"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(SerialDevicePath(name).value_or("(none)"), path) << name;
    EXPECT_FALSE(SerialDevicePath("").has_value());
    EXPECT_FALSE(SerialDevicePath("//./nothing").has_value());
}

TEST(PortList, ListsFreeSerialLinesInOrderAndLeavesOutHeldOnesWithoutOpeningThem)
{
    tPtyPair free1, free2, held, ours;
    ASSERT_TRUE(free1.Valid() && free2.Valid() && held.Valid() && ours.Valid());
    tPortHoldingChild holder(held.SlavePath());
    ASSERT_TRUE(holder.Running());
    // The child opens the device at once; give it the moment it needs.
    for (int i = 0; i < 200 && !DeviceOpenElsewhere(held.SlavePath()); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(DeviceOpenElsewhere(held.SlavePath()));
    EXPECT_FALSE(DeviceOpenElsewhere(free1.SlavePath()));
    // A port this tool has open counts as held too.
    const std::int32_t port = ISP_COM_Open(ours.SlavePath().c_str(), 115200);
    ASSERT_GE(port, 1);

    // Every open of the held device or of a free one is seen.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const int heldWatch = ::inotify_add_watch(watch, held.SlavePath().c_str(), IN_OPEN);
    const int freeWatch = ::inotify_add_watch(watch, free1.SlavePath().c_str(), IN_OPEN);
    ASSERT_GE(heldWatch, 0);
    ASSERT_GE(freeWatch, 0);

    const std::vector<std::string> listed = ListSerialPorts(
        {free2.SlavePath(), held.SlavePath(), "/dev/kx7l-none", "/dev/null", ours.SlavePath(), free1.SlavePath()});
    std::vector<std::string> expected = {free1.SlavePath(), free2.SlavePath()};
    std::sort(expected.begin(), expected.end(), SerialPortNameLess);
    EXPECT_EQ(listed, expected);
    ISP_COM_Close(port);

    int heldOpens = 0, freeOpens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + n;
             at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        {
            const int wd = reinterpret_cast<inotify_event*>(at)->wd;
            heldOpens += wd == heldWatch;
            freeOpens += wd == freeWatch;
        }
    ::close(watch);
    EXPECT_EQ(heldOpens, 0); // the held port was never opened to find out
    EXPECT_GE(freeOpens, 1); // while a free one was looked at
}

TEST(PortList, NamesSortAsTheirNumbersDo)
{
    std::vector<std::string> names = {"/dev/ttyUSB0", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyACM1", "/dev/ttyS0"};
    std::sort(names.begin(), names.end(), SerialPortNameLess);
    EXPECT_EQ(names,
              (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0"}));
    for (const std::string& candidate : SerialDeviceCandidates())
        EXPECT_TRUE(candidate.starts_with("/dev/tty") || candidate.starts_with("/dev/rfcomm")) << candidate;
}

} // namespace
} // namespace kx7l
