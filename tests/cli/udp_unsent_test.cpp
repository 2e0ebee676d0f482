// A UDP search whose request the system refused to send found nothing because it asked nobody: it
// says so and exits 1. The refusal is made real in a network namespace of the test's own whose
// loopback link is down, so the request to 127.0.0.1 has no way out (and could go nowhere else).
#include "support/child_process.h"
#include "support/test_net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;

TEST(CliUdpUnsent, ASearchWhoseRequestCouldNotBeSentExitsOne)
{
    test::tTestNet net;
    // `unshare -n` as root, `unshare -rn` (a user namespace of our own) otherwise; no `ip link set
    // lo up`, so the namespace has no working link at all.
    std::vector<std::string> prefix;
    for (const auto& candidate : {std::vector<std::string>{"/usr/bin/env", "unshare", "-n"},
                                  std::vector<std::string>{"/usr/bin/env", "unshare", "-rn"}})
    {
        std::vector<std::string> probe = candidate;
        probe.push_back("true");
        if (test::RunProcess(probe, 10s).iExitCode == 0)
        {
            prefix = candidate;
            break;
        }
    }
    if (prefix.empty())
        GTEST_SKIP() << "network namespaces cannot be made here (needs unshare and the right to make one)";

    std::vector<std::string> args = prefix;
    args.insert(args.end(), {test::BinaryPath("kx7l-cli"), "udp-search", "--broadcast", "127.0.0.1", "--port",
                             net.PortText(0), "--listen-port", net.PortText(1), "--json"});
    const auto r = test::RunProcess(args, 30s);
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    EXPECT_NE(r.sErr.find("UDP发送失败"), std::string::npos) << r.sErr;
    EXPECT_NE(r.sErr.find("the search request was not sent"), std::string::npos) << r.sErr;
    EXPECT_EQ(r.sOut, "[]\n");
}

} // namespace
} // namespace kx7l
