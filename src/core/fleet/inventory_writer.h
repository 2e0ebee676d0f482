#pragma once
// The inventory that describes what a fleet holds now (kx7l-cli inventory snapshot): the values
// most modules share go to [defaults], each module lists only what differs, and `plan` against the
// file finds nothing to change. A value that no setting can express (a stored code no list entry
// stands for, a name that is not valid text) is not written: the module keeps it ("keep") and a
// comment says what it holds.
#include "fleet_plan.h"

#include <optional>
#include <string>
#include <vector>

namespace kx7l {

// `field` of `record` as a TOML value (an integer, or a quoted text) that sets exactly what the
// record holds, or nothing when no setting does.
std::optional<std::string> SettingTomlValue(const tConfigParameters& record, const std::string& field);

// `text` as a TOML basic string, quotes included.
std::string TomlString(const std::string& text);

// The whole file: `comment` lines first (each gets "# "), then [search] with `segments` and `ranges`,
// [defaults] and one [[module]] per module.
std::string InventoryText(const std::vector<tFoundModule>& modules, const std::vector<std::string>& segments,
                          const std::vector<std::string>& ranges, const std::vector<std::string>& comment);

} // namespace kx7l
