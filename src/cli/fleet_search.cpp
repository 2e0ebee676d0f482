/*
 * Runs the subnet search for the fleet commands. FindFleet merges the command's targets with the
 * extra segments and ranges, keeping each once in order of first appearance, plans the walk, and
 * then drives SubnetSearchClick on a fresh tAppState and TCP page. For the search's duration a
 * wait pump watches for a caught stop signal and, once, clicks the search again to end it.
 * Afterwards the modules the state holds are paired with where they were found, and addresses that
 * refused credentials or gave no whole reply are gathered as unreadable.
 */
#include "fleet_search.h"

#include "address_list.h"
#include "console_dialogs.h"
#include "stop_signals.h"

#include "common/wait_ms.h"
#include "model/app_state.h"
#include "tcp/subnet_search.h"

#include <algorithm>
#include <iostream>

namespace kx7l::cli {
namespace {

void AddOnce(std::vector<std::string>& list, const std::string& item)
{
    // Keeps the first occurrence where it is, so the list's order is the order of first
    // appearance.
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

// Runs the pump for as long as the object lives.
struct tPumpScope
{
    explicit tPumpScope(tWaitPump pump) { SetWaitPump(std::move(pump)); }
    // Resetting to an empty pump keeps the lambda, which refers to FindFleet's locals, from being
    // called after they are gone.
    ~tPumpScope() { SetWaitPump({}); }
    tPumpScope(const tPumpScope&) = delete;
    tPumpScope& operator=(const tPumpScope&) = delete;
};

} // namespace

void AddFleetSearchOptions(CLI::App* cmd, tFleetSearchOptions& o)
{
    AddSearchTargetOptions(cmd, o.targets);
    AddChannelOptions(cmd, o.tcp);
    AddJobsOption(cmd, o.iJobs)
        ->description("Modules handled at once: addresses probed and read side by side, and (apply) modules written "
                      "side by side, each exactly as alone (1: one after the other)");
    cmd->add_option("--max-retries", o.iMaxRetries,
                    "How often an address whose module drops the connection before answering is probed again")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    cmd->add_flag("--verbose", o.bVerbose, "Show the search's log lines on stderr");
}

std::vector<std::string> WalkedSegments(const tFleetSearchOptions& o, const std::vector<std::string>& segments)
{
    std::vector<std::string> walked;
    for (const std::string& s : o.targets.segments)
        AddOnce(walked, s);
    for (const std::string& s : segments)
        AddOnce(walked, s);
    return walked;
}

int FindFleet(tFleetSearchOptions& o, const std::vector<std::string>& segments, const std::vector<std::string>& ranges,
              tFleetFound& found)
{
    tSearchTargets targets = o.targets;
    targets.segments = WalkedSegments(o, segments);
    for (const std::string& r : ranges)
        AddOnce(targets.ranges, r);
    // A --parallel of 0 falls back to --jobs.
    if (targets.iParallel == 0)
        targets.iParallel = o.iJobs;

    // Messages go to stderr because stdout belongs to the command's own output.
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tAppState state;
    tPlainTcpPage page;
    SetUpPage(page, o.tcp);
    if (!o.bVerbose)
        page.onLog = nullptr;
    tSubnetSearchOptions options;
    options.iMaxRetries = o.iMaxRetries;
    std::vector<std::uint32_t> pcSegments;
    std::string why;
    if (!PlanSearch(targets, page, options, pcSegments, why))
    {
        std::cerr << "kx7l-cli: " << why << " (or name them in the inventory's [search])" << std::endl;
        return 2;
    }
    // The search gets the planned segments in place of the PC's own addresses; the lambda holds
    // its own copy of them.
    const tLocalAddressSource noPcAddresses = [pcSegments] { return pcSegments; };
    tStopSignals signals;
    tSubnetSearchOutcome outcome;
    {
        bool stopClicked = false;
        tPumpScope pump([&] {
            // Acts once, on the first call that sees a caught signal while the search is still
            // running.
            if (stopClicked || signals.Caught() == 0 || !state.g_bSearching)
                return;
            stopClicked = true;
            std::cerr << "kx7l-cli: " << SignalName(signals.Caught()) << ": the search ends" << std::endl;
            SubnetSearchClick(state, page, noPcAddresses, options);
        });
        outcome = SubnetSearchClick(state, page, noPcAddresses, options);
    }
    // A stopped search still returns 0; callers must check bStopped.
    found.bStopped = signals.Caught() != 0;
    // Bounded by both the module count and foundAt, so only entries present in both are paired.
    for (std::size_t i = 0; i < state.g_uiTcpModuleCount && i < outcome.foundAt.size(); ++i)
        found.modules.push_back({(*state.g_sTcpModules)[i], outcome.foundAt[i]});
    // Refused addresses are listed first; an address in both lists appears once.
    for (const std::string& address : outcome.refusedCredentials)
        AddOnce(found.unreadable, address);
    for (const std::string& address : outcome.unreadable)
        AddOnce(found.unreadable, address);
    if (!outcome.refusedCredentials.empty())
        std::cerr << "kx7l-cli: " << outcome.refusedCredentials.size()
                  << (outcome.refusedCredentials.size() == 1 ? " module" : " modules")
                  << " refused the user name or password" << std::endl;
    return 0;
}

} // namespace kx7l::cli
