#pragma once
// Parameter files and record fields on the command line: what `read`, `write`, `show`, `diff` and
// the list commands share.
#include "model/config_parameters.h"
#include "model/module_info.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace kx7l::cli {

// The record's fields by name, as `write --set` takes them: numbers as numbers, addresses and
// texts as strings, raw bytes as hex; the stored credentials are left out.
nlohmann::ordered_json RecordFieldsJson(const tConfigParameters& record);

// What `read --json` prints for one module, alone or among many: its list-row texts, its record as
// hex ("record") and by field ("fields"). The record's credential field (base64 is no secrecy) is
// zeroed unless `includeSecrets`, so a saved or shared output gives nobody the way in.
nlohmann::ordered_json ModuleRecordJson(const tModuleInfo& module, std::size_t index, bool includeSecrets);

// Writes `record` with its check byte balanced to `path`; 0, or 1 after saying why on stderr.
int SaveRecordFile(const std::string& path, tConfigParameters record);

// Reads a parameter file into `record`; 0, or 2 after saying why on stderr (a missing file, a
// wrong length or check byte is refused input).
int LoadRecordFile(const std::string& path, tConfigParameters& record);

// The rows as CSV with the list captions as header.
void PrintModuleRowsCsv(std::ostream& out, const std::vector<tModuleRowTexts>& rows);

} // namespace kx7l::cli
