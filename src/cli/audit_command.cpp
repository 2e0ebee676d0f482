// `audit`: finds and reads the modules (fleet_search.h) and lists what is unsafe or inconsistent
// (fleet/fleet_audit.h), one finding a line or a JSON array. Exit status 1 when there is any.
#include "commands.h"
#include "exit_status.h"

#include "fleet_search.h"
#include "stop_signals.h"

#include "common/display_text.h"
#include "fleet/fleet_audit.h"
#include "tcp/tcp_socket.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace kx7l::cli {
namespace {

// Held by a shared_ptr captured in the subcommand's callback, so CLI11 fills it while parsing and
// RunAudit reads it afterwards.
struct tAuditOptions
{
    tFleetSearchOptions search;
    int iWebPort = 80;
    bool bJson = false;
};

// A nonzero status from FindFleet (a refused option) is returned as is; a stopped search exits
// with kExitStopped before any audit.
int RunAudit(tAuditOptions& o)
{
    tFleetFound found;
    if (const int refused = FindFleet(o.search, {}, {}, found))
        return refused;
    if (found.bStopped)
        return kExitStopped;
    // The web probe waits at least 10 ms: a search connect timeout of 3 ms becomes 10 ms here.
    const int connectMs = std::max(10, o.search.tcp.iConnectTimeoutMs);
    // Opens a fresh socket per address and counts only a completed connect as web pages answering;
    // a timeout or refusal counts as none.
    const auto webPages = [&](const std::string& address) {
        const tSocket socket = OpenTcpSocket();
        return socket.IsOpen() &&
               ConnectWithin(socket, address, static_cast<std::uint16_t>(o.iWebPort), static_cast<unsigned>(connectMs))
                       .eResult == tConnectResult::Connected;
    };
    const std::vector<tAuditFinding> findings = AuditFleet(found.modules, found.unreadable, webPages);
    if (o.bJson)
    {
        // ordered_json keeps each object's keys in the order written; an empty MAC becomes JSON
        // null.
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const tAuditFinding& f : findings)
            array.push_back({{"kind", f.sKind},
                             {"mac", f.sMac.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(f.sMac)},
                             {"address", f.sAddress},
                             {"text", f.sText}});
        std::cout << array.dump(2) << std::endl;
    }
    else
        for (const tAuditFinding& f : findings)
            std::cout << f.sKind << "  " << (f.sMac.empty() ? "-" : f.sMac) << "  " << f.sAddress << "  "
                      << EscapeControls(f.sText) << '\n';
    // Stdout is flushed before the summary goes to stderr, so on a terminal the findings appear
    // first and stdout holds only findings.
    std::cout.flush();
    std::cerr << "kx7l-cli: audit: " << found.modules.size() << (found.modules.size() == 1 ? " module, " : " modules, ")
              << findings.size() << (findings.size() == 1 ? " finding" : " findings") << std::endl;
    return findings.empty() ? 0 : 1;
}

} // namespace

void AddAuditCommand(CLI::App& app)
{
    // Shared so the callback below owns the options after this function returns.
    auto o = std::make_shared<tAuditOptions>();
    auto* cmd = app.add_subcommand(
        "audit", "Find and read the modules and list what is unsafe or inconsistent, one finding a line (KIND  MAC  "
                 "ADDRESS  what): factory-credentials, web-factory-credentials, duplicate-address, duplicate-mac, "
                 "gateway-outside-subnet, firmware-differs, unreadable. Exit status 1 when there is any finding");
    AddFleetSearchOptions(cmd, o->search);
    cmd->add_option("--web-port", o->iWebPort,
                    "The modules' web port: a module on the factory credentials whose web pages answer there is a "
                    "web-factory-credentials finding")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    cmd->add_flag("--json", o->bJson, "Print a JSON array of the findings");
    cmd->callback([o] { SetExitStatus(RunAudit(*o)); });
}

} // namespace kx7l::cli
