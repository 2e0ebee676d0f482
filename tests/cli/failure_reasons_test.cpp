// A module that failed says why: the reason the channel knows (refused, timed out, closed by the
// module, wrong credentials, a short reply) on stderr after the module's line and as "error" in
// --json, for every command that names failed modules; a file that cannot be read is named with
// the system's reason; and a search in which every probe timed out says the waits may be too short.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;

test::tProcessResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), test::BinaryPath("kx7l-cli"));
    return test::RunProcess(args, 60s);
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(CliFailureReasons, EachFailedModuleSaysWhyInEveryCommand)
{
    test::tTestNet net;
    test::tTempFolder files("kx7l-failure-reasons");
    // One module per way of failing; host 9 has nobody listening.
    struct tWay
    {
        int iHost;
        const char* pFault;             // nullptr: none
        std::string sError;             // the reason, as --json's "error" holds it
        std::string sLine;              // the same on stderr
        std::vector<std::string> extra; // options of the case
    };
    const std::string refused = "the connection was refused";
    const std::string closed = "the module closed the connection before its reply was complete";
    const std::string wrong = "the module answered with status 1 (user name or password refused)";
    const std::string shortReply = "the reply was too short for the command";
    const std::vector<tWay> ways = {
        {9, nullptr, refused, "no connection to " + net.Address(9) + ":" + net.PortText() + ": " + refused, {}},
        {2, "late:400", "no complete reply within ", "no complete reply within ", {"--reply-timeout", "40"}},
        {3, "close", closed, closed, {}},
        {4, nullptr, wrong, wrong, {"--password", "wrong"}},
        {5, "length:6", shortReply, shortReply, {}},
    };
    // A module that is reset comes back at once, so the next command meets it as the case says.
    std::vector<std::string> simArgs = {"--port", net.PortText(), "--restart-ms", "0"};
    for (const tWay& way : ways)
    {
        if (way.iHost == 9)
            continue;
        simArgs.insert(simArgs.end(), {"--tcp", net.Address(way.iHost)});
        if (way.pFault)
            simArgs.insert(simArgs.end(), {"--fault", net.Address(way.iHost) + "=" + way.pFault});
    }
    test::tSimProcess sim(simArgs);
    ASSERT_TRUE(sim.IsReady());
    const std::string web = files.File("web.bin", 3000);

    for (const tWay& way : ways)
    {
        const std::string ip = net.Address(way.iHost);
        std::vector<std::string> common = {"--port", net.PortText(), "--user", "admin"};
        if (way.extra.empty() || way.extra[0] != "--password")
            common.insert(common.end(), {"--password", "admin"});
        common.insert(common.end(), way.extra.begin(), way.extra.end());
        const std::vector<std::string> bulk = {"--retries", "0", "--connect-attempts", "1"};
        struct tCommand
        {
            std::vector<std::string> args;
            const char* pModuleLine; // what names the module before its reason ("" for JSON)
        };
        const std::vector<tCommand> commands = {
            {With(With({"reset", "--ip", ip}, bulk), common), "FAILED"},
            {With(With({"upload-web", web, "--ip", ip}, bulk), common), "FAILED"},
            {With(With({"factory-reset", "--ip", ip, "--json"}, bulk), common), ""},
            {With(With({"batch", "--reset", "--ip", ip, "--json"}, bulk), common), ""},
            {With({"read", "--ip", ip, "--json"}, common), ""},
            {With({"read", "--ip", ip, "--ip", net.Address(6), "--json"}, common), ""},
            {With({"write", "--ip", ip, "--from-first", "--set", "ucModName=x"}, common), ""},
        };
        for (const tCommand& command : commands)
        {
            const std::string what = std::string(way.pFault ? way.pFault : "none") + ": " + command.args[0];
            const auto r = Cli(command.args);
            EXPECT_NE(r.iExitCode, 0) << what;
            EXPECT_NE(r.sErr.find(way.sLine), std::string::npos) << what << "\n" << r.sErr;
            if (*command.pModuleLine != '\0')
            {
                EXPECT_NE(r.sOut.find(ip + "  " + command.pModuleLine), std::string::npos) << what << "\n" << r.sOut;
            }
            if (std::find(command.args.begin(), command.args.end(), "--json") == command.args.end())
                continue;
            const auto json = nlohmann::json::parse(r.sOut, nullptr, false);
            ASSERT_FALSE(json.is_discarded()) << what << "\n" << r.sOut;
            const auto failed = json.is_array() ? json[0] : json;
            EXPECT_EQ(failed["ip"], ip) << what;
            EXPECT_EQ(failed.value("error", "").rfind(way.sError, 0), 0u) << what << "\n" << r.sOut;
        }
    }
}

TEST(CliFailureReasons, AWriteNamesTheReasonAfterTheModulesLine)
{
    test::tTestNet net;
    test::tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(1), "--fault", net.Address(1) + "=status:5"});
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder files("kx7l-failure-reasons");
    // The record comes from a file, so the one exchange with the module is the write itself.
    const std::string record = files.Path("record.dat");
    {
        test::tSimProcess good({"--port", net.PortText(1), "--tcp", net.Address(2)});
        ASSERT_TRUE(good.IsReady());
        ASSERT_EQ(Cli({"read", "--ip", net.Address(2), "--port", net.PortText(1), "--user", "admin", "--password",
                       "admin", "--save", record})
                      .iExitCode,
                  0);
    }
    const auto r = Cli({"write", "--ip", net.Address(1), "--from", record, "--verify", "--port", net.PortText(),
                        "--user", "admin", "--password", "admin"});
    EXPECT_EQ(r.iExitCode, 1) << r.sErr;
    const std::size_t line = r.sErr.find(net.Address(1) + "            修改模块参数失败！");
    const std::size_t reason =
        r.sErr.find("kx7l-cli: " + net.Address(1) + ":" + net.PortText() + ": the module answered with status 5");
    ASSERT_NE(line, std::string::npos) << r.sErr;
    ASSERT_NE(reason, std::string::npos) << r.sErr;
    EXPECT_LT(line, reason) << r.sErr;
}

TEST(CliFailureReasons, AFileThatCannotBeReadIsNamedWithTheSystemsReason)
{
    test::tTestNet net;
    test::tTempFolder files("kx7l-failure-reasons");
    files.File("folder.bin/inside", 1);
    const std::string missing = files.Path("missing.bin");
    const std::string folder = files.Path("folder.bin");
    const std::string file = files.File("plain.txt", 10);
    struct tCase
    {
        std::vector<std::string> args;
        int iExit;
        std::string line; // what stderr must hold
    };
    const std::vector<std::string> module = {"--ip", net.Address(1), "--port", net.PortText(), "--yes"};
    const std::vector<tCase> cases = {
        {With({"upload-firmware", missing}, module), 2, missing + ": No such file or directory"},
        {With({"upload-web", folder}, module), 2, folder + ": is a folder, not a regular file"},
        {With({"batch", "--reset", "--web", missing}, module), 2, missing + ": No such file or directory"},
        {{"reset", "--ip-file", missing, "--port", net.PortText()},
         2,
         missing + ": cannot be read (No such file or directory)"},
        {{"read", "--ip-file", folder, "--port", net.PortText()}, 2, folder + ": cannot be read (Is a directory)"},
        {{"webimage", missing, files.Path("out.bin")}, 1, missing + ": No such file or directory"},
        {{"webimage", file, files.Path("out.bin")}, 1, file + ": it is not a folder"},
        {{"show", missing}, 2, missing + ": cannot read it (No such file or directory)"},
    };
    for (const tCase& c : cases)
    {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.iExitCode, c.iExit) << c.args[0] << "\n" << r.sErr;
        EXPECT_NE(r.sErr.find(c.line), std::string::npos) << c.args[0] << "\n" << r.sErr;
    }
    // The uploads still give the tool's own message first.
    EXPECT_NE(Cli(cases[0].args).sErr.find("文件打开失败！"), std::string::npos);
}

TEST(CliFailureReasons, ASearchWhoseEveryProbeTimedOutSaysTheWaitsMayBeTooShort)
{
    test::tTestNet net;
    // Every address of the block answers, but later than the reply wait: a slow link.
    std::vector<std::string> simArgs = {"--port", net.PortText()};
    for (int host = 0; host < 4; ++host)
    {
        const std::string ip = net.Segment() + "." + std::to_string(host);
        simArgs.insert(simArgs.end(), {"--tcp", ip, "--fault", ip + "=late:300"});
    }
    test::tSimProcess sim(simArgs);
    ASSERT_TRUE(sim.IsReady());
    const std::string hint = "every address timed out (connect 50 ms, reply 20 ms)";
    for (const char* parallel : {"0", "4"})
    {
        std::vector<std::string> args = {
            "search",     "--range", net.Segment() + ".0/30", "--port", net.PortText(), "--user", "admin",
            "--password", "admin",   "--reply-timeout",       "20"};
        if (std::string(parallel) != "0")
            args.insert(args.end(), {"--parallel", parallel});
        const auto r = Cli(args);
        EXPECT_EQ(r.iExitCode, 1) << r.sErr; // they answered, but could not be read
        EXPECT_NE(r.sErr.find(hint), std::string::npos) << parallel << "\n" << r.sErr;
        EXPECT_NE(r.sErr.find("--connect-timeout"), std::string::npos) << r.sErr;
        EXPECT_NE(r.sErr.find("--reply-timeout"), std::string::npos) << r.sErr;
        EXPECT_NE(r.sErr.find("kx7l-cli: " + net.Segment() + ".2: no complete reply within 22 ms"), std::string::npos)
            << r.sErr;
    }

    // With longer waits the same modules are found, and nothing hints at the waits.
    const auto found = Cli({"search", "--range", net.Segment() + ".0/30", "--port", net.PortText(), "--user", "admin",
                            "--password", "admin", "--reply-timeout", "700", "--json"});
    EXPECT_EQ(found.iExitCode, 0) << found.sErr;
    EXPECT_EQ(nlohmann::json::parse(found.sOut).size(), 4u);
    EXPECT_EQ(found.sErr.find("every address timed out"), std::string::npos) << found.sErr;

    // Nobody there at all (the connections are refused at once on loopback): no hint either.
    const auto empty = Cli({"search", "--range", net.Segment() + ".0/30", "--port", net.PortText(1), "--user", "admin",
                            "--password", "admin"});
    EXPECT_EQ(empty.iExitCode, 0) << empty.sErr;
    EXPECT_EQ(empty.sErr.find("every address timed out"), std::string::npos) << empty.sErr;
}

} // namespace
} // namespace kx7l
