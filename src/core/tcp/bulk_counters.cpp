/*
 * Fills StatusBar3's counter panels: the captions go in panels 0 and 5, and each operation's
 * success and failure counts go in its own pair.
 */
#include "bulk_counters.h"

#include <string>

namespace kx7l {

// The panel pairs are checked at compile time, so reordering tBulkOperation breaks the build
// rather than the display.
static_assert(CounterPanels(tBulkOperation::Firmware).iSuccess == 1 &&
              CounterPanels(tBulkOperation::Firmware).iFailure == 6);
static_assert(CounterPanels(tBulkOperation::Reset).iSuccess == 4 && CounterPanels(tBulkOperation::Reset).iFailure == 9);

void ResetOperationCounters(tBulkOperationPage& page)
{
    // Panels are emptied before the captions go in, so only panels 0 and 5 end up with text.
    for (int panel = 0; panel <= 9; ++panel)
        page.SetCounterPanel(panel, "");
    page.SetCounterPanel(kSuccessCaptionPanel, "操作成功：");
    page.SetCounterPanel(kFailureCaptionPanel, "操作失败：");
}

void ShowOperationCounts(tBulkOperationPage& page, tBulkOperation operation, const tBulkCounts& counts)
{
    const tCounterPanels panels = CounterPanels(operation);
    page.SetCounterPanel(panels.iSuccess, std::to_string(counts.uiSuccesses));
    page.SetCounterPanel(panels.iFailure, std::to_string(counts.uiFailures));
}

} // namespace kx7l
