#pragma once
// Which bytes of the record each line of the layout text shows, and where on that line its value
// text stands. Row n is line n of the listing (counted from 1); row 0 maps nothing.
#include <array>
#include <cstdint>

namespace kx7l {

struct tFieldMap
{
    std::int32_t iOffset; // byte offset of the line's field in the record
    std::int32_t iLength; // bytes of the field; 0 when the line maps to no bytes
    std::int32_t iColumn; // character column where the value text starts
    std::int32_t iWidth;  // characters of the value text; 0 for brace lines
};

inline constexpr int kFieldMapRows = 100;

extern const std::array<tFieldMap, kFieldMapRows> g_asFieldMap;

} // namespace kx7l
