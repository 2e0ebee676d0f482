/*
 * Registers and runs the TCP subcommands search and read. search plans the walk from the given
 * targets and runs the subnet search. While it runs, a wait pump turns the first caught signal
 * into a second search click. It then prints the rows and reports refusals and unreadable modules.
 * read sends one read-parameters command for a single address, or hands several to RunReadMany.
 * Each run's status goes to SetExitStatus: 2 for unusable arguments, 1 for failed modules, 130
 * when stopped.
 */
#include "commands.h"
#include "exit_status.h"

#include "address_args.h"
#include "address_list.h"
#include "console_dialogs.h"
#include "module_output.h"
#include "param_file_options.h"
#include "read_many.h"
#include "search_ranges.h"
#include "stop_signals.h"
#include "tcp_options.h"

#include "common/wait_ms.h"

#include "tcp/subnet_search.h"
#include "tcp/tcp_channel.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kx7l::cli {
namespace {

// Options of both subcommands; each subcommand holds its own copy, and some fields are read by
// only one of them.
struct tLookupOptions
{
    tTcpOptions tcp;
    bool bJson = false;
    bool bCsv = false;
    std::string sSavePath;        // read: the record also goes to this parameter file
    bool bIncludeSecrets = false; // read --json: the record's credential field as the module holds it
    int iMaxRetries = 10;         // search: re-probes of an address whose module drops the connection
};

// "N module(s) <what>: A, B, C" on stderr; false when there is nothing to say.
bool ReportAddresses(const std::vector<std::string>& addresses, const char* what)
{
    // Printing nothing on an empty list lets callers use the result as "was there such a failure".
    if (addresses.empty())
        return false;
    std::cerr << "kx7l-cli: " << addresses.size() << (addresses.size() == 1 ? " module " : " modules ") << what << ": ";
    for (std::size_t i = 0; i < addresses.size(); ++i)
        std::cerr << (i == 0 ? "" : ", ") << addresses[i];
    std::cerr << std::endl;
    return true;
}

// Runs the pump for as long as the object lives.
struct tWaitPumpScope
{
    // The pump is global: clearing it in the destructor keeps later waits from calling a lambda
    // whose captured locals are gone.
    explicit tWaitPumpScope(tWaitPump pump) { SetWaitPump(std::move(pump)); }
    ~tWaitPumpScope() { SetWaitPump({}); }
    tWaitPumpScope(const tWaitPumpScope&) = delete;
    tWaitPumpScope& operator=(const tWaitPumpScope&) = delete;
};

// Returns 2 when the targets cannot be planned, 130 when a signal was caught, 1 when a module
// refused the credentials or could not be read, else 0.
int RunSearch(const tSearchTargets& targets, tLookupOptions& o)
{
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tAppState state;
    tPlainTcpPage page;
    SetUpPage(page, o.tcp);
    // Only the segments and blocks given are walked; the CLI never walks the PC's own segments.
    tSubnetSearchOptions options;
    options.iMaxRetries = o.iMaxRetries;
    std::vector<std::uint32_t> segments;
    std::string why;
    if (!PlanSearch(targets, page, options, segments, why))
    {
        std::cerr << "kx7l-cli: search: " << why << std::endl;
        return 2;
    }
    const tLocalAddressSource noPcAddresses = [segments] { return segments; };

    // SIGINT and SIGTERM work as the stop button: the search's next wait makes the stop click, the
    // address being probed is finished, and the search ends with its summary.
    tStopSignals signals;
    // Declared outside the pump's block so it stays usable after the pump is removed.
    tSubnetSearchOutcome outcome;
    {
        // Makes the stop click happen once, however many waits follow the signal.
        bool stopClicked = false;
        tWaitPumpScope pump([&] {
            // Nothing happens until a signal is caught, and nothing while state.g_bSearching is
            // false.
            if (stopClicked || signals.Caught() == 0 || !state.g_bSearching)
                return;
            stopClicked = true;
            std::cerr << "kx7l-cli: " << SignalName(signals.Caught())
                      << ": the search ends after the address it is probing" << std::endl;
            // This click runs inside the outer SubnetSearchClick's wait, on the same state, page
            // and options; its outcome is dropped, and the outer call's outcome is the one
            // reported.
            SubnetSearchClick(state, page, noPcAddresses, options);
        });
        outcome = SubnetSearchClick(state, page, noPcAddresses, options);
    }

    std::vector<tModuleRowTexts> rows;
    // page.rows holds indexes into state.g_sTcpModules; each row is built from the module at that
    // index and carries the index.
    for (std::size_t i : page.rows)
        rows.push_back(ModuleRowTexts((*state.g_sTcpModules)[i], i));
    if (o.bCsv)
        PrintModuleRowsCsv(std::cout, rows);
    else
        PrintModuleRows(std::cout, rows, o.bJson);

    // Modules that answered but are not in the list are failures, never silently left out.
    const bool refused = ReportAddresses(outcome.refusedCredentials, "refused the user name or password");
    const bool unreadable = ReportAddresses(outcome.unreadable, "answered but could not be read");
    // Each unreadable address then gets its own line with its reason.
    for (const std::string& address : outcome.unreadable)
        std::cerr << "kx7l-cli: " << address << ": " << outcome.unreadableWhy[address] << std::endl;
    // Stopped wins over the other statuses, but only after the rows and failures found so far are
    // printed.
    if (signals.Caught() != 0)
        return kExitStopped;
    // The hint needs an empty list and every probed address timed out, e.g. 254 probed and 254
    // timed out; one answer, or nothing probed, suppresses it.
    if (page.rows.empty() && outcome.uiProbed > 0 && outcome.uiTimedOut == outcome.uiProbed)
        std::cerr << "kx7l-cli: search: every address timed out (connect " << page.BoxText(tTcpBox::Edit56)
                  << " ms, reply " << page.BoxText(tTcpBox::Edit57)
                  << " ms): the defaults suit a LAN, not a slower link such as one with 100 ms round trips; "
                     "try longer waits with --connect-timeout and --reply-timeout (and more --attempts)"
                  << std::endl;
    return refused || unreadable ? 1 : 0;
}

// On a failed exchange, prints the reason on stderr, and also an error object on stdout with
// --json, then returns 1. With --save, writing the file decides the status.
int RunRead(const std::string& ip, tLookupOptions& o)
{
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tPlainTcpPage page;
    SetUpPage(page, o.tcp);
    const tTcpCommand request = MakePlainCommand(CMD_READ_PARAMETERS, o.tcp.sUser, o.tcp.sPassword);
    tTcpReply reply{};
    if (const tTcpResult result = TcpTransact(page, "", ip, request, &reply); !result)
    {
        std::cerr << ExchangeFailureLine(ip, o.tcp.iPort, result) << std::endl;
        if (o.bJson)
            std::cout << ModuleErrorJson(ip, result).dump(2) << std::endl;
        return 1;
    }
    const tModuleInfo module = ModuleInfoFromReply(reply);
    if (o.bJson)
        std::cout << ModuleRecordJson(module, 0, o.bIncludeSecrets).dump(2) << std::endl;
    else
        PrintModuleTable(std::cout, {ModuleRowTexts(module, 0)});
    if (!o.sSavePath.empty())
        return SaveRecordFile(o.sSavePath, module.sParameters);
    return 0;
}

} // namespace

void AddTcpCommands(CLI::App& app)
{
    // The pair lives in a shared_ptr the callback captures, because CLI11 fills these fields while
    // parsing, after AddTcpCommands has returned.
    auto search = std::make_shared<std::pair<tSearchTargets, tLookupOptions>>();
    auto* searchCmd = app.add_subcommand(
        "search",
        "Find modules in /24 segments and address blocks over TCP (port 22225); the log goes to stderr, the modules "
        "to stdout. Exit status 1 when a module refused the credentials or could not be read, 130 when stopped by "
        "SIGINT/SIGTERM (the modules found so far are printed)");
    AddSearchTargetOptions(searchCmd, search->first);
    AddChannelOptions(searchCmd, search->second.tcp);
    auto* searchJson = searchCmd->add_flag("--json", search->second.bJson, "Print JSON instead of a table");
    searchCmd
        ->add_flag("--csv", search->second.bCsv,
                   "Print CSV (UTF-8, a header row of the list captions, fields quoted as RFC 4180 asks)")
        ->excludes(searchJson);
    searchCmd->add_option("--attempts", search->second.tcp.iAttempts, "Connection attempts per address (at least 2)")
        ->check(CLI::Range(0, 999))
        ->capture_default_str();
    searchCmd
        ->add_option("--max-retries", search->second.iMaxRetries,
                     "How often an address whose module drops the connection before answering is probed again "
                     "before the search gives it up")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    searchCmd->callback([search] { SetExitStatus(RunSearch(search->first, search->second)); });

    struct tReadTargets
    {
        std::vector<std::string> ips;
        std::string sIpFile;
        int iJobs = 1;
    };
    auto read = std::make_shared<std::pair<tReadTargets, tLookupOptions>>();
    auto* readCmd = app.add_subcommand(
        "read", "Read modules' parameter records over TCP (one module: its record; several: a table, or a JSON array)");
    readCmd->add_option("--ip", read->first.ips, "A module's address A.B.C.D; repeat for more")
        ->transform(DottedDecimal(4, "an address A.B.C.D of numbers 0-255"));
    AddIpFileOption(readCmd, read->first.sIpFile);
    AddJobsOption(readCmd, read->first.iJobs);
    AddChannelOptions(readCmd, read->second.tcp);
    readCmd->add_flag("--json", read->second.bJson,
                      "Print JSON instead of a table; \"fields\" holds the record's fields by the names --set takes");
    readCmd->add_option("--save", read->second.sSavePath,
                        "Also write the record to this parameter file (512 bytes, check byte balanced, mode 0600; "
                        "what the editor's \"读取文件\" and write --from read); one module only");
    readCmd->add_flag("--include-secrets", read->second.bIncludeSecrets,
                      "With --json: keep the record's credential field (ucUserPassword); zeroed otherwise");
    readCmd->callback([read] {
        tReadTargets& t = read->first;
        // Only exactly one --ip, no address file and one job take the single-module path with its
        // table and --save; anything else goes to RunReadMany, even no address at all.
        if (t.ips.size() == 1 && t.sIpFile.empty() && t.iJobs == 1)
        {
            SetExitStatus(RunRead(t.ips.front(), read->second));
            return;
        }
        // --save writes one record, so the many-module path refuses it with status 2 before any
        // module is contacted.
        if (!read->second.sSavePath.empty())
        {
            std::cerr << "kx7l-cli: read: --save takes the record of one module" << std::endl;
            SetExitStatus(2);
            return;
        }
        SetExitStatus(
            RunReadMany(t.ips, t.sIpFile, t.iJobs, read->second.tcp, read->second.bJson, read->second.bIncludeSecrets));
    });
}

} // namespace kx7l::cli
