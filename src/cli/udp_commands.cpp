// `udp-search`: one UDP broadcast search, as the desktop tool's "搜  索" on its UDP page does it,
// with the modules printed like `search` prints them.
#include "commands.h"

#include "console_dialogs.h"
#include "module_output.h"

#include "udp/udp_reply_store.h"
#include "udp/udp_search.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kx7l::cli {
namespace {

struct tUdpOptions
{
    std::string sBroadcast = "255.255.255.255";
    int iPort = 22223;
    int iListenPort = 22222;
    bool bJson = false;
    bool bTiming = false;
    int iReceiveBuffer = kUdpReceiveBufferRequest;
};

// The page of a terminal: rows become row texts; the controls have nothing to show.
class tConsoleUdpPage final : public tUdpSearchPage
{
public:
    void SetEnabled(tUdpControl, bool) override {}
    void ClearSelection() override {}
    void UncheckSelectAll() override {}
    void ClearRows() override { rows.clear(); }
    void AddModuleRow(std::size_t index, const tModuleInfo& module) override
    {
        rows.push_back(ModuleRowTexts(module, index));
    }
    void RefreshSelectionStatus() override {}

    std::vector<tModuleRowTexts> rows;
};

// What the listener thread hands over, kept until the command's own thread shows it.
struct tHandedOver
{
    std::mutex mutex;
    std::vector<unsigned> tableFull;
    std::vector<tUdpListenerError> errors;
};

int RunUdpSearch(const tUdpOptions& o)
{
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tAppState state;
    state.g_sUdpServer.sRemoteIP = o.sBroadcast;
    state.g_sUdpServer.iRemotePort = o.iPort;
    state.g_sUdpServer.iLocalPort = o.iListenPort;

    auto handedOver = std::make_shared<tHandedOver>();
    tUdpListenerCallbacks callbacks;
    callbacks.onTableFull = [handedOver](unsigned max) {
        std::lock_guard lock(handedOver->mutex);
        handedOver->tableFull.push_back(max);
    };
    callbacks.onError = [handedOver](const tUdpListenerError& error) {
        std::lock_guard lock(handedOver->mutex);
        handedOver->errors.push_back(error);
    };
    tUdpListener listener(state, callbacks);
    listener.SetReceiveBufferRequest(o.iReceiveBuffer);
    if (const auto error = listener.Start())
    {
        std::cerr << "kx7l-cli: " << UdpListenerErrorText(*error) << std::endl;
        return 1;
    }

    tConsoleUdpPage page;
    const tUdpSearchOutcome outcome = UdpSearchClick(state, listener, page);
    listener.Stop();
    {
        std::lock_guard lock(handedOver->mutex);
        for (const unsigned max : handedOver->tableFull)
            ShowUdpTableFull(max);
        for (const auto& error : handedOver->errors)
            std::cerr << UdpListenerErrorText(error) << std::endl;
    }
    if (outcome.eResult == tUdpSearchResult::ListenerUnavailable)
        return 1;

    if (o.bJson)
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& row : page.rows)
            list.push_back(ModuleRowJson(row));
        std::cout << list.dump(2) << std::endl;
    }
    else
        PrintModuleTable(std::cout, page.rows);

    if (o.bTiming)
    {
        const auto built = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - outcome.windowClosed);
        std::cerr << "udp-search: " << outcome.uiListed << " modules listed; rows built and printed "
                  << built.count() << " ms after the window closed; receive buffer "
                  << listener.ReceiveBufferBytes() << " bytes" << std::endl;
    }
    return 0;
}

} // namespace

void AddUdpCommands(CLI::App& app)
{
    auto o = std::make_shared<tUdpOptions>();
    auto* cmd = app.add_subcommand(
        "udp-search", "Find modules by one UDP broadcast (3-second window); messages go to stderr, the modules to stdout");
    cmd->add_option("--broadcast", o->sBroadcast, "Destination address of the search request")
        ->check(CLI::ValidIPV4)
        ->capture_default_str();
    cmd->add_option("--port", o->iPort, "Destination port (the modules' UDP port)")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    cmd->add_option("--listen-port", o->iListenPort, "Local port the replies come back to")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    cmd->add_flag("--json", o->bJson, "Print JSON instead of a table");
    cmd->add_option("--receive-buffer", o->iReceiveBuffer,
                    "Receive buffer to ask for, in bytes (the kernel caps it; try what an ordinary user gets)")
        ->check(CLI::Range(4096, 1 << 30))
        ->capture_default_str();
    cmd->add_flag("--timing", o->bTiming, "Report on stderr how long the rows took after the window closed");
    cmd->callback([o] { throw CLI::RuntimeError(RunUdpSearch(*o)); });
}

} // namespace kx7l::cli
