// `udp-search`: one UDP broadcast search, as the desktop tool's "搜  索" on its UDP page does it,
// with the modules printed like `search` prints them.
#include "commands.h"
#include "exit_status.h"

#include "console_dialogs.h"
#include "module_output.h"
#include "param_file_options.h"
#include "udp_session.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace kx7l::cli {
namespace {

// Options of udp-search: where to send and listen, and how to print the modules.
struct tUdpOptions
{
    tUdpEndpointOptions endpoint;
    bool bJson = false;
    bool bCsv = false;
    bool bTiming = false;
};

// Returns 1 when the listener does not start, when the search finds it not running, or when the
// request was not sent. In the last case the rows are printed first, then the message.
int RunUdpSearch(const tUdpOptions& o)
{
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tCliUdpSession session(o.endpoint);
    if (!session.Start())
        return 1;
    tConsoleUdpPage page;
    tUdpSearchOutcome outcome;
    const bool searched = session.Search(page, &outcome);
    // Finish runs before the result is checked, so once Start has succeeded the listener is
    // stopped and its handed-over reports are printed on every path.
    session.Finish();
    if (!searched)
        return 1;

    std::vector<tModuleRowTexts> rows;
    // Row numbers are positions in page.modules, which is the order the modules were listed.
    for (std::size_t i = 0; i < page.modules.size(); ++i)
        rows.push_back(ModuleRowTexts(page.modules[i], i));
    if (o.bCsv)
        PrintModuleRowsCsv(std::cout, rows);
    else
        PrintModuleRows(std::cout, rows, o.bJson);

    if (!outcome.bRequestSent)
    {
        // The send error itself was printed when the session finished.
        std::cerr << "kx7l-cli: udp-search: the search request was not sent, so no module could answer" << std::endl;
        return 1;
    }
    if (o.bTiming)
    {
        // Measured from when the collection window closed, so it covers building and printing the
        // rows, not the wait for replies.
        const auto built =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - outcome.windowClosed);
        std::cerr << "udp-search: " << outcome.uiListed << " modules listed; rows built and printed " << built.count()
                  << " ms after the window closed; receive buffer " << session.Listener().ReceiveBufferBytes()
                  << " bytes" << std::endl;
    }
    return 0;
}

} // namespace

void AddUdpCommands(CLI::App& app)
{
    auto o = std::make_shared<tUdpOptions>();
    auto* cmd = app.add_subcommand(
        "udp-search",
        "Find modules by one UDP broadcast (3-second window); messages go to stderr, the modules to stdout");
    AddUdpEndpointOptions(cmd, o->endpoint, "--port");
    auto* json = cmd->add_flag("--json", o->bJson, "Print JSON instead of a table");
    cmd->add_flag("--csv", o->bCsv,
                  "Print CSV (UTF-8, a header row of the list captions, fields quoted as RFC 4180 asks)")
        ->excludes(json);
    cmd->add_option("--receive-buffer", o->endpoint.iReceiveBuffer,
                    "Receive buffer to ask for, in bytes (the kernel caps it; try what an ordinary user gets)")
        ->check(CLI::Range(4096, 1 << 30))
        ->capture_default_str();
    cmd->add_flag("--timing", o->bTiming, "Report on stderr how long the rows took after the window closed");
    cmd->callback([o] { SetExitStatus(RunUdpSearch(*o)); });
}

} // namespace kx7l::cli
