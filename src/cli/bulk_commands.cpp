// `upload-firmware`, `upload-web`, `factory-reset`, `reset` and `batch`: the TCP page's bulk
// operations over the modules given by --ip, in that order, as if they were the selected rows.
// The modules also come from --ip-file, and --jobs N handles up to N of them at once (bulk_jobs.h).
// The operations' log lines go to stderr (with a progress line on a terminal), results per module
// to stdout (a line each, or --json). Exit status: 0 all done, 1 some module failed, 2 bad
// arguments or a refused file.
#include "commands.h"
#include "exit_status.h"

#include "address_args.h"
#include "address_list.h"
#include "bulk_console.h"
#include "tcp_options.h"

#include "tcp/bulk_counters.h"
#include "tcp/tcp_batch.h"
#include "tcp/tcp_resets.h"
#include "tcp/tcp_result.h"
#include "tcp/tcp_socket.h"
#include "tcp/tcp_upload.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kx7l::cli {
namespace {

struct tBulkCommandOptions
{
    std::vector<std::string> ips;
    std::string sIpFile;
    int iJobs = 1;
    std::string sFirmware; // file
    std::string sWebFiles; // file
    bool bFactoryReset = false;
    bool bReset = false;
    int iRetries = 5;         // as Edit60 starts
    int iConnectAttempts = 4; // as Edit61 starts
    bool bLock = false;
    bool bYes = false;
    bool bJson = false;
    tTcpOptions tcp;
};

constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;

struct tModuleResult
{
    tBulkOperation eOperation;
    std::size_t uiRow;
    std::string sIp;
    bool bSuccess;
    int iAttempts;
    tTcpResult failure; // why a failed module's last attempt failed
    bool bSkipped;      // the reset left the entry out: it repeats the address before it
};

// A skipped entry is the module of the entry before it, which the same operation handled: it is
// done when that one is.
void TakeSkippedOutcomes(std::vector<tModuleResult>& results)
{
    for (std::size_t i = 1; i < results.size(); ++i)
        if (results[i].bSkipped && results[i - 1].eOperation == results[i].eOperation)
            results[i].bSuccess = results[i - 1].bSuccess;
}

// One line (or object) per module on stdout; a failed module's reason follows its line on stderr
// (and stands as "error" in its object).
void PrintResults(const std::vector<tModuleResult>& results, bool json, int port)
{
    if (json)
    {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const tModuleResult& r : results)
        {
            nlohmann::ordered_json object = {{"operation", OperationName(r.eOperation)},
                                             {"item", r.uiRow + 1},
                                             {"ip", r.sIp},
                                             {"ok", r.bSuccess},
                                             {"attempts", r.iAttempts}};
            if (r.bSkipped)
                object["skipped"] = "the same module as the item before";
            else if (!r.bSuccess && !r.failure.Ok())
            {
                object["error"] = TcpResultText(r.failure);
                std::cerr << ExchangeFailureLine(r.sIp, port, r.failure) << std::endl;
            }
            out.push_back(std::move(object));
        }
        std::cout << out.dump(2) << std::endl;
        return;
    }
    std::map<tBulkOperation, tBulkCounts> counts;
    std::map<tBulkOperation, unsigned> skipped;
    for (const tModuleResult& r : results)
    {
        std::cout << OperationName(r.eOperation) << "  item " << r.uiRow + 1 << "  " << r.sIp << "  ";
        if (r.bSkipped)
        {
            std::cout << "skipped (the same module as the item before)" << std::endl;
            ++skipped[r.eOperation];
            continue;
        }
        std::cout << (r.bSuccess ? "ok" : "FAILED") << "  (" << r.iAttempts
                  << (r.iAttempts == 1 ? " attempt)" : " attempts)") << std::endl;
        if (!r.bSuccess && !r.failure.Ok())
            std::cerr << ExchangeFailureLine(r.sIp, port, r.failure) << std::endl;
        ++(r.bSuccess ? counts[r.eOperation].uiSuccesses : counts[r.eOperation].uiFailures);
    }
    for (const auto& [operation, c] : counts)
    {
        std::cout << OperationName(operation) << ": " << c.uiSuccesses << " done, " << c.uiFailures << " failed";
        if (skipped[operation] > 0)
            std::cout << ", " << skipped[operation] << " skipped";
        std::cout << '\n';
    }
    std::cout << std::flush;
}

int RunBulk(tBulkCommandOptions& o, const tBatchChoice& choice, bool batch)
{
    if (!CollectAddresses(o.ips, o.sIpFile))
        return kExitRefused;
    tBulkConsole console(o.bYes);
    tPlainBulkPage page;
    SetUpPage(page.channel, o.tcp);
    page.channel.onLog = [&](const std::string& line) { console.Log(line); };
    std::vector<tModuleResult> results;
    std::map<tBulkOperation, bool> started;
    page.onProgress = [&](const tBulkEvent& e) {
        console.Progress(e);
        if (e.eKind == tBulkEventKind::OperationStarted)
            started[e.eOperation] = true;
        if (e.eKind == tBulkEventKind::ModuleDone || e.eKind == tBulkEventKind::ModuleSkipped)
            results.push_back({e.eOperation, e.uiRow, e.sIpText, e.bSuccess, e.iAttempts, e.failure,
                               e.eKind == tBulkEventKind::ModuleSkipped});
    };

    tBulkSettings settings;
    for (const std::string& ip : o.ips)
        settings.rows.push_back({ip, true});
    settings.sUserName = o.tcp.sUser;
    settings.sPassword = o.tcp.sPassword;
    settings.iRetries = o.iRetries;
    settings.iConnectAttempts = o.iConnectAttempts;
    settings.bFirstOnly = o.bLock;
    // A script that lists an address twice must not leave the modules after it unreset.
    settings.bSkipRepeatedReset = true;
    settings.iJobs = o.iJobs;
    settings.sFirmwarePath = o.sFirmware;
    settings.sWebFilesPath = o.sWebFiles;

    // Every file is read and checked before anything is sent: a refused one stops the command
    // before the first module hears of it.
    const std::pair<bool, tUploadKind> uploads[] = {{choice.bFirmware, tUploadKind::Firmware},
                                                    {choice.bWebFiles, tUploadKind::WebFiles}};
    for (const auto& [chosen, kind] : uploads)
    {
        const std::string& path = kind == tUploadKind::Firmware ? o.sFirmware : o.sWebFiles;
        tFileProblem problem;
        if (chosen && !LoadUploadImage(kind, path, "", {}, &problem))
        {
            // The box's own words came first; the line below names the file and why.
            if (problem)
                std::cerr << "kx7l-cli: " << path << ": " << problem.Reason() << std::endl;
            return kExitRefused;
        }
    }

    if (batch)
        RunOneKeyBatch(page, settings, choice);
    else if (choice.bFirmware)
        TcpUpdateFirmware(page, settings, true);
    else if (choice.bWebFiles)
        TcpUpdateWebFiles(page, settings, true);
    else if (choice.bFactoryReset)
        TcpRestoreFactorySettings(page, settings, true);
    else
        TcpResetModules(page, settings, true);

    // Modules handled side by side finish in any order; the results read as the sequential run's.
    std::ranges::stable_sort(results, [](const tModuleResult& a, const tModuleResult& b) {
        return std::pair(a.eOperation, a.uiRow) < std::pair(b.eOperation, b.uiRow);
    });
    TakeSkippedOutcomes(results);
    PrintResults(results, o.bJson, o.tcp.iPort);
    // An upload that still stopped before its modules (its file changed meanwhile) was refused.
    for (const auto& [chosen, kind] : uploads)
        if (chosen && !started[kind == tUploadKind::Firmware ? tBulkOperation::Firmware : tBulkOperation::WebFiles])
            return kExitRefused;
    // Every entry listed must have been handled (or be a repeat of the one before it): an entry the
    // run never reached is no success.
    const std::size_t listed = o.bLock ? std::min<std::size_t>(1, o.ips.size()) : o.ips.size();
    bool unhandled = false;
    for (const auto& [operation, ran] : started)
    {
        const auto reached = static_cast<std::size_t>(
            std::ranges::count_if(results, [&](const tModuleResult& r) { return r.eOperation == operation; }));
        if (ran && reached < listed)
        {
            std::cerr << "kx7l-cli: " << OperationName(operation) << ": " << listed - reached << " of " << listed
                      << " modules listed were not handled" << std::endl;
            unhandled = true;
        }
    }
    return unhandled || std::ranges::any_of(results, [](const tModuleResult& r) { return !r.bSuccess; }) ? kExitFailed
                                                                                                         : 0;
}

// An empty path given (an unset variable in a script) is refused, never taken as "no upload".
CLI::Validator NonEmptyPath()
{
    return CLI::Validator([](std::string& path) { return path.empty() ? "the path is empty" : ""; }, "FILE", "path");
}

// The options every bulk command has.
void AddCommonOptions(CLI::App* cmd, tBulkCommandOptions& o)
{
    cmd->add_option("--ip", o.ips, "A module's address; repeat for more, handled in this order")
        ->transform(DottedDecimal(4, "an address A.B.C.D of numbers 0-255"));
    AddIpFileOption(cmd, o.sIpFile);
    AddJobsOption(cmd, o.iJobs);
    cmd->add_option("--retries", o.iRetries,
                    "Operation retries (the page's 操作重试): a module gets N + 1 attempts, each frame N sends (at "
                    "least 1)")
        ->check(CLI::Range(0, 999))
        ->capture_default_str();
    cmd->add_option("--connect-attempts", o.iConnectAttempts,
                    "Connection tries of each connect (the page's 连接重试; at least 1 is made)")
        ->check(CLI::Range(0, 999))
        ->capture_default_str();
    cmd->add_flag("--lock", o.bLock, "Handle only the first module given (the page's 锁定)");
    cmd->add_flag("--yes", o.bYes,
                  "Answer yes to the question a firmware carrying factory settings asks (without it the question "
                  "is asked on a terminal, and refused when stdin is not one)");
    cmd->add_flag("--json", o.bJson, "Print the results per module as JSON");
    AddChannelOptions(cmd, o.tcp);
}

void AddCommand(CLI::App& app, const char* name, const char* description, const tBatchChoice& choice,
                const char* fileOption)
{
    auto o = std::make_shared<tBulkCommandOptions>();
    auto* cmd = app.add_subcommand(name, description);
    if (fileOption)
        cmd->add_option(fileOption, choice.bFirmware ? o->sFirmware : o->sWebFiles, "The image file to send")
            ->required()
            ->check(NonEmptyPath());
    AddCommonOptions(cmd, *o);
    cmd->callback([o, choice] { SetExitStatus(RunBulk(*o, choice, false)); });
}

} // namespace

void AddBulkCommands(CLI::App& app)
{
    AddCommand(app, "upload-firmware", "Upload a firmware image to the modules over TCP (port 22225)",
               {true, false, false, false}, "FILE");
    AddCommand(app, "upload-web", "Upload a web-file image (see `webimage`) to the modules over TCP",
               {false, true, false, false}, "FILE");
    AddCommand(app, "factory-reset", "Restore the modules' factory settings over TCP", {false, false, true, false},
               nullptr);
    AddCommand(app, "reset", "Restart the modules over TCP", {false, false, false, true}, nullptr);

    auto o = std::make_shared<tBulkCommandOptions>();
    auto* batch = app.add_subcommand(
        "batch", "The one-key batch: the chosen operations over the same modules, always in the order firmware, web "
                 "files, factory reset, reset");
    batch->add_option("--firmware", o->sFirmware, "Upload this firmware image first")->check(NonEmptyPath());
    batch->add_option("--web", o->sWebFiles, "Then this web-file image")->check(NonEmptyPath());
    batch->add_flag("--factory-reset", o->bFactoryReset, "Then restore the factory settings");
    batch->add_flag("--reset", o->bReset, "Then restart the modules");
    AddCommonOptions(batch, *o);
    batch->callback([o] {
        const tBatchChoice choice{!o->sFirmware.empty(), !o->sWebFiles.empty(), o->bFactoryReset, o->bReset};
        if (!choice.bFirmware && !choice.bWebFiles && !choice.bFactoryReset && !choice.bReset)
            throw CLI::ValidationError("batch", "choose at least one of --firmware, --web, --factory-reset, --reset");
        SetExitStatus(RunBulk(*o, choice, true));
    });
}

} // namespace kx7l::cli
