// kx7l-cli read: --reply-timeout sets how long it waits for the reply, and a failed read says what
// happened.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/tcp_test_peers.h"
#include "support/test_net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::RunProcess;
using test::tSimProcess;
using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// Pairs the child's result with the wall time of the whole run in milliseconds, so process
// start-up is counted as well as the reply wait.
struct tTimedResult
{
    test::tProcessResult result;
    long long ms = 0;
};

// Every read logs in as admin/admin, which is how the locked simulator below comes to refuse it.
// The test's own options are appended after the fixed ones.
tTimedResult Read(const std::string& ip, int port, std::vector<std::string> more = {})
{
    std::vector<std::string> args{BinaryPath("kx7l-cli"), "read",   "--ip",  ip,           "--port",
                                  std::to_string(port),   "--user", "admin", "--password", "admin"};
    args.insert(args.end(), more.begin(), more.end());
    const auto start = tClock::now();
    // The time is taken around RunProcess. ms starts at 0 and is filled in only after the child
    // has finished.
    tTimedResult r{RunProcess(args, std::chrono::seconds(30)), 0};
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count();
    return r;
}

// One module replies 600 ms late, so the default wait and a 900 ms wait both get the reply and
// exit 0. A 200 ms wait gives up first and exits 1.
TEST(CliRead, TheReplyTimeoutSetsHowLongReadWaits)
{
    test::tTestNet net;
    // The module answers 600 ms after the request.
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(61), "--fault", net.Address(61) + "=late:600"});
    // Without the simulator every read would fail for some other reason, so the test stops here.
    ASSERT_TRUE(sim.IsReady());

    const auto standard = Read(net.Address(61), net.Port()); // about a second, as the desktop tool waits
    const auto shorter = Read(net.Address(61), net.Port(), {"--reply-timeout", "200"});
    const auto longer = Read(net.Address(61), net.Port(), {"--reply-timeout", "900"});
    // Prints the three measured waits so the actual times show in the log even when all
    // expectations pass.
    std::printf("read of a module answering after 600 ms: standard wait %lld ms (exit %d), "
                "--reply-timeout 200: %lld ms (exit %d), --reply-timeout 900: %lld ms (exit %d)\n",
                standard.ms, standard.result.iExitCode, shorter.ms, shorter.result.iExitCode, longer.ms,
                longer.result.iExitCode);
    EXPECT_EQ(standard.result.iExitCode, 0) << standard.result.sErr;
    EXPECT_EQ(longer.result.iExitCode, 0) << longer.result.sErr;
    EXPECT_EQ(shorter.result.iExitCode, 1);
    // The message names address:port and echoes the 200 ms limit exactly as given on the command
    // line.
    EXPECT_NE(shorter.result.sErr.find("kx7l-cli: " + net.Address(61) + ":" + net.PortText() +
                                       ": no complete reply within 200 ms"),
              std::string::npos)
        << shorter.result.sErr;
    EXPECT_TRUE(shorter.result.sOut.empty());
    // Only a relative check: the 200 ms read must end before the default read, which waited out
    // the 600 ms. No absolute bound is used, so machine speed doesn't matter.
    EXPECT_LT(shorter.ms, standard.ms);
}

// Four failures, one per address. Nothing is started on .62, .63 has a full backlog, the simulator
// closes early on .64, and .65 has a password other than admin.
TEST(CliRead, AFailedReadSaysWhatHappened)
{
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(64), "--fault", net.Address(64) + "=close"});
    ASSERT_TRUE(sim.IsReady());
    // Its password is "secret", so the admin/admin login from Read is answered with status 1.
    tSimProcess locked({"--port", net.PortText(), "--tcp", net.Address(65), "--password", "secret"});
    ASSERT_TRUE(locked.IsReady());
    // .63 takes no more connections: its queue is full, so a connect gets no answer at all.
    test::tSilentListener full(net.Address(63), net.Port(), 0);
    ASSERT_TRUE(full.IsListening());
    ASSERT_TRUE(full.FillQueue());

    struct tCase
    {
        std::string ip;
        std::vector<std::string> more;
        std::string line;
    };
    // Only the .63 case passes --connect-timeout. Its 60 ms keeps the case short, and the same 60
    // must appear in the message.
    const tCase cases[] = {
        {net.Address(62),
         {},
         "kx7l-cli: no connection to " + net.Address(62) + ":" + net.PortText() + ": the connection was refused\n"},
        {net.Address(63),
         {"--connect-timeout", "60"},
         "kx7l-cli: no connection to " + net.Address(63) + ":" + net.PortText() +
             ": no answer to the connection within 60 ms\n"},
        {net.Address(64),
         {},
         "kx7l-cli: " + net.Address(64) + ":" + net.PortText() +
             ": the module closed the connection before its reply was complete\n"},
        {net.Address(65),
         {},
         "kx7l-cli: " + net.Address(65) + ":" + net.PortText() +
             ": the module answered with status 1 (user name or password refused)\n"},
    };
    for (const tCase& c : cases)
    {
        // All cases share the same expectations, so the address labels which one failed.
        SCOPED_TRACE(c.ip);
        const auto r = Read(c.ip, net.Port(), c.more);
        EXPECT_EQ(r.result.iExitCode, 1);
        // Each expected line ends in a newline, so it must close a line, but other stderr lines
        // may come before it.
        EXPECT_NE(r.result.sErr.find(c.line), std::string::npos) << r.result.sErr;
        EXPECT_TRUE(r.result.sOut.empty());
    }
}

} // namespace
} // namespace kx7l
