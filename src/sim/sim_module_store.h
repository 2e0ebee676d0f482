#pragma once
// The virtual modules of one kx7l-sim process, shared by its TCP and UDP sides, so each module has
// one parameter record whichever side reads or writes it (as a real module has). The UDP side runs
// on a thread of its own: every read or write of a module's sInfo or sFactoryParameters holds
// `lock`. The rest of a module (address, fault) is set before the sides start and only read, or
// belongs to one side alone.
#include "sim_module.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace kx7l::sim {

struct tSimModuleStore
{
    explicit tSimModuleStore(std::vector<tSimModule> all) : modules(std::move(all)) {}

    // The first `count` modules (the TCP side serves those with an address of their own).
    std::span<tSimModule> First(std::size_t count) { return std::span(modules).first(std::min(count, modules.size())); }

    std::mutex lock;
    // Never resized after construction, so both sides may keep spans of it.
    std::vector<tSimModule> modules;
};

} // namespace kx7l::sim
