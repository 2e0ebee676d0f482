/*
 * Lists the machine's IPv4 addresses that are up through getifaddrs, turning each into a
 * tNetworkInterface with its address and broadcast in host order; FindNetworkInterface scans that
 * fresh list by name and takes the first match.
 */
#include "network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace kx7l {

std::vector<tNetworkInterface> ListNetworkInterfaces()
{
    std::vector<tNetworkInterface> found;
    ifaddrs* list = nullptr;
    // A failed getifaddrs gives an empty list, the same as a machine with no adapter up.
    if (::getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        tNetworkInterface adapter;
        adapter.sName = entry->ifa_name;
        adapter.uiAddress = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        adapter.bLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // Loopback has no broadcast address of its own; its net's directed broadcast reaches every
        // socket bound to that address on this machine and nothing else. Other adapters give theirs.
        const std::uint32_t mask =
            entry->ifa_netmask ? ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr)
                               : 0xFFFFFFFFu;
        adapter.uiBroadcast = adapter.uiAddress | ~mask;
        // A broadcast-capable adapter that reports its own broadcast address overrides the
        // computed one.
        if ((entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr)
            adapter.uiBroadcast = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr);
        found.push_back(adapter);
    }
    ::freeifaddrs(list);
    return found;
}

std::optional<tNetworkInterface> FindNetworkInterface(const std::string& name)
{
    // Adapters are listed afresh on each call, so one that went down since the page was filled is
    // not found.
    for (const tNetworkInterface& adapter : ListNetworkInterfaces())
        if (adapter.sName == name)
            return adapter;
    return std::nullopt;
}

} // namespace kx7l
