#pragma once
// What the tool does with one datagram that reached its listening port. It is copied into a
// zero-filled 9216-byte buffer (cut when longer) and decoded; a valid search reply of our codec
// (magic, version, command, payload length and CRC-32 all as they should be) is stored as the next
// record of g_sUdpModules under the UDP table lock, while fewer than 1000 are filled. Anything
// else that reaches the port, whenever it comes, is counted in g_uiUdpDroppedCount and never
// becomes a module: peers lie, and a short or damaged datagram is no module's record.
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
    TableFull,      // 1000 records already filled: dropped; the first such reply of this search
    TableFullAgain, // dropped too; the table-full message is already owed for this search
    NotAReply,      // not a valid search reply: dropped and counted
};

// Copies `datagram` into `buffer`, cut to its size, with every byte after it zero.
void FillReplyBuffer(tUdpReplyBuffer& buffer, std::span<const std::uint8_t> datagram);

// Decodes the reply in `buffer`, whose first `length` bytes came in the datagram, and stores it
// (record from byte 36) under the UDP table lock, or counts it as dropped. The length counts: a
// reply cut short is no reply, even where the zeros of the buffer happen to make up what it lacks.
tUdpStore StoreUdpReply(tAppState& state, const tUdpReplyBuffer& buffer, std::size_t length);

// The message the UI thread shows, once per search, when replies are dropped because the table is
// full: "搜索模块数量超过最大支持数：1000".
std::string UdpTableFullText(unsigned maxModules = kMaxModules);

// Shows that message through the dialog seam. Call it on the UI thread only.
void ShowUdpTableFull(unsigned maxModules = kMaxModules);

// The search's one log line about datagrams that were no valid reply ("" for none).
std::string UdpDroppedText(unsigned dropped);

} // namespace kx7l
