/*
 * Makes outside text safe for a single display line. DecodeOne checks one UTF-8 sequence, and
 * AppendEscaped walks the text with it. Valid sequences that are not control characters are copied
 * unchanged; control characters and invalid bytes become visible escapes.
 * EscapeControlsKeepingLines first splits the text at LF, escapes each line, and joins the lines
 * with "\n".
 */
#include "display_text.h"

#include <cstdint>
#include <cstdio>

namespace kx7l {
namespace {

void AppendByteEscape(std::string& out, unsigned char b)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", b);
    out += text;
}

void AppendCodeEscape(std::string& out, char32_t c)
{
    char text[12];
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(c));
    out += text;
}

// Length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when the bytes there
// are not one (a stray continuation byte, a cut sequence, an overlong form, a surrogate, a code
// point past U+10FFFF).
std::size_t DecodeOne(std::string_view s, char32_t& c)
{
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    char32_t least = 0;
    if (b0 < 0x80)
    {
        c = b0;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 are refused because they could only start overlong two-byte forms.
    // Bytes 0xF5 to 0xFF are refused because they would start values above U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2, c = b0 & 0x1F, least = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        n = 3, c = b0 & 0x0F, least = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        n = 4, c = b0 & 0x07, least = 0x10000;
    else
        return 0;
    if (s.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i)
    {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Catches what the lead-byte ranges let through. E0 80 80 decodes to 0, which is below 0x800,
    // so it is overlong. ED A0 80 decodes to 0xD800, which is a surrogate.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

bool IsShownEscaped(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void AppendEscaped(std::string& out, std::string_view text)
{
    while (!text.empty())
    {
        char32_t c = 0;
        const std::size_t n = DecodeOne(text, c);
        if (n == 0)
        {
            // Only the first byte is escaped, and decoding restarts at the next byte. A cut
            // sequence such as E2 82 therefore gives "\xE2\x82".
            AppendByteEscape(out, static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
            continue;
        }
        if (!IsShownEscaped(c))
            out.append(text.substr(0, n));
        else if (c < 0x80)
            AppendByteEscape(out, static_cast<unsigned char>(c));
        else
            AppendCodeEscape(out, c);
        text.remove_prefix(n);
    }
}

} // namespace

std::string EscapeControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

std::string EscapeControlsKeepingLines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty())
    {
        // A CR is dropped only when it directly precedes LF. A CR anywhere else is escaped as
        // "\x0D". For "a\r\nb" the output is "a\nb", and for "a\n" it is "a\n".
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        AppendEscaped(out, line);
        if (lf == std::string_view::npos)
            break;
        out += '\n';
        text.remove_prefix(lf + 1);
    }
    return out;
}

} // namespace kx7l
