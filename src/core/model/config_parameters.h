#pragma once
// The module's 512-byte parameter record, byte for byte as it travels in UDP packets, TCP frames
// and serial replies. Every multi-byte field is little-endian; an IPv4 address is a 32-bit value
// whose most significant byte is the first number of the dotted form (192.168.3.200 is
// 0xC0A803C8, stored C8 03 A8 C0). Texts are NUL-terminated ANSI code page bytes.
#include "le_fields.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kx7l {

// ucFlags of the record: how the module gets its address.
inline constexpr std::uint8_t STATIC_IP = 0x80;
inline constexpr std::uint8_t DHCP_IP = 0x00;
inline constexpr std::uint8_t AUTO_IP = 0x40;

// ucFlags of a port: its working mode.
inline constexpr std::uint8_t TCP_SERVER = 0x00;
inline constexpr std::uint8_t TCP_CLIENT = 0x01;
inline constexpr std::uint8_t UDP_UNICAST = 0x02;
inline constexpr std::uint8_t UDP_BROADCAST = 0x03;
inline constexpr std::uint8_t UDP_MULTICAST = 0x04;

// ucEnableFlag bits.
inline constexpr std::uint8_t ENABLE_FLAG_NO_UDP_SETTING = 0x01;
inline constexpr std::uint8_t ENABLE_FLAG_NO_TFTP = 0x02;

inline constexpr std::size_t kHeartbeatSize = 60;

struct tPortParameters
{
    tLe32 ulBaudRate;
    std::uint8_t ucDataSize;
    std::uint8_t ucParity;      // None 1, Odd 2, Even 3
    std::uint8_t ucStopBits;    // 1 or 2
    std::uint8_t ucFlowControl; // None 1, Hardware 3
    tLe16 usTelnetTimeout;
    tLe16 usHeartbeatPeriod;
    tLe16 usTelnetLocalPort;
    tLe16 usTelnetRemotePort;
    tLe32 ulRemoteIPAddr;
    std::uint8_t ucFlags;
    std::uint8_t ucReserved1[2];
    std::uint8_t ucDNS_Flag;
    tLe32 ulDNS_Server;
    std::uint8_t ucDNS_Domain[80];
    std::uint8_t ucUserHeartbeat[kHeartbeatSize];
    std::uint8_t ucReserved2[12];
};

static_assert(sizeof(tPortParameters) == 180 && alignof(tPortParameters) == 1);
static_assert(offsetof(tPortParameters, ulBaudRate) == 0);
static_assert(offsetof(tPortParameters, ucDataSize) == 4);
static_assert(offsetof(tPortParameters, ucParity) == 5);
static_assert(offsetof(tPortParameters, ucStopBits) == 6);
static_assert(offsetof(tPortParameters, ucFlowControl) == 7);
static_assert(offsetof(tPortParameters, usTelnetTimeout) == 8);
static_assert(offsetof(tPortParameters, usHeartbeatPeriod) == 10);
static_assert(offsetof(tPortParameters, usTelnetLocalPort) == 12);
static_assert(offsetof(tPortParameters, usTelnetRemotePort) == 14);
static_assert(offsetof(tPortParameters, ulRemoteIPAddr) == 16);
static_assert(offsetof(tPortParameters, ucFlags) == 20);
static_assert(offsetof(tPortParameters, ucReserved1) == 21);
static_assert(offsetof(tPortParameters, ucDNS_Flag) == 23);
static_assert(offsetof(tPortParameters, ulDNS_Server) == 24);
static_assert(offsetof(tPortParameters, ucDNS_Domain) == 28);
static_assert(offsetof(tPortParameters, ucUserHeartbeat) == 108);
static_assert(offsetof(tPortParameters, ucReserved2) == 168);

struct tConfigParameters
{
    std::uint8_t ucSequenceNum;
    std::uint8_t ucCRC; // balanced so that the 512 bytes sum to 0 modulo 256
    std::uint8_t ucVersion;
    std::uint8_t ucFlags; // STATIC_IP, DHCP_IP or AUTO_IP
    tLe32 ulStaticIP;
    tLe32 ulGatewayIP;
    tLe32 ulSubnetMask;
    tLe16 usLocationURLPort; // always 1900
    std::uint8_t ucPort_8;
    std::uint8_t ucEnableFlag;
    tPortParameters sPort[2];
    std::uint8_t ucReserved1[8];
    std::uint8_t ucModName[40];
    std::uint8_t ucUserPassword[52]; // base64 of "user:password"
    std::uint8_t ucReserved2[32];

    std::span<std::uint8_t, 512> Bytes()
    {
        return std::span<std::uint8_t, 512>(reinterpret_cast<std::uint8_t*>(this), 512);
    }
    std::span<const std::uint8_t, 512> Bytes() const
    {
        return std::span<const std::uint8_t, 512>(reinterpret_cast<const std::uint8_t*>(this), 512);
    }
};

inline constexpr std::size_t kRecordSize = 512;
static_assert(sizeof(tConfigParameters) == kRecordSize && alignof(tConfigParameters) == 1);
static_assert(offsetof(tConfigParameters, ucSequenceNum) == 0);
static_assert(offsetof(tConfigParameters, ucCRC) == 1);
static_assert(offsetof(tConfigParameters, ucVersion) == 2);
static_assert(offsetof(tConfigParameters, ucFlags) == 3);
static_assert(offsetof(tConfigParameters, ulStaticIP) == 4);
static_assert(offsetof(tConfigParameters, ulGatewayIP) == 8);
static_assert(offsetof(tConfigParameters, ulSubnetMask) == 12);
static_assert(offsetof(tConfigParameters, usLocationURLPort) == 16);
static_assert(offsetof(tConfigParameters, ucPort_8) == 18);
static_assert(offsetof(tConfigParameters, ucEnableFlag) == 19);
static_assert(offsetof(tConfigParameters, sPort) == 20);
static_assert(offsetof(tConfigParameters, sPort) + sizeof(tPortParameters) == 200);
static_assert(offsetof(tConfigParameters, ucReserved1) == 380);
static_assert(offsetof(tConfigParameters, ucModName) == 388);
static_assert(offsetof(tConfigParameters, ucUserPassword) == 428);
static_assert(offsetof(tConfigParameters, ucReserved2) == 480);

// The record buffers of the main window hold a record in 2224 bytes: the hex view always dumps
// 2224 bytes, 139 lines of 16. The bytes past the record are zero, or the table bytes that
// followed a selected module's record.
inline constexpr std::size_t kRecordBufferSize = 2224;

struct tParameterBuffer
{
    tConfigParameters sRecord;
    std::uint8_t ucTail[kRecordBufferSize - kRecordSize];

    std::span<std::uint8_t, kRecordBufferSize> Bytes()
    {
        return std::span<std::uint8_t, kRecordBufferSize>(reinterpret_cast<std::uint8_t*>(this), kRecordBufferSize);
    }
    std::span<const std::uint8_t, kRecordBufferSize> Bytes() const
    {
        return std::span<const std::uint8_t, kRecordBufferSize>(reinterpret_cast<const std::uint8_t*>(this),
                                                                kRecordBufferSize);
    }
};

static_assert(sizeof(tParameterBuffer) == kRecordBufferSize);

// A record buffer holding `record` followed by zero bytes.
inline tParameterBuffer MakeParameterBuffer(const tConfigParameters& record)
{
    tParameterBuffer buffer{};
    buffer.sRecord = record;
    return buffer;
}

// Sum of all 512 bytes modulo 256; a consistent record sums to 0.
std::uint8_t RecordByteSum(const tConfigParameters& record);

// Sets ucCRC to the two's complement of the sum of the other 511 bytes.
void BalanceRecordCrc(tConfigParameters& record);

} // namespace kx7l
