#pragma once
// Writing to several modules at once (kx7l-cli write --jobs N). A run of adjacent rows with the
// same "IP" text is one module listed more than once: such a run is written by TcpWriteSelectedRows
// itself, in one job, so its "same as the row before" rule holds exactly; separate runs are
// independent and go side by side (common/cooperative_jobs.h), never two with one address at once.
//
// With auto-increment every run takes the addresses the one-at-a-time write would give it. That is
// known in advance only when no run holds two selected rows (how many addresses such a run uses
// depends on whether its first write succeeds); otherwise the rows are written one at a time.
#include "tcp_write.h"

namespace kx7l {

// As TcpWriteSelectedRows, with up to `jobs` modules at once. `record` is the shared record as it
// stood when the write started; every run gets its own copy of it.
tTcpWriteCounts TcpWriteRowsInJobs(tTcpChannelPage& page, const tConfigParameters& record,
                                   const std::vector<tTcpWriteRow>& rows, const tTcpWriteOptions& options, int jobs);

} // namespace kx7l
