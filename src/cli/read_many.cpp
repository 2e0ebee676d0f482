/*
 * Reads the parameter records of many modules over TCP, several at a time, and prints them in the
 * order the addresses were given. Each job writes only its own slot of `modules` and `failures`,
 * so the output is built after all jobs end. The JSON keeps an error entry for each failed
 * address, while the table leaves those addresses out.
 */
#include "read_many.h"

#include "address_list.h"
#include "console_dialogs.h"
#include "module_output.h"
#include "param_file_options.h"

#include "common/cooperative_jobs.h"
#include "tcp/tcp_channel.h"

#include <iostream>
#include <optional>

namespace kx7l::cli {

int RunReadMany(std::vector<std::string> ips, const std::string& ipFile, int jobs, tTcpOptions& tcp, bool json,
                bool includeSecrets)
{
    if (!CollectAddresses(ips, ipFile))
        return 2;
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tPlainTcpPage page;
    SetUpPage(page, tcp);
    const tTcpCommand request = MakePlainCommand(CMD_READ_PARAMETERS, tcp.sUser, tcp.sPassword);
    std::vector<std::optional<tModuleInfo>> modules(ips.size());
    std::vector<tTcpResult> failures(ips.size());
    RunCooperativeJobs(ips, jobs, [&](std::size_t i) {
        tTcpReply reply{};
        // A true result means the exchange succeeded. A failure is reported on stderr at once, and
        // its result is kept for the JSON error entry.
        failures[i] = TcpTransact(page, "", ips[i], request, &reply);
        if (failures[i])
            modules[i] = ModuleInfoFromReply(reply);
        else
            std::cerr << ExchangeFailureLine(ips[i], tcp.iPort, failures[i]) << std::endl;
    });

    std::vector<tModuleRowTexts> rows;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    bool failed = false;
    for (std::size_t i = 0; i < modules.size(); ++i)
    {
        if (!modules[i])
        {
            failed = true;
            array.push_back(ModuleErrorJson(ips[i], failures[i]));
            continue;
        }
        // The index counts only the modules that were read, so the numbering skips failed
        // addresses.
        array.push_back(ModuleRecordJson(*modules[i], rows.size(), includeSecrets));
        rows.push_back(ModuleRowTexts(*modules[i], rows.size()));
    }
    if (json)
        std::cout << array.dump(2) << std::endl;
    else
        PrintModuleTable(std::cout, rows);
    return failed ? 1 : 0;
}

} // namespace kx7l::cli
