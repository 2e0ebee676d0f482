#pragma once
// How found modules are printed: an aligned table for people, or JSON objects whose keys hold the
// list-row texts exactly; captions, keys and their order come from kModuleListColumns.
#include "model/module_info.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <vector>

namespace kx7l::cli {

nlohmann::ordered_json ModuleRowJson(const tModuleRowTexts& row);
void PrintModuleTable(std::ostream& out, const std::vector<tModuleRowTexts>& rows);
// The rows as one JSON array (two-space indent) or as the table.
void PrintModuleRows(std::ostream& out, const std::vector<tModuleRowTexts>& rows, bool json);

} // namespace kx7l::cli
