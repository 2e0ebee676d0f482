#pragma once
// The one-key batch (Button42 "一 键 操 作"): the chosen bulk operations over the same selection,
// always in the order firmware, web files, factory reset, reset, each without its summary box.
// One operation's outcome never stops the next; a refused upload only skips itself.
#include "bulk_page.h"

namespace kx7l {

// The batch's check boxes as they stood when it started.
struct tBatchChoice
{
    bool bFirmware = false;     // CheckBox5 "1"
    bool bWebFiles = false;     // CheckBox6 "2"
    bool bFactoryReset = false; // CheckBox7 "3"
    bool bReset = false;        // CheckBox8 "4"
};

// Refuses an empty selection with "未选中模块！" (false, nothing else done). Otherwise disables
// GroupBox19, resets the counters once, runs the chosen operations, logs
// "======== 所有操作已全部完成 ========" and enables GroupBox19 again.
bool RunOneKeyBatch(tBulkOperationPage& page, const tBulkSettings& settings, const tBatchChoice& choice);

} // namespace kx7l
