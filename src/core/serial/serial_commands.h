#pragma once
// The sixteen serial parameter commands: what each request carries after its command byte and
// what each reply carries after its two header bytes, in both directions: the tool encodes
// requests and decodes replies, the virtual module decodes requests and encodes replies, all from
// the layouts below, so the two sides cannot drift apart. Numbers are little-endian; an IPv4 address
// is the 32-bit value whose most significant byte is the first number of the dotted form; texts
// are ANSI code page bytes ended by a NUL. Requests are built here as payloads (dle_frame.h makes
// the frame); replies are read from their data, and a reply too short for its layout gives
// nothing rather than a record of stale bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx7l {

inline constexpr std::uint8_t SERIAL_CMD_READ_SERIAL = 0x30;
inline constexpr std::uint8_t SERIAL_CMD_WRITE_SERIAL = 0x31;
inline constexpr std::uint8_t SERIAL_CMD_READ_PORT = 0x32;
inline constexpr std::uint8_t SERIAL_CMD_WRITE_PORT = 0x33;
inline constexpr std::uint8_t SERIAL_CMD_READ_NETWORK = 0x34;
inline constexpr std::uint8_t SERIAL_CMD_WRITE_NETWORK = 0x35;
inline constexpr std::uint8_t SERIAL_CMD_READ_DNS = 0x36;
inline constexpr std::uint8_t SERIAL_CMD_WRITE_DNS = 0x37;
inline constexpr std::uint8_t SERIAL_CMD_READ_RESOLVED_IP = 0x38;
inline constexpr std::uint8_t SERIAL_CMD_SET_CREDENTIALS = 0x39;
inline constexpr std::uint8_t SERIAL_CMD_READ_HEARTBEAT = 0x3E;
inline constexpr std::uint8_t SERIAL_CMD_WRITE_HEARTBEAT = 0x3F;
inline constexpr std::uint8_t SERIAL_CMD_FACTORY_RESET = 0x40;
inline constexpr std::uint8_t SERIAL_CMD_RESET = 0x41;
inline constexpr std::uint8_t SERIAL_CMD_READ_INFO = 0x42;
inline constexpr std::uint8_t SERIAL_CMD_READ_STATE = 0x43;

// Items of the module-information command.
inline constexpr std::uint8_t SERIAL_INFO_COMPANY = 1;
inline constexpr std::uint8_t SERIAL_INFO_NAME = 2;
inline constexpr std::uint8_t SERIAL_INFO_VERSION = 3;
inline constexpr std::uint8_t SERIAL_INFO_SERIAL = 4;
inline constexpr std::uint8_t SERIAL_INFO_MAC = 5;

// Text limits of the requests, in ANSI bytes without the NUL.
inline constexpr std::size_t kMaxDomainBytes = 79;
inline constexpr std::size_t kDnsDomainField = 80; // the domain field of the DNS reply
inline constexpr std::size_t kMaxCredentialBytes = 14;
inline constexpr std::size_t kSerialHeartbeatSize = 60;

// Reply layouts: offsets in the reply data and the bytes a reply must hold.
namespace serial_reply {
inline constexpr std::size_t kSerialBaud = 0, kSerialDataBits = 4, kSerialParity = 5, kSerialStopBits = 6,
                             kSerialFlow = 7, kSerialSize = 8;
inline constexpr std::size_t kPortMode = 0, kPortLocal = 2, kPortRemote = 4, kPortRemoteIp = 6, kPortTimeout = 10,
                             kPortHeartbeat = 12, kPortSize = 14;
inline constexpr std::size_t kNetworkMode = 0, kNetworkIp = 1, kNetworkMask = 5, kNetworkGateway = 9,
                             kNetworkSize = 13; // 4 more bytes follow, not used
inline constexpr std::size_t kDnsFlag = 0, kDnsServer = 1, kDnsDomain = 5, kDnsSize = 5 + kDnsDomainField;
inline constexpr std::size_t kResolvedIpSize = 4;
inline constexpr std::size_t kStateSize = 1;
inline constexpr std::size_t kVersionSize = 2;
inline constexpr std::size_t kSixBytesSize = 6;
static_assert(kSerialFlow + 1 == kSerialSize && kPortHeartbeat + 2 == kPortSize && kNetworkGateway + 4 == kNetworkSize);
} // namespace serial_reply

// Request layouts: offsets in the request's arguments (the payload after its command byte) and the
// bytes they hold.
namespace serial_request {
inline constexpr std::size_t kSerialBaud = 0, kSerialDataBits = 4, kSerialParity = 5, kSerialStopBits = 6,
                             kSerialFlow = 7, kSerialSize = 8;
inline constexpr std::size_t kPortMode = 0, kPortLocal = 2, kPortRemote = 4, kPortRemoteIp = 6, kPortTimeout = 10,
                             kPortHeartbeat = 12, kPortSize = 16; // bytes 1, 14 and 15 are 0
inline constexpr std::size_t kNetworkMode = 0, kNetworkIp = 1, kNetworkMask = 5, kNetworkGateway = 9,
                             kNetworkSize = 17;                            // 4 bytes of 0 end it
inline constexpr std::size_t kDnsFlag = 0, kDnsServer = 1, kDnsDomain = 5; // the domain, then its NUL
inline constexpr std::size_t kHeartbeatPort = 0, kHeartbeat = 1;
static_assert(kSerialFlow + 1 == kSerialSize && kPortHeartbeat + 2 + 2 == kPortSize &&
              kNetworkGateway + 4 + 4 == kNetworkSize);
} // namespace serial_request

struct tSerialSettings
{
    std::uint32_t ulBaudRate = 0;
    std::uint8_t ucDataBits = 0;
    std::uint8_t ucParity = 0;      // 1 none, 2 odd, 3 even
    std::uint8_t ucStopBits = 0;    // 1 or 2
    std::uint8_t ucFlowControl = 0; // 1 none, 3 hardware
};

struct tPortSettings
{
    std::uint8_t ucMode = 0; // 0 TCP server, 1 TCP client, 2 UDP unicast, 3 UDP broadcast, 4 UDP multicast
    std::uint16_t usLocalPort = 0;
    std::uint16_t usRemotePort = 0;
    std::uint32_t ulRemoteIp = 0;
    std::uint16_t usTimeout = 0;
    std::uint16_t usHeartbeat = 0;
};

struct tNetworkSettings
{
    std::uint8_t ucMode = 0; // read: 0 DHCP, 1 static, 2 automatic; written: 0x00, 0x80, 0x40
    std::uint32_t ulIp = 0;
    std::uint32_t ulMask = 0;
    std::uint32_t ulGateway = 0;
};

struct tDnsSettings
{
    std::uint8_t ucFlag = 0;
    std::uint32_t ulServer = 0;
    std::vector<std::uint8_t> domain; // ANSI bytes, no NUL
};

// Requests (payloads: the command byte first).
std::vector<std::uint8_t> SerialRequest(std::uint8_t command);
std::vector<std::uint8_t> SerialRequest(std::uint8_t command, std::uint8_t argument);
std::vector<std::uint8_t> WriteSerialRequest(const tSerialSettings& settings);
std::vector<std::uint8_t> WritePortRequest(const tPortSettings& settings);
std::vector<std::uint8_t> WriteNetworkRequest(const tNetworkSettings& settings);
// Nothing when the domain is longer than kMaxDomainBytes.
std::optional<std::vector<std::uint8_t>> WriteDnsRequest(const tDnsSettings& settings);
// Nothing when a text is empty or longer than kMaxCredentialBytes. `passwordAt` receives where the
// password's bytes lie in the payload, so a log can hide them.
std::optional<std::vector<std::uint8_t>> CredentialsRequest(std::span<const std::uint8_t> user,
                                                            std::span<const std::uint8_t> password,
                                                            std::pair<std::size_t, std::size_t>* passwordAt = nullptr);
std::vector<std::uint8_t> WriteHeartbeatRequest(std::uint8_t port,
                                                std::span<const std::uint8_t, kSerialHeartbeatSize> heartbeat);

// The reply data each command needs at the least (0 for the writes, which use none).
std::size_t SerialReplyDataNeeded(std::uint8_t command, std::uint8_t argument = 0);

// Replies (from the reply data). Nothing when the data is too short.
std::optional<tSerialSettings> DecodeSerialSettings(std::span<const std::uint8_t> data);
std::optional<tPortSettings> DecodePortSettings(std::span<const std::uint8_t> data);
std::optional<tNetworkSettings> DecodeNetworkSettings(std::span<const std::uint8_t> data);
std::optional<tDnsSettings> DecodeDnsSettings(std::span<const std::uint8_t> data);
std::optional<std::uint32_t> DecodeAddress(std::span<const std::uint8_t> data);
std::optional<std::array<std::uint8_t, kSerialHeartbeatSize>> DecodeHeartbeat(std::span<const std::uint8_t> data);
std::optional<std::uint8_t> DecodeState(std::span<const std::uint8_t> data);
std::optional<std::uint16_t> DecodeVersion(std::span<const std::uint8_t> data);
std::optional<std::array<std::uint8_t, 6>> DecodeSixBytes(std::span<const std::uint8_t> data);
// The text up to its NUL (or the end of the data), as ANSI bytes.
std::vector<std::uint8_t> DecodeText(std::span<const std::uint8_t> data);

// The module's side. Requests from their arguments (the payload after the command byte): nothing
// when the arguments do not have the request's layout exactly.
std::optional<tSerialSettings> DecodeWriteSerialRequest(std::span<const std::uint8_t> args);
std::optional<tPortSettings> DecodeWritePortRequest(std::span<const std::uint8_t> args);
std::optional<tNetworkSettings> DecodeWriteNetworkRequest(std::span<const std::uint8_t> args);
// The domain must end in its NUL and fit `domainField` bytes with it.
std::optional<tDnsSettings> DecodeWriteDnsRequest(std::span<const std::uint8_t> args, std::size_t domainField);
struct tCredentials
{
    std::vector<std::uint8_t> user;     // ANSI bytes, no NUL
    std::vector<std::uint8_t> password; // ANSI bytes, no NUL
};
// Both texts must be 1 to kMaxCredentialBytes bytes, each ended by its NUL.
std::optional<tCredentials> DecodeCredentialsRequest(std::span<const std::uint8_t> args);

// Replies (their data).
std::vector<std::uint8_t> SerialSettingsReply(const tSerialSettings& settings);
std::vector<std::uint8_t> PortSettingsReply(const tPortSettings& settings);
std::vector<std::uint8_t> NetworkSettingsReply(const tNetworkSettings& settings);
// The domain field is sent whole (`domainField` bytes, NUL-padded).
std::vector<std::uint8_t> DnsSettingsReply(std::uint8_t flag, std::uint32_t server,
                                           std::span<const std::uint8_t> domainField);
std::vector<std::uint8_t> AddressReply(std::uint32_t address);
std::vector<std::uint8_t> VersionReply(std::uint16_t version);

} // namespace kx7l
