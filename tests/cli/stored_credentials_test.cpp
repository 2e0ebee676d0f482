// A user name or password from the settings file that the module could not take whole (longer than
// 14 bytes of its code page, a character the code page lacks, or empty) is refused by every command
// that takes the stored credentials, naming the setting, before anything is sent: never cut, never
// sent as an all-zero token.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;

// KX7L_SETTINGS_FILE pointing at `path` for the object's lifetime.
class tSettingsFileScope
{
public:
    explicit tSettingsFileScope(const std::string& path) { ::setenv("KX7L_SETTINGS_FILE", path.c_str(), 1); }
    ~tSettingsFileScope() { ::unsetenv("KX7L_SETTINGS_FILE"); }
    tSettingsFileScope(const tSettingsFileScope&) = delete;
    tSettingsFileScope& operator=(const tSettingsFileScope&) = delete;
};

// Every command that falls back to the stored credentials when --user or --password is left out.
std::vector<std::vector<std::string>> CommandsTakingStoredCredentials(const test::tTestNet& net,
                                                                      const std::string& image)
{
    const std::string ip = net.Address(1);
    return {
        {"search", "--range", net.Segment() + ".0/30"},
        {"search", "--range", net.Segment() + ".0/30", "--parallel", "4"},
        {"read", "--ip", ip},
        {"read", "--ip", ip, "--ip", ip, "--json"},
        {"write", "--ip", ip, "--set", "ucModName=x"},
        {"write", "--ip", ip, "--from-first"},
        {"upload-firmware", image, "--ip", ip},
        {"upload-web", image, "--ip", ip},
        {"factory-reset", "--ip", ip},
        {"reset", "--ip", ip},
        {"batch", "--reset", "--firmware", image, "--ip", ip},
    };
}

TEST(CliStoredCredentials, OnesTheModuleCouldNotTakeAreRefusedByEveryCommandBeforeAnythingIsSent)
{
    test::tTestNet net;
    test::tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(1)});
    ASSERT_TRUE(sim.IsReady());
    test::tTempFolder files("kx7l-stored-credentials");
    const std::string image = files.File("image.bin", 1000);

    struct tCase
    {
        const char* name;
        std::string settings; // the [Module] group
        const char* key;      // the setting the message must name
    };
    const tCase cases[] = {
        {"20-byte password", "UserName=admin\nPassword=" + std::string(20, 'p') + "\n", "Module/Password"},
        {"31-byte password", "UserName=admin\nPassword=" + std::string(31, 'p') + "\n", "Module/Password"},
        {"empty password", "UserName=admin\nPassword=\n", "Module/Password"},
        {"15-byte user name", "UserName=" + std::string(15, 'u') + "\nPassword=admin\n", "Module/UserName"},
        {"8 Chinese characters", "UserName=admin\nPassword=中文中文中文中文\n", "Module/Password"},
        {"a character GBK lacks", "UserName=admin\xF0\x9F\x94\x91\nPassword=admin\n", "Module/UserName"},
        {"empty user name", "UserName=\nPassword=admin\n", "Module/UserName"},
    };
    for (const tCase& c : cases)
    {
        const std::string path = files.File(std::string("settings-") + c.name + ".ini", "[Module]\n" + c.settings);
        const tSettingsFileScope scope(path);
        for (auto args : CommandsTakingStoredCredentials(net, image))
        {
            const std::string what = std::string(c.name) + ": " + args[0] + " " + args[1] + " " + args.back();
            const bool bulk = args[0] != "search" && args[0] != "read" && args[0] != "write";
            args.insert(args.begin(), test::BinaryPath("kx7l-cli"));
            args.insert(args.end(), {"--port", net.PortText()});
            if (bulk)
                args.push_back("--yes");
            const auto r = test::RunProcess(args, 20s);
            EXPECT_EQ(r.iExitCode, 2) << what << "\n" << r.sErr;
            EXPECT_NE(r.sErr.find(std::string("the stored setting ") + c.key + " cannot be sent"), std::string::npos)
                << what << "\n"
                << r.sErr;
            EXPECT_NE(r.sErr.find(path), std::string::npos) << what << "\n" << r.sErr;
        }
    }
    for (const std::string& line : sim.Lines(300ms))
        EXPECT_EQ(line.find("\"event\":\"connection\""), std::string::npos) << "sent although refused: " << line;

    // Credentials that fit, stored, are taken as they are (the module holds the factory ones), and
    // an option given wins over a stored value that does not fit.
    const std::string good = files.File("good.ini", "[Module]\nUserName=admin\nPassword=admin\n");
    {
        const tSettingsFileScope scope(good);
        const auto r = test::RunProcess(
            {test::BinaryPath("kx7l-cli"), "read", "--ip", net.Address(1), "--port", net.PortText()}, 20s);
        EXPECT_EQ(r.iExitCode, 0) << r.sErr;
    }
    const std::string longOne = files.File("long.ini", "[Module]\nUserName=admin\nPassword=" + std::string(20, 'p'));
    const tSettingsFileScope scope(longOne);
    const auto r = test::RunProcess(
        {test::BinaryPath("kx7l-cli"), "read", "--ip", net.Address(1), "--port", net.PortText(), "--password", "admin"},
        20s);
    EXPECT_EQ(r.iExitCode, 0) << r.sErr;
}

} // namespace
} // namespace kx7l
