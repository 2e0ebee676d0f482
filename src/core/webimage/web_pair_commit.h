#pragma once
// Moving a finished .h/.bin pair into place so that the folder holds the old pair or the new one,
// never a new .h beside an old .bin. Two renames cannot be one step, so:
//
// 1. Both temporaries are complete and on disk (tPendingOutput::Finish).
// 2. A journal, itself a temporary (".kx7l-webpair-…"), names the two moves (temporary → final
//    name); it is flushed to disk, and so is the folder. From here on the commit is decided.
// 3. With SIGINT, SIGTERM and SIGHUP held (tSignalsHeld), the .h temporary is renamed over the
//    .h and the .bin one over the .bin. A second name (hard link) taken of the old .h first lets
//    a failure of the second rename put the old .h back; where no such link can be made, the new
//    .h is removed instead, so a failed commit never leaves a new .h beside an old .bin.
// 4. The folder is flushed to disk; the journal and the link are removed.
//
// A signal lands before step 3 (the temporaries and the journal are removed with the process:
// the old pair stays) or after it (the new pair is in place). A process killed outright, or a
// machine that stops, leaves the journal: the next run in the folder (RepairWebPairs) finishes the
// moves it names, since both temporaries were complete before it was written, and removes every
// other temporary of a process that no longer exists, which leaves the old pair.
#include "web_file_io.h"

#include <string>

namespace kx7l {

// Steps 2 to 4 for two finished outputs in one folder. False when the pair could not be put in
// place; then the old pair is as it was and the temporaries are gone.
bool CommitWebPair(tPendingOutput& header, tPendingOutput& bin);

// Finishes the commits and removes the temporaries that runs no longer alive left in `folder`.
void RepairWebPairs(const std::string& folder);

} // namespace kx7l
