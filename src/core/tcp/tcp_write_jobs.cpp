/*
 * Splits the TCP list into runs of adjacent rows that share one "IP" text, and gives each run the
 * start address that the one-at-a-time write would reach. The runs go to RunCooperativeJobs, which
 * calls back once per run index. Each callback writes its run's slice of rows with
 * TcpWriteSelectedRows, using its own copy of the record and of the options, with callbacks
 * renumbered to whole-list rows, and adds the run's counts to the total. With one job, or with
 * auto-increment and some run holding two selected rows, the whole list goes to
 * TcpWriteSelectedRows in one call instead.
 */
#include "tcp_write_jobs.h"

#include "common/cooperative_jobs.h"
#include "editors/module_write.h"

#include <algorithm>

namespace kx7l {
namespace {

// uiSelected decides both whether the run moves the address on and whether addresses can be worked
// out in advance.
struct tRun
{
    std::size_t uiFirst = 0; // the run's first row
    std::size_t uiCount = 0;
    std::size_t uiSelected = 0;
    std::uint32_t ulStartAddress = 0; // its first static IP with auto-increment
};

std::vector<tRun> SplitIntoRuns(const std::vector<tTcpWriteRow>& rows)
{
    std::vector<tRun> runs;
    for (std::size_t n = 0; n < rows.size(); ++n)
    {
        // A new run starts whenever the text differs from the current run's first row, so equal
        // texts that are not adjacent form separate runs: texts A, A, B, A give runs {0,2}, {2,1},
        // {3,1}.
        if (runs.empty() || rows[n].sIpText != rows[runs.back().uiFirst].sIpText)
            runs.push_back({n, 0, 0, 0});
        ++runs.back().uiCount;
        runs.back().uiSelected += rows[n].bSelected ? 1 : 0;
    }
    return runs;
}

} // namespace

tTcpWriteCounts TcpWriteRowsInJobs(tTcpChannelPage& page, const tConfigParameters& record,
                                   const std::vector<tTcpWriteRow>& rows, const tTcpWriteOptions& options, int jobs)
{
    std::vector<tRun> runs = SplitIntoRuns(rows);
    // With auto-increment, a run with two or more selected rows may use one address or two, so the
    // start of every later run cannot be known before writing.
    const bool addressesKnown =
        !options.bAutoIncrement || std::ranges::none_of(runs, [](const tRun& r) { return r.uiSelected > 1; });
    if (jobs <= 1 || !addressesKnown)
    {
        tConfigParameters shared = record;
        return TcpWriteSelectedRows(page, shared, rows, options);
    }
    std::uint32_t address = record.ulStaticIP.Get();
    // Each run starts at the current address, and only a run with a selected row steps it on:
    // start S with runs selected 1, 0, 1 gives S, Next(S), Next(S).
    for (tRun& run : runs)
    {
        run.ulStartAddress = address;
        if (options.bAutoIncrement && run.uiSelected > 0)
            address = NextStaticIP(address);
    }

    // The run's "IP" text is its key, so each job is named by the module address it writes.
    std::vector<std::string> keys;
    for (const tRun& run : runs)
        keys.push_back(rows[run.uiFirst].sIpText);
    tTcpWriteCounts counts;
    RunCooperativeJobs(keys, jobs, [&](std::size_t i) {
        const tRun& run = runs[i];
        const auto first = rows.begin() + static_cast<std::ptrdiff_t>(run.uiFirst);
        const std::vector<tTcpWriteRow> runRows(first, first + static_cast<std::ptrdiff_t>(run.uiCount));
        tTcpWriteOptions runOptions = options;
        // The callers' rows are numbered in the whole list.
        if (options.ownRecord)
            runOptions.ownRecord = [&options, &run](std::size_t n) { return options.ownRecord(run.uiFirst + n); };
        if (options.before)
            runOptions.before = [&options, &run](std::size_t n) { return options.before(run.uiFirst + n); };
        if (options.onWritten)
            runOptions.onWritten = [&options, &run](std::size_t n, const tConfigParameters& sent) {
                options.onWritten(run.uiFirst + n, sent);
            };
        if (options.onFailed)
            runOptions.onFailed = [&options, &run](std::size_t n, const tTcpResult& why) {
                options.onFailed(run.uiFirst + n, why);
            };
        // The passed record is never changed: each run's copy gets its precomputed start address,
        // and TcpWriteSelectedRows then changes that copy in place.
        tConfigParameters shared = record;
        shared.ulStaticIP.Set(run.ulStartAddress);
        const tTcpWriteCounts runCounts = TcpWriteSelectedRows(page, shared, runRows, runOptions);
        counts.uiSuccesses += runCounts.uiSuccesses;
        counts.uiFailures += runCounts.uiFailures;
    });
    return counts;
}

} // namespace kx7l
