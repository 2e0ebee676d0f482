#include "settings/search_start.h"

#include <gtest/gtest.h>

namespace kx7l {
namespace {

TEST(SearchStart, AnEmptyStoreChangesNothing)
{
    const tMemorySettingsStore store;
    const tSearchStart start = LoadSearchStart(store);
    EXPECT_FALSE(start.segment);
    EXPECT_FALSE(start.bSearchSegment);
    EXPECT_FALSE(start.sUdpRemoteIp);
    EXPECT_TRUE(start.problems.empty());
}

TEST(SearchStart, SegmentTexts)
{
    using tBoxes = std::array<std::string, 3>;
    const std::pair<const char*, std::optional<tBoxes>> cases[] = {
        {"127.0.0", tBoxes{"127", "0", "0"}},         // test-net: allowed (parsed only)
        {"192.168.003", tBoxes{"192", "168", "003"}}, // the boxes take leading zeros too
        {"255.255.255", tBoxes{"255", "255", "255"}},
        {"127.0", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {"127.0.256", std::nullopt}, // test-net: allowed (parsed only)
        {"127..0", std::nullopt},
        {"127.0.0.", std::nullopt}, // test-net: allowed (parsed only)
        {".127.0", std::nullopt},
        {"1270.0.0", std::nullopt},
        {"127.0.x", std::nullopt},
        {" 127.0.0", std::nullopt}, // test-net: allowed (parsed only)
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
    {
        tMemorySettingsStore store;
        store.Write(kTcpSegmentKey, text);
        const tSearchStart start = LoadSearchStart(store);
        EXPECT_EQ(start.segment, expected) << text;
        // A refused value is named, so the user learns why the boxes stayed empty.
        ASSERT_EQ(start.problems.size(), expected ? 0u : 1u) << text;
        if (!expected)
        {
            EXPECT_NE(start.problems[0].find(std::string("\"") + text + "\""), std::string::npos) << start.problems[0];
        }
    }
}

TEST(SearchStart, SearchSegmentAndUdpAddressTexts)
{
    const std::pair<const char*, std::optional<bool>> ticks[] = {
        {"true", true}, {"1", true}, {"false", false}, {"0", false}, {"yes", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, expected] : ticks)
    {
        tMemorySettingsStore store;
        store.Write(kTcpSearchSegmentKey, text);
        const tSearchStart start = LoadSearchStart(store);
        EXPECT_EQ(start.bSearchSegment, expected.value_or(false)) << text;
        EXPECT_EQ(start.problems.size(), expected ? 0u : 1u) << text;
    }

    const std::pair<const char*, std::optional<std::string>> addresses[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"192.168.1.255", "192.168.1.255"}, // a directed broadcast is a fair choice for a
                                            // user
        {"127.0.0", std::nullopt},          // test-net: allowed (parsed only)
        {"localhost", std::nullopt},
        {"127.0.0.256", std::nullopt}, // test-net: allowed (parsed only)
    };
    for (const auto& [text, expected] : addresses)
    {
        tMemorySettingsStore store;
        store.Write(kUdpRemoteIpKey, text);
        const tSearchStart start = LoadSearchStart(store);
        EXPECT_EQ(start.sUdpRemoteIp, expected) << text;
        EXPECT_EQ(start.problems.size(), expected ? 0u : 1u) << text;
    }
}

} // namespace
} // namespace kx7l
