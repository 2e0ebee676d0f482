/*
 * Checks the inventory reader. ParseInventory turns TOML text into a tInventory of search
 * segments, ranges and modules, or refuses it with tInventoryProblem entries that each carry a
 * text line and a reason. SettingsFor merges the defaults table with one module's own keys.
 * ApplyInventorySettings writes that merged set into a tConfigParameters record, and
 * WantedStaticAddress reads the module's wanted address from the same set. LoadInventoryFile first
 * checks the file itself and only then parses it, while ParseMacAddress is tested on its own.
 */
#include "fleet/inventory.h"

#include "model/factory_parameters.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kx7l {
namespace {

using test::tTempFolder;

// The plant these tests describe: values of files that are parsed, never contacted.
const std::string kPlant = "127.31"; // test-net: allowed (values of a parsed file)

const std::string kGoodFile = R"(# a plant
[search]
segments = [")" + kPlant + R"(.1", ")" +
                              kPlant + R"(.2"]
ranges = [")" + kPlant + R"(.0.0/22"]

[defaults]
"sPort[0].ulBaudRate" = 9600
"sPort[1]".ucParity = "Even"
ucModName = "Line A"
ucFlags = "静态IP"

[[module]]
mac = "02-4B-37-4C-00-0A"
ulStaticIP = ")" + kPlant + R"(.1.10"

[[module]]
mac = "02:4b:37:4c:00:0b"
ulStaticIP = ")" + kPlant + R"(.2.11"
ucModName = "Line B"
keep = ["sPort[0].ulBaudRate"]
segments = [")" + kPlant + R"(.9"]
"sPort[0].ucDNS_Flag" = true
udp = true
adapter = "lo"
)";

TEST(Inventory, AFileGivesItsDefaultsModulesAndSearch)
{
    const tInventoryLoad load = ParseInventory(kGoodFile);
    // When parsing fails, the first problem is printed so that its reason shows in the test log.
    ASSERT_TRUE(load.inventory) << (load.problems.empty() ? "" : InventoryProblemText(load.problems.front()));
    const tInventory& inventory = *load.inventory;
    EXPECT_EQ(inventory.segments, (std::vector<std::string>{kPlant + ".1", kPlant + ".2"}));
    EXPECT_EQ(inventory.ranges, (std::vector<std::string>{kPlant + ".0.0/22"}));
    ASSERT_EQ(inventory.modules.size(), 2u);
    EXPECT_EQ(inventory.modules[1].mac, (tMacAddress{0x02, 0x4B, 0x37, 0x4C, 0x00, 0x0B}));
    // iLine is the line of the module's mac key (13), not of its [[module]] header (12).
    // Duplicate-MAC problems below are reported on the same kind of line.
    EXPECT_EQ(inventory.modules[0].iLine, 13);
    EXPECT_EQ(inventory.modules[1].segments, (std::vector<std::string>{kPlant + ".9"}));
    // A module that omits udp gets false.
    EXPECT_FALSE(inventory.modules[0].bUdp);
    EXPECT_TRUE(inventory.modules[1].bUdp);
    EXPECT_EQ(inventory.modules[1].sAdapter, "lo");

    // Module 1 keeps its own baud rate, takes the default parity, and its own name wins.
    tConfigParameters record = g_sParametersFactory;
    // An empty string means every setting applied. The record starts as the factory copy, so a
    // field left alone can be compared with it.
    ASSERT_EQ(ApplyInventorySettings(record, SettingsFor(inventory, inventory.modules[1])), "");
    // Module 1's keep names sPort[0].ulBaudRate, so the default 9600 is skipped and the factory
    // baud rate stays.
    EXPECT_EQ(record.sPort[0].ulBaudRate.Get(), g_sParametersFactory.sPort[0].ulBaudRate.Get());
    // The default parity text "Even" is stored as code 3.
    EXPECT_EQ(record.sPort[1].ucParity, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.ucModName), "Line B");
    EXPECT_EQ(record.sPort[0].ucDNS_Flag, 1);
    EXPECT_EQ(*WantedStaticAddress(SettingsFor(inventory, inventory.modules[1])), 0x7F1F020Bu); // test-net: allowed

    // The record is reset so that module 1's settings cannot leak into module 0's checks.
    record = g_sParametersFactory;
    ASSERT_EQ(ApplyInventorySettings(record, SettingsFor(inventory, inventory.modules[0])), "");
    EXPECT_EQ(record.sPort[0].ulBaudRate.Get(), 9600u);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.ucModName), "Line A");
    // The flag's text name given in [defaults] maps to the STATIC_IP value.
    EXPECT_EQ(record.ucFlags, STATIC_IP);
}

TEST(Inventory, EveryFaultIsRefusedWithItsLineAndReason)
{
    // One malformed input. what names the case, line is the text line the expected problem must
    // carry, and says is a fragment its text must contain.
    struct Case
    {
        const char* what;
        std::string text;
        int line;
        const char* says;
    };
    const std::string module = "[[module]]\nmac = \"02-4B-37-4C-00-0A\"\n";
    const std::string ip = kPlant + ".1.1", segment = kPlant + ".1";
    // Conflicts between modules are reported on the later module's mac line and name the earlier
    // one. For the shared default address the lines run [defaults], ulStaticIP, [[module]], mac,
    // [[module]], mac, so the problem sits on 6 and names 4. The binary case keeps 30 bytes: 11
    // for the header, 16 for the name line, then 0x01, 0x02 and a NUL. The explicit length keeps
    // that NUL, which a C string would drop.
    const std::vector<Case> cases{
        {"cut off in a string", "[defaults]\nucModName = \"Line", 2, "column"},
        {"cut off in a table header", "[defaults]\n[[modu", 2, "column"},
        {"an unknown field", module + "ulStaticIPX = \"1.2.3.4\"\n", 3, "unknown field ulStaticIPX"},
        {"an unknown port field", "[defaults]\n\"sPort[2].ulBaudRate\" = 9600\n", 2, "unknown field sPort[2]"},
        {"a list for a number", "[defaults]\n\"sPort[0].ulBaudRate\" = [9600]\n", 2, "not a list"},
        {"a fraction", "[defaults]\n\"sPort[0].usTelnetTimeout\" = 1.5\n", 2, "not a fraction"},
        {"true for a number", "[defaults]\n\"sPort[0].usTelnetTimeout\" = true\n", 2, "not true or false"},
        {"a date", "[defaults]\nucModName = 2024-01-01\n", 2, "not a date"},
        {"a baud rate no list has", "[defaults]\n\"sPort[0].ulBaudRate\" = 1234\n", 2, "expected one of"},
        {"a port number too large", "[defaults]\n\"sPort[0].usTelnetLocalPort\" = 65536\n", 2, "0-65535"},
        {"a negative number", "[defaults]\n\"sPort[0].usTelnetTimeout\" = -1\n", 2, "0-65535"},
        {"a name too long", "[defaults]\nucModName = \"" + std::string(40, 'x') + "\"\n", 2, "at most 39 bytes"},
        {"an address out of range", module + "ulStaticIP = \"300.1.1.1\"\n", 3, "A.B.C.D"},
        {"an address as a number", module + "ulStaticIP = 12345\n", 3, "A.B.C.D"},
        {"a field given twice", "[defaults]\n\"sPort[0].ulBaudRate\" = 9600\n\"sPort[0]\".ulBaudRate = 4800\n", 3,
         "given twice"},
        {"a module without mac", "[[module]]\nulStaticIP = \"" + ip + "\"\n", 1, "without mac"},
        {"a bad mac", "[[module]]\nmac = \"02-4B-37-4C-00\"\n", 2, "expected a MAC"},
        {"one MAC twice", module + "\n" + module, 5, "listed twice (first on line 2)"},
        {"one wanted address twice",
         module + "ulStaticIP = \"" + ip + "\"\n[[module]]\nmac = \"02-4B-37-4C-00-0B\"\nulStaticIP = \"" + ip + "\"\n",
         5, "wanted by two modules (the other on line 2)"},
        {"a default address for two",
         "[defaults]\nulStaticIP = \"" + ip + "\"\n" + module + "[[module]]\nmac = \"02-4B-37-4C-00-0B\"\n", 6,
         "wanted by two modules (the other on line 4)"},
        {"a password in the module", module + "password = \"secret\"\n", 3, "credentials do not belong"},
        {"the credential field", module + "ucUserPassword = \"YWTjpR44URSnuQ5=\"\n", 3, "credentials do not belong"},
        {"a user at the top", "user = \"admin\"\n", 1, "credentials do not belong"},
        {"a password among the defaults", "[defaults]\nmodule_password = \"x\"\n", 2, "credentials do not belong"},
        {"a bracketed key unquoted", "[defaults]\nsPort[0].ulBaudRate = 9600\n", 2, "a key with brackets is quoted"},
        {"an unknown table", "[modules]\nmac = \"x\"\n", 1, "unknown key modules"},
        {"a bad segment", "[search]\nsegments = [\"" + kPlant + "\"]\n", 2, "segment A.B.C"},
        {"a segment that is no list", "[search]\nsegments = \"" + segment + "\"\n", 2, "expected a list"},
        {"a block too wide", "[search]\nranges = [\"10.0.0.0/8\"]\n", 2, "NN 16 to 30"},
        {"udp that is no flag", module + "udp = \"yes\"\n", 3, "udp: expected true or false"},
        {"an adapter without udp", module + "adapter = \"eth1\"\n", 2, "only a module found by UDP"},
        {"an adapter that is a path", module + "udp = true\nadapter = \"../eth1\"\n", 4, "name of a network adapter"},
        {"keep of an unknown field", module + "keep = [\"nothing\"]\n", 3, "keep: unknown field nothing"},
        {"keep and set together", module + "keep = [\"ucModName\"]\nucModName = \"x\"\n", 2, "also set"},
        {"binary junk", std::string("[defaults]\nucModName = \"a\"\n\x01\x02\0\xff\xfe", 30), 3, "NUL byte"},
        {"text that is not UTF-8", "[defaults]\nucModName = \"\xff\xfe\"\n", 2, "column"},
    };
    for (const Case& c : cases)
    {
        const tInventoryLoad load = ParseInventory(c.text);
        EXPECT_FALSE(load.inventory) << c.what;
        ASSERT_FALSE(load.problems.empty()) << c.what;
        // Other problems may be reported as well. The case passes as long as one problem matches
        // both the line and the fragment.
        const bool found = std::any_of(load.problems.begin(), load.problems.end(), [&](const tInventoryProblem& p) {
            return p.iLine == c.line && p.sText.find(c.says) != std::string::npos;
        });
        // Every problem is gathered so that all of them print if the match fails.
        std::string all;
        for (const auto& p : load.problems)
            all += InventoryProblemText(p) + "\n";
        EXPECT_TRUE(found) << c.what << ":\n" << all;
    }
}

TEST(Inventory, ACredentialIsRefusedWithoutItsValueInTheMessage)
{
    // The key is spelt with a capital P and still refuses the load. No problem text may echo its
    // value.
    const tInventoryLoad load =
        ParseInventory("[[module]]\nmac = \"02-4B-37-4C-00-0A\"\nPassword = \"TopSecret-99\"\n");
    ASSERT_FALSE(load.inventory);
    for (const tInventoryProblem& problem : load.problems)
        EXPECT_EQ(problem.sText.find("TopSecret-99"), std::string::npos) << problem.sText;
}

TEST(Inventory, OnlyARegularFileOfSensibleSizeIsRead)
{
    tTempFolder folder("kx7l-inventory");
    const std::string fifo = folder.Path("fifo.toml");
    // A plain read of a FIFO with no writer would block. The two-second bound below shows it is
    // refused without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = folder.Path("big.toml");
    {
        // 100 MB, sparse: refused by its size before a byte is read.
        folder.File("big.toml", "[defaults]\n");
        // The file is grown to 100 MiB (104857600 bytes) without writing its contents, so it is
        // cheap to create. The size check must fire before any reading.
        std::filesystem::resize_file(big, 100u * 1024 * 1024);
    }
    const struct
    {
        std::string path;
        const char* says;
    } cases[] = {
        {fifo, "is a FIFO"},
        {folder.Root(), "is a folder"},
        {big, "104857600 bytes; an inventory file holds at most"},
        {folder.Path("missing.toml"), "No such file"},
    };
    for (const auto& c : cases)
    {
        const auto started = std::chrono::steady_clock::now();
        const tInventoryLoad load = LoadInventoryFile(c.path);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.path;
        ASSERT_FALSE(load.inventory) << c.path;
        // Each refused path yields exactly one problem.
        ASSERT_EQ(load.problems.size(), 1u) << c.path;
        EXPECT_NE(load.problems[0].sText.find(c.says), std::string::npos) << load.problems[0].sText;
    }
    const std::string good = folder.File("good.toml", kGoodFile);
    // A regular file with valid contents still loads, so the checks above do not refuse every
    // file.
    EXPECT_TRUE(LoadInventoryFile(good).inventory);
}

TEST(Inventory, MacAddressesInEitherFormAndNothingElse)
{
    // Either separator and either letter case give the same six bytes.
    EXPECT_EQ(*ParseMacAddress("02-4b-37-4C-00-FF"), (tMacAddress{2, 0x4B, 0x37, 0x4C, 0, 0xFF}));
    EXPECT_EQ(*ParseMacAddress("02:4B:37:4C:00:ff"), (tMacAddress{2, 0x4B, 0x37, 0x4C, 0, 0xFF}));
    // Refused inputs: empty, only five groups, a non-hex digit, mixed separators, no separators,
    // and a trailing separator.
    for (const char* bad :
         {"", "02-4B-37-4C-00", "02-4B-37-4C-00-0G", "02-4B:37-4C-00-0A", "024B374C000A0B0C0D", "02-4B-37-4C-00-0A-"})
        EXPECT_FALSE(ParseMacAddress(bad)) << bad;
}

} // namespace
} // namespace kx7l
