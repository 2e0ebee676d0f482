// The DLE framing of the serial parameter commands, both ways. The unstuffer never writes past its
// buffer, however small; every frame the module's reader takes is one the tool could have built,
// and a frame built from any payload comes back as that payload, with a good check code.
//
// Input: a seed for piece sizes and buffer sizes, then bytes off the line (also used as a payload).
#include "common/crc.h"
#include "fuzz_support.h"
#include "serial/dle_frame.h"

#include <algorithm>
#include <vector>

using namespace kx7l;

namespace {

constexpr std::uint8_t kGuard = 0x5A;
constexpr std::size_t kGuardSize = 32;

// Unstuffs into a buffer of `room` bytes with guard bytes on both sides.
std::vector<std::uint8_t> Unstuff(std::span<const std::uint8_t> received, std::size_t room)
{
    std::vector<std::uint8_t> buffer(room + 2 * kGuardSize, kGuard);
    const std::size_t count = UndoDleDoubling(received, std::span(buffer).subspan(kGuardSize, room));
    FUZZ_CHECK(count <= room && count <= kMaxReplyBytes && count <= received.size());
    FUZZ_CHECK(std::all_of(buffer.begin(), buffer.begin() + kGuardSize, [](std::uint8_t b) { return b == kGuard; }));
    FUZZ_CHECK(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(kGuardSize + room), buffer.end(),
                           [](std::uint8_t b) { return b == kGuard; }));
    return {buffer.begin() + kGuardSize, buffer.begin() + static_cast<std::ptrdiff_t>(kGuardSize + count)};
}

void CheckBuilt(std::span<const std::uint8_t> payload)
{
    const std::vector<std::uint8_t> frame = BuildDleFrame(payload);
    const std::uint16_t crc = Crc16Mcrf4xx(payload);
    const std::size_t doubled = static_cast<std::size_t>(std::count(payload.begin(), payload.end(), DLE)) +
                                ((crc & 0xFFu) == DLE) + ((crc >> 8) == DLE);
    FUZZ_CHECK(frame.size() == payload.size() + 2 + doubled + 4);
    FUZZ_CHECK(frame[0] == DLE && frame[1] == STX && frame[frame.size() - 2] == DLE && frame.back() == ETX);

    // A frame without even a command byte is no request: the module's reader drops it.
    tDleFrameReader reader;
    reader.Feed(frame);
    if (payload.empty())
    {
        FUZZ_CHECK(!reader.Next().has_value());
        return;
    }
    const auto taken = reader.Next();
    FUZZ_CHECK(taken.has_value() && !reader.bDropped);
    FUZZ_CHECK(std::equal(taken->begin(), taken->end(), payload.begin(), payload.end()));
    FUZZ_CHECK(!reader.Next().has_value());

    // As a reply: the unstuffed frame checks good and its data is the payload past its header.
    const std::vector<std::uint8_t> reply = Unstuff(frame, kMaxReplyBytes);
    if (frame.size() - doubled <= kMaxReplyBytes && payload.size() >= 2)
    {
        FUZZ_CHECK(reply.size() == payload.size() + 6);
        FUZZ_CHECK(DleCheckCodeGood(reply));
        const auto data = DleReplyData(reply);
        FUZZ_CHECK(std::equal(data.begin(), data.end(), payload.begin() + 2, payload.end()));
    }
    const std::string hex = FrameHexText(frame, 1, payload.size());
    FUZZ_CHECK(hex.size() == 3 * frame.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::tFuzzInput in(data, size);
    std::uint8_t seed = in.Byte();
    const std::span<const std::uint8_t> line = in.Rest();

    // The tool's side: unstuffing into the full buffer and into one that is too small.
    const std::vector<std::uint8_t> reply = Unstuff(line, kMaxReplyBytes);
    Unstuff(line, seed % 16);
    if (DleCheckCodeGood(reply))
        FUZZ_CHECK(reply.size() >= kMinReplyBytes);
    const auto replyData = DleReplyData(reply);
    FUZZ_CHECK(replyData.size() <= reply.size());
    const std::string hex = FrameHexText(line, seed, seed + 4u);
    FUZZ_CHECK(hex.size() == 3 * line.size());
    FUZZ_CHECK(hex.find_first_not_of("0123456789ABCDEF *") == std::string::npos);

    // The module's side: whatever frames the reader finds, fed in pieces, rebuild to themselves.
    tDleFrameReader reader;
    std::size_t offset = 0;
    int frames = 0;
    while (offset < line.size())
    {
        seed = static_cast<std::uint8_t>(seed * 29 + 7);
        const std::size_t piece = std::min<std::size_t>(1 + seed % 64, line.size() - offset);
        reader.Feed(line.subspan(offset, piece));
        offset += piece;
        while (const auto payload = reader.Next())
        {
            FUZZ_CHECK(payload->size() <= line.size());
            if (frames++ < 8)
                CheckBuilt(*payload);
        }
    }
    CheckBuilt(line.first(std::min<std::size_t>(line.size(), kMaxRequestFrame)));
    return 0;
}
