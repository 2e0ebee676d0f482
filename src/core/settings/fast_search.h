#pragma once
// Whether the TCP page's "快速搜索" is ticked, remembered between runs. Off unless the store says
// "true" (or "1"): the page walks one address at a time until the user opts in.
#include "settings/settings_store.h"

namespace kx7l {

inline constexpr const char kTcpFastSearchKey[] = "TcpSearch/FastSearch";

bool LoadFastSearch(const tSettingsStore& store);
void SaveFastSearch(tSettingsStore& store, bool on);

} // namespace kx7l
