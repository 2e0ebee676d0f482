// The sixteen commands: the payload lengths of their requests, the text limits in ANSI bytes,
// and replies read field by field, with a reply too short for its layout giving nothing.
#include "common/dotted_address.h"
#include "serial/serial_commands.h"

#include "common/ansi_text.h"
#include "serial/command_pages.h"

#include <gtest/gtest.h>

namespace kx7l {
namespace {

using tBytes = std::vector<std::uint8_t>;

TEST(SerialCommands, RequestPayloadLengths)
{
    const tBytes domain(20, 'a');
    const tBytes user = {'u', 's', 'e', 'r'};
    const tBytes password = {'p', 'w'};
    std::array<std::uint8_t, kSerialHeartbeatSize> heartbeat{};
    const std::pair<tBytes, std::size_t> cases[] = {
        {SerialRequest(SERIAL_CMD_READ_SERIAL), 1},
        {SerialRequest(SERIAL_CMD_READ_HEARTBEAT, 1), 2},
        {SerialRequest(SERIAL_CMD_READ_INFO, SERIAL_INFO_VERSION), 2},
        {SerialRequest(SERIAL_CMD_READ_STATE, 1), 2},
        {WriteSerialRequest({}), 9},
        {WritePortRequest({}), 17},
        {WriteNetworkRequest({}), 18},
        {*WriteDnsRequest({1, 0, domain}), domain.size() + 7},
        {*CredentialsRequest(user, password), user.size() + password.size() + 3},
        {WriteHeartbeatRequest(1, heartbeat), 62},
    };
    for (const auto& [payload, length] : cases)
        EXPECT_EQ(payload.size(), length) << std::hex << int(payload[0]);
}

TEST(SerialCommands, FieldsGoLittleEndianWithAddressesMostSignificantFirstInValue)
{
    const tBytes network = WriteNetworkRequest({0x80, 0xC0A803C8, 0xFFFFFF00, 0xC0A80301});
    EXPECT_EQ(network,
              (tBytes{0x35, 0x80, 0xC8, 0x03, 0xA8, 0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x03, 0xA8, 0xC0, 0, 0, 0, 0}));
    const tBytes dns = *WriteDnsRequest({1, 0x08080808, {'a', 'b'}});
    EXPECT_EQ(dns, (tBytes{0x37, 0x01, 0x08, 0x08, 0x08, 0x08, 'a', 'b', 0x00}));
    const tBytes port = WritePortRequest({4, 502, 0x1234, 0x0A000001, 30, 60});
    EXPECT_EQ(port, (tBytes{0x33, 4, 0, 0xF6, 0x01, 0x34, 0x12, 0x01, 0, 0, 0x0A, 30, 0, 60, 0, 0, 0}));
}

TEST(SerialCommands, TextsLongerThanTheCommandTakesAreRefusedNotCut)
{
    // 79 bytes of domain go, 80 do not; Chinese characters take two bytes each in GBK.
    EXPECT_TRUE(WriteDnsRequest({1, 0, tBytes(79, 'x')}).has_value());
    EXPECT_FALSE(WriteDnsRequest({1, 0, tBytes(80, 'x')}).has_value());
    const tBytes forty = Utf8ToAnsi("域名域名域名域名域名域名域名域名域名域名域名域名域名域名域名域名域名域名域名域名");
    EXPECT_EQ(forty.size(), 80u);
    EXPECT_FALSE(WriteDnsRequest({1, 0, forty}).has_value());

    const tBytes fourteen(14, 'u');
    EXPECT_TRUE(CredentialsRequest(fourteen, fourteen).has_value());
    EXPECT_FALSE(CredentialsRequest(tBytes(15, 'u'), fourteen).has_value());
    EXPECT_FALSE(CredentialsRequest(fourteen, Utf8ToAnsi("密码密码密码密码")).has_value()); // 16 bytes
    EXPECT_FALSE(CredentialsRequest({}, fourteen).has_value());
}

TEST(SerialCommands, RepliesAreReadFieldByFieldAndShortOnesGiveNothing)
{
    const tBytes serial = {0x80, 0x25, 0x00, 0x00, 8, 2, 1, 3};
    const auto s = DecodeSerialSettings(serial);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ulBaudRate, 9600u);
    EXPECT_EQ(s->ucParity, 2);
    EXPECT_EQ(s->ucFlowControl, 3);
    EXPECT_FALSE(DecodeSerialSettings(std::span(serial).first(7)));

    const tBytes port = {1, 0xEE, 0x50, 0x00, 0x90, 0x1F, 0x10, 0x01, 0xA8, 0xC0, 0x2C, 0x01, 0x0A, 0x00};
    const auto p = DecodePortSettings(port);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ucMode, 1);
    EXPECT_EQ(p->usLocalPort, 80);
    EXPECT_EQ(p->usRemotePort, 8080);
    EXPECT_EQ(DottedAddress(p->ulRemoteIp), "192.168.1.16");
    EXPECT_EQ(p->usTimeout, 300);
    EXPECT_EQ(p->usHeartbeat, 10);
    EXPECT_FALSE(DecodePortSettings(std::span(port).first(13)));

    tBytes dns(85, 0);
    dns[0] = 1;
    dns[1] = 4;
    dns[4] = 8;
    const char* domain = "kx7l.example";
    std::copy(domain, domain + 12, dns.begin() + 5);
    const auto d = DecodeDnsSettings(dns);
    ASSERT_TRUE(d);
    EXPECT_EQ(DottedAddress(d->ulServer), "8.0.0.4");
    EXPECT_EQ(std::string(d->domain.begin(), d->domain.end()), domain);
    EXPECT_FALSE(DecodeDnsSettings(std::span(dns).first(84)));

    EXPECT_EQ(DecodeVersion(tBytes{0xD4, 0x37}).value_or(0), 14292);
    EXPECT_FALSE(DecodeVersion(tBytes{0xD4}));
    EXPECT_FALSE(DecodeHeartbeat(tBytes(59, 0)));
    EXPECT_FALSE(DecodeSixBytes(tBytes(5, 0)));
    EXPECT_FALSE(DecodeState({}));
    EXPECT_FALSE(DecodeAddress(tBytes(3, 0)));
    EXPECT_EQ(DecodeText(tBytes{'Q', 'E', 0, 'X'}), (tBytes{'Q', 'E'}));
    EXPECT_EQ(DecodeText(tBytes{'Q', 'E'}), (tBytes{'Q', 'E'})); // no NUL: up to the end of the data

    EXPECT_EQ(SerialReplyDataNeeded(SERIAL_CMD_READ_NETWORK), 13u);
    EXPECT_EQ(SerialReplyDataNeeded(SERIAL_CMD_READ_INFO, SERIAL_INFO_MAC), 6u);
    EXPECT_EQ(SerialReplyDataNeeded(SERIAL_CMD_WRITE_DNS), 0u);
}

} // namespace
} // namespace kx7l
