// A module that stops reading must not hold an upload for ever: the wait for the socket to take a
// frame ends at the exchange's own wait, fails that attempt as a late reply does ("发送数据超时" in
// the log), and the attempts go on as the retry rules say.
#include "bulk_test_support.h"

#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "support/recording_dialogs.h"
#include "support/tcp_test_peers.h"
#include "support/temp_folder.h"
#include "support/test_net.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// Asks every wait to give up once `limit` has passed, so that a wait without an end fails the test
// instead of hanging it.
class tWatchdog
{
public:
    explicit tWatchdog(tClock::duration limit) : m_end(tClock::now() + limit)
    {
        SetWaitPump([this] {
            if (tClock::now() >= m_end)
                RequestStop();
        });
    }
    ~tWatchdog()
    {
        SetWaitPump({});
        ClearStopRequest();
    }
    tWatchdog(const tWatchdog&) = delete;
    tWatchdog& operator=(const tWatchdog&) = delete;

private:
    tClock::time_point m_end;
};

std::size_t CountLines(const std::vector<std::string>& log, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

TEST(TcpSendWait, AnUploadToAModuleThatStoppedReadingFailsEachAttemptInItsOwnTime)
{
    test::tTestNet net;
    const std::string ip = net.Address(1);
    test::tUnreadingAcker module(ip, net.Port());
    ASSERT_TRUE(module.IsListening());
    test::tTempFolder files("kx7l-send-wait");
    test::tRecordingDialogs dialogs;

    tPlainBulkPage page;
    test::AimAtLoopback(page, net, "50");
    tBulkSettings settings = test::RowSettings({ip});
    settings.iRetries = 1;                                                    // two attempts
    settings.sFirmwarePath = files.File("fw.bin", test::PatternBytes(20000)); // test-net: allowed (a length)

    bool stopped = false;
    const auto start = tClock::now();
    {
        const tWatchdog watchdog(10s);
        ASSERT_TRUE(TcpUpdateFirmware(page, settings, false));
        stopped = StopRequested();
    }
    const auto took = tClock::now() - start;

    ASSERT_FALSE(stopped) << "the upload waited until it was stopped";
    // Two attempts of a connection, two acknowledged frames and one frame the module never takes
    // (54 ms), each followed by the 100 ms pause: well under a second each.
    EXPECT_LT(took, 2s);
    const std::vector<std::string>& log = page.channel.log;
    EXPECT_EQ(CountLines(log, ip + kSendTimeoutText), 2u);
    EXPECT_EQ(CountLines(log, "发送数据超时"), 2u);
    EXPECT_EQ(module.Connections(), 2) << "each attempt starts again on a new connection";
    EXPECT_EQ(page.panels[6], "1"); // the firmware's failure panel
    EXPECT_EQ(page.panels[1], "0");
    EXPECT_TRUE(test::Contains(log, "======== 已更新 0个模块（Firmware）"));

    const auto done = std::find_if(page.events.begin(), page.events.end(),
                                   [](const tBulkEvent& e) { return e.eKind == tBulkEventKind::ModuleDone; });
    ASSERT_NE(done, page.events.end());
    EXPECT_FALSE(done->bSuccess);
    EXPECT_EQ(done->iAttempts, 2);
    EXPECT_EQ(done->failure.eFailure, tTcpFailure::SendTimedOut);
    EXPECT_EQ(done->failure.uiWaitMs, ExchangeReplyWaitMs(50));
}

} // namespace
} // namespace kx7l
