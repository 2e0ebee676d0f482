#pragma once
// Start values for the two searches that the settings may hold. Without them the TCP page starts
// as designed (address boxes empty, "搜索指定网段" not ticked) and the UDP page's packets go to
// the broadcast address; a trial's own settings file (./scripts/run.sh --demo) points both at the
// virtual modules on loopback.
//
//   TcpSearch/Segment        "a.b.c"   the three first address boxes of the TCP page
//   TcpSearch/SearchSegment  "true"    "搜索指定网段" ticked at start ("false", "1", "0" too)
//   Udp/RemoteIP             "a.b.c.d" where the UDP page's searches and writes go
//
// A value that is not of its kind is left out, and a line in `problems` says so.
#include "settings/settings_store.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kx7l {

inline constexpr const char kTcpSegmentKey[] = "TcpSearch/Segment";
inline constexpr const char kTcpSearchSegmentKey[] = "TcpSearch/SearchSegment";
inline constexpr const char kUdpRemoteIpKey[] = "Udp/RemoteIP";

struct tSearchStart
{
    std::optional<std::array<std::string, 3>> segment; // the texts of Edit52, Edit53, Edit54
    bool bSearchSegment = false;
    std::optional<std::string> sUdpRemoteIp; // dotted, as the UDP side takes it
    std::vector<std::string> problems;
};

tSearchStart LoadSearchStart(const tSettingsStore& store);

} // namespace kx7l
