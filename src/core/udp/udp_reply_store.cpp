#include "udp_reply_store.h"

#include "codec.h"
#include "common/dialog_seam.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kx7l {

void FillReplyBuffer(tUdpReplyBuffer& buffer, std::span<const std::uint8_t> datagram)
{
    const std::size_t n = std::min(datagram.size(), buffer.size());
    std::copy_n(datagram.begin(), n, buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0);
}

tUdpStore StoreUdpReply(tAppState& state, const tUdpReplyBuffer& buffer)
{
    tModuleInfo module{};
    std::uint16_t firmware = 0;
    // The result is of no use here: whatever reached the port is listed.
    CmdDecode_ReadParameters_1(std::span<std::uint8_t, 12>(module.ucSerialNumber),
                               std::span<std::uint8_t, 6>(module.ucMAC), firmware, buffer);
    module.usFirmwareVersion.Set(firmware);
    std::memcpy(&module.sParameters, buffer.data() + kUdpRecordOffset, kRecordSize);

    std::lock_guard lock(state.g_mUdpTableLock);
    if (state.g_uiUdpModuleCount >= kMaxModules)
        return tUdpStore::TableFull;
    (*state.g_sUdpModules)[state.g_uiUdpModuleCount] = module;
    ++state.g_uiUdpModuleCount;
    return tUdpStore::Stored;
}

std::string UdpTableFullText(unsigned maxModules)
{
    return "搜索模块数量超过最大支持数：" + std::to_string(maxModules);
}

void ShowUdpTableFull(unsigned maxModules)
{
    Dialogs().ShowMessage(kSystemCaption, UdpTableFullText(maxModules), tMessageIcon::None);
}

} // namespace kx7l
