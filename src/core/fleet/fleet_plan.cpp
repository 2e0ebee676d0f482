/*
 * Compares what the found modules hold with what the inventory wants and decides what would be
 * written. PlanFleet matches inventory entries to found modules by MAC and builds each module's
 * wanted record with WantedRecord. It lists the differing fields with FieldChanges, classifies
 * them with ScopeOfChanges and, through AnswerAddress, notes where a pending module will answer
 * afterwards. A last pass refuses any move onto an address that another module keeps or that an
 * earlier module in the plan already claimed.
 */
#include "fleet_plan.h"

#include "common/dotted_address.h"
#include "model/parameter_texts.h"
#include "model/record_fields.h"
#include "tcp/tcp_socket.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kx7l {
namespace {

// These are the four fields ScopeOfChanges treats as network settings; any other field name counts
// as a non-network change.
bool IsNetworkField(const std::string& field)
{
    return field == "ucFlags" || field == "ulStaticIP" || field == "ulGatewayIP" || field == "ulSubnetMask";
}

tMacAddress MacOf(const tModuleInfo& info)
{
    // The MAC array is copied into a tMacAddress so it can serve as an ordered map key.
    tMacAddress mac{};
    std::copy(std::begin(info.ucMAC), std::end(info.ucMAC), mac.begin());
    return mac;
}

} // namespace

std::size_t tFleetPlan::PendingCount() const
{
    return static_cast<std::size_t>(
        std::count_if(modules.begin(), modules.end(), [](const auto& m) { return m.Pending(); }));
}

// A missing or unreadable module outranks pending changes: a plan with two pending modules and one
// unreadable address gives 1.
int tFleetPlan::ExitStatus() const
{
    if (!notFound.empty() || !unreadable.empty())
        return 1;
    return PendingCount() > 0 ? 3 : 0;
}

tConfigParameters WantedRecord(const tConfigParameters& record, const std::vector<tInventorySetting>& settings)
{
    // Starting from the module's own record leaves every field the settings do not name as the
    // module holds it.
    tConfigParameters wanted = record;
    ApplyInventorySettings(wanted, settings); // the file's values were checked when it was read
    // A text that reads the same is the same: the bytes after its end stay the module's own.
    for (const tInventorySetting& s : settings)
        if (const tRecordField* field = FindRecordField(s.sField);
            field && field->eKind == tFieldKind::Text && SameSetting(record, wanted, s.sField))
            std::memcpy(wanted.Bytes().data() + field->uiOffset, record.Bytes().data() + field->uiOffset,
                        field->uiLength);
    // The record is balanced only after the text bytes were restored, so the check byte covers the
    // record's final bytes.
    BalanceRecordCrc(wanted);
    return wanted;
}

std::vector<tFieldChange> FieldChanges(const tConfigParameters& now, const tConfigParameters& wanted)
{
    std::vector<tFieldChange> changes;
    for (const std::string& name : DifferingFields(now, wanted))
    {
        // The result is dereferenced without a check, so every name DifferingFields returns must
        // be a known record field.
        const tRecordField& field = *FindRecordField(name);
        changes.push_back({name, RecordFieldText(now, field), RecordFieldText(wanted, field)});
    }
    return changes;
}

// Example: changes to ulStaticIP and ucFlags only give 1; a change to a single other field gives
// 2; ulGatewayIP plus any other field gives 3.
int ScopeOfChanges(const std::vector<tFieldChange>& changes)
{
    if (changes.empty())
        return 0;
    const auto network =
        std::count_if(changes.begin(), changes.end(), [](const auto& c) { return IsNetworkField(c.sField); });
    if (network == static_cast<std::ptrdiff_t>(changes.size()))
        return 1;
    return network == 0 ? 2 : 3;
}

std::uint32_t AnswerAddress(const tConfigParameters& record, std::uint32_t answersNow)
{
    // In any mode other than STATIC_IP, the module is taken to keep answering where it does now.
    return record.ucFlags == STATIC_IP ? record.ulStaticIP.Get() : answersNow;
}

tFleetPlan PlanFleet(const tInventory& inventory, const std::vector<tFoundModule>& found,
                     const std::vector<std::string>& unreadable)
{
    tFleetPlan plan;
    plan.unreadable = unreadable;
    // A multimap keeps every found module that shares a MAC, so a MAC that answers twice is seen.
    std::multimap<tMacAddress, std::size_t> byMac;
    for (std::size_t i = 0; i < found.size(); ++i)
        byMac.emplace(MacOf(found[i].sInfo), i);
    std::vector<bool> listed(found.size(), false);

    for (std::size_t m = 0; m < inventory.modules.size(); ++m)
    {
        const tInventoryModule& entry = inventory.modules[m];
        const auto [first, last] = byMac.equal_range(entry.mac);
        // An inventory entry with no matching MAC gets no module plan, only its index in notFound.
        if (first == last)
        {
            plan.notFound.push_back(m);
            continue;
        }
        tModulePlan module;
        module.uiListed = m;
        // The first match is taken as the module. Any further matches only supply addresses for
        // its problem text, yet its changes are still worked out.
        module.found = found[first->second];
        std::string others;
        for (auto it = first; it != last; ++it)
        {
            // Every match is marked, so none of them also appears as unlisted.
            listed[it->second] = true;
            if (it != first)
                others += (others.empty() ? "" : ", ") + found[it->second].sAddress;
        }
        module.wanted = WantedRecord(module.found.sInfo.sParameters, SettingsFor(inventory, entry));
        module.changes = FieldChanges(module.found.sInfo.sParameters, module.wanted);
        module.iScope = ScopeOfChanges(module.changes);
        if (!others.empty())
            module.sProblem = "its MAC also answers at " + others + ": which one is meant is not known";
        // An answering address that does not parse leaves newAddress empty.
        const auto now = ParseDottedAddress(module.found.sAddress);
        // newAddress is set only for a pending module whose answer address actually changes.
        if (module.Pending() && now)
            if (const std::uint32_t after = AnswerAddress(module.wanted, *now); after != *now)
                module.newAddress = after;
        plan.modules.push_back(std::move(module));
    }
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!listed[i])
            plan.unlisted.push_back(found[i]);

    // No two modules may end up at one address: a module that does not move keeps its own, and so
    // does every address that answered without a record.
    std::map<std::uint32_t, std::string> keptBy;
    // Later entries overwrite earlier ones for the same address, so the label shown is that of the
    // last kind filled: a staying listed module wins over an unreadable address, which wins over
    // an unlisted module.
    for (const tFoundModule& other : plan.unlisted)
        if (const auto at = ParseDottedAddress(other.sAddress))
            keptBy[*at] = MacText(other.sInfo.ucMAC) + " (not in the file)";
    for (const std::string& address : unreadable)
        if (const auto at = ParseDottedAddress(address))
            keptBy[*at] = "a module that could not be read";
    // Modules that move are left out, so the address they leave can be claimed by another module
    // in the plan.
    for (const tModulePlan& module : plan.modules)
        if (const auto at = ParseDottedAddress(module.found.sAddress); at && !module.newAddress)
            keptBy[*at] = MacText(module.found.sInfo.ucMAC);
    std::map<std::uint32_t, std::string> movedTo;
    // Claims go in plan order: the first module wanting an address takes it, and a later one
    // wanting the same address gets a problem naming the first module's MAC.
    for (tModulePlan& module : plan.modules)
    {
        // Modules that already have a problem claim nothing, so they block no other module's move.
        if (!module.newAddress || !module.sProblem.empty())
            continue;
        const std::string address = DottedAddress(*module.newAddress);
        if (const auto held = keptBy.find(*module.newAddress); held != keptBy.end())
            module.sProblem = "its new address " + address + " stays with " + held->second;
        else if (const auto taken = movedTo.find(*module.newAddress); taken != movedTo.end())
            module.sProblem = "its new address " + address + " is also wanted by " + taken->second;
        else
            movedTo[*module.newAddress] = MacText(module.found.sInfo.ucMAC);
    }
    return plan;
}

} // namespace kx7l
