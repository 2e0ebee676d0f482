/*
 * Reads the fast-search flag, which is on only for "true" or "1", and saves it as "true" or
 * "false".
 */
#include "fast_search.h"

namespace kx7l {

bool LoadFastSearch(const tSettingsStore& store)
{
    const std::string value = store.ReadOr(kTcpFastSearchKey, "false");
    return value == "true" || value == "1";
}

void SaveFastSearch(tSettingsStore& store, bool on) { store.Write(kTcpFastSearchKey, on ? "true" : "false"); }

} // namespace kx7l
