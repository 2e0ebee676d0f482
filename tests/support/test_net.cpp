/*
 * Claims loopback blocks for a test by taking non-blocking exclusive flock locks on per-block
 * files in a shared folder. Addresses, host-order values, ranges and ports are then all worked out
 * from the first claimed block number. The constructor picks a starting run from a hash of the
 * test's name and walks aligned runs, wrapping around. It keeps the first run whose files it can
 * all lock. The open descriptors are the claim, and closing them in the destructor frees the
 * blocks.
 */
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
// (32768 - 24200) / 10 rounds down to 856 blocks, 0 to 855; the last port of block 855 is 32759.
constexpr int kBlockCount = (32768 - kFirstPort) / tTestNet::kPortsPerBlock;

std::string ClaimsFolder()
{
    if (const char* dir = std::getenv("KX7L_TEST_CLAIMS_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    const char* tmp = std::getenv("TMPDIR");
    // The user id in the name keeps different users' claims apart; an empty variable counts as
    // unset.
    return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kx7l-test-claims-" +
           std::to_string(::getuid());
}

std::size_t NameHash()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the pid stands in for the name, so the start then differs per
    // process.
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
    // LOCK_NB fails at once on a held lock instead of waiting; the descriptor is then closed so
    // nothing stays open.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

tTestNet::tTestNet(int segments) : m_segments(segments)
{
    if (segments != 1 && segments != 2 && segments != 4)
        throw std::invalid_argument("a claim is 1, 2 or 4 blocks, not " + std::to_string(segments));
    const std::string folder = ClaimsFolder();
    // EEXIST is expected whenever another process made the folder first.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + folder + ": " + std::strerror(errno));
    // Runs start at a multiple of their length, so one never straddles a 127.A boundary.
    const int runs = kBlockCount / segments;
    const int start = static_cast<int>(NameHash() % static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i)
    {
        // Parsed as ((start + i) % runs) * segments: with 4 segments, 214 runs and start 213, i =
        // 1 wraps to block 0.
        const int first = (start + i) % runs * segments;
        for (int block = first; block < first + segments; ++block)
        {
            const int fd = TryLock(folder, block);
            if (fd < 0)
                break;
            m_lockFds.push_back(fd);
        }
        if (static_cast<int>(m_lockFds.size()) == segments)
        {
            m_block = first;
            return;
        }
        // A partly locked run is let go, so its blocks stay free for other processes.
        for (const int fd : m_lockFds)
            ::close(fd);
        m_lockFds.clear();
    }
    throw std::runtime_error("no free run of " + std::to_string(segments) + " loopback blocks in " + folder);
}

tTestNet::~tTestNet()
{
    for (const int fd : m_lockFds)
        ::close(fd);
}

std::string tTestNet::Segment(int index) const
{
    if (index < 0 || index >= m_segments)
        throw std::out_of_range("segment " + std::to_string(index) + " is outside the claim");
    const int block = m_block + index;
    // Block 300 gives 127.2.44; the 1 + keeps 127.0.x out, and block 855 gives 127.4.87.
    return "127." + std::to_string(1 + block / 256) + "." + std::to_string(block % 256);
}

std::array<std::string, 3> tTestNet::SegmentNumbers() const
{
    return {"127", std::to_string(1 + m_block / 256), std::to_string(m_block % 256)};
}

std::string tTestNet::Address(int host) const
{
    if (host < 1 || host > 254)
        throw std::out_of_range("host " + std::to_string(host) + " is not 1 to 254");
    return Segment() + "." + std::to_string(host);
}

std::uint32_t tTestNet::Value(int host) const
{
    if (host < 1 || host > 254)
        throw std::out_of_range("host " + std::to_string(host) + " is not 1 to 254");
    return (127U << 24) | (static_cast<std::uint32_t>(1 + m_block / 256) << 16) |
           (static_cast<std::uint32_t>(m_block % 256) << 8) | static_cast<std::uint32_t>(host);
}

std::string tTestNet::Range() const
{
    const int prefix = m_segments == 4 ? 22 : m_segments == 2 ? 23 : 24;
    return Segment() + ".0/" + std::to_string(prefix);
}

std::uint16_t tTestNet::Port(int index) const
{
    if (index < 0 || index >= Ports())
        throw std::out_of_range("port index " + std::to_string(index) + " is outside the claim");
    // Each block's ports follow the previous block's, so a wide claim's ports are contiguous:
    // block 3, index 5 is 24235.
    return static_cast<std::uint16_t>(kFirstPort + m_block * kPortsPerBlock + index);
}

std::string tTestNet::PortText(int index) const { return std::to_string(Port(index)); }

} // namespace kx7l::test
