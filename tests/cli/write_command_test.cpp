// kx7l-cli write against kx7l-sim on loopback. Ports 23341..23349 belong to this file.
#include "sim/sim_process.h"
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::Loopback;
using test::RunProcess;
using test::tSimProcess;
using namespace std::chrono_literals;

test::tProcessResult Cli(const std::string& port, std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    args.insert(args.end(), {"--port", port, "--user", "admin", "--password", "admin"});
    return RunProcess(args);
}

nlohmann::json Read(const std::string& port, const std::string& ip)
{
    const auto r = Cli(port, {"read", "--json", "--ip", ip});
    EXPECT_EQ(r.iExitCode, 0) << r.sErr;
    return r.iExitCode == 0 ? nlohmann::json::parse(r.sOut) : nlohmann::json::object();
}

TEST(CliWrite, NameAndConsecutiveAddressesReachEveryModuleAndReadBack)
{
    tSimProcess sim({"--port", "23341", "--count", "3", "--first", Loopback(60)});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli("23341", {"write", "--ip", Loopback(60), "--ip", Loopback(61), "--ip", Loopback(62),
                                 "--auto-increment", "--set", "ucModName=产线A", "--set", "ulStaticIP=192.168.3.254"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_NE(r.sErr.find(Loopback(60) + "            修改模块参数成功！"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find(Loopback(62) + "            修改模块参数成功！"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find("已修改 3个模块"), std::string::npos) << r.sErr;

    const std::vector<std::string> expected{"192.168.3.254", "192.168.3.255", "192.168.4.0"};
    for (int i = 0; i < 3; ++i)
    {
        const auto module = Read("23341", Loopback(60 + i));
        EXPECT_EQ(module["name"], "产线A") << i;
        EXPECT_EQ(module["ip"], expected[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_TRUE(sim.WaitForLine(R"("select":3,"factory":1,"applied":true,"fields":"all")", 1s));
}

TEST(CliWrite, ScopeAndFactoryFlagTravelAndAFailureSetsTheExitStatus)
{
    tSimProcess sim({"--port", "23342", "--tcp", Loopback(64), "--tcp", Loopback(65), "--fault",
                     Loopback(65) + "=status:5"});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli("23342", {"write", "--ip", Loopback(64), "--ip", Loopback(65), "--scope", "1", "--save-factory",
                                 "--set", "ulGatewayIP=127.0.0.254", "--set", "ucModName=不该写入"});
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    EXPECT_NE(r.sErr.find(Loopback(65) + "            修改模块参数失败！"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find("已修改 1个模块, 失败1个"), std::string::npos) << r.sErr;
    EXPECT_TRUE(sim.WaitForLine(R"("address":"127.0.0.64","select":1,"factory":2,"applied":true,"fields":"network",)"
                                R"("stored-factory":true)",
                                1s));
    const auto module = Read("23342", Loopback(64));
    EXPECT_EQ(module["gate"], "127.0.0.254");
    EXPECT_NE(module["name"], "不该写入"); // scope 1 leaves the name alone
}

TEST(CliWrite, ABadSettingWritesNothing)
{
    tSimProcess sim({"--port", "23343", "--tcp", Loopback(66)});
    ASSERT_TRUE(sim.IsReady());
    for (const char* setting : {"ulStaticIP=1.2.3", "sPort[0].ulBaudRate=1234", "nonsense=1"})
    {
        const auto r = Cli("23343", {"write", "--ip", Loopback(66), "--set", setting});
        EXPECT_EQ(r.iExitCode, 2) << setting << ": " << r.sErr;
        EXPECT_NE(r.sErr.find(setting), std::string::npos) << r.sErr;
    }
    for (const auto& line : sim.Lines(200ms))
        EXPECT_EQ(line.find("\"event\":\"write\""), std::string::npos) << line;
}

} // namespace
} // namespace kx7l
