#pragma once
// Runs several jobs side by side on the calling thread, each on a small stack of its own. A job is
// ordinary one-at-a-time code: it runs until it waits (WaitMs), and while it waits the other jobs
// get their turn. So an operation written for one module at a time (its exchanges, retries and
// waits) handles several modules at once without a thread per module and without a line of it
// being rewritten; and since only one job runs at any moment, log lines and messages come out whole
// and the shared page needs no lock.
//
// Between rounds the pump that was registered before (the GUI's events, the CLI's signal check)
// still runs.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kx7l {

inline constexpr int kMaxJobs = 256;

// Runs job(i) for every i in 0..keys.size()-1, starting them in index order, at most `maxJobs`
// (clamped to 1..kMaxJobs) at once. Two jobs with the same key never run at the same time: a job
// whose key is busy waits, and the jobs after it wait too, so jobs start in order. Once a stop is
// requested (common/stop_request.h) no further job starts. An exception thrown by a job is thrown
// again here once every started job has ended.
void RunCooperativeJobs(const std::vector<std::string>& keys, int maxJobs, const std::function<void(std::size_t)>& job);

} // namespace kx7l
