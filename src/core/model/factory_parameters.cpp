#include "factory_parameters.h"

#include <cstddef>
#include <string_view>

namespace kx7l {
namespace {

// The module name as GBK bytes. The record holds it in the ANSI code page; spelling the bytes out
// keeps the factory record a compile-time constant instead of running iconv during start-up.
// 网络模块 is CD F8 C2 E7 C4 A3 BF E9.
constexpr std::uint8_t kFactoryModuleNameGbk[] = {'K',  'X',  '7',  'L',  '-',  '5',  '2',  '0',
                                                  0xCD, 0xF8, 0xC2, 0xE7, 0xC4, 0xA3, 0xBF, 0xE9};

// The eight reserved bytes after the port array hold these values in every module as shipped.
constexpr std::uint8_t kFactoryReserved1[8] = {0x00, 0x00, 0x00, 0x0C, 0xD3, 0x23, 0x00, 0x01};

constexpr std::uint32_t Ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

template <std::size_t N>
constexpr void CopyText(std::uint8_t (&field)[N], std::string_view text)
{
    for (std::size_t i = 0; i < text.size() && i + 1 < N; ++i)
        field[i] = static_cast<std::uint8_t>(text[i]);
}

template <std::size_t N, std::size_t M>
constexpr void CopyBytes(std::uint8_t (&field)[N], const std::uint8_t (&bytes)[M])
{
    static_assert(M <= N);
    for (std::size_t i = 0; i < M; ++i)
        field[i] = bytes[i];
}

// Base64 of "user:password" at compile time, written NUL-padded into the field; the module keeps
// its credentials in this form.
template <std::size_t N>
constexpr void CopyCredentials(std::uint8_t (&field)[N], std::string_view user, std::string_view password)
{
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint8_t plain[N]{};
    std::size_t n = 0;
    for (char c : user)
        plain[n++] = static_cast<std::uint8_t>(c);
    plain[n++] = ':';
    for (char c : password)
        plain[n++] = static_cast<std::uint8_t>(c);

    std::size_t out = 0;
    for (std::size_t i = 0; i < n; i += 3)
    {
        const std::size_t left = n - i;
        const std::uint32_t group = (std::uint32_t{plain[i]} << 16) |
                                    (left > 1 ? std::uint32_t{plain[i + 1]} << 8 : 0U) |
                                    (left > 2 ? std::uint32_t{plain[i + 2]} : 0U);
        field[out++] = static_cast<std::uint8_t>(kAlphabet[(group >> 18) & 0x3F]);
        field[out++] = static_cast<std::uint8_t>(kAlphabet[(group >> 12) & 0x3F]);
        field[out++] = static_cast<std::uint8_t>(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        field[out++] = static_cast<std::uint8_t>(left > 2 ? kAlphabet[group & 0x3F] : '=');
    }
}

constexpr tPortParameters FactoryPort()
{
    tPortParameters port{};
    port.ulBaudRate = Le32(115200);
    port.ucDataSize = 8;
    port.ucParity = 1; // None
    port.ucStopBits = 1;
    port.ucFlowControl = 1; // None
    port.usTelnetTimeout = Le16(60);
    port.usHeartbeatPeriod = Le16(0);
    port.usTelnetLocalPort = Le16(5001);
    port.usTelnetRemotePort = Le16(5001);
    port.ulRemoteIPAddr = Le32(Ipv4(192, 168, 3, 1));
    port.ucFlags = TCP_CLIENT;
    port.ucDNS_Flag = 0;
    port.ulDNS_Server = Le32(Ipv4(208, 67, 222, 222));
    CopyText(port.ucDNS_Domain, kFactoryHostName);
    // ucReserved1, ucUserHeartbeat (0: the module's own MAC heartbeat) and ucReserved2 stay zero.
    return port;
}

constexpr tConfigParameters FactoryParameters()
{
    tConfigParameters record{};
    record.ucSequenceNum = 0;
    record.ucCRC = 0; // the factory copy is deliberately left unbalanced
    record.ucVersion = 0;
    record.ucFlags = AUTO_IP;
    record.ulStaticIP = Le32(Ipv4(192, 168, 3, 200));
    record.ulGatewayIP = Le32(Ipv4(192, 168, 3, 1));
    record.ulSubnetMask = Le32(Ipv4(255, 255, 255, 0));
    record.usLocationURLPort = Le16(1900);
    record.ucPort_8 = 0;
    record.ucEnableFlag = 0;
    record.sPort[0] = FactoryPort();
    record.sPort[1] = FactoryPort();
    CopyBytes(record.ucReserved1, kFactoryReserved1);
    CopyBytes(record.ucModName, kFactoryModuleNameGbk);
    CopyCredentials(record.ucUserPassword, kFactoryUserName, kFactoryPassword);
    record.ucReserved2[0] = 0x55;
    record.ucReserved2[1] = 0xAA;
    return record;
}

} // namespace

// Built entirely at compile time: nothing runs at start-up, so any other static may use it.
constinit const tConfigParameters g_sParametersFactory = FactoryParameters();

} // namespace kx7l
