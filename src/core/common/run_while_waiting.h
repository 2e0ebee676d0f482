#pragma once
// Long work that must not stop the window: the work runs on a thread of its own while the caller
// waits with WaitMs, so the registered pump keeps handling events until the work is done.
#include <functional>

namespace kx7l {

// Runs `work` on a worker thread and returns when it has finished; an exception it throws is
// thrown again here. `work` must touch nothing the event handlers touch meanwhile (it gets its own
// copies) and must show nothing: it runs off the UI thread.
void RunWhileWaiting(const std::function<void()>& work);

} // namespace kx7l
