/*
 * Runs a bulk operation over modules. AttemptModule retries one module, and RowsToHandle picks the
 * rows a run reaches. HandleRowsInJobs hands each row to a cooperative job, with a tJobChannel
 * that puts the module's address before its log lines. Progress goes to the caller's tBulkProgress
 * and counts to the returned tBulkCounts.
 */
#include "bulk_jobs.h"

#include "common/cooperative_jobs.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"

namespace kx7l {

tModuleOutcome AttemptModule(int retries, const std::function<tTcpResult()>& attempt)
{
    tModuleOutcome outcome;
    // StopRequested is checked before each attempt, not during one. A retries value of 2 allows 3
    // attempts; a negative value allows none, leaving bSuccess false and iAttempts 0.
    while (outcome.iAttempts <= retries && !outcome.bSuccess && !StopRequested())
    {
        ++outcome.iAttempts;
        // Overwritten on each attempt, so it holds the last attempt's reason, or an Ok result
        // after a success.
        outcome.failure = attempt();
        outcome.bSuccess = outcome.failure.Ok();
    }
    return outcome;
}
namespace {

// The page's channel as one module's job sees it: the same boxes and port, its own log mark.
class tJobChannel final : public tTcpChannelPage
{
public:
    tJobChannel(tTcpChannelPage& page, std::string prefix) : m_page(page), m_prefix(std::move(prefix))
    {
        // The port is copied once, when the job's channel is made.
        usPort = page.usPort;
    }
    std::string BoxText(tTcpBox box) override { return m_page.BoxText(box); }
    void SetBoxText(tTcpBox box, const std::string& text) override { m_page.SetBoxText(box, text); }
    void AddLog(const std::string& line) override { m_page.AddLog(m_prefix + line); }

private:
    tTcpChannelPage& m_page;
    std::string m_prefix;
};

} // namespace

std::string JobLinePrefix(const std::string& ipText) { return "[" + ipText + "] "; }

tSameAddressRule SameAddressRule(const tBulkSettings& settings, bool reset)
{
    if (!reset)
        return tSameAddressRule::HandleBoth;
    return settings.bSkipRepeatedReset ? tSameAddressRule::SkipNext : tSameAddressRule::Stop;
}

std::vector<std::size_t> RowsToHandle(const tBulkSettings& settings, tSameAddressRule rule,
                                      std::vector<std::size_t>* skipped)
{
    std::vector<std::size_t> handled;
    const std::vector<tBulkRow>& rows = settings.rows;
    for (std::size_t row = 0; row < rows.size(); ++row)
    {
        if (!rows[row].bSelected)
            continue;
        handled.push_back(row);
        if (settings.bFirstOnly)
            break;
        // Take rows 0 A, 1 A, 2 B, all selected. Stop handles only row 0. SkipNext handles rows 0
        // and 2 and reports row 1 as skipped; unselected repeats are passed over too but not
        // reported. HandleBoth handles all three rows.
        const bool sameNext = row + 1 < rows.size() && rows[row + 1].sIpText == rows[row].sIpText;
        if (sameNext && rule == tSameAddressRule::Stop)
            break;
        // Every repeat of the address right after this row is the same module again.
        if (rule == tSameAddressRule::SkipNext)
            for (; row + 1 < rows.size() && rows[row + 1].sIpText == rows[row].sIpText; ++row)
                if (rows[row + 1].bSelected && skipped)
                    skipped->push_back(row + 1);
    }
    return handled;
}

tBulkCounts HandleRowsInJobs(tBulkOperationPage& page, const tBulkSettings& settings, tBulkProgress& progress,
                             const std::vector<std::size_t>& rows, unsigned sameAddressWaitMs,
                             const tModuleHandler& handle)
{
    std::vector<std::string> addresses;
    for (std::size_t row : rows)
        addresses.push_back(settings.rows[row].sIpText);
    tBulkCounts counts;
    RunCooperativeJobs(addresses, settings.iJobs, [&](std::size_t i) {
        const std::size_t row = rows[i];
        // The pause below comes only when the previous handled row is the list row just before
        // this one; rows 3 and 5 with one address get no pause.
        const std::string& ip = settings.rows[row].sIpText;
        // The loop pauses between two handled rows of one module; the job that waited for the
        // earlier one makes that pause now.
        if (i > 0 && rows[i - 1] + 1 == row && addresses[i - 1] == ip)
            WaitMs(sameAddressWaitMs);
        tJobChannel channel(page.Channel(), JobLinePrefix(ip));
        // Each job gets its own copy, so its ModuleStarted and BlockDone do not overwrite another
        // job's row. The outcome goes to the shared progress, with the row and address passed
        // explicitly.
        tBulkProgress mine = progress;
        mine.ModuleStarted(row, ip);
        const tModuleOutcome outcome = handle(row, channel, mine);
        ++(outcome.bSuccess ? counts.uiSuccesses : counts.uiFailures);
        progress.ModuleDone(row, ip, outcome.bSuccess, outcome.iAttempts, outcome.failure);
    });
    return counts;
}

} // namespace kx7l
