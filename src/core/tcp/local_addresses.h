#pragma once
// The PC's own IPv4 addresses, whose /24 segments the default TCP search walks.
#include <cstdint>
#include <optional>
#include <vector>

namespace kx7l {

inline constexpr std::size_t kMaxLocalAddresses = 100;

// One entry of the system's interface list, reduced to what the choice needs.
struct tInterfaceAddress
{
    bool bUp = false;
    bool bLoopback = false;
    std::optional<std::uint32_t> ulIPv4; // empty for other families
};

// The IPv4 addresses of interfaces that are up and not loopback, in list order. Taking the
// hundredth shows "您电脑上的网卡太多了吧？我们最多只处理100个！" and takes no more.
std::vector<std::uint32_t> SelectLocalAddresses(const std::vector<tInterfaceAddress>& interfaces);

// The machine's addresses (getifaddrs, in the system's interface order, which is stable); empty
// when the list cannot be had. Never used by the tests: they hand the search their own list.
std::vector<std::uint32_t> GetLocalAddresses();

} // namespace kx7l
