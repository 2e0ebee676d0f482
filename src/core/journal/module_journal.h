#pragma once
// The journal lines of the operations that change modules, built from what each operation knows
// where it reports a module's outcome. One function per kind of change, so every program that runs
// the operation writes the same line.
#include "journal.h"
#include "model/module_info.h"

#include <optional>
#include <span>
#include <string>

namespace kx7l {

// A parameter write over `channel` ("tcp" or "udp") of `sent` with `scope` to the module with
// `mac` (six zero bytes: not known) at `address`. With `before`, the fields of the scope that it
// changes with their old and new values; without, the settable fields of the scope with the new
// values. `done`: the module confirmed it (TCP); a UDP packet is only ever "sent".
void JournalParameterWrite(const std::string& channel, std::span<const std::uint8_t, 6> mac, const std::string& address,
                           const tConfigParameters& sent, int scope, const std::optional<tModuleInfo>& before,
                           bool done);

// One module of an upload, factory reset or reset (`operation` a journal_op name).
void JournalModuleOperation(const char* operation, const std::string& channel, std::span<const std::uint8_t, 6> mac,
                            const std::string& address, bool done, const std::optional<tJournalImage>& image,
                            const std::string& detail = {});

} // namespace kx7l
