#pragma once
// The firmware and web-file uploads over TCP: the file goes to every selected row of ListView2,
// module after module, stop-and-wait in 2048-byte blocks on one connection per attempt
// (TcpConnect, then TcpExchange for the begin frame and every block).
//
// Per module: up to retries + 1 attempts; an attempt that fails anywhere (connect, begin frame, a
// block) waits 100 ms and starts again with a new connection, the begin frame and block 0. A module
// that fails every attempt counts once as a failure. Each step leaves its line in Memo25.
#include "bulk_counters.h"
#include "bulk_page.h"
#include "upload_image.h"

namespace kx7l {

// After the module line of a module whose upload a stop request (the window closing) cut off.
inline constexpr const char kUploadCutOffText[] = "  升级被中止，模块上的映像不完整！";

// One whole upload as Button39 "更新固件" / Button38 "下载WEB文件" run it: reads the file (the
// picker opens for an empty path), checks its size (the firmware asks before changing the factory
// settings), refuses an empty selection with "未选中模块！", disables the five operation buttons
// for the module loop, writes the counters and the summary to the log, and with `showSummary`
// shows the summary box. True when the module loop ran, false when the operation stopped before it.
bool TcpUpdateFirmware(tBulkOperationPage& page, const tBulkSettings& settings, bool showSummary);
bool TcpUpdateWebFiles(tBulkOperationPage& page, const tBulkSettings& settings, bool showSummary);

// The module loop alone, for an image already read: what the two above run after their checks.
tBulkCounts UploadToSelectedRows(tBulkOperationPage& page, tUploadKind kind, const tUploadImage& image,
                                 const tBulkSettings& settings);

} // namespace kx7l
