/*
 * Turns one received datagram into a stored module or a dropped count: StoreUdpReply decodes the
 * buffer, then, under g_mUdpTableLock, appends the record to g_sUdpModules or counts the drop; the
 * text helpers word the table-full and dropped messages. g_bUdpTableFullReported makes only the
 * first overflowing reply report TableFull until it is cleared.
 */
#include "udp_reply_store.h"

#include "codec.h"
#include "common/dialog_seam.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace kx7l {

void FillReplyBuffer(tUdpReplyBuffer& buffer, std::span<const std::uint8_t> datagram)
{
    const std::size_t n = std::min(datagram.size(), buffer.size());
    std::copy_n(datagram.begin(), n, buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0);
}

tUdpStore StoreUdpReply(tAppState& state, const tUdpReplyBuffer& buffer, std::size_t length)
{
    tModuleInfo module{};
    std::uint16_t firmware = 0;
    // Decoding runs before the lock; the span is cut to `length`, so a short datagram fails
    // instead of being completed by the buffer's zeros.
    const int decoded = CmdDecode_ReadParameters_1(std::span<std::uint8_t, 12>(module.ucSerialNumber),
                                                   std::span<std::uint8_t, 6>(module.ucMAC), firmware,
                                                   std::span(buffer).first(std::min(length, buffer.size())));
    std::lock_guard lock(state.g_mUdpTableLock);
    if (decoded != UDP_OK)
    {
        ++state.g_uiUdpDroppedCount;
        return tUdpStore::NotAReply;
    }
    if (state.g_uiUdpModuleCount >= kMaxModules)
        return std::exchange(state.g_bUdpTableFullReported, true) ? tUdpStore::TableFullAgain : tUdpStore::TableFull;
    module.usFirmwareVersion.Set(firmware);
    // A passed decode has checked the 512-byte payload length, so bytes 36..547 came in the
    // datagram.
    std::memcpy(&module.sParameters, buffer.data() + kUdpRecordOffset, kRecordSize);
    (*state.g_sUdpModules)[state.g_uiUdpModuleCount] = module;
    ++state.g_uiUdpModuleCount;
    return tUdpStore::Stored;
}

std::string UdpTableFullText(unsigned maxModules)
{
    return "搜索模块数量超过最大支持数：" + std::to_string(maxModules);
}

std::string UdpDroppedText(unsigned dropped)
{
    if (dropped == 0)
        return "";
    return "已丢弃无效的UDP数据包（不是模块的搜索应答）：" + std::to_string(dropped) + "个";
}

void ShowUdpTableFull(unsigned maxModules)
{
    Dialogs().ShowMessage(kSystemCaption, UdpTableFullText(maxModules), tMessageIcon::None);
}

} // namespace kx7l
