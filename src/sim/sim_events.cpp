#include "sim_events.h"

#include <cstdio>

namespace kx7l::sim {

tEventSink StdoutEvents()
{
    return [](const nlohmann::ordered_json& event) {
        const std::string line = event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
}

} // namespace kx7l::sim
