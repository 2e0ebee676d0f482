// The firmware and web-file uploads against kx7l-sim on loopback.
#include "tcp/tcp_upload.h"

#include "bulk_test_support.h"
#include "common/crc.h"
#include "common/wait_ms.h"
#include "support/recording_dialogs.h"
#include "support/temp_folder.h"
#include "support/test_net.h"
#include "tcp/tcp_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kx7l {
namespace {

using test::SimArgs;
using test::tSimProcess;
using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

std::size_t CountLines(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), line));
}

// The accepted images the virtual modules reported, as "address kind length crc".
std::vector<std::string> Images(tSimProcess& sim)
{
    std::vector<std::string> images;
    for (const auto& e : test::SimEvents(sim, "image"))
        images.push_back(e["address"].get<std::string>() + " " + e["kind"].get<std::string>() + " " +
                         std::to_string(e["length"].get<unsigned>()) + " " + std::to_string(e["crc"].get<unsigned>()));
    return images;
}

std::string Image(const std::string& address, const char* kind, const std::vector<std::uint8_t>& bytes)
{
    return address + " " + kind + " " + std::to_string(bytes.size()) + " " + std::to_string(Crc32(bytes));
}

// Four simulated modules sit at .70 to .73, and only rows 0, 2 and 3 are selected, so .71 is
// skipped. The file is 2049 bytes, which splits into two blocks: the events report uiBlockCount 2,
// and the log shows Write Block 0 and Write Block 1.
TEST(TcpUpload, AFirmwareReachesEverySelectedModuleWithItsLogAndCounters)
{
    test::tTestNet net;
    tSimProcess sim(SimArgs(net, {"--count", "4", "--first", net.Address(70)}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    test::tTempFolder files("kx7l-upload");
    // 2049 is one byte past a whole block, so the second block carries that single byte. This is
    // the same 2048-byte block size that the 4 * 2048 + 10 case below relies on.
    const std::vector<std::uint8_t> bytes = test::PatternBytes(2049);
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    tBulkSettings settings =
        test::RowSettings({net.Address(70), net.Address(71), net.Address(72), net.Address(73)}, {0, 2, 3});
    settings.sFirmwarePath = files.File("fw.bin", bytes);
    bool buttonsDisabledDuringLoop = false;
    // The callback runs as each event is raised. At each ModuleStarted it records whether the
    // page's buttons are disabled, which proves they were locked while the loop ran.
    page.onProgress = [&](const tBulkEvent& e) {
        if (e.eKind == tBulkEventKind::ModuleStarted)
            buttonsDisabledDuringLoop = !page.bButtonsEnabled;
    };

    // The final true asks for the summary dialog. The web-file test below passes false and expects
    // no dialog.
    ASSERT_TRUE(TcpUpdateFirmware(page, settings, true));

    EXPECT_EQ(Images(sim), (std::vector<std::string>{Image(net.Address(70), "firmware", bytes),
                                                     Image(net.Address(72), "firmware", bytes),
                                                     Image(net.Address(73), "firmware", bytes)}));
    // The unselected module must never have received a firmware begin command.
    EXPECT_EQ(test::RequestsAt(sim, net.Address(71), CMD_FIRMWARE_BEGIN), 0u);
    // In these tests, panels[1] holds the firmware success count and panels[6] the firmware
    // failure count. The web-file tests use panels[2] and panels[7] instead.
    EXPECT_EQ(page.panels[1], "3");
    EXPECT_EQ(page.panels[6], "0");
    EXPECT_TRUE(buttonsDisabledDuringLoop);
    EXPECT_TRUE(page.bButtonsEnabled);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"已更新 3个模块 （注意：模块需要重启后方能真正完成更新！）"});

    // The address is padded to 20 characters after "Item 3   IP: ". That prefix is 13 characters,
    // so the whole column is 33 wide, the same width that PadRight(..., 33) gives below. Row index
    // 2 is printed as Item 3.
    const std::string prefix = "Item 3   IP: " + net.Address(72) + std::string(20 - net.Address(72).size(), ' ');
    const std::string rule(70, '-');
    const std::vector<std::string> third = {
        rule,
        prefix + "  连接成功",
        rule,
        prefix + "  发送更新固件指令成功！",
        "Write Block 0" + std::string(13, ' ') + "  成功！", // the block text is padded to 26
        "Write Block 1" + std::string(13, ' ') + "  成功！",
        "................ 下载成功 .......\r\n",
    };
    // std::search looks for the third row's lines as one contiguous run in the log. Lines from
    // other rows may come before or after that run, but not between its lines.
    const auto at = std::search(page.channel.log.begin(), page.channel.log.end(), third.begin(), third.end());
    EXPECT_NE(at, page.channel.log.end()) << "the third row's lines, in order";
    // The last three log lines are the closing rule, the summary line and a rule ending in "\r\n".
    const std::vector<std::string> tail(page.channel.log.end() - 3, page.channel.log.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{rule, "======== 已更新 3个模块（Firmware） 注意：模块需重启！重启进需等待25秒",
                                        rule + "\r\n"}));

    // Progress: three modules, two blocks each, in list order.
    std::vector<std::size_t> doneRows;
    // Every event reports 3 modules and 2 blocks. uiModulesDone on each ModuleDone must equal how
    // many ModuleDone events have been seen so far, so the counter rises 1, 2, 3.
    for (const tBulkEvent& e : page.events)
    {
        EXPECT_EQ(e.uiModulesTotal, 3u);
        EXPECT_EQ(e.uiBlockCount, 2u);
        if (e.eKind == tBulkEventKind::ModuleDone)
        {
            doneRows.push_back(e.uiRow);
            EXPECT_TRUE(e.bSuccess);
            EXPECT_EQ(e.iAttempts, 1);
            EXPECT_EQ(e.uiModulesDone, doneRows.size());
        }
    }
    // These values are row indexes from the settings, not positions among the selected modules.
    EXPECT_EQ(doneRows, (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(page.events.front().eKind, tBulkEventKind::OperationStarted);
    EXPECT_EQ(page.events.back().eKind, tBulkEventKind::OperationEnded);
}

// A zero-length file sends only the begin frame and no data blocks, yet it still counts as one
// success. The simulator reports the image with length 0 and crc 0.
TEST(TcpUpload, AnEmptyImageIsABeginFrameAloneAndASuccess)
{
    test::tTestNet net;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(70)}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    test::tTempFolder files("kx7l-upload");
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    tBulkSettings settings = test::RowSettings({net.Address(70)});
    settings.sWebFilesPath = files.File("empty.bin", {});

    // false means no summary dialog, which the check on dialogs.shown below confirms.
    ASSERT_TRUE(TcpUpdateWebFiles(page, settings, false));

    EXPECT_EQ(Images(sim), std::vector<std::string>{net.Address(70) + " web-files 0 0"});
    EXPECT_EQ(test::RequestsAt(sim, net.Address(70), CMD_WEBFILE_BEGIN), 1u);
    EXPECT_EQ(test::RequestsAt(sim, net.Address(70), CMD_DATA_BLOCK), 0u);
    EXPECT_EQ(page.panels[2], "1");
    EXPECT_EQ(page.panels[7], "0");
    EXPECT_TRUE(dialogs.shown.empty()) << "no summary box without showSummary";
    // Only the sixteen-dot success line appears, exactly once; the nine-dot form of the line never
    // does.
    EXPECT_EQ(CountLines(page.channel.log, "......... 下载成功 .......\r\n"), 0u);
    EXPECT_EQ(CountLines(page.channel.log, "................ 下载成功 .......\r\n"), 1u);
}

// Module .70 refuses a block (block-fail:1) and .71 refuses every connection. With zero retries,
// both modules fail after a single attempt.
TEST(TcpUpload, WithoutRetriesEachModuleGetsOneAttemptAndEachFrameOneSend)
{
    test::tTestNet net;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(70), "--tcp", net.Address(71), "--fault",
                                  net.Address(70) + "=block-fail:1", "--fault", net.Address(71) + "=refuse"}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    test::tTempFolder files("kx7l-upload");
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    tBulkSettings settings = test::RowSettings({net.Address(70), net.Address(71)});
    settings.sFirmwarePath = files.File("fw.bin", test::PatternBytes(5000));
    // A box reading "0" gives no retries, so a refused frame is not sent a second time.
    settings.iRetries = RetriesFromBox("0");
    settings.iConnectAttempts = RetriesFromBox(""); // an empty box counts as 0: one try is still made

    ASSERT_TRUE(TcpUpdateFirmware(page, settings, false));

    EXPECT_EQ(test::RequestsAt(sim, net.Address(70), CMD_FIRMWARE_BEGIN), 1u);
    // One begin frame and one data block reached .70. The refused block ended that module's only
    // attempt.
    EXPECT_EQ(test::RequestsAt(sim, net.Address(70), CMD_DATA_BLOCK), 1u) << "the refused block is not sent again";
    EXPECT_EQ(page.panels[1], "0");
    EXPECT_EQ(page.panels[6], "2");
    const std::vector<std::string>& log = page.channel.log;
    // The plain timeout line, without the "重试A" mark, shows that exactly one connect try was made.
    EXPECT_EQ(CountLines(log, net.Address(71) + "  连接超时！"), 1u) << "one try, without a retry mark";
    EXPECT_EQ(CountLines(log, PadRight("Item 2   IP: " + net.Address(71), 33) + "  连接失败, 放弃操作!"), 1u);
    EXPECT_EQ(CountLines(log, PadRight("Item 1   IP: " + net.Address(70), 33) + "  Write Block失败, 重试!"), 1u);
    EXPECT_EQ(CountLines(log, "  写FLASH时出现错误！"), 1u);
}

// The status:6 fault makes the module refuse the begin frame on every connection. With iRetries at
// 3, there are 3 + 1 = 4 attempts, and each attempt sends the begin frame 3 times.
TEST(TcpUpload, EachFrameIsSentAsOftenAsTheRetriesSayInEveryAttempt)
{
    test::tTestNet net;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(70), "--fault", net.Address(70) + "=status:6"}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    test::tTempFolder files("kx7l-upload");
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    tBulkSettings settings = test::RowSettings({net.Address(70)});
    settings.sWebFilesPath = files.File("web.bin", test::PatternBytes(10));
    settings.iRetries = 3;

    ASSERT_TRUE(TcpUpdateWebFiles(page, settings, false));

    // Four attempts (retries + 1), each sending the refused begin frame three times (the retries).
    EXPECT_EQ(test::SimEvents(sim, "connection").size(), 4u);
    // 4 attempts times 3 sends each gives 12 begin frames.
    EXPECT_EQ(test::RequestsAt(sim, net.Address(70), CMD_WEBFILE_BEGIN), 12u);
    EXPECT_EQ(page.panels[7], "1");
}

// The refusing module .71 comes first in the list. Its failures must count once in panels[7], and
// they must not stop .70 from being updated afterwards.
TEST(TcpUpload, AModuleThatFailsEveryAttemptCountsOnce)
{
    test::tTestNet net;
    tSimProcess sim(
        SimArgs(net, {"--tcp", net.Address(70), "--tcp", net.Address(71), "--fault", net.Address(71) + "=refuse"}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    test::tTempFolder files("kx7l-upload");
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    tBulkSettings settings = test::RowSettings({net.Address(71), net.Address(70)});
    settings.sWebFilesPath = files.File("web.bin", test::PatternBytes(3000));
    // With 2 retries there are 3 attempts. With 2 connect tries per attempt, each attempt logs one
    // timeout marked "重试A" and then one plain timeout.
    settings.iRetries = 2;
    settings.iConnectAttempts = 2;

    ASSERT_TRUE(TcpUpdateWebFiles(page, settings, true));

    EXPECT_EQ(page.panels[2], "1");
    EXPECT_EQ(page.panels[7], "1");
    const std::string failure = PadRight("Item 1   IP: " + net.Address(71), 33) + "  连接失败, 重试!";
    EXPECT_EQ(CountLines(page.channel.log, failure), 3u) << "three attempts";
    EXPECT_EQ(CountLines(page.channel.log, net.Address(71) + "  连接超时！重试A"), 3u) << "two tries per attempt";
    EXPECT_EQ(CountLines(page.channel.log, net.Address(71) + "  连接超时！"), 3u);
    // Only .70 received an image, so the failed row left the next row untouched.
    EXPECT_EQ(Images(sim), std::vector<std::string>{Image(net.Address(70), "web-files", test::PatternBytes(3000))});
    // The summary dialog counts only the one success.
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"已更新 1个模块"});
}

TEST(TcpUpload, ABlockRefusedLateOrCutOffIsSentAgainWithinTheRetries)
{
    // 4 * 2048 + 10 bytes make five blocks, the last one 10 bytes long.
    const std::vector<std::uint8_t> bytes = test::PatternBytes(4 * 2048 + 10);
    struct tCase
    {
        const char* fault;
        std::size_t attempts;       // connections made
        std::size_t blocksReceived; // data blocks the module saw
        const char* logged;         // a line that says what happened
    };
    const tCase cases[] = {
        // Refused: sent again on the same connection at once.
        {"block-fail:3", 1, 6, "  写FLASH时出现错误！"},
        // Answered after the reply wait: the exchange gives up, the attempt starts over.
        {"late-block:300:3", 2, 3 + 5, "  接收数据超时！"},
        // Cut off: the attempt starts over with a new connection.
        {"close-at-block:2", 2, 2 + 5, "  Write Block失败, 重试!"},
    };
    for (const tCase& c : cases)
    {
        test::tTestNet net; // each case's module of its own
        tSimProcess sim(SimArgs(net, {"--tcp", net.Address(70), "--fault", net.Address(70) + "=" + c.fault}));
        ASSERT_TRUE(sim.IsReady()) << c.fault;
        test::tRecordingDialogs dialogs;
        test::tTempFolder files("kx7l-upload");
        tPlainBulkPage page;
        test::AimAtLoopback(page, net, "50");
        tBulkSettings settings = test::RowSettings({net.Address(70)});
        settings.sFirmwarePath = files.File("fw.bin", bytes);

        ASSERT_TRUE(TcpUpdateFirmware(page, settings, false)) << c.fault;

        EXPECT_EQ(page.panels[1], "1") << c.fault;
        EXPECT_EQ(page.panels[6], "0") << c.fault;
        EXPECT_EQ(Images(sim), std::vector<std::string>{Image(net.Address(70), "firmware", bytes)}) << c.fault;
        EXPECT_EQ(test::SimEvents(sim, "connection", 0ms).size(), c.attempts) << c.fault;
        EXPECT_EQ(test::RequestsAt(sim, net.Address(70), CMD_DATA_BLOCK), c.blocksReceived) << c.fault;
        EXPECT_TRUE(test::Contains(page.channel.log, c.logged)) << c.fault;
        ASSERT_FALSE(page.events.empty());
        // The event just before the last one must carry the same attempt count as the number of
        // connections the simulator saw.
        EXPECT_EQ(page.events[page.events.size() - 2].iAttempts, static_cast<int>(c.attempts)) << c.fault;
    }
}

// With bFirstOnly set, only row 1 (.71), the first selected row, is handled: uiModulesTotal is 1.
// Running both upload kinds gives .71 one begin command of each kind and two connections in all.
TEST(TcpUpload, LockHandlesOnlyTheFirstSelectedRow)
{
    test::tTestNet net;
    tSimProcess sim(SimArgs(net, {"--count", "3", "--first", net.Address(70)}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    test::tTempFolder files("kx7l-upload");
    for (const tUploadKind kind : {tUploadKind::Firmware, tUploadKind::WebFiles})
    {
        tPlainBulkPage page;
        test::AimAtLoopback(page, net);
        tBulkSettings settings = test::RowSettings({net.Address(70), net.Address(71), net.Address(72)}, {1, 2});
        // The same file serves both paths, since each upload reads only its own path field.
        settings.sFirmwarePath = settings.sWebFilesPath = files.File("x.bin", test::PatternBytes(100));
        settings.bFirstOnly = true;
        ASSERT_TRUE(kind == tUploadKind::Firmware ? TcpUpdateFirmware(page, settings, false)
                                                  : TcpUpdateWebFiles(page, settings, false));
        EXPECT_EQ(page.events.front().uiModulesTotal, 1u);
    }
    EXPECT_EQ(test::RequestsAt(sim, net.Address(71), CMD_FIRMWARE_BEGIN), 1u);
    EXPECT_EQ(test::RequestsAt(sim, net.Address(71), CMD_WEBFILE_BEGIN), 1u);
    EXPECT_EQ(test::SimEvents(sim, "connection", 0ms).size(), 2u) << "nothing reached the third row";
}

// Two adjacent rows with the same address are both updated. Between the first module's ModuleDone
// and the second module's ModuleStarted there is a pause of at least 100 ms for firmware and 80 ms
// for web files, and less than that pause plus 200 ms.
TEST(TcpUpload, TwoAdjacentRowsWithTheSameAddressAreBothHandledWithAPause)
{
    test::tTestNet net;
    tSimProcess sim(SimArgs(net, {"--tcp", net.Address(70)}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    test::tTempFolder files("kx7l-upload");
    for (const auto& [kind, pause] : {std::pair{tUploadKind::Firmware, 100ms}, std::pair{tUploadKind::WebFiles, 80ms}})
    {
        tPlainBulkPage page;
        test::AimAtLoopback(page, net);
        tBulkSettings settings = test::RowSettings({net.Address(70), net.Address(70)});
        settings.sFirmwarePath = settings.sWebFilesPath = files.File("x.bin", test::PatternBytes(100));
        std::vector<tClock::time_point> at; // first module done, second module started
        page.onProgress = [&](const tBulkEvent& e) {
            // Both events are matched on uiModulesDone == 1. The first module's ModuleDone reports
            // 1, and the second module's ModuleStarted still reports 1 because it has not finished
            // yet.
            if ((e.eKind == tBulkEventKind::ModuleDone && e.uiModulesDone == 1) ||
                (e.eKind == tBulkEventKind::ModuleStarted && e.uiModulesDone == 1))
                at.push_back(tClock::now());
        };
        ASSERT_TRUE(kind == tUploadKind::Firmware ? TcpUpdateFirmware(page, settings, false)
                                                  : TcpUpdateWebFiles(page, settings, false));
        EXPECT_EQ(page.panels[kind == tUploadKind::Firmware ? 1 : 2], "2");
        ASSERT_EQ(at.size(), 2u);
        EXPECT_GE(at[1] - at[0], pause);
        EXPECT_LT(at[1] - at[0], pause + 200ms);
    }
}

TEST(TcpUpload, WithNoSelectedRowTheFileIsCheckedFirst)
{
    test::tTestNet net;
    test::tRecordingDialogs dialogs;
    test::tTempFolder files("kx7l-upload");
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    tBulkSettings settings = test::RowSettings({net.Address(70)}, {});
    settings.rows[0].bSelected = false;
    // 86017 bytes is one byte over the 86016-byte firmware that the last test uploads
    // successfully. The length check runs before the selection check, so this call fails on size
    // even though no row is selected.
    settings.sFirmwarePath = files.File("big.bin", test::PatternBytes(86017));
    EXPECT_FALSE(TcpUpdateFirmware(page, settings, true));
    settings.sFirmwarePath = files.File("ok.bin", test::PatternBytes(10));
    // A file of valid size then fails only because no row is selected. Neither call raises an
    // event, writes a log line or sets a panel.
    EXPECT_FALSE(TcpUpdateFirmware(page, settings, true));
    EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{"文件长度超出限制！", "未选中模块！"}));
    EXPECT_TRUE(page.events.empty());
    EXPECT_TRUE(page.channel.log.empty());
    EXPECT_EQ(page.panels[1], "");
}

TEST(TcpUpload, TheWaitPumpRunsThroughoutAnUpload)
{
    test::tTestNet net;
    tSimProcess sim(SimArgs(net, {"--count", "2", "--first", net.Address(70)}));
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    test::tTempFolder files("kx7l-upload");
    tPlainBulkPage page;
    test::AimAtLoopback(page, net);
    tBulkSettings settings = test::RowSettings({net.Address(70), net.Address(71)});
    settings.sFirmwarePath = files.File("fw.bin", test::PatternBytes(86016));
    dialogs.answers = {true};

    tClock::time_point last{};
    tClock::duration longest{};
    // The pump records the longest gap between two of its calls. The first call only stores its
    // time, because last still holds the default time_point value.
    SetWaitPump([&] {
        const auto now = tClock::now();
        if (last != tClock::time_point{})
            longest = std::max(longest, now - last);
        last = now;
    });
    const bool ran = TcpUpdateFirmware(page, settings, false);
    // The pump is cleared before ASSERT_TRUE, which can return from the test early. Clearing it
    // first keeps a lambda holding references to this test's locals from staying installed for
    // later tests.
    SetWaitPump({});

    ASSERT_TRUE(ran);
    EXPECT_EQ(page.panels[1], "2");
    // Gaps of 50 ms or more would leave a window unserviced for that long during the upload of two
    // maximum-size images.
    EXPECT_LT(longest, 50ms) << "the window would freeze for that long";
}

} // namespace
} // namespace kx7l
