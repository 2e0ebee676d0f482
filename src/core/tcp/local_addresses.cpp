/*
 * Turns the system's interface list into the IPv4 addresses the search walks: GetLocalAddresses
 * copies each getifaddrs entry into a tInterfaceAddress, and SelectLocalAddresses filters them in
 * list order.
 */
#include "local_addresses.h"

#include "common/dialog_seam.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace kx7l {

std::vector<std::uint32_t> SelectLocalAddresses(const std::vector<tInterfaceAddress>& interfaces)
{
    std::vector<std::uint32_t> out;
    for (const tInterfaceAddress& entry : interfaces)
    {
        // Skips interfaces that are down or loopback, and entries whose ulIPv4 is empty because
        // they are not IPv4.
        if (!entry.bUp || entry.bLoopback || !entry.ulIPv4)
            continue;
        out.push_back(*entry.ulIPv4);
        // The address is pushed before this check, so the hundredth is kept before the box shows
        // and the loop stops.
        if (out.size() == kMaxLocalAddresses)
        {
            ShowSystemInfo("您电脑上的网卡太多了吧？我们最多只处理100个！");
            break;
        }
    }
    return out;
}

std::vector<std::uint32_t> GetLocalAddresses()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::vector<tInterfaceAddress> interfaces;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next)
    {
        tInterfaceAddress entry;
        entry.bUp = (it->ifa_flags & IFF_UP) != 0;
        entry.bLoopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET)
            entry.ulIPv4 = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        interfaces.push_back(entry);
    }
    ::freeifaddrs(list);
    return SelectLocalAddresses(interfaces);
}

} // namespace kx7l
