#pragma once
// The virtual module reports every event as one JSON object on a line of its own, flushed at
// once, so a test reading its stdout sees each event as it happens. Tokens are never reported.
#include <nlohmann/json.hpp>

#include <functional>

namespace kx7l::sim {

using tEventSink = std::function<void(const nlohmann::ordered_json&)>;

// A sink that writes to stdout.
tEventSink StdoutEvents();

} // namespace kx7l::sim
