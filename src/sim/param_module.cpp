/*
 * Plays a module in serial parameter mode. Receive feeds bytes to the DLE frame reader and hands
 * each non-empty request to Handle. Handle sends the eight write commands to Write and everything
 * else to Read, logs one param-command event, then replies through Answer. Read and Write both
 * work on the module's own parameter record, so a write shows in later reads. After any successful
 * write the record's CRC is balanced again. Answer builds the framed reply or, when faults are
 * configured, a malformed one.
 */
#include "param_module.h"

#include "common/ansi_text.h"
#include "common/dotted_address.h"
#include "model/config_parameters.h"
#include "model/parameter_texts.h"
#include "serial/serial_commands.h"
#include "tcp/tcp_frames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kx7l::sim {
namespace {

constexpr std::uint8_t kStatusDone = 0;
constexpr std::uint8_t kStatusRefused = 1;

// The address the module resolves its domain to while resolution is on and a domain is set.
constexpr std::uint32_t kResolvedAddress = 0xC0A80110; // 192.168.1.16

// Reading codes of the address mode: 0 DHCP, 1 static, 2 automatic; a record holding something
// else reports it as it is.
std::uint8_t ReadAddressMode(std::uint8_t flags)
{
    // A record with STATIC_IP reads back as 1, and one with DHCP_IP reads back as 0.
    switch (flags)
    {
    case STATIC_IP:
        return 1;
    case DHCP_IP:
        return 0;
    case AUTO_IP:
        return 2;
    default:
        return flags;
    }
}

std::string CommandName(std::uint8_t command)
{
    // "0x", two hex digits and the terminator fill the five bytes exactly.
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", command);
    return text;
}

} // namespace

tParamModule::tParamModule(tSimModule& module, std::vector<tSerialFault> faults, std::uint8_t connectionState,
                           tSerialReply reply, tEventSink events)
    : m_module(module), m_faults(std::move(faults)), m_ucConnectionState(connectionState), m_reply(std::move(reply)),
      m_events(std::move(events))
{
}

void tParamModule::Receive(std::span<const std::uint8_t> bytes)
{
    m_reader.Feed(bytes);
    for (;;)
    {
        auto request = m_reader.Next();
        // bDropped is checked after every Next, so a discarded frame is reported even on the call
        // that returns nothing.
        if (m_reader.bDropped)
            m_events({{"event", "param-bad-frame"}});
        // No complete request yet: the remaining bytes wait in the reader for the next Receive.
        if (!request)
            return;
        // Empty frames are skipped because Handle reads request[0].
        if (!request->empty())
            Handle(*request);
    }
}

void tParamModule::Answer(std::uint8_t command, std::uint8_t status, const std::vector<std::uint8_t>& data)
{
    // Silent, Short and NoEtx each replace the whole reply and are checked in that order. Dle,
    // BadCrc and Cut change the normal frame and can combine.
    if (FindSerialFault(m_faults, tSerialFaultKind::Silent))
        return;
    const unsigned delay = SerialAnswerDelayMs(m_faults);
    if (FindSerialFault(m_faults, tSerialFaultKind::Short))
    {
        // Short sends only the framed header: no data and no check code.
        m_reply({DLE, STX, command, status, DLE, ETX}, delay);
        return;
    }
    if (FindSerialFault(m_faults, tSerialFaultKind::NoEtx))
    {
        // NoEtx sends a start marker followed by filler up to 1100 bytes and never an end marker.
        std::vector<std::uint8_t> endless = {DLE, STX};
        endless.resize(1100, 0x55);
        m_reply(std::move(endless), delay);
        return;
    }
    std::vector<std::uint8_t> payload = {command, status};
    if (FindSerialFault(m_faults, tSerialFaultKind::Dle))
        payload = {DLE, DLE}; // both header bytes go doubled on the line
    payload.insert(payload.end(), data.begin(), data.end());
    std::vector<std::uint8_t> frame = BuildDleFrame(payload);
    if (FindSerialFault(m_faults, tSerialFaultKind::BadCrc))
        frame[frame.size() - 3] ^= 0x01; // the check code's high byte (a doubled one stays doubled)
    if (const tSerialFault* cut = FindSerialFault(m_faults, tSerialFaultKind::Cut))
        frame.resize(std::min<std::size_t>(frame.size(), cut->uiValue));
    m_reply(std::move(frame), delay);
}

void tParamModule::Handle(const std::vector<std::uint8_t>& request)
{
    const std::uint8_t command = request[0];
    const std::span<const std::uint8_t> args = std::span(request).subspan(1);
    std::uint8_t status = kStatusDone;
    std::vector<std::uint8_t> data;
    bool write = false;
    // Any command not listed here goes to Read, which refuses commands it does not know.
    switch (command)
    {
    case SERIAL_CMD_WRITE_SERIAL:
    case SERIAL_CMD_WRITE_PORT:
    case SERIAL_CMD_WRITE_NETWORK:
    case SERIAL_CMD_WRITE_DNS:
    case SERIAL_CMD_SET_CREDENTIALS:
    case SERIAL_CMD_WRITE_HEARTBEAT:
    case SERIAL_CMD_FACTORY_RESET:
    case SERIAL_CMD_RESET:
        write = true;
        status = Write(command, args) ? kStatusDone : kStatusRefused;
        break;
    default:
        data = Read(command, args, status);
        break;
    }
    m_events({{"event", "param-command"},
              {"command", CommandName(command)},
              {"length", request.size()},
              {"write", write},
              {"status", status}});
    // Every request gets an answer, refused ones included; their data is empty.
    Answer(command, status, data);
}

std::vector<std::uint8_t> tParamModule::Read(std::uint8_t command, std::span<const std::uint8_t> args,
                                             std::uint8_t& status)
{
    const tConfigParameters& record = m_module.sInfo.sParameters;
    // Only port 1 (index 0) serves the serial, port and DNS reads.
    const tPortParameters& port = record.sPort[0];
    std::vector<std::uint8_t> out;
    switch (command)
    {
    case SERIAL_CMD_READ_SERIAL:
        return SerialSettingsReply(
            {port.ulBaudRate.Get(), port.ucDataSize, port.ucParity, port.ucStopBits, port.ucFlowControl});
    case SERIAL_CMD_READ_PORT:
        return PortSettingsReply({port.ucFlags, port.usTelnetLocalPort.Get(), port.usTelnetRemotePort.Get(),
                                  port.ulRemoteIPAddr.Get(), port.usTelnetTimeout.Get(), port.usHeartbeatPeriod.Get()});
    case SERIAL_CMD_READ_NETWORK:
        return NetworkSettingsReply({ReadAddressMode(record.ucFlags), record.ulStaticIP.Get(),
                                     record.ulSubnetMask.Get(), record.ulGatewayIP.Get()});
    case SERIAL_CMD_READ_DNS:
        return DnsSettingsReply(port.ucDNS_Flag, port.ulDNS_Server.Get(), port.ucDNS_Domain);
    case SERIAL_CMD_READ_RESOLVED_IP:
        // The address is non-zero only when the DNS flag is set and the domain's first byte is not
        // zero.
        return AddressReply(port.ucDNS_Flag && port.ucDNS_Domain[0] ? kResolvedAddress : 0);
    case SERIAL_CMD_READ_HEARTBEAT:
        // The argument is the port number, 1 or 2, which becomes record index 0 or 1.
        if (args.size() != 1 || args[0] < 1 || args[0] > 2)
            break;
        out.assign(std::begin(record.sPort[args[0] - 1].ucUserHeartbeat),
                   std::end(record.sPort[args[0] - 1].ucUserHeartbeat));
        return out;
    case SERIAL_CMD_READ_STATE:
        // Ports 1 to 4 are accepted, and each reports the same connection state.
        if (args.size() != 1 || args[0] < 1 || args[0] > 4)
            break;
        return {m_ucConnectionState};
    case SERIAL_CMD_READ_INFO:
    {
        if (args.size() != 1)
            break;
        switch (args[0])
        {
        case SERIAL_INFO_COMPANY:
            // strlen + 1 keeps the terminating NUL in the reply.
            out.assign(kSimCompanyName, kSimCompanyName + std::strlen(kSimCompanyName) + 1);
            return out;
        case SERIAL_INFO_NAME:
        {
            // The name is copied up to its first zero byte, or whole when there is none. One zero
            // is then appended, so the reply always ends in exactly one NUL.
            const auto end = std::find(std::begin(record.ucModName), std::end(record.ucModName), 0);
            out.assign(std::begin(record.ucModName), end);
            out.push_back(0);
            return out;
        }
        case SERIAL_INFO_VERSION:
            return VersionReply(m_module.sInfo.usFirmwareVersion.Get());
        case SERIAL_INFO_SERIAL:
            // The last six bytes of the twelve: the ones that tell modules apart.
            out.assign(std::begin(m_module.sInfo.ucSerialNumber) + 6, std::end(m_module.sInfo.ucSerialNumber));
            return out;
        case SERIAL_INFO_MAC:
            out.assign(std::begin(m_module.sInfo.ucMAC), std::end(m_module.sInfo.ucMAC));
            return out;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    // Every break above lands here: the request is refused with empty data.
    status = kStatusRefused;
    return {};
}

bool tParamModule::Write(std::uint8_t command, std::span<const std::uint8_t> a)
{
    tConfigParameters& record = m_module.sInfo.sParameters;
    tPortParameters& port = record.sPort[0];
    bool done = false;
    switch (command)
    {
    case SERIAL_CMD_WRITE_SERIAL:
    {
        // The decoders return nothing for arguments they reject. Write then breaks with done false
        // and the record unchanged.
        const auto v = DecodeWriteSerialRequest(a);
        if (!v)
            break;
        port.ulBaudRate.Set(v->ulBaudRate);
        port.ucDataSize = v->ucDataBits;
        port.ucParity = v->ucParity;
        port.ucStopBits = v->ucStopBits;
        port.ucFlowControl = v->ucFlowControl;
        m_events({{"event", "param-serial"},
                  {"baud", v->ulBaudRate},
                  {"data-bits", v->ucDataBits},
                  {"parity", v->ucParity},
                  {"stop-bits", v->ucStopBits},
                  {"flow", v->ucFlowControl}});
        done = true;
        break;
    }
    case SERIAL_CMD_WRITE_PORT:
    {
        const auto v = DecodeWritePortRequest(a);
        if (!v)
            break;
        port.ucFlags = v->ucMode;
        port.usTelnetLocalPort.Set(v->usLocalPort);
        port.usTelnetRemotePort.Set(v->usRemotePort);
        port.ulRemoteIPAddr.Set(v->ulRemoteIp);
        port.usTelnetTimeout.Set(v->usTimeout);
        port.usHeartbeatPeriod.Set(v->usHeartbeat);
        m_events({{"event", "param-port"},
                  {"mode", v->ucMode},
                  {"local-port", v->usLocalPort},
                  {"remote-port", v->usRemotePort},
                  {"remote-ip", DottedAddress(v->ulRemoteIp)},
                  {"timeout", v->usTimeout},
                  {"heartbeat", v->usHeartbeat}});
        done = true;
        break;
    }
    case SERIAL_CMD_WRITE_NETWORK:
    {
        const auto v = DecodeWriteNetworkRequest(a);
        if (!v)
            break;
        record.ucFlags = v->ucMode;
        record.ulStaticIP.Set(v->ulIp);
        record.ulSubnetMask.Set(v->ulMask);
        record.ulGatewayIP.Set(v->ulGateway);
        m_events({{"event", "param-network"},
                  {"mode", v->ucMode},
                  {"ip", DottedAddress(v->ulIp)},
                  {"mask", DottedAddress(v->ulMask)},
                  {"gateway", DottedAddress(v->ulGateway)}});
        done = true;
        break;
    }
    case SERIAL_CMD_WRITE_DNS:
    {
        const auto v = DecodeWriteDnsRequest(a, sizeof port.ucDNS_Domain);
        if (!v)
            break;
        port.ucDNS_Flag = v->ucFlag;
        port.ulDNS_Server.Set(v->ulServer);
        // The field is zeroed first so a shorter domain leaves no bytes of the old one. The
        // decoder got the field size as its limit.
        std::fill(std::begin(port.ucDNS_Domain), std::end(port.ucDNS_Domain), 0);
        std::copy(v->domain.begin(), v->domain.end(), std::begin(port.ucDNS_Domain));
        m_events({{"event", "param-dns"},
                  {"flag", v->ucFlag},
                  {"server", DottedAddress(v->ulServer)},
                  {"domain", AnsiToUtf8(port.ucDNS_Domain)}});
        done = true;
        break;
    }
    case SERIAL_CMD_SET_CREDENTIALS:
    {
        const auto v = DecodeCredentialsRequest(a);
        if (!v)
            break;
        const std::string user(v->user.begin(), v->user.end());
        const std::string password(v->password.begin(), v->password.end());
        // The record stores the token built from user and password, not the two as given.
        WriteAnsiField(record.ucUserPassword, AuthTokenText(user, password));
        // The password itself is never reported.
        m_events({{"event", "param-credentials"}, {"user", AnsiToUtf8(v->user)}, {"password-length", password.size()}});
        done = true;
        break;
    }
    case SERIAL_CMD_WRITE_HEARTBEAT:
        // The arguments are a port byte (1 or 2) followed by exactly kSerialHeartbeatSize
        // heartbeat bytes. a[1], the first heartbeat byte, is reported as length-byte.
        if (a.size() != 1 + kSerialHeartbeatSize || a[0] < 1 || a[0] > 2)
            break;
        std::copy(a.begin() + 1, a.end(), std::begin(record.sPort[a[0] - 1].ucUserHeartbeat));
        m_events({{"event", "param-heartbeat"}, {"port", a[0]}, {"length-byte", a[1]}});
        done = true;
        break;
    case SERIAL_CMD_FACTORY_RESET:
        // The whole record, CRC included, is replaced by the factory copy, and its CRC is balanced
        // again below.
        record = m_module.sFactoryParameters;
        m_events({{"event", "param-factory-reset"}});
        done = true;
        break;
    // A reset changes no field but still counts as done, so the record's CRC is balanced too.
    case SERIAL_CMD_RESET:
        m_events({{"event", "param-reset"}});
        done = true;
        break;
    default:
        break;
    }
    // Each successful write changes record fields, so the CRC is balanced here before the reply
    // goes out.
    if (done)
        BalanceRecordCrc(record);
    return done;
}

} // namespace kx7l::sim
