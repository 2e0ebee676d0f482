#include "common/dotted_address.h"
#include "editors/field_setting.h"
#include "model/factory_parameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kx7l {
namespace {

// One rule for every dotted address the tool reads: numbers 0-255 of one to three decimal digits,
// leading zeros decimal, nothing around them. Setting an address field by name reads the same way.
TEST(DottedAddress, OneRuleForEveryReader)
{
    struct tCase
    {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const tCase cases[] = {
        {"192.168.3.1", 0xC0A80301u},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"127.000.000.045", 0x7F00002Du}, // decimal, never octal (test-net: allowed, parsed only)
        {"010.8.08.09", 0x0A080809u},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..2.3", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"0001.1.1.1", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"1.2.3.0x4", std::nullopt},
        {"", std::nullopt},
    };
    for (const tCase& c : cases)
    {
        EXPECT_EQ(ParseDottedAddress(c.text), c.value) << c.text;
        tConfigParameters record = g_sParametersFactory;
        const bool set = ApplyFieldSetting(record, "ulGatewayIP", c.text).Ok();
        EXPECT_EQ(set, c.value.has_value()) << c.text;
        if (set)
        {
            EXPECT_EQ(record.ulGatewayIP.Get(), *c.value) << c.text;
        }
    }
}

TEST(DottedAddress, WritesWithoutLeadingZerosAndReadsBackWhatItWrote)
{
    const std::uint32_t loopback = 0x7F00002Du; // test-net: allowed, a value written and read back
    const std::uint32_t values[] = {0u, loopback, 0xC0A80301u, 0xFFFFFFFFu, 0x0A000001u};
    for (const std::uint32_t value : values)
    {
        const std::string text = DottedAddress(value);
        EXPECT_EQ(ParseDottedAddress(text), value) << text;
    }
    EXPECT_EQ(DottedAddress(0x7F00002Du), "127.0.0.45"); // test-net: allowed, formatted only
    EXPECT_EQ(DottedNumbers(0xC0A803u, 3), "192.168.3");
    EXPECT_EQ(ParseDottedNumbers("192.168.003", 3), 0xC0A803u);
    EXPECT_EQ(ParseDottedNumbers("192.168.3.1", 3), std::nullopt);
    EXPECT_EQ(ParseDottedNumbers("1", 0), std::nullopt);
    EXPECT_EQ(ParseDottedNumbers("1.2.3.4.5", 5), std::nullopt);
}

} // namespace
} // namespace kx7l
