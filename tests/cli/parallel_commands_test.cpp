// kx7l-cli with many modules at once: search --parallel, --segment repeated and --range, --jobs
// and --ip-file for the bulk commands, read and write; against kx7l-sim on loopback. Ports
// 24121..24139 belong to this file.
#include "sim/sim_process.h"
#include "support/child_process.h"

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

std::vector<std::string> Port(int port) { return {"--port", std::to_string(port)}; }

test::tProcessResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return RunProcess(Join(args, kCredentials), 120s);
}

std::string Address(int segment, int last) { return "127.0." + std::to_string(segment) + "." + std::to_string(last); }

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

class tTempDir
{
public:
    tTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx7l-cli-jobs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
    }
    ~tTempDir() { std::filesystem::remove_all(m_root); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_root + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

private:
    std::string m_root;
};

std::string Firmware(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 7 + (i >> 9));
    return bytes;
}

TEST(CliParallel, SearchOfTwoSegmentsGivesTheSameTableFastAsOneAddressAtATime)
{
    // Modules in 127.0.1.0/24 and 127.0.2.0/24; one refuses the credentials.
    tSimProcess sim(
        Join(Port(24121), {"--tcp", Address(1, 1), "--tcp", Address(1, 128), "--tcp", Address(1, 254), "--tcp",
                           Address(2, 7), "--tcp", Address(2, 9), "--fault", Address(2, 9) + "=status:1"}));
    ASSERT_TRUE(sim.IsReady());
    const std::vector<std::string> segments{"search", "--segment", "127.0.1", "--segment", "127.0.2", "--json"};

    const auto walked = Cli(Join(segments, Port(24121)));
    const auto fast = Cli(Join(Join(segments, Port(24121)), {"--parallel", "32"}));

    EXPECT_EQ(walked.iExitCode, 1) << walked.sErr; // the module that refused the credentials
    EXPECT_EQ(fast.iExitCode, walked.iExitCode) << fast.sErr;
    const auto table = nlohmann::json::parse(walked.sOut);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[3]["ip"], Address(2, 7));
    EXPECT_EQ(fast.sOut, walked.sOut);
    const std::string refused = "1 module refused the user name or password: " + Address(2, 9);
    EXPECT_NE(walked.sErr.find(refused), std::string::npos) << walked.sErr;
    EXPECT_NE(fast.sErr.find(refused), std::string::npos) << fast.sErr;
    EXPECT_NE(fast.sErr.find("快速搜索：共 512 个地址，同时探测 32 个"), std::string::npos);
    EXPECT_LE(PeakConnections(sim), 32u);
}

TEST(CliParallel, SearchTakesAddressBlocksAndRefusesBadOnes)
{
    tSimProcess sim(Join(Port(24122), {"--tcp", Address(4, 3), "--tcp", Address(5, 200), "--tcp", Address(6, 1)}));
    ASSERT_TRUE(sim.IsReady());
    // 127.0.4.0/23 holds .4.3 and .5.200, not .6.1; 127.0.6.0/30 holds .6.1; blocks follow the order given.
    const auto r = Cli(
        Join({"search", "--range", "127.0.6.2/30", "--range", "127.0.5.9/23", "--parallel", "--json"}, Port(24122)));
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto table = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0]["ip"], Address(6, 1));
    EXPECT_EQ(table[1]["ip"], Address(4, 3));
    EXPECT_EQ(table[2]["ip"], Address(5, 200));
    EXPECT_NE(r.sErr.find("快速搜索：共 516 个地址，同时探测 64 个"), std::string::npos) << r.sErr;

    struct tBad
    {
        std::vector<std::string> args;
        const char* why;
    };
    for (const tBad& bad :
         {tBad{{"--range", "127.0.0.0/15"}, "16 to 30"}, tBad{{"--range", "127.0.0.0/31"}, "16 to 30"},
          tBad{{"--range", "127.0.0.0"}, "A.B.C.D/NN"}, tBad{{"--segment", "127.0"}, "A.B.C"},
          tBad{{"--segment", "127.0.0", "--parallel", "0"}, "--parallel"},
          tBad{{"--segment", "127.0.0", "--parallel", "257"}, "--parallel"}, tBad{{"--json"}, "--segment"}})
    {
        const auto refused = Cli(Join(Join({"search"}, bad.args), Port(24122)));
        EXPECT_EQ(refused.iExitCode, 2) << bad.args.back();
        EXPECT_NE(refused.sErr.find(bad.why), std::string::npos) << refused.sErr;
    }
}

TEST(CliParallel, AThousandModuleAddressesInOneVirtualModuleProcessAreAllFound)
{
    // 127.0.12.0 to 127.0.15.231: a full table, served by one process with 256 connections at once.
    tSimProcess sim(Join(Port(24133), {"--count", "1000", "--first", Address(12, 0)}));
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli(Join({"search", "--range", "127.0.12.0/22", "--parallel", "256", "--json",
                             // a busy machine may take its time over 256 replies at once
                             "--connect-timeout", "999", "--reply-timeout", "999"},
                            Port(24133)));
    ASSERT_EQ(r.iExitCode, 0) << r.sErr.substr(0, 2000);
    const auto table = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(table.size(), 1000u);
    EXPECT_EQ(table[0]["ip"], Address(12, 0));
    EXPECT_EQ(table[999]["ip"], Address(15, 231));
    EXPECT_NE(r.sErr.find("搜索到 1000 个模块。"), std::string::npos);
    const std::size_t peak = PeakConnections(sim);
    EXPECT_LE(peak, 256u);
    EXPECT_GE(peak, 64u); // many connections at once to one process
}

TEST(CliParallel, UploadWithEightJobsCountsAsWithOneAndNeverHoldsMoreThanEightModules)
{
    // Twenty modules: .5 refuses connections, .12 answers every frame with a flash error, .15
    // fails its third block once and takes the image on the next attempt.
    std::vector<std::string> simArgs{"--count", "20",
                                     "--first", Address(7, 1),
                                     "--fault", Address(7, 5) + "=refuse",
                                     "--fault", Address(7, 12) + "=status:5",
                                     "--fault", Address(7, 15) + "=block-fail:3"};
    tTempDir dir;
    const std::string firmware = dir.Write("fw.bin", Firmware(20000));
    std::string list = "# the plant's modules\n";
    for (int n = 1; n <= 20; ++n)
        list += "  " + Address(7, n) + "\n" + (n == 10 ? "\n" : "");
    const std::string ipFile = dir.Write("modules.txt", list);

    std::map<int, test::tProcessResult> runs;
    std::map<int, std::size_t> peaks;
    std::map<int, std::size_t> images;
    for (int jobs : {1, 8})
    {
        tSimProcess sim(Join(Port(24123 + jobs), simArgs));
        ASSERT_TRUE(sim.IsReady());
        runs[jobs] = Cli(Join({"upload-firmware", firmware, "--ip-file", ipFile, "--jobs", std::to_string(jobs),
                               "--yes", "--retries", "1", "--connect-attempts", "1"},
                              Port(24123 + jobs)));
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
    const std::regex blockLine(R"(^\[(127\.0\.7\.\d+)\] Write Block (\d+) +成功！$)");
    for (const std::string& line : Lines(eight.sErr))
    {
        if (!line.starts_with("["))
            continue;
        ASSERT_TRUE(std::regex_search(line, std::regex(R"(^\[127\.0\.7\.\d+\] )"))) << line;
        std::smatch m;
        if (!std::regex_match(line, m, blockLine))
            continue;
        std::vector<int>& seen = blocks[m[1]];
        const int block = std::stoi(m[2]);
        EXPECT_TRUE(block == 0 || (!seen.empty() && block == seen.back() + 1)) << line;
        seen.push_back(block);
    }
    EXPECT_EQ(blocks[Address(7, 1)].size(), 10u);
    EXPECT_EQ(blocks[Address(7, 15)].size(), 2u + 10u); // two blocks, then all ten on the second attempt
    EXPECT_EQ(blocks.count(Address(7, 5)), 0u);
    EXPECT_EQ(blocks.count(Address(7, 12)), 0u);
}

TEST(CliParallel, TheSameAddressTwiceIsNeverHandledTwiceAtOnce)
{
    // .1 answers every request late, so two connections to it at once would overlap for sure.
    tSimProcess sim(
        Join(Port(24131), {"--count", "3", "--first", Address(8, 1), "--fault", Address(8, 1) + "=late:80"}));
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli(Join({"factory-reset", "--ip", Address(8, 1), "--ip", Address(8, 2), "--ip", Address(8, 1),
                             "--ip", Address(8, 3), "--jobs", "4"},
                            Port(24131)));
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_NE(r.sOut.find("factory-reset: 4 done, 0 failed"), std::string::npos) << r.sOut;
    // Connections to .1 open and close strictly in turn.
    int open = 0;
    int most = 0;
    for (const std::string& line : sim.Lines(200ms))
    {
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (e.is_discarded() || e.value("address", "") != Address(8, 1))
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
    tSimProcess sim(
        Join(Port(24132), {"--count", "6", "--first", Address(9, 1), "--fault", Address(9, 4) + "=refuse"}));
    ASSERT_TRUE(sim.IsReady());
    tTempDir dir;
    std::string list;
    for (int n = 1; n <= 6; ++n)
        list += Address(9, n) + "\n";
    const std::string ipFile = dir.Write("ips.txt", list);

    // read: from stdin, four at a time; the modules in the order given, the silent one named.
    const std::string cli = BinaryPath("kx7l-cli");
    const auto read =
        RunProcess({"/bin/sh", "-c",
                    cli + " read --ip-file - --jobs 4 --json --port 24132 --user admin --password admin < " + ipFile});
    EXPECT_EQ(read.iExitCode, 1) << read.sErr;
    const auto modules = nlohmann::json::parse(read.sOut);
    ASSERT_EQ(modules.size(), 6u);
    EXPECT_EQ(modules[3]["ip"], Address(9, 4));
    EXPECT_EQ(modules[3]["error"], "the connection was refused");
    EXPECT_EQ(modules[4]["ip"], Address(9, 5));
    EXPECT_EQ(modules[4]["record"].get<std::string>().size(), 1024u);
    EXPECT_NE(read.sErr.find("no connection to " + Address(9, 4) + ":24132"), std::string::npos) << read.sErr;

    // write: the same counts and the same records whether one or three modules go at a time.
    std::map<int, test::tProcessResult> writes;
    std::map<int, std::vector<std::string>> written;
    for (int jobs : {1, 3})
    {
        writes[jobs] = Cli(Join({"write", "--ip-file", ipFile, "--jobs", std::to_string(jobs), "--set",
                                 "ucModName=Line" + std::to_string(jobs)},
                                Port(24132)));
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
    const std::string bad = dir.Write("bad.txt", Address(9, 1) + "\n127.0.9\n");
    const auto refused = Cli(Join({"reset", "--ip-file", bad, "--jobs", "2"}, Port(24132)));
    EXPECT_EQ(refused.iExitCode, 2);
    EXPECT_NE(refused.sErr.find(bad + ":2: not an address"), std::string::npos) << refused.sErr;
    EXPECT_TRUE(Events(sim, "restart").empty());
}

} // namespace
} // namespace kx7l
