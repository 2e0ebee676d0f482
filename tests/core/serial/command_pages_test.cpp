// The values of the serial command pages: which item a decoded value selects, what an item is sent
// as, the connection-state texts, the number limits, the domain check and the address boxes.
#include "common/dotted_address.h"
#include "serial/command_pages.h"

#include <gtest/gtest.h>

namespace kx7l {
namespace {

// Each item function returns an optional list index, and a decoded value with no item gives an
// empty optional. So EXPECT_FALSE checks for no item, not for item 0. For example, 9600 selects
// item 6, 921600 selects item 20, and 14400 selects nothing.
TEST(CommandPages, DecodedValuesSelectTheirItemsOrNone)
{
    EXPECT_EQ(BaudRateItem(9600), 6u);
    EXPECT_EQ(BaudRateItem(921600), 20u);
    EXPECT_FALSE(BaudRateItem(14400));
    EXPECT_EQ(DataBitsItem(8), 0u);
    EXPECT_FALSE(DataBitsItem(7));
    // Parity codes 1 to 3 select items 0 to 2, while codes 0 and 4 select nothing, so each code is
    // paired with its expected optional.
    const std::pair<std::uint8_t, std::optional<std::size_t>> parity[] = {{0, {}}, {1, 0}, {2, 1}, {3, 2}, {4, {}}};
    for (const auto& [code, item] : parity)
        EXPECT_EQ(ParityItem(code), item) << int(code);
    EXPECT_EQ(StopBitsItem(2), 1u);
    EXPECT_FALSE(StopBitsItem(3));
    EXPECT_EQ(FlowItem(3), 1u);
    EXPECT_FALSE(FlowItem(2));
    EXPECT_EQ(PortModeItem(4), 4u);
    EXPECT_FALSE(PortModeItem(5));
    // Reading codes 1 static, 0 DHCP, 2 automatic; writing 0x80, 0x00, 0x40.
    EXPECT_EQ(AddressModeItem(1), 0u);
    EXPECT_EQ(AddressModeItem(0), 1u);
    EXPECT_EQ(AddressModeItem(2), 2u);
    EXPECT_FALSE(AddressModeItem(0x80));
    EXPECT_EQ(AddressModeCode(0), 0x80);
    EXPECT_EQ(AddressModeCode(1), 0x00);
    EXPECT_EQ(AddressModeCode(2), 0x40);
    // The Code functions go from item to sent value and agree with the reading tables above.
    // Parity item 2 goes as 3 because ParityItem(3) is 2, stop bits item 1 goes as 2, and flow
    // items 0 and 1 go as 1 and 3.
    EXPECT_EQ(ParityCode(2), 3);
    EXPECT_EQ(StopBitsCode(1), 2);
    EXPECT_EQ(FlowCode(0), 1);
    EXPECT_EQ(FlowCode(1), 3);
}

TEST(CommandPages, ConnectionStates)
{
    const std::pair<std::uint8_t, const char*> states[] = {
        {1, "正在初始化"}, {2, "正在获取IP地址"}, {3, "正在进行域名解析"}, {16, "端口未连接"}, {17, "端口已连接"}};
    for (const auto& [state, text] : states)
        EXPECT_EQ(ConnectionStateText(state).value_or(""), text);
    // The neighbours of the known codes and the top value 255 all give no text, so only the five
    // listed states have one.
    for (const std::uint8_t other : {0, 4, 15, 18, 255})
        EXPECT_FALSE(ConnectionStateText(other)) << int(other);
}

TEST(CommandPages, NumberBoxesStopAtTheirLimit)
{
    // A replacement text comes back only when the number exceeds the limit, and it is then the
    // limit itself. A value at the limit, zero, or an empty box gives none. The 23-digit case must
    // clamp too, rather than wrap.
    const std::tuple<const char*, unsigned, std::optional<std::string>> cases[] = {
        {"70000", kPortNumberLimit, "65535"},
        {"65536", kPortNumberLimit, "65535"},
        {"65535", kPortNumberLimit, {}},
        {"", kPortNumberLimit, {}},
        {"300", kAddressNumberLimit, "255"},
        {"256", kAddressNumberLimit, "255"},
        {"255", kAddressNumberLimit, {}},
        {"0", kAddressNumberLimit, {}},
        {"99999999999999999999999", kPortNumberLimit, "65535"},
    };
    for (const auto& [text, limit, expected] : cases)
        EXPECT_EQ(ClampedNumberText(text, limit), expected) << text;
}

TEST(CommandPages, DomainAddressesAndSixBytes)
{
    EXPECT_TRUE(DomainStartsWithHttp("http://kx7l.example"));
    EXPECT_TRUE(DomainStartsWithHttp("http:"));
    EXPECT_FALSE(DomainStartsWithHttp("https://kx7l.example")); // only the first five characters count
    EXPECT_FALSE(DomainStartsWithHttp("HTTP:"));
    // Four characters are too few to hold the five-character prefix, so "http" fails while "http:"
    // passes.
    EXPECT_FALSE(DomainStartsWithHttp("http"));

    EXPECT_EQ(AddressFromParts({192, 168, 1, 16}), 0xC0A80110u);
    EXPECT_EQ(AddressParts(0xC0A803C8), (std::array<unsigned, 4>{192, 168, 3, 200}));
    EXPECT_EQ(DottedAddress(0x7F000001), "127.0.0.1");
    EXPECT_EQ(ParseDottedAddress("192.168.1.16").value_or(0), 0xC0A80110u);
    // Three or five parts, a part over 255, letters, an empty part and an empty string are all
    // refused.
    for (const char* bad : {"192.168.1", "192.168.1.256", "1.2.3.4.5", "a.b.c.d", "1..2.3", ""})
        EXPECT_FALSE(ParseDottedAddress(bad)) << bad;

    const std::array<std::uint8_t, 6> mac = {0x02, 0x4B, 0x37, 0x4C, 0x00, 0xAB};
    // Each byte is two upper-case hex digits and a space, including after the last byte.
    EXPECT_EQ(SixBytesText(mac), "02 4B 37 4C 00 AB ");
}

} // namespace
} // namespace kx7l
