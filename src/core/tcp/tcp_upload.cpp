#include "tcp_upload.h"

#include "bulk_jobs.h"
#include "common/dialog_seam.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "tcp_channel.h"

#include <algorithm>

namespace kx7l {
namespace {

// Where the two uploads differ.
struct tUploadTexts
{
    tBulkOperation eOperation;
    const char* pszConnectFailure;
    const char* pszStartFailure;
    const char* pszStartSuccess;
    const char* pszBlockFailure;
    unsigned uiSameAddressWaitMs; // before the next row when it has the same "IP" text
    bool bWaitBeforeLockTest;     // the firmware waits first, then tests "锁定"
    const char* pszSummaryTail;
    const char* pszDialogTail;
};

const tUploadTexts kFirmwareTexts{
    tBulkOperation::Firmware,
    "  连接失败, 放弃操作!",
    "  发送烧写固件的指令失败, 重试!",
    "  发送更新固件指令成功！",
    "  Write Block失败, 重试!",
    100,
    true,
    "个模块（Firmware） 注意：模块需重启！重启进需等待25秒",
    "个模块 （注意：模块需要重启后方能真正完成更新！）",
};

const tUploadTexts kWebFilesTexts{
    tBulkOperation::WebFiles,
    "  连接失败, 重试!",
    "  发送更新WEB文件指令失败, 重试!",
    "  发送更新WEB文件指令成功！",
    "  Write Block失败, 放弃操作!",
    80,
    false,
    "个模块（Web Files）",
    "个模块",
};

const tUploadTexts& TextsOf(tUploadKind kind)
{
    return kind == tUploadKind::Firmware ? kFirmwareTexts : kWebFilesTexts;
}

constexpr unsigned kAfterFailureWaitMs = 100;

// One attempt: a connection, the begin frame and every block. Succeeds when every block was
// acknowledged (always for an empty image); otherwise says why the attempt failed.
tTcpResult UploadAttempt(tTcpChannelPage& channel, const tUploadTexts& texts, const tUploadImage& image,
                         const tBulkSettings& settings, const std::string& prefix, const std::string& ip,
                         tBulkProgress& progress)
{
    tTcpResult failure;
    tSocket socket = TcpConnect(channel, ip, channel.usPort, std::max(1, settings.iConnectAttempts), &failure);
    if (!socket.IsOpen())
    {
        channel.AddLog(prefix + texts.pszConnectFailure);
        WaitMs(kAfterFailureWaitMs);
        return failure;
    }
    channel.AddLog(kRuleLine);
    channel.AddLog(prefix + "  连接成功");

    // Every frame of the attempt may be sent this many times.
    const int sends = std::max(1, settings.iRetries);
    const tUploadKind kind =
        texts.eOperation == tBulkOperation::Firmware ? tUploadKind::Firmware : tUploadKind::WebFiles;
    failure = TcpExchange(channel, socket, ip, sends,
                          MakeUploadBeginCommand(kind, image, settings.sUserName, settings.sPassword));
    if (!failure)
    {
        channel.AddLog(prefix + texts.pszStartFailure);
        WaitMs(kAfterFailureWaitMs);
        return failure;
    }
    channel.AddLog(kRuleLine);
    channel.AddLog(prefix + texts.pszStartSuccess);
    progress.BlockDone(0);

    for (std::uint32_t block = 0; block < image.BlockCount(); ++block)
    {
        // The tool is ending: not one more frame goes out.
        if (StopRequested())
            return {tTcpFailure::Stopped};
        const std::string blockLine = PadRight("Write Block " + std::to_string(block), 26);
        failure = TcpExchange(channel, socket, ip, sends,
                              MakeDataBlockCommand(image, block, settings.sUserName, settings.sPassword));
        if (!failure)
        {
            if (StopRequested())
                return {tTcpFailure::Stopped}; // cut off, not failed: the module's line says so
            channel.AddLog(prefix + texts.pszBlockFailure);
            WaitMs(kAfterFailureWaitMs);
            return failure; // the exchange has closed the connection
        }
        channel.AddLog(blockLine + "  成功！");
        progress.BlockDone(block + 1);
    }
    socket.Close();
    return {};
}

// Every attempt at one module, until one succeeds or the retries are used up.
tModuleOutcome UploadToModule(tTcpChannelPage& channel, const tUploadTexts& texts, const tUploadImage& image,
                              const tBulkSettings& settings, std::size_t row, tBulkProgress& progress)
{
    const std::string& ip = settings.rows[row].sIpText;
    const std::string prefix = ModulePrefix(row, ip);
    const tModuleOutcome outcome = AttemptModule(
        settings.iRetries, [&] { return UploadAttempt(channel, texts, image, settings, prefix, ip, progress); });
    if (outcome.bSuccess)
        channel.AddLog("................ 下载成功 .......\r\n");
    else if (StopRequested())
        channel.AddLog(prefix + kUploadCutOffText);
    return outcome;
}

bool RunUpload(tBulkOperationPage& page, tUploadKind kind, const tBulkSettings& settings, bool showSummary)
{
    const tUploadTexts& texts = TextsOf(kind);
    const std::string& path = kind == tUploadKind::Firmware ? settings.sFirmwarePath : settings.sWebFilesPath;
    std::string name = path; // the journal names the file
    auto image = LoadUploadImage(kind, path, page.UploadDialogFilter(kind), [&](const std::string& picked) {
        name = picked;
        page.SetUploadPath(kind, picked);
    });
    if (!image)
        return false;
    image->sName = name;
    if (!settings.AnySelected())
    {
        ShowBulkMessage(kNoModuleSelectedMessage);
        return false;
    }
    // POSIX sockets need no library start; a system that cannot make a socket at all is what is
    // left of that failure.
    if (!OpenTcpSocket().IsOpen())
    {
        ShowSystemError("使用Winsock失败！");
        return false;
    }

    page.SetOperationButtonsEnabled(false);
    const tBulkCounts counts = UploadToSelectedRows(page, kind, *image, settings);
    page.SetOperationButtonsEnabled(true);

    ShowOperationCounts(page, texts.eOperation, counts);
    tTcpChannelPage& channel = page.Channel();
    if (StopRequested())
    {
        // Cut off by the tool's end: the log says so, and no box comes up for a window that is going.
        channel.AddLog(kRuleLine);
        channel.AddLog("======== 升级被中止：已更新 " + std::to_string(counts.uiSuccesses) + "个模块，其余模块未完成");
        channel.AddLog(std::string(kRuleLine) + "\r\n");
        return true;
    }
    channel.AddLog(kRuleLine);
    channel.AddLog("======== 已更新 " + std::to_string(counts.uiSuccesses) + texts.pszSummaryTail);
    channel.AddLog(std::string(kRuleLine) + "\r\n");
    if (showSummary)
        ShowBulkMessage("已更新 " + std::to_string(counts.uiSuccesses) + texts.pszDialogTail);
    return true;
}

} // namespace

tBulkCounts UploadToSelectedRows(tBulkOperationPage& page, tUploadKind kind, const tUploadImage& image,
                                 const tBulkSettings& settings)
{
    const tUploadTexts& texts = TextsOf(kind);
    tTcpChannelPage& channel = page.Channel();
    tBulkProgress progress(page, texts.eOperation, settings.ModulesToHandle(), image.BlockCount());
    progress.JournalWith(settings.rows, tJournalImage{image.sName, image.Length(), image.ulCrc});
    progress.OperationStarted();
    tBulkCounts counts;
    if (settings.iJobs > 1)
    {
        counts = HandleRowsInJobs(page, settings, progress, RowsToHandle(settings, tSameAddressRule::HandleBoth),
                                  texts.uiSameAddressWaitMs,
                                  [&](std::size_t row, tTcpChannelPage& channel, tBulkProgress& moduleProgress) {
                                      return UploadToModule(channel, texts, image, settings, row, moduleProgress);
                                  });
        progress.OperationEnded();
        return counts;
    }
    const std::vector<tBulkRow>& rows = settings.rows;
    for (std::size_t row = 0; row < rows.size(); ++row)
    {
        if (!rows[row].bSelected)
            continue;
        const std::string& ip = rows[row].sIpText;
        progress.ModuleStarted(row, ip);
        const tModuleOutcome outcome = UploadToModule(channel, texts, image, settings, row, progress);
        ++(outcome.bSuccess ? counts.uiSuccesses : counts.uiFailures);
        progress.ModuleDone(outcome.bSuccess, outcome.iAttempts, outcome.failure);
        if (StopRequested())
            break; // the modules after it are not touched

        const bool sameAddressNext = row + 1 < rows.size() && rows[row + 1].sIpText == ip;
        if (!texts.bWaitBeforeLockTest && settings.bFirstOnly)
            break;
        if (sameAddressNext)
            WaitMs(texts.uiSameAddressWaitMs);
        if (texts.bWaitBeforeLockTest && settings.bFirstOnly)
            break;
    }
    progress.OperationEnded();
    return counts;
}

bool TcpUpdateFirmware(tBulkOperationPage& page, const tBulkSettings& settings, bool showSummary)
{
    return RunUpload(page, tUploadKind::Firmware, settings, showSummary);
}

bool TcpUpdateWebFiles(tBulkOperationPage& page, const tBulkSettings& settings, bool showSummary)
{
    return RunUpload(page, tUploadKind::WebFiles, settings, showSummary);
}

} // namespace kx7l
