/*
 * Wraps one UDP listener for the command line. The constructor copies the endpoint options into
 * the app state and the listener. Start binds and runs the listener, Search runs one broadcast
 * search through it, and Finish stops it and prints what its thread reported. The listener's
 * callbacks run on its thread and only append to a mutex-guarded tHandedOver shared with the
 * session; Finish drains that on the caller's thread. The calls are meant to come in the order
 * constructor, Start, Search, Finish.
 */
#include "udp_session.h"

#include "address_args.h"
#include "common/dotted_address.h"
#include "model/parameter_texts.h"
#include "udp/network_interfaces.h"
#include "udp/udp_reply_store.h"

#include <iostream>
#include <mutex>

namespace kx7l::cli {

// Held by shared_ptr and captured by copy in each callback, so it lives as long as the last
// holder.
struct tCliUdpSession::tHandedOver
{
    std::mutex mutex;
    std::vector<unsigned> tableFull;
    std::vector<tUdpListenerError> errors;
};

namespace {

// Joins each adapter ListNetworkInterfaces reports as "name (A.B.C.D)" with commas, or gives
// "none", for the --interface error.
std::string AdapterNames()
{
    std::string names;
    for (const tNetworkInterface& adapter : ListNetworkInterfaces())
        names += (names.empty() ? "" : ", ") + adapter.sName + " (" + DottedAddress(adapter.uiAddress) + ")";
    return names.empty() ? "none" : names;
}

} // namespace

std::vector<CLI::Option*> AddUdpEndpointOptions(CLI::App* cmd, tUdpEndpointOptions& o, const std::string& portOption)
{
    auto* broadcast = cmd->add_option("--broadcast", o.sBroadcast, "Destination address of the UDP packets")
                          ->transform(DottedDecimal(4, "an address A.B.C.D of numbers 0-255"))
                          ->capture_default_str();
    auto* adapter =
        cmd->add_option("--interface", o.sInterface,
                        "Send by this network adapter only (e.g. lo): to its broadcast address (127.255.255.255 for "
                        "loopback) from a socket bound to its address")
            ->check(CLI::Validator(
                [](std::string& name) {
                    return FindNetworkInterface(name)
                               ? std::string()
                               : "no IPv4 adapter " + name + " is up; there are: " + AdapterNames();
                },
                "NAME", "network adapter"))
            ->excludes(broadcast);
    return {
        broadcast,
        adapter,
        cmd->add_option(portOption, o.iPort, "Destination port (the modules' UDP port)")
            ->check(CLI::Range(1, 65535))
            ->capture_default_str(),
        cmd->add_option("--listen-port", o.iListenPort,
                        "Local port the packets leave from and the replies come back to")
            ->check(CLI::Range(0, 65535))
            ->capture_default_str(),
    };
}

// m_handedOver is declared before m_listener, so it is built first and the callbacks capture a
// live pointer; reordering the members would break that.
tCliUdpSession::tCliUdpSession(const tUdpEndpointOptions& o)
    : m_handedOver(std::make_shared<tHandedOver>()),
      m_listener(m_state, tUdpListenerCallbacks{
                              .onTableFull =
                                  [handedOver = m_handedOver](unsigned max) {
                                      std::lock_guard lock(handedOver->mutex);
                                      handedOver->tableFull.push_back(max);
                                  },
                              .onError =
                                  [handedOver = m_handedOver](const tUdpListenerError& error) {
                                      std::lock_guard lock(handedOver->mutex);
                                      handedOver->errors.push_back(error);
                                  },
                          })
{
    m_state.g_sUdpServer.sRemoteIP = o.sBroadcast;
    m_state.g_sUdpServer.iRemotePort = o.iPort;
    m_state.g_sUdpServer.iLocalPort = o.iListenPort;
    m_listener.SetReceiveBufferRequest(o.iReceiveBuffer);
    // The option's check has seen the adapter; should it have gone since, Start() says so.
    if (!o.sInterface.empty())
    {
        const auto adapter = FindNetworkInterface(o.sInterface);
        m_state.g_sUdpServer.sRemoteIP = adapter ? DottedAddress(adapter->uiBroadcast) : "";
        m_listener.SetBindAddress(adapter ? DottedAddress(adapter->uiAddress) : "");
    }
}

bool tCliUdpSession::Start()
{
    if (const auto error = m_listener.Start())
    {
        std::cerr << "kx7l-cli: " << UdpListenerErrorText(*error) << std::endl;
        return false;
    }
    return true;
}

bool tCliUdpSession::Search(tConsoleUdpPage& page, tUdpSearchOutcome* outcome)
{
    const tUdpSearchOutcome result = UdpSearchClick(m_state, m_listener, page);
    if (outcome)
        *outcome = result;
    // Only ListenerUnavailable counts as failure; any other result returns true, even one that
    // found no module.
    return result.eResult != tUdpSearchResult::ListenerUnavailable;
}

void tCliUdpSession::Finish()
{
    // The listener is stopped before its reports are read; they are cleared after printing, so a
    // second call prints nothing again.
    m_listener.Stop();
    std::lock_guard lock(m_handedOver->mutex);
    for (const unsigned max : m_handedOver->tableFull)
        ShowUdpTableFull(max);
    for (const auto& error : m_handedOver->errors)
        std::cerr << UdpListenerErrorText(error) << std::endl;
    m_handedOver->tableFull.clear();
    m_handedOver->errors.clear();
}

} // namespace kx7l::cli
