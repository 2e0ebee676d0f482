#pragma once
// The operation counters in panels 0 to 9 of StatusBar3: a success and a failure panel per bulk
// operation. Each run counts for itself and writes its counts when it ends; nothing is added to
// an earlier run.
#include "bulk_page.h"

namespace kx7l {

struct tBulkCounts
{
    unsigned uiSuccesses = 0; // modules whose operation completed
    unsigned uiFailures = 0;  // modules for which every attempt failed
};

struct tCounterPanels
{
    int iSuccess;
    int iFailure;
};

// Firmware 1 and 6, web files 2 and 7, factory reset 3 and 8, reset 4 and 9.
constexpr tCounterPanels CounterPanels(tBulkOperation operation)
{
    const int first = static_cast<int>(operation) + 1;
    return {first, first + 5};
}

inline constexpr int kSuccessCaptionPanel = 0;
inline constexpr int kFailureCaptionPanel = 5;

// Empties panels 0 to 9 and puts "操作成功：" into panel 0 and "操作失败：" into panel 5.
void ResetOperationCounters(tBulkOperationPage& page);

// Writes the counts of one run into the operation's two panels, in decimal.
void ShowOperationCounts(tBulkOperationPage& page, tBulkOperation operation, const tBulkCounts& counts);

} // namespace kx7l
