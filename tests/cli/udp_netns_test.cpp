// The real broadcast: inside a network namespace this test makes itself (unshare -n), with a veth
// pair, an address and a default route, kx7l-sim runs 1000 UDP-only modules on the default port
// and `kx7l-cli udp-search` sends its request to 255.255.255.255 from its default port. No other
// test shares those ports: the namespace is this test's own.
// Nothing of it can leave the machine: the namespace has no link to the outside. Where namespaces
// cannot be made, the test skips and says why.
#include "netns_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kx7l {
namespace {

// In the namespace: 1000 UDP-only modules on the default port, one search from the default port.
constexpr const char* kScript = R"SH(
BUFFER="$1"
start_sim --udp-bind 0.0.0.0 --udp-count 1000
"$CLI" udp-search --json --timing --receive-buffer "$BUFFER"
rc=$?
stop_sim
grep '"event":"udp-search"' "$SIM_OUT" >&2
exit $rc
)SH";

// One search in a namespace of its own; `receiveBuffer` is what the tool asks the kernel for.
void SearchAThousandModules(int receiveBuffer)
{
    const auto run = test::RunInNetworkNamespace(kScript, {std::to_string(receiveBuffer)}, std::chrono::seconds(60));
    if (run.bSkipped)
        GTEST_SKIP() << run.sWhy;
    const auto& r = run.result;
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;

    const auto rows = nlohmann::ordered_json::parse(r.sOut);
    std::set<std::string> macs;
    for (const auto& row : rows)
        macs.insert(row["mac"].get<std::string>());
    EXPECT_EQ(rows.size(), 1000u);
    EXPECT_EQ(macs.size(), 1000u);
    EXPECT_EQ(rows.back()["item"], "1000");
    // The request was a real broadcast from the tool's default port, seen once by the modules.
    EXPECT_NE(
        r.sErr.find(R"("from":"10.231.0.1:22222","mode":2,"replies":1000,"silent":0,"failed":0)"), // test-net: allowed
        std::string::npos)
        << r.sErr;

    std::smatch timing;
    const std::regex pattern("udp-search: [^\n]*");
    if (std::regex_search(r.sErr, timing, pattern))
    {
        std::cout << "[ figures  ] " << timing.str() << std::endl;
        ::testing::Test::RecordProperty("timing", timing.str());
    }
}

TEST(UdpBroadcastInNamespace, AThousandModulesAnswerARealBroadcastAndAllAreListed)
{
    SearchAThousandModules(8 * 1024 * 1024);
}

// A stock kernel caps an ordinary user's buffer at 212992 bytes (twice that is granted): room for
// about 330 replies. The listener has to keep up with the rest.
TEST(UdpBroadcastInNamespace, AllAreListedWithTheBufferAnOrdinaryUserGets) { SearchAThousandModules(212992); }

} // namespace
} // namespace kx7l
