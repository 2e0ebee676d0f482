#include "common/display_text.h"

#include <gtest/gtest.h>

namespace kx7l {
namespace {

// Whether `text` is valid UTF-8 holding no control character at all.
bool SafeOnOneLine(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto b = static_cast<unsigned char>(text[i]);
        // Rejects every C0 control and DEL, including CR and LF, so any escaped output must fit on
        // one line.
        if (b < 0x20 || b == 0x7F)
            return false;
        // n is the sequence length from the lead byte. Continuation bytes 0x80–0xBF and the leads
        // 0xC0 and 0xC1 give 0; for example, 0xE4 gives 3.
        const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        // Index i + 1 exists because n is 2 here. 0xC2 followed by 0x80–0x9F encodes
        // U+0080–U+009F, the C1 controls.
        if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false; // C1
        i += n;
    }
    return true;
}

TEST(DisplayText, ControlCharactersBecomeVisibleEscapes)
{
    const struct
    {
        std::string in;
        std::string shown;
    } cases[] = {
        {"KX7L-520网络模块", "KX7L-520网络模块"},
        {"\x1B[2Jname", "\\x1B[2Jname"},
        {"a\x07"
         "b",
         "a\\x07b"},
        {"line\r\nforged", "line\\x0D\\x0Aforged"},
        {"tab\there", "tab\\x09here"},
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"del\x7F", "del\\x7F"},
        {"\xC2\x9B"
         "31m",
         "\\u009B31m"},                      // CSI of the C1 range
        {"\xC2\x85next", "\\u0085next"},     // NEL
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},    // U+00A0 is printable
        {"sep\xE2\x80\xA8", "sep\\u2028"},   // line separator
        {"\xFF\xFEraw", "\\xFF\\xFEraw"},    // not UTF-8
        {"\xC0\x9B", "\\xC0\\x9B"},          // an overlong ESC stays bytes
        {"cut\xE4\xB8", "cut\\xE4\\xB8"},    // a sequence cut at the end
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(EscapeControls(c.in), c.shown) << c.shown;
        // Both checks are needed: the first pins the spelling, and the second catches an escape
        // that is itself unsafe.
        EXPECT_TRUE(SafeOnOneLine(EscapeControls(c.in))) << c.shown;
    }
}

TEST(DisplayText, EveryByteValueComesOutSafe)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // Every single byte from 0x00 to 0xFF, in one string, must come out safe.
    EXPECT_TRUE(SafeOnOneLine(EscapeControls(all)));
    // Each lead from 0xC2 to 0xF4 with one continuation byte. For leads 0xE0 and above, this pair
    // is a cut sequence, so both whole characters and truncated ones are covered.
    for (int lead = 0xC2; lead < 0xF5; ++lead)
        for (int next = 0x80; next < 0xC0; ++next)
            EXPECT_TRUE(SafeOnOneLine(EscapeControls(std::string{static_cast<char>(lead), static_cast<char>(next)})))
                << lead;
}

TEST(DisplayText, MessagesKeepTheirLinesAndLoseTheirControls)
{
    // CR LF collapses to LF, and a bare LF is kept.
    EXPECT_EQ(EscapeControlsKeepingLines("one\r\n\r\ntwo\nthree"), "one\n\ntwo\nthree");
    // The ESC and BEL inside the sequence are escaped, while the closing CR LF stays a line end.
    EXPECT_EQ(EscapeControlsKeepingLines("name \x1B]0;x\x07\r\n"), "name \\x1B]0;x\\x07\n");
    // A CR with no LF after it is escaped like any other control.
    EXPECT_EQ(EscapeControlsKeepingLines("lone\rcr"), "lone\\x0Dcr");
}

} // namespace
} // namespace kx7l
