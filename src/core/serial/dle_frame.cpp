#include "dle_frame.h"

#include "common/crc.h"

#include <algorithm>
#include <cstdio>

namespace kx7l {
namespace {

// A frame of the largest payload with every byte doubled, and some: longer is never a frame.
constexpr std::size_t kMaxReaderFrame = 2 * kMaxReplyBytes + 8;

} // namespace

std::vector<std::uint8_t> BuildDleFrame(std::span<const std::uint8_t> payload)
{
    const std::uint16_t check = Crc16Mcrf4xx(payload);
    std::vector<std::uint8_t> frame = {DLE, STX};
    auto put = [&](std::uint8_t b) {
        frame.push_back(b);
        if (b == DLE)
            frame.push_back(DLE);
    };
    for (const std::uint8_t b : payload)
        put(b);
    put(static_cast<std::uint8_t>(check));
    put(static_cast<std::uint8_t>(check >> 8));
    frame.push_back(DLE);
    frame.push_back(ETX);
    return frame;
}

std::size_t UndoDleDoubling(std::span<const std::uint8_t> received, std::span<std::uint8_t> reply, bool* ended)
{
    const std::size_t room = std::min(reply.size(), kMaxReplyBytes);
    std::size_t produced = 0;
    if (ended)
        *ended = false;
    for (std::size_t i = 0; i < received.size() && produced < room; ++i)
    {
        const std::uint8_t b = received[i];
        if (b != DLE || i + 1 >= received.size())
        {
            reply[produced++] = b;
            continue;
        }
        const std::uint8_t next = received[i + 1];
        if (next == DLE)
        {
            reply[produced++] = DLE;
            ++i;
        }
        else if (next == STX || next == ETX)
        {
            reply[produced++] = DLE;
            // A DLE ETX cut in half by the room ends nothing: its ETX is not in the reply.
            const bool whole = produced < room;
            if (whole)
                reply[produced++] = next;
            ++i;
            if (next == ETX)
            {
                if (ended)
                    *ended = whole;
                break;
            }
        }
        else
            reply[produced++] = DLE; // a lone DLE: kept, and the check code will tell
    }
    return produced;
}

bool DleCheckCodeGood(std::span<const std::uint8_t> reply)
{
    if (reply.size() < kMinReplyBytes)
        return false;
    return Crc16Mcrf4xx(reply.subspan(2, reply.size() - 4)) == 0;
}

std::span<const std::uint8_t> DleReplyData(std::span<const std::uint8_t> reply)
{
    if (reply.size() < kReplyFrameOverhead)
        return {};
    return reply.subspan(kReplyDataOffset, reply.size() - kReplyFrameOverhead);
}

std::string FrameHexText(std::span<const std::uint8_t> frame, std::size_t maskFrom, std::size_t maskTo)
{
    std::string text;
    text.reserve(frame.size() * 3);
    // Follows which payload byte each frame byte carries: DLE STX first, then one payload byte per
    // frame byte, a doubled 0x10 counting once.
    std::size_t payloadIndex = 0;
    bool secondOfDouble = false;
    char cell[4];
    for (std::size_t i = 0; i < frame.size(); ++i)
    {
        const bool body = i >= 2 && i + 2 < frame.size();
        std::size_t carries = payloadIndex;
        if (body)
        {
            if (secondOfDouble)
            {
                secondOfDouble = false;
                carries = payloadIndex - 1;
            }
            else
            {
                secondOfDouble = frame[i] == DLE;
                ++payloadIndex;
            }
        }
        if (body && carries >= maskFrom && carries < maskTo)
            text += "** ";
        else
        {
            std::snprintf(cell, sizeof cell, "%02X ", frame[i]);
            text += cell;
        }
    }
    return text;
}

void tDleFrameReader::Feed(std::span<const std::uint8_t> bytes)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> tDleFrameReader::Next()
{
    bDropped = false;
    for (;;)
    {
        // Start at the first DLE STX; what lies before it is noise.
        std::size_t start = 0;
        while (start + 1 < m_buffer.size() && !(m_buffer[start] == DLE && m_buffer[start + 1] == STX))
            ++start;
        if (start + 1 >= m_buffer.size())
        {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(start));
            return std::nullopt;
        }
        std::vector<std::uint8_t> body;
        std::size_t i = start + 2;
        bool ended = false;
        bool restart = false;
        for (; i < m_buffer.size(); ++i)
        {
            if (m_buffer[i] != DLE)
            {
                body.push_back(m_buffer[i]);
                continue;
            }
            if (i + 1 >= m_buffer.size())
                break; // the byte after the DLE has not come yet
            const std::uint8_t next = m_buffer[++i];
            if (next == DLE)
                body.push_back(DLE);
            else if (next == ETX)
            {
                ended = true;
                ++i;
                break;
            }
            else
            {
                // A new DLE STX (or a stray DLE): the frame before it was broken off.
                restart = true;
                i -= 1;
                break;
            }
        }
        if (restart)
        {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(i));
            bDropped = true;
            continue;
        }
        if (!ended && m_buffer.size() - start > kMaxReaderFrame)
        {
            // Far longer than any frame: not one. Look for the next start after this one.
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(start + 2));
            bDropped = true;
            continue;
        }
        if (!ended)
        {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(start));
            return std::nullopt;
        }
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(i));
        if (body.size() < 3 || Crc16Mcrf4xx(body) != 0)
        {
            bDropped = true;
            continue;
        }
        body.resize(body.size() - 2);
        return body;
    }
}

} // namespace kx7l
