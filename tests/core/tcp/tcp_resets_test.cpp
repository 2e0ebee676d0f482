// Factory reset, reset and the one-key batch against kx7l-sim on loopback.
#include "tcp/tcp_batch.h"
#include "tcp/tcp_resets.h"

#include "bulk_test_support.h"
#include "common/ansi_text.h"
#include "common/crc.h"
#include "editors/text_rules.h"
#include "support/recording_dialogs.h"
#include "support/temp_folder.h"
#include "support/test_net.h"
#include "tcp/bulk_counters.h"
#include "tcp/parameter_write.h"
#include "tcp/tcp_channel.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kx7l {
namespace {

using test::tSimProcess;
using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// Puts the port and a 150 ms restart setting ahead of the caller's own arguments, so every virtual
// module set in this file starts from the same base and the case's modules and faults follow it.
std::vector<std::string> RestartingSimArgs(const test::tTestNet& net, std::vector<std::string> more)
{
    std::vector<std::string> args{"--port", net.PortText(), "--restart-ms", "150"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The addresses the virtual modules reported an event of kind `event` for, in order.
std::vector<std::string> EventAddresses(tSimProcess& sim, const std::string& event)
{
    // Reads the address field of each event that test::SimEvents returns for the kind, keeping the
    // order the modules reported them in.
    std::vector<std::string> addresses;
    for (const auto& e : test::SimEvents(sim, event))
        addresses.push_back(e["address"]);
    return addresses;
}

// Casts the row to the index type ModulePrefix takes, so expected log lines can be built from
// plain ints.
std::string Prefix(int row, const std::string& address) { return ModulePrefix(static_cast<std::size_t>(row), address); }

// Three modules at .80 to .82 with rows 0 and 2 selected, so only .80 and .82 may see a factory
// reset; the true flag ends this run with a summary box, which the false runs below never show.
TEST(TcpResets, FactoryResetPutsEachSelectedModuleBackAndLogsItsLines)
{
    test::tTestNet net;
    tSimProcess sim(RestartingSimArgs(net, {"--count", "3", "--first", net.Address(80)}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    // A changed name on the first module, so its factory reset shows.
    tTcpReply reply{};
    ASSERT_TRUE(TcpTransact(page.channel, "", net.Address(80), MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"),
                            &reply));
    tConfigParameters record = reply.sParameters;
    SetModuleName(record, "改过");
    // The name change alters the record, so its CRC is rebalanced before the record is written
    // back.
    BalanceRecordCrc(record);
    ASSERT_TRUE(
        TcpTransact(page.channel, "", net.Address(80), MakeWriteParametersCommand(record, 3, 1, "admin", "admin")));
    // Cleared so that the log holds only the factory reset's lines and the expected list can start
    // at its first entry.
    page.channel.log.clear();

    const tBulkSettings settings = test::RowSettings({net.Address(80), net.Address(81), net.Address(82)}, {0, 2});
    ASSERT_TRUE(TcpRestoreFactorySettings(page, settings, true));

    EXPECT_EQ(EventAddresses(sim, "factory-reset"), (std::vector<std::string>{net.Address(80), net.Address(82)}));
    ASSERT_TRUE(TcpTransact(page.channel, "", net.Address(80), MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"),
                            &reply));
    // The default name proves the earlier write of "改过" was undone by the reset.
    EXPECT_EQ(AnsiToUtf8(reply.sParameters.ucModName), "KX7L-520网络模块-80");
    const std::string rule(70, '-');
    const std::vector<std::string> expected = {
        rule,          Prefix(0, net.Address(80)) + "  恢复模块工厂设置成功！",
        rule,          Prefix(2, net.Address(82)) + "  恢复模块工厂设置成功！",
        rule,          "======== 已修改 2个模块",
        rule + "\r\n",
    };
    // Only the first seven lines are compared: a rule before each module's line, then the summary
    // and its closing rule.
    EXPECT_EQ(std::vector<std::string>(page.channel.log.begin(), page.channel.log.begin() + 7), expected);
    // Panel 3 counts the factory reset's successes and panel 8 its failures.
    EXPECT_EQ(page.panels[3], "2");
    EXPECT_EQ(page.panels[8], "0");
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"已修改 2个模块"});
    EXPECT_EQ(page.iEditorReloads, 1);
    EXPECT_EQ(page.iChangedFlagClears, 1);
}

// The fault on .80 makes every factory reset attempt fail, so with two retries the module is tried
// three times but counted as one failure.
TEST(TcpResets, FailedAttemptsAreLoggedOnceEachAndTheModuleCountsOnce)
{
    test::tTestNet net;
    tSimProcess sim(RestartingSimArgs(net, {"--tcp", net.Address(80), "--fault", net.Address(80) + "=status:5"}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    tBulkSettings settings = test::RowSettings({net.Address(80)});
    settings.iRetries = 2;

    ASSERT_TRUE(TcpRestoreFactorySettings(page, settings, false));

    const std::string failure = Prefix(0, net.Address(80)) + "  恢复模块工厂设置失败！";
    // One failure line per attempt: the first try plus two retries gives 3.
    EXPECT_EQ(std::count(page.channel.log.begin(), page.channel.log.end(), failure), 3);
    // The transaction's own line: the row from 0 as prefix, then the padded address.
    EXPECT_EQ(std::count(page.channel.log.begin(), page.channel.log.end(),
                         "0" + PadRight(net.Address(80), 20) + "  写FLASH时出现错误！"),
              3);
    EXPECT_EQ(page.panels[3], "0");
    EXPECT_EQ(page.panels[8], "1");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(test::RequestsAt(sim, net.Address(80), CMD_FACTORY_RESET), 3u);

    // Without retries one transaction is made.
    tPlainBulkPage once;
    test::AimAtLoopback(once, net);
    settings.iRetries = 0;
    // With no retries TcpResetModules sends exactly one CMD_RESET, and panel 9 counts that one
    // failure.
    ASSERT_TRUE(TcpResetModules(once, settings, false));
    EXPECT_EQ(test::RequestsAt(sim, net.Address(80), CMD_RESET), 1u);
    EXPECT_EQ(once.panels[9], "1");
}

// Rows 0 and 1 both name .80, which matters because a reset leaves the module restarting while the
// next row still points at it.
TEST(TcpResets, AdjacentRowsWithTheSameAddress)
{
    test::tTestNet net;
    tSimProcess sim(RestartingSimArgs(net, {"--tcp", net.Address(80), "--tcp", net.Address(81)}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    const tBulkSettings settings = test::RowSettings({net.Address(80), net.Address(80), net.Address(81)});

    // The factory reset handles both rows, 100 ms apart, and goes on.
    tPlainBulkPage factory;
    test::AimAtLoopback(factory, net);
    std::vector<tClock::time_point> at;
    // Stamps when row 0 finishes and row 1 starts, so the gap between the two rows on one address
    // can be measured.
    factory.onProgress = [&](const tBulkEvent& e) {
        if ((e.eKind == tBulkEventKind::ModuleDone && e.uiRow == 0) ||
            (e.eKind == tBulkEventKind::ModuleStarted && e.uiRow == 1))
            at.push_back(tClock::now());
    };
    ASSERT_TRUE(TcpRestoreFactorySettings(factory, settings, false));
    EXPECT_EQ(EventAddresses(sim, "factory-reset"),
              (std::vector<std::string>{net.Address(80), net.Address(80), net.Address(81)}));
    ASSERT_EQ(at.size(), 2u);
    // At least 100 ms pass between finishing a row and starting the next row on the same address.
    EXPECT_GE(at[1] - at[0], 100ms);

    // The reset handles the first and ends the run: that module is restarting.
    tPlainBulkPage reset;
    test::AimAtLoopback(reset, net);
    // Only one restart event: after resetting .80 the run ends, so row 1 and .81 are never sent a
    // reset, and panel 9 shows that they are not counted as failures either.
    ASSERT_TRUE(TcpResetModules(reset, settings, true));
    EXPECT_EQ(EventAddresses(sim, "restart"), std::vector<std::string>{net.Address(80)});
    EXPECT_EQ(reset.panels[4], "1");
    EXPECT_EQ(reset.panels[9], "0");
    EXPECT_EQ(dialogs.Texts().back(), "已复位 1个模块");
}

// With no row selected the run returns false and shows "未选中模块！"; it still reloads the editor, but
// it leaves the changed flag alone and writes nothing to the log.
TEST(TcpResets, NoSelectedRowReloadsTheEditorButSendsNothing)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    tBulkSettings settings = test::RowSettings({net.Address(80)});
    settings.rows[0].bSelected = false;
    EXPECT_FALSE(TcpResetModules(page, settings, true));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"未选中模块！"});
    EXPECT_EQ(page.iEditorReloads, 1);
    EXPECT_EQ(page.iChangedFlagClears, 0);
    EXPECT_TRUE(page.channel.log.empty());
}

// Each choice holds four flags; the cases show that flag 0 selects the firmware, flag 2 the
// factory reset and flag 3 the reset, and that each operation finishes on both modules before the
// next one starts.
TEST(TcpBatch, RunsTheChosenOperationsInTheirFixedOrder)
{
    test::tTempFolder files("kx7l-upload");
    const std::vector<std::uint8_t> firmware = test::PatternBytes(5000);
    struct tCase
    {
        const char* name;
        tBatchChoice choice;
        std::vector<std::string> events; // the kinds of event the modules reported, in order
        // Panels 0 and 5 hold the two headings, and panels 1, 3 and 4 pair with 6, 8 and 9 as
        // success and failure counts for firmware, factory reset and reset.
        std::array<const char*, 10> panels;
    };
    const tCase cases[] = {
        {"reset only",
         {false, false, false, true},
         {"restart", "restart"},
         {"操作成功：", "", "", "", "2", "操作失败：", "", "", "", "0"}},
        {"firmware and reset",
         {true, false, false, true},
         {"image", "image", "restart", "restart"},
         {"操作成功：", "2", "", "", "2", "操作失败：", "0", "", "", "0"}},
        {"factory reset and reset",
         {false, false, true, true},
         {"factory-reset", "factory-reset", "restart", "restart"},
         {"操作成功：", "", "", "2", "2", "操作失败：", "", "", "0", "0"}},
        {"nothing", {}, {}, {"操作成功：", "", "", "", "", "操作失败：", "", "", "", ""}},
    };
    for (const tCase& c : cases)
    {
        // A fresh test net per case, so events from one case's modules never show up in the next
        // case's lines.
        test::tTestNet net; // each case's modules of its own
        tSimProcess sim(RestartingSimArgs(net, {"--tcp", net.Address(80), "--tcp", net.Address(81)}));
        ASSERT_TRUE(sim.IsReady()) << c.name;
        test::tRecordingDialogs dialogs;
        tPlainBulkPage page;
        test::AimAtLoopback(page, net);
        // Filled with "stale" so the expected empty strings prove the batch clears the panels of
        // operations it did not run.
        page.panels.fill("stale");
        tBulkSettings settings = test::RowSettings({net.Address(80), net.Address(81)});
        // Written for every case but used only where the firmware flag is set.
        settings.sFirmwarePath = files.File("fw.bin", firmware);
        bool groupDisabledDuringRun = true;
        // Runs on every progress event, so the flag stays true only if the group is disabled at
        // each one.
        page.onProgress = [&](const tBulkEvent&) { groupDisabledDuringRun &= !page.bGroupEnabled; };

        ASSERT_TRUE(RunOneKeyBatch(page, settings, c.choice)) << c.name;

        std::vector<std::string> kinds;
        // Collects, in the order they were reported, each event kind among the three that counts
        // here and drops all other lines.
        for (const std::string& line : sim.Lines(200ms))
            for (const char* kind : {"image", "restart", "factory-reset"})
                if (line.find(std::string("\"event\":\"") + kind + "\"") != std::string::npos)
                    kinds.push_back(kind);
        EXPECT_EQ(kinds, c.events) << c.name;
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_EQ(page.panels[i], c.panels[i]) << c.name << " panel " << i;
        EXPECT_TRUE(dialogs.shown.empty()) << c.name << ": no summary boxes in a batch";
        EXPECT_EQ(page.channel.log.back(), "======== 所有操作已全部完成 ========\r\n\r\n") << c.name;
        EXPECT_TRUE(groupDisabledDuringRun) << c.name;
        EXPECT_TRUE(page.bGroupEnabled) << c.name;
        // With nothing chosen the log holds only the completion line.
        if (c.events.empty())
        {
            EXPECT_EQ(page.channel.log.size(), 1u) << c.name;
        }
    }
}

// Unlike TcpResetModules, the batch does not reload the editor when no row is selected; the panels
// keep their old text and no module is needed.
TEST(TcpBatch, NoSelectedRowDoesNothingElse)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    tPlainBulkPage page;
    page.panels.fill("kept");
    tBulkSettings settings = test::RowSettings({net.Address(80)});
    settings.rows[0].bSelected = false;
    EXPECT_FALSE(RunOneKeyBatch(page, settings, {true, true, true, true}));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"未选中模块！"});
    EXPECT_EQ(page.panels[1], "kept");
    EXPECT_TRUE(page.channel.log.empty());
    EXPECT_EQ(page.iEditorReloads, 0);
}

} // namespace
} // namespace kx7l
