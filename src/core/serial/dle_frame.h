#pragma once
// The frame of the serial parameter commands (9600 baud), the same in both directions:
//
//   0x10 0x02            DLE STX
//   payload, check code  every 0x10 among them sent twice
//   0x10 0x03            DLE ETX
//
// The check code is CRC-16/MCRF4XX over the payload before doubling, low byte first. A request's
// payload is the command byte and its arguments; a reply's is two header bytes (the command and a
// status; the tool does not read them) and the reply data. There is no length field: a 0x10 0x03
// that is not the second half of a doubled 0x10 ends a frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx7l {

inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;

// The longest request frame the tool sends, and the reply buffer after undoing the doubling.
inline constexpr std::size_t kMaxRequestFrame = 512;
inline constexpr std::size_t kMaxReplyBytes = 1025;
// A reply holds at least DLE STX, two header bytes, a check code and DLE ETX.
inline constexpr std::size_t kMinReplyBytes = 8;
// Where the reply data starts in the reply buffer, and how many bytes of it are not data.
inline constexpr std::size_t kReplyDataOffset = 4;
inline constexpr std::size_t kReplyFrameOverhead = 8;

// The frame for `payload`: its length is the payload's + 2 for the check code + 1 for every
// doubled byte + 4.
std::vector<std::uint8_t> BuildDleFrame(std::span<const std::uint8_t> payload);

// Undoes the doubling of a received reply into `reply` (at least kMaxReplyBytes long), copying
// from the first byte: 0x10 0x02 stays as both bytes, 0x10 0x10 gives one 0x10, 0x10 0x03 stays
// as both and ends the reply. At most kMaxReplyBytes are produced; the count is returned.
// `ended`, when given, tells whether a DLE ETX ended the reply (rather than the room or the bytes
// running out).
std::size_t UndoDleDoubling(std::span<const std::uint8_t> received, std::span<std::uint8_t> reply,
                            bool* ended = nullptr);

// A reply whose check code, run over the header, the data and the check code received, gives 0.
// (A reply that did not end in DLE ETX was cut off; the exchange fails its check code whatever
// this says.)
bool DleCheckCodeGood(std::span<const std::uint8_t> reply);

// A reply's data: what lies between the header and the check code.
std::span<const std::uint8_t> DleReplyData(std::span<const std::uint8_t> reply);

// Each byte as two upper-case hex digits and a space. The bytes of the frame that carry payload
// bytes [maskFrom, maskTo) are written as two asterisks instead (a password in the log).
std::string FrameHexText(std::span<const std::uint8_t> frame, std::size_t maskFrom = 0, std::size_t maskTo = 0);

// Finds whole frames with good check codes in what comes over the line and hands out their
// payloads: the module's side of the exchange.
class tDleFrameReader
{
public:
    void Feed(std::span<const std::uint8_t> bytes);
    // The next payload, or nothing until a frame is complete. A frame with a bad check code is
    // dropped; `bDropped` then tells.
    std::optional<std::vector<std::uint8_t>> Next();
    bool bDropped = false;

private:
    std::vector<std::uint8_t> m_buffer;
};

} // namespace kx7l
