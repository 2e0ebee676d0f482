/*
 * Builds the payloads of the serial parameter commands and reads their replies, and on the
 * module's side reads those requests and builds their replies, all from the offset tables in
 * serial_commands.h. Each fixed-size record is filled or read field by field at those offsets with
 * the little-endian helpers of common/byte_order.h, so a layout lives in one place. Texts go out
 * followed by one NUL and come back up to their first NUL. The decoders that return an optional
 * check the data's size or shape before reading, so short or malformed bytes give nothing rather
 * than a partial record.
 */
#include "serial_commands.h"

#include "common/byte_order.h"

#include <algorithm>

namespace kx7l {

using namespace serial_reply;

namespace {

// The writes carry the settings where the reads' replies carry them, so one layout reads both.
namespace q = serial_request;
// These checks fail the build if a write's offsets drift from its reply's. Equal serial sizes also
// let DecodeWriteSerialRequest demand exactly the 8 bytes the reply decoder reads.
static_assert(q::kSerialBaud == kSerialBaud && q::kSerialDataBits == kSerialDataBits &&
              q::kSerialParity == kSerialParity && q::kSerialStopBits == kSerialStopBits &&
              q::kSerialFlow == kSerialFlow && q::kSerialSize == kSerialSize);
// Port and network use >= because the request is longer than the reply (16 against 14, 17 against
// 13 bytes). The reply decoders read only the leading bytes and leave the zero tail unread.
static_assert(q::kPortMode == kPortMode && q::kPortLocal == kPortLocal && q::kPortRemote == kPortRemote &&
              q::kPortRemoteIp == kPortRemoteIp && q::kPortTimeout == kPortTimeout &&
              q::kPortHeartbeat == kPortHeartbeat && q::kPortSize >= kPortSize);
static_assert(q::kNetworkMode == kNetworkMode && q::kNetworkIp == kNetworkIp && q::kNetworkMask == kNetworkMask &&
              q::kNetworkGateway == kNetworkGateway && q::kNetworkSize >= kNetworkSize);
// The DNS layout has no size to compare, because the domain that follows the 5-byte header varies
// in length.
static_assert(q::kDnsFlag == kDnsFlag && q::kDnsServer == kDnsServer && q::kDnsDomain == kDnsDomain);

// Puts the command byte first and the arguments after it; command 0x33 with 16 argument bytes
// gives a 17-byte payload.
std::vector<std::uint8_t> WithCommand(std::uint8_t command, const std::vector<std::uint8_t>& args)
{
    std::vector<std::uint8_t> out(1 + args.size());
    out[0] = command;
    std::copy(args.begin(), args.end(), out.begin() + 1);
    return out;
}

// Appends the text's bytes unchanged and then one NUL, so a 3-byte text adds 4 bytes.
void PutText(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

std::vector<std::uint8_t> SerialRequest(std::uint8_t command) { return {command}; }

// The one-argument form suits a command whose argument picks an item, such as SERIAL_CMD_READ_INFO
// with a SERIAL_INFO_ value.
std::vector<std::uint8_t> SerialRequest(std::uint8_t command, std::uint8_t argument) { return {command, argument}; }

std::vector<std::uint8_t> WriteSerialRequest(const tSerialSettings& s)
{
    // The arguments of the serial write are byte for byte the read-serial reply data, as the
    // static_assert above pins it, so the reply builder supplies them.
    return WithCommand(SERIAL_CMD_WRITE_SERIAL, SerialSettingsReply(s));
}

std::vector<std::uint8_t> WritePortRequest(const tPortSettings& s)
{
    // Zero-filled to 16 bytes first. Byte 1 and the last two bytes are never set below, so they go
    // out as 0.
    std::vector<std::uint8_t> a(q::kPortSize, 0);
    a[q::kPortMode] = s.ucMode;
    WriteLe16(a, q::kPortLocal, s.usLocalPort);
    WriteLe16(a, q::kPortRemote, s.usRemotePort);
    WriteLe32(a, q::kPortRemoteIp, s.ulRemoteIp);
    WriteLe16(a, q::kPortTimeout, s.usTimeout);
    WriteLe16(a, q::kPortHeartbeat, s.usHeartbeat);
    return WithCommand(SERIAL_CMD_WRITE_PORT, a);
}

std::vector<std::uint8_t> WriteNetworkRequest(const tNetworkSettings& s)
{
    // 17 zero bytes: the fields end at byte 13, which leaves the 4 trailing bytes at 0.
    std::vector<std::uint8_t> a(q::kNetworkSize, 0);
    a[q::kNetworkMode] = s.ucMode;
    WriteLe32(a, q::kNetworkIp, s.ulIp);
    WriteLe32(a, q::kNetworkMask, s.ulMask);
    WriteLe32(a, q::kNetworkGateway, s.ulGateway);
    return WithCommand(SERIAL_CMD_WRITE_NETWORK, a);
}

std::optional<std::vector<std::uint8_t>> WriteDnsRequest(const tDnsSettings& s)
{
    // 79 is the most allowed, because the domain with its NUL then fills the 80-byte domain field
    // exactly.
    if (s.domain.size() > kMaxDomainBytes)
        return std::nullopt;
    // Sized to the 5-byte header (flag and server) only, with the domain and its NUL appended
    // after. A 10-byte domain gives 16 argument bytes and a 17-byte payload.
    std::vector<std::uint8_t> args(serial_request::kDnsDomain, 0);
    args[serial_request::kDnsFlag] = s.ucFlag;
    WriteLe32(args, serial_request::kDnsServer, s.ulServer);
    PutText(args, s.domain);
    return WithCommand(SERIAL_CMD_WRITE_DNS, args);
}

std::optional<std::vector<std::uint8_t>> CredentialsRequest(std::span<const std::uint8_t> user,
                                                            std::span<const std::uint8_t> password,
                                                            std::pair<std::size_t, std::size_t>* passwordAt)
{
    // Empty texts are refused here, just as DecodeCredentialsRequest refuses them on the module's
    // side.
    if (user.empty() || password.empty() || user.size() > kMaxCredentialBytes || password.size() > kMaxCredentialBytes)
        return std::nullopt;
    std::vector<std::uint8_t> out = {SERIAL_CMD_SET_CREDENTIALS};
    PutText(out, user);
    // Taken after the user's text and its NUL are in, so the range covers the password's bytes
    // alone, half-open like uiMaskFrom and uiMaskTo. With user "ab" and a 3-byte password, out
    // holds 4 bytes here and the range is {4, 7}; the password's NUL at 7 stays visible.
    if (passwordAt)
        *passwordAt = {out.size(), out.size() + password.size()};
    PutText(out, password);
    return out;
}

std::vector<std::uint8_t> WriteHeartbeatRequest(std::uint8_t port,
                                                std::span<const std::uint8_t, kSerialHeartbeatSize> heartbeat)
{
    // Command, port and the 60 heartbeat bytes make 62 bytes. The port sits at argument offset 0
    // and the heartbeat at 1, as serial_request lays them out.
    std::vector<std::uint8_t> out(2 + kSerialHeartbeatSize);
    out[0] = SERIAL_CMD_WRITE_HEARTBEAT;
    out[1] = port;
    std::copy(heartbeat.begin(), heartbeat.end(), out.begin() + 2);
    return out;
}

std::size_t SerialReplyDataNeeded(std::uint8_t command, std::uint8_t argument)
{
    // The least reply data the exchange demands before any decoder runs. Any command not listed
    // here, including each write, needs 0.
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
        // Company, name and any other item reply with a text of no fixed length, so only its NUL
        // can be required.
        return 1; // a text: at least its NUL
    default:
        return 0;
    }
}

std::optional<tSerialSettings> DecodeSerialSettings(std::span<const std::uint8_t> d)
{
    // Longer data is accepted; only its first 8 bytes are read.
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
    // The 80-byte field is cut at its first NUL, and a field with no NUL gives all 80 bytes.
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
    // find returns the end when there is no NUL, so unterminated data is returned whole.
    const auto end = std::find(d.begin(), d.end(), 0);
    return {d.begin(), end};
}

std::optional<tSerialSettings> DecodeWriteSerialRequest(std::span<const std::uint8_t> a)
{
    // An exact size here, unlike the reply decoder's minimum, so missing or extra argument bytes
    // are refused.
    if (a.size() != serial_request::kSerialSize)
        return std::nullopt;
    return DecodeSerialSettings(a);
}

std::optional<tPortSettings> DecodeWritePortRequest(std::span<const std::uint8_t> a)
{
    // Exactly 16 bytes; the reply decoder then reads the first 14 and never looks at the two
    // trailing zeros.
    if (a.size() != serial_request::kPortSize)
        return std::nullopt;
    return DecodePortSettings(a);
}

std::optional<tNetworkSettings> DecodeWriteNetworkRequest(std::span<const std::uint8_t> a)
{
    if (a.size() != serial_request::kNetworkSize)
        return std::nullopt;
    return DecodeNetworkSettings(a);
}

std::optional<tDnsSettings> DecodeWriteDnsRequest(std::span<const std::uint8_t> a, std::size_t domainField)
{
    // Needs the 5-byte header plus at least a NUL, a NUL as the last byte, and the domain with its
    // NUL within domainField. With 80, 85 argument bytes pass and 86 fail, while 6 bytes carry an
    // empty domain.
    if (a.size() <= q::kDnsDomain || a.back() != 0 || a.size() - q::kDnsDomain > domainField)
        return std::nullopt;
    tDnsSettings s;
    s.ucFlag = a[q::kDnsFlag];
    s.ulServer = ReadLe32(a, q::kDnsServer);
    // The domain is everything between the header and the final NUL, which is left out.
    s.domain.assign(a.begin() + q::kDnsDomain, a.end() - 1);
    return s;
}

std::optional<tCredentials> DecodeCredentialsRequest(std::span<const std::uint8_t> a)
{
    const auto userEnd = std::find(a.begin(), a.end(), 0);
    // A payload without any NUL is refused before a.back() is read.
    if (userEnd == a.end() || a.back() != 0)
        return std::nullopt;
    tCredentials c{{a.begin(), userEnd}, {userEnd + 1, a.end() - 1}};
    // A NUL inside the password span means the arguments held more than two texts, and such
    // arguments are refused.
    if (c.user.empty() || c.password.empty() || c.user.size() > kMaxCredentialBytes ||
        c.password.size() > kMaxCredentialBytes || std::ranges::find(c.password, 0) != c.password.end())
        return std::nullopt;
    return c;
}

std::vector<std::uint8_t> SerialSettingsReply(const tSerialSettings& s)
{
    std::vector<std::uint8_t> d(kSerialSize, 0);
    WriteLe32(d, kSerialBaud, s.ulBaudRate);
    d[kSerialDataBits] = s.ucDataBits;
    d[kSerialParity] = s.ucParity;
    d[kSerialStopBits] = s.ucStopBits;
    d[kSerialFlow] = s.ucFlowControl;
    return d;
}

std::vector<std::uint8_t> PortSettingsReply(const tPortSettings& s)
{
    std::vector<std::uint8_t> d(kPortSize, 0);
    d[kPortMode] = s.ucMode;
    WriteLe16(d, kPortLocal, s.usLocalPort);
    WriteLe16(d, kPortRemote, s.usRemotePort);
    WriteLe32(d, kPortRemoteIp, s.ulRemoteIp);
    WriteLe16(d, kPortTimeout, s.usTimeout);
    WriteLe16(d, kPortHeartbeat, s.usHeartbeat);
    return d;
}

std::vector<std::uint8_t> NetworkSettingsReply(const tNetworkSettings& s)
{
    // Four bytes beyond what the reply layout reads, left at 0, so the reply carries the unused
    // tail the layout describes.
    std::vector<std::uint8_t> d(kNetworkSize + 4, 0);
    d[kNetworkMode] = s.ucMode;
    WriteLe32(d, kNetworkIp, s.ulIp);
    WriteLe32(d, kNetworkMask, s.ulMask);
    WriteLe32(d, kNetworkGateway, s.ulGateway);
    return d;
}

std::vector<std::uint8_t> DnsSettingsReply(std::uint8_t flag, std::uint32_t server,
                                           std::span<const std::uint8_t> domainField)
{
    // The domain field is appended unchanged at the length the caller gives; passing
    // kDnsDomainField bytes yields a reply of kDnsSize bytes.
    std::vector<std::uint8_t> d(kDnsDomain, 0);
    d[kDnsFlag] = flag;
    WriteLe32(d, kDnsServer, server);
    d.insert(d.end(), domainField.begin(), domainField.end());
    return d;
}

std::vector<std::uint8_t> AddressReply(std::uint32_t address)
{
    std::vector<std::uint8_t> d(kResolvedIpSize, 0);
    // The address sits at offset 0 in little-endian order, the place DecodeAddress reads it from.
    WriteLe32(d, 0, address);
    return d;
}

std::vector<std::uint8_t> VersionReply(std::uint16_t version)
{
    std::vector<std::uint8_t> d(kVersionSize, 0);
    WriteLe16(d, 0, version);
    return d;
}

} // namespace kx7l
