#pragma once
// Reading the journal back: what `kx7l-cli journal` prints and the desktop tool's "操作记录…"
// shows. A line that is not an entry (a crash cut it short, someone edited the file) is skipped
// and counted, never fatal; so is a line too long to be one.
#include "journal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

struct tJournalFilter
{
    std::optional<std::int64_t> sinceMs; // entries at or after this time (ms since the epoch, UTC)
    std::string sMac;                    // entries of this module ("02-4B-37-4C-00-0A")
};

struct tJournalRead
{
    std::vector<tJournalEntry> entries; // in file order
    std::vector<std::size_t> badLines;  // 1-based numbers of the lines skipped
    std::string sError;                 // set when the file could not be read at all
    bool bMissing = false;              // there is no journal yet (not an error)
};

tJournalRead ReadJournal(const std::string& path, const tJournalFilter& filter = {});

// An entry's time ("2025-01-02T03:04:05.678Z") as ms since the epoch.
std::optional<std::int64_t> JournalTimeMs(std::string_view utcText);

// What --since takes: "2025-01-02", "2025-01-02T10:30", "2025-01-02 10:30:15" (local time, or UTC
// with a trailing Z), or an age: "90s", "30m", "12h", "7d" before `nowMs`.
std::optional<std::int64_t> ParseSinceTime(std::string_view text, std::int64_t nowMs);

// An entry's time in local time, "2025-01-02 11:04:05", as people read it.
std::string LocalTimeText(std::string_view utcText);

// A MAC typed as AA-BB-CC-DD-EE-FF or AA:BB:CC:DD:EE:FF, either case, in the journal's form; nothing
// for any other text.
std::optional<std::string> NormaliseMacText(std::string_view text);

// "ucModName: A → B; ulStaticIP: … → …; ucUserPassword: changed", the image, and the detail: what
// the CLI's table and the window's list show in their last column.
std::string JournalChangesText(const tJournalEntry& entry);

} // namespace kx7l
