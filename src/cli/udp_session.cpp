#include "udp_session.h"

#include "address_args.h"
#include "udp/udp_reply_store.h"

#include <iostream>
#include <mutex>

namespace kx7l::cli {

struct tCliUdpSession::tHandedOver
{
    std::mutex mutex;
    std::vector<unsigned> tableFull;
    std::vector<tUdpListenerError> errors;
};

std::vector<CLI::Option*> AddUdpEndpointOptions(CLI::App* cmd, tUdpEndpointOptions& o, const std::string& portOption)
{
    return {
        cmd->add_option("--broadcast", o.sBroadcast, "Destination address of the UDP packets")
            ->transform(DottedDecimal(4, "an address A.B.C.D of numbers 0-255"))
            ->capture_default_str(),
        cmd->add_option(portOption, o.iPort, "Destination port (the modules' UDP port)")
            ->check(CLI::Range(1, 65535))
            ->capture_default_str(),
        cmd->add_option("--listen-port", o.iListenPort,
                        "Local port the packets leave from and the replies come back to")
            ->check(CLI::Range(0, 65535))
            ->capture_default_str(),
    };
}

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
    return result.eResult != tUdpSearchResult::ListenerUnavailable;
}

void tCliUdpSession::Finish()
{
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
