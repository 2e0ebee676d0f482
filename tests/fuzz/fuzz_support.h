#pragma once
// What every fuzz harness shares: a property check that stops the run loudly (so libFuzzer keeps
// the input as a crash), a reader that splits one input into the pieces a harness needs, and the
// UTF-8 check for texts a user sees.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace kx7l::fuzz {

[[noreturn]] inline void PropertyFailed(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
    std::abort();
}

// Takes the input apart front to back; once it is used up every read gives zeros or empty spans.
class tFuzzInput
{
public:
    tFuzzInput(const std::uint8_t* data, std::size_t size) : m_bytes(data, size) {}

    std::uint8_t Byte()
    {
        if (m_bytes.empty())
            return 0;
        const std::uint8_t b = m_bytes.front();
        m_bytes = m_bytes.subspan(1);
        return b;
    }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
    std::span<const std::uint8_t> Bytes(std::size_t count)
    {
        const std::size_t n = count < m_bytes.size() ? count : m_bytes.size();
        const auto taken = m_bytes.first(n);
        m_bytes = m_bytes.subspan(n);
        return taken;
    }
    // A piece whose length is given by the next byte.
    std::span<const std::uint8_t> ShortPiece() { return Bytes(Byte()); }
    std::span<const std::uint8_t> Rest() { return Bytes(m_bytes.size()); }
    std::string_view Text(std::span<const std::uint8_t> bytes) const
    {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
    bool Empty() const { return m_bytes.empty(); }

private:
    std::span<const std::uint8_t> m_bytes;
};

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing past
// U+10FFFF.
inline bool IsValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
        {
            extra = 1;
            cp = c & 0x1F;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            extra = 2;
            cp = c & 0x0F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            extra = 3;
            cp = c & 0x07;
        }
        else
        {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace kx7l::fuzz

// Stops the run when `condition` does not hold: a property of the parser, not a crash, was broken.
#define FUZZ_CHECK(condition)                                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
            ::kx7l::fuzz::PropertyFailed(#condition, __FILE__, __LINE__);                                              \
    } while (0)
