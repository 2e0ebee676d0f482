// The two commands that write files, cut short: `webimage` (the .h/.bin pair) and `read --save`
// (a parameter file holding the module's credentials), signalled with SIGINT, SIGTERM or SIGKILL.
// The pair on disk is always the old one or the new one, byte for byte; a save leaves the old file
// or the new one; SIGINT and SIGTERM leave no temporary file, and what SIGKILL left is gone after
// the next run in the folder.
//
// Random moments show that no point of a run is unsafe; a preloaded library (slow_calls.cpp) that
// makes rename() and fsync() slow puts the signal exactly where it hurts most: between the two
// renames of the pair's commit, and while a save's temporary file is being flushed.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"
#include "webimage/web_pair_commit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kx7l {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BinaryPath;
using test::ReadFileText;
using test::RunProcess;
using test::tProcessResult;
using test::tTempFolder;
using tClock = std::chrono::steady_clock;

const char* SignalLabel(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGKILL"; }

// What a run left hidden in a folder: the folders here hold nothing else whose name starts with ".".
std::vector<std::string> Temporaries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("."))
            names.push_back(entry.path().filename().string());
    return names;
}

bool HasTemporary(const std::string& folder, const std::string& kind)
{
    for (const std::string& name : Temporaries(folder))
        if (name.starts_with(".kx7l-" + kind + "-"))
            return true;
    return false;
}

// The command line that runs kx7l-cli with slow_calls.cpp preloaded.
std::vector<std::string> Slowed(const std::vector<std::string>& settings, std::vector<std::string> args)
{
    std::vector<std::string> argv = {"/usr/bin/env", std::string("LD_PRELOAD=") + KX7L_SLOW_CALLS_LIB};
    // A sanitizer build wants its runtime first; the preloaded library comes before it here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    argv.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                   "verify_asan_link_order=0");
    argv.insert(argv.end(), settings.begin(), settings.end());
    argv.push_back(BinaryPath("kx7l-cli"));
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Waits until the marks file of slow_calls.cpp has a line that contains `needle`.
bool WaitForMark(const std::string& marks, const std::string& needle, std::chrono::milliseconds limit)
{
    const auto end = tClock::now() + limit;
    while (tClock::now() < end)
    {
        if (ReadFileText(marks).find(needle) != std::string::npos)
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Two versions of a web site large enough that writing its pair takes a while, their pairs as a
// finished run writes them, and an output folder that holds one of the two.
class tWebPairs : public ::testing::Test
{
protected:
    enum tVersion
    {
        A,
        B,
    };

    void SetUp() override
    {
        for (const tVersion v : {A, B})
        {
            const std::string site = m_root.Path(v == A ? "site-a" : "site-b");
            m_root.File(std::string(v == A ? "site-a" : "site-b") + "/index.html", std::string("<html>") + "AB"[v]);
            m_root.File(std::string(v == A ? "site-a" : "site-b") + "/404.html", "<html>404</html>");
            std::mt19937 random(v == A ? 1 : 2);
            std::string big(4 * 1024 * 1024, '\0');
            for (char& c : big)
                c = static_cast<char>(random());
            m_root.File(std::string(v == A ? "site-a" : "site-b") + "/big.bin", big);
            m_sites[v] = site;
            const std::string reference = m_root.Path(v == A ? "ref-a" : "ref-b");
            const auto started = tClock::now();
            const tProcessResult made = RunProcess(Build(v, reference + "/site.bin"));
            m_fullRun = std::max(m_fullRun, tClock::now() - started);
            ASSERT_EQ(made.iExitCode, 0) << made.sErr;
            m_header[v] = ReadFileText(reference + "/site.h");
            m_bin[v] = ReadFileText(reference + "/site.bin");
        }
        ASSERT_NE(m_header[A], m_header[B]);
        ASSERT_NE(m_bin[A], m_bin[B]);
        fs::create_directory(Out());
        fs::copy_file(m_root.Path("ref-a/site.h"), Out() + "/site.h");
        fs::copy_file(m_root.Path("ref-a/site.bin"), Out() + "/site.bin");
    }

    std::vector<std::string> Build(tVersion v, const std::string& output) const
    {
        return {BinaryPath("kx7l-cli"), "webimage", m_sites[v],    output,
                "--max-file-size",      "8388608",  "--max-total", "16777216"};
    }
    std::string Out() const { return m_root.Path("out"); }

    // Which pair the output folder holds: "A", "B", or what is wrong with it.
    std::string PairInOut() const
    {
        const std::string header = ReadFileText(Out() + "/site.h");
        const std::string bin = ReadFileText(Out() + "/site.bin");
        for (const tVersion v : {A, B})
            if (header == m_header[v] && bin == m_bin[v])
                return v == A ? "A" : "B";
        const auto which = [&](const std::string& text, const std::string(&refs)[2]) {
            return text == refs[A] ? "A" : text == refs[B] ? "B" : "neither";
        };
        return std::string("mixed: .h of ") + which(header, m_header) + ", .bin of " + which(bin, m_bin);
    }

    tTempFolder m_root{"kx7l-webpair"};
    std::string m_sites[2];
    std::string m_header[2];
    std::string m_bin[2];
    tClock::duration m_fullRun{};
};

TEST_F(tWebPairs, KilledAtRandomMomentsThePairIsTheOldOrTheNewAndNoTemporaryStays)
{
    // A third of the moments count from the start (the scan and the checks included), the rest
    // from the moment the outputs are begun, so that most land while they are written however
    // busy the machine is.
    std::mt19937 random(20250925);
    const long full = std::chrono::duration_cast<std::chrono::microseconds>(m_fullRun).count();
    std::uniform_int_distribution<long> fromStart(0, full);
    std::uniform_int_distribution<long> fromOutputs(0, full / 2);
    tVersion onDisk = A;
    int cutShort = 0;
    int midWrite = 0;
    int runs = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGKILL})
        for (int i = 0; i < 12; ++i)
        {
            const tVersion next = onDisk == A ? B : A;
            const bool afterOutputsBegin = i % 3 != 0;
            const auto wait = std::chrono::microseconds(afterOutputsBegin ? fromOutputs(random) : fromStart(random));
            SCOPED_TRACE(std::string(SignalLabel(signal)) + " " + std::to_string(wait.count()) + " us after " +
                         (afterOutputsBegin ? "the outputs were begun" : "the start"));
            const tProcessResult run = RunProcess(Build(next, Out() + "/site.bin"), 60s, [&](pid_t pid) {
                const auto started = tClock::now();
                while (afterOutputsBegin && !HasTemporary(Out(), "web") && tClock::now() - started < 2 * m_fullRun)
                    std::this_thread::sleep_for(200us);
                std::this_thread::sleep_for(wait);
                midWrite += HasTemporary(Out(), "web");
                ::kill(pid, signal);
            });
            ++runs;
            const bool killed = run.iExitCode == -1;
            cutShort += killed;
            const std::string pair = PairInOut();
            if (signal == SIGKILL)
            {
                // Between the two renames only a journal tells the next run what to finish.
                if (pair != "A" && pair != "B")
                {
                    EXPECT_TRUE(HasTemporary(Out(), "webpair")) << pair;
                }
                const tProcessResult again = RunProcess(Build(next, Out() + "/site.bin"));
                ASSERT_EQ(again.iExitCode, 0) << again.sErr;
                EXPECT_EQ(PairInOut(), next == A ? "A" : "B");
                EXPECT_EQ(Temporaries(Out()), std::vector<std::string>{}) << "left after the next run";
                onDisk = next;
                continue;
            }
            EXPECT_TRUE(pair == "A" || pair == "B") << pair;
            EXPECT_EQ(Temporaries(Out()), std::vector<std::string>{});
            if (!killed)
            {
                EXPECT_EQ(run.iExitCode, 0) << run.sErr;
            }
            if (pair == "B")
                onDisk = B;
            else if (pair == "A")
                onDisk = A;
        }
    // Most signals must land while the outputs are being written, or the test shows nothing.
    EXPECT_GE(midWrite * 2, runs) << midWrite << " of " << runs << " signals came while the outputs were written";
}

TEST_F(tWebPairs, ASignalBetweenTheTwoRenamesNeverLeavesAMixedPair)
{
    for (const int signal : {SIGINT, SIGTERM, SIGKILL})
    {
        SCOPED_TRACE(SignalLabel(signal));
        const std::string marks = m_root.Path(std::string("marks-") + SignalLabel(signal));
        // The first rename (the .h) has run once the second one (the .bin) is asked for; the signal
        // comes while the second waits.
        std::vector<std::string> command = Build(B, Out() + "/site.bin");
        command.erase(command.begin());
        bool between = false;
        const tProcessResult run =
            RunProcess(Slowed({"KX7L_SLOW_RENAME_MS=400", "KX7L_SLOW_MARKS=" + marks}, command), 60s, [&](pid_t pid) {
                between = WaitForMark(marks, Out() + "/site.bin\n", 30s);
                ::kill(pid, signal);
            });
        ASSERT_TRUE(between) << ReadFileText(marks) << run.sErr;
        EXPECT_EQ(run.iExitCode, -1) << "ended by the signal";
        if (signal != SIGKILL)
        {
            // Held for the two renames: the new pair is complete, and then the process ends.
            EXPECT_EQ(PairInOut(), "B");
            EXPECT_EQ(Temporaries(Out()), std::vector<std::string>{});
        }
        else
        {
            // Killed outright: the .h is new and the .bin old, and the journal says what to finish.
            EXPECT_EQ(PairInOut(), "mixed: .h of B, .bin of A");
            EXPECT_TRUE(HasTemporary(Out(), "webpair"));
            // The next run in the folder finishes the commit before anything else.
            RepairWebPairs(Out());
            EXPECT_EQ(PairInOut(), "B");
            EXPECT_EQ(Temporaries(Out()), std::vector<std::string>{});
        }
        // Back to A for the next signal.
        ASSERT_EQ(RunProcess(Build(A, Out() + "/site.bin")).iExitCode, 0);
        ASSERT_EQ(PairInOut(), "A");
    }
}

// read --save against a virtual module: the save's temporary file holds the module's credentials.
class tInterruptedSave : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.IsReady()); }

    std::vector<std::string> Read(const std::string& path) const
    {
        return {"read",       "--ip",  m_net.Address(1), "--port", m_net.PortText(0), "--user", "admin",
                "--password", "admin", "--save",         path};
    }

    test::tTestNet m_net;
    test::tSimProcess m_sim{{"--port", m_net.PortText(0), "--tcp", m_net.Address(1)}};
    tTempFolder m_folder{"kx7l-save"};
};

TEST_F(tInterruptedSave, ASignalDuringTheSaveLeavesTheOldFileAndNoTemporary)
{
    const std::string path = m_folder.File("Param.dat", std::string(512, '\0'));
    for (const int signal : {SIGINT, SIGTERM, SIGKILL})
    {
        SCOPED_TRACE(SignalLabel(signal));
        const std::string marks = m_folder.Path(std::string("marks-") + SignalLabel(signal));
        bool during = false;
        const tProcessResult run = RunProcess(
            Slowed({"KX7L_SLOW_FSYNC_MS=2000", "KX7L_SLOW_MARKS=" + marks}, Read(path)), 60s, [&](pid_t pid) {
                during = WaitForMark(marks, "fsync", 30s) && HasTemporary(m_folder.Root(), "save");
                ::kill(pid, signal);
            });
        ASSERT_TRUE(during) << run.sErr;
        EXPECT_EQ(run.iExitCode, -1);
        EXPECT_EQ(ReadFileText(path), std::string(512, '\0')) << "the old file stays";
        if (signal == SIGKILL)
        {
            EXPECT_TRUE(HasTemporary(m_folder.Root(), "save")) << "nothing can remove it at once";
            const tProcessResult next = RunProcess([&] {
                auto argv = Read(m_folder.Path("Other.dat"));
                argv.insert(argv.begin(), BinaryPath("kx7l-cli"));
                return argv;
            }());
            ASSERT_EQ(next.iExitCode, 0) << next.sErr;
        }
        EXPECT_EQ(Temporaries(m_folder.Root()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace kx7l
