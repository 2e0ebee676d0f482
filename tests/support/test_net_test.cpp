// The loopback blocks that keep test cases apart.
#include "support/test_net.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <set>

namespace kx7l::test {
namespace {

TEST(TestNet, BlocksHeldAtOnceNeverShareAnAddressOrAPort)
{
    std::vector<std::unique_ptr<tTestNet>> held;
    std::set<std::string> segments;
    std::set<std::uint16_t> ports;
    for (int i = 0; i < 20; ++i)
    {
        held.push_back(std::make_unique<tTestNet>());
        EXPECT_TRUE(segments.insert(held.back()->Segment()).second) << held.back()->Segment();
        for (int p = 0; p < tTestNet::kPortsPerBlock; ++p)
            EXPECT_TRUE(ports.insert(held.back()->Port(p)).second) << held.back()->Port(p);
        EXPECT_NE(held.back()->Segment(), "127.0.0"); // test-net: allowed (the one segment never given)
    }
}

TEST(TestNet, ABlockIsFreeAgainOnceItsHolderLetsGo)
{
    std::optional<tTestNet> first(std::in_place);
    const int block = first->Block();
    first.reset();
    // The same test name starts its search at the same place, so the block comes back.
    tTestNet second;
    EXPECT_EQ(second.Block(), block);
}

TEST(TestNet, AddressesAndPortsStayInsideTheBlock)
{
    tTestNet net;
    EXPECT_EQ(net.Address(1), net.Segment() + ".1");
    EXPECT_EQ(net.Range(), net.Segment() + ".0/24");
    const auto numbers = net.SegmentNumbers();
    EXPECT_EQ(numbers[0] + "." + numbers[1] + "." + numbers[2], net.Segment());
    const std::uint32_t value = net.Value(7);
    EXPECT_EQ(std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
                  std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF),
              net.Address(7));
    EXPECT_THROW(net.Value(0), std::out_of_range);
    EXPECT_THROW(net.Address(0), std::out_of_range);
    EXPECT_THROW(net.Address(255), std::out_of_range);
    EXPECT_THROW(net.Port(tTestNet::kPortsPerBlock), std::out_of_range);
    EXPECT_LT(net.Port(tTestNet::kPortsPerBlock - 1), 32768);
}

// Claims made in a folder of the test's own, so nothing else running can hold a block of it.
class TestNetClaims : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* was = std::getenv("KX7L_TEST_CLAIMS_DIR"))
            m_before = was;
        ::setenv("KX7L_TEST_CLAIMS_DIR", m_folder.Root().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_before)
            ::setenv("KX7L_TEST_CLAIMS_DIR", m_before->c_str(), 1);
        else
            ::unsetenv("KX7L_TEST_CLAIMS_DIR");
    }

    // An open descriptor holding block `block`'s lock, or -1 when someone else holds it.
    int Lock(int block) const
    {
        const int fd =
            ::open(m_folder.Path("block-" + std::to_string(block)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    tTempFolder m_folder{"kx7l-claims"};
    std::optional<std::string> m_before;
};

TEST_F(TestNetClaims, AWiderClaimIsOneAlignedRangeWhoseBlocksAreAllHeld)
{
    for (const int segments : {2, 4})
    {
        SCOPED_TRACE(segments);
        tTestNet wide(segments);
        const int prefix = segments == 4 ? 22 : 23;
        EXPECT_EQ(wide.Range(), wide.Segment() + ".0/" + std::to_string(prefix));
        // The segments follow each other inside one /23 or /22: the first one's third number is a
        // multiple of their count.
        const std::string first = wide.Segment();
        const int third = std::stoi(first.substr(first.rfind('.') + 1));
        EXPECT_EQ(third % segments, 0) << first;
        for (int i = 1; i < segments; ++i)
            EXPECT_EQ(wide.Segment(i), first.substr(0, first.rfind('.') + 1) + std::to_string(third + i));
        EXPECT_THROW(wide.Segment(segments), std::out_of_range);
        EXPECT_EQ(wide.Ports(), segments * tTestNet::kPortsPerBlock);
        EXPECT_EQ(wide.Port(wide.Ports() - 1), wide.Port(0) + wide.Ports() - 1);
        EXPECT_THROW(wide.Port(wide.Ports()), std::out_of_range);
        for (int block = wide.Block(); block < wide.Block() + segments; ++block)
            EXPECT_EQ(Lock(block), -1) << "block " << block << " is not held";
    }
    EXPECT_THROW(tTestNet(3), std::invalid_argument);
}

TEST_F(TestNetClaims, ARunWithOneBlockTakenIsPassedOverAndLeftAsItWas)
{
    int run = -1;
    {
        tTestNet wide(4);
        run = wide.Block();
    }
    // Another test holds the third block of the run this test name starts with.
    const int held = Lock(run + 2);
    ASSERT_GE(held, 0);
    {
        tTestNet wide(4);
        EXPECT_NE(wide.Block(), run);
        EXPECT_EQ(wide.Block() % 4, 0);
        // The blocks it took of the passed-over run before meeting the held one were let go.
        for (const int block : {run, run + 1})
        {
            const int fd = Lock(block);
            EXPECT_GE(fd, 0) << "block " << block << " is still held";
            if (fd >= 0)
                ::close(fd);
        }
    }
    ::close(held);
}

} // namespace
} // namespace kx7l::test
