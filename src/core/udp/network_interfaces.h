#pragma once
// The PC's IPv4 network adapters for the UDP page's "网卡：" choice. On a PC with several adapters
// a broadcast to 255.255.255.255 leaves by one of them only; choosing an adapter sends the search
// and the writes to that adapter's own broadcast address from a socket bound to its address.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx7l {

struct tNetworkInterface
{
    std::string sName;             // "eth0", "lo"
    std::uint32_t uiAddress = 0;   // host order, first dotted number in the top byte
    std::uint32_t uiBroadcast = 0; // the adapter's broadcast address (127.255.255.255 for loopback)
    bool bLoopback = false;
};

// Every IPv4 address of an adapter that is up, in the system's order (an adapter with two
// addresses is listed twice).
std::vector<tNetworkInterface> ListNetworkInterfaces();

// The first address of the adapter called `name`; nothing when there is none that is up.
std::optional<tNetworkInterface> FindNetworkInterface(const std::string& name);

} // namespace kx7l
