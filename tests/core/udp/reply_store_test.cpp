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

void Store(tAppState& state, std::span<const std::uint8_t> datagram)
{
    static tUdpReplyBuffer buffer;
    buffer.fill(0xEE); // what a previous, longer datagram left behind
    FillReplyBuffer(buffer, datagram);
    StoreUdpReply(state, buffer);
}

TEST(UdpReplyStore, AReplyCutShortStoresZerosForWhatItLacks)
{
    const auto reply = test::ReplyOfModule(7, PatternRecord());
    ASSERT_EQ(reply.size(), 548u);
    for (const std::size_t length : {0u, 1u, 12u, 35u, 36u, 37u, 300u, 547u, 548u})
    {
        tAppState state;
        Store(state, std::span(reply).first(length));
        ASSERT_EQ(state.g_uiUdpModuleCount, 1u) << length;
        const tModuleInfo& stored = (*state.g_sUdpModules)[0];

        // What a reply of this length holds, padded with zeros to its full size.
        std::vector<std::uint8_t> padded(reply.begin(), reply.begin() + static_cast<long>(length));
        padded.resize(548, 0);
        EXPECT_EQ(std::memcmp(&stored.sParameters, padded.data() + 36, kRecordSize), 0) << length;
        EXPECT_EQ(std::memcmp(stored.ucMAC, padded.data() + 10, 6), 0) << length;
        EXPECT_EQ(std::memcmp(stored.ucSerialNumber, padded.data() + 16, 12), 0) << length;
        EXPECT_EQ(stored.usFirmwareVersion.Get(), padded[28] | (padded[29] << 8)) << length;
        if (length > 300)
        {
            EXPECT_EQ(stored.sParameters.Bytes()[300 - 36], reply[300]) << length;
        }
    }
}

TEST(UdpReplyStore, AnythingThatArrivesIsStoredAndLongDatagramsAreCut)
{
    tAppState state;
    std::vector<std::uint8_t> junk(9217);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<std::uint8_t>(i ^ 0x5C);
    Store(state, junk);
    Store(state, std::vector<std::uint8_t>{1, 2}); // even a 2-byte datagram is a "reply"
    ASSERT_EQ(state.g_uiUdpModuleCount, 2u);
    EXPECT_EQ(std::memcmp(&(*state.g_sUdpModules)[0].sParameters, junk.data() + 36, kRecordSize), 0);
    EXPECT_EQ((*state.g_sUdpModules)[1].ucMAC[0], 0);
    EXPECT_EQ((*state.g_sUdpModules)[1].sParameters.Bytes()[0], 0);

    tUdpReplyBuffer buffer;
    FillReplyBuffer(buffer, junk);
    EXPECT_EQ(buffer.back(), junk[9215]); // cut to the buffer, not shifted
}

TEST(UdpReplyStore, AFullTableChangesNothing)
{
    tAppState state;
    for (unsigned i = 0; i < kMaxModules; ++i)
    {
        tUdpReplyBuffer buffer;
        FillReplyBuffer(buffer, test::ReplyOfModule(static_cast<std::uint8_t>(i), PatternRecord()));
        ASSERT_EQ(StoreUdpReply(state, buffer), tUdpStore::Stored) << i;
    }
    const auto before = std::make_unique<tModuleTable>(*state.g_sUdpModules);
    tUdpReplyBuffer buffer;
    FillReplyBuffer(buffer, test::ReplyOfModule(0xEE, g_sParametersFactory));
    EXPECT_EQ(StoreUdpReply(state, buffer), tUdpStore::TableFull);
    EXPECT_EQ(StoreUdpReply(state, buffer), tUdpStore::TableFull);
    EXPECT_EQ(state.g_uiUdpModuleCount, 1000u);
    EXPECT_EQ(std::memcmp(before.get(), state.g_sUdpModules.get(), sizeof(tModuleTable)), 0);
    EXPECT_EQ(UdpTableFullText(), "搜索模块数量超过最大支持数：1000");
}

} // namespace
} // namespace kx7l
