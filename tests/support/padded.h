#pragma once
// Expected log lines whose address column is padded: the addresses of a test's block differ in
// length (9 to 13 characters), so the padding is computed, never typed.
#include <string>

namespace kx7l::test {

// `text` followed by spaces up to `width` characters (nothing added when it is that long already).
inline std::string Padded(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

} // namespace kx7l::test
