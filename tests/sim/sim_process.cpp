/*
 * Runs kx7l-sim as a child process and collects its output for tests. The constructor spawns the
 * program with its stdout on a close-on-exec pipe, starts a reader thread that splits the output
 * into lines under m_mutex, and waits up to ten seconds for a ready line. Lines and WaitForLine
 * read the collected lines under the same mutex and wake on m_changed. Stop terminates and reaps
 * the child and joins the reader; the destructor calls it before closing the pipe.
 */
#include "sim_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kx7l::test {
namespace {

// KX7L_TEST_BIN_DIR when set, else the directory of the test executable: the build puts every
// program into one bin directory.
std::string BinDir()
{
    if (const char* dir = std::getenv("KX7L_TEST_BIN_DIR"); dir && *dir)
        return dir;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

} // namespace

tSimProcess::tSimProcess(const std::vector<std::string>& args)
{
    const std::string program = BinDir() + "/kx7l-sim";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // If pipe2 fails, the object is left with no process, no pipe and m_ready false.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // Only the child keeps a write end, so the reader sees end of file once the child ends.
    m_out = pipeFds[0];
    if (rc != 0)
    {
        m_pid = -1;
        return;
    }
    m_reader = std::thread([this] { ReadUntilEnd(); });
    m_ready = WaitForLine("\"event\":\"ready\"", std::chrono::seconds(10));
}

tSimProcess::~tSimProcess()
{
    Stop();
    if (m_reader.joinable())
        m_reader.join();
    if (m_out >= 0)
        ::close(m_out);
}

void tSimProcess::ReadUntilEnd()
{
    std::string partial;
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or a read error ends the thread. Bytes after the last newline are never
        // stored as a line.
        if (n <= 0)
            return;
        partial.append(buffer, static_cast<std::size_t>(n));
        std::lock_guard lock(m_mutex);
        for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos;)
        {
            m_lines.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
        m_changed.notify_all();
    }
}

std::vector<std::string> tSimProcess::Lines(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    if (wait.count() > 0)
        m_changed.wait_for(lock, wait, [] { return false; });
    return m_lines;
}

bool tSimProcess::WaitForLine(const std::string& text, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, wait, [&] {
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    });
}

int tSimProcess::Stop()
{
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // waitpid is retried when a signal interrupts it. Once the pid is cleared, later calls
        // return the stored status without signalling again.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        if (m_reader.joinable())
            m_reader.join(); // the pipe ends with the process: every line is in
    }
    return m_exitStatus;
}

std::string SimMac(const std::string& address)
{
    in_addr a{};
    ::inet_pton(AF_INET, address.c_str(), &a);
    const std::uint32_t v = ntohl(a.s_addr);
    char text[18];
    std::snprintf(text, sizeof text, "02-4B-37-4C-%02X-%02X", (v >> 8) & 0xFF, v & 0xFF);
    return text;
}

} // namespace kx7l::test
