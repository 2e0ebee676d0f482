// Writing one record to several virtual modules over TCP on loopback.
#include "tcp/tcp_write.h"

#include "common/ansi_text.h"
#include "editors/text_rules.h"
#include "sim/sim_process.h"
#include "support/recording_dialogs.h"
#include "support/test_net.h"
#include "tcp/tcp_channel.h"
#include "tcp_test_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;

// Reads a module's record with a read-parameters command through the page. A failed transaction is
// only an expectation failure tagged with the address, so the caller still gets reply's parameters
// back and the test continues.
tConfigParameters ReadRecord(tPlainTcpPage& page, const std::string& address)
{
    tTcpReply reply{};
    EXPECT_TRUE(TcpTransact(page, "", address, MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin"), &reply))
        << address;
    return reply.sParameters;
}

// Counts the simulator lines printed within a 200 ms window that contain text. Each line adds one
// through the bool-to-size conversion, so a line counts once however often text occurs in it.
std::size_t CountLines(test::tSimProcess& sim, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& line : sim.Lines(200ms))
        n += line.find(text) != std::string::npos;
    return n;
}

TEST(TcpWrite, SelectedRowsGetConsecutiveAddressesAcrossTheOctetCarry)
{
    test::tTestNet net;
    test::tSimProcess sim({"--port", net.PortText(), "--count", "5", "--first", net.Address(30)});
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    tPlainTcpPage page = test::LoopbackPage(net);

    // The record comes from the first module, so every field not changed below keeps that module's
    // own value.
    tConfigParameters record = ReadRecord(page, net.Address(30));
    SetModuleName(record, "批量");
    record.ulStaticIP.Set(0xC0A803FE); // 192.168.3.254
    // Called after the name and address are edited, so the record the write starts from matches
    // those edits.
    BalanceRecordCrc(record);
    std::vector<tTcpWriteRow> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back({net.Address(30 + i), {}, i % 2 == 0}); // rows 0, 2 and 4 of five
    tTcpWriteOptions options;
    options.ucScope = 3;
    options.bAutoIncrement = true;
    options.sUserName = options.sPassword = "admin";

    const tTcpWriteCounts counts = TcpWriteSelectedRows(page, record, rows, options);

    EXPECT_EQ(counts.uiSuccesses, 3u);
    EXPECT_EQ(counts.uiFailures, 0u);
    EXPECT_EQ(TcpWriteDoneMessage(counts), "已修改 3个模块");
    // Selected rows take the start address plus the number of selected rows before them, so .254,
    // .255 and then the carry to 0xC0A80400. Unselected rows keep the address they already had, as
    // net.Value gives it.
    const std::uint32_t expected[5] = {0xC0A803FE, net.Value(31), 0xC0A803FF, net.Value(33), 0xC0A80400};
    for (int i = 0; i < 5; ++i)
    {
        const tConfigParameters now = ReadRecord(page, net.Address(30 + i));
        EXPECT_EQ(now.ulStaticIP.Get(), expected[i]) << "row " << i;
        // Only the selected rows carry the new name, so the unselected rows were not written at
        // all.
        EXPECT_EQ(AnsiToUtf8(now.ucModName) == "批量", i % 2 == 0) << "row " << i;
    }
    // The log has one success line per selected row, in row order, and the unselected rows add
    // nothing.
    EXPECT_EQ(page.log,
              (std::vector<std::string>{net.Address(30) + kWriteSuccessLog, net.Address(32) + kWriteSuccessLog,
                                        net.Address(34) + kWriteSuccessLog}));
    // Each module's record sums to 0 with its own address in it, not only the first one's.
    EXPECT_EQ(CountLines(sim, R"("event":"write")"), 3u);
    EXPECT_EQ(CountLines(sim, R"("balanced":true)"), 3u);
    // The sent record is left with the address of the last row visited, not the next one.
    EXPECT_EQ(record.ulStaticIP.Get(), 0xC0A80400u);
}

// A row is skipped only when the row just before it has the same address and that row was written
// or skipped. A failed write, or a different address in between, means the address is tried again.
TEST(TcpWrite, ARowRepeatingAnAddressJustWrittenIsSkippedAndTheRestAreWritten)
{
    test::tTestNet net;
    // X is .40, Y .41, Z .42; with "close:1" X drops the first connection. Each case has modules of
    // its own on a port of its own.
    const std::string x = net.Address(40), y = net.Address(41), z = net.Address(42);
    // The log suffix of a skipped row, which sends nothing to any module.
    const std::string skipped = kWriteRepeatedLog;
    struct Case
    {
        const char* name;
        bool xFailsOnce;
        std::vector<std::string> rows; // all selected
        unsigned successes, failures;
        std::vector<std::string> log; // the log lines of the write, in order
    };
    // In every case successes plus failures equal the rows actually sent, and skipped rows count
    // as neither.
    const Case cases[] = {
        {"X, X, Y: the second X is skipped, Y written",
         false,
         {x, x, y},
         2,
         0,
         {x + kWriteSuccessLog, x + skipped, y + kWriteSuccessLog}},
        {"X, X, X, Y: both repeats skipped",
         false,
         {x, x, x, y},
         2,
         0,
         {x + kWriteSuccessLog, x + skipped, x + skipped, y + kWriteSuccessLog}},
        {"X fails once: the second X is tried, then Y",
         true,
         {x, x, y},
         2,
         1,
         {x + kWriteFailureLog, x + kWriteSuccessLog, y + kWriteSuccessLog}},
        {"Y, X fails, X: a success elsewhere does not skip the retry",
         true,
         {y, x, x, z},
         3,
         1,
         {y + kWriteSuccessLog, x + kWriteFailureLog, x + kWriteSuccessLog, z + kWriteSuccessLog}},
        {"X, Y, X: only a repeat of the row before is skipped",
         false,
         {x, y, x},
         3,
         0,
         {x + kWriteSuccessLog, y + kWriteSuccessLog, x + kWriteSuccessLog}},
    };
    // Each case gets a fresh simulator on its own port, so the fault of one case and its write
    // lines cannot reach the next.
    int portIndex = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::uint16_t port = net.Port(portIndex++);
        std::vector<std::string> args{"--port", std::to_string(port), "--tcp", x, "--tcp", y, "--tcp", z};
        if (c.xFailsOnce)
            args.insert(args.end(), {"--fault", x + "=close:1"});
        test::tSimProcess sim(args);
        ASSERT_TRUE(sim.IsReady());
        test::tRecordingDialogs dialogs;
        tPlainTcpPage page = test::LoopbackPage(net);
        page.usPort = port;
        // The starting record is read from Z, which no case makes fail.
        tConfigParameters record = ReadRecord(page, z);
        // Dropping the read's entries leaves page.log holding only the lines of the write.
        page.log.clear();
        tTcpWriteOptions options;
        options.sUserName = options.sPassword = "admin";
        std::vector<tTcpWriteRow> rows;
        for (const std::string& ip : c.rows)
            rows.push_back({ip, {}, true});

        const tTcpWriteCounts counts = TcpWriteSelectedRows(page, record, rows, options);

        EXPECT_EQ(counts.uiSuccesses, c.successes);
        EXPECT_EQ(counts.uiFailures, c.failures);
        EXPECT_EQ(page.log, c.log);
        // Every write that was tried reached a module; the skipped rows sent nothing.
        EXPECT_EQ(CountLines(sim, R"("event":"write")"), c.successes + c.failures);
    }
}

// One selected row whose module answers with an injected fault status: the failure is counted,
// logged under its address and reported in the done message.
TEST(TcpWrite, TheOnlySelectedRowFailing)
{
    test::tTestNet net;
    test::tSimProcess sim(
        {"--port", net.PortText(), "--tcp", net.Address(50), "--fault", net.Address(50) + "=status:5"});
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    tPlainTcpPage page = test::LoopbackPage(net);
    tConfigParameters record{};
    tTcpWriteOptions options;
    options.sUserName = options.sPassword = "admin";
    // The record is value-initialised and never read from a module, and the expected failure comes
    // from the fault alone.
    const tTcpWriteCounts counts = TcpWriteSelectedRows(page, record, {{net.Address(50), {}, true}}, options);
    EXPECT_EQ(counts.uiFailures, 1u);
    EXPECT_TRUE(test::Contains(page.log, net.Address(50) + kWriteFailureLog));
    // With no failures, as in the first test, the message has no failure part; here one is
    // appended with the count.
    EXPECT_EQ(TcpWriteDoneMessage(counts), "已修改 0个模块, 失败1个");
}

} // namespace
} // namespace kx7l
