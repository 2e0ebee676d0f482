#include "sim/sim_process.h"
#include "support/child_process.h"

#include "common/ansi_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::Loopback;
using test::RunProcess;
using test::tSimProcess;

// Each test has a port of its own, so they run in parallel with each other and with the channel
// and search tests.
constexpr int kReadPort = 23301;
constexpr int kSearchPort = 23302;
constexpr int kFailurePort = 23303;

test::tProcessResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return RunProcess(args);
}

std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(CliRead, JsonHasTheNineRowTextsAndTheRecordBytes)
{
    tSimProcess sim({"--tcp", Loopback(41), "--tcp", Loopback(42), "--port", std::to_string(kReadPort)});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli({"read", "--ip", Loopback(42), "--port", std::to_string(kReadPort), "--json"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto object = nlohmann::ordered_json::parse(r.sOut);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"item", "mac", "serialNumber", "name", "ipMethod", "ip", "mask", "gate",
                                              "firmwareVersion", "record"}));
    EXPECT_EQ(object["item"], "1");
    EXPECT_EQ(object["ip"], Loopback(42));
    EXPECT_EQ(object["mask"], "255.255.255.0");

    const std::string hex = object["record"];
    ASSERT_EQ(hex.size(), 1024U);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    const auto record = FromHex(hex);
    // The row texts are read from those very bytes: name at 388, static address at 4.
    EXPECT_EQ(AnsiToUtf8(std::span(record).subspan(388, 40)), object["name"].get<std::string>());
    EXPECT_EQ(record[4], 42);
    EXPECT_EQ(record[7], 127);
    EXPECT_TRUE(sim.WaitForLine("\"command\":16", std::chrono::seconds(2)));
}

TEST(CliRead, FailuresExitWithOneAndSayWhy)
{
    tSimProcess sim({"--tcp", Loopback(41), "--tcp", Loopback(42), "--port", std::to_string(kFailurePort)});
    ASSERT_TRUE(sim.IsReady());
    const auto wrong =
        Cli({"read", "--ip", Loopback(41), "--port", std::to_string(kFailurePort), "--password", "wrong"});
    EXPECT_EQ(wrong.iExitCode, 1);
    EXPECT_NE(wrong.sErr.find("  用户名或密码错误！"), std::string::npos) << wrong.sErr;
    EXPECT_TRUE(wrong.sOut.empty());

    // Nobody listens on .43: the connection is refused and the CLI says so.
    const auto absent = Cli({"read", "--ip", Loopback(43), "--port", std::to_string(kFailurePort)});
    EXPECT_EQ(absent.iExitCode, 1);
    EXPECT_NE(absent.sErr.find("no connection to 127.0.0.43"), std::string::npos) << absent.sErr;
}

TEST(CliArguments, BadAddressesAndOverlongCredentialsAreRefusedBeforeAnyTraffic)
{
    const std::vector<std::vector<std::string>> cases = {
        {"read", "--ip", "127.0.0.300"},
        {"read", "--ip", "127.0.0"},
        {"read", "--ip", "127.0.0.1.5"},
        {"read", "--ip", "localhost"},
        {"read"},
        {"read", "--ip", "127.0.0.1", "--user", "fifteen-chars-x"},
        {"search"},
        {"search", "--segment", "127.0"},
        {"search", "--segment", "127.0.0.1"},
        {"search", "--segment", "127.0.x"},
        {"search", "--segment", "127.0.0", "--password", "fifteen-chars-x"},
    };
    for (const auto& args : cases)
    {
        const auto r = Cli(args);
        EXPECT_NE(r.iExitCode, 0) << args.back();
        EXPECT_FALSE(r.sErr.empty()) << args.back();
    }
}

TEST(CliSearch, FindsExactlyTheVirtualModulesOfTheSegmentInAddressOrder)
{
    tSimProcess sim(
        {"--tcp", Loopback(77), "--tcp", Loopback(5), "--tcp", Loopback(200), "--port", std::to_string(kSearchPort)});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli({"search", "--segment", "127.0.0", "--port", std::to_string(kSearchPort), "--json"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto list = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(list.size(), 3U);
    const char* expectedIps[] = {"127.0.0.5", "127.0.0.77", "127.0.0.200"};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(list[i]["item"], std::to_string(i + 1));
        EXPECT_EQ(list[i]["ip"], expectedIps[i]);
        EXPECT_EQ(list[i]["serialNumber"].get<std::string>().size(), 24U);
    }
    // The log lines go to stderr: the found modules, the end rule and the summary box.
    EXPECT_NE(r.sErr.find("IP地址: 127.0.0.77"), std::string::npos);
    EXPECT_NE(r.sErr.find("-------- 搜索完成 --------"), std::string::npos);
    EXPECT_NE(r.sErr.find("搜索到 3 个模块。"), std::string::npos);

    // Without --json the modules come as a table: a header and one line per module.
    const auto table = Cli({"read", "--ip", Loopback(77), "--port", std::to_string(kSearchPort)});
    ASSERT_EQ(table.iExitCode, 0);
    EXPECT_EQ(table.sOut.rfind("Item  MAC Address", 0), 0U) << table.sOut;
    EXPECT_NE(table.sOut.find("  127.0.0.77  "), std::string::npos) << table.sOut;
    EXPECT_EQ(std::count(table.sOut.begin(), table.sOut.end(), '\n'), 2);
}

} // namespace
} // namespace kx7l
