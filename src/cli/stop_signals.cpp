#include "stop_signals.h"

namespace kx7l::cli {
namespace {

volatile std::sig_atomic_t g_caught = 0;

extern "C" void NoteStopSignal(int signal)
{
    if (g_caught == 0)
        g_caught = signal;
}

} // namespace

tStopSignals::tStopSignals()
{
    g_caught = 0;
    struct sigaction action
    {
    };
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // One-shot: the next signal of the kind ends the process the usual way.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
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
