// Base64 as the credentials use it. Any bytes encode to text of the alphabet that decodes back to
// them; any text either fails to decode or decodes to bytes that survive a second round trip.
//
// Input: bytes that are both encoded and, taken as text, decoded.
#include "common/base64.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstring>

using namespace kx7l;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);

    const std::string encoded = Base64Encode(bytes);
    FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
    FUZZ_CHECK(std::all_of(encoded.begin(), encoded.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
               c == '=';
    }));
    const std::vector<std::uint8_t> back = Base64Decode(encoded);
    FUZZ_CHECK(back.size() == size && std::equal(back.begin(), back.end(), bytes.begin()));

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::uint8_t> decoded = Base64Decode(text);
    // Never more than three bytes per four characters up to the first NUL.
    const std::size_t untilNul = std::min(text.find('\0'), text.size());
    FUZZ_CHECK(decoded.size() <= untilNul / 4 * 3);
    const std::string reencoded = Base64Encode(decoded);
    FUZZ_CHECK(Base64Decode(reencoded) == decoded);
    // Without padding every group of four gives exactly three bytes.
    if (!decoded.empty() && text.substr(0, untilNul).find('=') == std::string_view::npos)
        FUZZ_CHECK(decoded.size() == untilNul / 4 * 3 && untilNul % 4 == 0);
    return 0;
}
