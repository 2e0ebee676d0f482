/*
 * Turns a record's coded fields into the texts that the lists, the editor and the serial pages
 * show, each by a switch over the known codes. An unknown code gives an empty text, except in
 * IpMethodEditorText, which names it as a parameter error.
 */
#include "parameter_texts.h"

#include "config_parameters.h"

namespace kx7l {

std::string IpMethodListText(std::uint8_t flags)
{
    switch (flags)
    {
    case STATIC_IP:
        return "STATIC";
    case DHCP_IP:
        return "DHCP";
    case AUTO_IP:
        return "AUTO";
    default:
        return {}; // the list leaves the column blank rather than guess
    }
}

std::string IpMethodEditorText(std::uint8_t flags)
{
    switch (flags)
    {
    case STATIC_IP:
        return "静态IP";
    case DHCP_IP:
        return "DHCP IP";
    case AUTO_IP:
        return "Auto IP";
    default:
        // The editor shows an unknown method as an error text rather than a blank, unlike the list
        // text above.
        return "参数错误";
    }
}

std::string PortModeText(std::uint8_t flags)
{
    switch (flags)
    {
    case TCP_SERVER:
        return "TCP-服务器";
    case TCP_CLIENT:
        return "TCP-客户端";
    case UDP_UNICAST:
        return "UDP-单播";
    case UDP_BROADCAST:
        return "UDP-广播";
    case UDP_MULTICAST:
        return "UDP-组播";
    default:
        return {};
    }
}

std::string ParityText(std::uint8_t parity)
{
    switch (parity)
    {
    // Parity codes start at 1, so 0 and anything above 3 come back empty.
    case 1:
        return "None";
    case 2:
        return "Odd";
    case 3:
        return "Even";
    default:
        return {};
    }
}

std::string StopBitsText(std::uint8_t stopBits)
{
    switch (stopBits)
    {
    case 1:
        return "1";
    case 2:
        return "2";
    default:
        return {};
    }
}

std::string FlowControlText(std::uint8_t flowControl)
{
    // 2 is not a value the module knows; only None (1) and Hardware (3) exist.
    switch (flowControl)
    {
    case 1:
        return "None";
    case 3:
        return "Hardware";
    default:
        return {};
    }
}

} // namespace kx7l
