// The module credentials stay out of the process list and out of what kx7l-cli prints; the
// settings file gives them back whole and a settings path that is no file is refused at once.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"

#include "tcp/tcp_frames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::BinaryPath;
using test::RunProcess;
using test::tSimProcess;
using test::tTempFolder;

constexpr const char kUser[] = "fieldtech";
constexpr const char kPassword[] = "Kx-7l,520!";

std::vector<std::string> CliArgs(std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return args;
}

// kx7l-cli with `input` on its standard input (a file, as a pipe in a script would be).
test::tProcessResult CliWithInput(const std::string& input, std::vector<std::string> args)
{
    tTempFolder tree;
    tree.File("stdin", input);
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$STDIN_FILE\""};
    for (const auto& a : CliArgs(args))
        argv.push_back(a);
    setenv("STDIN_FILE", tree.Path("stdin").c_str(), 1);
    const auto r = RunProcess(argv);
    unsetenv("STDIN_FILE");
    return r;
}

// A module holding kUser / kPassword on the test's own address and port.
class tCliSecretsTest : public ::testing::Test
{
protected:
    void StartModule(int octet)
    {
        m_ip = m_net.Address(octet);
        m_tree.File("pw", std::string(kPassword) + "\n");
        m_sim = std::make_unique<tSimProcess>(std::vector<std::string>{
            "--tcp", m_ip, "--port", m_net.PortText(), "--user", kUser, "--password-file", m_tree.Path("pw")});
        ASSERT_TRUE(m_sim->IsReady());
    }
    std::vector<std::string> Read(std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"read", "--ip", m_ip, "--port", m_net.PortText(), "--user", kUser};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    test::tTestNet m_net;
    std::string m_ip;
    tTempFolder m_tree;
    std::unique_ptr<tSimProcess> m_sim;
};

TEST_F(tCliSecretsTest, ThePasswordComesFromStdinOrAFileAndNeverStandsInTheArguments)
{
    ASSERT_NO_FATAL_FAILURE(StartModule(46));
    const auto piped = CliWithInput(std::string(kPassword) + "\n", Read({"--password", "-", "--json"}));
    ASSERT_EQ(piped.iExitCode, 0) << piped.sErr;
    EXPECT_EQ(nlohmann::json::parse(piped.sOut)["ip"], m_ip);

    const auto filed = RunProcess(CliArgs(Read({"--password-file", m_tree.Path("pw")})));
    EXPECT_EQ(filed.iExitCode, 0) << filed.sErr;

    // A wrong one from the file is the module's refusal, not a fall-back to another password.
    m_tree.File("wrong", "not-it\n");
    const auto wrong = RunProcess(CliArgs(Read({"--password-file", m_tree.Path("wrong")})));
    EXPECT_EQ(wrong.iExitCode, 1);
    EXPECT_NE(wrong.sErr.find("用户名或密码错误"), std::string::npos) << wrong.sErr;

    // Both at once, a file that cannot be read, an empty line: refused before any traffic.
    m_tree.File("empty", "\n");
    for (const auto& more : std::vector<std::vector<std::string>>{
             {"--password", kPassword, "--password-file", m_tree.Path("pw")},
             {"--password-file", m_tree.Path("missing")},
             {"--password-file", m_tree.Root()},
             {"--password-file", m_tree.Path("empty")},
         })
    {
        const auto r = RunProcess(CliArgs(Read(more)));
        EXPECT_EQ(r.iExitCode, 2) << more.back();
        EXPECT_FALSE(r.sErr.empty());
    }
}

TEST_F(tCliSecretsTest, OnATerminalThePasswordIsAskedForAndNotEchoed)
{
    ASSERT_NO_FATAL_FAILURE(StartModule(47));
    const auto args = CliArgs(Read({"--password", "-", "--json"}));
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string seen;
    bool typed = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // the child has gone
        seen.append(buffer, static_cast<std::size_t>(n));
        if (!typed && seen.find("Module password: ") != std::string::npos)
        {
            const std::string line = std::string(kPassword) + "\n";
            ASSERT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            typed = true;
        }
    }
    // A child still waiting for its line a while after the deadline fails the test instead of
    // hanging it.
    int status = 0;
    const auto reapBy = std::chrono::steady_clock::now() + 5s;
    while (waitpid(pid, &status, WNOHANG) != pid)
    {
        if (std::chrono::steady_clock::now() > reapBy)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        poll(nullptr, 0, 10);
    }
    close(master);
    EXPECT_TRUE(typed) << seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_NE(seen.find("\"ip\": \"" + m_ip + "\""), std::string::npos) << seen;
    EXPECT_EQ(seen.find(kPassword), std::string::npos) << seen;
}

TEST_F(tCliSecretsTest, ReadJsonShowsNoCredentialBytesUnlessAskedAndNothingShowsTheToken)
{
    ASSERT_NO_FATAL_FAILURE(StartModule(48));
    const std::string token = AuthTokenText(kUser, kPassword);
    const auto r = RunProcess(CliArgs(Read({"--password-file", m_tree.Path("pw"), "--json"})));
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const std::string hex = nlohmann::json::parse(r.sOut)["record"];
    ASSERT_EQ(hex.size(), 1024U);
    EXPECT_EQ(hex.substr(2 * 428, 2 * 52), std::string(2 * 52, '0'));
    EXPECT_NE(hex.substr(0, 2 * 428), std::string(2 * 428, '0')); // the rest is the module's
    for (const std::string& output : {r.sOut, r.sErr})
    {
        EXPECT_EQ(output.find(token), std::string::npos);
        EXPECT_EQ(output.find(kPassword), std::string::npos);
    }

    // Asked for, the field is there as the module holds it: base64 of user:password.
    const auto all = RunProcess(CliArgs(Read({"--password-file", m_tree.Path("pw"), "--json", "--include-secrets"})));
    ASSERT_EQ(all.iExitCode, 0) << all.sErr;
    const std::string full = nlohmann::json::parse(all.sOut)["record"];
    std::string tokenHex;
    char cell[3];
    for (const char c : token)
    {
        std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(c));
        tokenHex += cell;
    }
    EXPECT_EQ(full.substr(2 * 428, tokenHex.size()), tokenHex);

    // A failing exchange logs the device error, never the token it sent.
    const auto refused = RunProcess(CliArgs(Read({"--password", "wrong-one"})));
    EXPECT_EQ(refused.iExitCode, 1);
    EXPECT_EQ(refused.sErr.find(AuthTokenText(kUser, "wrong-one")), std::string::npos) << refused.sErr;
}

TEST_F(tCliSecretsTest, APasswordWithACommaInTheSettingsFileReadsBackWhole)
{
    ASSERT_NO_FATAL_FAILURE(StartModule(50));
    // Written by hand, as a user would: unquoted.
    m_tree.File("settings.ini", std::string("[Module]\nUserName=") + kUser + "\nPassword=" + kPassword + "\n");
    setenv("KX7L_SETTINGS_FILE", m_tree.Path("settings.ini").c_str(), 1);
    const auto r = RunProcess(CliArgs({"read", "--ip", m_ip, "--port", m_net.PortText()}));
    unsetenv("KX7L_SETTINGS_FILE");
    EXPECT_EQ(r.iExitCode, 0) << r.sErr;
}

TEST(CliSettingsPath, AFifoOrAFolderIsRefusedWithinASecond)
{
    test::tTestNet net;
    tTempFolder tree;
    ASSERT_EQ(mkfifo(tree.Path("fifo.ini").c_str(), 0600), 0);
    tree.File("folder.ini/x", "");
    for (const char* name : {"fifo.ini", "folder.ini"})
    {
        setenv("KX7L_SETTINGS_FILE", tree.Path(name).c_str(), 1);
        const auto started = std::chrono::steady_clock::now();
        // No credentials given: they would come from the settings file. Nobody listens on .49.
        const auto r = RunProcess(CliArgs({"read", "--ip", net.Address(49), "--port", net.PortText()}), 5s);
        unsetenv("KX7L_SETTINGS_FILE");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << name;
        EXPECT_EQ(r.iExitCode, 2) << name;
        EXPECT_NE(r.sErr.find("设置文件"), std::string::npos) << r.sErr;
        EXPECT_NE(r.sErr.find(tree.Path(name)), std::string::npos) << r.sErr;
    }
}

} // namespace
} // namespace kx7l
