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

// Returns once at least `ms` milliseconds have passed on the monotonic clock. The pump runs at
// least once, even for 0 ms, so a zero wait still lets pending events through. Once a stop is
// requested (common/stop_request.h) it returns at once without pumping.
void WaitMs(unsigned ms);

} // namespace kx7l
