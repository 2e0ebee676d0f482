/*
 * Builds the one serial module and its server from the options: the line rate follows the mode,
 * and the handler for that mode is installed with the module, the serial faults and the server's
 * reply callback.
 */
#include "serial_side.h"

#include "isp_module.h"
#include "param_module.h"

namespace kx7l::sim {
namespace {

// The serial module's firmware is one that speaks serial parameter mode and the TCP channel.
constexpr std::uint16_t kSerialModuleVersion = 14292;

tSerialLine LineFor(const tSimOptions& options)
{
    tSerialLine line;
    // Parameter mode talks at 9600 and ISP mode at 115200. The server's SpeedOf maps exactly these
    // two.
    line.uiBaudRate = options.sSerialMode == "param" ? 9600 : 115200;
    line.sLink = options.sSerialLink;
    line.bLineRate = options.bLineRate;
    return line;
}

} // namespace

tSerialSide::tSerialSide(const tSimOptions& options, tEventSink events)
    : m_module(MakeSimModule(0x7F000001, 0, options.sUserName, options.sPassword)), m_server(LineFor(options), events)
{
    m_module.sInfo.usFirmwareVersion.Set(kSerialModuleVersion);
    // Any mode other than "param" gets the ISP handler. The handler is given m_module, which is
    // declared before m_server and so outlives the server and the handler it owns.
    if (options.sSerialMode == "param")
        m_server.SetHandler(std::make_unique<tParamModule>(m_module, options.serialFaults,
                                                           static_cast<std::uint8_t>(options.uiSerialState),
                                                           m_server.Reply(), events));
    else
        m_server.SetHandler(std::make_unique<tIspModule>(m_module, options.serialFaults, m_server.Reply(), events));
}

} // namespace kx7l::sim
