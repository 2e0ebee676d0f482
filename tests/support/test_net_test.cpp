// The loopback blocks that keep test cases apart.
#include "support/test_net.h"

#include <gtest/gtest.h>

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
        EXPECT_NE(held.back()->Segment(), "127.0.0");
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
    EXPECT_THROW(net.Address(0), std::out_of_range);
    EXPECT_THROW(net.Address(255), std::out_of_range);
    EXPECT_THROW(net.Port(tTestNet::kPortsPerBlock), std::out_of_range);
    EXPECT_LT(net.Port(tTestNet::kPortsPerBlock - 1), 32768);
}

} // namespace
} // namespace kx7l::test
