#pragma once
// The TCP search: walk address ranges, send CMD_READ_PARAMETERS to port page.usPort of every
// address, and list every module that answers with status 0.
//
// The GUI's Button1Click and the CLI both call SubnetSearchClick. A first call runs the whole
// search inside itself (its waits go through WaitMs, whose pump keeps the window alive); a second
// call made meanwhile, from the pump, is the stop click: it clears g_bSearching and returns, and
// the running search ends after the address it is probing, still showing its summary box.
//
// What the search touches on the page (tSubnetSearchPage): Edit48/Edit49 for the token, Edit52 to
// Edit55 (read for the address, written with the segment and the pass number), Edit56 and Edit57
// (normalised), Edit58 (read before every attempt, raised to 2), CheckBox9 and CheckBox11, the log,
// the list rows and Button1's caption. Found modules go to g_sTcpModules / g_uiTcpModuleCount.
//
// Modes:
//   default        every /24 segment of the PC's addresses (never from a test);
//   CheckBox11     only the segment typed in Edit52..Edit54, once;
//   CheckBox9      the address in Edit52..Edit55, 256 times (a test of a module's reliability).
#include "model/app_state.h"
#include "tcp_page.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx7l {

// Where the search gets the PC's addresses from; GetLocalAddresses in the product.
using tLocalAddressSource = std::function<std::vector<std::uint32_t>()>;

void SubnetSearchClick(tAppState& state, tSubnetSearchPage& page, const tLocalAddressSource& localAddresses);

inline constexpr const char kSearchCaptionIdle[] = "搜  索";
inline constexpr const char kSearchCaptionRunning[] = "停止搜索";
inline constexpr const char kSearchDoneLog[] = "\r\n-------- 搜索完成 --------\r\n";

// The box at the end of a search that found `count` modules.
std::string SearchSummaryText(unsigned count, bool locked);

} // namespace kx7l
