#pragma once
// kx7l-sim as a child process for tests: started with the given arguments, waited for until it
// reports "ready", and stopped with SIGTERM when the object goes. Its JSON event lines are kept so
// a test can look at what the virtual modules received and did. A reader thread drains its stdout
// all the time: a full pipe would stall the virtual modules mid-test.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_net.h"

namespace kx7l::test {

class tSimProcess
{
public:
    // Starts kx7l-sim from KX7L_TEST_BIN_DIR with `args`; IsReady() tells whether it came up.
    explicit tSimProcess(const std::vector<std::string>& args);
    ~tSimProcess();
    tSimProcess(const tSimProcess&) = delete;
    tSimProcess& operator=(const tSimProcess&) = delete;

    bool IsReady() const { return m_ready; }

    // The lines printed so far, after waiting `wait` for more to arrive.
    std::vector<std::string> Lines(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    // Waits up to `wait` for a line containing `text`.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds wait);

    // Sends SIGTERM and waits; the exit status (or -1 when killed by a signal).
    int Stop();

private:
    void ReadUntilEnd();

    int m_pid = -1;
    int m_out = -1;
    bool m_ready = false;
    int m_exitStatus = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// kx7l-sim's arguments for modules answering on the test's own TCP port (`net`'s first), followed
// by `more`.
inline std::vector<std::string> SimArgs(const tTestNet& net, std::vector<std::string> more = {})
{
    std::vector<std::string> args{"--port", net.PortText()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The static address in the record of kx7l-sim's UDP-only module `n` (from 1): a value the search
// shows, where nothing listens.
inline std::string SimUdpOnlyAddress(int n)
{
    return "127.1.0." + std::to_string(n); // test-net: allowed (kx7l-sim's own choice, a record value)
}

// The MAC kx7l-sim gives the module at `address`: 02-4B-37-4C and the address's last two numbers.
std::string SimMac(const std::string& address);

} // namespace kx7l::test
