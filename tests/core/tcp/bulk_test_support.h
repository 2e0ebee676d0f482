#pragma once
// What the bulk operation tests share: a plain bulk page aimed at virtual modules on a port of the
// test's own, settings for a list of rows, and readers for the virtual module's event lines. Upload
// files go into a tTempFolder (support/temp_folder.h).
#include "sim/sim_process.h"
#include "tcp/bulk_page.h"
#include "tcp_test_page.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace kx7l::test {

// A bulk page whose channel is a loopback page on `net`'s first port: connect 50 ms, reply `replyMs`.
inline void AimAtLoopback(tPlainBulkPage& page, const tTestNet& net, const std::string& replyMs = "100")
{
    page.channel = LoopbackPage(net, "50", replyMs);
}

// Settings for rows of addresses; `selected` lists the rows (from 0) that are selected, all when empty.
inline tBulkSettings RowSettings(const std::vector<std::string>& addresses, std::vector<std::size_t> selected = {})
{
    tBulkSettings settings;
    settings.sUserName = settings.sPassword = "admin";
    for (std::size_t i = 0; i < addresses.size(); ++i)
    {
        const bool chosen = selected.empty() || std::find(selected.begin(), selected.end(), i) != selected.end();
        settings.rows.push_back({addresses[i], chosen});
    }
    return settings;
}

// Bytes that differ from block to block, so a block sent twice or out of place changes the CRC.
inline std::vector<std::uint8_t> PatternBytes(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 11));
    return bytes;
}

// The virtual module's events of one kind, parsed.
inline std::vector<nlohmann::json> SimEvents(tSimProcess& sim, const std::string& event,
                                             std::chrono::milliseconds wait = std::chrono::milliseconds(200))
{
    std::vector<nlohmann::json> found;
    for (const std::string& line : sim.Lines(wait))
    {
        const auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_discarded() && parsed.value("event", "") == event)
            found.push_back(parsed);
    }
    return found;
}

// Requests with command `command` the virtual module received at `address`.
inline std::size_t RequestsAt(tSimProcess& sim, const std::string& address, int command)
{
    std::size_t n = 0;
    for (const auto& e : SimEvents(sim, "request", std::chrono::milliseconds(0)))
        n += e["address"] == address && e["command"] == command;
    return n;
}

} // namespace kx7l::test
