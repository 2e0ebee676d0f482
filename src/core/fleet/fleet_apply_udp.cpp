/*
 * Writes the pending changes of modules found by UDP broadcast, then judges them against a later
 * search. SendUdpChanges rebuilds each chosen module's wanted record and sends it through
 * UdpWriteSelectedRows as one selected row keyed by the module's MAC. For each module sent it
 * appends the plan index, the record sent and the write scope to the three parallel vectors of
 * tUdpApply. CheckUdpChanges walks those vectors by position, so they must keep equal length and
 * order, and looks each module up by MAC in the second search's records.
 */
#include "fleet_apply_udp.h"

#include "common/dotted_address.h"
#include "model/parameter_texts.h"
#include "tcp/write_verify.h"

#include <algorithm>

namespace kx7l {

tUdpApply SendUdpChanges(const tUdpSend& send, const tInventory& inventory, const tFleetPlan& plan,
                         const std::function<bool(std::size_t)>& wanted)
{
    tUdpApply out;
    for (std::size_t i = 0; i < plan.modules.size(); ++i)
    {
        const tModulePlan& module = plan.modules[i];
        // A module is skipped when it was not found by UDP, has no changes, carries a planning
        // problem, or the filter rejects its plan index; an empty filter accepts every index.
        if (!module.found.bUdp || !module.Pending() || !module.sProblem.empty() || (wanted && !wanted(i)))
            continue;
        // This is the computation PlanFleet used for module.wanted. uiListed indexes
        // inventory.modules, so `inventory` must be the one the plan was built from.
        const tConfigParameters record =
            WantedRecord(module.found.sInfo.sParameters, SettingsFor(inventory, inventory.modules[module.uiListed]));
        tUdpWriteRow row;
        std::copy(std::begin(module.found.sInfo.ucMAC), std::end(module.found.sInfo.ucMAC), row.mac.begin());
        row.bSelected = true;
        tUdpWriteOptions options;
        options.iScope = module.iScope;
        // Both callbacks capture by reference and return this module's record and search reply,
        // whatever row index they are asked about.
        options.ownRecord = [&](std::size_t) { return std::optional<tConfigParameters>(record); };
        options.before = [&](std::size_t) { return std::optional<tModuleInfo>(module.found.sInfo); };
        tConfigParameters shared = record;
        // The call gets a copy, so out.sent keeps the record exactly as built.
        UdpWriteSelectedRows(send, shared, {row}, options);
        // The index is recorded once the call returns; whether the module took the packet is
        // decided only later, by CheckUdpChanges.
        out.modules.push_back(i);
        out.sent.push_back(record);
        out.scopes.push_back(module.iScope);
    }
    return out;
}

std::vector<tApplyResult> CheckUdpChanges(const tFleetPlan& plan, const tUdpApply& sentOut,
                                          const std::vector<tModuleInfo>& found)
{
    std::vector<tApplyResult> results;
    for (std::size_t k = 0; k < sentOut.modules.size(); ++k)
    {
        const tModulePlan& module = plan.modules[sentOut.modules[k]];
        tApplyResult result;
        result.uiPlan = sentOut.modules[k];
        // `written` lists the planned changes, not what the read-back shows.
        for (const tFieldChange& change : module.changes)
            result.written.push_back(change.sField);
        const auto again = std::find_if(found.begin(), found.end(), [&](const tModuleInfo& info) {
            return std::equal(info.ucMAC, info.ucMAC + 6, module.found.sInfo.ucMAC);
        });
        // This is the static IP that was sent, filled in whatever the outcome.
        result.sAddressAfter = DottedAddress(sentOut.sent[k].ulStaticIP.Get());
        // A module missing from the second search fails even though its packet went out.
        if (again == found.end())
        {
            result.eOutcome = tApplyOutcome::Failed;
            result.sReason = "the packet was sent, but the module did not answer the search that reads it back";
        }
        else if (const auto differs = FieldsNotTaken(sentOut.sent[k], again->sParameters, sentOut.scopes[k]);
                 !differs.empty())
        {
            // FieldsNotTaken gets the sent record, the read-back and the module's scope; each
            // differing field name it returns is appended after the colon.
            result.eOutcome = tApplyOutcome::Failed;
            result.sReason = "the packet was sent, but the module differs:";
            for (const std::string& name : differs)
                result.sReason += " " + name;
        }
        else
            result.eOutcome = tApplyOutcome::Verified;
        results.push_back(result);
    }
    return results;
}

} // namespace kx7l
