#pragma once
// Runs the project's own binaries as real child processes for tests: to completion with captured
// output, or in the background (the virtual module) with its stdout read line by line.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kx7l::test {

// Path of one of our executables in the build's bin folder (KX7L_TEST_BIN_DIR, set by CTest).
std::string BinaryPath(const std::string& name);

struct tProcessResult
{
    int iExitCode = -1; // -1 when killed by a signal or timed out
    std::string sOut;
    std::string sErr;
};

// Runs argv[0] (a path) with the arguments; kills it after `timeout`. `whileRunning`, when given,
// runs on a thread of its own with the child's pid as soon as the child has started (to signal it
// at a moment of the test's choosing); it is joined before the child is reaped.
tProcessResult RunProcess(const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          const std::function<void(pid_t)>& whileRunning = {});

// A child that keeps running until stopped; stdout is readable line by line.
class tBackgroundProcess
{
public:
    explicit tBackgroundProcess(const std::vector<std::string>& argv);
    ~tBackgroundProcess();
    tBackgroundProcess(const tBackgroundProcess&) = delete;
    tBackgroundProcess& operator=(const tBackgroundProcess&) = delete;

    bool Running() const { return m_pid > 0; }
    // The next complete stdout line, or nothing when none arrives in time or the child ended.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Reads lines until one contains `needle`; returns that line.
    std::optional<std::string> WaitForLine(const std::string& needle, std::chrono::milliseconds timeout);
    // SIGTERM, then waits; returns the exit code (-1 if it had to be killed).
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    pid_t m_pid = -1;
    int m_outFd = -1;
    std::string m_pending;
};

} // namespace kx7l::test
