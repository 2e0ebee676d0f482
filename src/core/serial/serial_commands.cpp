#include "serial_commands.h"

#include "common/byte_order.h"

#include <algorithm>

namespace kx7l {

using namespace serial_reply;

namespace {

void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

std::vector<std::uint8_t> SerialRequest(std::uint8_t command) { return {command}; }

std::vector<std::uint8_t> SerialRequest(std::uint8_t command, std::uint8_t argument) { return {command, argument}; }

std::vector<std::uint8_t> WriteSerialRequest(const tSerialSettings& s)
{
    std::vector<std::uint8_t> out = {SERIAL_CMD_WRITE_SERIAL};
    PutLe32(out, s.ulBaudRate);
    out.insert(out.end(), {s.ucDataBits, s.ucParity, s.ucStopBits, s.ucFlowControl});
    return out;
}

std::vector<std::uint8_t> WritePortRequest(const tPortSettings& s)
{
    std::vector<std::uint8_t> out = {SERIAL_CMD_WRITE_PORT, s.ucMode, 0x00};
    PutLe16(out, s.usLocalPort);
    PutLe16(out, s.usRemotePort);
    PutLe32(out, s.ulRemoteIp);
    PutLe16(out, s.usTimeout);
    PutLe16(out, s.usHeartbeat);
    PutLe16(out, 0x0000);
    return out;
}

std::vector<std::uint8_t> WriteNetworkRequest(const tNetworkSettings& s)
{
    std::vector<std::uint8_t> out = {SERIAL_CMD_WRITE_NETWORK, s.ucMode};
    PutLe32(out, s.ulIp);
    PutLe32(out, s.ulMask);
    PutLe32(out, s.ulGateway);
    PutLe32(out, 0);
    return out;
}

std::optional<std::vector<std::uint8_t>> WriteDnsRequest(const tDnsSettings& s)
{
    if (s.domain.size() > kMaxDomainBytes)
        return std::nullopt;
    std::vector<std::uint8_t> out = {SERIAL_CMD_WRITE_DNS, s.ucFlag};
    PutLe32(out, s.ulServer);
    PutText(out, s.domain);
    return out;
}

std::optional<std::vector<std::uint8_t>> CredentialsRequest(std::span<const std::uint8_t> user,
                                                            std::span<const std::uint8_t> password,
                                                            std::pair<std::size_t, std::size_t>* passwordAt)
{
    if (user.empty() || password.empty() || user.size() > kMaxCredentialBytes || password.size() > kMaxCredentialBytes)
        return std::nullopt;
    std::vector<std::uint8_t> out = {SERIAL_CMD_SET_CREDENTIALS};
    PutText(out, user);
    if (passwordAt)
        *passwordAt = {out.size(), out.size() + password.size()};
    PutText(out, password);
    return out;
}

std::vector<std::uint8_t> WriteHeartbeatRequest(std::uint8_t port,
                                                std::span<const std::uint8_t, kSerialHeartbeatSize> heartbeat)
{
    std::vector<std::uint8_t> out(2 + kSerialHeartbeatSize);
    out[0] = SERIAL_CMD_WRITE_HEARTBEAT;
    out[1] = port;
    std::copy(heartbeat.begin(), heartbeat.end(), out.begin() + 2);
    return out;
}

std::size_t SerialReplyDataNeeded(std::uint8_t command, std::uint8_t argument)
{
    switch (command)
    {
    case SERIAL_CMD_READ_SERIAL:
        return kSerialSize;
    case SERIAL_CMD_READ_PORT:
        return kPortSize;
    case SERIAL_CMD_READ_NETWORK:
        return kNetworkSize;
    case SERIAL_CMD_READ_DNS:
        return kDnsSize;
    case SERIAL_CMD_READ_RESOLVED_IP:
        return kResolvedIpSize;
    case SERIAL_CMD_READ_HEARTBEAT:
        return kSerialHeartbeatSize;
    case SERIAL_CMD_READ_STATE:
        return kStateSize;
    case SERIAL_CMD_READ_INFO:
        if (argument == SERIAL_INFO_VERSION)
            return kVersionSize;
        if (argument == SERIAL_INFO_SERIAL || argument == SERIAL_INFO_MAC)
            return kSixBytesSize;
        return 1; // a text: at least its NUL
    default:
        return 0;
    }
}

std::optional<tSerialSettings> DecodeSerialSettings(std::span<const std::uint8_t> d)
{
    if (d.size() < kSerialSize)
        return std::nullopt;
    return tSerialSettings{ReadLe32(d, kSerialBaud), d[kSerialDataBits], d[kSerialParity], d[kSerialStopBits],
                           d[kSerialFlow]};
}

std::optional<tPortSettings> DecodePortSettings(std::span<const std::uint8_t> d)
{
    if (d.size() < kPortSize)
        return std::nullopt;
    return tPortSettings{d[kPortMode],
                         ReadLe16(d, kPortLocal),
                         ReadLe16(d, kPortRemote),
                         ReadLe32(d, kPortRemoteIp),
                         ReadLe16(d, kPortTimeout),
                         ReadLe16(d, kPortHeartbeat)};
}

std::optional<tNetworkSettings> DecodeNetworkSettings(std::span<const std::uint8_t> d)
{
    if (d.size() < kNetworkSize)
        return std::nullopt;
    return tNetworkSettings{d[kNetworkMode], ReadLe32(d, kNetworkIp), ReadLe32(d, kNetworkMask),
                            ReadLe32(d, kNetworkGateway)};
}

std::optional<tDnsSettings> DecodeDnsSettings(std::span<const std::uint8_t> d)
{
    if (d.size() < kDnsSize)
        return std::nullopt;
    tDnsSettings s;
    s.ucFlag = d[kDnsFlag];
    s.ulServer = ReadLe32(d, kDnsServer);
    s.domain = DecodeText(d.subspan(kDnsDomain, kDnsDomainField));
    return s;
}

std::optional<std::uint32_t> DecodeAddress(std::span<const std::uint8_t> d)
{
    if (d.size() < kResolvedIpSize)
        return std::nullopt;
    return ReadLe32(d, 0);
}

std::optional<std::array<std::uint8_t, kSerialHeartbeatSize>> DecodeHeartbeat(std::span<const std::uint8_t> d)
{
    if (d.size() < kSerialHeartbeatSize)
        return std::nullopt;
    std::array<std::uint8_t, kSerialHeartbeatSize> heartbeat{};
    std::copy_n(d.begin(), kSerialHeartbeatSize, heartbeat.begin());
    return heartbeat;
}

std::optional<std::uint8_t> DecodeState(std::span<const std::uint8_t> d)
{
    if (d.size() < kStateSize)
        return std::nullopt;
    return d[0];
}

std::optional<std::uint16_t> DecodeVersion(std::span<const std::uint8_t> d)
{
    if (d.size() < kVersionSize)
        return std::nullopt;
    return ReadLe16(d, 0);
}

std::optional<std::array<std::uint8_t, 6>> DecodeSixBytes(std::span<const std::uint8_t> d)
{
    if (d.size() < kSixBytesSize)
        return std::nullopt;
    std::array<std::uint8_t, 6> bytes{};
    std::copy_n(d.begin(), 6, bytes.begin());
    return bytes;
}

std::vector<std::uint8_t> DecodeText(std::span<const std::uint8_t> d)
{
    const auto end = std::find(d.begin(), d.end(), 0);
    return {d.begin(), end};
}

} // namespace kx7l
