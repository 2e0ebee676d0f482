// kx7l-cli upload-firmware, upload-web, factory-reset, reset and batch against kx7l-sim on
// loopback.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include "common/crc.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared by hand so that RunOnTerminal can give the spawned kx7l-cli the test's own environment
// through posix_spawn.
extern char** environ;

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::BinaryPath;
using test::RunProcess;
using test::tSimProcess;

// Puts the kx7l-cli binary in front as argv[0]; RunProcess then returns its exit code with its
// captured stdout and stderr.
test::tProcessResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return RunProcess(args);
}

// A file of `length` bytes that differ from block to block, in `files`.
std::string PatternFile(const test::tTempFolder& files, const std::string& name, std::size_t length)
{
    // Byte i is (i*5 + i/1024) cut to a char, so the 1024-byte blocks differ. Without the i>>10
    // term, 5*1024 = 5120 is 0 mod 256, so every block would repeat the same bytes. With it, byte
    // 0 is 0 and byte 1024 is 5121 mod 256 = 1.
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 5 + (i >> 10));
    // The returned path is what the commands are given.
    return files.File(name, bytes);
}

// CRC-32 of a file's bytes, compared with the "crc" field that the sim's image events report.
std::uint32_t CrcOf(const std::string& path) { return Crc32(test::ReadFileBytes(path)); }

// Collects the sim's JSON event lines whose "event" equals `event`. Non-JSON output is parsed with
// exceptions off, comes back discarded and is skipped. The tests expect repeated calls to see the
// same earlier lines again, as at 398 and 399.
std::vector<nlohmann::json> Events(tSimProcess& sim, const std::string& event)
{
    std::vector<nlohmann::json> found;
    for (const std::string& line : sim.Lines(200ms))
    {
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (!e.is_discarded() && e.value("event", "") == event)
            found.push_back(e);
    }
    return found;
}

// The same --port pair goes to the sim and to every kx7l-cli run, so both sides use the test net's
// port.
std::vector<std::string> Port(const test::tTestNet& net) { return {"--port", net.PortText()}; }

// Appends `b` to the by-value copy of `a`, so neither argument list passed in is changed.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CliBulk, UploadFirmwareReportsEachModuleAsJson)
{
    test::tTestNet net;
    // --count 2 from Address(100) gives the modules at 100 and 101 that the checks below expect.
    tSimProcess sim(Join(Port(net), {"--count", "2", "--first", net.Address(100)}));
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder files("kx7l-cli-bulk");
    const std::string firmware = PatternFile(files, "fw.bin", 5000);

    const auto r = Cli(
        Join({"upload-firmware", firmware, "--ip", net.Address(100), "--ip", net.Address(101), "--json"}, Port(net)));

    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto results = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(results.size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(results[i]["operation"], "firmware");
        // "item" counts from 1, while i counts from 0.
        EXPECT_EQ(results[i]["item"], i + 1);
        EXPECT_EQ(results[i]["ip"], net.Address(100 + i));
        EXPECT_EQ(results[i]["ok"], true);
        // One attempt each means neither module needed a retry.
        EXPECT_EQ(results[i]["attempts"], 1);
    }
    const auto images = Events(sim, "image");
    ASSERT_EQ(images.size(), 2u);
    for (const auto& image : images)
    {
        EXPECT_EQ(image["length"], 5000);
        EXPECT_EQ(image["crc"], CrcOf(firmware));
    }
    // These are the tool's own log lines and must match byte for byte, including the 15 spaces
    // before the result.
    EXPECT_NE(r.sErr.find("======== 已更新 2个模块（Firmware） 注意：模块需重启！重启进需等待25秒"), std::string::npos);
    EXPECT_NE(r.sErr.find("Write Block 2" + std::string(15, ' ') + "成功！"), std::string::npos);
    // stderr here is a pipe, not a terminal, so the carriage-return progress line must not appear
    // at all.
    EXPECT_EQ(r.sErr.find('\r'), std::string::npos) << "no progress line when stderr is not a terminal";
}

TEST(CliBulk, AFailedModuleMakesTheExitStatusOne)
{
    test::tTestNet net;
    // Module 101 refuses connections while 100 works normally.
    tSimProcess sim(Join(
        Port(net), {"--tcp", net.Address(100), "--tcp", net.Address(101), "--fault", net.Address(101) + "=refuse"}));
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder files("kx7l-cli-bulk");
    // With no retries and one connect attempt, the refused module fails after a single try. One
    // failure among successes still makes the exit status 1.
    const auto r = Cli(Join({"upload-web", PatternFile(files, "web.bin", 100), "--ip", net.Address(100), "--ip",
                             net.Address(101), "--retries", "0", "--connect-attempts", "1"},
                            Port(net)));
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    // Each row of the plain-text table is operation, item, address, outcome and attempts,
    // separated by two spaces.
    EXPECT_NE(r.sOut.find("web-files  item 1  " + net.Address(100) + "  ok  (1 attempt)"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("web-files  item 2  " + net.Address(101) + "  FAILED  (1 attempt)"), std::string::npos);
    EXPECT_NE(r.sOut.find("web-files: 1 done, 1 failed"), std::string::npos);
}

TEST(CliBulk, ARefusedFileSendsNothingAndExitsTwo)
{
    test::tTestNet net;
    tSimProcess sim(Join(Port(net), {"--tcp", net.Address(100)}));
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder files("kx7l-cli-bulk");
    const std::string withFactory = PatternFile(files, "factory.bin", 84000);
    struct
    {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"upload-firmware", PatternFile(files, "big.bin", 86017)}, "文件长度超出限制！"},
        {{"upload-web", PatternFile(files, "web.bin", 36865)}, "文件长度超出限制！"},
        {{"upload-firmware", PatternFile(files, "x", 0) + ".missing"}, "文件打开失败！"},
        // stdin is not a terminal here: the question cannot be asked, so the file is refused.
        {{"upload-firmware", withFactory}, "固件包含工厂设置, 模块的工厂设置区数据将会改变！是否继续？"},
        {{"batch", "--reset", "--firmware", withFactory}, "--yes answers this question"},
    };
    for (const auto& c : cases)
    {
        const auto r = Cli(Join(Join(c.args, {"--ip", net.Address(100)}), Port(net)));
        EXPECT_EQ(r.iExitCode, 2) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.sErr.find(c.message), std::string::npos) << r.sErr;
    }
    // All five refusals happen before connecting, so the sim logged no connection at all.
    EXPECT_TRUE(Events(sim, "connection").empty()) << "nothing was sent for a refused file";

    // --yes answers the factory-settings question ahead of time, so the same image is now uploaded
    // whole.
    const auto yes = Cli(Join({"upload-firmware", withFactory, "--ip", net.Address(100), "--yes"}, Port(net)));
    EXPECT_EQ(yes.iExitCode, 0) << yes.sErr;
    ASSERT_EQ(Events(sim, "image").size(), 1u);
    EXPECT_EQ(Events(sim, "image")[0]["length"], 84000);
}

TEST(CliBulk, TheBatchRunsInItsOrderAndLockTakesTheFirstModule)
{
    test::tTestNet net;
    tSimProcess sim(Join(Port(net), {"--count", "3", "--first", net.Address(100), "--restart-ms", "100"}));
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder files("kx7l-cli-bulk");
    // The options come in another order than the batch runs them.
    const auto r = Cli(Join({"batch", "--reset", "--firmware", PatternFile(files, "fw.bin", 3000), "--ip",
                             net.Address(100), "--ip", net.Address(101), "--json"},
                            Port(net)));
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto results = nlohmann::json::parse(r.sOut);
    std::vector<std::string> order;
    for (const auto& result : results)
        order.push_back(result["operation"].get<std::string>() + " " + result["ip"].get<std::string>());
    EXPECT_EQ(order, (std::vector<std::string>{"firmware " + net.Address(100), "firmware " + net.Address(101),
                                               "reset " + net.Address(100), "reset " + net.Address(101)}));
    // One restart event for each of the two resets; the firmware step restarted nothing.
    EXPECT_EQ(Events(sim, "restart").size(), 2u);
    EXPECT_NE(r.sErr.find("======== 所有操作已全部完成 ========"), std::string::npos);

    // With --lock only the first listed module is handled. Here that is 102, listed before 100, so
    // exactly one factory-reset event names 102.
    const auto locked =
        Cli(Join({"factory-reset", "--ip", net.Address(102), "--ip", net.Address(100), "--lock"}, Port(net)));
    ASSERT_EQ(locked.iExitCode, 0) << locked.sErr;
    const auto factory = Events(sim, "factory-reset");
    ASSERT_EQ(factory.size(), 1u);
    EXPECT_EQ(factory[0]["address"], net.Address(102));
    EXPECT_NE(locked.sErr.find("已修改 1个模块"), std::string::npos);
}

TEST(CliBulk, BadArgumentsExitTwo)
{
    // Should one be taken after all, it goes to the test's own block, where nobody listens.
    test::tTestNet net;
    const std::string ip = net.Address(1);
    const std::vector<std::vector<std::string>> cases = {
        {"reset"},                                  // no module
        {"reset", "--ip", net.Segment() + ".300"},  // not an address
        {"batch", "--ip", ip},                      // nothing to do
        {"upload-firmware", "--ip", ip},            // no file
        {"reset", "--ip", ip, "--retries", "1000"}, // out of range
        {"reset", "--ip", ip, "--no-such-option"},
    };
    // Each case fails during argument checking; args.back() names the case in a failure message.
    for (const auto& args : cases)
        EXPECT_EQ(Cli(Join(args, Port(net))).iExitCode, 2) << args.back();
}

// Runs kx7l-cli with stderr on a pseudo-terminal and returns what the terminal received.
std::string RunOnTerminal(const std::vector<std::string>& args, int& exitCode)
{
    // The pseudo-terminal makes the child's stderr look like a terminal, which is the only
    // condition under which it draws progress.
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    std::vector<std::string> all{BinaryPath("kx7l-cli")};
    all.insert(all.end(), args.begin(), args.end());
    // The char pointers point into `all`, which stays alive until posix_spawn has copied them.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin and stdout go to /dev/null and stderr to the terminal's slave side. The child closes
    // the master so that only the parent reads it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    std::string seen;
    if (rc == 0)
    {
        // Gives up after 30 s, so a hung child cannot block the test forever.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd p{master, POLLIN, 0};
            // On a 100 ms poll timeout, the child is checked without blocking. Once it has been
            // reaped, pid becomes -1 so it is not waited for a second time.
            if (::poll(&p, 1, 100) <= 0)
            {
                if (::waitpid(pid, nullptr, WNOHANG) == pid)
                {
                    pid = -1;
                    break;
                }
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // the child closed the terminal
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        if (pid > 0)
            ::waitpid(pid, &status, 0);
        // exitCode is written only when the spawn succeeded; the caller presets it (-1 at 507) for
        // the other cases.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(master);
    return seen;
}

TEST(CliBulk, OnATerminalProgressIsOneLineRewrittenInPlace)
{
    test::tTestNet net;
    tSimProcess sim(Join(Port(net), {"--count", "2", "--first", net.Address(100)}));
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder files("kx7l-cli-bulk");
    int exitCode = -1;
    // 3*2048 bytes is what the checks below count as 3 blocks.
    const std::string seen = RunOnTerminal(Join({"upload-firmware", PatternFile(files, "fw.bin", 3 * 2048), "--ip",
                                                 net.Address(100), "--ip", net.Address(101)},
                                                Port(net)),
                                           exitCode);
    EXPECT_EQ(exitCode, 0) << seen;
    // "\r\033[K" returns to the start of the line and erases it. "module 0/2" while on 100 and
    // "module 1/2" while on 101 show that the count is of modules finished before the current one.
    EXPECT_NE(seen.find("\r\033[Kfirmware: module 0/2, block 3/3 (" + net.Address(100) + ")"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("\r\033[Kfirmware: module 1/2, block 1/3 (" + net.Address(101) + ")"), std::string::npos);
    // Log lines are written over the progress line, never after it on the same line.
    EXPECT_NE(seen.find("\r\033[K................ 下载成功 ......."), std::string::npos);
    // A log line never starts right after the progress text's closing parenthesis; it is always
    // preceded by the erase sequence.
    EXPECT_EQ(seen.find(")Item "), std::string::npos);
}

} // namespace
} // namespace kx7l
