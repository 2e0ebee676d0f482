/*
 * Exercises both directions of the UDP codec. The tool's search request and write packet are built
 * by the CmdMake functions and decoded by the module side's UdpDecodeModuleRequest. The module's
 * search reply is built by UdpMakeSearchReply and decoded by the tool's
 * CmdDecode_ReadParameters_1. Every maker writes into the middle of a guard-filled buffer, so a
 * test can check that exactly the returned length was written, and nothing at all on refusal. The
 * decoders also receive truncated, overlong, misdirected, single-byte-changed and random
 * datagrams, and each case states the error code both sides must return.
 */
#include "udp/codec.h"

#include "model/factory_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace kx7l {
namespace {

constexpr std::array<std::uint8_t, 6> kMac{0x02, 0x4B, 0x37, 0x4C, 0x01, 0x2A};
constexpr std::array<std::uint8_t, 6> kNoMac{};
constexpr std::array<std::uint8_t, 12> kSerial{'K', 'X', '7', 'L', 5, 0x20, 0x20, 0x26, 0, 7, 1, 0x2A};
// Fill byte for the guard regions of tGuarded.
constexpr std::uint8_t kGuard = 0xA5;

// Starts from the factory record and changes it in several places, including its very last byte. A
// round trip that drops or misplaces part of the record therefore fails the byte comparison.
tConfigParameters SomeRecord()
{
    tConfigParameters record = g_sParametersFactory;
    record.ulStaticIP.Set(0xC0A803C8);
    record.ucModName[0] = 'Z';
    record.ucReserved2[31] = 0x77; // the last byte of the record travels too
    return record;
}

// A packet built into the middle of a guarded buffer; the guard bytes must survive.
struct tGuarded
{
    // Holds 16 guard bytes, then a packet area of kUdpPacketBufferSize, then 16 more guard bytes.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kUdpPacketBufferSize + 32, kGuard);
    std::span<std::uint8_t> Out() { return std::span(bytes).subspan(16, kUdpPacketBufferSize); }
    // Checks the 16 leading guards and every byte from 16 + written to the end. With written 0,
    // the whole packet area must still hold the guard value.
    bool GuardsIntact(std::size_t written) const
    {
        return std::all_of(bytes.begin(), bytes.begin() + 16, [](auto b) { return b == kGuard; }) &&
               std::all_of(bytes.begin() + 16 + static_cast<long>(written), bytes.end(),
                           [](auto b) { return b == kGuard; });
    }
    // Copies the first length bytes of the packet area, which is what the maker wrote.
    std::vector<std::uint8_t> Packet(int length) const { return {bytes.begin() + 16, bytes.begin() + 16 + length}; }
};

// The key is zero except byte 19, which is 9, so the decoded key can be checked at that one
// position.
std::vector<std::uint8_t> SearchRequest(int mode, std::span<const std::uint8_t, 6> mac)
{
    tGuarded g;
    std::array<std::uint8_t, kUdpKeySize> key{};
    key[19] = 9;
    // n is the packet length the maker returns, and 0 when it refuses its arguments or buffer.
    const int n = CmdMake_ReadParameters_1(mode, 1, mac, key, g.Out());
    EXPECT_TRUE(g.GuardsIntact(static_cast<std::size_t>(n)));
    return g.Packet(n);
}

std::vector<std::uint8_t> SearchReply(const tConfigParameters& record)
{
    tGuarded g;
    // The firmware value 0x1234 is checked again after decoding.
    const int n = UdpMakeSearchReply(kMac, kSerial, 0x1234, record.Bytes(), g.Out());
    EXPECT_TRUE(g.GuardsIntact(static_cast<std::size_t>(n)));
    return g.Packet(n);
}

std::vector<std::uint8_t> WritePacket(int mode, int select, int factory, std::span<const std::uint8_t, 6> mac,
                                      const tConfigParameters& record)
{
    tGuarded g;
    const int n = CmdMake_WriteParameters_1(mode, select, factory, mac, record.Bytes(), g.Out());
    EXPECT_TRUE(g.GuardsIntact(static_cast<std::size_t>(n)));
    return g.Packet(n);
}

// A mode 2 request built with kNoMac and a mode 1 request built with kMac are both accepted for
// kMac. A MAC that differs from kMac only in its last byte is not matched by the mode 1 request.
TEST(UdpCodec, SearchRequestRoundTrip)
{
    const auto all = SearchRequest(2, kNoMac);
    ASSERT_EQ(all.size(), kUdpSearchRequestSize);
    // The first four bytes of every packet are the magic.
    EXPECT_EQ(std::vector<std::uint8_t>(all.begin(), all.begin() + 4), (std::vector<std::uint8_t>{'K', 'X', '7', 'U'}));
    tUdpModuleRequest request;
    ASSERT_EQ(UdpDecodeModuleRequest(all, request), UDP_OK);
    EXPECT_EQ(request.ucCommand, UDP_CMD_SEARCH);
    EXPECT_EQ(request.ucMode, 2);
    EXPECT_EQ(request.ucOption, 1);
    EXPECT_EQ(request.key[19], 9);
    EXPECT_TRUE(UdpRequestIsFor(request, kMac));

    const auto one = SearchRequest(1, kMac);
    ASSERT_EQ(UdpDecodeModuleRequest(one, request), UDP_OK);
    EXPECT_EQ(request.ucMode, 1);
    EXPECT_TRUE(UdpRequestIsFor(request, kMac));
    const std::array<std::uint8_t, 6> other{0x02, 0x4B, 0x37, 0x4C, 0x01, 0x2B};
    EXPECT_FALSE(UdpRequestIsFor(request, other));
}

TEST(UdpCodec, SearchReplyCarriesIdentityAndTheRecordAtByte36)
{
    const tConfigParameters record = SomeRecord();
    const auto reply = SearchReply(record);
    ASSERT_EQ(reply.size(), kUdpSearchReplySize);
    EXPECT_EQ(std::memcmp(reply.data() + 36, &record, kRecordSize), 0);

    std::array<std::uint8_t, 12> serial{};
    std::array<std::uint8_t, 6> mac{};
    std::uint16_t firmware = 0;
    EXPECT_EQ(CmdDecode_ReadParameters_1(serial, mac, firmware, reply), UDP_OK);
    EXPECT_EQ(serial, kSerial);
    EXPECT_EQ(mac, kMac);
    EXPECT_EQ(firmware, 0x1234);

    // The tool decodes inside its zero-filled 9216-byte buffer: the trailing zeros do not matter.
    std::vector<std::uint8_t> buffer(9216, 0);
    std::copy(reply.begin(), reply.end(), buffer.begin());
    EXPECT_EQ(CmdDecode_ReadParameters_1(serial, mac, firmware, buffer), UDP_OK);
}

// 3 selections times 2 factory flags times 2 modes give 12 packets. Each has the fixed write size
// and decodes back to the same fields and record.
TEST(UdpCodec, WritePacketRoundTripForEverySelectionAndFactoryFlag)
{
    const tConfigParameters record = SomeRecord();
    for (int select = 1; select <= 3; ++select)
        for (int factory = 1; factory <= 2; ++factory)
            for (int mode = 1; mode <= 2; ++mode)
            {
                // Mode 1 carries kMac and mode 2 carries kNoMac, and the decoded MAC must equal
                // whichever was passed.
                const auto mac =
                    mode == 1 ? std::span<const std::uint8_t, 6>(kMac) : std::span<const std::uint8_t, 6>(kNoMac);
                const auto packet = WritePacket(mode, select, factory, mac, record);
                ASSERT_EQ(packet.size(), kUdpWritePacketSize);
                EXPECT_LE(packet.size(), 552u);
                tUdpModuleRequest request;
                ASSERT_EQ(UdpDecodeModuleRequest(packet, request), UDP_OK) << select << factory << mode;
                EXPECT_EQ(request.ucCommand, UDP_CMD_WRITE);
                EXPECT_EQ(request.ucMode, mode);
                EXPECT_EQ(request.ucOption, select);
                EXPECT_EQ(request.ucSaveFactory, factory);
                EXPECT_EQ(std::memcmp(&request.sRecord, &record, kRecordSize), 0);
                EXPECT_TRUE(std::equal(mac.begin(), mac.end(), request.mac.begin()));
            }
}

// An out-of-range mode (valid 1 to 2), selection (1 to 3) or factory flag (1 to 2) makes the write
// maker return 0 and leave the buffer untouched. The read maker likewise refuses modes 0 and 3.
TEST(UdpCodec, MakersRefuseBadArgumentsAndSmallBuffersWithoutWriting)
{
    const tConfigParameters record = SomeRecord();
    const std::array<std::uint8_t, kUdpKeySize> key{};
    struct tCase
    {
        int mode, select, factory;
    };
    // Each case moves one argument just outside its range. The last pairs a negative mode with the
    // other two at their upper limits.
    for (const tCase c : {tCase{0, 1, 1}, {3, 1, 1}, {1, 0, 1}, {1, 4, 1}, {1, 1, 0}, {1, 1, 3}, {-1, 3, 2}})
    {
        tGuarded g;
        EXPECT_EQ(CmdMake_WriteParameters_1(c.mode, c.select, c.factory, kMac, record.Bytes(), g.Out()), 0)
            << c.mode << c.select << c.factory;
        EXPECT_TRUE(g.GuardsIntact(0));
    }
    for (const int mode : {0, 3})
    {
        tGuarded g;
        EXPECT_EQ(CmdMake_ReadParameters_1(mode, 1, kNoMac, key, g.Out()), 0);
        EXPECT_TRUE(g.GuardsIntact(0));
    }
    // One byte short of each packet: nothing is written.
    tGuarded g;
    // The same g serves all three calls, so GuardsIntact(0) afterwards proves none of the
    // one-byte-short spans received any byte.
    EXPECT_EQ(CmdMake_ReadParameters_1(2, 1, kNoMac, key, g.Out().first(kUdpSearchRequestSize - 1)), 0);
    EXPECT_EQ(CmdMake_WriteParameters_1(2, 3, 1, kNoMac, record.Bytes(), g.Out().first(kUdpWritePacketSize - 1)), 0);
    EXPECT_EQ(UdpMakeSearchReply(kMac, kSerial, 1, record.Bytes(), g.Out().first(kUdpSearchReplySize - 1)), 0);
    EXPECT_TRUE(g.GuardsIntact(0));
}

// Every datagram goes to both decoders, and the two result columns show each side rejecting it in
// its own order of checks.
TEST(UdpCodec, MalformedDatagramsAreRejectedWithinTheirBytes)
{
    const tConfigParameters record = SomeRecord();
    const auto reply = SearchReply(record);
    const auto request = SearchRequest(2, kNoMac);
    const auto write = WritePacket(2, 3, 1, kNoMac, record);
    auto with = [](std::vector<std::uint8_t> p, std::size_t at, std::uint8_t value) {
        p[at] = value;
        return p;
    };
    std::mt19937 random(5);
    std::vector<std::uint8_t> noise(700);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> longReply = reply;
    // The tool accepts this: bytes after a whole reply are ignored, even past its 9216-byte
    // buffer.
    longReply.resize(9217, 0x5A); // more than the tool's buffer; the packet itself is whole

    struct tCase
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int toolResult;   // CmdDecode_ReadParameters_1
        int moduleResult; // UdpDecodeModuleRequest
    };
    // A reply is always a wrong command to the module decoder, so damage inside a reply shows up
    // there as ECOMMAND while the tool reports ECRC or ELENGTH. A write with selection 4 is caught
    // by the module as ECRC, and a request one byte short is ESHORT.
    const tCase cases[] = {
        {"empty", {}, UDP_ESHORT, UDP_ESHORT},
        {"1 byte", {0x4B}, UDP_ESHORT, UDP_ESHORT},
        {"35 bytes", std::vector<std::uint8_t>(reply.begin(), reply.begin() + 35), UDP_ESHORT, UDP_ESHORT},
        {"547-byte reply", std::vector<std::uint8_t>(reply.begin(), reply.end() - 1), UDP_ESHORT, UDP_ECOMMAND},
        {"9217 bytes", longReply, UDP_OK, UDP_ECOMMAND},
        {"random", noise, UDP_EMAGIC, UDP_EMAGIC},
        {"bad magic", with(reply, 0, 'k'), UDP_EMAGIC, UDP_EMAGIC},
        {"bad version", with(reply, 4, 2), UDP_EVERSION, UDP_EVERSION},
        {"record bit flipped", with(reply, 300, reply[300] ^ 1), UDP_ECRC, UDP_ECOMMAND},
        {"length field", with(reply, 31, 0), UDP_ELENGTH, UDP_ECOMMAND},
        {"request to the tool", request, UDP_ECOMMAND, UDP_OK},
        {"write to the tool", write, UDP_ECOMMAND, UDP_OK},
        {"request, key cut", std::vector<std::uint8_t>(request.begin(), request.end() - 1), UDP_ECOMMAND, UDP_ESHORT},
        {"write, selection 4", with(write, 7, 4), UDP_ECOMMAND, UDP_ECRC},
        {"unknown command", with(request, 5, 0x7F), UDP_ECOMMAND, UDP_ECOMMAND},
    };
    for (const tCase& c : cases)
    {
        // Exactly sized heap copies: a read past the end shows up under the sanitizer build.
        const std::vector<std::uint8_t> bytes = c.bytes;
        std::array<std::uint8_t, 12> serial{};
        std::array<std::uint8_t, 6> mac{};
        std::uint16_t firmware = 0;
        EXPECT_EQ(CmdDecode_ReadParameters_1(serial, mac, firmware, bytes), c.toolResult) << c.name;
        tUdpModuleRequest decoded;
        EXPECT_EQ(UdpDecodeModuleRequest(bytes, decoded), c.moduleResult) << c.name;
        // Below the header size the tool decoder must not touch its outputs, so mac and firmware
        // stay zero.
        if (bytes.size() < kUdpHeaderSize)
        {
            EXPECT_EQ(mac, (std::array<std::uint8_t, 6>{})) << c.name;
            EXPECT_EQ(firmware, 0) << c.name;
        }
    }
}

// Flipping bit 4 of every byte in turn must make decoding fail at every position. This covers two
// search requests, a write packet and the reply.
TEST(UdpCodec, EverySingleByteChangeOfAPacketIsCaught)
{
    const tConfigParameters record = SomeRecord();
    const std::vector<std::vector<std::uint8_t>> packets = {SearchRequest(2, kNoMac), SearchRequest(1, kMac),
                                                            WritePacket(1, 2, 2, kMac, record)};
    for (const auto& packet : packets)
        for (std::size_t at = 0; at < packet.size(); ++at)
        {
            auto changed = packet;
            changed[at] ^= 0x10;
            tUdpModuleRequest decoded;
            EXPECT_NE(UdpDecodeModuleRequest(changed, decoded), UDP_OK) << "byte " << at << " of " << packet.size();
        }
    const auto reply = SearchReply(record);
    for (std::size_t at = 0; at < reply.size(); ++at)
    {
        auto changed = reply;
        changed[at] ^= 0x10;
        std::array<std::uint8_t, 12> serial{};
        std::array<std::uint8_t, 6> mac{};
        std::uint16_t firmware = 0;
        EXPECT_NE(CmdDecode_ReadParameters_1(serial, mac, firmware, changed), UDP_OK) << "byte " << at;
    }
}

// 3000 random datagrams of 0 to 1200 bytes, none of which may decode on either side.
TEST(UdpCodec, RandomDatagramsOfAnyLengthNeverDecode)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> length(0, 1200);
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length(random)));
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        // Only even rounds are stamped, so half the inputs still reach the magic check with random
        // bytes. The size condition keeps the five stamped bytes inside the vector.
        if (round % 2 == 0 && bytes.size() >= 5)
        {
            // A plausible start, so the checks past the magic are exercised too.
            std::copy(kUdpMagic.begin(), kUdpMagic.end(), bytes.begin());
            bytes[4] = kUdpVersion;
        }
        std::array<std::uint8_t, 12> serial{};
        std::array<std::uint8_t, 6> mac{};
        std::uint16_t firmware = 0;
        EXPECT_NE(CmdDecode_ReadParameters_1(serial, mac, firmware, bytes), UDP_OK);
        tUdpModuleRequest decoded;
        EXPECT_NE(UdpDecodeModuleRequest(bytes, decoded), UDP_OK);
    }
}

} // namespace
} // namespace kx7l
