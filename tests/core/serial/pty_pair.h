#pragma once
// A pseudo-terminal for tests of the serial side: the master stays with the test, the slave is
// the "serial port" the code under test opens by its path. And a child process that holds such a
// port open the way another program would.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kx7l::test {

class tPtyPair
{
public:
    tPtyPair()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        m_slavePath = name;
        // Nobody holds the slave: the code under test is the first to open it. Nor does a child
        // the test starts hold the master, unless it is handed over on purpose.
        ::close(slave);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    }
    ~tPtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    tPtyPair(const tPtyPair&) = delete;
    tPtyPair& operator=(const tPtyPair&) = delete;

    bool Valid() const { return m_master >= 0; }
    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    std::string m_slavePath;
};

// A child process ("sleep") that holds `path` open, without a lock, until the object goes: another
// program that has the port. Given a pseudo-terminal's `master` too, it is that terminal's other
// end instead, as a virtual module is.
class tPortHoldingChild
{
public:
    explicit tPortHoldingChild(const std::string& path, int master = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The master first: it may be the test's descriptor 3 itself.
        if (master >= 0)
            posix_spawn_file_actions_adddup2(&actions, master, 4);
        posix_spawn_file_actions_addopen(&actions, 3, path.c_str(), O_RDWR | O_NOCTTY, 0);
        char sleepPath[] = "/bin/sleep";
        char seconds[] = "60";
        char* argv[] = {sleepPath, seconds, nullptr};
        if (posix_spawn(&m_pid, sleepPath, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The opens are done before the child runs "sleep"; wait for that moment.
        const std::string opened = "/proc/" + std::to_string(m_pid) + "/fd/3";
        for (int i = 0; i < 400 && m_pid > 0 && !std::filesystem::exists(opened); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~tPortHoldingChild()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    tPortHoldingChild(const tPortHoldingChild&) = delete;
    tPortHoldingChild& operator=(const tPortHoldingChild&) = delete;

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

} // namespace kx7l::test
