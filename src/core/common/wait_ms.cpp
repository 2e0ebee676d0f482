#include "wait_ms.h"

#include "stop_request.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kx7l {
namespace {

tWaitPump& Pump()
{
    static tWaitPump pump;
    return pump;
}

} // namespace

void SetWaitPump(tWaitPump pump) { Pump() = std::move(pump); }

tWaitPump CurrentWaitPump() { return Pump(); }

void WaitMs(unsigned ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // Short naps between polls keep an idle wait off the CPU without making a 1 ms wait late.
    constexpr auto kNap = std::chrono::microseconds(200);
    for (;;)
    {
        // An operation that is being stopped waits for nothing, and no more events are handled
        // for a window that has gone.
        if (StopRequested())
            return;
        if (Pump())
            Pump()();
        if (StopRequested())
            return;
        const auto now = Clock::now();
        if (now >= deadline)
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kNap));
    }
}

} // namespace kx7l
