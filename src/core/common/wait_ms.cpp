#include "wait_ms.h"

#include "stop_request.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kx7l {
namespace {

tWaitPump& Pump()
{
    static tWaitPump pump;
    return pump;
}

double ScaleFromEnvironment()
{
    const char* text = std::getenv("KX7L_WAIT_SCALE");
    if (text == nullptr)
        return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    // Only a plain number that shortens the waits; anything else leaves them as they are.
    return end != text && *end == '\0' && scale > 0.0 && scale < 1.0 ? scale : 1.0;
}

} // namespace

double WaitScale()
{
    static const double scale = ScaleFromEnvironment();
    return scale;
}

void SetWaitPump(tWaitPump pump) { Pump() = std::move(pump); }

tWaitPump CurrentWaitPump() { return Pump(); }

void WaitMs(unsigned ms)
{
    using Clock = std::chrono::steady_clock;
    const auto length = std::chrono::duration<double, std::milli>(ms * WaitScale());
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(length);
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
