#pragma once
// The TCP search: walk address ranges, send CMD_READ_PARAMETERS to port page.usPort of every
// address, and list every module that answers with status 0.
//
// The GUI's Button1Click and the CLI both call SubnetSearchClick. A first call runs the whole
// search inside itself (its waits go through WaitMs, whose pump keeps the window alive); a second
// call made meanwhile, from the pump, is the stop click: it clears g_bSearching and returns, and
// the running search ends after the address it is probing, still showing its summary box. A stop
// request (common/stop_request.h: the window is closing) ends it at once, without the summary.
//
// What the search touches on the page (tSubnetSearchPage): Edit48/Edit49 for the token, Edit52 to
// Edit55 (read once when the search starts, then written with the address being probed), Edit56
// and Edit57 (normalised), Edit58 (read before every attempt, raised to 2), CheckBox9 and
// CheckBox11 (read once when the search starts), the log, the list rows and Button1's caption.
// Found modules go to g_sTcpModules / g_uiTcpModuleCount.
//
// Modes, fixed when the search starts:
//   default        every /24 segment of the PC's addresses (never from a test);
//   CheckBox11     only the segment typed in Edit52..Edit54, once;
//   CheckBox9      the address in Edit52..Edit55, 256 times (a test of a module's reliability).
// Selecting a list row writes that module's stored address into Edit52..Edit55; a search already
// running goes on with what it took at its start.
#include "model/app_state.h"
#include "tcp_page.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kx7l {

// How often the fast search probes again an address whose module keeps dropping the connection
// before answering (kx7l-cli's --max-retries gives the same by default): a module that always
// drops must not keep the search busy until it is stopped.
inline constexpr int kSearchRetryLimit = 10;

// Where the search gets the PC's addresses from; GetLocalAddresses in the product.
using tLocalAddressSource = std::function<std::vector<std::uint32_t>()>;

struct tSubnetSearchOptions
{
    // How often an address whose module drops the connection before answering is probed again
    // before the search gives it up and goes on. Negative: without limit, as in the desktop tool,
    // where the user stops the search.
    int iMaxRetries = -1;
    // Above 0: the segments are probed by the fast search (tcp_parallel_search.h) with this many
    // addresses in flight. The locked mode always probes its one address 256 times in turn.
    int iInFlight = 0;
    // For the fast search only: when not empty, these addresses in this order instead of the
    // segments the page names (kx7l-cli's --segment and --range).
    std::vector<std::uint32_t> addresses;
    // For the fast search only: list each module the moment it answers (the window), rather than
    // in the order of the addresses once every address before it is done (kx7l-cli's table).
    bool bListAsAnswered = false;
};

// What a search met besides the modules it listed, for a caller that reports more than the list
// (the CLI). Each address appears once per list, in the order it was probed.
struct tSubnetSearchOutcome
{
    // Modules that answered status 1: the user name or password is not theirs.
    std::vector<std::string> refusedCredentials;
    // Modules that accepted the connection but gave no record: another device status, a reply too
    // short for a record, a lost connection, a reply timeout, or the retries used up.
    std::vector<std::string> unreadable;
    // Why, in words (tcp_result.h's), for each address of `unreadable`.
    std::map<std::string, std::string> unreadableWhy;
    // Addresses whose probe came to an end, and how many of those ended in a timeout: no answer to
    // the connection on any attempt, or no reply in time. When they are all timeouts, the waits may
    // be too short for the link.
    unsigned uiProbed = 0;
    unsigned uiTimedOut = 0;
    // The address each listed module answered at, in table order.
    std::vector<std::string> foundAt;
};

// Starts a search, or stops the running one (then the outcome is empty).
tSubnetSearchOutcome SubnetSearchClick(tAppState& state, tSubnetSearchPage& page,
                                       const tLocalAddressSource& localAddresses,
                                       const tSubnetSearchOptions& options = {});

inline constexpr const char kSearchCaptionIdle[] = "搜  索";
inline constexpr const char kSearchCaptionRunning[] = "停止搜索";
inline constexpr const char kSearchDoneLog[] = "\r\n-------- 搜索完成 --------\r\n";
inline constexpr const char kSearchRetryLog[] = "  接收数据时连接出现异常,重试！";

// The log text (after the line prefix and the address text) of an address given up after
// `retries` retries.
std::string SearchGiveUpText(int retries);
// The same in words, as unreadableWhy holds it.
std::string SearchGiveUpReason(int retries);

// The box at the end of a search that found `count` modules.
std::string SearchSummaryText(unsigned count, bool locked);

} // namespace kx7l
