#pragma once
// Standard base64 (RFC 4648 alphabet), used for the module credentials "user:password".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

std::string Base64Encode(std::span<const std::uint8_t> bytes);

// Decodes up to the first NUL (or the end of `text`) in groups of four characters. "=" may stand
// in the third and fourth place of a group and ends that group early. A character outside the
// alphabet, or a group cut short by the end of the text, gives an empty result; otherwise the
// result holds exactly the decoded bytes (its size is the decoded count).
std::vector<std::uint8_t> Base64Decode(std::string_view text);

} // namespace kx7l
