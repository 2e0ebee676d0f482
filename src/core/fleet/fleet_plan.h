#pragma once
// The plan: what the modules hold now against what the inventory wants, module by module. A
// module's wanted record is its own record with the inventory's settings in force applied, so
// only the named fields can differ and everything else stays the module's own; a text that reads
// the same counts as the same, whatever bytes follow its end.
#include "inventory.h"
#include "model/module_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx7l {

// A module a search found: its read and the address it answered at.
struct tFoundModule
{
    tModuleInfo sInfo{};
    std::string sAddress; // where it answered; for a UDP module, the static IP it reports
    bool bUdp = false;    // found by UDP broadcast: written by a UDP packet to its MAC
};

struct tFieldChange
{
    std::string sField;
    std::string sNow;
    std::string sWanted;
};

struct tModulePlan
{
    std::size_t uiListed = 0; // the module's entry in tInventory::modules
    tFoundModule found;
    tConfigParameters wanted{}; // check byte balanced
    std::vector<tFieldChange> changes;
    int iScope = 0; // the write that makes the change: 1 network settings, 2 the others, 3 both
    // Where the module answers once the change is made, when that is not where it answers now.
    std::optional<std::uint32_t> newAddress;
    // Why the module cannot be changed (its change is then not made).
    std::string sProblem;

    bool Pending() const { return !changes.empty(); }
};

struct tFleetPlan
{
    std::vector<tModulePlan> modules;  // listed and found, in the file's order
    std::vector<std::size_t> notFound; // listed modules no search found (tInventory::modules indexes)
    std::vector<tFoundModule> unlisted;
    std::vector<std::string> unreadable; // addresses that answered but gave no record

    std::size_t PendingCount() const;
    // The exit status of `plan`: 0 everything matches, 3 changes are pending, 1 a listed module
    // was not found or an answering module could not be read (it may be a listed one).
    int ExitStatus() const;
};

// What `record` becomes with `settings`, keeping the record's own bytes where a text reads the same.
tConfigParameters WantedRecord(const tConfigParameters& record, const std::vector<tInventorySetting>& settings);

// The fields that differ between `now` and `wanted`, as shown (credentials are never among them: an
// inventory cannot name one).
std::vector<tFieldChange> FieldChanges(const tConfigParameters& now, const tConfigParameters& wanted);

// 1 when every change is a network setting, 2 when none is, 3 otherwise; 0 without changes.
int ScopeOfChanges(const std::vector<tFieldChange>& changes);

// Where a module holding `record` answers: its static IP in STATIC_IP mode, else where it answers now.
std::uint32_t AnswerAddress(const tConfigParameters& record, std::uint32_t answersNow);

tFleetPlan PlanFleet(const tInventory& inventory, const std::vector<tFoundModule>& found,
                     const std::vector<std::string>& unreadable);

} // namespace kx7l
