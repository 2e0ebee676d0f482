// kx7l-cli with many modules at once: search --parallel, --segment repeated and --range, --jobs
// and --ip-file for the bulk commands, read and write; against kx7l-sim on loopback.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::BinaryPath;
using test::RunProcess;
using test::tSimProcess;

const std::vector<std::string> kCredentials{"--user", "admin", "--password", "admin"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> Port(const test::tTestNet& net, int index = 0) { return {"--port", net.PortText(index)}; }

test::tProcessResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return RunProcess(Join(args, kCredentials), 120s);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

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

std::size_t PeakConnections(tSimProcess& sim)
{
    std::size_t peak = 0;
    for (const auto& e : Events(sim, "peak-connections"))
        peak = std::max(peak, e["count"].get<std::size_t>());
    return peak;
}

std::string Firmware(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 7 + (i >> 9));
    return bytes;
}

TEST(CliParallel, SearchOfTwoSegmentsGivesTheSameTableFastAsOneAddressAtATime)
{
    // Modules in two segments; one refuses the credentials.
    test::tTestNet one, two;
    tSimProcess sim(
        Join(Port(one), {"--tcp", one.Address(1), "--tcp", one.Address(128), "--tcp", one.Address(254), "--tcp",
                         two.Address(7), "--tcp", two.Address(9), "--fault", two.Address(9) + "=status:1"}));
    ASSERT_TRUE(sim.IsReady());
    const std::vector<std::string> segments{"search", "--segment", one.Segment(), "--segment", two.Segment(), "--json"};

    const auto walked = Cli(Join(segments, Port(one)));
    const auto fast = Cli(Join(Join(segments, Port(one)), {"--parallel", "32"}));

    EXPECT_EQ(walked.iExitCode, 1) << walked.sErr; // the module that refused the credentials
    EXPECT_EQ(fast.iExitCode, walked.iExitCode) << fast.sErr;
    const auto table = nlohmann::json::parse(walked.sOut);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[3]["ip"], two.Address(7));
    EXPECT_EQ(fast.sOut, walked.sOut);
    const std::string refused = "1 module refused the user name or password: " + two.Address(9);
    EXPECT_NE(walked.sErr.find(refused), std::string::npos) << walked.sErr;
    EXPECT_NE(fast.sErr.find(refused), std::string::npos) << fast.sErr;
    EXPECT_NE(fast.sErr.find("快速搜索：共 512 个地址，同时探测 32 个"), std::string::npos);
    EXPECT_LE(PeakConnections(sim), 32u);
}

TEST(CliParallel, SearchTakesAddressBlocksAndRefusesBadOnes)
{
    test::tTestNet pair(2), third;
    const std::string a = pair.Address(3), b = pair.Segment(1) + ".200", c = third.Address(1);
    tSimProcess sim(Join(Port(pair), {"--tcp", a, "--tcp", b, "--tcp", c}));
    ASSERT_TRUE(sim.IsReady());
    // The pair's /23 holds a and b, not c; the third segment's .0/30 holds c; blocks follow the
    // order given, each written with an address inside it that is not its first.
    const auto r = Cli(Join(
        {"search", "--range", third.Segment() + ".2/30", "--range", pair.Segment(1) + ".9/23", "--parallel", "--json"},
        Port(pair)));
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto table = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0]["ip"], c);
    EXPECT_EQ(table[1]["ip"], a);
    EXPECT_EQ(table[2]["ip"], b);
    EXPECT_NE(r.sErr.find("快速搜索：共 516 个地址，同时探测 64 个"), std::string::npos) << r.sErr;

    struct tBad
    {
        std::vector<std::string> args;
        const char* why;
    };
    for (const tBad& bad :
         {tBad{{"--range", third.Segment() + ".0/15"}, "16 to 30"},
          tBad{{"--range", third.Segment() + ".0/31"}, "16 to 30"},
          tBad{{"--range", third.Segment() + ".0"}, "A.B.C.D/NN"}, tBad{{"--segment", "127.0"}, "A.B.C"},
          tBad{{"--segment", third.Segment(), "--parallel", "0"}, "--parallel"},
          tBad{{"--segment", third.Segment(), "--parallel", "257"}, "--parallel"}, tBad{{"--json"}, "--segment"}})
    {
        const auto refused = Cli(Join(Join({"search"}, bad.args), Port(pair)));
        EXPECT_EQ(refused.iExitCode, 2) << bad.args.back();
        EXPECT_NE(refused.sErr.find(bad.why), std::string::npos) << refused.sErr;
    }
}

TEST(CliParallel, AThousandModuleAddressesInOneVirtualModuleProcessAreAllFound)
{
    // From the first address of a /22 to .231 of its fourth segment: a full table, served by one
    // process with 256 connections at once.
    test::tTestNet net(4);
    tSimProcess sim(Join(Port(net), {"--count", "1000", "--first", net.Segment() + ".0"}));
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli(Join({"search", "--range", net.Range(), "--parallel", "256", "--json",
                             // a busy machine may take its time over 256 replies at once
                             "--connect-timeout", "999", "--reply-timeout", "999"},
                            Port(net)));
    ASSERT_EQ(r.iExitCode, 0) << r.sErr.substr(0, 2000);
    const auto table = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(table.size(), 1000u);
    EXPECT_EQ(table[0]["ip"], net.Segment() + ".0");
    EXPECT_EQ(table[999]["ip"], net.Segment(3) + ".231");
    EXPECT_NE(r.sErr.find("搜索到 1000 个模块。"), std::string::npos);
    const std::size_t peak = PeakConnections(sim);
    EXPECT_LE(peak, 256u);
    EXPECT_GE(peak, 64u); // many connections at once to one process
}

TEST(CliParallel, UploadWithEightJobsCountsAsWithOneAndNeverHoldsMoreThanEightModules)
{
    // Twenty modules: .5 refuses connections, .12 answers every frame with a flash error, .15
    // fails its third block once and takes the image on the next attempt.
    test::tTestNet net;
    std::vector<std::string> simArgs{"--count", "20",
                                     "--first", net.Address(1),
                                     "--fault", net.Address(5) + "=refuse",
                                     "--fault", net.Address(12) + "=status:5",
                                     "--fault", net.Address(15) + "=block-fail:3"};
    test::tTempFolder dir("kx7l-cli-jobs");
    const std::string firmware = dir.File("fw.bin", Firmware(20000)); // test-net: allowed (a length)
    std::string list = "# the plant's modules\n";
    for (int n = 1; n <= 20; ++n)
        list += "  " + net.Address(n) + "\n" + (n == 10 ? "\n" : "");
    const std::string ipFile = dir.File("modules.txt", list);

    std::map<int, test::tProcessResult> runs;
    std::map<int, std::size_t> peaks;
    std::map<int, std::size_t> images;
    for (int jobs : {1, 8})
    {
        tSimProcess sim(Join(Port(net, jobs), simArgs));
        ASSERT_TRUE(sim.IsReady());
        runs[jobs] = Cli(Join({"upload-firmware", firmware, "--ip-file", ipFile, "--jobs", std::to_string(jobs),
                               "--yes", "--retries", "1", "--connect-attempts", "1"},
                              Port(net, jobs)));
        peaks[jobs] = PeakConnections(sim);
        images[jobs] = Events(sim, "image").size();
    }
    const auto& one = runs[1];
    const auto& eight = runs[8];
    EXPECT_EQ(one.iExitCode, 1) << one.sErr;
    EXPECT_EQ(eight.iExitCode, 1) << eight.sErr;
    EXPECT_NE(one.sOut.find("firmware: 18 done, 2 failed"), std::string::npos) << one.sOut;
    EXPECT_EQ(eight.sOut, one.sOut); // every result line, in list order, and the counts
    EXPECT_NE(eight.sErr.find("======== 已更新 18个模块（Firmware）"), std::string::npos);
    EXPECT_EQ(images[1], 18u);
    EXPECT_EQ(images[8], 18u);
    EXPECT_EQ(peaks[1], 1u);
    EXPECT_LE(peaks[8], 8u);
    EXPECT_GT(peaks[8], 1u);

    // Every line of a module carries its address and is whole: each module's blocks are logged in
    // order under its own mark (from 0 again when an attempt starts over), whatever the other
    // modules logged in between.
    std::map<std::string, std::vector<int>> blocks;
    std::string segment; // the segment as a pattern: each dot escaped
    for (const char c : net.Segment())
        segment += c == '.' ? std::string("\\.") : std::string(1, c);
    const std::regex blockLine("^\\[(" + segment + "\\.\\d+)\\] Write Block (\\d+) +成功！$");
    for (const std::string& line : Lines(eight.sErr))
    {
        if (!line.starts_with("["))
            continue;
        ASSERT_TRUE(std::regex_search(line, std::regex("^\\[" + segment + "\\.\\d+\\] "))) << line;
        std::smatch m;
        if (!std::regex_match(line, m, blockLine))
            continue;
        std::vector<int>& seen = blocks[m[1]];
        const int block = std::stoi(m[2]);
        EXPECT_TRUE(block == 0 || (!seen.empty() && block == seen.back() + 1)) << line;
        seen.push_back(block);
    }
    EXPECT_EQ(blocks[net.Address(1)].size(), 10u);
    EXPECT_EQ(blocks[net.Address(15)].size(), 2u + 10u); // two blocks, then all ten on the second attempt
    EXPECT_EQ(blocks.count(net.Address(5)), 0u);
    EXPECT_EQ(blocks.count(net.Address(12)), 0u);
}

TEST(CliParallel, TheSameAddressTwiceIsNeverHandledTwiceAtOnce)
{
    // .1 answers every request late, so two connections to it at once would overlap for sure.
    test::tTestNet net;
    tSimProcess sim(
        Join(Port(net), {"--count", "3", "--first", net.Address(1), "--fault", net.Address(1) + "=late:80"}));
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli(Join({"factory-reset", "--ip", net.Address(1), "--ip", net.Address(2), "--ip", net.Address(1),
                             "--ip", net.Address(3), "--jobs", "4"},
                            Port(net)));
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_NE(r.sOut.find("factory-reset: 4 done, 0 failed"), std::string::npos) << r.sOut;
    // Connections to .1 open and close strictly in turn.
    int open = 0;
    int most = 0;
    for (const std::string& line : sim.Lines(200ms))
    {
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (e.is_discarded() || e.value("address", "") != net.Address(1))
            continue;
        if (e["event"] == "connection")
            most = std::max(most, ++open);
        if (e["event"] == "closed")
            --open;
    }
    EXPECT_EQ(most, 1);
    EXPECT_GE(PeakConnections(sim), 2u); // the other modules did go alongside
}

TEST(CliParallel, ReadAndWriteManyModulesFromAFileOrStdin)
{
    test::tTestNet net;
    tSimProcess sim(
        Join(Port(net), {"--count", "6", "--first", net.Address(1), "--fault", net.Address(4) + "=refuse"}));
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder dir("kx7l-cli-jobs");
    std::string list;
    for (int n = 1; n <= 6; ++n)
        list += net.Address(n) + "\n";
    const std::string ipFile = dir.File("ips.txt", list);

    // read: from stdin, four at a time; the modules in the order given, the silent one named.
    const std::string cli = BinaryPath("kx7l-cli");
    const auto read = RunProcess({"/bin/sh", "-c",
                                  cli + " read --ip-file - --jobs 4 --json --port " + net.PortText() +
                                      " --user admin --password admin < " + ipFile});
    EXPECT_EQ(read.iExitCode, 1) << read.sErr;
    const auto modules = nlohmann::json::parse(read.sOut);
    ASSERT_EQ(modules.size(), 6u);
    EXPECT_EQ(modules[3]["ip"], net.Address(4));
    EXPECT_EQ(modules[3]["error"], "the connection was refused");
    EXPECT_EQ(modules[4]["ip"], net.Address(5));
    EXPECT_EQ(modules[4]["record"].get<std::string>().size(), 1024u);
    EXPECT_NE(read.sErr.find("no connection to " + net.Address(4) + ":" + net.PortText()), std::string::npos)
        << read.sErr;

    // write: the same counts and the same records whether one or three modules go at a time.
    std::map<int, test::tProcessResult> writes;
    std::map<int, std::vector<std::string>> written;
    for (int jobs : {1, 3})
    {
        writes[jobs] = Cli(Join({"write", "--ip-file", ipFile, "--jobs", std::to_string(jobs), "--set",
                                 "ucModName=Line" + std::to_string(jobs)},
                                Port(net)));
        for (const auto& e : Events(sim, "write"))
            if (e["name"] == "Line" + std::to_string(jobs))
                written[jobs].push_back(e["address"].get<std::string>() + " " + e["static-ip"].get<std::string>());
        std::ranges::sort(written[jobs]);
    }
    EXPECT_EQ(writes[1].iExitCode, 1);
    EXPECT_EQ(writes[3].iExitCode, 1);
    EXPECT_NE(writes[1].sErr.find("已修改 5个模块, 失败1个"), std::string::npos) << writes[1].sErr;
    EXPECT_NE(writes[3].sErr.find("已修改 5个模块, 失败1个"), std::string::npos) << writes[3].sErr;
    ASSERT_EQ(written[1].size(), 5u);
    EXPECT_EQ(written[3], written[1]); // each module kept its own address

    // A bad line is named with its file and number, and nothing is sent.
    const std::string bad = dir.File("bad.txt", net.Address(1) + "\n" + net.Segment() + "\n");
    const auto refused = Cli(Join({"reset", "--ip-file", bad, "--jobs", "2"}, Port(net)));
    EXPECT_EQ(refused.iExitCode, 2);
    EXPECT_NE(refused.sErr.find(bad + ":2: not an address"), std::string::npos) << refused.sErr;
    EXPECT_TRUE(Events(sim, "restart").empty());
}

} // namespace
} // namespace kx7l
