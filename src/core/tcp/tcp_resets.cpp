/*
 * Runs the factory reset and the plain reset over the selected rows, differing only in the
 * tResetTexts passed to RunReset. RunReset builds one header-only request, splits the rows into
 * those to handle and those to skip, and hands each handled row to ResetModule, either serially or
 * through HandleRowsInJobs. ResetModule repeats TcpTransact through AttemptModule and logs each
 * outcome. The two public functions only choose the texts.
 */
#include "tcp_resets.h"

#include "bulk_jobs.h"
#include "common/wait_ms.h"
#include "tcp_channel.h"

#include <algorithm>

namespace kx7l {
namespace {

// Everything by which the two reset operations differ, read by RunReset and ResetModule.
struct tResetTexts
{
    tBulkOperation eOperation;
    std::uint16_t usCommand;
    const char* pszFailure;
    const char* pszSuccess;
    bool bStopAtSameAddress; // else wait 100 ms and go on
    const char* pszSummaryVerb;
};

const tResetTexts kFactoryResetTexts{
    tBulkOperation::FactoryReset,
    CMD_FACTORY_RESET,
    "  恢复模块工厂设置失败！",
    "  恢复模块工厂设置成功！",
    false,
    "已修改 ",
};

const tResetTexts kResetTexts{
    tBulkOperation::Reset, CMD_RESET, "  复位失败！", "  复位成功！", true, "已复位 ",
};

constexpr unsigned kPauseMs = 100;

// Every attempt at one module, until one succeeds or the retries are used up.
tModuleOutcome ResetModule(tTcpChannelPage& channel, const tResetTexts& texts, const tTcpCommand& request,
                           const tBulkSettings& settings, std::size_t row)
{
    const std::string& ip = settings.rows[row].sIpText;
    const std::string prefix = ModulePrefix(row, ip);
    // AttemptModule receives settings.iRetries as its retry limit. Each attempt opens with a rule
    // line. A failed attempt logs the failure text and pauses 100 ms before its result is
    // returned, so that any next attempt starts after the pause.
    const tModuleOutcome outcome = AttemptModule(settings.iRetries, [&] {
        channel.AddLog(kRuleLine);
        tTcpResult failure = TcpTransact(channel, std::to_string(row), ip, request);
        if (!failure.Ok())
        {
            channel.AddLog(prefix + texts.pszFailure);
            WaitMs(kPauseMs);
        }
        return failure;
    });
    if (outcome.bSuccess)
        channel.AddLog(prefix + texts.pszSuccess);
    return outcome;
}

bool RunReset(tBulkOperationPage& page, const tResetTexts& texts, const tBulkSettings& settings, bool showSummary)
{
    // The editor is reloaded before anything else, so this happens even when the run ends at once
    // for an empty selection.
    page.ReloadEditorFromWorkingRecord();
    const tTcpCommand request = MakePlainCommand(texts.usCommand, settings.sUserName, settings.sPassword);
    if (!settings.AnySelected())
    {
        ShowBulkMessage(kNoModuleSelectedMessage);
        return false;
    }

    tTcpChannelPage& channel = page.Channel();
    const tSameAddressRule rule = SameAddressRule(settings, texts.bStopAtSameAddress);
    std::vector<std::size_t> skipped;
    // The handled rows size the progress; the skipped ones are only logged and reported.
    const std::vector<std::size_t> handled = RowsToHandle(settings, rule, &skipped);
    tBulkProgress progress(page, texts.eOperation, handled.size());
    progress.JournalWith(settings.rows);
    progress.OperationStarted();
    const std::vector<tBulkRow>& rows = settings.rows;
    auto skip = [&](std::size_t row) {
        channel.AddLog(ModulePrefix(row, rows[row].sIpText) + kResetRepeatedLog);
        progress.ModuleSkipped(row, rows[row].sIpText);
    };
    tBulkCounts counts;
    if (settings.iJobs > 1)
    {
        // In the jobs path every skipped row is logged up front, before any job runs. The serial
        // loop below logs them in row order instead.
        std::ranges::for_each(skipped, skip);
        // The pause is 0 for the reset and 100 ms for the factory reset.
        counts = HandleRowsInJobs(page, settings, progress, handled, texts.bStopAtSameAddress ? 0 : kPauseMs,
                                  [&](std::size_t row, tTcpChannelPage& moduleChannel, tBulkProgress&) {
                                      return ResetModule(moduleChannel, texts, request, settings, row);
                                  });
    }
    // The iJobs check in the condition keeps this loop from running at all when the jobs path has
    // already handled the rows.
    for (std::size_t row = 0; row < rows.size() && settings.iJobs <= 1; ++row)
    {
        if (!rows[row].bSelected)
            continue;
        // binary_search is only correct if RowsToHandle fills skipped in ascending row order.
        if (std::ranges::binary_search(skipped, row))
        {
            skip(row);
            continue;
        }
        progress.ModuleStarted(row, rows[row].sIpText);
        const tModuleOutcome outcome = ResetModule(channel, texts, request, settings, row);
        // Bumps exactly one of the two counters, chosen by the outcome.
        ++(outcome.bSuccess ? counts.uiSuccesses : counts.uiFailures);
        progress.ModuleDone(outcome.bSuccess, outcome.iAttempts, outcome.failure);
        const std::string& ip = rows[row].sIpText;

        if (settings.bFirstOnly)
            break;
        // Only the next row's IP text is compared, whether that row is selected or not. For
        // example, with rows 3 and 4 both holding the same text, Stop ends the run after row 3,
        // while HandleBoth waits 100 ms and then goes on to row 4.
        if (row + 1 < rows.size() && rows[row + 1].sIpText == ip)
        {
            if (rule == tSameAddressRule::Stop)
                break;
            if (rule == tSameAddressRule::HandleBoth)
                WaitMs(kPauseMs);
        }
    }
    progress.OperationEnded();

    ShowOperationCounts(page, texts.eOperation, counts);
    // With 3 successes the factory reset gives "已修改 3个模块". Failures are not part of the summary.
    const std::string summary = texts.pszSummaryVerb + std::to_string(counts.uiSuccesses) + "个模块";
    channel.AddLog(kRuleLine);
    channel.AddLog("======== " + summary);
    if (showSummary)
        ShowBulkMessage(summary);
    channel.AddLog(std::string(kRuleLine) + "\r\n");
    // The flag is cleared even when every module failed.
    page.ClearParametersChanged();
    return true;
}

} // namespace

bool TcpRestoreFactorySettings(tBulkOperationPage& page, const tBulkSettings& settings, bool showSummary)
{
    return RunReset(page, kFactoryResetTexts, settings, showSummary);
}

bool TcpResetModules(tBulkOperationPage& page, const tBulkSettings& settings, bool showSummary)
{
    return RunReset(page, kResetTexts, settings, showSummary);
}

} // namespace kx7l
