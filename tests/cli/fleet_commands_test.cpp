// kx7l-cli inventory snapshot, plan, apply, audit and journal against kx7l-sim on loopback
// segments claimed from tTestNet, with a journal file of each test's own.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kx7l {
namespace {

using test::BinaryPath;
using test::RunProcess;
using test::SimMac;
using test::tProcessResult;
using test::tSimProcess;
using test::tTempFolder;
using test::tTestNet;
using namespace std::chrono_literals;

// A test's own journal and settings, and kx7l-cli run against the virtual modules' port.
class FleetCommands : public ::testing::Test
{
protected:
    // Each test points kx7l-cli at a journal and a settings file inside its own temporary folder.
    // The overwrite flag 1 replaces whatever an earlier test in this process set, so entries never
    // carry over between tests.
    void SetUp() override
    {
        ::setenv("KX7L_JOURNAL_FILE", m_folder.Path("journal.jsonl").c_str(), 1);
        ::setenv("KX7L_SETTINGS_FILE", m_folder.Path("settings.ini").c_str(), 1);
    }

    // Builds a full kx7l-cli command line and runs it. The vector is taken by value so it can be
    // extended in place. whileRunning is handed to RunProcess, which gives it the child's pid; the
    // Ctrl-C test uses this to signal the running apply.
    tProcessResult Cli(std::vector<std::string> args, std::chrono::milliseconds timeout = 60s,
                       const std::function<void(pid_t)>& whileRunning = {})
    {
        args.insert(args.begin(), BinaryPath("kx7l-cli"));
        // The port and credentials go after the caller's arguments. For example, {"plan", plant}
        // becomes [kx7l-cli, plan, plant, --port, P, --user, admin, --password, admin], where P is
        // the port the simulator was started on in SimArgs.
        args.insert(args.end(), {"--port", m_net.PortText(0), "--user", "admin", "--password", "admin"});
        return RunProcess(args, timeout, whileRunning);
    }

    // Runs the journal subcommand with no port or credentials, since it only reads the journal
    // file set in SetUp.
    tProcessResult Journal(std::vector<std::string> args)
    {
        args.insert(args.begin(), {BinaryPath("kx7l-cli"), "journal"});
        return RunProcess(args);
    }

    // Starts every simulator on the same port that Cli passes to kx7l-cli. Each test then adds its
    // own --tcp addresses and faults after these arguments.
    std::vector<std::string> SimArgs(std::vector<std::string> more)
    {
        std::vector<std::string> args{"--port", m_net.PortText(0), "--follow-static-ip"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    tTempFolder m_folder{"kx7l-fleet"};
    tTestNet m_net;   // the first segment, and the port
    tTestNet m_other; // the second segment
};

// Counts lines that contain the text, not occurrences, so a line holding the text twice counts
// once. Callers pass raw JSON fragments, so a match depends on the simulator's exact key order and
// spacing.
std::size_t Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

TEST_F(FleetCommands, SnapshotPlanApplyAcrossTwoSegmentsWithASwap)
{
    // a and b are hosts 10 and 11 on the first segment; c and d are hosts 20 and 21 on the second.
    // One simulator serves all four on the shared port.
    const std::string a = m_net.Address(10), b = m_net.Address(11), c = m_other.Address(20), d = m_other.Address(21);
    tSimProcess sim(SimArgs({"--tcp", a, "--tcp", b, "--tcp", c, "--tcp", d}));
    ASSERT_TRUE(sim.IsReady());

    // A snapshot, and a plan against it that finds nothing to change.
    const std::string snap = m_folder.Path("snap");
    // The snapshot searches both segments, so modules on the second segment are found too.
    auto r =
        Cli({"inventory", "snapshot", "--out", snap, "--segment", m_net.Segment(), "--segment", m_other.Segment()});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // Each module found must leave a 512-byte <mac>.dat file in the snapshot folder. Masking with
    // 0777 drops the file-type bits, so only the permissions are compared against 0600.
    for (const std::string& address : {a, b, c, d})
    {
        struct stat info
        {
        };
        ASSERT_EQ(::stat((snap + "/" + SimMac(address) + ".dat").c_str(), &info), 0) << address;
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 512);
    }
    r = Cli({"plan", snap + "/inventory.toml"});
    EXPECT_EQ(r.iExitCode, 0) << r.sOut << r.sErr;
    EXPECT_NE(r.sOut.find("0 to change"), std::string::npos) << r.sOut;

    // The plant: a new baud rate for all, a and b swap addresses, c moves to the first segment.
    const std::string moved = m_net.Address(30);
    const std::string plant = m_folder.File(
        "plant.toml", "[search]\nsegments = [\"" + m_net.Segment() + "\", \"" + m_other.Segment() +
                          "\"]\n[defaults]\n\"sPort[0].ulBaudRate\" = 9600\n"
                          "ucFlags = \"静态IP\"\n"
                          "[[module]]\nmac = \"" +
                          SimMac(a) + "\"\nulStaticIP = \"" + b + "\"\n[[module]]\nmac = \"" + SimMac(b) +
                          "\"\nulStaticIP = \"" + a + "\"\n[[module]]\nmac = \"" + SimMac(c) + "\"\nulStaticIP = \"" +
                          moved + "\"\nucModName = \"Moved\"\n[[module]]\nmac = \"" + SimMac(d) + "\"\n");
    r = Cli({"plan", plant});
    EXPECT_EQ(r.iExitCode, 3) << r.sOut << r.sErr;
    EXPECT_NE(r.sOut.find(SimMac(a) + "  " + a + "  (line 7)  moves to " + b), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("    sPort[0].ulBaudRate: 115200 → 9600"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("4 to change (8 fields)"), std::string::npos) << r.sOut;
    r = Cli({"plan", plant, "--json"});
    // Index 2 is the third [[module]] block, which is c's, so this check relies on the JSON
    // listing modules in file order.
    const auto json = nlohmann::json::parse(r.sOut);
    EXPECT_EQ(json["pending"], 4);
    EXPECT_EQ(json["modules"][2]["newAddress"], moved);

    r = Cli({"apply", plant, "--yes", "--jobs", "4"});
    ASSERT_EQ(r.iExitCode, 0) << r.sOut << r.sErr;
    EXPECT_NE(r.sOut.find(SimMac(a) + "  " + b + "  verified"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find(SimMac(b) + "  " + a + "  verified"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find(SimMac(c) + "  " + moved + "  verified"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("apply: 4 written and verified, 0 unchanged, 0 failed"), std::string::npos) << r.sOut;
    // The swap went through a free address of its own segment: never two modules on one address.
    const auto events = sim.Lines(200ms);
    EXPECT_EQ(Count(events, R"("event":"address-conflict")"), 0u);
    EXPECT_EQ(Count(events, R"("event":"moved")"), 4u);
    const std::string aside = m_net.Segment() + ".254";
    EXPECT_EQ(Count(events, R"("event":"moved","from":")" + a + R"(","address":")" + aside + "\""), 1u);
    EXPECT_EQ(Count(events, R"("event":"moved","from":")" + aside + R"(","address":")" + b + "\""), 1u);

    // After apply, planning the same plant finds nothing left to change.
    r = Cli({"plan", plant});
    EXPECT_EQ(r.iExitCode, 0) << r.sOut << r.sErr;

    // Every write is in the journal, with what changed.
    r = Journal({"--json"});
    // Five entries for four modules. Each one must be a successful write by kx7l-cli.
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto entries = nlohmann::json::parse(r.sOut);
    ASSERT_EQ(entries.size(), 5u) << r.sOut;
    for (const auto& entry : entries)
    {
        EXPECT_EQ(entry["program"], "kx7l-cli");
        EXPECT_EQ(entry["operation"], "write");
        EXPECT_EQ(entry["outcome"], "ok");
    }
    r = Journal({"--mac", SimMac(c)});
    EXPECT_NE(r.sOut.find("ulStaticIP: " + c + " → " + moved), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("ucModName: KX7L-520网络模块-20 → Moved"), std::string::npos) << r.sOut;
    EXPECT_EQ(std::count(r.sOut.begin(), r.sOut.end(), '\n'), 1) << r.sOut;
    // A date after every entry gives empty output and success. An unreadable date like "tomorrow"
    // exits with 2, the same code the bad-file cases below expect.
    r = Journal({"--since", "2099-01-01"});
    EXPECT_EQ(r.iExitCode, 0);
    EXPECT_EQ(r.sOut, "");
    r = Journal({"--since", "tomorrow"});
    EXPECT_EQ(r.iExitCode, 2);
}

TEST_F(FleetCommands, ABadFileSendsNothing)
{
    tSimProcess sim(SimArgs({"--tcp", m_net.Address(10)}));
    ASSERT_TRUE(sim.IsReady());
    const std::string head = "[search]\nsegments = [\"" + m_net.Segment() + "\"]\n";
    const std::string fifo = m_folder.Path("fifo.toml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // truncate grows the file to 100 MiB by padding it with zero bytes after the two-line head.
    const std::string big = m_folder.File("big.toml", head);
    ::truncate(big.c_str(), 100 * 1024 * 1024);
    const struct
    {
        std::string path;
        const char* says;
    } cases[] = {
        {m_folder.File("secret.toml",
                       head + "[[module]]\nmac = \"" + SimMac(m_net.Address(10)) + "\"\npassword = \"admin\"\n"),
         "line 5: password: credentials do not belong"},
        {m_folder.File("cut.toml", head + "[defaults]\nucModName = \"Li"), "line 4"},
        {m_folder.File("junk.toml", head + std::string("\x7f\x45\x4c\x46\x02\x01\x01\0\0\0", 10)),
         "line 3: a NUL byte"},
        {m_folder.File("type.toml", head + "[defaults]\n\"sPort[0].ulBaudRate\" = \"fast\"\n"),
         "line 4: sPort[0].ulBaudRate = fast: expected one of"},
        {fifo, "is a FIFO"},
        {big, "an inventory file holds at most"},
    };
    // Each bad file is tried with both plan and apply. apply gets --yes, so a missing confirmation
    // cannot be what stops it. The 10s timeout bounds the FIFO case.
    for (const auto& c : cases)
        for (const char* command : {"plan", "apply"})
        {
            std::vector<std::string> args{command, c.path};
            if (std::string(command) == "apply")
                args.push_back("--yes");
            const auto r = Cli(args, 10s);
            EXPECT_EQ(r.iExitCode, 2) << command << " " << c.path << ": " << r.sErr;
            EXPECT_NE(r.sErr.find(c.says), std::string::npos) << c.path << ": " << r.sErr;
            EXPECT_NE(r.sErr.find("nothing was sent"), std::string::npos) << r.sErr;
        }
    // The simulator logged no connection at all, so no case reached the network.
    EXPECT_EQ(Count(sim.Lines(200ms), R"("event":"connection")"), 0u);
}

TEST_F(FleetCommands, ApplyAsksAndWithoutATerminalWritesNothing)
{
    const std::string a = m_net.Address(10);
    tSimProcess sim(SimArgs({"--tcp", a}));
    ASSERT_TRUE(sim.IsReady());
    // The segments key sits inside the module block here, not in a [search] table.
    const std::string plant = m_folder.File("plant.toml", "[[module]]\nmac = \"" + SimMac(a) + "\"\nsegments = [\"" +
                                                              m_net.Segment() + "\"]\nucModName = \"New\"\n");
    // Without --yes and with no terminal to ask, apply refuses with exit 2.
    const auto r = Cli({"apply", plant}); // stdin is /dev/null
    EXPECT_EQ(r.iExitCode, 2) << r.sErr;
    EXPECT_NE(r.sErr.find("--yes answers this question"), std::string::npos) << r.sErr;
    EXPECT_EQ(Count(sim.Lines(200ms), R"("event":"write")"), 0u);
    // The change is still pending, a second sign that nothing was written.
    EXPECT_EQ(Cli({"plan", plant}).iExitCode, 3);
}

TEST_F(FleetCommands, AModuleThatFailsIsListedWithItsReasonAndTheOthersGoOn)
{
    const std::string a = m_net.Address(10), b = m_net.Address(11), gone = "02-4B-37-4C-EE-EE";
    // The ignore-write fault makes a drop writes to its baud rate. gone is a mac that no simulated
    // module has.
    tSimProcess sim(SimArgs({"--tcp", a, "--tcp", b, "--fault", a + "=ignore-write:sPort[0].ulBaudRate"}));
    ASSERT_TRUE(sim.IsReady());
    const std::string plant = m_folder.File(
        "plant.toml", "[search]\nsegments = [\"" + m_net.Segment() +
                          "\"]\n[defaults]\n\"sPort[0].ulBaudRate\" = 4800\n" + "[[module]]\nmac = \"" + SimMac(a) +
                          "\"\n[[module]]\nmac = \"" + SimMac(b) + "\"\n[[module]]\nmac = \"" + gone + "\"\n");
    auto r = Cli({"plan", plant});
    EXPECT_EQ(r.iExitCode, 1) << r.sOut;
    EXPECT_NE(r.sOut.find("not found: " + gone + " (line 10)"), std::string::npos) << r.sOut;

    r = Cli({"apply", plant, "--yes"});
    EXPECT_EQ(r.iExitCode, 1) << r.sOut << r.sErr;
    EXPECT_NE(r.sOut.find(SimMac(a) + "  " + a + "  FAILED (1 field): written, but read back at " + a +
                          " it differs: sPort[0].ulBaudRate"),
              std::string::npos)
        << r.sOut;
    EXPECT_NE(r.sOut.find(SimMac(b) + "  " + b + "  verified"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("1 written and verified, 0 unchanged, 1 failed, 0 skipped, 0 not begun (stopped); 1 not "
                          "found"),
              std::string::npos)
        << r.sOut;
    // Only a and b, the two modules that were reached, have journal entries; the missing module
    // adds none.
    const auto entries = nlohmann::json::parse(Journal({"--json"}).sOut);
    EXPECT_EQ(entries.size(), 2u);
}

TEST_F(FleetCommands, CtrlCEndsAfterTheModulesInFlight)
{
    std::vector<std::string> args;
    std::vector<std::string> modules;
    // Six modules, hosts 10 to 15, each with the fault late:150.
    for (int n = 10; n < 16; ++n)
    {
        modules.push_back(m_net.Address(n));
        args.insert(args.end(), {"--tcp", modules.back(), "--fault", modules.back() + "=late:150"});
    }
    tSimProcess sim(SimArgs(args));
    ASSERT_TRUE(sim.IsReady());
    std::string file = "[search]\nsegments = [\"" + m_net.Segment() + "\"]\n[defaults]\nucModName = \"After\"\n";
    for (const std::string& m : modules)
        file += "[[module]]\nmac = \"" + SimMac(m) + "\"\n";
    const std::string plant = m_folder.File("plant.toml", file);
    bool signalled = false;
    // With --jobs 1, one module is written at a time. The callback waits for the simulator's first
    // write event and only then sends SIGINT to the running apply.
    const auto r = Cli({"apply", plant, "--yes", "--jobs", "1", "--reply-timeout", "999"}, 60s, [&](pid_t pid) {
        if (sim.WaitForLine(R"("event":"write")", 30s))
            signalled = ::kill(pid, SIGINT) == 0;
    });
    ASSERT_TRUE(signalled);
    // 130 is 128 plus SIGINT's number 2.
    EXPECT_EQ(r.iExitCode, 130) << r.sOut << r.sErr;
    EXPECT_NE(r.sErr.find("SIGINT: apply ends after the modules being written"), std::string::npos) << r.sErr;
    // The module in flight was finished and read back; the rest were never begun.
    EXPECT_NE(r.sOut.find(SimMac(modules[0]) + "  " + modules[0] + "  verified"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find(SimMac(modules[5]) + "  " + modules[5] + "  stopped"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("apply: 1 written and verified"), std::string::npos) << r.sOut;
    // Over 300ms, the simulator saw exactly one write, so no module after the first was begun.
    EXPECT_EQ(Count(sim.Lines(300ms), R"("event":"write")"), 1u);
}

TEST_F(FleetCommands, ModulesFoundByUdpAreWrittenByPacketsAndReadBack)
{
    // The simulator answers UDP on the second port, bound to the first segment's host 1. The CLI
    // listens for replies on the third port.
    tSimProcess sim({"--udp-count", "2", "--udp-port", m_net.PortText(1), "--udp-bind", m_net.Address(1)});
    ASSERT_TRUE(sim.IsReady());
    const std::vector<std::string> udp{"--broadcast",     m_net.Address(1), "--udp-port",
                                       m_net.PortText(1), "--listen-port",  m_net.PortText(2)};
    auto search = udp;
    search.insert(search.begin(), {BinaryPath("kx7l-cli"), "udp-search", "--json"});
    // udp-search takes --port where plan and apply take --udp-port, so that single element is
    // renamed in place.
    search[std::find(search.begin(), search.end(), "--udp-port") - search.begin()] = "--port";
    const auto found = RunProcess(search);
    ASSERT_EQ(found.iExitCode, 0) << found.sErr;
    const auto modules = nlohmann::json::parse(found.sOut);
    ASSERT_EQ(modules.size(), 2u);
    // The file has no [search] table; each module is marked udp = true.
    std::string file = "[defaults]\nucModName = \"By packet\"\n";
    for (const auto& module : modules)
        file += "[[module]]\nmac = \"" + module["mac"].get<std::string>() + "\"\nudp = true\n";
    const std::string plant = m_folder.File("plant.toml", file);

    auto args = udp;
    args.insert(args.begin(), {"plan", plant});
    auto r = Cli(args);
    EXPECT_EQ(r.iExitCode, 3) << r.sOut << r.sErr;
    EXPECT_NE(r.sOut.find("2 to change (2 fields)"), std::string::npos) << r.sOut;

    args[0] = "apply";
    args.push_back("--yes");
    r = Cli(args);
    EXPECT_EQ(r.iExitCode, 0) << r.sOut << r.sErr;
    EXPECT_NE(r.sOut.find("apply: 2 written and verified"), std::string::npos) << r.sOut;
    EXPECT_EQ(Count(sim.Lines(200ms), R"("event":"udp-write")"), 2u);
    // --yes is dropped so the same arguments plan again, and this plan finds nothing left to
    // change.
    args.pop_back();
    args[0] = "plan";
    EXPECT_EQ(Cli(args).iExitCode, 0);
    const auto entries = nlohmann::json::parse(Journal({"--json"}).sOut);
    ASSERT_EQ(entries.size(), 2u);
    // Packet writes are journaled with the outcome "sent", not the "ok" that the TCP writes in the
    // first test record.
    EXPECT_EQ(entries[0]["channel"], "udp");
    EXPECT_EQ(entries[0]["outcome"], "sent");
}

TEST_F(FleetCommands, AuditListsWhatIsUnsafe)
{
    const std::string a = m_net.Address(10), b = m_net.Address(11);
    tSimProcess sim(SimArgs({"--tcp", a, "--tcp", b}));
    ASSERT_TRUE(sim.IsReady());
    // Web pages answer at a's address only.
    const int web = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(m_net.Port(1));
    ::inet_pton(AF_INET, a.c_str(), &at.sin_addr);
    ASSERT_EQ(::bind(web, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(web, 4), 0);

    auto r = Cli({"audit", "--segment", m_net.Segment(), "--web-port", m_net.PortText(1)});
    ::close(web);
    // Audit exits 1 when it reports findings.
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    EXPECT_NE(r.sOut.find("factory-credentials  " + SimMac(a) + "  " + a), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("factory-credentials  " + SimMac(b) + "  " + b), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("web-factory-credentials  " + SimMac(a) + "  " + a), std::string::npos) << r.sOut;
    EXPECT_EQ(r.sOut.find("web-factory-credentials  " + SimMac(b)), std::string::npos) << r.sOut;
    // The two virtual modules run different firmware versions.
    EXPECT_NE(r.sOut.find("firmware-differs"), std::string::npos) << r.sOut;

    // Without --web-port, at least the two factory-credentials findings remain, and the first one
    // listed is of that kind.
    r = Cli({"audit", "--segment", m_net.Segment(), "--json"});
    const auto findings = nlohmann::json::parse(r.sOut);
    EXPECT_GE(findings.size(), 2u);
    EXPECT_EQ(findings[0]["kind"], "factory-credentials");
}

} // namespace
} // namespace kx7l
