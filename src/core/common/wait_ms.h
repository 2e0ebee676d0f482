#pragma once
// The one way an operation waits: it polls a monotonic clock and runs the registered pump between
// polls, so a GUI stays responsive (its pump processes pending events) while a search or an upload
// runs on the UI thread.
#include <functional>

namespace kx7l {

using tWaitPump = std::function<void()>;

// Registers the pump that WaitMs calls between polls; an empty pump turns pumping off (the CLI).
void SetWaitPump(tWaitPump pump);

// The pump registered now (empty when none), for code that puts its own in place for a while and
// must put this one back.
tWaitPump CurrentWaitPump();

// Returns once at least `ms` milliseconds (times the wait scale, below) have passed on the
// monotonic clock. The pump runs at least once, even for 0 ms, so a zero wait still lets pending
// events through. Once a stop is requested (common/stop_request.h) it returns at once without
// pumping.
void WaitMs(unsigned ms);

// The wait scale: 1 unless the environment variable KX7L_WAIT_SCALE holds a number above 0 and
// below 1, which shortens every WaitMs by that factor. It is for tests against virtual modules,
// whose pauses between probes, attempts and polls (20 ms after every unanswered address of a
// search, 120 ms per pass of the locked search, 80 ms per poll of an ISP chunk) are there to pace
// real modules and make up most of a test's time without being what it checks. The deadlines of
// connects and replies are clock time and do not change with it. Never set it against real
// modules.
double WaitScale();

} // namespace kx7l
