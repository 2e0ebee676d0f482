// Parameter files on the command line (read --save, show, diff, write --from), the read-back after a
// write (--verify), the CSV lists and the loopback adapter, against kx7l-sim on loopback. Ports
// 23561..23569 (TCP) and 23571..23579 (UDP) belong to this file. The only broadcast is the
// loopback net's own (127.255.255.255), which never leaves the machine.
#include "sim/sim_process.h"
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace kx7l {
namespace {

namespace fs = std::filesystem;
using test::BinaryPath;
using test::Loopback;
using test::RunProcess;
using test::tSimProcess;
using namespace std::chrono_literals;

test::tProcessResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return RunProcess(args);
}

// A TCP command with the port and the virtual modules' credentials.
test::tProcessResult Tcp(const std::string& port, std::vector<std::string> args)
{
    args.insert(args.end(), {"--port", port, "--user", "admin", "--password", "admin"});
    return Cli(args);
}

class tFolder
{
public:
    tFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kx7l-cli-param-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~tFolder() { fs::remove_all(path); }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(CliParameterFiles, ReadSaveShowDiffAndWriteFromAFile)
{
    tSimProcess sim({"--port", "23561", "--count", "2", "--first", Loopback(70)});
    ASSERT_TRUE(sim.IsReady());
    tFolder folder;
    ASSERT_EQ(
        Tcp("23561", {"write", "--ip", Loopback(70), "--set", "ucModName=Saved", "--set", "sPort[0].ulBaudRate=9600"})
            .iExitCode,
        0);

    // read --json carries the fields by name, numbers as numbers; --save keeps the record.
    const auto read = Tcp("23561", {"read", "--ip", Loopback(70), "--json", "--save", folder.File("a.dat")});
    ASSERT_EQ(read.iExitCode, 0) << read.sErr;
    const auto fields = nlohmann::ordered_json::parse(read.sOut)["fields"];
    EXPECT_EQ(fields["ucModName"], "Saved");
    EXPECT_EQ(fields["sPort[0].ulBaudRate"], 9600);
    EXPECT_EQ(fields["ulStaticIP"], Loopback(70));
    EXPECT_FALSE(fields.contains("ucUserPassword"));
    EXPECT_EQ(fs::file_size(folder.File("a.dat")), 512u);
    EXPECT_EQ(fs::status(folder.File("a.dat")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // show prints what read printed, by the same names.
    const auto shown = Cli({"show", folder.File("a.dat"), "--json"});
    ASSERT_EQ(shown.iExitCode, 0) << shown.sErr;
    EXPECT_EQ(nlohmann::ordered_json::parse(shown.sOut), fields);

    // The other module gets the file's record with one setting on top; the rest is the file's.
    const auto written = Tcp("23561", {"write", "--ip", Loopback(71), "--from", folder.File("a.dat"), "--set",
                                       "ulStaticIP=10.1.2.3", "--verify"});
    ASSERT_EQ(written.iExitCode, 0) << written.sErr;
    EXPECT_EQ(written.sOut, Loopback(71) + "  verified\n");
    ASSERT_EQ(Tcp("23561", {"read", "--ip", Loopback(71), "--save", folder.File("b.dat")}).iExitCode, 0);

    // diff: exactly the one field, exit 1; a file against itself: nothing, exit 0.
    const auto diff = Cli({"diff", folder.File("a.dat"), folder.File("b.dat")});
    EXPECT_EQ(diff.iExitCode, 1) << diff.sErr;
    EXPECT_EQ(diff.sOut, "ulStaticIP: " + Loopback(70) + " -> 10.1.2.3\n");
    const auto same = Cli({"diff", folder.File("a.dat"), folder.File("a.dat")});
    EXPECT_EQ(same.iExitCode, 0);
    EXPECT_TRUE(same.sOut.empty());
}

TEST(CliParameterFiles, FilesThatAreNoRecordAreRefusedBeforeAnythingIsSent)
{
    tSimProcess sim({"--port", "23562", "--tcp", Loopback(72)});
    ASSERT_TRUE(sim.IsReady());
    tFolder folder;
    ASSERT_EQ(Tcp("23562", {"read", "--ip", Loopback(72), "--save", folder.File("good.dat")}).iExitCode, 0);
    std::string bytes;
    {
        std::ifstream in(folder.File("good.dat"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(folder.File("short.dat"), std::ios::binary) << bytes.substr(0, 511);
    bytes[400] = static_cast<char>(bytes[400] + 1);
    std::ofstream(folder.File("check.dat"), std::ios::binary) << bytes;

    struct tCase
    {
        const char* file;
        const char* why;
    };
    for (const tCase c : {tCase{"short.dat", "511 bytes long"}, tCase{"check.dat", "check byte does not balance"}})
    {
        const auto show = Cli({"show", folder.File(c.file)});
        EXPECT_EQ(show.iExitCode, 2) << c.file;
        EXPECT_NE(show.sErr.find(c.why), std::string::npos) << show.sErr;
        const auto write = Tcp("23562", {"write", "--ip", Loopback(72), "--from", folder.File(c.file)});
        EXPECT_EQ(write.iExitCode, 2) << c.file;
        EXPECT_NE(write.sErr.find(c.why), std::string::npos) << write.sErr;
    }
    for (const auto& line : sim.Lines(200ms))
        EXPECT_EQ(line.find(R"("event":"write")"), std::string::npos) << line;
}

TEST(CliWriteVerify, AModuleThatKeepsItsOldNameIsReportedByThatFieldAlone)
{
    tSimProcess sim({"--port", "23563", "--count", "2", "--first", Loopback(75), "--fault",
                     Loopback(76) + "=ignore-write:ucModName"});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Tcp("23563", {"write", "--ip", Loopback(75), "--ip", Loopback(76), "--set", "ucModName=产线B",
                                 "--set", "sPort[0].usTelnetTimeout=90", "--verify"});
    // Both writes succeeded as far as the modules said; the read-back tells them apart.
    EXPECT_NE(r.sErr.find("已修改 2个模块"), std::string::npos) << r.sErr;
    EXPECT_EQ(r.iExitCode, 1);
    EXPECT_EQ(Lines(r.sOut),
              (std::vector<std::string>{Loopback(75) + "  verified", Loopback(76) + "  differs: ucModName"}));

    // Scope 1 hands over the network settings only: the name the module kept is none of its business.
    const auto network = Tcp("23563", {"write", "--ip", Loopback(76), "--scope", "1", "--set", "ucModName=other",
                                       "--set", "ulGatewayIP=10.0.0.1", "--verify"});
    EXPECT_EQ(network.iExitCode, 0) << network.sErr;
    EXPECT_EQ(network.sOut, Loopback(76) + "  verified\n");
}

TEST(CliModuleLists, CsvOfANameWithACommaAQuoteAndALineBreakReadsBackWithPython)
{
    if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    tSimProcess sim({"--port", "23564", "--tcp", Loopback(78), "--udp-port", "23571", "--udp-bind", Loopback(78)});
    ASSERT_TRUE(sim.IsReady());
    const std::string name = "a,\"b\"\nc";
    ASSERT_EQ(Tcp("23564", {"write", "--ip", Loopback(78), "--set", "ucModName=" + name}).iExitCode, 0);
    const auto r =
        Cli({"udp-search", "--broadcast", Loopback(78), "--port", "23571", "--listen-port", "23572", "--csv"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;

    tFolder folder;
    std::ofstream(folder.File("list.csv"), std::ios::binary) << r.sOut;
    // Python prints the header and the name as JSON, which keeps the line break visible.
    const std::string script = "import csv, json, sys\n"
                               "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), strict=True))\n"
                               "print(json.dumps([rows[0], rows[1][rows[0].index('Name')], len(rows)]))\n";
    std::ofstream(folder.File("read.py")) << script;
    // The child is started by path; the shell finds python3 on PATH.
    const auto python =
        RunProcess({"/bin/sh", "-c", "exec python3 \"$0\" \"$1\"", folder.File("read.py"), folder.File("list.csv")});
    ASSERT_EQ(python.iExitCode, 0) << python.sErr;
    const auto read = nlohmann::json::parse(python.sOut);
    EXPECT_EQ(read[0], (std::vector<std::string>{"Item", "MAC Address", "Serial Number", "Name", "IP Method", "IP",
                                                 "Mask", "Gate", "Firmware Ver"}));
    EXPECT_EQ(read[1], name);
    EXPECT_EQ(read[2], 2);
}

TEST(CliUdpAdapter, LoopbackFindsThreeVirtualModulesByABroadcastTo127_255_255_255)
{
    // Three processes on three addresses of their own: only a broadcast reaches them all, and a
    // search sent to 127.0.0.1 would reach none.
    std::vector<std::unique_ptr<tSimProcess>> sims;
    for (const int n : {81, 82, 83})
    {
        sims.push_back(std::make_unique<tSimProcess>(std::vector<std::string>{
            "--port", "23565", "--tcp", Loopback(n), "--udp-port", "23573", "--udp-bind", Loopback(n)}));
        ASSERT_TRUE(sims.back()->IsReady());
        ASSERT_TRUE(sims.back()->WaitForLine(R"("event":"udp-broadcast-listening","address":"127.255.255.255")", 1s));
    }
    const auto r = Cli({"udp-search", "--interface", "lo", "--port", "23573", "--listen-port", "23574", "--json"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    std::set<std::string> ips;
    for (const auto& row : nlohmann::json::parse(r.sOut))
        ips.insert(row["ip"].get<std::string>());
    EXPECT_EQ(ips, (std::set<std::string>{Loopback(81), Loopback(82), Loopback(83)}));
    for (const auto& sim : sims)
        EXPECT_TRUE(sim->WaitForLine(R"("event":"udp-search","from":"127.0.0.1:23574")", 1s));

    const auto unknown = Cli({"udp-search", "--interface", "no-such-adapter", "--port", "23573"});
    EXPECT_EQ(unknown.iExitCode, 2);
    EXPECT_NE(unknown.sErr.find("lo (127.0.0.1)"), std::string::npos) << unknown.sErr;
}

} // namespace
} // namespace kx7l
