#pragma once
// The command line's one handler of stop signals, caught for the life of one command.
//
// AfterTheStep (the searches, the writes, apply): SIGINT and SIGTERM end a long operation the way
// the desktop tool's stop button ends it: the step under way finishes, what was found is printed,
// and the command exits with 130. The handler only notes the signal; the operation looks at
// Caught() in its waits (the WaitMs pump).
//
// AtOnce (isp, on the serial line): SIGINT also requests the tool's stop (common/stop_request.h),
// which ends the wait under way at once; SIGTERM keeps the system's action there.
//
// Either way a second signal ends the process as the system's default action would (after
// removing our temporary files, temporary_files.h), so a command that does not stop can still be
// ended.
#include <csignal>

namespace kx7l::cli {

// The exit status of a command ended by a signal.
inline constexpr int kExitStopped = 130;

enum class tStopReach
{
    AfterTheStep,
    AtOnce,
};

class tStopSignals
{
public:
    explicit tStopSignals(tStopReach reach = tStopReach::AfterTheStep);
    ~tStopSignals();
    tStopSignals(const tStopSignals&) = delete;
    tStopSignals& operator=(const tStopSignals&) = delete;

    // The signal caught first (SIGINT or SIGTERM), or 0.
    int Caught() const;

private:
    struct sigaction m_oldInt
    {
    };
    struct sigaction m_oldTerm
    {
    };
};

// "SIGINT", "SIGTERM", or "a signal" for any other.
const char* SignalName(int signal);

} // namespace kx7l::cli
