#include "udp/udp_reply_store.h"

#include "udp_test_support.h"

#include "model/factory_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kx7l {
namespace {

tConfigParameters PatternRecord()
{
    tConfigParameters record{};
    for (std::size_t i = 0; i < kRecordSize; ++i)
        record.Bytes()[i] = static_cast<std::uint8_t>(i * 7 + 1); // no zero byte anywhere
    return record;
}

tUdpStore Store(tAppState& state, std::span<const std::uint8_t> datagram)
{
    static tUdpReplyBuffer buffer;
    buffer.fill(0xEE); // what a previous, longer datagram left behind
    FillReplyBuffer(buffer, datagram);
    return StoreUdpReply(state, buffer, datagram.size());
}

TEST(UdpReplyStore, AValidReplyIsStoredWithTrailingBytesIgnored)
{
    const auto reply = test::ReplyOfModule(7, PatternRecord());
    ASSERT_EQ(reply.size(), 548u);
    auto longer = reply;
    longer.resize(9300, 0x5A); // past the buffer: cut, and what follows the payload is not read
    for (const auto& datagram : {reply, longer})
    {
        tAppState state;
        ASSERT_EQ(Store(state, datagram), tUdpStore::Stored);
        ASSERT_EQ(state.g_uiUdpModuleCount, 1u);
        EXPECT_EQ(state.g_uiUdpDroppedCount, 0u);
        const tModuleInfo& stored = (*state.g_sUdpModules)[0];
        EXPECT_EQ(std::memcmp(&stored.sParameters, reply.data() + 36, kRecordSize), 0);
        EXPECT_EQ(std::memcmp(stored.ucMAC, reply.data() + 10, 6), 0);
        EXPECT_EQ(std::memcmp(stored.ucSerialNumber, reply.data() + 16, 12), 0);
        EXPECT_EQ(stored.usFirmwareVersion.Get(), 107);
    }

    tUdpReplyBuffer buffer;
    FillReplyBuffer(buffer, longer);
    EXPECT_EQ(buffer.back(), longer[9215]); // cut to the buffer, not shifted
}

TEST(UdpReplyStore, WhatIsNoValidReplyIsCountedAndNeverStored)
{
    const auto reply = test::ReplyOfModule(7, PatternRecord());
    std::vector<std::vector<std::uint8_t>> garbage;
    for (const std::size_t length : {0u, 1u, 2u, 12u, 35u, 36u, 37u, 300u, 547u})
        garbage.emplace_back(reply.begin(), reply.begin() + static_cast<long>(length)); // cut short
    // The factory record ends in zeros: cut there, the zero-filled buffer would make it whole again.
    const auto factory = test::ReplyOfModule(8, g_sParametersFactory);
    ASSERT_EQ(factory.back(), 0);
    garbage.emplace_back(factory.begin(), factory.end() - 1);
    for (const std::size_t at : {0u, 5u, 20u, 33u, 36u, 300u, 547u})
    {
        auto changed = reply; // one byte changed anywhere: magic, command, MAC, CRC, record
        changed[at] ^= 0x01;
        garbage.push_back(changed);
    }
    std::vector<std::uint8_t> junk(9217);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<std::uint8_t>(i ^ 0x5C);
    garbage.push_back(junk);

    tAppState state;
    for (const auto& datagram : garbage)
        EXPECT_EQ(Store(state, datagram), tUdpStore::NotAReply) << datagram.size();
    EXPECT_EQ(state.g_uiUdpModuleCount, 0u);
    EXPECT_EQ(state.g_uiUdpDroppedCount, garbage.size());
    const tModuleInfo empty{};
    EXPECT_EQ(std::memcmp(&(*state.g_sUdpModules)[0], &empty, sizeof empty), 0);
    EXPECT_EQ(UdpDroppedText(0), "");
}

TEST(UdpReplyStore, AFullTableChangesNothing)
{
    tAppState state;
    for (unsigned i = 0; i < kMaxModules; ++i)
    {
        ASSERT_EQ(Store(state, test::ReplyOfModule(static_cast<std::uint8_t>(i), PatternRecord())), tUdpStore::Stored)
            << i;
    }
    const auto before = std::make_unique<tModuleTable>(*state.g_sUdpModules);
    const auto late = test::ReplyOfModule(0xEE, g_sParametersFactory);
    // The message is owed once per search: for the first reply dropped, not for every one.
    EXPECT_EQ(Store(state, late), tUdpStore::TableFull);
    EXPECT_EQ(Store(state, late), tUdpStore::TableFullAgain);
    EXPECT_EQ(Store(state, late), tUdpStore::TableFullAgain);
    EXPECT_EQ(state.g_uiUdpModuleCount, 1000u);
    EXPECT_EQ(std::memcmp(before.get(), state.g_sUdpModules.get(), sizeof(tModuleTable)), 0);
    EXPECT_EQ(UdpTableFullText(), "搜索模块数量超过最大支持数：1000");
}

} // namespace
} // namespace kx7l
