#include "read_many.h"

#include "address_list.h"
#include "console_dialogs.h"
#include "module_output.h"

#include "common/cooperative_jobs.h"
#include "tcp/tcp_channel.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iostream>
#include <optional>

namespace kx7l::cli {

int RunReadMany(std::vector<std::string> ips, const std::string& ipFile, int jobs, tTcpOptions& tcp, bool json)
{
    if (!CollectAddresses(ips, ipFile))
        return 2;
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tPlainTcpPage page;
    SetUpPage(page, tcp);
    const tTcpCommand request = MakePlainCommand(CMD_READ_PARAMETERS, tcp.sUser, tcp.sPassword);
    std::vector<std::optional<tModuleInfo>> modules(ips.size());
    RunCooperativeJobs(ips, jobs, [&](std::size_t i) {
        tTcpReply reply{};
        if (const tTcpResult result = TcpTransact(page, "", ips[i], request, &reply); result)
            modules[i] = ModuleInfoFromReply(reply);
        else
            std::cerr << ExchangeFailureLine(ips[i], tcp.iPort, result) << std::endl;
    });

    std::vector<tModuleRowTexts> rows;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    bool failed = false;
    for (const auto& module : modules)
    {
        if (!module)
        {
            failed = true;
            continue;
        }
        rows.push_back(ModuleRowTexts(*module, rows.size()));
        nlohmann::ordered_json object = ModuleRowJson(rows.back());
        object["record"] = fmt::format("{:02x}", fmt::join(module->sParameters.Bytes(), ""));
        array.push_back(object);
    }
    if (json)
        std::cout << array.dump(2) << std::endl;
    else
        PrintModuleTable(std::cout, rows);
    return failed ? 1 : 0;
}

} // namespace kx7l::cli
