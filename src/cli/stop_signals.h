#pragma once
// SIGINT and SIGTERM caught for the life of one command, so a long operation can end the way the
// desktop tool's stop button ends it: the step under way finishes, what was found is printed, and
// the command exits with 130. The handler only notes the signal; the operation looks at Caught()
// in its waits (the WaitMs pump). A second signal ends the process as the system's default action
// would (after removing our temporary files, temporary_files.h), so a command that does not stop
// can still be ended.
#include <csignal>

namespace kx7l::cli {

// The exit status of a command ended by a signal.
inline constexpr int kExitStopped = 130;

class tStopSignals
{
public:
    tStopSignals();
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
