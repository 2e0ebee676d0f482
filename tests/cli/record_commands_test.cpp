/*
 * Runs kx7l-cli as a child process and checks the exact text its record commands print: the
 * factory buffer dump, the annotated layout text, and the help and unknown-command handling.
 * SplitCrLf cuts output at each CR LF pair, so a test can count lines and catch a last line that
 * lacks its CR LF. The factory dump is checked byte by byte on its first two lines and as zeros
 * past the record. The --lf output must equal the CR LF dump with only the carriage returns
 * removed.
 */
#include "support/child_process.h"

#include "model/layout_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::RunProcess;

// Splits at CR LF only, so a lone LF stays inside its line. This lets a count or an equality check
// notice line ends that are not CR LF.
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size())
    {
        const auto end = text.find("\r\n", at);
        if (end == std::string::npos)
        {
            // A last fragment with no CR LF after it still counts as a line. It carries a visible
            // marker, so an equality check on that line fails.
            lines.push_back(text.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(CliFactory, PrintsTheStartUpDumpOfTheFactoryBuffer)
{
    const auto r = RunProcess({BinaryPath("kx7l-cli"), "factory"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto lines = SplitCrLf(r.sOut);
    ASSERT_EQ(lines.size(), 139U);
    // Flags 0x40, then 192.168.3.200, 192.168.3.1 and 255.255.255.0, each least significant byte first.
    EXPECT_EQ(lines[0], "0x0000:  00 00 00 40 C8 03 A8 C0 01 03 A8 C0 00 FF FF FF");
    // 1900, two unused bytes, then port 1: 115200 baud, 8 data bits, parity/stop/flow 1, timeout 60.
    EXPECT_EQ(lines[1], "0x0010:  6C 07 00 00 00 C2 01 00 08 01 01 01 3C 00 00 00");
    // Past the 512-byte record the buffer is zero.
    for (std::size_t i = 32; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(8), " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00") << i;
    // 138 × 16 = 2208 = 0x8a0, so the last line's offset agrees with the line count.
    EXPECT_EQ(lines.back().substr(0, 8), "0x08a0: ");
}

TEST(CliFactory, LineFeedOptionOnlyDropsTheCarriageReturns)
{
    const auto crlf = RunProcess({BinaryPath("kx7l-cli"), "factory"});
    const auto lf = RunProcess({BinaryPath("kx7l-cli"), "factory", "--lf"});
    ASSERT_EQ(lf.iExitCode, 0);
    std::string stripped = crlf.sOut;
    // Removes every '\r'. The --lf output must match this copy exactly, so any other change it
    // made would fail the check.
    std::erase(stripped, '\r');
    EXPECT_EQ(lf.sOut, stripped);
    EXPECT_EQ(lf.sOut.find('\r'), std::string::npos);
}

TEST(CliLayout, PrintsTheAnnotatedLayoutTextVerbatim)
{
    const auto r = RunProcess({BinaryPath("kx7l-cli"), "layout"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_EQ(r.sOut, ParameterLayoutText());
    // Counting through SplitCrLf also pins the text's CR LF line ends, 99 lines of them.
    EXPECT_EQ(SplitCrLf(r.sOut).size(), 99U);
}

TEST(CliHelp, ListsTheCommandsAndRejectsUnknownOnes)
{
    const auto help = RunProcess({BinaryPath("kx7l-cli"), "--help"});
    EXPECT_EQ(help.iExitCode, 0);
    EXPECT_NE(help.sOut.find("factory"), std::string::npos);
    EXPECT_NE(help.sOut.find("layout"), std::string::npos);

    const auto bad = RunProcess({BinaryPath("kx7l-cli"), "no-such-command"});
    // Only a nonzero exit and some message on stderr are required, not a particular code or text.
    EXPECT_NE(bad.iExitCode, 0);
    EXPECT_FALSE(bad.sErr.empty());
    const auto none = RunProcess({BinaryPath("kx7l-cli")});
    EXPECT_NE(none.iExitCode, 0);
}

} // namespace
} // namespace kx7l
