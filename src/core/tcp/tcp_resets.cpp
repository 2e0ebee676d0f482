#include "tcp_resets.h"

#include "common/wait_ms.h"
#include "tcp_channel.h"

namespace kx7l {
namespace {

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

bool RunReset(tBulkOperationPage& page, const tResetTexts& texts, const tBulkSettings& settings, bool showSummary)
{
    page.ReloadEditorFromWorkingRecord();
    const tTcpCommand request = MakePlainCommand(texts.usCommand, settings.sUserName, settings.sPassword);
    if (!settings.AnySelected())
    {
        ShowBulkMessage(kNoModuleSelectedMessage);
        return false;
    }

    tTcpChannelPage& channel = page.Channel();
    tBulkProgress progress(page, texts.eOperation, settings.ModulesToHandle());
    progress.OperationStarted();
    tBulkCounts counts;
    const std::vector<tBulkRow>& rows = settings.rows;
    for (std::size_t row = 0; row < rows.size(); ++row)
    {
        if (!rows[row].bSelected)
            continue;
        const std::string& ip = rows[row].sIpText;
        const std::string prefix = ModulePrefix(row, ip);
        progress.ModuleStarted(row, ip);

        const int attempts = settings.iRetries + 1;
        int attempt = 1;
        bool done = false;
        for (; attempt <= attempts && !done; ++attempt)
        {
            channel.AddLog(kRuleLine);
            done = TcpTransact(channel, std::to_string(row), ip, request).Ok();
            if (!done)
            {
                channel.AddLog(prefix + texts.pszFailure);
                WaitMs(kPauseMs);
            }
        }
        if (done)
        {
            channel.AddLog(prefix + texts.pszSuccess);
            ++counts.uiSuccesses;
        }
        else
            ++counts.uiFailures;
        progress.ModuleDone(done, attempt - 1);

        if (settings.bFirstOnly)
            break;
        if (row + 1 < rows.size() && rows[row + 1].sIpText == ip)
        {
            if (texts.bStopAtSameAddress)
                break;
            WaitMs(kPauseMs);
        }
    }
    progress.OperationEnded();

    ShowOperationCounts(page, texts.eOperation, counts);
    const std::string summary = texts.pszSummaryVerb + std::to_string(counts.uiSuccesses) + "个模块";
    channel.AddLog(kRuleLine);
    channel.AddLog("======== " + summary);
    if (showSummary)
        ShowBulkMessage(summary);
    channel.AddLog(std::string(kRuleLine) + "\r\n");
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
