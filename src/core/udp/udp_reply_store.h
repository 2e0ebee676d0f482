#pragma once
// What the tool does with one datagram that reached its listening port: every datagram is taken
// as a search reply, whatever it holds and whenever it comes. It is copied into a zero-filled
// 9216-byte buffer (cut when longer), decoded, and stored as the next record of g_sUdpModules
// under the UDP table lock, while fewer than 1000 are filled. A reply shorter than 548 bytes
// leaves the rest of the record zero, because the buffer was.
//
// No socket and no user-interface call here: the listener thread runs it and decides what to send
// and what to hand to the UI thread.
#include "model/app_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kx7l {

inline constexpr std::size_t kUdpReplyBufferSize = 9216;
using tUdpReplyBuffer = std::array<std::uint8_t, kUdpReplyBufferSize>;

enum class tUdpStore
{
    Stored,
    TableFull, // 1000 records already filled: the reply was dropped
};

// Copies `datagram` into `buffer`, cut to its size, with every byte after it zero.
void FillReplyBuffer(tUdpReplyBuffer& buffer, std::span<const std::uint8_t> datagram);

// Decodes the reply in `buffer` and stores it (record from byte 36) under the UDP table lock.
tUdpStore StoreUdpReply(tAppState& state, const tUdpReplyBuffer& buffer);

// The message the UI thread shows for every dropped reply: "搜索模块数量超过最大支持数：1000".
std::string UdpTableFullText(unsigned maxModules = kMaxModules);

// Shows that message through the dialog seam. Call it on the UI thread only.
void ShowUdpTableFull(unsigned maxModules = kMaxModules);

} // namespace kx7l
