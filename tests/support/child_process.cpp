/*
 * Starts the project's programs with posix_spawn, stdin on /dev/null and stdout and stderr on
 * given descriptors, then either runs one to completion or keeps one in the background. RunProcess
 * polls two non-blocking pipes until both reach end-of-file or the deadline passes, kills the
 * child on timeout, joins the optional helper thread, reaps the child and drains what is left.
 * tBackgroundProcess holds the pid and the read end of the stdout pipe; ReadLine keeps partial
 * output in m_pending, WaitForLine loops over ReadLine, and Stop (also run by the destructor)
 * reaps the child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kx7l::test {
namespace {

using Clock = std::chrono::steady_clock;

// argv[0] is used as the path itself, with no PATH search; a failed spawn throws after the file
// actions are freed.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 onto 1 and 2 clears close-on-exec on the copies, so the O_CLOEXEC pipe ends reach the
    // child only as its stdout and stderr.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Reads until end-of-file or an error other than EINTR; the descriptors are non-blocking, so
// EAGAIN also ends it.
void Drain(int fd, std::string& into)
{
    char buf[4096];
    for (;;)
    {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            into.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

} // namespace

std::string BinaryPath(const std::string& name)
{
    // Test executables land in the same bin folder as the programs they run.
    if (const char* dir = std::getenv("KX7L_TEST_BIN_DIR"))
        return std::string(dir) + "/" + name;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink does not add a terminator, so only n bytes are taken; on failure "./x" yields "./"
    // + name.
    std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./x");
    return path.substr(0, path.rfind('/')) + "/" + name;
}

tProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const std::function<void(pid_t)>& whileRunning)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = Spawn(argv, out[1], err[1]);
    // The parent must close its write ends, or the read ends never see end-of-file and the loop
    // runs to the deadline.
    close(out[1]);
    close(err[1]);
    std::thread helper;
    if (whileRunning)
        helper = std::thread([&whileRunning, pid] { whileRunning(pid); });
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);

    tProcessResult result;
    const auto deadline = Clock::now() + timeout;
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && Clock::now() < deadline)
    {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // The 50 ms cap makes the loop recheck the deadline; on timeout revents stays zero and
        // nothing is read.
        poll(fds, 2, 50);
        for (int i = 0; i < 2; ++i)
        {
            // POLLHUP is included so that a closed pipe is read, returns 0 and is marked closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 0 ? result.sOut : result.sErr).append(buf, static_cast<std::size_t>(n));
            else if (n == 0)
                (i == 0 ? outOpen : errOpen) = false;
        }
    }
    // A stream still open here means the deadline passed.
    if (outOpen || errOpen)
        kill(pid, SIGKILL);
    if (helper.joinable())
        helper.join(); // before the pid can be reused
    int status = 0;
    waitpid(pid, &status, 0);
    // Bytes written after the last poll are collected once the child is reaped.
    Drain(out[0], result.sOut);
    Drain(err[0], result.sErr);
    close(out[0]);
    close(err[0]);
    // A timed-out run reports -1 even if the child then exited normally.
    result.iExitCode = (outOpen || errOpen) ? -1 : ExitCodeOf(status);
    return result;
}

tBackgroundProcess::tBackgroundProcess(const std::vector<std::string>& argv)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int errFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    m_pid = Spawn(argv, out[1], errFd);
    close(out[1]);
    close(errFd);
    m_outFd = out[0];
    fcntl(m_outFd, F_SETFL, O_NONBLOCK);
}

tBackgroundProcess::~tBackgroundProcess()
{
    if (m_pid > 0)
        Stop(std::chrono::seconds(2));
    if (m_outFd >= 0)
        close(m_outFd);
}

std::optional<std::string> tBackgroundProcess::ReadLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        // Buffered lines are returned before any poll: with m_pending "a\nb" this returns "a" and
        // keeps "b".
        if (const auto nl = m_pending.find('\n'); nl != std::string::npos)
        {
            std::string line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || m_outFd < 0)
            return std::nullopt;
        pollfd fd{m_outFd, POLLIN, 0};
        // Zero or error from poll loops back, recomputing the time left.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(m_outFd, buf, sizeof buf);
        if (n > 0)
            m_pending.append(buf, static_cast<std::size_t>(n));
        else if (n == 0)
            return std::nullopt;
    }
}

std::optional<std::string> tBackgroundProcess::WaitForLine(const std::string& needle, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline)
    {
        // Each ReadLine gets only the remaining time, so the whole search stays within timeout.
        auto line = ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!line)
            return std::nullopt;
        if (line->find(needle) != std::string::npos)
            return line;
    }
    return std::nullopt;
}

int tBackgroundProcess::Stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + grace;
    int status = 0;
    for (;;)
    {
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid)
            break;
        // Past the grace period the child is killed and reaped, and -1 is returned whatever its
        // status.
        if (Clock::now() >= deadline)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            return -1;
        }
        usleep(5000);
    }
    m_pid = -1;
    return ExitCodeOf(status);
}

} // namespace kx7l::test
