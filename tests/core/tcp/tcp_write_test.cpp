// Writing one record to several virtual modules over TCP on loopback. Ports 23181..23189 belong
// to this file.
#include "tcp/tcp_write.h"

#include "common/ansi_text.h"
#include "editors/text_rules.h"
#include "sim/sim_process.h"
#include "support/recording_dialogs.h"
#include "tcp/tcp_channel.h"
#include "tcp_test_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using test::Loopback;
using namespace std::chrono_literals;

tConfigParameters ReadRecord(tPlainTcpPage& page, const std::string& address)
{
    tTcpReply reply{};
    EXPECT_TRUE(TcpTransact(page, "", address, MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"), &reply))
        << address;
    return reply.sParameters;
}

std::size_t CountLines(test::tSimProcess& sim, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& line : sim.Lines(200ms))
        n += line.find(text) != std::string::npos;
    return n;
}

TEST(TcpWrite, SelectedRowsGetConsecutiveAddressesAcrossTheOctetCarry)
{
    test::tSimProcess sim({"--port", "23181", "--count", "5", "--first", Loopback(30)});
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    tPlainTcpPage page = test::LoopbackPage(23181);

    tConfigParameters record = ReadRecord(page, Loopback(30));
    SetModuleName(record, "批量");
    record.ulStaticIP.Set(0xC0A803FE); // 192.168.3.254
    BalanceRecordCrc(record);
    std::vector<tTcpWriteRow> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back({Loopback(30 + i), {}, i % 2 == 0}); // rows 0, 2 and 4 of five
    tTcpWriteOptions options;
    options.ucScope = 3;
    options.bAutoIncrement = true;
    options.sUserName = options.sPassword = "admin";

    const tTcpWriteCounts counts = TcpWriteSelectedRows(page, record, rows, options);

    EXPECT_EQ(counts.uiSuccesses, 3u);
    EXPECT_EQ(counts.uiFailures, 0u);
    EXPECT_EQ(TcpWriteDoneMessage(counts), "已修改 3个模块");
    const std::uint32_t expected[5] = {0xC0A803FE, 0x7F00001F, 0xC0A803FF, 0x7F000021, 0xC0A80400};
    for (int i = 0; i < 5; ++i)
    {
        const tConfigParameters now = ReadRecord(page, Loopback(30 + i));
        EXPECT_EQ(now.ulStaticIP.Get(), expected[i]) << "row " << i;
        EXPECT_EQ(AnsiToUtf8(now.ucModName) == "批量", i % 2 == 0) << "row " << i;
    }
    EXPECT_EQ(page.log, (std::vector<std::string>{Loopback(30) + kWriteSuccessLog, Loopback(32) + kWriteSuccessLog,
                                                  Loopback(34) + kWriteSuccessLog}));
    // The sent record is left with the address of the last row visited, not the next one.
    EXPECT_EQ(record.ulStaticIP.Get(), 0xC0A80400u);
}

TEST(TcpWrite, TheSameAddressTwiceIsWrittenOnlyUntilAWriteSucceeds)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> extra; // sim arguments
        unsigned successes, failures;
        bool yWritten;
    };
    const Case cases[] = {
        {"first write to X succeeds: stop before Y", {}, 1, 0, false},
        {"first write to X fails: second X, then Y", {"--fault", Loopback(40) + "=close:1"}, 2, 1, true},
    };
    std::uint16_t port = 23182;
    for (const Case& c : cases)
    {
        std::vector<std::string> args{"--port", std::to_string(port), "--tcp", Loopback(40), "--tcp", Loopback(41)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        test::tSimProcess sim(args);
        ASSERT_TRUE(sim.IsReady()) << c.name;
        test::tRecordingDialogs dialogs;
        tPlainTcpPage page = test::LoopbackPage(port++);
        tConfigParameters record = ReadRecord(page, Loopback(41));
        tTcpWriteOptions options;
        options.sUserName = options.sPassword = "admin";
        const std::vector<tTcpWriteRow> rows{
            {Loopback(40), {}, true}, {Loopback(40), {}, true}, {Loopback(41), {}, true}};

        const tTcpWriteCounts counts = TcpWriteSelectedRows(page, record, rows, options);

        EXPECT_EQ(counts.uiSuccesses, c.successes) << c.name;
        EXPECT_EQ(counts.uiFailures, c.failures) << c.name;
        EXPECT_EQ(CountLines(sim, R"({"event":"write","address":"127.0.0.41")"), c.yWritten ? 1u : 0u) << c.name;
        if (c.failures)
        {
            EXPECT_TRUE(test::Contains(page.log, Loopback(40) + kWriteFailureLog)) << c.name;
            EXPECT_EQ(TcpWriteDoneMessage(counts), "已修改 2个模块, 失败1个");
        }
    }
}

TEST(TcpWrite, TheOnlySelectedRowFailing)
{
    test::tSimProcess sim({"--port", "23185", "--tcp", Loopback(50), "--fault", Loopback(50) + "=status:5"});
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    tPlainTcpPage page = test::LoopbackPage(23185);
    tConfigParameters record{};
    tTcpWriteOptions options;
    options.sUserName = options.sPassword = "admin";
    const tTcpWriteCounts counts = TcpWriteSelectedRows(page, record, {{Loopback(50), {}, true}}, options);
    EXPECT_EQ(counts.uiFailures, 1u);
    EXPECT_TRUE(test::Contains(page.log, Loopback(50) + kWriteFailureLog));
    EXPECT_EQ(TcpWriteDoneMessage(counts), "已修改 0个模块, 失败1个");
}

} // namespace
} // namespace kx7l
