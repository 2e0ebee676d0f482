/*
 * Runs the work on a worker thread while this thread waits in short WaitMs steps, then rethrows
 * whatever the work threw.
 */
#include "run_while_waiting.h"

#include "wait_ms.h"

#include <atomic>
#include <exception>
#include <thread>

namespace kx7l {

void RunWhileWaiting(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try
        {
            work();
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire))
        WaitMs(2);
    // The worker has set the flag, but it must still be joined: destroying a joinable std::thread
    // would terminate the process.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kx7l
