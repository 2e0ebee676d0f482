// What the bulk commands make of the entries they are given: an address listed twice in a row is
// reset once and the modules after it still are (exit 0 only when every module listed was
// handled), and an image path given empty is refused before anything is sent.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;

test::tProcessResult Cli(std::vector<std::string> args, const test::tTestNet& net)
{
    args.insert(args.begin(), test::BinaryPath("kx7l-cli"));
    args.insert(args.end(), {"--port", net.PortText(), "--user", "admin", "--password", "admin"});
    return test::RunProcess(args, 60s);
}

std::vector<nlohmann::json> Events(test::tSimProcess& sim, const std::string& kind)
{
    std::vector<nlohmann::json> found;
    for (const std::string& line : sim.Lines(300ms))
    {
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (!e.is_discarded() && e.value("event", "") == kind)
            found.push_back(e);
    }
    return found;
}

// The addresses of the events after the first `from` of them (the sim keeps every line it printed).
std::multiset<std::string> Addresses(const std::vector<nlohmann::json>& events, std::size_t from)
{
    std::multiset<std::string> addresses;
    for (std::size_t i = from; i < events.size(); ++i)
        addresses.insert(events[i]["address"].get<std::string>());
    return addresses;
}

TEST(CliBulkEntries, AnAddressListedTwiceIsResetOnceAndTheModulesAfterItStillAre)
{
    test::tTestNet net;
    const std::string a = net.Address(1), b = net.Address(2), c = net.Address(3);
    test::tSimProcess sim({"--port", net.PortText(), "--tcp", a, "--tcp", b, "--tcp", c, "--restart-ms", "100"});
    ASSERT_TRUE(sim.IsReady());
    const std::string skipLine = "与上一行IP相同，是同一模块，跳过！";

    // reset and the batch's reset, one module at a time and side by side.
    const std::vector<std::vector<std::string>> commands = {
        {"reset", "--ip", a, "--ip", a, "--ip", b, "--ip", b, "--ip", c, "--json"},
        {"reset", "--ip", a, "--ip", a, "--ip", b, "--ip", b, "--ip", c, "--json", "--jobs", "3"},
        {"batch", "--reset", "--ip", a, "--ip", a, "--ip", b, "--ip", b, "--ip", c, "--json"},
    };
    for (const auto& command : commands)
    {
        const std::size_t before = Events(sim, "restart").size(); // what earlier commands did
        const auto r = Cli(command, net);
        const std::string what = command[0] + (command.back() == "3" ? " --jobs 3" : "");
        EXPECT_EQ(r.iExitCode, 0) << what << "\n" << r.sErr;
        EXPECT_EQ(Addresses(Events(sim, "restart"), before), (std::multiset<std::string>{a, b, c})) << what;
        const auto results = nlohmann::json::parse(r.sOut, nullptr, false);
        ASSERT_TRUE(results.is_array() && results.size() == 5) << what << "\n" << r.sOut;
        for (std::size_t i = 0; i < results.size(); ++i)
        {
            EXPECT_EQ(results[i]["item"], i + 1) << what;
            EXPECT_EQ(results[i]["ok"], true) << what << " " << results[i];
            EXPECT_EQ(results[i].contains("skipped"), i == 1 || i == 3) << what << " " << results[i];
        }
        // One line names each skipped entry.
        EXPECT_NE(r.sErr.find("Item 2   IP: " + a), std::string::npos) << r.sErr;
        EXPECT_NE(r.sErr.find("Item 4   IP: " + b), std::string::npos) << r.sErr;
        std::size_t lines = 0;
        for (std::size_t at = r.sErr.find(skipLine); at != std::string::npos; at = r.sErr.find(skipLine, at + 1))
            ++lines;
        EXPECT_EQ(lines, 2u) << what << "\n" << r.sErr;
        std::this_thread::sleep_for(150ms); // the modules are back
    }

    // The table says it too, and a module that fails still fails the run.
    const auto human =
        Cli({"reset", "--ip", a, "--ip", a, "--ip", net.Address(9), "--retries", "0", "--connect-attempts", "1"}, net);
    EXPECT_EQ(human.iExitCode, 1) << human.sErr;
    EXPECT_NE(human.sOut.find("reset  item 2  " + a + "  skipped (the same module as the item before)"),
              std::string::npos)
        << human.sOut;
    EXPECT_NE(human.sOut.find("reset: 1 done, 1 failed, 1 skipped"), std::string::npos) << human.sOut;
}

TEST(CliBulkEntries, AnImagePathGivenEmptyIsRefusedBeforeAnythingIsSent)
{
    test::tTestNet net;
    test::tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(1)});
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder files("kx7l-bulk-entries");
    const std::string image = files.File("image.bin", 3000);
    const std::vector<std::vector<std::string>> commands = {
        {"batch", "--firmware", "", "--reset"},
        {"batch", "--web", "", "--factory-reset"},
        {"batch", "--firmware", image, "--web", ""},
        {"upload-firmware", ""},
        {"upload-web", ""},
    };
    for (auto command : commands)
    {
        command.insert(command.end(), {"--ip", net.Address(1), "--yes"});
        const auto r = Cli(command, net);
        EXPECT_EQ(r.iExitCode, 2) << command[0] << " " << command[1] << "\n" << r.sErr;
        EXPECT_NE(r.sErr.find("the path is empty"), std::string::npos) << r.sErr;
    }
    EXPECT_TRUE(Events(sim, "connection").empty()) << "nothing was sent";
}

} // namespace
} // namespace kx7l
