#pragma once
// Factory reset (Button40 "恢复工厂设置") and reset (Button41 "复位模块") of the selected rows of
// ListView2: one header-only request per module, each in a TcpTransact of its own, up to
// retries + 1 times. The request is built once per run with the credentials as they stood when the
// run started.
#include "bulk_counters.h"
#include "bulk_page.h"

namespace kx7l {

inline constexpr const char kResetRepeatedLog[] = "  与上一行IP相同，是同一模块，跳过！";

// True when the module loop ran, false when no row was selected ("未选中模块！"). Both begin by
// reloading the editor from the working record and end by clearing its pending-change flag; the
// counters go to the operation's panels, the summary to the log and, with `showSummary`, to a box.
// Two adjacent rows with the same address: the factory reset handles both 100 ms apart; the reset
// handles the first and ends the run, since that module is restarting, or, with
// bSkipRepeatedReset, leaves out the second with the log line kResetRepeatedLog (after the row's
// module prefix) and goes on.
bool TcpRestoreFactorySettings(tBulkOperationPage& page, const tBulkSettings& settings, bool showSummary);
bool TcpResetModules(tBulkOperationPage& page, const tBulkSettings& settings, bool showSummary);

} // namespace kx7l
