/*
 * Installs the command line's handler for SIGINT, and for SIGTERM too in the after-the-step mode.
 * The first signal is recorded in globals that Caught() reads back. The destructor restores the
 * actions that were in place before.
 */
#include "stop_signals.h"

#include "common/stop_request.h"
#include "common/temporary_files.h"

namespace kx7l::cli {
namespace {

volatile std::sig_atomic_t g_caught = 0;
volatile std::sig_atomic_t g_atOnce = 0;

extern "C" void NoteStopSignal(int signal)
{
    // The second one ends the process the usual way, less our temporary files.
    if (g_caught != 0)
        EndProcessBySignal(signal);
    g_caught = signal;
    if (g_atOnce != 0)
        RequestStop();
}

} // namespace

tStopSignals::tStopSignals(tStopReach reach)
{
    // Reset first, so a signal caught under an earlier object neither shows here nor makes the
    // next signal end the process.
    g_caught = 0;
    g_atOnce = reach == tStopReach::AtOnce ? 1 : 0;
    struct sigaction action
    {
    };
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_oldInt);
    // A null new action makes this call only save the current SIGTERM action into m_oldTerm, which
    // the destructor puts back unchanged.
    sigaction(SIGTERM, reach == tStopReach::AtOnce ? nullptr : &action, &m_oldTerm);
}

tStopSignals::~tStopSignals()
{
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
}

int tStopSignals::Caught() const { return g_caught; }

const char* SignalName(int signal)
{
    switch (signal)
    {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

} // namespace kx7l::cli
