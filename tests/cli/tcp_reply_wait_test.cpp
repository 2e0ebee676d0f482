// kx7l-cli read: --reply-timeout sets how long it waits for the reply, and a failed read says what
// happened. Ports 23721..23729 belong to this file.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/tcp_test_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::Loopback;
using test::RunProcess;
using test::tSimProcess;
using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

struct tTimedResult
{
    test::tProcessResult result;
    long long ms = 0;
};

tTimedResult Read(const std::string& ip, int port, std::vector<std::string> more = {})
{
    std::vector<std::string> args{BinaryPath("kx7l-cli"), "read",   "--ip",  ip,           "--port",
                                  std::to_string(port),   "--user", "admin", "--password", "admin"};
    args.insert(args.end(), more.begin(), more.end());
    const auto start = tClock::now();
    tTimedResult r{RunProcess(args, std::chrono::seconds(30)), 0};
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count();
    return r;
}

TEST(CliRead, TheReplyTimeoutSetsHowLongReadWaits)
{
    // The module answers 600 ms after the request.
    tSimProcess sim({"--port", "23721", "--tcp", Loopback(61), "--fault", Loopback(61) + "=late:600"});
    ASSERT_TRUE(sim.IsReady());

    const auto standard = Read(Loopback(61), 23721); // about a second, as the desktop tool waits
    const auto shorter = Read(Loopback(61), 23721, {"--reply-timeout", "200"});
    const auto longer = Read(Loopback(61), 23721, {"--reply-timeout", "900"});
    std::printf("read of a module answering after 600 ms: standard wait %lld ms (exit %d), "
                "--reply-timeout 200: %lld ms (exit %d), --reply-timeout 900: %lld ms (exit %d)\n",
                standard.ms, standard.result.iExitCode, shorter.ms, shorter.result.iExitCode, longer.ms,
                longer.result.iExitCode);
    EXPECT_EQ(standard.result.iExitCode, 0) << standard.result.sErr;
    EXPECT_EQ(longer.result.iExitCode, 0) << longer.result.sErr;
    EXPECT_EQ(shorter.result.iExitCode, 1);
    EXPECT_NE(shorter.result.sErr.find("kx7l-cli: 127.0.0.61:23721: no complete reply within 200 ms"),
              std::string::npos)
        << shorter.result.sErr;
    EXPECT_TRUE(shorter.result.sOut.empty());
    EXPECT_LT(shorter.ms, standard.ms);
}

TEST(CliRead, AFailedReadSaysWhatHappened)
{
    tSimProcess sim({"--port", "23722", "--tcp", Loopback(64), "--fault", Loopback(64) + "=close"});
    ASSERT_TRUE(sim.IsReady());
    tSimProcess locked({"--port", "23722", "--tcp", Loopback(65), "--password", "secret"});
    ASSERT_TRUE(locked.IsReady());
    // .63 takes no more connections: its queue is full, so a connect gets no answer at all.
    test::tSilentListener full(Loopback(63), 23722, 0);
    ASSERT_TRUE(full.IsListening());
    ASSERT_TRUE(full.FillQueue());

    struct tCase
    {
        std::string ip;
        std::vector<std::string> more;
        std::string line;
    };
    const tCase cases[] = {
        {Loopback(62), {}, "kx7l-cli: no connection to 127.0.0.62:23722: the connection was refused\n"},
        {Loopback(63),
         {"--connect-timeout", "60"},
         "kx7l-cli: no connection to 127.0.0.63:23722: no answer to the connection within 60 ms\n"},
        {Loopback(64),
         {},
         "kx7l-cli: 127.0.0.64:23722: the module closed the connection before its reply was complete\n"},
        {Loopback(65),
         {},
         "kx7l-cli: 127.0.0.65:23722: the module answered with status 1 (user name or password refused)\n"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.ip);
        const auto r = Read(c.ip, 23722, c.more);
        EXPECT_EQ(r.result.iExitCode, 1);
        EXPECT_NE(r.result.sErr.find(c.line), std::string::npos) << r.result.sErr;
        EXPECT_TRUE(r.result.sOut.empty());
    }
}

} // namespace
} // namespace kx7l
