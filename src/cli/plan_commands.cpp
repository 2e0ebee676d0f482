// `plan FILE` and `apply FILE`: the fleet against its inventory. Both find and read the modules
// (fleet_search.h), compare each listed module with what the file wants (fleet/fleet_plan.h) and
// print the differences; apply then asks, writes the modules that differ and reads each back
// (fleet/fleet_apply.h). Results go to stdout, the log and the questions to stderr.
#include "commands.h"
#include "common/dotted_address.h"
#include "exit_status.h"

#include "bulk_console.h"
#include "console_dialogs.h"
#include "fleet_search.h"
#include "stop_signals.h"
#include "udp_session.h"

#include "common/ansi_text.h"
#include "common/stop_request.h"
#include "fleet/fleet_apply.h"
#include "fleet/fleet_apply_udp.h"
#include "model/parameter_texts.h"
#include "tcp/tcp_socket.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <set>

namespace kx7l::cli {
namespace {

// Options shared by plan and apply, filled in by CLI11 during the parse; each command has its own
// instance.
struct tPlanOptions
{
    std::string sFile;
    tFleetSearchOptions search;
    tUdpEndpointOptions udp; // for the modules the file marks udp
    bool bJson = false;
    bool bYes = false;
    // Defaults to 3000 ms; --settle-ms accepts values from 0 to 600000.
    unsigned uiSettleMs = 3000;
};

// Prints every problem of the load, adding the path only when the problem has a line number. An
// empty result also prints the refusal, and MakePlan turns that into exit status 2.
std::optional<tInventory> LoadInventoryOrSay(const std::string& path)
{
    tInventoryLoad load = LoadInventoryFile(path);
    for (const tInventoryProblem& problem : load.problems)
        std::cerr << "kx7l-cli: " << (problem.iLine > 0 ? path + ": " : std::string()) << InventoryProblemText(problem)
                  << std::endl;
    if (!load.inventory)
        std::cerr << "kx7l-cli: " << path << " refused; nothing was sent" << std::endl;
    return std::move(load.inventory);
}

// Where to look besides the options: the file's segments and blocks, each module's segments, and
// the segment of every static address the file asks for (a module that moved is found there).
void FileSearchTargets(const tInventory& inventory, std::vector<std::string>& segments,
                       std::vector<std::string>& ranges)
{
    // Adds each item only once, in first-seen order, so a segment named both by the file and by a
    // module is searched once.
    auto add = [](std::vector<std::string>& list, const std::string& item) {
        if (std::find(list.begin(), list.end(), item) == list.end())
            list.push_back(item);
    };
    for (const std::string& s : inventory.segments)
        add(segments, s);
    for (const std::string& r : inventory.ranges)
        add(ranges, r);
    for (const tInventoryModule& module : inventory.modules)
    {
        for (const std::string& s : module.segments)
            add(segments, s);
        if (const auto address = WantedStaticAddress(SettingsFor(inventory, module)))
            add(segments, DottedAddress(*address).substr(0, DottedAddress(*address).rfind('.')));
    }
}

std::string MacOfEntry(const tInventoryModule& module) { return MacText(module.mac); }

// Lists only the modules with pending changes, then the listed modules not found, the found
// modules not listed and the addresses that could not be read. It ends with a one-line summary.
void PrintPlan(std::ostream& out, const tInventory& inventory, const tFleetPlan& plan)
{
    for (const tModulePlan& module : plan.modules)
    {
        if (!module.Pending())
            continue;
        // The line number points back into the inventory file through uiListed, the module's index
        // among the file's entries.
        out << MacText(module.found.sInfo.ucMAC) << "  " << module.found.sAddress << "  (line "
            << inventory.modules[module.uiListed].iLine << ")";
        if (module.newAddress)
            out << "  moves to " << DottedAddress(*module.newAddress);
        out << '\n';
        for (const tFieldChange& change : module.changes)
            out << "    " << EscapeControls(change.sField + ": " + change.sNow + " → " + change.sWanted) << '\n';
        if (!module.sProblem.empty())
            out << "    cannot be changed: " << module.sProblem << '\n';
    }
    for (const std::size_t m : plan.notFound)
        out << "not found: " << MacOfEntry(inventory.modules[m]) << " (line " << inventory.modules[m].iLine << ")\n";
    for (const tFoundModule& module : plan.unlisted)
        out << "not in the file: " << MacText(module.sInfo.ucMAC) << " at " << module.sAddress << " ("
            << EscapeControls(AnsiToUtf8(module.sInfo.sParameters.ucModName)) << ")\n";
    for (const std::string& address : plan.unreadable)
        out << "could not be read: " << address << '\n';
    std::size_t fields = 0;
    for (const tModulePlan& module : plan.modules)
        fields += module.changes.size();
    // The matching count is found minus pending, so 5 found with 2 pending prints "3 matching".
    out << "plan: " << inventory.modules.size() << " listed, " << plan.modules.size()
        << " found: " << plan.PendingCount() << " to change (" << fields << (fields == 1 ? " field" : " fields")
        << "), " << plan.modules.size() - plan.PendingCount() << " matching; " << plan.notFound.size() << " not found; "
        << plan.unlisted.size() << " not in the file; " << plan.unreadable.size() << " could not be read" << std::endl;
}

// Unlike PrintPlan, lists every found module, pending or not. Every entry has a newAddress key,
// which is null when the address stays the same. The pending count comes last.
nlohmann::ordered_json PlanJson(const tInventory& inventory, const tFleetPlan& plan)
{
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (const tModulePlan& module : plan.modules)
    {
        nlohmann::ordered_json changes = nlohmann::ordered_json::array();
        for (const tFieldChange& change : module.changes)
            changes.push_back({{"field", change.sField}, {"now", change.sNow}, {"wanted", change.sWanted}});
        nlohmann::ordered_json entry = {{"mac", MacText(module.found.sInfo.ucMAC)},
                                        {"address", module.found.sAddress},
                                        {"line", inventory.modules[module.uiListed].iLine},
                                        {"changes", changes}};
        entry["newAddress"] = module.newAddress ? nlohmann::ordered_json(DottedAddress(*module.newAddress)) : nullptr;
        if (!module.sProblem.empty())
            entry["problem"] = module.sProblem;
        modules.push_back(entry);
    }
    nlohmann::ordered_json notFound = nlohmann::ordered_json::array();
    for (const std::size_t m : plan.notFound)
        notFound.push_back({{"mac", MacOfEntry(inventory.modules[m])}, {"line", inventory.modules[m].iLine}});
    nlohmann::ordered_json unlisted = nlohmann::ordered_json::array();
    for (const tFoundModule& module : plan.unlisted)
        unlisted.push_back({{"mac", MacText(module.sInfo.ucMAC)},
                            {"address", module.sAddress},
                            {"name", AnsiToUtf8(module.sInfo.sParameters.ucModName)}});
    return {{"modules", modules},
            {"notFound", notFound},
            {"unlisted", unlisted},
            {"unreadable", plan.unreadable},
            {"pending", plan.PendingCount()}};
}

// The adapters the file's UDP modules leave by ("" for the options' own endpoint).
std::set<std::string> UdpAdapters(const tInventory& inventory)
{
    // Duplicates collapse, so several modules on one adapter share a single broadcast search.
    std::set<std::string> adapters;
    for (const tInventoryModule& module : inventory.modules)
        if (module.bUdp)
            adapters.insert(module.sAdapter);
    return adapters;
}

tUdpEndpointOptions EndpointFor(const tPlanOptions& o, const std::string& adapter)
{
    // Starts from the command's UDP options and replaces only the interface, using the module's
    // adapter.
    tUdpEndpointOptions endpoint = o.udp;
    if (!adapter.empty())
        endpoint.sInterface = adapter;
    return endpoint;
}

bool IsUdpModuleOf(const tInventory& inventory, const tModuleInfo& info, const std::string* adapter)
{
    return std::any_of(inventory.modules.begin(), inventory.modules.end(), [&](const tInventoryModule& m) {
        // A module belongs to the file's UDP set when its MAC equals that of an entry marked udp.
        // A null adapter matches an entry on any adapter.
        return m.bUdp && (!adapter || m.sAdapter == *adapter) && std::equal(m.mac.begin(), m.mac.end(), info.ucMAC);
    });
}

// The file's UDP modules, found by one broadcast search per adapter; false when a search could not
// run (said on stderr).
bool FindUdpModules(const tPlanOptions& o, const tInventory& inventory, std::vector<tFoundModule>& found)
{
    for (const std::string& adapter : UdpAdapters(inventory))
    {
        // Kept alive for the length of this adapter's search, with its results kept off stdout.
        tConsoleDialogs console(/*resultsToStdout=*/false);
        tCliUdpSession session(EndpointFor(o, adapter));
        // A session that cannot start ends the whole search with false. Modules already found
        // through earlier adapters stay in `found`.
        if (!session.Start())
            return false;
        tConsoleUdpPage page;
        session.Search(page);
        session.Finish();
        for (const tModuleInfo& info : page.modules)
            if (IsUdpModuleOf(inventory, info, &adapter))
                found.push_back({info, DottedAddress(info.sParameters.ulStaticIP.Get()), true});
    }
    return true;
}

// Loads, finds and plans; 0 with `plan` set, or the exit status to end with.
int MakePlan(tPlanOptions& o, std::optional<tInventory>& inventory, tFleetPlan& plan)
{
    // The inventory is handed back to the caller, which needs its entries to print the plan and
    // the results.
    inventory = LoadInventoryOrSay(o.sFile);
    if (!inventory)
        return 2;
    std::vector<std::string> segments;
    std::vector<std::string> ranges;
    FileSearchTargets(*inventory, segments, ranges);
    tFleetFound found;
    // The TCP targets come both from the file and from the command's own search options.
    const bool anyTcpTarget =
        !segments.empty() || !ranges.empty() || !o.search.targets.segments.empty() || !o.search.targets.ranges.empty();
    // A file of UDP modules alone needs no TCP search.
    if (anyTcpTarget || UdpAdapters(*inventory).empty())
    {
        if (const int refused = FindFleet(o.search, segments, ranges, found))
            return refused;
        // A stop during the TCP search ends with kExitStopped before any UDP broadcast is sent.
        if (found.bStopped)
            return kExitStopped;
    }
    // A module the file finds by UDP is that one, even where it also answers over TCP.
    std::erase_if(found.modules, [&](const tFoundModule& m) { return IsUdpModuleOf(*inventory, m.sInfo, nullptr); });
    // A UDP search that could not start ends with 1, and its reason is already on stderr.
    if (!FindUdpModules(o, *inventory, found.modules))
        return 1;
    // PlanFleet gets every found module, by TCP and by UDP, together with the addresses that could
    // not be read.
    plan = PlanFleet(*inventory, found.modules, found.unreadable);
    return 0;
}

int RunPlan(tPlanOptions& o)
{
    std::optional<tInventory> inventory;
    tFleetPlan plan;
    // A non-zero status ends the command before anything is printed on stdout.
    if (const int status = MakePlan(o, inventory, plan))
        return status;
    if (o.bJson)
        std::cout << PlanJson(*inventory, plan).dump(2) << std::endl;
    else
        PrintPlan(std::cout, *inventory, plan);
    // The plan picks the status: per the help text, 0 when all match, 3 when changes are pending,
    // and 1 when a module was not found or could not be read.
    return plan.ExitStatus();
}

void PrintResult(const tFleetPlan& plan, const tApplyResult& result)
{
    // uiPlan indexes plan.modules, which is where the result's module and its MAC are found.
    const tModulePlan& module = plan.modules[result.uiPlan];
    std::cout << MacText(module.found.sInfo.ucMAC) << "  " << result.sAddressAfter << "  "
              << ApplyOutcomeText(result.eOutcome);
    if (!result.written.empty())
        std::cout << " (" << result.written.size() << (result.written.size() == 1 ? " field)" : " fields)");
    if (!result.sReason.empty())
        std::cout << ": " << result.sReason;
    std::cout << std::endl;
}

int RunApply(tPlanOptions& o)
{
    std::optional<tInventory> inventory;
    tFleetPlan plan;
    if (const int status = MakePlan(o, inventory, plan))
        return status;
    if (!o.bJson)
        PrintPlan(std::cout, *inventory, plan);
    // Missing or unreadable modules make the run end with 1, even when every write succeeds.
    const int notEverything = plan.notFound.empty() && plan.unreadable.empty() ? 0 : 1;
    if (plan.PendingCount() == 0)
    {
        std::cerr << "kx7l-cli: apply: nothing to change" << std::endl;
        if (o.bJson)
            std::cout << nlohmann::ordered_json::array().dump() << std::endl;
        return notEverything;
    }
    // Created before the question and given the --yes flag, which the help describes as applying
    // without asking.
    tBulkConsole console(o.bYes);
    const std::size_t count = plan.PendingCount();
    if (!Dialogs().AskYesNo(kSystemCaption, "Change " + std::to_string(count) + (count == 1 ? " module" : " modules") +
                                                " as shown above?"))
    {
        std::cerr << "kx7l-cli: apply: nothing was sent" << std::endl;
        // A refused question sends nothing and ends with 2, as the help text states.
        return 2;
    }

    tPlainTcpPage page;
    SetUpPage(page, o.search.tcp);
    // Signals are caught from here on rather than ending the process. stopAsked and the UDP loop
    // check them.
    tStopSignals signals;
    tApplyOptions options;
    // The writes reuse the search's user, password and job count.
    options.sUserName = o.search.tcp.sUser;
    options.sPassword = o.search.tcp.sPassword;
    options.iJobs = o.search.iJobs;
    options.uiMoveSettleMs = o.uiSettleMs;
    bool said = false;
    // Reports the caught signal on stderr only the first time it is asked; every later call
    // returns true without printing.
    options.stopAsked = [&] {
        if (signals.Caught() == 0)
            return false;
        if (!said)
            std::cerr << "kx7l-cli: " << SignalName(signals.Caught()) << ": apply ends after the modules being written"
                      << std::endl;
        said = true;
        return true;
    };
    if (!o.bJson)
        options.onResult = [&](const tApplyResult& result) { PrintResult(plan, result); };
    std::vector<tApplyResult> results = ApplyFleetPlan(page, *inventory, plan, options);
    // The UDP modules: one packet each, then one search per adapter reads them back.
    for (const std::string& adapter : UdpAdapters(*inventory))
    {
        if (signals.Caught() != 0)
            break;
        tCliUdpSession session(EndpointFor(o, adapter));
        if (!session.Start())
            continue;
        // The filter keeps only the plan entries whose listed module, found through uiListed, uses
        // this adapter.
        const tUdpApply sent = SendUdpChanges(
            [&](std::span<const std::uint8_t> packet) { session.Listener().Send(packet); }, *inventory, plan,
            [&](std::size_t i) { return inventory->modules[plan.modules[i].uiListed].sAdapter == adapter; });
        tConsoleUdpPage readBack;
        // No read-back search is made when nothing was sent on this adapter; CheckUdpChanges then
        // gets an empty list.
        if (!sent.modules.empty())
            session.Search(readBack);
        session.Finish();
        for (const tApplyResult& result : CheckUdpChanges(plan, sent, readBack.modules))
        {
            // results is indexed like plan.modules, so a checked UDP result replaces the entry of
            // its own module.
            results[result.uiPlan] = result;
            if (options.onResult)
                options.onResult(result);
        }
    }
    // UDP results still marked Skipped without a reason are reclassified from their plan. They
    // become Unchanged when nothing was pending, Skipped with the plan's problem when there is
    // one, and Stopped otherwise.
    for (tApplyResult& result : results)
        if (plan.modules[result.uiPlan].found.bUdp && result.eOutcome == tApplyOutcome::Skipped &&
            result.sReason.empty())
        {
            const tModulePlan& module = plan.modules[result.uiPlan];
            result.eOutcome = !module.Pending()          ? tApplyOutcome::Unchanged
                              : !module.sProblem.empty() ? tApplyOutcome::Skipped
                                                         : tApplyOutcome::Stopped;
            result.sReason = module.sProblem;
        }

    // One counter per outcome, indexed by the enum's value; the summary below reads five of them.
    std::size_t counts[5] = {};
    for (const tApplyResult& result : results)
        ++counts[static_cast<int>(result.eOutcome)];
    if (o.bJson)
    {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const tApplyResult& result : results)
            array.push_back({{"mac", MacText(plan.modules[result.uiPlan].found.sInfo.ucMAC)},
                             {"address", result.sAddressAfter},
                             {"outcome", ApplyOutcomeText(result.eOutcome)},
                             {"fields", result.written},
                             {"reason", result.sReason}});
        std::cout << array.dump(2) << std::endl;
    }
    // The summary goes to stdout even with --json, after the array.
    std::cout << "apply: " << counts[static_cast<int>(tApplyOutcome::Verified)] << " written and verified, "
              << counts[static_cast<int>(tApplyOutcome::Unchanged)] << " unchanged, "
              << counts[static_cast<int>(tApplyOutcome::Failed)] << " failed, "
              << counts[static_cast<int>(tApplyOutcome::Skipped)] << " skipped, "
              << counts[static_cast<int>(tApplyOutcome::Stopped)] << " not begun (stopped); " << plan.notFound.size()
              << " not found, " << plan.unreadable.size() << " could not be read" << std::endl;
    // A caught signal takes precedence over every other status.
    if (signals.Caught() != 0)
        return kExitStopped;
    // Skipped counts as failed here, so 3 verified and 1 skipped ends with 1.
    const bool failed =
        counts[static_cast<int>(tApplyOutcome::Failed)] + counts[static_cast<int>(tApplyOutcome::Skipped)] > 0;
    return failed ? 1 : notEverything;
}

void AddFileOption(CLI::App* cmd, tPlanOptions& o)
{
    cmd->add_option("FILE", o.sFile, "The inventory file (TOML)")->required();
    AddFleetSearchOptions(cmd, o.search);
    // Where the broadcasts for the file's UDP modules go (a module's adapter names its own).
    AddUdpEndpointOptions(cmd, o.udp, "--udp-port");
    cmd->add_flag("--json", o.bJson, "Print JSON instead of lines");
}

} // namespace

void AddPlanCommands(CLI::App& app)
{
    // plan and apply each get their own options, held by their callbacks until the parse runs
    // them.
    auto plan = std::make_shared<tPlanOptions>();
    auto* planCmd = app.add_subcommand(
        "plan", "Compare the modules with an inventory file: per module the fields that differ (field: now -> wanted), "
                "the listed modules not found and the found ones not listed. Exit status 0 when every listed module "
                "matches, 3 when changes are pending, 1 when a listed module was not found or a module could not be "
                "read, 2 for a refused file, 130 when stopped");
    AddFileOption(planCmd, *plan);
    planCmd->callback([plan] { SetExitStatus(RunPlan(*plan)); });

    auto apply = std::make_shared<tPlanOptions>();
    auto* applyCmd = app.add_subcommand(
        "apply", "Plan, show the plan, ask (unless --yes), then write each module that differs (its own record with "
                 "the fields that differ), read it back and print a line per module and a summary. Address changes "
                 "go in an order that never puts two modules on one address (a swap moves one module through a free "
                 "temporary address). Exit status 0 when all is done, 1 when a module failed or a listed module was "
                 "not found, 2 for a refused file or a question not answered, 130 when stopped (Ctrl-C ends after the "
                 "modules being written)");
    AddFileOption(applyCmd, *apply);
    applyCmd->add_flag("--yes", apply->bYes, "Apply without asking");
    applyCmd
        ->add_option("--settle-ms", apply->uiSettleMs,
                     "How long a module that changed address may take to answer at its new one")
        ->check(CLI::Range(0u, 600000u))
        ->capture_default_str();
    applyCmd->callback([apply] { SetExitStatus(RunApply(*apply)); });
}

} // namespace kx7l::cli
