#pragma once
// kx7l-sim with a module on its serial side, for tests: started with "--serial MODE" and the given
// extra arguments, the path of its pseudo-terminal taken from the ready event, and its event
// lines of one kind parsed on demand.
#include "sim/sim_process.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace kx7l::test {

class tSerialSim
{
public:
    tSerialSim(const std::string& mode, std::vector<std::string> extra = {}) : m_sim(Arguments(mode, std::move(extra)))
    {
        for (const std::string& line : m_sim.Lines())
        {
            const auto event = nlohmann::json::parse(line, nullptr, false);
            if (!event.is_discarded() && event.value("event", "") == "ready")
                m_path = event.value("serial", "");
        }
    }

    bool IsReady() const { return m_sim.IsReady() && !m_path.empty(); }
    // The pseudo-terminal the tool opens.
    const std::string& Path() const { return m_path; }

    // The module's events of `kind`, after waiting `wait` for more to arrive.
    std::vector<nlohmann::json> Events(const std::string& kind,
                                       std::chrono::milliseconds wait = std::chrono::milliseconds(0))
    {
        std::vector<nlohmann::json> events;
        for (const std::string& line : m_sim.Lines(wait))
        {
            const auto event = nlohmann::json::parse(line, nullptr, false);
            if (!event.is_discarded() && event.value("event", "") == kind)
                events.push_back(event);
        }
        return events;
    }

    bool WaitForEvent(const std::string& kind, std::chrono::milliseconds wait)
    {
        return m_sim.WaitForLine("\"event\":\"" + kind + "\"", wait);
    }

    tSimProcess& Process() { return m_sim; }

private:
    static std::vector<std::string> Arguments(const std::string& mode, std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"--serial", mode};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    tSimProcess m_sim;
    std::string m_path;
};

} // namespace kx7l::test
