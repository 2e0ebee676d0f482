/*
 * Checks g_sParametersFactory byte for byte against a copy built on its own from the layout
 * offsets with WriteLe16, WriteLe32 and WriteAnsiField. It then spot-checks raw bytes, decodes the
 * record's texts against the product constants, and shows the record is stored with ucCRC zero and
 * unbalanced. Differences lists every mismatched offset, so one failure names all wrong bytes.
 */
#include "common/ansi_text.h"
#include "common/base64.h"
#include "common/byte_order.h"
#include "common/dotted_address.h"
#include "model/config_parameters.h"
#include "model/factory_parameters.h"
#include "model/parameter_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using tBytes = std::array<std::uint8_t, kRecordSize>;

// Copies only the text's bytes without a NUL. The zero-filled array supplies the terminator.
void PutText(tBytes& b, std::size_t at, const std::string& text)
{
    std::memcpy(b.data() + at, text.data(), text.size());
}

void PutBytes(tBytes& b, std::size_t at, std::vector<std::uint8_t> bytes)
{
    std::memcpy(b.data() + at, bytes.data(), bytes.size());
}

// The factory record written field by field at the offsets of the layout table, with the generic
// byte-order helpers and iconv; nothing here shares code with the constant under test.
tBytes ExpectedFactoryBytes()
{
    // The array starts all zero, so every byte not written below is expected to be zero.
    tBytes b{};
    b[0] = 0;                      // ucSequenceNum
    b[1] = 0;                      // ucCRC: the factory copy is not balanced
    b[2] = 0;                      // ucVersion
    b[3] = 0x40;                   // ucFlags AUTO_IP
    WriteLe32(b, 4, 0xC0A803C8U);  // 192.168.3.200
    WriteLe32(b, 8, 0xC0A80301U);  // 192.168.3.1
    WriteLe32(b, 12, 0xFFFFFF00U); // 255.255.255.0
    WriteLe16(b, 16, 1900);
    b[18] = 0;
    b[19] = 0;
    // Both 180-byte port blocks, at 20 and at 200, get identical values at the same relative
    // offsets.
    for (std::size_t port : {std::size_t{20}, std::size_t{200}})
    {
        WriteLe32(b, port + 0, 115200);
        b[port + 4] = 8;
        b[port + 5] = 1;
        b[port + 6] = 1;
        b[port + 7] = 1;
        WriteLe16(b, port + 8, 60);
        WriteLe16(b, port + 10, 0);
        WriteLe16(b, port + 12, 5001);
        WriteLe16(b, port + 14, 5001);
        WriteLe32(b, port + 16, 0xC0A80301U);
        b[port + 20] = 0x01;                  // TCP client
        b[port + 23] = 0;                     // no DNS
        WriteLe32(b, port + 24, 0xD043DEDEU); // 208.67.222.222
        PutText(b, port + 28, "www.debian.org");
        // heartbeat (108..167) and reserved (168..179) stay zero
    }
    PutBytes(b, 380, {0x00, 0x00, 0x00, 0x0C, 0xD3, 0x23, 0x00, 0x01});
    // The 40-byte name field at 388 is passed as a span, so the write cannot run past it.
    WriteAnsiField(std::span<std::uint8_t>(b.data() + 388, 40), "KX7L-520网络模块");
    // The 52-byte credential field at 428 holds its encoded token as plain text.
    PutText(b, 428, "YWRtaW46YWRtaW4=");
    b[480] = 0x55;
    b[481] = 0xAA;
    return b;
}

// Appends " @offset:actual!=expected" for each differing byte, so an empty string means all match.
// actual must hold at least as many bytes as expected.
std::string Differences(std::span<const std::uint8_t> actual, const tBytes& expected)
{
    std::string text;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (actual[i] != expected[i])
            text += " @" + std::to_string(i) + ":" + std::to_string(actual[i]) + "!=" + std::to_string(expected[i]);
    return text;
}

TEST(FactoryParameters, EveryByteMatchesTheLayoutTable)
{
    EXPECT_EQ(Differences(g_sParametersFactory.Bytes(), ExpectedFactoryBytes()), "");
}

TEST(FactoryParameters, KnownBytesAtTheirOffsets)
{
    const auto b = g_sParametersFactory.Bytes();
    struct tCase
    {
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
    };
    // Numbers are stored little-endian. 1900 is 0x076C, giving 6C 07. 115200 is 0x1C200, giving 00
    // C2 01 00. 5001 is 0x1389, giving 89 13.
    const tCase cases[] = {
        {0, {0x00, 0x00, 0x00, 0x40}},                 // sequence, CRC, version, AUTO_IP
        {4, {0xC8, 0x03, 0xA8, 0xC0}},                 // 192.168.3.200
        {8, {0x01, 0x03, 0xA8, 0xC0}},                 // 192.168.3.1
        {12, {0x00, 0xFF, 0xFF, 0xFF}},                // 255.255.255.0
        {16, {0x6C, 0x07, 0x00, 0x00}},                // 1900, ucPort_8, ucEnableFlag
        {20, {0x00, 0xC2, 0x01, 0x00, 8, 1, 1, 1}},    // 115200, 8 N 1, no flow control
        {28, {60, 0, 0, 0, 0x89, 0x13, 0x89, 0x13}},   // timeout 60, no heartbeat, ports 5001
        {36, {0x01, 0x03, 0xA8, 0xC0, 0x01, 0, 0, 0}}, // remote address, TCP client, reserved, DNS off
        {44, {0xDE, 0xDE, 0x43, 0xD0, 'w', 'w', 'w', '.'}},
        {216, {0x01, 0x03, 0xA8, 0xC0}}, // port 2 remote address
        {380, {0x00, 0x00, 0x00, 0x0C, 0xD3, 0x23, 0x00, 0x01}},
        {396, {0xCD, 0xF8, 0xC2, 0xE7, 0xC4, 0xA3, 0xBF, 0xE9, 0x00}}, // 网络模块 in GBK, then NUL
        {428, {'Y', 'W', 'R', 't', 'a', 'W', '4', '6', 'Y', 'W', 'R', 't', 'a', 'W', '4', '=', 0}},
        {478, {0x00, 0x00, 0x55, 0xAA, 0x00}},
        {508, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const tCase& c : cases)
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(b[c.offset + i], c.bytes[i]) << "offset " << c.offset + i;
}

TEST(FactoryParameters, TextsDecodeToTheProductSettings)
{
    const tConfigParameters& f = g_sParametersFactory;
    EXPECT_EQ(AnsiToUtf8(f.ucModName), "KX7L-520网络模块");
    EXPECT_EQ(AnsiToUtf8(f.ucModName), kFactoryModuleName);
    // The whole field, trailing zero bytes included, is handed to Base64Decode. The result must
    // equal the factory user name and password joined by a colon.
    const std::vector<std::uint8_t> credentials =
        Base64Decode(std::string_view(reinterpret_cast<const char*>(f.ucUserPassword), sizeof f.ucUserPassword));
    EXPECT_EQ(std::string(credentials.begin(), credentials.end()),
              std::string(kFactoryUserName) + ":" + kFactoryPassword);
    for (const tPortParameters& port : f.sPort)
    {
        EXPECT_EQ(AnsiToUtf8(port.ucDNS_Domain), kFactoryHostName);
        EXPECT_EQ(DottedAddress(port.ulDNS_Server.Get()), "208.67.222.222");
        EXPECT_EQ(DottedAddress(port.ulRemoteIPAddr.Get()), "192.168.3.1");
    }
    EXPECT_EQ(DottedAddress(f.ulStaticIP.Get()), "192.168.3.200");
    EXPECT_EQ(DottedAddress(f.ulSubnetMask.Get()), "255.255.255.0");
}

TEST(FactoryParameters, IsLeftUnbalancedButBalancesLikeAnyRecord)
{
    EXPECT_EQ(g_sParametersFactory.ucCRC, 0);
    EXPECT_NE(RecordByteSum(g_sParametersFactory), 0);
    tConfigParameters copy = g_sParametersFactory;
    BalanceRecordCrc(copy);
    EXPECT_EQ(RecordByteSum(copy), 0);
    // Because the stored ucCRC is 0, the factory sum equals the sum of the other bytes. The
    // balanced check byte is therefore its negation modulo 256.
    EXPECT_EQ(static_cast<std::uint8_t>(copy.ucCRC + RecordByteSum(g_sParametersFactory)), 0);
}

} // namespace
} // namespace kx7l
