#include "udp_search.h"

#include "codec.h"
#include "common/dialog_seam.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "udp_reply_store.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace kx7l {

const char kUdpNotFoundText[] =
    "    未找到模块，请确认防火墙是否已关闭！某些防火墙会导致第一次通信失败，请再试一次；\r\n\r\n"
    "    "
    "若模块获取IP方式设置为通过DHCP方式获取IP地址，而网内并不存在如路由器之类的DHCP服务器，则模块无法获取IP地址，也会导"
    "致此处搜索不到模块\r\n\r\n"
    "    "
    "若模块获取IP方式设置为AUTO，而网内并不存在如路由器之类的DHCP服务器，模块将自动生成一个IP地址，但需要等待时间约100"
    "秒\r\n\r\n"
    "    请检查模块UDP广播方式设置功能是否禁用？若禁用，需通过Web页设置来开启。";

tUdpSearchOutcome UdpSearchClick(tAppState& state, tUdpListener& listener, tUdpSearchPage& page, unsigned windowMs)
{
    tUdpSearchOutcome outcome;
    {
        // Count and table are emptied together: a reply the listener stores between two separate
        // steps would be counted, then wiped, and listed as a module of all zeros.
        std::lock_guard lock(state.g_mUdpTableLock);
        state.g_uiUdpModuleCount = 0;
        state.g_uiUdpDroppedCount = 0;
        state.g_bUdpTableFullReported = false;
        std::fill(state.g_sUdpModules->begin(), state.g_sUdpModules->end(), tModuleInfo{});
    }

    page.ClearSelection();
    page.SetEnabled(tUdpControl::ListView1, true);
    page.UncheckSelectAll();
    page.SetEnabled(tUdpControl::CheckBox3, false);
    page.SetEnabled(tUdpControl::Button7, false);
    page.SetEnabled(tUdpControl::Button8, false);
    page.ClearRows();

    while (!listener.IsActive())
    {
        // A listener that never came up would keep the search waiting for ever; there is nothing
        // to wait for then, and the page already says why.
        if (!listener.IsStarting())
        {
            page.RefreshSelectionStatus();
            page.SetEnabled(tUdpControl::Button7, true);
            outcome.eResult = tUdpSearchResult::ListenerUnavailable;
            return outcome;
        }
        WaitMs(50);
    }

    const std::array<std::uint8_t, 6> noMac{};
    const std::array<std::uint8_t, kUdpKeySize> key{};
    std::array<std::uint8_t, kUdpPacketBufferSize> request{};
    const int length = CmdMake_ReadParameters_1(UDP_MODE_ALL, 1, noMac, key, request);
    // A refused send has no box of its own (the listener hands over its error): it simply brings
    // no replies.
    outcome.bRequestSent =
        listener.Send(std::span<const std::uint8_t>(request.data(), static_cast<std::size_t>(length)));

    WaitMs(windowMs);
    outcome.windowClosed = std::chrono::steady_clock::now();
    if (StopRequested())
        return outcome; // the tool is ending: no rows, no box

    // Copied out under the lock, so building the rows (slow in a widget) never holds up the
    // listener thread.
    auto found = std::make_unique<tModuleTable>();
    unsigned count = 0;
    {
        std::lock_guard lock(state.g_mUdpTableLock);
        count = state.g_uiUdpModuleCount;
        outcome.uiDropped = state.g_uiUdpDroppedCount;
        std::copy_n(state.g_sUdpModules->begin(), count, found->begin());
    }
    for (unsigned i = 0; i < count; ++i)
        page.AddModuleRow(i, (*found)[i]);
    outcome.uiListed = count;
    if (outcome.uiDropped > 0)
        page.AddLog(UdpDroppedText(outcome.uiDropped));

    if (count == 0)
        ShowSystemInfo(kUdpNotFoundText);
    page.RefreshSelectionStatus();
    page.SetEnabled(tUdpControl::Button7, true);
    return outcome;
}

} // namespace kx7l
