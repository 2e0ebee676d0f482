/*
 * Runs the chosen bulk operations one after another over a single selection. The operation group
 * stays disabled throughout, and the counters are reset only here, once before the first
 * operation. The batch gives each operation false for its last argument, and only a stop request
 * skips the steps that remain.
 */
#include "tcp_batch.h"

#include "bulk_counters.h"
#include "common/stop_request.h"
#include "tcp_resets.h"
#include "tcp_upload.h"

namespace kx7l {

bool RunOneKeyBatch(tBulkOperationPage& page, const tBulkSettings& settings, const tBatchChoice& choice)
{
    if (!settings.AnySelected())
    {
        ShowBulkMessage(kNoModuleSelectedMessage);
        return false;
    }
    page.SetOperationGroupEnabled(false);
    ResetOperationCounters(page);
    // A stop request (the window closing) ends the batch after the step it cut off.
    if (choice.bFirmware && !StopRequested())
        TcpUpdateFirmware(page, settings, false);
    if (choice.bWebFiles && !StopRequested())
        TcpUpdateWebFiles(page, settings, false);
    if (choice.bFactoryReset && !StopRequested())
        TcpRestoreFactorySettings(page, settings, false);
    if (choice.bReset && !StopRequested())
        TcpResetModules(page, settings, false);
    // This is checked after the last step, so a stop that came before or during any operation logs
    // the aborted banner instead of the completed one.
    page.Channel().AddLog(StopRequested() ? "======== 一键操作被中止 ========\r\n\r\n"
                                          : "======== 所有操作已全部完成 ========\r\n\r\n");
    // Re-enabling happens on every path past the empty-selection check, stopped or not.
    page.SetOperationGroupEnabled(true);
    return true;
}

} // namespace kx7l
