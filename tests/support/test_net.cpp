#include "support/test_net.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7l::test {
namespace {

// Ports from here up to the kernel's ephemeral range (32768), where a listening port could meet a
// client socket's port; below it lie the module's own ports (22222, 22223, 22225).
constexpr int kFirstPort = 24200;
constexpr int kBlockCount = (32768 - kFirstPort) / tTestNet::kPortsPerBlock;

std::string ClaimsFolder()
{
    if (const char* dir = std::getenv("KX7L_TEST_CLAIMS_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kx7l-test-claims-" +
           std::to_string(::getuid());
}

std::size_t NameHash()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : std::to_string(::getpid());
    return std::hash<std::string>{}(name);
}

// An open descriptor holding the lock of `block`'s file, or -1 when another process holds it.
int TryLock(const std::string& folder, int block)
{
    const std::string path = folder + "/block-" + std::to_string(block);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

tTestNet::tTestNet()
{
    const std::string folder = ClaimsFolder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + folder + ": " + std::strerror(errno));
    const int start = static_cast<int>(NameHash() % kBlockCount);
    for (int i = 0; i < kBlockCount; ++i)
    {
        const int block = (start + i) % kBlockCount;
        m_lockFd = TryLock(folder, block);
        if (m_lockFd >= 0)
        {
            m_block = block;
            return;
        }
    }
    throw std::runtime_error("no free loopback block in " + folder);
}

tTestNet::~tTestNet()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::string tTestNet::Segment() const
{
    return "127." + std::to_string(1 + m_block / 256) + "." + std::to_string(m_block % 256);
}

std::string tTestNet::Address(int host) const
{
    if (host < 1 || host > 254)
        throw std::out_of_range("host " + std::to_string(host) + " is not 1 to 254");
    return Segment() + "." + std::to_string(host);
}

std::string tTestNet::Range() const { return Segment() + ".0/24"; }

std::uint16_t tTestNet::Port(int index) const
{
    if (index < 0 || index >= kPortsPerBlock)
        throw std::out_of_range("port index " + std::to_string(index) + " is outside the block");
    return static_cast<std::uint16_t>(kFirstPort + m_block * kPortsPerBlock + index);
}

std::string tTestNet::PortText(int index) const { return std::to_string(Port(index)); }

} // namespace kx7l::test
