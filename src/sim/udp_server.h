#pragma once
// The virtual modules' UDP side: one socket on the UDP port (22223 by default) shared by every
// module of the process. A search request is answered by each module it is meant for, one reply
// each, sent to the request's source address and port; a module whose ucEnableFlag has the
// "UDP setting disabled" bit stays silent. The 2-byte datagrams the tool sends after each reply
// are ignored. A write packet is applied by every module it is meant for (mode 2, or mode 1 with
// the module's MAC) to the module's one record, which the TCP side reads too; nothing is sent back.
//
// Bound to a loopback address, the modules also listen on 127.255.255.255 (the loopback net's
// broadcast address, which only this machine's own broadcasts reach), so a tool that chooses the
// loopback adapter finds them with a real broadcast.
//
// Replies only ever go to an address of this machine (or of the network namespace the process
// runs in): the virtual modules never send to another host.
#include "sim_events.h"
#include "sim_module_store.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kx7l::sim {

// UDP-only module number `index` (0-based among them), module number `moduleNumber` of the
// process: a record address of 127.1.x.y (nothing listens there), and a MAC of its own kind
// (02-4B-37-55-..) so it never equals a TCP module's.
tSimModule MakeUdpOnlyModule(std::size_t index, std::size_t moduleNumber, std::string_view userName,
                             std::string_view password);

class tUdpServer
{
public:
    // `bindAddress` in host order: a loopback address, or 0 (any) inside a test's own network
    // namespace so real broadcasts reach the modules.
    // Serves every module of `store`.
    tUdpServer(std::shared_ptr<tSimModuleStore> store, std::uint32_t bindAddress, std::uint16_t port,
               tEventSink events);
    ~tUdpServer();

    tUdpServer(const tUdpServer&) = delete;
    tUdpServer& operator=(const tUdpServer&) = delete;

    // Binds the port; false with the reason in `error` when it cannot.
    bool Start(std::string& error);

    // Serves until `stopFd` becomes readable.
    void Run(int stopFd);

private:
    void Handle(std::span<const std::uint8_t> datagram, std::uint32_t from, std::uint16_t fromPort);
    void StartLoopbackBroadcast();
    void Drain(int fd, std::vector<std::uint8_t>& buffer);
    bool IsLocalAddress(std::uint32_t address);

    std::shared_ptr<tSimModuleStore> m_store;
    std::span<tSimModule> m_modules;
    std::uint32_t m_bindAddress;
    std::uint16_t m_port;
    tEventSink m_events;
    int m_fd = -1;
    int m_broadcastFd = -1; // on 127.255.255.255 beside a loopback address; -1 when not
    std::map<std::uint32_t, bool> m_local;
};

} // namespace kx7l::sim
