#include "common/dotted_address.h"
#include "fleet/fleet_audit.h"
#include "fleet/fleet_plan.h"
#include "fleet/inventory_writer.h"

#include "editors/text_rules.h"
#include "model/factory_parameters.h"
#include "model/parameter_texts.h"
#include "model/record_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kx7l {
namespace {

// The plant of these tests: addresses held in records and files that are planned and audited, never
// contacted.
constexpr std::uint32_t kPlant = 0x7F280000; // test-net: allowed (values only)
const std::string kPlantText = "127.40";     // test-net: allowed (values only)

// A found module numbered `n`: its own MAC and address <plant>.<n / 100>.<n % 100 + 10>, a static
// record at that address, the factory settings otherwise.
tFoundModule Module(int n, std::uint16_t firmware = 102)
{
    tFoundModule found;
    const tMacAddress mac{0x02, 0x4B, 0x37, 0x4C, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    std::copy(mac.begin(), mac.end(), found.sInfo.ucMAC);
    found.sInfo.usFirmwareVersion.Set(firmware);
    found.sInfo.sParameters = g_sParametersFactory;
    const std::uint32_t address = kPlant | (static_cast<std::uint32_t>(n / 100) << 8) | (n % 100 + 10);
    found.sInfo.sParameters.ucFlags = STATIC_IP;
    found.sInfo.sParameters.ulStaticIP.Set(address);
    found.sInfo.sParameters.ulGatewayIP.Set((address & 0xFFFFFF00u) | 1);
    SetModuleName(found.sInfo.sParameters, "Module " + std::to_string(n));
    BalanceRecordCrc(found.sInfo.sParameters);
    found.sAddress = DottedAddress(address);
    return found;
}

tInventory Parse(const std::string& text)
{
    const tInventoryLoad load = ParseInventory(text);
    EXPECT_TRUE(load.inventory) << (load.problems.empty() ? "" : InventoryProblemText(load.problems.front()));
    return load.inventory.value_or(tInventory{});
}

std::string Entry(const tFoundModule& module, const std::string& more = {})
{
    return "[[module]]\nmac = \"" + MacText(module.sInfo.ucMAC) + "\"\n" + more;
}

TEST(FleetPlan, OnlyTheNamedFieldsChangeAndEachModuleIsSortedOut)
{
    const tFoundModule a = Module(1);
    const tFoundModule b = Module(2);
    const tFoundModule unlisted = Module(3);
    const tFoundModule missing = Module(4);
    const tInventory inventory =
        Parse("[defaults]\n\"sPort[0].ulBaudRate\" = 9600\n" + Entry(a) +
              Entry(b, "\"sPort[0].ulBaudRate\" = 115200\nulStaticIP = \"" + kPlantText + ".7.7\"\n") + Entry(missing));
    const tFleetPlan plan = PlanFleet(inventory, {a, b, unlisted}, {kPlantText + ".9.9"});

    ASSERT_EQ(plan.modules.size(), 2u);
    const tModulePlan& first = plan.modules[0];
    ASSERT_EQ(first.changes.size(), 1u);
    EXPECT_EQ(first.changes[0].sField, "sPort[0].ulBaudRate");
    EXPECT_EQ(first.changes[0].sNow, "115200");
    EXPECT_EQ(first.changes[0].sWanted, "9600");
    EXPECT_EQ(first.iScope, 2);
    EXPECT_FALSE(first.newAddress);
    // Everything but the field named is the module's own, the check byte balanced again.
    EXPECT_EQ(DifferingFields(a.sInfo.sParameters, first.wanted), (std::vector<std::string>{"sPort[0].ulBaudRate"}));
    EXPECT_EQ(RecordByteSum(first.wanted), 0);

    const tModulePlan& second = plan.modules[1];
    ASSERT_EQ(second.changes.size(), 1u);
    EXPECT_EQ(second.changes[0].sField, "ulStaticIP");
    EXPECT_EQ(second.iScope, 1);
    ASSERT_TRUE(second.newAddress);
    EXPECT_EQ(DottedAddress(*second.newAddress), kPlantText + ".7.7");

    EXPECT_EQ(plan.notFound, (std::vector<std::size_t>{2}));
    ASSERT_EQ(plan.unlisted.size(), 1u);
    EXPECT_EQ(plan.unlisted[0].sAddress, unlisted.sAddress);
    EXPECT_EQ(plan.ExitStatus(), 1);
}

TEST(FleetPlan, ExitStatusSaysMatchPendingOrUnreadable)
{
    const tFoundModule a = Module(1);
    const tInventory same = Parse(Entry(a, "ucModName = \"Module 1\"\n"));
    const tInventory other = Parse(Entry(a, "ucModName = \"Module X\"\n"));
    EXPECT_EQ(PlanFleet(same, {a}, {}).ExitStatus(), 0);
    EXPECT_EQ(PlanFleet(other, {a}, {}).ExitStatus(), 3);
    EXPECT_EQ(PlanFleet(other, {a}, {kPlantText + ".9.9"}).ExitStatus(), 1);
    EXPECT_EQ(PlanFleet(same, {}, {}).ExitStatus(), 1);
}

TEST(FleetPlan, ATextThatReadsTheSameIsTheSame)
{
    tFoundModule a = Module(1);
    // Bytes after the name's end, as a module may hold them: not a difference anyone can see.
    a.sInfo.sParameters.ucModName[30] = 'z';
    BalanceRecordCrc(a.sInfo.sParameters);
    const tFleetPlan plan = PlanFleet(Parse(Entry(a, "ucModName = \"Module 1\"\n")), {a}, {});
    ASSERT_EQ(plan.modules.size(), 1u);
    EXPECT_FALSE(plan.modules[0].Pending());
    EXPECT_EQ(plan.modules[0].wanted.ucModName[30], 'z');
}

TEST(FleetPlan, AnAddressThatStaysTakenIsAProblemNotAMove)
{
    const tFoundModule a = Module(1);
    const tFoundModule b = Module(2);
    const tFoundModule c = Module(3);
    struct Case
    {
        const char* what;
        std::string file;
        std::vector<tFoundModule> found;
        std::vector<std::string> unreadable;
        const char* problem; // of module a; empty: a moves
    };
    const std::vector<Case> cases{
        {"held by a module not in the file",
         Entry(a, "ulStaticIP = \"" + c.sAddress + "\"\n"),
         {a, c},
         {},
         "stays with 02-4B-37-4C-00-03 (not in the file)"},
        {"held by a module that keeps it",
         Entry(a, "ulStaticIP = \"" + b.sAddress + "\"\n") + Entry(b),
         {a, b},
         {},
         "stays with 02-4B-37-4C-00-02"},
        {"held by a module that could not be read",
         Entry(a, "ulStaticIP = \"" + kPlantText + ".9.9\"\n"),
         {a},
         {kPlantText + ".9.9"},
         "a module that could not be read"},
        {"freed by a module that moves away",
         Entry(a, "ulStaticIP = \"" + b.sAddress + "\"\n") + Entry(b, "ulStaticIP = \"" + kPlantText + ".5.5\"\n"),
         {a, b},
         {},
         ""},
        {"a swap",
         Entry(a, "ulStaticIP = \"" + b.sAddress + "\"\n") + Entry(b, "ulStaticIP = \"" + a.sAddress + "\"\n"),
         {a, b},
         {},
         ""},
    };
    for (const Case& c2 : cases)
    {
        const tFleetPlan plan = PlanFleet(Parse(c2.file), c2.found, c2.unreadable);
        ASSERT_FALSE(plan.modules.empty()) << c2.what;
        const tModulePlan& moving = plan.modules[0];
        ASSERT_TRUE(moving.newAddress) << c2.what;
        if (std::string(c2.problem).empty())
            EXPECT_EQ(moving.sProblem, "") << c2.what;
        else
            EXPECT_NE(moving.sProblem.find(c2.problem), std::string::npos) << c2.what << ": " << moving.sProblem;
    }
}

TEST(FleetPlan, OneMacAtTwoAddressesCannotBeChanged)
{
    const tFoundModule a = Module(1);
    tFoundModule twin = Module(2);
    std::copy(std::begin(a.sInfo.ucMAC), std::end(a.sInfo.ucMAC), twin.sInfo.ucMAC);
    const tFleetPlan plan = PlanFleet(Parse(Entry(a, "ucModName = \"X\"\n")), {a, twin}, {});
    ASSERT_EQ(plan.modules.size(), 1u);
    EXPECT_NE(plan.modules[0].sProblem.find("also answers at " + twin.sAddress), std::string::npos);
    EXPECT_TRUE(plan.unlisted.empty());
}

TEST(InventorySnapshot, PlanAgainstTheSnapshotFindsNothingToChange)
{
    std::vector<tFoundModule> fleet;
    for (int n = 1; n <= 5; ++n)
        fleet.push_back(Module(n));
    // Variety the file must carry: a module of its own baud rate, a name with quotes and a control
    // character, a DHCP module, and values no setting can express (an IP method and a parity that
    // no list entry stands for, a name that is no valid text in the code page).
    fleet[1].sInfo.sParameters.sPort[0].ulBaudRate.Set(9600);
    SetModuleName(fleet[2].sInfo.sParameters, "Line \"3\"\\\t#");
    fleet[3].sInfo.sParameters.ucFlags = DHCP_IP;
    fleet[4].sInfo.sParameters.ucFlags = 0x33;
    fleet[4].sInfo.sParameters.sPort[1].ucParity = 9;
    fleet[4].sInfo.sParameters.ucModName[0] = 0xFF;
    fleet[4].sInfo.sParameters.ucModName[1] = 0x20;
    for (tFoundModule& module : fleet)
        BalanceRecordCrc(module.sInfo.sParameters);

    const std::string text = InventoryText(fleet, {kPlantText + ".0"}, {}, {"a test"});
    const tInventoryLoad load = ParseInventory(text);
    ASSERT_TRUE(load.inventory) << text << "\n" << InventoryProblemText(load.problems.front());
    const tFleetPlan plan = PlanFleet(*load.inventory, fleet, {});
    EXPECT_EQ(plan.ExitStatus(), 0) << text;
    for (const tModulePlan& module : plan.modules)
        for (const tFieldChange& change : module.changes)
            ADD_FAILURE() << module.found.sAddress << " " << change.sField << ": " << change.sNow << " -> "
                          << change.sWanted << "\n"
                          << text;
    // What most share is a default; what a module cannot say it keeps.
    EXPECT_NE(text.find("[defaults]\nucFlags = \"静态IP\""), std::string::npos) << text;
    EXPECT_NE(text.find("keep = [\"ucFlags\", \"sPort[1].ucParity\"]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"sPort[0].ulBaudRate\" = 9600"), std::string::npos) << text;
    // The snapshot never holds credentials.
    EXPECT_EQ(text.find("ucUserPassword"), std::string::npos);
    EXPECT_EQ(text.find("YWRtaW46YWRtaW4"), std::string::npos);
}

TEST(FleetAudit, EachFindingComesFromWhatTheModulesHold)
{
    std::vector<tFoundModule> fleet;
    for (int n = 1; n <= 4; ++n)
        fleet.push_back(Module(n, 102));
    for (tFoundModule& module : fleet)
        UpdateCredentialField(module.sInfo.sParameters, "plant", "S3cure-pw");
    // 1 keeps the factory credentials; 2 holds 3's address; 3 has its gateway elsewhere and another
    // firmware; 4 answers at a second address with its MAC (and its record: its address twice too).
    fleet[0].sInfo.sParameters = [&] {
        tConfigParameters r = fleet[0].sInfo.sParameters;
        std::memcpy(r.ucUserPassword, g_sParametersFactory.ucUserPassword, sizeof r.ucUserPassword);
        return r;
    }();
    fleet[1].sInfo.sParameters.ulStaticIP = fleet[2].sInfo.sParameters.ulStaticIP;
    fleet[1].sInfo.sParameters.ulGatewayIP = fleet[2].sInfo.sParameters.ulGatewayIP;
    fleet[2].sInfo.sParameters.ulGatewayIP.Set(0x0A000001);
    fleet[2].sInfo.usFirmwareVersion.Set(103);
    tFoundModule twin = fleet[3];
    twin.sAddress = kPlantText + ".0.99";
    fleet.push_back(twin);

    std::vector<std::string> probed;
    const auto findings = AuditFleet(fleet, {kPlantText + ".9.9"}, [&](const std::string& address) {
        probed.push_back(address);
        return true;
    });
    std::vector<std::string> lines;
    for (const tAuditFinding& f : findings)
        lines.push_back(f.sKind + " " + f.sAddress);
    const std::vector<std::string> expected{
        "factory-credentials " + fleet[0].sAddress,    "web-factory-credentials " + fleet[0].sAddress,
        "duplicate-address " + fleet[1].sAddress,      "duplicate-address " + fleet[2].sAddress,
        "gateway-outside-subnet " + fleet[2].sAddress, "firmware-differs " + fleet[2].sAddress,
        "duplicate-address " + fleet[3].sAddress,      "duplicate-mac " + fleet[3].sAddress,
        "duplicate-address " + kPlantText + ".0.99",   "duplicate-mac " + kPlantText + ".0.99",
        "unreadable " + kPlantText + ".9.9",
    };
    EXPECT_EQ(lines, expected);
    // Only the module on the factory credentials had its web pages looked at.
    EXPECT_EQ(probed, (std::vector<std::string>{fleet[0].sAddress}));
    EXPECT_EQ(AuditFleet({Module(1)}, {}).size(), 1u); // the factory credentials, and nothing else
}

} // namespace
} // namespace kx7l
