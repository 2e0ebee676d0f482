// A module that names itself with terminal control sequences: kx7l-cli shows them as visible
// escapes wherever a person reads (tables on stdout, the log on stderr) and keeps them exact in
// JSON.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::RunProcess;
using test::tSimProcess;

test::tProcessResult Cli(const test::tTestNet& net, std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    args.insert(args.end(), {"--port", net.PortText()});
    return RunProcess(args);
}

// Whether `text` holds a byte that a terminal acts on: C0 controls but LF, and DEL.
bool HasTerminalControls(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\n') || b == 0x7F;
    });
}

TEST(CliTerminalText, AModuleNameFullOfControlSequencesPrintsVisiblyEscaped)
{
    test::tTestNet net;
    tSimProcess sim({"--tcp", net.Address(44), "--port", net.PortText()});
    ASSERT_TRUE(sim.IsReady());
    // Clear the screen, retitle the window, ring the bell, forge a line.
    const std::string name = "\x1B[2J\x1B]0;owned\x07X\r\nFAKE";
    const auto written = Cli(net, {"write", "--ip", net.Address(44), "--set", "ucModName=" + name});
    ASSERT_EQ(written.iExitCode, 0) << written.sErr;
    const std::string shown = "\\x1B[2J\\x1B]0;owned\\x07X\\x0D\\x0AFAKE";

    const auto table = Cli(net, {"read", "--ip", net.Address(44)});
    ASSERT_EQ(table.iExitCode, 0) << table.sErr;
    EXPECT_FALSE(HasTerminalControls(table.sOut)) << table.sOut;
    EXPECT_NE(table.sOut.find("  " + shown + "  "), std::string::npos) << table.sOut;
    EXPECT_EQ(std::count(table.sOut.begin(), table.sOut.end(), '\n'), 2); // header and one row

    // JSON carries the name exactly; its own escaping keeps it off the terminal.
    const auto json = Cli(net, {"read", "--ip", net.Address(44), "--json"});
    ASSERT_EQ(json.iExitCode, 0) << json.sErr;
    EXPECT_FALSE(HasTerminalControls(json.sOut));
    EXPECT_EQ(nlohmann::json::parse(json.sOut)["name"], name);

    // The search's log line on stderr names the module too.
    const auto search = Cli(net, {"search", "--segment", net.Segment()});
    ASSERT_EQ(search.iExitCode, 0) << search.sErr;
    EXPECT_FALSE(HasTerminalControls(search.sErr)) << search.sErr;
    EXPECT_NE(search.sErr.find(shown), std::string::npos) << search.sErr;
    EXPECT_FALSE(HasTerminalControls(search.sOut)) << search.sOut;
    EXPECT_NE(search.sOut.find(shown), std::string::npos) << search.sOut;
}

} // namespace
} // namespace kx7l
