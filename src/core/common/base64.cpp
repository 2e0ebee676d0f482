/*
 * Converts bytes to and from padded Base64. Encoding turns each three bytes into four alphabet
 * characters and pads a short last group with '='; decoding maps characters through a table built
 * at compile time and returns an empty vector for any malformed group.
 */
#include "base64.h"

#include <array>

namespace kx7l {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPad = -2;
constexpr int kForeign = -1;

constexpr std::array<int, 256> MakeDecodeTable()
{
    std::array<int, 256> t{};
    for (auto& v : t)
        v = kForeign;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = i;
    // '=' gets its own marker so padding can end a group early, apart from characters outside the
    // alphabet.
    t['='] = kPad;
    return t;
}

constexpr auto kDecode = MakeDecodeTable();

} // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
    {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Leftover bytes, e.g. 5 bytes: one full group, then rest 2 gives three characters and one
    // '=', 8 characters in all.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0)
    {
        const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<std::uint8_t> Base64Decode(std::string_view text)
{
    // The text ends at its first NUL, as record texts do.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t g = 0; g < text.size(); g += 4)
    {
        // A trailing group shorter than four characters makes the whole text invalid.
        if (g + 4 > text.size())
            return {};
        int v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = kDecode[static_cast<unsigned char>(text[g + k])];
        if (v[0] < 0 || v[1] < 0)
            return {};
        out.push_back(static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4)));
        // A pad in third place ends the group after one byte; in fourth place, after two.
        if (v[2] == kPad)
            continue;
        if (v[2] == kForeign)
            return {};
        out.push_back(static_cast<std::uint8_t>(((v[1] & 15) << 4) | (v[2] >> 2)));
        if (v[3] == kPad)
            continue;
        if (v[3] == kForeign)
            return {};
        out.push_back(static_cast<std::uint8_t>(((v[2] & 3) << 6) | v[3]));
    }
    return out;
}

} // namespace kx7l
