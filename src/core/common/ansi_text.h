#pragma once
// Texts inside records are NUL-terminated bytes in the ANSI code page (GBK by default); the rest
// of the program works in UTF-8. These convert at that boundary with iconv.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

// The code page of record texts, as iconv names it: "GBK".
const std::string& AnsiCodePage();

// Record bytes up to the first NUL → UTF-8. A byte sequence the code page cannot decode becomes
// U+FFFD, so a damaged record still shows what it can.
std::string AnsiToUtf8(std::span<const std::uint8_t> bytes);

// UTF-8 → code page bytes (no terminating NUL). A character the code page lacks becomes '?'.
std::vector<std::uint8_t> Utf8ToAnsi(std::string_view text);

// Writes `text` into a fixed-width record field, NUL-padded. At most width - 1 bytes are kept so
// the field always ends in a NUL; a cut never splits a double-byte character.
void WriteAnsiField(std::span<std::uint8_t> field, std::string_view text);

} // namespace kx7l
