#include "parameter_apply.h"

#include <cstddef>
#include <cstring>

namespace kx7l::sim {
namespace {

// The network settings are one run of bytes: ucFlags, ulStaticIP, ulGatewayIP, ulSubnetMask.
constexpr std::size_t kNetworkBegin = offsetof(tConfigParameters, ucFlags);
constexpr std::size_t kNetworkEnd = offsetof(tConfigParameters, ulSubnetMask) + sizeof(tLe32);
static_assert(kNetworkBegin == 3 && kNetworkEnd == 16);

} // namespace

tWriteApplied ApplyParameterWrite(tSimModule& module, const tConfigParameters& incoming, std::uint8_t scope,
                                  std::uint8_t saveFactory)
{
    tWriteApplied applied;
    if (scope < 1 || scope > 3)
        return applied;

    const auto from = incoming.Bytes();
    const auto to = module.sInfo.sParameters.Bytes();
    for (std::size_t i = 0; i < kRecordSize; ++i)
    {
        const bool network = i >= kNetworkBegin && i < kNetworkEnd;
        if (scope == 3 || (scope == 1) == network)
            to[i] = from[i];
    }
    applied.bApplied = true;
    applied.pszFields = scope == 1 ? "network" : scope == 2 ? "others" : "all";
    if (saveFactory == 2)
    {
        module.sFactoryParameters = module.sInfo.sParameters;
        applied.bFactory = true;
    }
    return applied;
}

} // namespace kx7l::sim
