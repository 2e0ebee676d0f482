#pragma once
// What a module does with a parameter write: it takes the part of the record the scope names and
// keeps the rest of its own, and on request also keeps the result as its factory settings. The
// same rule serves the TCP and the UDP write.
#include "sim_module.h"

#include <cstdint>

namespace kx7l::sim {

struct tWriteApplied
{
    bool bApplied = false;      // false: the scope was not 1, 2 or 3 and nothing changed
    const char* pszFields = ""; // "network", "others" or "all"
    bool bFactory = false;      // the record was also stored as the factory copy
};

// Merges `incoming` into the module's record by `scope` (1: ucFlags, ulStaticIP, ulGatewayIP and
// ulSubnetMask only; 2: every other byte, ucCRC included; 3: the whole record) and, when
// `saveFactory` is 2, copies the result to the module's factory record. A module with the
// ignore-write fault keeps its own value of that one field. The bytes are stored as
// they arrive; the check byte is not recomputed.
tWriteApplied ApplyParameterWrite(tSimModule& module, const tConfigParameters& incoming, std::uint8_t scope,
                                  std::uint8_t saveFactory);

} // namespace kx7l::sim
