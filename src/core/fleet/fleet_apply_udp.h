#pragma once
// The modules of a plan found by UDP broadcast: each pending one gets one packet addressed to its
// MAC with its own record (from its search reply) and the inventory's settings, through the UDP
// write every writer uses (and its journal line). Nothing answers a packet, so a second search
// reads them back: a module is verified when it answers with every written field as sent.
#include "fleet_apply.h"
#include "udp/udp_write.h"

#include <vector>

namespace kx7l {

struct tUdpApply
{
    std::vector<std::size_t> modules;    // plan indexes written
    std::vector<tConfigParameters> sent; // what each received
    std::vector<int> scopes;
};

// Sends the packets for the pending UDP modules of `plan` whose index `wanted` accepts (one adapter's
// modules at a time); modules with a problem are not sent anything.
tUdpApply SendUdpChanges(const tUdpSend& send, const tInventory& inventory, const tFleetPlan& plan,
                         const std::function<bool(std::size_t)>& wanted);

// The results of `sentOut` against the records a later search found (`found`, by MAC).
std::vector<tApplyResult> CheckUdpChanges(const tFleetPlan& plan, const tUdpApply& sentOut,
                                          const std::vector<tModuleInfo>& found);

} // namespace kx7l
