// The sixteen commands: the payload lengths of their requests, the text limits in ANSI bytes,
// and replies read field by field, with a reply too short for its layout giving nothing.
#include "common/dotted_address.h"
#include "serial/serial_commands.h"

#include "common/ansi_text.h"
#include "serial/command_pages.h"

#include <gtest/gtest.h>

#include <span>
#include <tuple>

namespace kx7l {
namespace {

using tBytes = std::vector<std::uint8_t>;

// Each request is a command byte followed by its arguments, so every expected length counts that
// byte. On failure, the first byte is printed in hex.
TEST(SerialCommands, RequestPayloadLengths)
{
    const tBytes domain(20, 'a');
    const tBytes user = {'u', 's', 'e', 'r'};
    const tBytes password = {'p', 'w'};
    std::array<std::uint8_t, kSerialHeartbeatSize> heartbeat{};
    // For example, a 20-byte domain gives 27 bytes: command, flag, four server bytes, the 20
    // domain bytes and a NUL. Credentials add the command byte and a NUL after each text.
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
    // The address 0xC0A803C8 goes out as C8 03 A8 C0, lowest byte first, so an address whose first
    // octet is the top byte appears reversed on the wire. Four zero bytes close the 18.
    const tBytes network = WriteNetworkRequest({0x80, 0xC0A803C8, 0xFFFFFF00, 0xC0A80301});
    EXPECT_EQ(network,
              (tBytes{0x35, 0x80, 0xC8, 0x03, 0xA8, 0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x03, 0xA8, 0xC0, 0, 0, 0, 0}));
    const tBytes dns = *WriteDnsRequest({1, 0x08080808, {'a', 'b'}});
    EXPECT_EQ(dns, (tBytes{0x37, 0x01, 0x08, 0x08, 0x08, 0x08, 'a', 'b', 0x00}));
    // The port request is command 0x33, mode 4, a zero byte, then 502 as F6 01 and 0x1234 as 34
    // 12. Next come the IP, timeout 30, heartbeat 60 and three zeros, 17 bytes in all.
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

    // Fourteen bytes is the most a user or a password may take. Fifteen is refused, and so is an
    // empty user.
    const tBytes fourteen(14, 'u');
    EXPECT_TRUE(CredentialsRequest(fourteen, fourteen).has_value());
    EXPECT_FALSE(CredentialsRequest(tBytes(15, 'u'), fourteen).has_value());
    EXPECT_FALSE(CredentialsRequest(fourteen, Utf8ToAnsi("密码密码密码密码")).has_value()); // 16 bytes
    EXPECT_FALSE(CredentialsRequest({}, fourteen).has_value());
}

TEST(SerialCommands, RepliesAreReadFieldByFieldAndShortOnesGiveNothing)
{
    // The baud bytes 80 25 00 00 read little-endian give 0x2580 = 9600. Then come data bits,
    // parity, stop bits and flow control, and seven bytes are one too few.
    const tBytes serial = {0x80, 0x25, 0x00, 0x00, 8, 2, 1, 3};
    const auto s = DecodeSerialSettings(serial);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ulBaudRate, 9600u);
    EXPECT_EQ(s->ucParity, 2);
    EXPECT_EQ(s->ucFlowControl, 3);
    EXPECT_FALSE(DecodeSerialSettings(std::span(serial).first(7)));

    // Mode 1 is followed by a byte the decoder skips. Then local port 0x0050 = 80, remote port
    // 0x1F90 = 8080, IP 0xC0A80110, timeout 0x012C = 300 and heartbeat 10.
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

    // The reply is a flag, a four-byte server read little-endian from bytes 1 to 4, and the domain
    // from byte 5. Here 04 00 00 08 becomes 0x08000004, shown as 8.0.0.4.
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
    // With 84 bytes, one short of 85, the DNS decode gives nothing.
    EXPECT_FALSE(DecodeDnsSettings(std::span(dns).first(84)));

    // The bytes D4 37 read little-endian give 0x37D4 = 14292.
    EXPECT_EQ(DecodeVersion(tBytes{0xD4, 0x37}).value_or(0), 14292);
    EXPECT_FALSE(DecodeVersion(tBytes{0xD4}));
    // Too few bytes give nothing: 59 for a heartbeat, 5 for six bytes, none for a state, 3 for an
    // address.
    EXPECT_FALSE(DecodeHeartbeat(tBytes(59, 0)));
    EXPECT_FALSE(DecodeSixBytes(tBytes(5, 0)));
    EXPECT_FALSE(DecodeState({}));
    EXPECT_FALSE(DecodeAddress(tBytes(3, 0)));
    // Text stops at the first NUL, and anything after it is dropped.
    EXPECT_EQ(DecodeText(tBytes{'Q', 'E', 0, 'X'}), (tBytes{'Q', 'E'}));
    EXPECT_EQ(DecodeText(tBytes{'Q', 'E'}), (tBytes{'Q', 'E'})); // no NUL: up to the end of the data

    // These are the reply data bytes each command needs. The network settings need 13 (a mode byte
    // and three four-byte addresses) and the MAC needs 6. A write needs none.
    EXPECT_EQ(SerialReplyDataNeeded(SERIAL_CMD_READ_NETWORK), 13u);
    EXPECT_EQ(SerialReplyDataNeeded(SERIAL_CMD_READ_INFO, SERIAL_INFO_MAC), 6u);
    EXPECT_EQ(SerialReplyDataNeeded(SERIAL_CMD_WRITE_DNS), 0u);
}

} // namespace
} // namespace kx7l

namespace kx7l {
namespace {

// Drops the command byte so the module-side decoders see only the arguments they parse.
std::span<const std::uint8_t> Args(const std::vector<std::uint8_t>& request) { return std::span(request).subspan(1); }

// What the tool encodes the module decodes as the same settings, and what the module encodes the
// tool decodes as the same settings; requests off their layout by a byte are refused.
TEST(SerialCommands, BothSidesReadWhatTheOtherWrites)
{
    // The baud 921600 is above 65535, so a baud field narrower than 32 bits would fail this round
    // trip.
    const tSerialSettings serial{921600, 8, 3, 2, 3};
    const auto serialBack = DecodeWriteSerialRequest(Args(WriteSerialRequest(serial)));
    ASSERT_TRUE(serialBack);
    EXPECT_EQ(std::tuple(serialBack->ulBaudRate, serialBack->ucDataBits, serialBack->ucParity, serialBack->ucStopBits,
                         serialBack->ucFlowControl),
              std::tuple(921600u, 8, 3, 2, 3));
    const auto serialReply = DecodeSerialSettings(SerialSettingsReply(serial));
    ASSERT_TRUE(serialReply);
    EXPECT_EQ(serialReply->ulBaudRate, 921600u);
    EXPECT_EQ(serialReply->ucFlowControl, 3);

    // Each multi-byte value has distinct high and low bytes, so swapping byte order in any field
    // breaks the comparison.
    const tPortSettings port{4, 0x1234, 0xFEDC, 0xC0A80310, 600, 0xA55A};
    // The request decoded on the module side and the reply decoded on the tool side must both give
    // back the same six fields.
    for (const auto& back :
         {DecodeWritePortRequest(Args(WritePortRequest(port))), DecodePortSettings(PortSettingsReply(port))})
    {
        ASSERT_TRUE(back);
        EXPECT_EQ(std::tuple(back->ucMode, back->usLocalPort, back->usRemotePort, back->ulRemoteIp, back->usTimeout,
                             back->usHeartbeat),
                  std::tuple(4, 0x1234, 0xFEDC, 0xC0A80310u, 600, 0xA55A));
    }

    const tNetworkSettings network{0x40, 0x0A000102, 0xFFFF0000, 0x0A000001};
    for (const auto& back : {DecodeWriteNetworkRequest(Args(WriteNetworkRequest(network))),
                             DecodeNetworkSettings(NetworkSettingsReply(network))})
    {
        ASSERT_TRUE(back);
        EXPECT_EQ(std::tuple(back->ucMode, back->ulIp, back->ulMask, back->ulGateway),
                  std::tuple(0x40, 0x0A000102u, 0xFFFF0000u, 0x0A000001u));
    }

    // The domain is at its largest allowed length, kMaxDomainBytes. The module-side decode is told
    // the field size kDnsDomainField.
    const tDnsSettings dns{1, 0x08080808, tBytes(kMaxDomainBytes, 'd')};
    const auto dnsBack = DecodeWriteDnsRequest(Args(*WriteDnsRequest(dns)), kDnsDomainField);
    ASSERT_TRUE(dnsBack);
    EXPECT_EQ(std::tuple(dnsBack->ucFlag, dnsBack->ulServer, dnsBack->domain), std::tuple(1, 0x08080808u, dns.domain));
    // The reply carries the domain in a zero-filled field of fixed size, and decoding returns only
    // the bytes before the first NUL.
    tBytes field(kDnsDomainField, 0);
    std::copy(dns.domain.begin(), dns.domain.end(), field.begin());
    const auto dnsReply = DecodeDnsSettings(DnsSettingsReply(1, 0x08080808, field));
    ASSERT_TRUE(dnsReply);
    EXPECT_EQ(dnsReply->domain, dns.domain);

    const tBytes user = {'a', 'd', 'm', 'i', 'n'};
    // The password is at its largest allowed length.
    const tBytes password(kMaxCredentialBytes, 'p');
    const auto credentials = DecodeCredentialsRequest(Args(*CredentialsRequest(user, password)));
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->user, user);
    EXPECT_EQ(credentials->password, password);

    // An address and a version survive a reply and decode round trip unchanged.
    EXPECT_EQ(DecodeAddress(AddressReply(0xC0A80110)), 0xC0A80110u);
    EXPECT_EQ(DecodeVersion(VersionReply(0x0102)), 0x0102);
}

TEST(SerialCommands, TheModuleRefusesRequestsOffTheirLayout)
{
    // Both helpers take the request by value, so each check starts from the untouched original.
    auto longer = [](tBytes b) {
        b.push_back(0);
        return b;
    };
    auto shorter = [](tBytes b) {
        b.pop_back();
        return b;
    };
    const tBytes serial = WriteSerialRequest({9600, 8, 1, 1, 1});
    const tBytes port = WritePortRequest({});
    const tBytes network = WriteNetworkRequest({});
    // For each of the three fixed-layout requests, one byte more and one byte less are both
    // refused.
    EXPECT_FALSE(DecodeWriteSerialRequest(Args(longer(serial))));
    EXPECT_FALSE(DecodeWriteSerialRequest(Args(shorter(serial))));
    EXPECT_FALSE(DecodeWritePortRequest(Args(longer(port))));
    EXPECT_FALSE(DecodeWritePortRequest(Args(shorter(port))));
    EXPECT_FALSE(DecodeWriteNetworkRequest(Args(longer(network))));
    EXPECT_FALSE(DecodeWriteNetworkRequest(Args(shorter(network))));

    const tBytes dns = *WriteDnsRequest({1, 0, tBytes(kMaxDomainBytes, 'd')});
    // With a kDnsDomainField field size, a full-length domain and its NUL fit. One byte less
    // leaves no room for the NUL.
    EXPECT_TRUE(DecodeWriteDnsRequest(Args(dns), kDnsDomainField));
    EXPECT_FALSE(DecodeWriteDnsRequest(Args(dns), kDnsDomainField - 1)) << "the domain and its NUL must fit";
    EXPECT_FALSE(DecodeWriteDnsRequest(Args(shorter(dns)), kDnsDomainField)) << "no NUL at the end";
    // A flag and four server bytes with no NUL are refused. Adding the lone NUL makes an empty
    // domain, which is accepted.
    EXPECT_FALSE(DecodeWriteDnsRequest(tBytes{1, 0, 0, 0, 0}, kDnsDomainField)) << "no domain, not even its NUL";
    EXPECT_TRUE(DecodeWriteDnsRequest(tBytes{1, 0, 0, 0, 0, 0}, kDnsDomainField)) << "an empty domain";

    // The user is kMaxCredentialBytes + 1 bytes, then NUL, 'p', NUL. The request is well formed
    // except for a user one byte too long.
    tBytes longUser(kMaxCredentialBytes + 1, 'u');
    longUser.insert(longUser.end(), {0, 'p', 0});
    const tBytes bad[] = {
        {0, 'p', 0},              // no user
        {'u', 0, 0},              // no password
        {'u', 0, 'p'},            // no NUL after the password
        {'u', 'p'},               // no NUL at all
        {'u', 0, 'p', 0, 'q', 0}, // a NUL inside the password
        longUser,                 // a user one byte too long
    };
    // On failure, the size of the rejected case is printed.
    for (const tBytes& b : bad)
        EXPECT_FALSE(DecodeCredentialsRequest(b)) << b.size();
}

} // namespace
} // namespace kx7l
