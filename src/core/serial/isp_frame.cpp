/*
 * Builds ISP serial frames and takes whole, checked frames back out of a received byte stream.
 * BuildIspFrame writes the start byte, command, little-endian length, payload and CRC. Feed
 * appends bytes to one shared buffer, and each Next call scans it for one frame whose length fits
 * and whose check code matches.
 */
#include "isp_frame.h"

#include "common/byte_order.h"
#include "common/crc.h"

#include <algorithm>

namespace kx7l {

std::vector<std::uint8_t> BuildIspFrame(std::uint8_t command, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> frame(kIspHeaderSize + payload.size() + kIspCheckSize);
    frame[0] = kIspStart;
    frame[1] = command;
    WriteLe16(frame, 2, static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + kIspHeaderSize);
    // The check covers the command, both length bytes and the payload. For a 2-byte payload that
    // is 5 bytes from offset 1.
    const std::uint16_t check = Crc16Mcrf4xx(std::span<const std::uint8_t>(frame).subspan(1, 3 + payload.size()));
    WriteLe16(frame, kIspHeaderSize + payload.size(), check);
    return frame;
}

void tIspFrameReader::Feed(std::span<const std::uint8_t> bytes)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<tIspFrame> tIspFrameReader::Next()
{
    for (;;)
    {
        const auto start = std::find(m_buffer.begin(), m_buffer.end(), kIspStart);
        // Bytes before the first start byte are discarded. With no start byte, the buffer empties.
        m_buffer.erase(m_buffer.begin(), start);
        if (m_buffer.size() < kIspHeaderSize)
            return std::nullopt;
        const std::size_t length = ReadLe16(m_buffer, 2);
        if (length > m_maxPayload)
        {
            m_buffer.erase(m_buffer.begin()); // not a frame we take: look for the next start byte
            continue;
        }
        const std::size_t total = kIspHeaderSize + length + kIspCheckSize;
        // A partial frame stays buffered until later Feed calls complete it.
        if (m_buffer.size() < total)
            return std::nullopt;
        const std::span<const std::uint8_t> frame(m_buffer.data(), total);
        if (Crc16Mcrf4xx(frame.subspan(1, 3 + length)) != ReadLe16(frame, kIspHeaderSize + length))
        {
            // Only the start byte is dropped, so a real frame beginning inside the rejected bytes
            // is still found.
            m_buffer.erase(m_buffer.begin());
            continue;
        }
        tIspFrame out;
        out.ucCommand = frame[1];
        out.payload.assign(frame.begin() + kIspHeaderSize, frame.begin() + kIspHeaderSize + length);
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + total);
        return out;
    }
}

} // namespace kx7l
