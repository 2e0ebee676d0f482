// kx7l-cli isp against kx7l-sim in ISP mode on a pseudo-terminal: what each action prints, its exit
// status, and what reached the module; the progress line only on a terminal.
#include "core/serial/pty_pair.h"
#include "sim/serial_sim.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include "common/crc.h"
#include "serial/isp_operations.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

extern char** environ;

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::BinaryPath;
using test::RunProcess;
using test::tSerialSim;
using tBytes = std::vector<std::uint8_t>;

test::tProcessResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), BinaryPath("kx7l-cli"));
    return RunProcess(args);
}

class CliIsp : public ::testing::Test
{
protected:
    // Fills the file with bytes from i * 13 + (i >> 10), truncated to a byte, so each 1024-byte
    // stretch is shifted by one. For example, i = 1024 gives 13313, which is 1 after truncation.
    // m_bytes keeps the latest file's content so tests can compute a chunk's expected CRC, and
    // each call overwrites the previous file's bytes.
    std::string WriteFile(const std::string& name, std::size_t size)
    {
        m_bytes.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            m_bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 10));
        return m_files.File(name, m_bytes);
    }

    test::tTempFolder m_files{"kx7l-cli-isp"};
    tBytes m_bytes;
};

// Eleven characters hold "0x", eight uppercase hex digits and the terminating NUL, which is the
// form the simulator reports crc32 values in.
std::string Hex32(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

TEST_F(CliIsp, ReadsTheSerialNumberAndRestoresAndRestarts)
{
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    auto r = Cli({"isp", "--port", sim.Path(), "read-sn"});
    EXPECT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "4B58374C0520202600000001\n");
    EXPECT_NE(r.sErr.find("读取序列号成功！"), std::string::npos);
    for (const char* action : {"factory-reset", "restart"})
    {
        r = Cli({"isp", "--port", sim.Path(), action});
        EXPECT_EQ(r.iExitCode, 0) << action << r.sErr;
        EXPECT_EQ(r.sErr, "操作成功！\n");
    }
    EXPECT_EQ(sim.Events("isp-factory-reset", 100ms).size(), 1u);
    EXPECT_EQ(sim.Events("isp-restart").size(), 1u);
}

TEST_F(CliIsp, DownloadsInChunksWithTheirOwnCrcsAndRefusesTooLongImagesBeforeSending)
{
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    // 16385 bytes is one full 16384-byte chunk plus a single byte, so exactly two chunks go out.
    // The second starts 0x4000 past 0x08002000, at 0x08006000.
    auto r = Cli({"isp", "--port", sim.Path(), "download-firmware", WriteFile("fw.bin", 16385)});
    EXPECT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_EQ(r.sErr, "下载成功！\n"); // no progress line: stderr is not a terminal
    EXPECT_EQ(r.sOut, "");
    const auto chunks = sim.Events("isp-chunk", 100ms);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1]["address"], "0x08006000");
    // The expected CRC covers only the bytes from offset 16384 on (here a single byte), so each
    // chunk carries a CRC of its own data, not of the whole image.
    EXPECT_EQ(chunks[1]["crc32"], Hex32(Crc32(std::span<const std::uint8_t>(m_bytes).subspan(16384))));

    r = Cli({"isp", "--port", sim.Path(), "download-web", WriteFile("web.bin", 65537)});
    // 65537 is one byte over the web image's 65536 limit. The refusal exits with 2, the same
    // status as the other refused images and the missing file.
    EXPECT_EQ(r.iExitCode, 2);
    EXPECT_EQ(r.sErr, "文件长度超出！65536字节\n");
    // 524289 is one past 524288, the most the program reads. The refusal still names the
    // 86016-byte firmware limit.
    r = Cli({"isp", "--port", sim.Path(), "download-firmware", WriteFile("big.bin", 524289)});
    EXPECT_EQ(r.iExitCode, 2);
    EXPECT_EQ(r.sErr, "文件长度超出限制！86016字节\n");
    r = Cli({"isp", "--port", sim.Path(), "download-firmware", m_files.Path("missing.bin")});
    EXPECT_EQ(r.iExitCode, 2);
    EXPECT_EQ(r.sErr, "文件打开失败！\nkx7l-cli: " + m_files.Path("missing.bin") + ": No such file or directory\n");
    EXPECT_EQ(sim.Events("isp-announce", 100ms).size(), 2u); // only the first download's
}

TEST_F(CliIsp, FailuresExitOneWithTheirMessages)
{
    auto r = Cli({"isp", "--port", "/dev/kx7l-no-such-port", "read-sn"});
    EXPECT_EQ(r.iExitCode, 1);
    EXPECT_NE(r.sErr.find("串口打开失败!"), std::string::npos);

    // The "nak:1" fault makes the module refuse, and the tool reports it as the ERR2 download
    // failure.
    tSerialSim refusing("isp", {"--serial-fault", "nak:1"});
    ASSERT_TRUE(refusing.IsReady());
    r = Cli({"isp", "--port", refusing.Path(), "download-web", WriteFile("web.bin", 100)});
    EXPECT_EQ(r.iExitCode, 1);
    EXPECT_EQ(r.sErr, "下载失败-ERR2\n");

    tSerialSim silent("isp", {"--serial-fault", "silent"});
    ASSERT_TRUE(silent.IsReady());
    r = Cli({"isp", "--port", silent.Path(), "read-sn"});
    EXPECT_EQ(r.iExitCode, 1);
    EXPECT_EQ(r.sOut, "");
    EXPECT_EQ(r.sErr, "通信失败！请检查串口是否正常连接，目标板是否上电，模块是否进入ISP模式。\n");
}

TEST_F(CliIsp, AChunkTheModuleNeverConfirmsMakesTheDownloadFail)
{
    // A 500-byte image is a single chunk, so the unconfirmed text names chunk 1 of 1. Only that
    // one chunk event is seen afterwards.
    tSerialSim sim("isp", {"--serial-fault", "no-ack"});
    ASSERT_TRUE(sim.IsReady());
    const auto r = Cli({"isp", "--port", sim.Path(), "download-firmware", WriteFile("fw.bin", 500)});
    EXPECT_EQ(r.iExitCode, 1);
    EXPECT_EQ(r.sErr, UnconfirmedDownloadText(1, 1) + "\n");
    EXPECT_EQ(sim.Events("isp-chunk").size(), 1u);
}

TEST_F(CliIsp, OnATerminalTheProgressIsOneLineRewrittenInPlace)
{
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    // 20000 bytes is 16384 + 3616, which is two chunks, hence the "块 1/2" and "块 2/2" progress
    // texts.
    const std::string file = WriteFile("fw.bin", 20000); // test-net: allowed (a length)
    int master = -1, slave = -1;
    // Only the child's stderr goes to the pseudo-terminal's slave, so the tool sees a terminal
    // there and writes its progress line.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> args = {BinaryPath("kx7l-cli"), "isp", "--port", sim.Path(), "download-firmware", file};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    std::string terminal;
    char buffer[512];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) // ends with EIO once the child is gone
        terminal.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(terminal.find("\r块 1/2"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\r块 2/2"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("下载成功！"), std::string::npos);
    // The progress is rewritten with "\r". The first newline in the output must be the '\n' of the
    // "\r\n" that the terminal puts before the success message, so no progress text was left on a
    // line of its own.
    EXPECT_EQ(terminal.find("\n"), terminal.find("\r\n下载成功！") + 1) << terminal; // one line until the end
}

// This pattern uses a different multiplier from the fixture's, for tests that do not use the
// fixture.
tBytes CountingBytes(std::size_t size)
{
    tBytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 29 + (i >> 11));
    return bytes;
}

TEST(CliIspFirmware, AFirmwareEndsWhereTheWebImageBeginsAndALongerOneIsRefusedBeforeAnythingIsSent)
{
    test::tTempFolder folder("kx7l-isp-region");
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    struct tCase
    {
        std::size_t uiSize;
        int iExit;
        const char* pErr;
    };
    const tCase cases[] = {
        {86016, 0, "下载成功！\n"}, // 0x08002000 up to 0x08017000, where the web image begins
        {86017, 2, "文件长度超出限制！86016字节\n"},
        {524288, 2, "文件长度超出限制！86016字节\n"}, // the most the program reads
    };
    // One simulator serves every case, so its chunk events accumulate. Each case is checked
    // against the running total from the cases before it.
    std::size_t chunksBefore = 0;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.uiSize);
        const tBytes image = CountingBytes(c.uiSize);
        const auto r = Cli({"isp", "--port", sim.Path(), "download-firmware",
                            folder.File("fw-" + std::to_string(c.uiSize) + ".bin", image)});
        EXPECT_EQ(r.iExitCode, c.iExit);
        EXPECT_EQ(r.sErr, c.pErr);
        const auto chunks = sim.Events("isp-chunk", 100ms);
        if (c.iExit != 0)
        {
            EXPECT_EQ(chunks.size(), chunksBefore); // nothing was sent
            continue;
        }
        ASSERT_EQ(chunks.size(), chunksBefore + 6);
        const auto& last = chunks.back();
        EXPECT_EQ(last["address"], "0x08016000");
        EXPECT_EQ(last["length"], 4096);
        EXPECT_EQ(last["answer"], "ack"); // the module takes all of it
        EXPECT_EQ(last["crc32"], Hex32(Crc32(std::span<const std::uint8_t>(image).subspan(5 * 16384))));
        chunksBefore = chunks.size();
    }
    // Only the 86016-byte case reached the module; the refused images added no announce.
    EXPECT_EQ(sim.Events("isp-announce").size(), 6u);
}

TEST(CliIspWaits, CtrlCOrALostPortEndTheWaitForAnUnansweredChunkAtOnce)
{
    test::tTempFolder folder("kx7l-isp-wait");
    // Three full chunks, so a stop after the first reports "1/3".
    const std::string file = folder.File("fw.bin", CountingBytes(3 * 16384));
    struct tCase
    {
        const char* pWhat;
        bool bLosePort; // else Ctrl-C
    };
    for (const tCase& c : {tCase{"Ctrl-C", false}, tCase{"the module's end of the line goes", true}})
    {
        SCOPED_TRACE(c.pWhat);
        // Each case gets a fresh simulator because the port-loss case stops its simulator.
        tSerialSim sim("isp", {"--serial-fault", "no-ack"});
        ASSERT_TRUE(sim.IsReady());
        std::optional<std::chrono::steady_clock::time_point> at;
        // The callback runs while the tool is alive and receives its pid. The 30 s limit only
        // bounds a hang, while the 500 ms check below is the real expectation.
        const auto r = test::RunProcess(
            {BinaryPath("kx7l-cli"), "isp", "--port", sim.Path(), "download-firmware", file}, 30s, [&](pid_t pid) {
                // The first chunk is in and will never be answered: the tool is polling for it.
                if (!sim.WaitForEvent("isp-chunk", 5s))
                    return;
                // The pause lets the tool settle into polling for the unanswered chunk rather than
                // still sending it.
                std::this_thread::sleep_for(200ms);
                if (c.bLosePort)
                    sim.Process().Stop();
                // The time is taken after the simulator has stopped but before SIGINT, so the
                // measured span is how long the tool takes to notice the event.
                at = std::chrono::steady_clock::now();
                if (!c.bLosePort)
                    ::kill(pid, SIGINT);
            });
        // If at is empty, no chunk event arrived within 5 s and nothing was stopped.
        ASSERT_TRUE(at);
        EXPECT_LT(std::chrono::steady_clock::now() - *at, 500ms);
        if (c.bLosePort)
        {
            EXPECT_EQ(r.iExitCode, 1);
            EXPECT_EQ(r.sErr, "下载失败：串口 " + sim.Path() + " 已断开！\n");
        }
        else
        {
            // 130 is 128 plus SIGINT's signal number 2.
            EXPECT_EQ(r.iExitCode, 130);
            EXPECT_EQ(r.sErr, "已停止：1/3 块已发送\n");
            EXPECT_EQ(sim.Events("isp-chunk", 200ms).size(), 1u); // nothing after the stop
        }
    }
}

TEST(CliIspPort, APortAnotherProgramHasOpenIsRefusedNamingThatProgramForEveryCommand)
{
    test::tPtyPair pty;
    ASSERT_TRUE(pty.Valid());
    // The holder keeps the slave open. The expected message names its program, sleep, and its PID.
    test::tPortHoldingChild holder(pty.SlavePath());
    ASSERT_TRUE(holder.Running());
    const std::string expected =
        "串口打开失败! (" + pty.SlavePath() + ": 已被 sleep（PID " + std::to_string(holder.Pid()) + "）占用)\n";
    const std::vector<std::string> commands[] = {{"isp", "--port", pty.SlavePath(), "read-sn"},
                                                 {"serial", "--port", pty.SlavePath(), "read-serial"}};
    // args is taken by value so that inserting the binary path leaves the commands array
    // unchanged.
    for (std::vector<std::string> args : commands)
    {
        SCOPED_TRACE(args[0]);
        args.insert(args.begin(), BinaryPath("kx7l-cli"));
        const auto r = test::RunProcess(args);
        EXPECT_EQ(r.iExitCode, 1);
        EXPECT_EQ(r.sErr, expected);
    }
    // Nothing reached the line.
    std::uint8_t byte = 0;
    // Neither command wrote anything to the port before refusing it.
    EXPECT_LT(::read(pty.Master(), &byte, 1), 1);
}

} // namespace
} // namespace kx7l
