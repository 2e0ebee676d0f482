// The real broadcast: inside a network namespace this test makes itself (unshare -n), with a veth
// pair, an address and a default route, kx7l-sim runs 1000 UDP-only modules on the default port
// 22223 and `kx7l-cli udp-search` sends its request to 255.255.255.255 from the default port 22222.
// Nothing of it can leave the machine: the namespace has no link to the outside. Where namespaces
// cannot be made, the test skips and says why.
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::RunProcess;

// Exit status of the script when the namespace lacks what it needs: the test skips.
constexpr int kCannotSetUp = 77;

// Runs in the new namespace. It first makes sure it is in one (only a loopback link), then builds
// the veth pair. The peer end gets no address, so each broadcast is delivered here once.
constexpr const char* kScript = R"SH(
SIM="$1"; CLI="$2"; BUFFER="$3"
links=$(ip -o link show | wc -l)
if [ "$links" != "1" ]; then echo "not in a fresh network namespace ($links links)" >&2; exit 77; fi
{ ip link set lo up &&
  ip link add kx7l0 type veth peer name kx7l1 &&
  ip addr add 10.231.0.1/24 dev kx7l0 &&
  ip link set kx7l0 up && ip link set kx7l1 up &&
  ip route add default via 10.231.0.2 dev kx7l0; } ||
  { echo "cannot make a veth pair with an address and a default route here" >&2; exit 77; }
out=$(mktemp)
"$SIM" --udp-bind 0.0.0.0 --udp-count 1000 > "$out" &
sim=$!
i=0
while ! grep -q '"event":"ready"' "$out"; do
  i=$((i + 1)); if [ $i -gt 200 ]; then echo "kx7l-sim did not come up" >&2; cat "$out" >&2; kill $sim; exit 1; fi
  sleep 0.05
done
"$CLI" udp-search --json --timing --receive-buffer "$BUFFER"
rc=$?
kill $sim; wait $sim
grep '"event":"udp-search"' "$out" >&2
rm -f "$out"
exit $rc
)SH";

// The way in: `unshare -n` as root, `unshare -rn` (a user namespace of our own) otherwise.
std::vector<std::string> NamespacePrefix(std::string& why)
{
    for (const auto& prefix : {std::vector<std::string>{"unshare", "-n"}, std::vector<std::string>{"unshare", "-rn"}})
    {
        std::vector<std::string> probe = {"/usr/bin/env"};
        probe.insert(probe.end(), prefix.begin(), prefix.end());
        probe.insert(probe.end(), {"ip", "-o", "link", "show"});
        const auto r = RunProcess(probe, std::chrono::seconds(10));
        if (r.iExitCode == 0)
            return prefix;
        why += "`" + prefix[0] + " " + prefix[1] + " ip link`: exit " + std::to_string(r.iExitCode) + " " + r.sErr;
    }
    return {};
}

// One search in a namespace of its own; `receiveBuffer` is what the tool asks the kernel for.
void SearchAThousandModules(int receiveBuffer)
{
    std::string why;
    const auto prefix = NamespacePrefix(why);
    if (prefix.empty())
        GTEST_SKIP() << "network namespaces cannot be made here (needs unshare and iproute2's ip, and the right "
                        "to make a namespace): "
                     << why;

    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), prefix.begin(), prefix.end());
    argv.insert(argv.end(), {"/bin/sh", "-c", kScript, "sh", BinaryPath("kx7l-sim"), BinaryPath("kx7l-cli"),
                        std::to_string(receiveBuffer)});
    const auto r = RunProcess(argv, std::chrono::seconds(60));
    if (r.iExitCode == kCannotSetUp)
        GTEST_SKIP() << "the namespace cannot be set up here: " << r.sErr;
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;

    const auto rows = nlohmann::ordered_json::parse(r.sOut);
    std::set<std::string> macs;
    for (const auto& row : rows)
        macs.insert(row["mac"].get<std::string>());
    EXPECT_EQ(rows.size(), 1000u);
    EXPECT_EQ(macs.size(), 1000u);
    EXPECT_EQ(rows.back()["item"], "1000");
    // The request was a real broadcast from the tool's default port, seen once by the modules.
    EXPECT_NE(r.sErr.find(R"("from":"10.231.0.1:22222","mode":2,"replies":1000,"silent":0,"failed":0)"), std::string::npos)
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
TEST(UdpBroadcastInNamespace, AllAreListedWithTheBufferAnOrdinaryUserGets)
{
    SearchAThousandModules(212992);
}

} // namespace
} // namespace kx7l
