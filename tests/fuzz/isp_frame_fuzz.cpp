// The ISP framing on the serial line. Whatever arrives, in whatever pieces, the reader hands out
// only frames that rebuild to themselves, never holds more than one frame's worth once the line
// goes quiet, and finds a good frame behind any noise.
//
// Input: a command byte, a seed for piece sizes and the reader's limit, then the line's bytes
// (also used as noise and as a payload).
#include "fuzz_support.h"
#include "serial/isp_frame.h"

#include <algorithm>
#include <vector>

using namespace kx7l;

namespace {

std::vector<tIspFrame> Drain(tIspFrameReader& reader)
{
    std::vector<tIspFrame> frames;
    while (auto frame = reader.Next())
        frames.push_back(std::move(*frame));
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::tFuzzInput in(data, size);
    const std::uint8_t command = in.Byte();
    std::uint8_t seed = in.Byte();
    const std::size_t limit = 1 + seed * 4u;
    const std::span<const std::uint8_t> line = in.Rest();

    // The line in pieces, through a reader with a small limit.
    tIspFrameReader reader(limit);
    std::size_t offset = 0;
    std::vector<tIspFrame> frames;
    while (offset < line.size())
    {
        seed = static_cast<std::uint8_t>(seed * 53 + 3);
        const std::size_t piece = std::min<std::size_t>(1 + seed % 80, line.size() - offset);
        reader.Feed(line.subspan(offset, piece));
        offset += piece;
        for (tIspFrame& f : Drain(reader))
            frames.push_back(std::move(f));
        FUZZ_CHECK(reader.Pending() <= offset);
    }
    // Once the line goes quiet for a frame's length, nothing longer than a frame is waited for.
    const std::vector<std::uint8_t> quiet(kIspHeaderSize + limit + kIspCheckSize, 0x00);
    reader.Feed(quiet);
    for (tIspFrame& f : Drain(reader))
        frames.push_back(std::move(f));
    FUZZ_CHECK(reader.Pending() < kIspHeaderSize + limit + kIspCheckSize);

    for (const tIspFrame& frame : frames)
    {
        FUZZ_CHECK(frame.payload.size() <= limit);
        const std::vector<std::uint8_t> rebuilt = BuildIspFrame(frame.ucCommand, frame.payload);
        FUZZ_CHECK(rebuilt.size() == kIspHeaderSize + frame.payload.size() + kIspCheckSize);
        // A frame that was taken is bytes that came over the line.
        std::vector<std::uint8_t> fed(line.begin(), line.end());
        fed.insert(fed.end(), quiet.begin(), quiet.end());
        FUZZ_CHECK(std::search(fed.begin(), fed.end(), rebuilt.begin(), rebuilt.end()) != fed.end());
    }

    // A frame built from the input, behind noise that holds no start byte, comes out whole.
    std::vector<std::uint8_t> noisy(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(line.size() / 2));
    std::replace(noisy.begin(), noisy.end(), kIspStart, std::uint8_t{0x5A});
    const auto payload =
        line.subspan(line.size() / 2, std::min<std::size_t>(line.size() - line.size() / 2, kIspMaxPayload));
    const std::vector<std::uint8_t> built = BuildIspFrame(command, payload);
    FUZZ_CHECK(built.size() == kIspHeaderSize + payload.size() + kIspCheckSize && built[0] == kIspStart);
    noisy.insert(noisy.end(), built.begin(), built.end());
    tIspFrameReader whole;
    whole.Feed(noisy);
    const std::vector<tIspFrame> found = Drain(whole);
    FUZZ_CHECK(found.size() == 1 && found[0].ucCommand == command &&
               std::equal(found[0].payload.begin(), found[0].payload.end(), payload.begin(), payload.end()));
    FUZZ_CHECK(whole.Pending() == 0);
    return 0;
}
