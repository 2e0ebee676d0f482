#pragma once
// The bulk operations over several modules at once (tBulkSettings::iJobs above 1). Each module is
// handled exactly as in the one-at-a-time loop (the same frames, retries and waits, the same code)
// as a cooperative job (common/cooperative_jobs.h): while one module waits for its reply the
// others go on. The rows handled are the ones the loop would reach, the counts are the same, and
// two rows with the same address are never handled at the same time: the later one waits for the
// earlier one, then makes the pause the loop makes between them.
//
// With modules side by side, each log line of a module starts with its address (JobLinePrefix),
// since a line such as "Write Block 3  成功！" names none.
#include "bulk_counters.h"
#include "bulk_page.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kx7l {

// What the handling of one module came to.
struct tModuleOutcome
{
    bool bSuccess = false;
    int iAttempts = 0;
    tTcpResult failure; // without success: why the last attempt failed
};

// Makes attempts at one module until one succeeds, `retries` + 1 attempts are used up or the
// tool is ending (common/stop_request.h): no new attempt starts once it is. `attempt` makes one
// and says why it failed (an Ok result when it succeeded), doing its own logging and pausing.
tModuleOutcome AttemptModule(int retries, const std::function<tTcpResult()>& attempt);

// Handles the module of `row`, logging through `channel` and reporting blocks through `progress`.
using tModuleHandler =
    std::function<tModuleOutcome(std::size_t row, tTcpChannelPage& channel, tBulkProgress& progress)>;

// What a module loop does at a row whose next row holds the same address.
enum class tSameAddressRule
{
    HandleBoth, // the uploads and the factory reset: the next row too, after a pause
    Stop,       // the reset: nothing after this row (that module is restarting)
    SkipNext,   // the reset with bSkipRepeatedReset: the next row is left out, the rest handled
};

// The rule of the reset (`reset` true) or of the other operations, as the settings ask.
tSameAddressRule SameAddressRule(const tBulkSettings& settings, bool reset);

// The rows a module loop handles, in list order: the selected ones; only the first of them with
// bFirstOnly; then as `rule` says at a row whose next row holds the same address. The rows
// SkipNext leaves out go to `skipped` when given.
std::vector<std::size_t> RowsToHandle(const tBulkSettings& settings, tSameAddressRule rule,
                                      std::vector<std::size_t>* skipped = nullptr);

// Handles `rows` with up to settings.iJobs modules at once and counts the outcomes. Reports
// ModuleStarted and ModuleDone for every row; the caller reports the operation's start and end.
// `sameAddressWaitMs`: the pause before a row whose handled row just before it has the same address.
tBulkCounts HandleRowsInJobs(tBulkOperationPage& page, const tBulkSettings& settings, tBulkProgress& progress,
                             const std::vector<std::size_t>& rows, unsigned sameAddressWaitMs,
                             const tModuleHandler& handle);

// "[<address>] ": what starts each log line of a module handled beside others.
std::string JobLinePrefix(const std::string& ipText);

} // namespace kx7l
