#include "stop_request.h"

#include <atomic>

namespace kx7l {
namespace {

// Lock-free, so setting it from a signal handler is safe.
std::atomic<bool> g_bStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

void RequestStop() noexcept { g_bStopRequested.store(true); }

bool StopRequested() noexcept { return g_bStopRequested.load(); }

void ClearStopRequest() noexcept { g_bStopRequested.store(false); }

} // namespace kx7l
