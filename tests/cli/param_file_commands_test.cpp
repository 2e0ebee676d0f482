// Parameter files on the command line (read --save, show, diff, write --from), the read-back after a
// write (--verify), the CSV lists and the loopback adapter, against kx7l-sim on loopback. The only
// broadcast is the loopback net's own, which never leaves the machine.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"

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
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--count", "2", "--first", net.Address(70)});
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder folder("kx7l-cli-param");
    ASSERT_EQ(Tcp(net.PortText(),
                  {"write", "--ip", net.Address(70), "--set", "ucModName=Saved", "--set", "sPort[0].ulBaudRate=9600"})
                  .iExitCode,
              0);

    // read --json carries the fields by name, numbers as numbers; --save keeps the record.
    const auto read = Tcp(net.PortText(), {"read", "--ip", net.Address(70), "--json", "--save", folder.Path("a.dat")});
    ASSERT_EQ(read.iExitCode, 0) << read.sErr;
    const auto fields = nlohmann::ordered_json::parse(read.sOut)["fields"];
    EXPECT_EQ(fields["ucModName"], "Saved");
    EXPECT_EQ(fields["sPort[0].ulBaudRate"], 9600);
    EXPECT_EQ(fields["ulStaticIP"], net.Address(70));
    EXPECT_FALSE(fields.contains("ucUserPassword"));
    EXPECT_EQ(fs::file_size(folder.Path("a.dat")), 512u);
    EXPECT_EQ(fs::status(folder.Path("a.dat")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // show prints what read printed, by the same names.
    const auto shown = Cli({"show", folder.Path("a.dat"), "--json"});
    ASSERT_EQ(shown.iExitCode, 0) << shown.sErr;
    EXPECT_EQ(nlohmann::ordered_json::parse(shown.sOut), fields);

    // The other module gets the file's record with one setting on top; the rest is the file's.
    const auto written = Tcp(net.PortText(), {"write", "--ip", net.Address(71), "--from", folder.Path("a.dat"), "--set",
                                              "ulStaticIP=10.1.2.3", "--verify"});
    ASSERT_EQ(written.iExitCode, 0) << written.sErr;
    EXPECT_EQ(written.sOut, net.Address(71) + "  verified\n");
    ASSERT_EQ(Tcp(net.PortText(), {"read", "--ip", net.Address(71), "--save", folder.Path("b.dat")}).iExitCode, 0);

    // diff: exactly the one field, exit 1; a file against itself: nothing, exit 0.
    const auto diff = Cli({"diff", folder.Path("a.dat"), folder.Path("b.dat")});
    EXPECT_EQ(diff.iExitCode, 1) << diff.sErr;
    EXPECT_EQ(diff.sOut, "ulStaticIP: " + net.Address(70) + " -> 10.1.2.3\n");
    const auto same = Cli({"diff", folder.Path("a.dat"), folder.Path("a.dat")});
    EXPECT_EQ(same.iExitCode, 0);
    EXPECT_TRUE(same.sOut.empty());
}

TEST(CliParameterFiles, FilesThatAreNoRecordAreRefusedBeforeAnythingIsSent)
{
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(72)});
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder folder("kx7l-cli-param");
    ASSERT_EQ(Tcp(net.PortText(), {"read", "--ip", net.Address(72), "--save", folder.Path("good.dat")}).iExitCode, 0);
    std::string bytes;
    {
        std::ifstream in(folder.Path("good.dat"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(folder.Path("short.dat"), std::ios::binary) << bytes.substr(0, 511);
    bytes[400] = static_cast<char>(bytes[400] + 1);
    std::ofstream(folder.Path("check.dat"), std::ios::binary) << bytes;

    struct tCase
    {
        const char* file;
        const char* why;
    };
    for (const tCase c : {tCase{"short.dat", "511 bytes long"}, tCase{"check.dat", "check byte does not balance"}})
    {
        const auto show = Cli({"show", folder.Path(c.file)});
        EXPECT_EQ(show.iExitCode, 2) << c.file;
        EXPECT_NE(show.sErr.find(c.why), std::string::npos) << show.sErr;
        const auto write = Tcp(net.PortText(), {"write", "--ip", net.Address(72), "--from", folder.Path(c.file)});
        EXPECT_EQ(write.iExitCode, 2) << c.file;
        EXPECT_NE(write.sErr.find(c.why), std::string::npos) << write.sErr;
    }
    for (const auto& line : sim.Lines(200ms))
        EXPECT_EQ(line.find(R"("event":"write")"), std::string::npos) << line;
}

TEST(CliWriteVerify, AModuleThatKeepsItsOldNameIsReportedByThatFieldAlone)
{
    test::tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--count", "2", "--first", net.Address(75), "--fault",
                     net.Address(76) + "=ignore-write:ucModName"});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Tcp(net.PortText(), {"write", "--ip", net.Address(75), "--ip", net.Address(76), "--set",
                                        "ucModName=产线B", "--set", "sPort[0].usTelnetTimeout=90", "--verify"});
    // Both writes succeeded as far as the modules said; the read-back tells them apart.
    EXPECT_NE(r.sErr.find("已修改 2个模块"), std::string::npos) << r.sErr;
    EXPECT_EQ(r.iExitCode, 1);
    EXPECT_EQ(Lines(r.sOut),
              (std::vector<std::string>{net.Address(75) + "  verified", net.Address(76) + "  differs: ucModName"}));

    // Scope 1 hands over the network settings only: the name the module kept is none of its business.
    const auto network = Tcp(net.PortText(), {"write", "--ip", net.Address(76), "--scope", "1", "--set",
                                              "ucModName=other", "--set", "ulGatewayIP=10.0.0.1", "--verify"});
    EXPECT_EQ(network.iExitCode, 0) << network.sErr;
    EXPECT_EQ(network.sOut, net.Address(76) + "  verified\n");
}

TEST(CliModuleLists, CsvOfANameWithACommaAQuoteAndALineBreakReadsBackWithPython)
{
    test::tTestNet net;
    if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(78), "--udp-port", net.PortText(1), "--udp-bind",
                     net.Address(78)});
    ASSERT_TRUE(sim.IsReady());
    const std::string name = "a,\"b\"\nc";
    ASSERT_EQ(Tcp(net.PortText(), {"write", "--ip", net.Address(78), "--set", "ucModName=" + name}).iExitCode, 0);
    const auto r = Cli({"udp-search", "--broadcast", net.Address(78), "--port", net.PortText(1), "--listen-port",
                        net.PortText(2), "--csv"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;

    test::tTempFolder folder("kx7l-cli-param");
    std::ofstream(folder.Path("list.csv"), std::ios::binary) << r.sOut;
    // Python prints the header and the name as JSON, which keeps the line break visible.
    const std::string script = "import csv, json, sys\n"
                               "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), strict=True))\n"
                               "print(json.dumps([rows[0], rows[1][rows[0].index('Name')], len(rows)]))\n";
    std::ofstream(folder.Path("read.py")) << script;
    // The child is started by path; the shell finds python3 on PATH.
    const auto python =
        RunProcess({"/bin/sh", "-c", "exec python3 \"$0\" \"$1\"", folder.Path("read.py"), folder.Path("list.csv")});
    ASSERT_EQ(python.iExitCode, 0) << python.sErr;
    const auto read = nlohmann::json::parse(python.sOut);
    EXPECT_EQ(read[0], (std::vector<std::string>{"Item", "MAC Address", "Serial Number", "Name", "IP Method", "IP",
                                                 "Mask", "Gate", "Firmware Ver"}));
    EXPECT_EQ(read[1], name);
    EXPECT_EQ(read[2], 2);
}

TEST(CliUdpAdapter, LoopbackFindsThreeVirtualModulesByABroadcastTo127_255_255_255)
{
    test::tTestNet net;
    // Three processes on three addresses of their own: only a broadcast reaches them all, and a
    // search sent to 127.0.0.1 would reach none.
    std::vector<std::unique_ptr<tSimProcess>> sims;
    for (const int n : {81, 82, 83})
    {
        sims.push_back(std::make_unique<tSimProcess>(
            std::vector<std::string>{"--port", net.PortText(), "--tcp", net.Address(n), "--udp-port", net.PortText(1),
                                     "--udp-bind", net.Address(n)}));
        ASSERT_TRUE(sims.back()->IsReady());
        const std::string listening =
            R"("event":"udp-broadcast-listening","address":"127.255.255.255")"; // test-net: allowed (lo's broadcast)
        ASSERT_TRUE(sims.back()->WaitForLine(listening, 1s));
    }
    const auto r =
        Cli({"udp-search", "--interface", "lo", "--port", net.PortText(1), "--listen-port", net.PortText(2), "--json"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    std::set<std::string> ips;
    for (const auto& row : nlohmann::json::parse(r.sOut))
        ips.insert(row["ip"].get<std::string>());
    EXPECT_EQ(ips, (std::set<std::string>{net.Address(81), net.Address(82), net.Address(83)}));
    for (const auto& sim : sims)
        EXPECT_TRUE(sim->WaitForLine(R"("event":"udp-search","from":"127.0.0.1:)" + net.PortText(2) + "\"", 1s));

    const auto unknown = Cli({"udp-search", "--interface", "no-such-adapter", "--port", net.PortText(1)});
    EXPECT_EQ(unknown.iExitCode, 2);
    EXPECT_NE(unknown.sErr.find("lo (127.0.0.1)"), std::string::npos) << unknown.sErr;
}

} // namespace
} // namespace kx7l
