// The virtual modules never hold anything up: their event lines never wait for a reader (in
// process through tEventWriter, and kx7l-sim with a pipe nobody reads), and kx7l-sim ends with
// the process that started it.
#include "sim_events.h"
#include "support/child_process.h"
#include "support/test_net.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Drives tEventWriter and the kx7l-sim program through pipes that are drained late or never, to
// show that event output never blocks the writer or the program. tPipe gives a close-on-exec pipe
// that can be shrunk to one page and drained without waiting, and JsonLines turns what was drained
// into JSON values. The process tests start kx7l-sim with posix_spawn, probe its listening sockets
// with Accepts and AcceptsWithin, and reap it with EndsWithin. When a test fails they fall back to
// KillAndReap, so no child outlives the test.
extern char** environ;

namespace kx7l::sim {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Both ends are close-on-exec, so a spawned child gets only the write end that a file action
// duplicates onto its stdout. A failed pipe2 leaves both ends at -1, which each test checks
// through read.
struct tPipe
{
    int read = -1;
    int write = -1;
    tPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0)
        {
            read = fds[0];
            write = fds[1];
        }
    }
    // Closes only descriptors still at zero or above. Code that closes an end itself sets it to
    // -1, so the destructor does not close it twice.
    ~tPipe()
    {
        for (int fd : {read, write})
            if (fd >= 0)
                ::close(fd);
    }
    // The smallest pipe the system makes: one page.
    void Shrink() { ::fcntl(write, F_SETPIPE_SZ, 4096); }
    // What is in the pipe now, without waiting for more.
    std::string Drain()
    {
        std::string bytes;
        char buffer[65536];
        for (;;)
        {
            // A zero timeout makes poll only report whether bytes are waiting. Drain therefore
            // returns as soon as the pipe is empty, at end of file, or on any poll or read error.
            pollfd ready{read, POLLIN, 0};
            if (::poll(&ready, 1, 0) != 1)
                return bytes;
            const ssize_t n = ::read(read, buffer, sizeof buffer);
            if (n <= 0)
                return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

std::vector<json> JsonLines(const std::string& text)
{
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line)); // a torn line throws and fails the test
    return lines;
}

TEST(EventWriter, ANobodyReadsPipeNeverHoldsTheWriterUpAndTheLossIsCounted)
{
    tPipe pipe;
    ASSERT_GE(pipe.read, 0);
    pipe.Shrink();
    constexpr int kEvents = 5000;
    std::uint64_t dropped = 0;
    {
        // The 5000 events go into a one-page pipe that nobody reads yet, so many of them cannot
        // get out.
        tEventWriter writer(pipe.write, 16 * 1024);
        auto writing = std::async(std::launch::async, [&] {
            for (int i = 0; i < kEvents; ++i)
                writer.Write({{"event", "request"}, {"n", i}, {"address", "127.0.0.10"}}); // test-net: allowed (text)
        });
        // Write must return within five seconds with nobody reading. A writer that blocks fails
        // here, and the loop below drains the pipe until it finishes so the test can still end.
        const bool returned = writing.wait_for(5s) == std::future_status::ready;
        EXPECT_TRUE(returned) << "Write waited for a reader";
        while (writing.wait_for(10ms) != std::future_status::ready)
            pipe.Drain(); // let a writer that blocks finish, so the test can end
        dropped = writer.DroppedCount();
        EXPECT_GT(dropped, 0u);

        // Once the reader is back, the next line is preceded by how many were lost.
        std::string seen;
        // Drains until the pipe has stayed empty for 200 ms, so everything the writer still had
        // queued is in seen before the last event is written.
        for (auto quietSince = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - quietSince < 200ms;)
        {
            const std::string more = pipe.Drain();
            if (!more.empty())
                quietSince = std::chrono::steady_clock::now();
            seen += more;
            std::this_thread::sleep_for(5ms);
        }
        writer.Write({{"event", "last"}});
        // Waits up to two seconds for the last event, so the dropped notice written ahead of it
        // has arrived as well.
        for (auto until = std::chrono::steady_clock::now() + 2s;
             seen.find("\"last\"") == std::string::npos && std::chrono::steady_clock::now() < until;)
        {
            seen += pipe.Drain();
            std::this_thread::sleep_for(5ms);
        }
        const std::vector<json> lines = JsonLines(seen);
        ASSERT_GE(lines.size(), 3u);
        // The lines that got out are the first ones, whole and in order.
        int next = 0;
        std::size_t i = 0;
        // Request lines must be numbered 0, 1, 2 and so on with no gap. After them exactly two
        // lines must remain: the dropped notice and the last event.
        for (; i < lines.size() && lines[i]["event"] == "request"; ++i)
            EXPECT_EQ(lines[i]["n"], next++);
        ASSERT_EQ(i + 2, lines.size()) << seen.substr(0, 2000);
        EXPECT_EQ(lines[i]["event"], "dropped");
        EXPECT_EQ(lines[i]["count"], dropped);
        EXPECT_EQ(lines[i + 1]["event"], "last");
        // Every one of the 5000 events must be accounted for; for example, 300 that got out plus
        // 4700 counted as dropped.
        EXPECT_EQ(static_cast<std::uint64_t>(next) + dropped, static_cast<std::uint64_t>(kEvents));
    }
}

TEST(EventWriter, StoppingGivesUpOnAReaderThatNeverComes)
{
    tPipe pipe;
    ASSERT_GE(pipe.read, 0);
    pipe.Shrink();
    // The default writer is given 1000 events it cannot deliver. Destroying it on another thread
    // shows whether stopping waits forever.
    auto writer = std::make_unique<tEventWriter>(pipe.write);
    for (int i = 0; i < 1000; ++i)
        writer->Write({{"event", "request"}, {"n", i}});
    const auto start = std::chrono::steady_clock::now();
    auto stopping = std::async(std::launch::async, [&] { writer.reset(); });
    // Stopping must finish within three seconds. The check below also requires that it kept trying
    // for at least 900 ms before giving up.
    const bool stopped = stopping.wait_for(3s) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "the writer waited for a reader that never came";
    while (stopping.wait_for(10ms) != std::future_status::ready)
        pipe.Drain(); // let a writer that blocks finish, so the test can end
    if (stopped)
    {
        EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms) << "gave up without trying for a while";
    }
}

TEST(EventWriter, LinesFromTwoThreadsArriveWholeInTheirOwnOrderWhileSomeoneReads)
{
    tPipe pipe;
    ASSERT_GE(pipe.read, 0);
    pipe.Shrink();
    constexpr int kPerThread = 3000;
    std::string seen;
    std::atomic<bool> done{false};
    // Only the reader thread touches seen until it is joined. It drains every millisecond, so the
    // shrunken pipe keeps room and nothing needs to be dropped.
    std::thread reader([&] {
        while (!done)
        {
            seen += pipe.Drain();
            std::this_thread::sleep_for(1ms);
        }
        // One last drain after done catches whatever the writer flushed just before it was
        // destroyed.
        seen += pipe.Drain();
    });
    std::uint64_t dropped = 0;
    {
        tEventWriter writer(pipe.write);
        // Each thread writes its own side name with numbers 0 to 2999. Lines from the two threads
        // may interleave, but order within each side is checked.
        auto side = [&](const char* name) {
            for (int i = 0; i < kPerThread; ++i)
                writer.Write({{"event", "request"}, {"side", name}, {"n", i}});
        };
        std::thread tcp(side, "tcp");
        std::thread udp(side, "udp");
        tcp.join();
        udp.join();
        dropped = writer.DroppedCount();
    } // the writer writes what is queued before it goes
    // Set only after the writer's scope has ended, so every queued line is already in the pipe.
    done = true;
    reader.join();
    EXPECT_EQ(dropped, 0u);
    int next[2] = {0, 0};
    for (const json& line : JsonLines(seen))
    {
        const int side = line["side"] == "tcp" ? 0 : 1;
        EXPECT_EQ(line["n"], next[side]++);
    }
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
}

// True when a TCP connection to the address and port succeeds; the socket is closed straight away
// either way.
bool Accepts(const std::string& address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
}

bool AcceptsWithin(const std::string& address, std::uint16_t port, std::chrono::milliseconds wait)
{
    // Tries every 20 ms until a connection succeeds or the time runs out.
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
        if (Accepts(address, port))
            return true;
    return false;
}

// Waits up to `wait` for child `pid` to end; true when it has (and is reaped).
bool EndsWithin(pid_t pid, std::chrono::milliseconds wait)
{
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms))
    {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, and returns the pid once the
        // child has ended and been reaped.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
    }
    return false;
}

void KillAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(SimProcess, AnswersASearchOfAHundredModulesWithItsOutputAPipeNobodyReads)
{
    tPipe pipe;
    ASSERT_GE(pipe.read, 0);
    pipe.Shrink(); // a page: the first events alone would fill it
    const test::tTestNet net;
    const std::string program = test::BinaryPath("kx7l-sim");
    // Starts a hundred modules from the test net's first address on the test port. argv points
    // into args, which outlives the spawn.
    std::vector<std::string> args{program, "--count", "100", "--first", net.Address(1), "--port", net.PortText()};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, STDOUT_FILENO);
    pid_t sim = -1;
    ASSERT_EQ(posix_spawn(&sim, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe.write);
    pipe.write = -1;

    // Ready when the last module listens; its "ready" line may never get out.
    const bool ready = AcceptsWithin(net.Address(100), net.Port(), 10s);
    EXPECT_TRUE(ready) << "the modules stalled before listening";
    if (ready)
    {
        const test::tProcessResult search = test::RunProcess(
            {test::BinaryPath("kx7l-cli"), "search", "--segment", net.Segment(), "--port", net.PortText(), "--json"},
            60s);
        EXPECT_EQ(search.iExitCode, 0) << search.sErr.substr(0, 2000);
        // An empty stdout is parsed as an empty array, so a failed search shows up as a wrong row
        // count rather than a parse failure.
        const json rows = json::parse(search.sOut.empty() ? "[]" : search.sOut, nullptr, false);
        ASSERT_TRUE(rows.is_array()) << search.sOut.substr(0, 500);
        EXPECT_EQ(rows.size(), 100u);
    }
    // Nor does a reader that never comes keep it from stopping.
    ::kill(sim, SIGTERM);
    // The child is reaped within five seconds of SIGTERM, or else killed and reaped, so it never
    // outlives the test.
    const bool stopped = EndsWithin(sim, 5s);
    EXPECT_TRUE(stopped) << "SIGTERM did not stop it";
    if (!stopped)
        KillAndReap(sim);
}

TEST(SimProcess, EndsWithinASecondOfTheProcessThatStartedItBeingKilled)
{
    // Orphans come to this process, so it can wait for the virtual modules after their parent
    // has gone.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const test::tTestNet net;
    tPipe pipe;
    ASSERT_GE(pipe.read, 0);
    // The shell starts kx7l-sim in the background with its output discarded and prints the
    // background pid on the pipe. It then becomes a sleep, so killing the starter orphans kx7l-sim
    // while it still runs. The path is quoted for the shell.
    const std::string script = "'" + test::BinaryPath("kx7l-sim") + "' --tcp " + net.Address(91) + " --port " +
                               net.PortText() + " >/dev/null 2>&1 & echo $!; exec sleep 60";
    const char* const argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, STDOUT_FILENO);
    pid_t starter = -1;
    ASSERT_EQ(posix_spawn(&starter, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe.write);
    pipe.write = -1;

    std::string line;
    // Collects from the pipe for up to five seconds, until a whole line holding the printed pid
    // has arrived.
    for (auto until = std::chrono::steady_clock::now() + 5s;
         line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms))
        line += pipe.Drain();
    // atoi gives 0 for text with no number, which the assertion that follows rejects.
    const pid_t sim = static_cast<pid_t>(std::atoi(line.c_str()));
    ASSERT_GT(sim, 0) << line;
    EXPECT_TRUE(AcceptsWithin(net.Address(91), net.Port(), 10s));

    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
    // kx7l-sim, now reparented to this process by the subreaper setting, must end and be reaped
    // within a second of its starter being killed.
    const bool gone = EndsWithin(sim, 1s);
    EXPECT_TRUE(gone) << "kx7l-sim outlived the process that started it";
    if (!gone)
        KillAndReap(sim);
    // Once it has ended, its address must no longer accept connections.
    EXPECT_FALSE(Accepts(net.Address(91), net.Port()));
}

} // namespace
} // namespace kx7l::sim
