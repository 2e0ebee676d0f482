#pragma once
// The journal: one JSON line per change the tool made (or tried to make) to a module, from the
// desktop tool and the CLI alike, in a per-user file that only its owner can read:
// $XDG_STATE_HOME/kx7l-tools/journal.jsonl (~/.local/state when XDG_STATE_HOME is not set), or the
// file KX7L_JOURNAL_FILE names (tests and trials use that, so they never touch the user's own).
//
// Several processes may append at once: each line goes out in one write() on a descriptor opened
// with O_APPEND, under an exclusive lock of the file, so lines never mix whatever their length.
// Credential values are never written: a changed credential shows as changed, nothing more.
//
// The operations record their modules where the core reports each module's outcome (the TCP and
// UDP writes, the bulk operations, the ISP operations, the serial commands), so every program that
// runs them records the same way.
#include "model/config_parameters.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

// Operations as the journal names them.
namespace journal_op {
inline constexpr const char kWrite[] = "write";
inline constexpr const char kUploadFirmware[] = "upload-firmware";
inline constexpr const char kUploadWeb[] = "upload-web";
inline constexpr const char kFactoryReset[] = "factory-reset";
inline constexpr const char kReset[] = "reset";
inline constexpr const char kIspFirmware[] = "isp-firmware";
inline constexpr const char kIspWeb[] = "isp-web";
inline constexpr const char kIspFactoryReset[] = "isp-factory-reset";
inline constexpr const char kIspRestart[] = "isp-restart";
inline constexpr const char kSerialWrite[] = "serial-write";
} // namespace journal_op

// Outcomes.
namespace journal_outcome {
inline constexpr const char kOk[] = "ok";
inline constexpr const char kFailed[] = "failed";
inline constexpr const char kSent[] = "sent"; // a UDP packet went out; nothing comes back to confirm it
inline constexpr const char kStopped[] = "stopped";
} // namespace journal_outcome

struct tJournalField
{
    std::string sName;                   // the record field's name, as --set takes it
    std::optional<std::string> oldValue; // absent when the value before is not known
    std::optional<std::string> newValue;
    bool bSecret = false; // a credential: neither value is ever kept
};

struct tJournalImage
{
    std::string sName;
    std::uint32_t ulSize = 0;
    std::uint32_t ulCrc = 0;
};

struct tJournalEntry
{
    std::string sTime;    // UTC, "2025-01-02T03:04:05.678Z"; set when appended
    std::string sProgram; // "kx7l-cli", "kx7l-tools"
    std::string sVersion; // "1.02 (git 1a2b3c4)"
    std::string sUser;
    std::string sOperation; // journal_op
    std::string sChannel;   // "tcp", "udp", "serial"
    std::string sMac;       // "02-4B-37-4C-00-0A", empty when the operation did not know it
    std::string sAddress;   // the module's address, or the serial port
    std::vector<tJournalField> fields;
    std::optional<tJournalImage> image;
    std::string sOutcome; // journal_outcome
    std::string sDetail;  // why it failed, or what else there is to say
};

// Who writes: set once by each program's entry ("kx7l-cli", "1.02 (git 1a2b3c4)").
void SetJournalProgram(std::string program, std::string version);

// Told (once per process) when the journal cannot be written, with the reason; the operation goes
// on regardless. Unset, the reason is dropped.
void SetJournalProblemReporter(std::function<void(const std::string&)> reporter);

// The journal file of this user.
std::string JournalPath();

// Appends `entry` with the time, program, version and user filled in. False when it could not be
// written (the reporter has been told why).
bool AppendJournalEntry(tJournalEntry entry);

// The entry as its journal line (JSON, no line end) and back; nothing for a line that is not an
// entry.
std::string JournalLine(const tJournalEntry& entry);
std::optional<tJournalEntry> ParseJournalLine(std::string_view line);

// The fields of `fields` (names of record fields; every field when empty) that differ between
// `before` and `after`, with their shown values; credentials marked secret without values.
std::vector<tJournalField> ChangedFields(const tConfigParameters& before, const tConfigParameters& after,
                                         const std::vector<std::string>& fields = {});

// The fields a write with `scope` hands over, with their new values only: what a journal entry
// holds when the module's record before the write is not known.
std::vector<tJournalField> WrittenFields(const tConfigParameters& sent, int scope);

// "02-4B-37-4C-00-0A", or empty for six zero bytes (a MAC nobody told us).
std::string JournalMac(std::span<const std::uint8_t, 6> mac);

} // namespace kx7l
