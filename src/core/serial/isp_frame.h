#pragma once
// The ISP framing on the serial line (115200 baud, 8N1), the same in both directions:
//
//   offset 0        0xA5              start byte
//   offset 1        command           a module's reply carries the command | 0x80
//   offset 2..3     n                 payload length, little-endian, at most 16384
//   offset 4..3+n   payload
//   offset 4+n..5+n check code        CRC-16/MCRF4XX over offsets 1 .. 3+n, low byte first
//
// Commands (PC → module) and the module's replies:
//
//   0x01 serial number and MAC   request: nothing        reply 0x81: status (1), serial number (12), MAC (6)
//   0x02 announce firmware chunk request: flash address (4), length (4), CRC-32 of the chunk (4),
//   0x03 announce web-image chunk          reserved 0 (4), download guard (4), all little-endian
//                                                         reply 0x82 / 0x83: status (1)
//   0x04 chunk data              request: the announced bytes
//                                                         reply 0x84, once the chunk is in flash:
//                                                         0x06 (ACK) or 0x15 (NAK) (1)
//   0x05 restore factory settings request: nothing        reply 0x85: status (1)
//   0x06 restart                 request: nothing        reply 0x86: status (1)
//
// A status of 0 means done; the others are listed below. A receiver skips bytes until a start byte
// that opens a frame with a good check code, so line noise costs a frame, never a wrong one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kx7l {

inline constexpr std::uint8_t kIspStart = 0xA5;
inline constexpr std::size_t kIspHeaderSize = 4;
inline constexpr std::size_t kIspCheckSize = 2;
inline constexpr std::size_t kIspMaxPayload = 16384;

inline constexpr std::uint8_t ISP_CMD_GET_SN_MAC = 0x01;
inline constexpr std::uint8_t ISP_CMD_ANNOUNCE_FIRMWARE = 0x02;
inline constexpr std::uint8_t ISP_CMD_ANNOUNCE_WEB = 0x03;
inline constexpr std::uint8_t ISP_CMD_DATA = 0x04;
inline constexpr std::uint8_t ISP_CMD_RESET_PARAMETERS = 0x05;
inline constexpr std::uint8_t ISP_CMD_RESTART = 0x06;
inline constexpr std::uint8_t kIspReplyBit = 0x80;

// The one-byte answer to chunk data.
inline constexpr std::uint8_t ISP_ACK = 0x06;
inline constexpr std::uint8_t ISP_NAK = 0x15;

// Status byte of the module's replies.
inline constexpr std::uint8_t ISP_STATUS_OK = 0;
inline constexpr std::uint8_t ISP_STATUS_BAD_GUARD = 1;   // the download guard value is not ours
inline constexpr std::uint8_t ISP_STATUS_BAD_ADDRESS = 2; // the chunk would leave its flash region
inline constexpr std::uint8_t ISP_STATUS_BAD_LENGTH = 3;  // 0 or more than 16384 bytes
inline constexpr std::uint8_t ISP_STATUS_FAILED = 4;      // the module could not do it

// The chunk announcement's payload.
inline constexpr std::size_t kIspAnnounceSize = 20;
inline constexpr std::size_t kIspAnnounceAddress = 0;
inline constexpr std::size_t kIspAnnounceLength = 4;
inline constexpr std::size_t kIspAnnounceCrc = 8;
inline constexpr std::size_t kIspAnnounceReserved = 12;
inline constexpr std::size_t kIspAnnounceGuard = 16;

// The serial number reply's payload.
inline constexpr std::size_t kIspSnMacSize = 19;
inline constexpr std::size_t kIspSnMacStatus = 0;
inline constexpr std::size_t kIspSnMacSerial = 1;
inline constexpr std::size_t kIspSnMacMac = 13;

struct tIspFrame
{
    std::uint8_t ucCommand = 0;
    std::vector<std::uint8_t> payload;
};

// The frame for `command` with `payload` (at most kIspMaxPayload bytes).
std::vector<std::uint8_t> BuildIspFrame(std::uint8_t command, std::span<const std::uint8_t> payload);

// Collects received bytes and hands out whole frames with good check codes, in order. Bytes that
// open no good frame are dropped; a frame longer than the reader takes is never waited for.
class tIspFrameReader
{
public:
    explicit tIspFrameReader(std::size_t maxPayload = kIspMaxPayload) : m_maxPayload(maxPayload) {}

    void Feed(std::span<const std::uint8_t> bytes);
    std::optional<tIspFrame> Next();
    void Clear() { m_buffer.clear(); }
    std::size_t Pending() const { return m_buffer.size(); }

private:
    std::size_t m_maxPayload;
    std::vector<std::uint8_t> m_buffer;
};

} // namespace kx7l
