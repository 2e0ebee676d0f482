#pragma once
// The fast TCP search: the same probe of every address as the walk in subnet_search.h (the same
// connection attempts with their timeouts, the same CMD_READ_PARAMETERS exchange, the same reply
// checks), but many addresses at once. One thread multiplexes non-blocking sockets with a
// zero-timeout poll(); between rounds it waits through WaitMs, so the window stays live and a stop
// click lands within a millisecond or two. At most iInFlight addresses have a socket at any time,
// and one address is never probed twice at once.
//
// By default the table comes out as the walk would leave it: modules are stored and listed in the
// order of the address list, not in the order they answered. A module is logged the moment it
// answers and its row is added once every address before it is done. Listed as answered (the
// window's way), each module's row is added the moment it answers, whatever is still under way
// before it. The pauses the walk makes only to pace itself (20 ms after a failed connection
// attempt) still happen per address, but overlap.
//
// A connection or a reply the system completed before its deadline counts, however late the
// search gets round to looking (the window's events may have kept it busy): at the deadline the
// socket is looked at once more before the attempt is called timed out.
//
// What the walk shows in modal boxes per address (a lost or late reply) goes to the log here:
// hundreds of probes in flight cannot each stop for a box. The boxes that end a search (no socket,
// a full table) and the summary box stay.
#include "model/app_state.h"
#include "subnet_search.h"
#include "tcp_page.h"

#include <cstdint>
#include <vector>

namespace kx7l {

inline constexpr int kDefaultInFlight = 64;
inline constexpr int kMaxInFlight = 256;

// The addresses of the /24 segment of `address` (its last number ignored), .0 to .255.
std::vector<std::uint32_t> SegmentAddresses(std::uint32_t address);

// The log line the fast search starts with.
std::string ParallelSearchStartText(std::size_t addresses, int inFlight);

// Probes `addresses` in order with up to `inFlight` (1 to 256) of them at a time, adding found
// modules to g_sTcpModules and the page's rows. The caller has started the search as
// SubnetSearchClick does (request built, table and rows cleared, g_bSearching set, caption
// "停止搜索"); this ends it the same way: the done line and the summary box, then g_bSearching
// cleared and the caption back. A stop click (g_bSearching cleared from a wait) closes every socket
// at once and keeps the modules found so far; a stop request ends it without the summary.
tSubnetSearchOutcome RunParallelSearch(tAppState& state, tSubnetSearchPage& page,
                                       const std::vector<std::uint32_t>& addresses, int inFlight, int maxRetries,
                                       bool listAsAnswered = false);

} // namespace kx7l
