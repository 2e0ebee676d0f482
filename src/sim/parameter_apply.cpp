#include "parameter_apply.h"

#include "model/record_fields.h"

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

    const tConfigParameters before = module.sInfo.sParameters;
    const auto from = incoming.Bytes();
    const auto to = module.sInfo.sParameters.Bytes();
    for (std::size_t i = 0; i < kRecordSize; ++i)
    {
        const bool network = i >= kNetworkBegin && i < kNetworkEnd;
        if (scope == 3 || (scope == 1) == network)
            to[i] = from[i];
    }
    // A module with the ignore-write fault keeps its own value of that field, and says nothing.
    if (FaultActsAt(module.sFault, tFaultStage::Write))
        if (const tRecordField* kept = FindRecordField(module.sFault.sField))
            std::memcpy(to.data() + kept->uiOffset, before.Bytes().data() + kept->uiOffset, kept->uiLength);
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
