#pragma once
// Little-endian integer fields kept as raw bytes, so records and frames are plain byte layouts
// (alignment 1, no padding) whose offsets can be checked with static_assert.
#include <cstdint>

namespace kx7l {

struct tLe16
{
    std::uint8_t b[2];
    constexpr std::uint16_t Get() const { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
    constexpr void Set(std::uint16_t v)
    {
        b[0] = static_cast<std::uint8_t>(v);
        b[1] = static_cast<std::uint8_t>(v >> 8);
    }
};

struct tLe32
{
    std::uint8_t b[4];
    constexpr std::uint32_t Get() const
    {
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    constexpr void Set(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

static_assert(sizeof(tLe16) == 2 && alignof(tLe16) == 1);
static_assert(sizeof(tLe32) == 4 && alignof(tLe32) == 1);

constexpr tLe16 Le16(std::uint16_t v)
{
    tLe16 f{};
    f.Set(v);
    return f;
}

constexpr tLe32 Le32(std::uint32_t v)
{
    tLe32 f{};
    f.Set(v);
    return f;
}

} // namespace kx7l
