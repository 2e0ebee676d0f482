#pragma once
// Our packet codec for the UDP broadcast channel: the tool's three calls (search request, search
// reply, parameter write) under their familiar names, and the module's side of the same packets,
// which kx7l-sim links so both ends always agree.
//
// Every packet is one datagram: a 36-byte header and a payload. Multi-byte fields little-endian.
//
//   offset size field
//     0     4  magic            "KX7U"
//     4     1  version          1
//     5     1  command          0x01 search request, 0x81 search reply, 0x02 parameter write
//     6     1  mode             1 one module (the MAC field names it), 2 every module (MAC all zero)
//     7     1  option           search request: the caller's option (1); write: the selection
//                               1 network parameters, 2 all but the network ones, 3 all; reply: 0
//     8     1  save factory     write: 2 also store as factory settings, 1 do not; otherwise 0
//     9     1  reserved         0
//    10     6  MAC              request/write: the target module (zero with mode 2); reply: the sender's
//    16    12  serial number    reply only
//    28     2  firmware version reply only
//    30     2  payload length   request 20, reply 512, write 512
//    32     4  CRC-32           of bytes 0..31 followed by the payload
//    36     n  payload          request: the 20-byte key block; reply and write: the 512-byte record
//
// So a search request is 56 bytes, a reply and a write 548: the reply carries the module's record
// at byte 36, and the write fits the 552-byte buffer the editor builds it in. Bytes after the
// payload are ignored, because the tool decodes a reply inside a larger zero-filled buffer.
//
// Decoding never reads outside the span it is given, whatever its length or content.
#include "model/config_parameters.h"
#include "model/le_fields.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kx7l {

struct tUdpPacketHeader
{
    std::uint8_t ucMagic[4];
    std::uint8_t ucVersion;
    std::uint8_t ucCommand;
    std::uint8_t ucMode;
    std::uint8_t ucOption;
    std::uint8_t ucSaveFactory;
    std::uint8_t ucReserved;
    std::uint8_t ucMAC[6];
    std::uint8_t ucSerialNumber[12];
    tLe16 usFirmwareVersion;
    tLe16 usPayloadLength;
    tLe32 ulCrc;
};

inline constexpr std::size_t kUdpHeaderSize = 36;
static_assert(sizeof(tUdpPacketHeader) == kUdpHeaderSize && alignof(tUdpPacketHeader) == 1);
static_assert(offsetof(tUdpPacketHeader, ucMagic) == 0);
static_assert(offsetof(tUdpPacketHeader, ucVersion) == 4);
static_assert(offsetof(tUdpPacketHeader, ucCommand) == 5);
static_assert(offsetof(tUdpPacketHeader, ucMode) == 6);
static_assert(offsetof(tUdpPacketHeader, ucOption) == 7);
static_assert(offsetof(tUdpPacketHeader, ucSaveFactory) == 8);
static_assert(offsetof(tUdpPacketHeader, ucReserved) == 9);
static_assert(offsetof(tUdpPacketHeader, ucMAC) == 10);
static_assert(offsetof(tUdpPacketHeader, ucSerialNumber) == 16);
static_assert(offsetof(tUdpPacketHeader, usFirmwareVersion) == 28);
static_assert(offsetof(tUdpPacketHeader, usPayloadLength) == 30);
static_assert(offsetof(tUdpPacketHeader, ulCrc) == 32);

inline constexpr std::array<std::uint8_t, 4> kUdpMagic{'K', 'X', '7', 'U'};
inline constexpr std::uint8_t kUdpVersion = 1;

inline constexpr std::uint8_t UDP_CMD_SEARCH = 0x01;
inline constexpr std::uint8_t UDP_CMD_SEARCH_REPLY = 0x81;
inline constexpr std::uint8_t UDP_CMD_WRITE = 0x02;

inline constexpr std::uint8_t UDP_MODE_ONE = 1; // one module, named by its MAC
inline constexpr std::uint8_t UDP_MODE_ALL = 2; // every module, all-zero MAC

inline constexpr std::size_t kUdpKeySize = 20;
inline constexpr std::size_t kUdpRecordOffset = kUdpHeaderSize;                    // where a reply carries the record
inline constexpr std::size_t kUdpSearchRequestSize = kUdpHeaderSize + kUdpKeySize; // 56
inline constexpr std::size_t kUdpSearchReplySize = kUdpHeaderSize + kRecordSize;   // 548
inline constexpr std::size_t kUdpWritePacketSize = kUdpHeaderSize + kRecordSize;   // 548
// The buffer every caller builds a packet in: large enough for the longest packet made.
inline constexpr std::size_t kUdpPacketBufferSize = 552;
static_assert(kUdpWritePacketSize <= kUdpPacketBufferSize && kUdpSearchReplySize <= kUdpPacketBufferSize);

// Results of the decoders: UDP_OK or one of these. The make functions return the packet's length,
// or 0 when an argument is out of range or the output buffer is too small (nothing is written).
inline constexpr int UDP_OK = 0;
inline constexpr int UDP_ESHORT = -1;    // fewer bytes than the header and its payload
inline constexpr int UDP_EMAGIC = -2;    // not one of our packets
inline constexpr int UDP_EVERSION = -3;  // a packet version we do not speak
inline constexpr int UDP_ECOMMAND = -4;  // a command the decoder does not expect
inline constexpr int UDP_ELENGTH = -5;   // a payload length that does not fit the command
inline constexpr int UDP_ECRC = -6;      // the check code does not match
inline constexpr int UDP_EARGUMENT = -7; // mode, selection or factory flag out of range

// The text of a decoder result, for logs and the virtual module's events.
const char* UdpCodecErrorText(int result);

// --- The tool's side -------------------------------------------------------------------------

// The search request: iMode 2 with an all-zero MAC asks every module, iMode 1 only the module with
// `mac`. iOption travels in the option byte (the tool passes 1), `key` as the payload.
int CmdMake_ReadParameters_1(int iMode, int iOption, std::span<const std::uint8_t, 6> mac,
                             std::span<const std::uint8_t, kUdpKeySize> key, std::span<std::uint8_t> out);

// Reads a search reply. The serial number, MAC and firmware version are taken from their places
// whenever `reply` holds a header, even when the packet fails its checks, because the tool stores
// whatever reaches its port; they are zeroed when it does not. The record is not touched here:
// the caller takes it from byte 36 of the reply itself.
int CmdDecode_ReadParameters_1(std::span<std::uint8_t, 12> serialNumber, std::span<std::uint8_t, 6> mac,
                               std::uint16_t& firmwareVersion, std::span<const std::uint8_t> reply);

// The parameter write: iMode 1 with one module's MAC, or 2 with an all-zero MAC for every module;
// iSelect 1..3; iSaveFactory 1 or 2.
int CmdMake_WriteParameters_1(int iMode, int iSelect, int iSaveFactory, std::span<const std::uint8_t, 6> mac,
                              std::span<const std::uint8_t, kRecordSize> record, std::span<std::uint8_t> out);

// --- The module's side -----------------------------------------------------------------------

// A search request or a write as a module sees it.
struct tUdpModuleRequest
{
    std::uint8_t ucCommand = 0; // UDP_CMD_SEARCH or UDP_CMD_WRITE
    std::uint8_t ucMode = 0;
    std::uint8_t ucOption = 0; // search: the caller's option; write: the selection 1..3
    std::uint8_t ucSaveFactory = 0;
    std::array<std::uint8_t, 6> mac{};
    std::array<std::uint8_t, kUdpKeySize> key{}; // search only
    tConfigParameters sRecord{};                 // write only
};

// Decodes a datagram arriving at a module: UDP_OK with `request` filled, or an error (a search
// reply that reached a module is UDP_ECOMMAND).
int UdpDecodeModuleRequest(std::span<const std::uint8_t> datagram, tUdpModuleRequest& request);

// Whether the module with `mac` is meant by the request (mode 2, or mode 1 with its MAC).
bool UdpRequestIsFor(const tUdpModuleRequest& request, std::span<const std::uint8_t, 6> mac);

// A module's answer to a search: its MAC, serial number, firmware version and record.
int UdpMakeSearchReply(std::span<const std::uint8_t, 6> mac, std::span<const std::uint8_t, 12> serialNumber,
                       std::uint16_t firmwareVersion, std::span<const std::uint8_t, kRecordSize> record,
                       std::span<std::uint8_t> out);

} // namespace kx7l
