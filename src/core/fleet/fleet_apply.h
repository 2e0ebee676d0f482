#pragma once
// Bringing the modules of a plan to what the inventory wants. Each module is read again just
// before it is written (the plan may be minutes old), its own record gets the inventory's settings,
// only a module that still differs is written, with the scope of the fields that differ, through
// the parameter write every other writer uses, and it is read back where it answers afterwards: the
// fields must be what was sent and the MAC the module's own. Address changes go in the order of
// address_moves.h, so no two modules ever hold one address. A module that fails keeps its record
// (the write is one transaction) and the others go on.
#include "address_moves.h"
#include "fleet_plan.h"
#include "tcp/tcp_page.h"

#include <functional>
#include <string>
#include <vector>

namespace kx7l {

enum class tApplyOutcome
{
    Verified,  // written and read back as sent
    Unchanged, // it already held what the inventory wants when it was read again
    Failed,    // not written, or written but not read back as sent (sReason says which)
    Skipped,   // nothing was sent to it: its change cannot be made (sReason)
    Stopped,   // nothing was sent to it: the run was stopped first
};

struct tApplyResult
{
    std::size_t uiPlan = 0; // tFleetPlan::modules index
    tApplyOutcome eOutcome = tApplyOutcome::Skipped;
    std::string sReason;
    std::string sAddressAfter;        // where it answers now
    std::vector<std::string> written; // the fields written
};

struct tApplyOptions
{
    std::string sUserName;
    std::string sPassword;
    int iJobs = 1;
    // How long a module that changed address may take to answer at its new one.
    unsigned uiMoveSettleMs = 3000;
    // Asked before each module is begun: true ends the run after the modules in flight.
    std::function<bool()> stopAsked;
    // A free address for a module that must step aside; FindFreeAddress when not given.
    tTemporaryAddressPicker pickTemporary;
    // Each module's result as soon as it is known.
    std::function<void(const tApplyResult&)> onResult;
};

// Applies every pending module of `plan` that has no problem; the results are in plan order. Modules
// found by UDP are left out (their results stay Skipped): fleet_apply_udp.h writes them.
std::vector<tApplyResult> ApplyFleetPlan(tTcpChannelPage& page, const tInventory& inventory, const tFleetPlan& plan,
                                         const tApplyOptions& options);

// A free address in the /24 segment of `near` that is none of `avoid`, .0, .255 or the segment's
// usual gateway .1: the first, from .254 down, where nothing answers a connection to the module port.
// On 127.0.0.0/8 every address is this machine's own, so a refused connection also counts as free
// there; elsewhere a refusal means some host holds the address.
std::optional<std::uint32_t> FindFreeAddress(tTcpChannelPage& page, std::uint32_t near,
                                             const std::set<std::uint32_t>& avoid);

// "verified", "unchanged", "FAILED", "skipped", "stopped".
const char* ApplyOutcomeText(tApplyOutcome outcome);

} // namespace kx7l
