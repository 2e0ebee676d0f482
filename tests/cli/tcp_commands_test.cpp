#include "sim/sim_process.h"
#include "support/child_process.h"

#include "common/ansi_text.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_frames.h"

#include <csignal>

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
using namespace std::chrono_literals;

// Each test has a port of its own, so they run in parallel with each other and with the channel
// and search tests.
constexpr int kReadPort = 23301;
constexpr int kSearchPort = 23302;
constexpr int kFailurePort = 23303;
constexpr int kShortReadPort = 23304;
constexpr int kShortWritePort = 23305;
constexpr int kSummaryPort = 23306;
constexpr int kRetryPort = 23307;
constexpr int kSignalPort = 23308;

test::tProcessResult Cli(std::vector<std::string> args, const std::function<void(pid_t)>& whileRunning = {})
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return RunProcess(args, std::chrono::seconds(60), whileRunning);
}

int CountOccurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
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
                                              "firmwareVersion", "record", "fields"}));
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
    // The log lines go to stderr: the found modules, the end rule and the summary box; every module
    // answered, so there is nothing more to say.
    EXPECT_NE(r.sErr.find("IP地址: 127.0.0.77"), std::string::npos);
    EXPECT_EQ(r.sErr.find("kx7l-cli:"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find("-------- 搜索完成 --------"), std::string::npos);
    EXPECT_NE(r.sErr.find("搜索到 3 个模块。"), std::string::npos);

    // Without --json the modules come as a table: a header and one line per module.
    const auto table = Cli({"read", "--ip", Loopback(77), "--port", std::to_string(kSearchPort)});
    ASSERT_EQ(table.iExitCode, 0);
    EXPECT_EQ(table.sOut.rfind("Item  MAC Address", 0), 0U) << table.sOut;
    EXPECT_NE(table.sOut.find("  127.0.0.77  "), std::string::npos) << table.sOut;
    EXPECT_EQ(std::count(table.sOut.begin(), table.sOut.end(), '\n'), 2);
}

TEST(CliRead, AReplyShorterThanAModuleRecordIsAFailedReadThatSaysSo)
{
    // Replies that complete with status 0 (where they have a status at all) but hold no record.
    tSimProcess sim({"--port", std::to_string(kShortReadPort), "--tcp", Loopback(51), "--tcp", Loopback(52), "--tcp",
                     Loopback(53), "--fault", Loopback(51) + "=length:2", "--fault", Loopback(52) + "=length:8",
                     "--fault", Loopback(53) + "=length:543"});
    ASSERT_TRUE(sim.IsReady());
    const std::pair<int, std::size_t> cases[] = {{51, 2}, {52, 8}, {53, 543}};
    for (const auto& [module, length] : cases)
    {
        SCOPED_TRACE(length);
        const auto r = Cli({"read", "--ip", Loopback(module), "--port", std::to_string(kShortReadPort), "--json"});
        EXPECT_EQ(r.iExitCode, 1);
        // No record: only the module and why.
        EXPECT_EQ(nlohmann::json::parse(r.sOut),
                  (nlohmann::json{{"ip", Loopback(module)}, {"error", "the reply was too short for the command"}}))
            << r.sOut;
        EXPECT_NE(r.sErr.find(PadRight(Loopback(module), 20) + ShortReplyText(length, 544)), std::string::npos)
            << r.sErr;
    }
}

TEST(CliWrite, AModuleWhoseReadIsShortNeverMakesAZeroRecordGoOut)
{
    // .56 answers a read with 8 bytes of status 0; .57 is sound. Whatever the write does with the
    // failed read, no module may be sent a record of zeros (static IP 0.0.0.0).
    tSimProcess sim({"--port", std::to_string(kShortWritePort), "--tcp", Loopback(56), "--tcp", Loopback(57), "--fault",
                     Loopback(56) + "=length:8"});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli({"write", "--ip", Loopback(56), "--ip", Loopback(57), "--port", std::to_string(kShortWritePort),
                        "--set", "sPort[0].ulBaudRate=57600"});
    EXPECT_NE(r.iExitCode, 0) << r.sErr;
    EXPECT_NE(r.sErr.find(PadRight(Loopback(56), 20) + ShortReplyText(8, 544)), std::string::npos) << r.sErr;
    for (const std::string& line : sim.Lines(200ms))
        if (line.find(R"("event":"write")") != std::string::npos)
        {
            EXPECT_EQ(line.find(R"("static-ip":"0.0.0.0")"), std::string::npos) << line;
            EXPECT_NE(line.find(R"("balanced":true)"), std::string::npos) << line;
        }
    const auto good = Cli({"read", "--ip", Loopback(57), "--port", std::to_string(kShortWritePort), "--json"});
    ASSERT_EQ(good.iExitCode, 0) << good.sErr;
    const auto module = nlohmann::json::parse(good.sOut);
    EXPECT_EQ(module["ip"], Loopback(57));
    EXPECT_EQ(module["mask"], "255.255.255.0");
}

TEST(CliSearch, ModulesThatAnswerButAreNotListedAreNamedOnStderrAndTheExitStatusIsOne)
{
    // .3 and .9 are listed; .5 and .7 keep other credentials; .6 answers short; .8 drops every
    // connection before answering, and is given up after the default of ten retries.
    tSimProcess sim({"--port", std::to_string(kSummaryPort), "--tcp", Loopback(3), "--tcp", Loopback(6), "--tcp",
                     Loopback(8), "--tcp", Loopback(9), "--fault", Loopback(6) + "=length:8", "--fault",
                     Loopback(8) + "=close"});
    ASSERT_TRUE(sim.IsReady());
    tSimProcess other(
        {"--port", std::to_string(kSummaryPort), "--tcp", Loopback(5), "--tcp", Loopback(7), "--password", "other"});
    ASSERT_TRUE(other.IsReady());
    const auto r = Cli({"search", "--segment", "127.0.0", "--port", std::to_string(kSummaryPort), "--json"});
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    const auto list = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0]["ip"], Loopback(3));
    EXPECT_EQ(list[1]["ip"], Loopback(9));
    EXPECT_NE(r.sErr.find("kx7l-cli: 2 modules refused the user name or password: 127.0.0.5, 127.0.0.7\n"),
              std::string::npos)
        << r.sErr;
    EXPECT_NE(r.sErr.find("kx7l-cli: 2 modules answered but could not be read: 127.0.0.6, 127.0.0.8\n"),
              std::string::npos)
        << r.sErr;
    EXPECT_NE(r.sErr.find("搜索到 2 个模块。"), std::string::npos);
    const std::string retry = "8.   IP地址: " + PadRight(Loopback(8), 22) + "  接收数据时连接出现异常,";
    EXPECT_EQ(CountOccurrences(r.sErr, retry + "重试！\n"), 10) << r.sErr;
    EXPECT_EQ(CountOccurrences(r.sErr, retry + "已重试10次,放弃该地址！\n"), 1) << r.sErr;
}

TEST(CliSearch, TheRetriesOfAnAddressAreLimitedAndTheLastLineSaysSo)
{
    // .2 drops every connection before answering; .4 is a module after it.
    tSimProcess sim({"--port", std::to_string(kRetryPort), "--tcp", Loopback(2), "--tcp", Loopback(4), "--fault",
                     Loopback(2) + "=close"});
    ASSERT_TRUE(sim.IsReady());
    const std::string prefix = "2.   IP地址: " + PadRight(Loopback(2), 22);
    // (The default of ten is seen in the test above; every walk of the segment takes seconds.)
    const auto r =
        Cli({"search", "--segment", "127.0.0", "--port", std::to_string(kRetryPort), "--json", "--max-retries", "3"});
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    EXPECT_EQ(CountOccurrences(r.sErr, prefix + "  接收数据时连接出现异常,重试！\n"), 3) << r.sErr;
    EXPECT_EQ(CountOccurrences(r.sErr, prefix + "  接收数据时连接出现异常,已重试3次,放弃该地址！\n"), 1) << r.sErr;
    EXPECT_NE(r.sErr.find("kx7l-cli: 1 module answered but could not be read: 127.0.0.2\n"), std::string::npos)
        << r.sErr;
    const auto list = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0]["ip"], Loopback(4));

    const auto refused =
        Cli({"search", "--segment", "127.0.0", "--port", std::to_string(kRetryPort), "--max-retries", "-1"});
    EXPECT_NE(refused.iExitCode, 0);
    EXPECT_TRUE(refused.sOut.empty());
}

TEST(CliSearch, ASignalStopsTheSearchLikeTheStopButtonAndTheModulesFoundSoFarArePrinted)
{
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        // .5 answers 400 ms late, so the signal comes while the search waits for it; .9 is never
        // reached.
        tSimProcess sim({"--port", std::to_string(kSignalPort), "--tcp", Loopback(3), "--tcp", Loopback(5), "--tcp",
                         Loopback(9), "--fault", Loopback(5) + "=late:400"});
        ASSERT_TRUE(sim.IsReady());
        bool signalled = false;
        const auto r = Cli({"search", "--segment", "127.0.0", "--port", std::to_string(kSignalPort), "--json",
                            "--reply-timeout", "999"},
                           [&](pid_t pid) {
                               if (sim.WaitForLine(R"("event":"request","address":"127.0.0.5")", 10s))
                                   signalled = ::kill(pid, signal) == 0;
                           });
        ASSERT_TRUE(signalled);
        EXPECT_EQ(r.iExitCode, 130) << r.sErr;
        ASSERT_FALSE(r.sOut.empty()) << r.sErr;
        const auto list = nlohmann::json::parse(r.sOut);
        ASSERT_EQ(list.size(), 2U) << r.sOut;
        EXPECT_EQ(list[0]["ip"], Loopback(3));
        EXPECT_EQ(list[1]["ip"], Loopback(5));
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_NE(r.sErr.find("kx7l-cli: " + name + ": the search ends after the address it is probing"),
                  std::string::npos)
            << r.sErr;
        // The address being probed was finished, nothing after it was probed, and the search
        // ended as a stopped one does.
        EXPECT_NE(r.sErr.find("5.   IP地址: " + PadRight(Loopback(5), 22) + "KX7L-520网络模块-5"), std::string::npos);
        EXPECT_EQ(r.sErr.find(PadRight(Loopback(6), 22)), std::string::npos) << r.sErr;
        EXPECT_NE(r.sErr.find("-------- 搜索完成 --------"), std::string::npos);
        EXPECT_NE(r.sErr.find("搜索到 2 个模块。"), std::string::npos);
    }
}

} // namespace
} // namespace kx7l
