#include "sim_lifetime.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kx7l::sim {

bool EndWithParent()
{
    // The request covers the parent from the moment it is made; a parent that ended just before
    // has already made this process another's child, which the second look notices. The signal
    // follows the thread that started us, so a parent must start us from a thread that lives as
    // long as it does (every starter of ours does: a shell, a test's main thread).
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return true; // not on offer: the modules then live until stopped, as before
    return ::getppid() == parent;
}

} // namespace kx7l::sim
