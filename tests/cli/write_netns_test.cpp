// `kx7l-cli write --udp` with a real broadcast: inside a network namespace this test makes itself
// (see netns_support.h), kx7l-sim runs 50 UDP-only modules and the tool searches and writes by
// 255.255.255.255. Twice: one packet for all (--from-first), and one packet per module named by
// --mac with consecutive static IPs (a 5 ms pause after each). The wall times are printed as figures; what
// is asserted is that the modules got the record. Where namespaces cannot be made, the tests skip.
#include "netns_support.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kx7l {
namespace {

constexpr int kModules = 50;

// "$1" is "all" or "each", "$2" the modules' UDP port and "$3" the tool's. The write's wall time
// goes to stderr; a search after it prints what the modules now hold, and the modules' write
// events follow on stderr.
constexpr const char* kScript = R"SH(
SIM_PORT=$2 TOOL_PORT=$3
start_sim --udp-bind 0.0.0.0 --udp-count 50 --udp-port "$SIM_PORT"
if [ "$1" = each ]; then
  macs=$("$CLI" udp-search --json --port "$SIM_PORT" --listen-port "$TOOL_PORT" | sed -n 's/.*"mac": "\([^"]*\)".*/--mac \1/p')
  set -- --auto-increment --set ulStaticIP=10.231.0.100 $macs
else
  set -- --from-first --set ucModName=批量五十
fi
t0=$(date +%s%N)
"$CLI" write --udp --udp-port "$SIM_PORT" --listen-port "$TOOL_PORT" --timing "$@"
rc=$?
t1=$(date +%s%N)
echo "wall: $(( (t1 - t0) / 1000000 )) ms" >&2
if [ $rc = 0 ]; then "$CLI" udp-search --json --port "$SIM_PORT" --listen-port "$TOOL_PORT"; fi
stop_sim
grep '"event":"udp-write"' "$SIM_OUT" >&2
exit $rc
)SH";

struct tWriteRun
{
    bool bSkipped = false;
    std::string sWhy;                   // why it was skipped
    nlohmann::json rows;                // what a search found after the write
    std::vector<nlohmann::json> events; // the modules' udp-write events
    std::string sErr;
};

// Runs the script; a failure leaves `rows` empty, with the reason in `sErr`.
tWriteRun WriteFiftyModules(const test::tTestNet& net, const std::string& how, const std::string& figure)
{
    tWriteRun out;
    const auto run =
        test::RunInNetworkNamespace(kScript, {how, net.PortText(0), net.PortText(1)}, std::chrono::seconds(60));
    out.bSkipped = run.bSkipped;
    out.sWhy = run.sWhy;
    out.sErr = run.result.sErr;
    if (out.bSkipped || run.result.iExitCode != 0)
        return out;
    out.rows = nlohmann::json::parse(run.result.sOut);
    std::istringstream lines(run.result.sErr);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.front() == '{')
            out.events.push_back(nlohmann::json::parse(line));

    std::smatch wall;
    std::smatch timing;
    if (std::regex_search(out.sErr, wall, std::regex("wall: [0-9]+ ms")) &&
        std::regex_search(out.sErr, timing, std::regex("write: [^\n]*")))
    {
        const std::string text =
            figure + ": " + wall.str() + " for the whole command (its 3000 ms search included); " + timing.str();
        std::cout << "[ figures  ] " << text << std::endl;
        ::testing::Test::RecordProperty("timing", text);
    }
    return out;
}

TEST(UdpWriteInNamespace, OnePacketForAllReachesFiftyModules)
{
    const test::tTestNet net;
    const auto run = WriteFiftyModules(net, "all", "write --udp, 50 modules, one packet for all");
    if (run.bSkipped)
        GTEST_SKIP() << run.sWhy;
    ASSERT_EQ(run.rows.size(), static_cast<std::size_t>(kModules)) << run.sErr;
    EXPECT_NE(run.sErr.find("已修改 50个模块"), std::string::npos) << run.sErr;
    for (const auto& row : run.rows)
        EXPECT_EQ(row["name"], "批量五十") << row.dump();
    ASSERT_EQ(run.events.size(), 1u) << run.sErr;
    EXPECT_EQ(run.events[0]["from"], "10.231.0.1:" + net.PortText(1));
    EXPECT_EQ(run.events[0]["mode"], 2);
    EXPECT_EQ(run.events[0]["modules"], kModules);
}

TEST(UdpWriteInNamespace, OnePacketPerModuleByMacGivesFiftyConsecutiveAddresses)
{
    const test::tTestNet net;
    const auto run = WriteFiftyModules(net, "each", "write --udp, 50 modules by --mac with --auto-increment");
    if (run.bSkipped)
        GTEST_SKIP() << run.sWhy;
    ASSERT_EQ(run.rows.size(), static_cast<std::size_t>(kModules)) << run.sErr;
    EXPECT_NE(run.sErr.find("已修改 50个模块"), std::string::npos) << run.sErr;
    ASSERT_EQ(run.events.size(), static_cast<std::size_t>(kModules)) << run.sErr;
    std::set<std::string> written;
    for (std::size_t i = 0; i < run.rows.size(); ++i)
    {
        // Found in the same order both times, so row i got the i-th address.
        EXPECT_EQ(run.rows[i]["ip"], "10.231.0." + std::to_string(100 + i)) << i;
        EXPECT_EQ(run.events[i]["mode"], 1) << i;
        EXPECT_EQ(run.events[i]["mac"], run.rows[i]["mac"]) << i;
        EXPECT_EQ(run.events[i]["modules"], 1) << i;
        written.insert(run.events[i]["mac"].get<std::string>());
    }
    EXPECT_EQ(written.size(), static_cast<std::size_t>(kModules));
}

} // namespace
} // namespace kx7l
