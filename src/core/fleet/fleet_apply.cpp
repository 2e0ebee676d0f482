/*
 * Carries out a fleet plan over TCP. Run sorts the plan's modules into address moves, modules that
 * stay put and addresses that stay taken, and OrderAddressMoves arranges their steps into waves,
 * each run side by side. Every step reads the module again, checks its MAC, writes the wanted
 * record and reads it back where it now answers. Steps share each module's result, whose
 * sAddressAfter later steps and collision checks read, plus the finished, temporary and
 * stepped-aside flags. Finish records a module's outcome once.
 */
#include "fleet_apply.h"

#include "common/cooperative_jobs.h"
#include "common/dotted_address.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "model/parameter_texts.h"
#include "tcp/parameter_write.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_result.h"
#include "tcp/tcp_socket.h"
#include "tcp/tcp_write.h"
#include "tcp/write_verify.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace kx7l {
namespace {

// Pause between read-back attempts while a moved module comes up at its new address.
constexpr unsigned kMovePollMs = 100;

// The six MAC bytes identify a module at whatever address it answers.
bool SameMac(const tModuleInfo& a, const tModuleInfo& b) { return std::equal(a.ucMAC, a.ucMAC + 6, b.ucMAC); }

class tApplyRun
{
public:
    // Builds the read request once with the run's credentials, and every read reuses it. Each
    // result starts at the address the plan found, which is where the first step reads.
    tApplyRun(tTcpChannelPage& page, const tInventory& inventory, const tFleetPlan& plan, const tApplyOptions& options)
        : m_page(page), m_inventory(inventory), m_plan(plan), m_options(options),
          m_readRequest(MakePlainCommand(CMD_READ_PARAMETERS, options.sUserName, options.sPassword))
    {
        m_results.resize(plan.modules.size());
        for (std::size_t i = 0; i < plan.modules.size(); ++i)
        {
            m_results[i].uiPlan = i;
            m_results[i].sAddressAfter = plan.modules[i].found.sAddress;
        }
    }

    std::vector<tApplyResult> Run();

private:
    void Step(const tMoveStep& step, bool last);
    // Reads the module at `address`; false (with the result failed) when it cannot be read or is
    // not the module of the plan.
    bool ReadAgain(std::size_t index, const std::string& address, tModuleInfo& info);
    void Finish(std::size_t index, tApplyOutcome outcome, std::string reason = {});

    tTcpChannelPage& m_page;
    const tInventory& m_inventory;
    const tFleetPlan& m_plan;
    const tApplyOptions& m_options;
    const tTcpCommand m_readRequest;
    std::vector<tApplyResult> m_results;
    // Empty until Run assigns one entry per plan module. Finish and Step index these, so neither
    // may run before that.
    std::vector<bool> m_finished = {};
    std::vector<bool> m_temporary = {};           // the module stands at a temporary address
    std::vector<std::string> m_steppedAside = {}; // the temporary address a module went through
};

// A module that ends away from its goal while at a temporary address gets that address appended to
// its reason. One that stepped aside and ends Verified gets a note of the aside as its reason
// instead.
void tApplyRun::Finish(std::size_t index, tApplyOutcome outcome, std::string reason)
{
    tApplyResult& result = m_results[index];
    result.eOutcome = outcome;
    if (m_temporary[index] && outcome != tApplyOutcome::Verified)
        reason += (reason.empty() ? "" : "; ") + std::string("it was left at the temporary address ") +
                  result.sAddressAfter + " (apply again to finish)";
    else if (!m_steppedAside[index].empty() && outcome == tApplyOutcome::Verified)
        reason = "it stepped aside to " + m_steppedAside[index] + " while its new address was freed";
    result.sReason = std::move(reason);
    m_finished[index] = true;
    if (m_options.onResult)
        m_options.onResult(result);
}

bool tApplyRun::ReadAgain(std::size_t index, const std::string& address, tModuleInfo& info)
{
    tTcpReply reply{};
    const tTcpResult read = TcpTransact(m_page, "", address, m_readRequest, &reply);
    if (!read)
    {
        Finish(index, tApplyOutcome::Failed, "could not be read again at " + address + ": " + TcpResultText(read));
        return false;
    }
    info = ModuleInfoFromReply(reply);
    // Compared with the MAC the plan found, so a module that has taken over the address is read
    // but never written.
    if (!SameMac(info, m_plan.modules[index].found.sInfo))
    {
        Finish(index, tApplyOutcome::Failed,
               "another module (" + MacText(info.ucMAC) + ") answers at " + address + "; nothing written");
        return false;
    }
    return true;
}

void tApplyRun::Step(const tMoveStep& step, bool last)
{
    const std::size_t index = step.uiModule;
    const tModulePlan& module = m_plan.modules[index];
    tApplyResult& result = m_results[index];
    // A module already finished, by an earlier failed step or while Run sorted it, takes no
    // further steps.
    if (m_finished[index])
        return;
    // Asked before every step, so a module between its aside and its final step can stop at the
    // temporary address; Finish then reports it.
    if (m_options.stopAsked && m_options.stopAsked())
    {
        Finish(index, tApplyOutcome::Stopped, "stopped before it was begun");
        return;
    }
    // A module moves only to an address no module of the plan answers at any more: one whose own
    // move failed still holds it.
    if (step.ulTo != 0)
        for (std::size_t other = 0; other < m_results.size(); ++other)
            if (other != index && m_results[other].sAddressAfter == DottedAddress(step.ulTo))
            {
                // Settings-only steps carry ulTo 0 and skip this check. For a move, every other
                // module's current address is compared, so one whose own move failed still blocks
                // its old address.
                Finish(index, tApplyOutcome::Skipped,
                       "its new address " + DottedAddress(step.ulTo) + " is still held by " +
                           MacText(m_plan.modules[other].found.sInfo.ucMAC) + "; nothing written");
                return;
            }

    // A copy, because sAddressAfter changes once the write is taken while `at` must keep naming
    // where the module answered.
    const std::string at = result.sAddressAfter;
    tModuleInfo now{};
    if (!ReadAgain(index, at, now))
        return;
    tConfigParameters wanted = now.sParameters;
    if (step.bTemporary)
    {
        // Out of the way only: the rest of the change is made from the temporary address.
        wanted.ulStaticIP.Set(step.ulTo);
        BalanceRecordCrc(wanted);
    }
    else
        wanted = WantedRecord(now.sParameters, SettingsFor(m_inventory, m_inventory.modules[module.uiListed]));
    const std::vector<tFieldChange> changes = FieldChanges(now.sParameters, wanted);
    if (changes.empty())
    {
        // Nothing to write: a final step ends the module, as Verified if an earlier step wrote it
        // to a temporary address, otherwise as Unchanged. A non-final step leaves it for the next.
        if (last)
            Finish(index, m_temporary[index] ? tApplyOutcome::Verified : tApplyOutcome::Unchanged);
        return;
    }
    const int scope = ScopeOfChanges(changes);
    const auto answersNow = ParseDottedAddress(at);
    // Read-back goes to the wanted record's answer address, given the current address or 0 when
    // `at` does not parse.
    const std::string after = DottedAddress(AnswerAddress(wanted, answersNow.value_or(0)));

    // The write every writer uses: one transaction, and the journal line for it.
    tTcpWriteOptions write;
    write.ucScope = static_cast<std::uint8_t>(scope);
    write.ucSaveFactory = kSaveFactoryNo;
    write.sUserName = m_options.sUserName;
    write.sPassword = m_options.sPassword;
    // These callbacks capture `wanted` and `now` by reference, so they hold only while this call
    // of Step runs.
    write.ownRecord = [&](std::size_t) { return std::optional<tConfigParameters>(wanted); };
    write.before = [&](std::size_t) { return std::optional<tModuleInfo>(now); };
    tTcpWriteRow row{at, {}, true};
    std::copy(std::begin(now.ucMAC), std::end(now.ucMAC), row.mac.begin());
    // The writer gets its own copy, so `wanted` stays as computed for the read-back comparison.
    tConfigParameters shared = wanted;
    if (TcpWriteSelectedRows(m_page, shared, {row}, write).uiSuccesses == 0)
    {
        Finish(index, tApplyOutcome::Failed, "the module did not take the write at " + at + "; it keeps its record");
        return;
    }
    for (const tFieldChange& change : changes)
        if (std::find(result.written.begin(), result.written.end(), change.sField) == result.written.end())
            result.written.push_back(change.sField);
    // Set as soon as the write is taken, even if read-back then fails, so other modules' collision
    // checks and this module's next step see the new address.
    result.sAddressAfter = after;
    m_temporary[index] = step.bTemporary;
    if (step.bTemporary)
        m_steppedAside[index] = after;

    // Read back where it answers now; a module that moved may take a moment to answer there.
    const auto settleUntil =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(after == at ? 0 : m_options.uiMoveSettleMs);
    tTcpReply reply{};
    tTcpResult read;
    for (;;)
    {
        reply = {};
        read = TcpTransact(m_page, "", after, m_readRequest, &reply);
        if (read || std::chrono::steady_clock::now() >= settleUntil || StopRequested())
            break;
        WaitMs(kMovePollMs);
    }
    if (!read)
    {
        Finish(index, tApplyOutcome::Failed, "written, but not read back at " + after + ": " + TcpResultText(read));
        return;
    }
    const tModuleInfo readBack = ModuleInfoFromReply(reply);
    if (!SameMac(readBack, now))
    {
        Finish(index, tApplyOutcome::Failed,
               "written, but another module (" + MacText(readBack.ucMAC) + ") answers at " + after);
        return;
    }
    // Only fields within the written scope are compared, and each one that differs is named.
    if (const auto differs = FieldsNotTaken(wanted, readBack.sParameters, scope); !differs.empty())
    {
        std::string names;
        for (const std::string& name : differs)
            names += " " + name;
        Finish(index, tApplyOutcome::Failed, "written, but read back at " + after + " it differs:" + names);
        return;
    }
    // A successful temporary step leaves the module unfinished; only its final step ends it.
    if (last)
        Finish(index, tApplyOutcome::Verified);
}

std::vector<tApplyResult> tApplyRun::Run()
{
    m_finished.assign(m_plan.modules.size(), false);
    m_temporary.assign(m_plan.modules.size(), false);
    m_steppedAside.assign(m_plan.modules.size(), {});
    std::vector<tAddressMove> moves;
    std::vector<std::size_t> others;
    std::set<std::uint32_t> held;
    // Addresses of unlisted modules and of ones that could not be read stay taken for the whole
    // run.
    for (const tFoundModule& module : m_plan.unlisted)
        if (const auto at = ParseDottedAddress(module.sAddress))
            held.insert(*at);
    for (const std::string& address : m_plan.unreadable)
        if (const auto at = ParseDottedAddress(address))
            held.insert(*at);
    for (std::size_t i = 0; i < m_plan.modules.size(); ++i)
    {
        const tModulePlan& module = m_plan.modules[i];
        const auto at = ParseDottedAddress(module.found.sAddress);
        if (module.found.bUdp)
        {
            // Written by broadcast packets, not here (fleet_apply_udp.h).
            m_finished[i] = true;
            continue;
        }
        // An address joins held only when it parses and no new address is planned. A module with a
        // new address whose found address does not parse goes among the others.
        if (!module.Pending())
            Finish(i, tApplyOutcome::Unchanged);
        else if (!module.sProblem.empty())
            Finish(i, tApplyOutcome::Skipped, module.sProblem);
        else if (module.newAddress && at)
        {
            moves.push_back({i, *at, *module.newAddress});
            continue;
        }
        else
            others.push_back(i);
        if (at && !module.newAddress)
            held.insert(*at);
    }
    const tTemporaryAddressPicker pick = m_options.pickTemporary
                                             ? m_options.pickTemporary
                                             : [this](std::uint32_t near, const std::set<std::uint32_t>& avoid) {
                                                   return FindFreeAddress(m_page, near, avoid);
                                               };
    const tMoveOrder order = OrderAddressMoves(moves, others, held, pick);
    // Stuck modules are finished before any wave runs, so Step ignores any step of theirs.
    for (const std::size_t stuck : order.stuck)
        Finish(stuck, tApplyOutcome::Skipped,
               "no free address was found for it to step aside to while it swaps addresses; nothing written");

    // A module's last step is the one that ends its change.
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> lastStep;
    // Later waves overwrite earlier entries, so each module keeps its final (wave, slot). A module
    // stepping aside in wave 0, slot 2 and moving on in wave 1, slot 0 maps to {1, 0}.
    for (std::size_t w = 0; w < order.waves.size(); ++w)
        for (std::size_t s = 0; s < order.waves[w].size(); ++s)
            lastStep[order.waves[w][s].uiModule] = {w, s};
    for (std::size_t w = 0; w < order.waves.size(); ++w)
    {
        const std::vector<tMoveStep>& wave = order.waves[w];
        // Collected as each wave begins, so the keys reflect the addresses earlier waves left.
        std::vector<std::string> keys;
        for (const tMoveStep& step : wave)
            keys.push_back(m_results[step.uiModule].sAddressAfter);
        RunCooperativeJobs(keys, m_options.iJobs, [&](std::size_t s) {
            Step(wave[s], lastStep[wave[s].uiModule] == std::pair<std::size_t, std::size_t>{w, s});
        });
    }
    // Whatever no step reached (a stop request ended the jobs early) was not begun.
    for (std::size_t i = 0; i < m_results.size(); ++i)
        if (!m_finished[i])
            Finish(i, tApplyOutcome::Stopped, "stopped before it was begun");
    return m_results;
}

} // namespace

std::vector<tApplyResult> ApplyFleetPlan(tTcpChannelPage& page, const tInventory& inventory, const tFleetPlan& plan,
                                         const tApplyOptions& options)
{
    return tApplyRun(page, inventory, plan, options).Run();
}

std::optional<std::uint32_t> FindFreeAddress(tTcpChannelPage& page, std::uint32_t near,
                                             const std::set<std::uint32_t>& avoid)
{
    const std::uint32_t segment = near & 0xFFFFFF00u;
    const bool loopback = (near >> 24) == 127;
    for (std::uint32_t host = 254; host >= 2; --host)
    {
        const std::uint32_t candidate = segment | host;
        if (candidate == near || avoid.contains(candidate))
            continue;
        const tSocket socket = OpenTcpSocket();
        // A socket that cannot be opened ends the search at once rather than trying the next host.
        if (!socket.IsOpen())
            return std::nullopt;
        // Each probe may wait up to the page's connect timeout, so a crowded segment can cost many
        // timeouts.
        const tConnectOutcome probe = ConnectWithin(socket, DottedAddress(candidate), page.usPort,
                                                    static_cast<unsigned>(NormaliseConnectTimeout(page)));
        const bool free = probe.eResult == tConnectResult::TimedOut || probe.eResult == tConnectResult::Unreachable ||
                          (loopback && probe.eResult == tConnectResult::Refused);
        if (free)
            return candidate;
    }
    return std::nullopt;
}

const char* ApplyOutcomeText(tApplyOutcome outcome)
{
    switch (outcome)
    {
    case tApplyOutcome::Verified:
        return "verified";
    case tApplyOutcome::Unchanged:
        return "unchanged";
    case tApplyOutcome::Failed:
        return "FAILED";
    case tApplyOutcome::Skipped:
        return "skipped";
    case tApplyOutcome::Stopped:
        return "stopped";
    }
    return "";
}

} // namespace kx7l
