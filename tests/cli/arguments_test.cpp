// Arguments of kx7l-cli that do not fit what they go into are refused (exit 2, naming the option or
// field and its limit) before anything is sent; addresses are read as decimal however they are
// written.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/test_net.h"

#include "common/ansi_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::RunProcess;
using test::tSimProcess;

test::tProcessResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return RunProcess(args);
}

// `address` (or a segment) with every number written with three digits: 5 becomes 005, 45 becomes 045.
std::string ZeroPadded(const std::string& address)
{
    std::string padded;
    std::size_t from = 0;
    for (;;)
    {
        const std::size_t dot = address.find('.', from);
        const std::string number = address.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        padded += std::string(3 - number.size(), '0') + number;
        if (dot == std::string::npos)
            return padded;
        padded += '.';
        from = dot + 1;
    }
}

TEST(CliArgumentFit, ASetValueThatDoesNotFitItsFieldIsRefusedNotCut)
{
    test::tTestNet net;
    const struct
    {
        std::string setting;
        std::string message;
    } cases[] = {
        {"ucModName=" + std::string(100, 'n'),
         "ucModName holds at most 39 bytes in the module's code page (GBK); this is 100"},
        {"ucModName=车间一号车间一号车间一号车间一号车间一号", "ucModName holds at most 39 bytes"},
        {"sPort[0].ucDNS_Domain=" + std::string(64, 'h'), "sPort[0].ucDNS_Domain holds at most 63 bytes"},
        {"ucModName=smile \xF0\x9F\x98\x80", "cannot store"},
    };
    for (const auto& c : cases)
    {
        // Nobody listens on .47: a refusal must come before any connection is tried.
        const auto r = Cli({"write", "--ip", net.Address(47), "--port", net.PortText(), "--set", c.setting});
        EXPECT_EQ(r.iExitCode, 2) << c.setting;
        EXPECT_NE(r.sErr.find(c.message), std::string::npos) << r.sErr;
        EXPECT_EQ(r.sErr.find("no connection"), std::string::npos) << r.sErr;
    }
}

TEST(CliArgumentFit, CredentialLimitsCountGbkBytesAndEmptyOnesAreRefused)
{
    // The module's password: 7 Chinese characters, 14 bytes as the module stores them.
    test::tTestNet net;
    const std::string password = "中文中文中文中";
    tSimProcess sim({"--tcp", net.Address(48), "--port", net.PortText(), "--password", password});
    ASSERT_TRUE(sim.IsReady());
    const auto ok = Cli({"read", "--ip", net.Address(48), "--port", net.PortText(), "--password", password});
    EXPECT_EQ(ok.iExitCode, 0) << ok.sErr;

    const struct
    {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--password", "中文中文中文中文"},
         "--password: at most 14 bytes in the module's code page (GBK); this takes 16"},
        {{"--user", std::string(15, 'u')}, "--user: at most 14 bytes"},
        {{"--password", ""}, "--password: must not be empty"},
        {{"--user", ""}, "--user: must not be empty"},
    };
    for (const auto& c : refused)
    {
        std::vector<std::string> args = {"read", "--ip", net.Address(48), "--port", net.PortText()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Cli(args);
        EXPECT_EQ(r.iExitCode, 2) << c.message;
        EXPECT_NE(r.sErr.find(c.message), std::string::npos) << r.sErr;
    }
    // Only the good read reached the module.
    const auto lines = sim.Lines(std::chrono::milliseconds(200));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("\"event\":\"request\"") != std::string::npos; }),
              1);
}

TEST(CliArgumentFit, AddressesWithLeadingZerosAreReadAsDecimal)
{
    test::tTestNet net;
    tSimProcess sim({"--tcp", net.Address(45), "--port", net.PortText()});
    ASSERT_TRUE(sim.IsReady());
    // 045 is forty-five, never octal thirty-seven, and the address is used, not only accepted; the
    // block's other numbers are written with leading zeros too (its second is 001 to 004).
    const std::string padded = ZeroPadded(net.Address(45));
    const auto read = Cli({"read", "--ip", padded, "--port", net.PortText(), "--json"});
    ASSERT_EQ(read.iExitCode, 0) << padded << ": " << read.sErr;
    EXPECT_EQ(nlohmann::json::parse(read.sOut)["ip"], net.Address(45));
    const auto write =
        Cli({"write", "--ip", net.Segment() + ".045", "--port", net.PortText(), "--set", "sPort[0].ulBaudRate=9600"});
    EXPECT_EQ(write.iExitCode, 0) << write.sErr;
    const auto search = Cli({"search", "--segment", ZeroPadded(net.Segment()), "--port", net.PortText(), "--json"});
    ASSERT_EQ(search.iExitCode, 0) << search.sErr;
    EXPECT_EQ(nlohmann::json::parse(search.sOut).size(), 1U);

    for (const std::string& bad : {net.Segment() + ".0045", net.Segment() + ".256", net.Segment() + ".4a",
                                   net.Segment() + ".", std::string("0x7f.0.0.1")})
    {
        const auto r = Cli({"read", "--ip", bad, "--port", net.PortText()});
        EXPECT_EQ(r.iExitCode, 2) << bad;
        EXPECT_NE(r.sErr.find("expected an address A.B.C.D"), std::string::npos) << r.sErr;
    }

    // The UDP destination too: a search to 127.0.0.001 goes to 127.0.0.1 and finds the module.
    tSimProcess udp({"--udp-port", net.PortText(1), "--udp-count", "1"});
    ASSERT_TRUE(udp.IsReady());
    const auto found = Cli({"udp-search", "--broadcast", "127.0.0.001", "--port", net.PortText(1), "--listen-port",
                            net.PortText(2), "--json"});
    ASSERT_EQ(found.iExitCode, 0) << found.sErr;
    EXPECT_EQ(nlohmann::json::parse(found.sOut).size(), 1U);
}

} // namespace
} // namespace kx7l
