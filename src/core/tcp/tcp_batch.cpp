#include "tcp_batch.h"

#include "bulk_counters.h"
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
    if (choice.bFirmware)
        TcpUpdateFirmware(page, settings, false);
    if (choice.bWebFiles)
        TcpUpdateWebFiles(page, settings, false);
    if (choice.bFactoryReset)
        TcpRestoreFactorySettings(page, settings, false);
    if (choice.bReset)
        TcpResetModules(page, settings, false);
    page.Channel().AddLog("======== 所有操作已全部完成 ========\r\n\r\n");
    page.SetOperationGroupEnabled(true);
    return true;
}

} // namespace kx7l
