// An upload to a module that takes the connection, acknowledges the first frames and then stops
// reading: the frame it no longer takes fails its attempt in the exchange's own time, and the run
// ends with its results and summary, also with several modules handled side by side.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/tcp_test_peers.h"
#include "support/temp_folder.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// Pairs a CLI result with the wall time the run took. A stall ended by the exchange's own timeout
// can then be told from one ended by the 30 s kill.
struct tTimedRun
{
    test::tProcessResult result;
    tClock::duration took{};
};

// kx7l-cli with `args`, killed after 30 s: a run that hangs shows as exit -1.
tTimedRun Cli(std::vector<std::string> args)
{
    // The binary path goes first, and the clock is read just around RunProcess, so took covers the
    // child's whole run.
    args.insert(args.begin(), test::BinaryPath("kx7l-cli"));
    const auto start = tClock::now();
    tTimedRun run;
    run.result = test::RunProcess(args, 30s);
    run.took = tClock::now() - start;
    return run;
}

// Writes a 20000-byte image to a temporary file. Because of i * 7 + (i >> 9), the bytes repeat
// every 256 within each 512-byte block and shift by one from block to block, so consecutive blocks
// differ.
std::string Firmware(const test::tTempFolder& files)
{
    std::vector<std::uint8_t> bytes(20000); // test-net: allowed (a length)
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    return files.File("fw.bin", bytes);
}

TEST(CliStalledModule, AnUploadToAModuleThatStoppedReadingEndsWithItsSummary)
{
    test::tTestNet net;
    // Listens at address 1 of the test net, acknowledges the first frames and then stops reading,
    // so the CLI's sends back up.
    test::tUnreadingAcker module(net.Address(1), net.Port());
    ASSERT_TRUE(module.IsListening());
    test::tTempFolder files("kx7l-stalled");

    // --retries 1 allows one retry, two attempts in all, which both the result line and the
    // connection count below show.
    const auto run = Cli({"upload-firmware", Firmware(files), "--ip", net.Address(1), "--port", net.PortText(),
                          "--retries", "1", "--user", "admin", "--password", "admin"});
    const auto& r = run.result;
    ASSERT_EQ(r.iExitCode, 1) << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(run.took).count()
                              << " ms\n"
                              << r.sErr;
    // Far under the 30 s kill, so the stalled send was ended by the exchange's own timeout.
    EXPECT_LT(run.took, 5s);
    EXPECT_NE(r.sOut.find("firmware  item 1  " + net.Address(1) + "  FAILED  (2 attempts)"), std::string::npos)
        << r.sOut;
    EXPECT_NE(r.sOut.find("firmware: 0 done, 1 failed"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sErr.find(net.Address(1) + "  发送数据超时！"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find("======== 已更新 0个模块（Firmware）"), std::string::npos) << r.sErr;
    // stderr gives the reason for the timeout, not only the timeout itself.
    EXPECT_NE(r.sErr.find("(it has stopped reading)"), std::string::npos) << r.sErr;
    // One connection per attempt.
    EXPECT_EQ(module.Connections(), 2);
}

TEST(CliStalledModule, ARunOfSeveralJobsEndsWithEveryModulesResult)
{
    test::tTestNet net;
    test::tUnreadingAcker stalled(net.Address(2), net.Port());
    ASSERT_TRUE(stalled.IsListening());
    // The simulator serves addresses 1, 3 and 4 on the same port, and address 2 is the stalled
    // peer, so exactly one of the four jobs fails.
    test::tSimProcess sim(
        {"--port", net.PortText(), "--tcp", net.Address(1), "--tcp", net.Address(3), "--tcp", net.Address(4)});
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder files("kx7l-stalled");

    const auto run = Cli({"upload-firmware",
                          Firmware(files),
                          "--ip",
                          net.Address(1),
                          "--ip",
                          net.Address(2),
                          "--ip",
                          net.Address(3),
                          "--ip",
                          net.Address(4),
                          "--jobs",
                          "4",
                          "--json",
                          "--port",
                          net.PortText(),
                          "--retries",
                          "1",
                          "--user",
                          "admin",
                          "--password",
                          "admin"});
    const auto& r = run.result;
    ASSERT_EQ(r.iExitCode, 1) << r.sErr;
    // Four jobs side by side, one of them stalled, must still finish in under 10 s.
    EXPECT_LT(run.took, 10s);
    const auto results = nlohmann::json::parse(r.sOut, nullptr, false);
    ASSERT_TRUE(results.is_array()) << r.sOut;
    ASSERT_EQ(results.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(results[i]["ip"], net.Address(i + 1));
        // Results follow the --ip order although the jobs run in parallel, and only index 1,
        // address 2, fails.
        EXPECT_EQ(results[i]["ok"], i != 1) << results[i];
    }
    EXPECT_NE(results[1].value("error", "").find("stopped reading"), std::string::npos) << results[1];
    // With several jobs, each stderr line is prefixed by its module's address in brackets.
    EXPECT_NE(r.sErr.find("[" + net.Address(2) + "] " + net.Address(2) + "  发送数据超时！"), std::string::npos)
        << r.sErr;
    EXPECT_NE(r.sErr.find("======== 已更新 3个模块（Firmware）"), std::string::npos) << r.sErr;
}

} // namespace
} // namespace kx7l
