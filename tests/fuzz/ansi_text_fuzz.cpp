// Record texts at the ANSI/UTF-8 boundary. Bytes from a module always show as valid UTF-8; what
// shows, converted back and shown again, reads the same; a text written into a record field never
// runs past the field, always ends in a NUL and is a whole-character prefix of its conversion.
//
// Input: a field width, then bytes used both as record bytes and as typed (UTF-8) text.
#include "common/ansi_text.h"
#include "fuzz_support.h"

#include <algorithm>
#include <vector>

using namespace kx7l;

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardSize = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::tFuzzInput in(data, size);
    const std::size_t width = 1 + in.Byte() % 96;
    const std::span<const std::uint8_t> bytes = in.Rest();

    // Bytes from a record, as any list or log shows them.
    const std::string shown = AnsiToUtf8(bytes);
    FUZZ_CHECK(fuzz::IsValidUtf8(shown));
    FUZZ_CHECK(shown.find('\0') == std::string::npos);
    const std::vector<std::uint8_t> back = Utf8ToAnsi(shown);
    FUZZ_CHECK(std::find(back.begin(), back.end(), 0) == back.end());
    FUZZ_CHECK(AnsiToUtf8(back) == shown || shown.find("\xEF\xBF\xBD") != std::string::npos);

    // The same bytes typed into a box (they may not be UTF-8 at all).
    const std::string_view typed = in.Text(bytes);
    const std::vector<std::uint8_t> converted = Utf8ToAnsi(typed);
    std::vector<std::uint8_t> field(width + 2 * kGuardSize, kGuard);
    const std::span<std::uint8_t> inner = std::span(field).subspan(kGuardSize, width);
    WriteAnsiField(inner, typed);
    FUZZ_CHECK(std::all_of(field.begin(), field.begin() + kGuardSize, [](std::uint8_t b) { return b == kGuard; }));
    FUZZ_CHECK(std::all_of(field.end() - kGuardSize, field.end(), [](std::uint8_t b) { return b == kGuard; }));
    FUZZ_CHECK(inner.back() == 0);
    const std::size_t kept = static_cast<std::size_t>(std::find(inner.begin(), inner.end(), 0) - inner.begin());
    FUZZ_CHECK(std::all_of(inner.begin() + static_cast<std::ptrdiff_t>(kept), inner.end(),
                           [](std::uint8_t b) { return b == 0; }));
    FUZZ_CHECK(kept <= converted.size() && std::equal(inner.begin(), inner.begin() + kept, converted.begin()));
    // A cut never leaves half a double-byte character: the kept bytes read without a replacement
    // unless the whole conversion had one there too.
    const std::string keptShown = AnsiToUtf8(inner.first(kept));
    const std::string allShown = AnsiToUtf8(converted);
    FUZZ_CHECK(allShown.compare(0, keptShown.size(), keptShown) == 0);
    return 0;
}
