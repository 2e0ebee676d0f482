#pragma once
// What the CLI's UDP commands share: the destination and listening options, and one running UDP
// listener with a broadcast search through it. Whatever the listener thread hands over (a dropped
// reply, a failed receive or send) is kept until the command's own thread shows it.
#include "model/app_state.h"
#include "model/module_info.h"
#include "udp/udp_listener.h"
#include "udp/udp_search.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace kx7l::cli {

struct tUdpEndpointOptions
{
    std::string sBroadcast = tUDP_Server{}.sRemoteIP;
    int iPort = tUDP_Server{}.iRemotePort;
    int iListenPort = tUDP_Server{}.iLocalPort;
    int iReceiveBuffer = kUdpReceiveBufferRequest;
    std::string sInterface; // a network adapter by name: its broadcast address, the socket bound to it
};

// Adds --broadcast, the modules' port as `portOption` (udp-search calls it --port; write, where
// --port is the TCP command port, --udp-port), --listen-port and --interface, with the same help
// texts everywhere. Returns the four options so a command can tie them to others.
std::vector<CLI::Option*> AddUdpEndpointOptions(CLI::App* cmd, tUdpEndpointOptions& o, const std::string& portOption);

// The UDP page of a terminal: the controls have nothing to show, the found modules are kept in
// the order they were listed.
class tConsoleUdpPage final : public tUdpSearchPage
{
public:
    void SetEnabled(tUdpControl, bool) override {}
    void ClearSelection() override {}
    void UncheckSelectAll() override {}
    void ClearRows() override { modules.clear(); }
    void AddModuleRow(std::size_t, const tModuleInfo& module) override { modules.push_back(module); }
    void RefreshSelectionStatus() override {}
    void AddLog(const std::string& line) override { std::cerr << "kx7l-cli: " << line << std::endl; }

    std::vector<tModuleInfo> modules;
};

class tCliUdpSession
{
public:
    explicit tCliUdpSession(const tUdpEndpointOptions& o);
    tCliUdpSession(const tCliUdpSession&) = delete;
    tCliUdpSession& operator=(const tCliUdpSession&) = delete;

    // Binds the listening port and starts the listener; false after saying why on stderr.
    bool Start();

    // One search with the product's collection window; false (nothing listed) when the listener
    // is not running.
    bool Search(tConsoleUdpPage& page, tUdpSearchOutcome* outcome = nullptr);

    // Datagrams leave through the listener's socket, so their source port is the listening port.
    tUdpListener& Listener() { return m_listener; }

    // Stops the listener and shows what its thread handed over. Safe to call twice.
    void Finish();

private:
    struct tHandedOver;

    tAppState m_state;
    std::shared_ptr<tHandedOver> m_handedOver;
    tUdpListener m_listener;
};

} // namespace kx7l::cli
