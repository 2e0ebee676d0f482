/*
 * Exercises kx7l-cli's TCP commands (read, write and search) against tSimProcess, which serves
 * virtual modules on addresses of a tTestNet and is started per test with the faults that test
 * needs. Each test runs the CLI through Cli with a 60 s limit. It checks the exit status, the JSON
 * or table on stdout, the log and error lines on stderr and, where it matters, the event lines the
 * simulator printed. Results go to stdout; progress, "kx7l-cli:" notes and reasons for failure go
 * to stderr. Refused arguments must fail before any traffic, and a signal must end a search after
 * the address being probed.
 */
#include "sim/sim_process.h"
#include "support/child_process.h"

#include "common/ansi_text.h"
#include "support/test_net.h"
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
using test::RunProcess;
using test::tSimProcess;
using namespace std::chrono_literals;

// whileRunning is handed the child's pid while it runs, so a test can signal it mid-search; the
// default callback does nothing.
test::tProcessResult Cli(std::vector<std::string> args, const std::function<void(pid_t)>& whileRunning = {})
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return RunProcess(args, std::chrono::seconds(60), whileRunning);
}

int CountOccurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    // Counts non-overlapping matches, since each search resumes after the previous match: "aa"
    // occurs twice in "aaaa", not three times.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Turns pairs of hex digits into bytes, so "0a1f" becomes {10, 31}; a trailing odd digit is
// dropped.
std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(CliRead, JsonHasTheNineRowTextsAndTheRecordBytes)
{
    test::tTestNet net;
    // Two modules are served, so reading .42 shows the answer comes from the addressed one.
    tSimProcess sim({"--tcp", net.Address(41), "--tcp", net.Address(42), "--port", net.PortText()});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli({"read", "--ip", net.Address(42), "--port", net.PortText(), "--json"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // ordered_json keeps the keys in the order the CLI wrote them, so the key order itself is
    // checked.
    const auto object = nlohmann::ordered_json::parse(r.sOut);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"item", "mac", "serialNumber", "name", "ipMethod", "ip", "mask", "gate",
                                              "firmwareVersion", "record", "fields"}));
    EXPECT_EQ(object["item"], "1");
    EXPECT_EQ(object["ip"], net.Address(42));
    EXPECT_EQ(object["mask"], "255.255.255.0");

    const std::string hex = object["record"];
    // 1024 hex digits make a 512-byte record, written in lower-case digits only.
    ASSERT_EQ(hex.size(), 1024U);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    const auto record = FromHex(hex);
    // The row texts are read from those very bytes: name at 388, static address at 4.
    EXPECT_EQ(AnsiToUtf8(std::span(record).subspan(388, 40)), object["name"].get<std::string>());
    // 42 is the last octet of net.Address(42); byte 7 is checked against 127 as well, which pins
    // the order of the four stored address bytes.
    EXPECT_EQ(record[4], 42);
    EXPECT_EQ(record[7], 127);
    // Waits up to 2 s for the simulator to log a request carrying command 16, showing the read
    // went over the wire.
    EXPECT_TRUE(sim.WaitForLine("\"command\":16", std::chrono::seconds(2)));
}

TEST(CliRead, FailuresExitWithOneAndSayWhy)
{
    test::tTestNet net;
    tSimProcess sim({"--tcp", net.Address(41), "--tcp", net.Address(42), "--port", net.PortText()});
    ASSERT_TRUE(sim.IsReady());
    // A wrong password is a failed read: exit 1, the refusal on stderr and nothing on stdout.
    const auto wrong = Cli({"read", "--ip", net.Address(41), "--port", net.PortText(), "--password", "wrong"});
    EXPECT_EQ(wrong.iExitCode, 1);
    EXPECT_NE(wrong.sErr.find("  用户名或密码错误！"), std::string::npos) << wrong.sErr;
    EXPECT_TRUE(wrong.sOut.empty());

    // Nobody listens on .43: the connection is refused and the CLI says so.
    const auto absent = Cli({"read", "--ip", net.Address(43), "--port", net.PortText()});
    // Nobody listens at .43, so the run exits 1 with a message naming the address.
    EXPECT_EQ(absent.iExitCode, 1);
    EXPECT_NE(absent.sErr.find("no connection to " + net.Address(43)), std::string::npos) << absent.sErr;
}

TEST(CliArguments, BadAddressesAndOverlongCredentialsAreRefusedBeforeAnyTraffic)
{
    // Should one be taken after all, it goes to the test's own block and port, where nobody listens.
    test::tTestNet net;
    // Each case must fail with text on stderr: an octet over 255, three octets, five octets, a
    // host name, no --ip, a 15-character user name, search with no segment, a two-octet segment, a
    // full address as segment, a non-number, and a 15-character password.
    const std::vector<std::vector<std::string>> cases = {
        {"read", "--ip", net.Segment() + ".300"},
        {"read", "--ip", net.Segment()},
        {"read", "--ip", net.Address(1) + ".5"},
        {"read", "--ip", "localhost"},
        {"read"},
        {"read", "--ip", net.Address(1), "--user", "fifteen-chars-x"},
        {"search"},
        {"search", "--segment", "127.0"},
        {"search", "--segment", net.Address(1)},
        {"search", "--segment", "127.0.x"},
        {"search", "--segment", net.Segment(), "--password", "fifteen-chars-x"},
    };
    for (auto args : cases)
    {
        args.insert(args.end(), {"--port", net.PortText()});
        const auto r = Cli(args);
        // Any nonzero exit is enough here; no particular code is required.
        EXPECT_NE(r.iExitCode, 0) << args.back();
        EXPECT_FALSE(r.sErr.empty()) << args.back();
    }
}

TEST(CliSearch, FindsExactlyTheVirtualModulesOfTheSegmentInAddressOrder)
{
    test::tTestNet net;
    // The modules are given out of address order and must come back sorted as 5, 77, 200.
    tSimProcess sim(
        {"--tcp", net.Address(77), "--tcp", net.Address(5), "--tcp", net.Address(200), "--port", net.PortText()});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli({"search", "--segment", net.Segment(), "--port", net.PortText(), "--json"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto list = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(list.size(), 3U);
    const std::string expectedIps[] = {net.Address(5), net.Address(77), net.Address(200)};
    for (std::size_t i = 0; i < 3; ++i)
    {
        // Item numbers are strings counting from 1.
        EXPECT_EQ(list[i]["item"], std::to_string(i + 1));
        EXPECT_EQ(list[i]["ip"], expectedIps[i]);
        EXPECT_EQ(list[i]["serialNumber"].get<std::string>().size(), 24U);
    }
    // The log lines go to stderr: the found modules, the end rule and the summary box; every module
    // answered, so there is nothing more to say.
    EXPECT_NE(r.sErr.find("IP地址: " + net.Address(77)), std::string::npos);
    // "kx7l-cli:" lines name modules that answered but were not listed, so none may appear when
    // every module was read.
    EXPECT_EQ(r.sErr.find("kx7l-cli:"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find("-------- 搜索完成 --------"), std::string::npos);
    EXPECT_NE(r.sErr.find("搜索到 3 个模块。"), std::string::npos);

    // Without --json the modules come as a table: a header and one line per module.
    const auto table = Cli({"read", "--ip", net.Address(77), "--port", net.PortText()});
    ASSERT_EQ(table.iExitCode, 0);
    EXPECT_EQ(table.sOut.rfind("Item  MAC Address", 0), 0U) << table.sOut;
    EXPECT_NE(table.sOut.find("  " + net.Address(77) + "  "), std::string::npos) << table.sOut;
    // Exactly two newlines, for the header and the one module read.
    EXPECT_EQ(std::count(table.sOut.begin(), table.sOut.end(), '\n'), 2);
}

TEST(CliRead, AReplyShorterThanAModuleRecordIsAFailedReadThatSaysSo)
{
    test::tTestNet net;
    // Replies that complete with status 0 (where they have a status at all) but hold no record.
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(51), "--tcp", net.Address(52), "--tcp",
                     net.Address(53), "--fault", net.Address(51) + "=length:2", "--fault",
                     net.Address(52) + "=length:8", "--fault", net.Address(53) + "=length:543"});
    ASSERT_TRUE(sim.IsReady());
    const std::pair<int, std::size_t> cases[] = {{51, 2}, {52, 8}, {53, 543}};
    for (const auto& [module, length] : cases)
    {
        SCOPED_TRACE(length);
        const auto r = Cli({"read", "--ip", net.Address(module), "--port", net.PortText(), "--json"});
        // Each short reply is a failed read with exit 1, and its JSON holds only the address and
        // the error.
        EXPECT_EQ(r.iExitCode, 1);
        // No record: only the module and why.
        EXPECT_EQ(nlohmann::json::parse(r.sOut),
                  (nlohmann::json{{"ip", net.Address(module)}, {"error", "the reply was too short for the command"}}))
            << r.sOut;
        // The stderr line is the address padded to 20 columns, followed by the text ShortReplyText
        // gives for this length against 544.
        EXPECT_NE(r.sErr.find(PadRight(net.Address(module), 20) + ShortReplyText(length, 544)), std::string::npos)
            << r.sErr;
    }
}

TEST(CliWrite, AModuleWhoseReadIsShortNeverMakesAZeroRecordGoOut)
{
    test::tTestNet net;
    // .56 answers a read with 8 bytes of status 0; .57 is sound. Whatever the write does with the
    // failed read, no module may be sent a record of zeros (static IP 0.0.0.0).
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(56), "--tcp", net.Address(57), "--fault",
                     net.Address(56) + "=length:8"});
    ASSERT_TRUE(sim.IsReady());
    // The read of .56 fails, so the run must exit nonzero while .57 is still handled.
    const auto r = Cli({"write", "--ip", net.Address(56), "--ip", net.Address(57), "--port", net.PortText(), "--set",
                        "sPort[0].ulBaudRate=57600"});
    EXPECT_NE(r.iExitCode, 0) << r.sErr;
    EXPECT_NE(r.sErr.find(PadRight(net.Address(56), 20) + ShortReplyText(8, 544)), std::string::npos) << r.sErr;
    for (const std::string& line : sim.Lines(200ms))
        if (line.find(R"("event":"write")") != std::string::npos)
        {
            EXPECT_EQ(line.find(R"("static-ip":"0.0.0.0")"), std::string::npos) << line;
            EXPECT_NE(line.find(R"("balanced":true)"), std::string::npos) << line;
        }
    // .57 still reads back with its mask after the run.
    const auto good = Cli({"read", "--ip", net.Address(57), "--port", net.PortText(), "--json"});
    ASSERT_EQ(good.iExitCode, 0) << good.sErr;
    const auto module = nlohmann::json::parse(good.sOut);
    EXPECT_EQ(module["ip"], net.Address(57));
    EXPECT_EQ(module["mask"], "255.255.255.0");
}

TEST(CliSearch, ModulesThatAnswerButAreNotListedAreNamedOnStderrAndTheExitStatusIsOne)
{
    test::tTestNet net;
    // .3 and .9 are listed; .5 and .7 keep other credentials; .6 answers short; .8 drops every
    // connection before answering, and is given up after the default of ten retries.
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(3), "--tcp", net.Address(6), "--tcp",
                     net.Address(8), "--tcp", net.Address(9), "--fault", net.Address(6) + "=length:8", "--fault",
                     net.Address(8) + "=close"});
    ASSERT_TRUE(sim.IsReady());
    // A second simulator on the same port serves .5 and .7 with another password, so the default
    // credentials are refused there.
    tSimProcess other(
        {"--port", net.PortText(), "--tcp", net.Address(5), "--tcp", net.Address(7), "--password", "other"});
    ASSERT_TRUE(other.IsReady());
    const auto r = Cli({"search", "--segment", net.Segment(), "--port", net.PortText(), "--json"});
    // Two modules refuse the credentials and two answer but cannot be read, so only .3 and .9 are
    // listed and the exit status is 1.
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    const auto list = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0]["ip"], net.Address(3));
    EXPECT_EQ(list[1]["ip"], net.Address(9));
    // Refused and unreadable modules are reported on separate lines, each with its count and its
    // addresses in order.
    EXPECT_NE(r.sErr.find("kx7l-cli: 2 modules refused the user name or password: " + net.Address(5) + ", " +
                          net.Address(7) + "\n"),
              std::string::npos)
        << r.sErr;
    EXPECT_NE(r.sErr.find("kx7l-cli: 2 modules answered but could not be read: " + net.Address(6) + ", " +
                          net.Address(8) + "\n"),
              std::string::npos)
        << r.sErr;
    EXPECT_NE(r.sErr.find("搜索到 2 个模块。"), std::string::npos);
    // Each dropped connection to .8 prints this prefix: ten lines end in "重试！", then one gives up
    // naming 10.
    const std::string retry = "8.   IP地址: " + PadRight(net.Address(8), 22) + "  接收数据时连接出现异常,";
    EXPECT_EQ(CountOccurrences(r.sErr, retry + "重试！\n"), 10) << r.sErr;
    EXPECT_EQ(CountOccurrences(r.sErr, retry + "已重试10次,放弃该地址！\n"), 1) << r.sErr;
}

TEST(CliSearch, TheRetriesOfAnAddressAreLimitedAndTheLastLineSaysSo)
{
    test::tTestNet net;
    // .2 drops every connection before answering; .4 is a module after it.
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(2), "--tcp", net.Address(4), "--fault",
                     net.Address(2) + "=close"});
    ASSERT_TRUE(sim.IsReady());
    const std::string prefix = "2.   IP地址: " + PadRight(net.Address(2), 22);
    // (The default of ten is seen in the test above; every walk of the segment takes seconds.)
    const auto r =
        Cli({"search", "--segment", net.Segment(), "--port", net.PortText(), "--json", "--max-retries", "3"});
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    // With --max-retries 3 there are three retry lines and then one give-up line naming 3.
    EXPECT_EQ(CountOccurrences(r.sErr, prefix + "  接收数据时连接出现异常,重试！\n"), 3) << r.sErr;
    EXPECT_EQ(CountOccurrences(r.sErr, prefix + "  接收数据时连接出现异常,已重试3次,放弃该地址！\n"), 1) << r.sErr;
    // A single module is reported with the singular "module".
    EXPECT_NE(r.sErr.find("kx7l-cli: 1 module answered but could not be read: " + net.Address(2) + "\n"),
              std::string::npos)
        << r.sErr;
    const auto list = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0]["ip"], net.Address(4));

    // A negative retry count is refused, and nothing is printed on stdout.
    const auto refused = Cli({"search", "--segment", net.Segment(), "--port", net.PortText(), "--max-retries", "-1"});
    EXPECT_NE(refused.iExitCode, 0);
    EXPECT_TRUE(refused.sOut.empty());
}

TEST(CliSearch, ASignalStopsTheSearchLikeTheStopButtonAndTheModulesFoundSoFarArePrinted)
{
    test::tTestNet net;
    // Both signals must end the search the same way.
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        // .5 answers 400 ms late, so the signal comes while the search waits for it; .9 is never
        // reached.
        tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(3), "--tcp", net.Address(5), "--tcp",
                         net.Address(9), "--fault", net.Address(5) + "=late:400"});
        ASSERT_TRUE(sim.IsReady());
        bool signalled = false;
        // The reply timeout of 999 is long enough that .5's late answer is still taken.
        const auto r =
            Cli({"search", "--segment", net.Segment(), "--port", net.PortText(), "--json", "--reply-timeout", "999"},
                [&](pid_t pid) {
                    // Waits for the simulator to log the request to .5, so the signal arrives
                    // while the search waits for that reply; signalled stays false if the request
                    // never comes.
                    if (sim.WaitForLine(R"("event":"request","address":")" + net.Address(5) + "\"", 10s))
                        signalled = ::kill(pid, signal) == 0;
                });
        ASSERT_TRUE(signalled);
        // Exit status 130 for either signal.
        EXPECT_EQ(r.iExitCode, 130) << r.sErr;
        ASSERT_FALSE(r.sOut.empty()) << r.sErr;
        const auto list = nlohmann::json::parse(r.sOut);
        // .3 and .5 are listed: the address being probed when the signal came was finished.
        ASSERT_EQ(list.size(), 2U) << r.sOut;
        EXPECT_EQ(list[0]["ip"], net.Address(3));
        EXPECT_EQ(list[1]["ip"], net.Address(5));
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_NE(r.sErr.find("kx7l-cli: " + name + ": the search ends after the address it is probing"),
                  std::string::npos)
            << r.sErr;
        // The address being probed was finished, nothing after it was probed, and the search
        // ended as a stopped one does.
        EXPECT_NE(r.sErr.find("5.   IP地址: " + PadRight(net.Address(5), 22) + "KX7L-520网络模块-5"),
                  std::string::npos);
        // No line for .6, the next address, so probing stopped right after .5.
        EXPECT_EQ(r.sErr.find(PadRight(net.Address(6), 22)), std::string::npos) << r.sErr;
        EXPECT_NE(r.sErr.find("-------- 搜索完成 --------"), std::string::npos);
        EXPECT_NE(r.sErr.find("搜索到 2 个模块。"), std::string::npos);
    }
}

} // namespace
} // namespace kx7l
