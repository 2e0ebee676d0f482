/*
 * Tests how records are prepared when writing to many modules. SelectedRowAddresses gives each
 * selected row its static address. BuildModuleRecord sets that address, inserts the module's MAC
 * tail and serial number into the heartbeat packets and re-balances the check byte.
 * MergeWrittenRecord takes a byte range of the sent record back into the held one according to a
 * scope. AnyHeartbeatInsertion tells whether any port's packet differs per module.
 */
#include "editors/module_write.h"
#include "model/factory_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kx7l {
namespace {

// Packs four octets high first, so Ip(192, 168, 4, 0) is 0xC0A80400.
constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// The MAC whose bytes the insertions copy; a run of length n takes its last n bytes.
constexpr std::array<std::uint8_t, 6> kMac{0x02, 0x4B, 0x37, 0x4C, 0x12, 0x34};

TEST(ModuleWrite, SelectedRowsGetConsecutiveAddressesCarryingAcrossOctets)
{
    struct Case
    {
        std::string name;
        std::uint32_t start;
        std::vector<bool> selected;
        bool autoIncrement;
        std::vector<std::uint32_t> expected;
    };
    const std::vector<Case> cases{
        {"three of five rows carry into the third octet",
         Ip(192, 168, 3, 254),
         {true, false, true, false, true},
         true,
         {Ip(192, 168, 3, 254), Ip(192, 168, 3, 255), Ip(192, 168, 4, 0)}},
        {"unselected leading rows use up no address",
         Ip(10, 0, 0, 1),
         {false, false, true, true},
         true,
         {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)}},
        {"carry through two octets", Ip(10, 0, 255, 255), {true, true}, true, {Ip(10, 0, 255, 255), Ip(10, 1, 0, 0)}},
        {"without auto-increment every row gets the start",
         Ip(192, 168, 3, 254),
         {true, true, true},
         false,
         {Ip(192, 168, 3, 254), Ip(192, 168, 3, 254), Ip(192, 168, 3, 254)}},
        {"nothing selected", Ip(192, 168, 3, 1), {false, false}, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectedRowAddresses(c.start, c.selected, c.autoIncrement), c.expected) << c.name;
}

TEST(ModuleWrite, BuildModuleRecordSetsOnlyTheStaticAddressAndBalancesTheCheckByte)
{
    tConfigParameters record = g_sParametersFactory;
    record.ucFlags = STATIC_IP;
    record.ulGatewayIP.Set(Ip(192, 168, 3, 1));
    record.ulSubnetMask.Set(Ip(255, 255, 255, 0));
    // Balancing first makes before.ucCRC a valid check byte, so the new one can be shown to
    // differ.
    BalanceRecordCrc(record);
    const tConfigParameters before = record;

    BuildModuleRecord(record, Ip(192, 168, 4, 0), tHeartbeatInsertSlots{}, kMac);

    EXPECT_EQ(record.ulStaticIP.Get(), Ip(192, 168, 4, 0));
    // ulStaticIP occupies record bytes 4 to 7, low octet first.
    const std::array<std::uint8_t, 4> wire{0x00, 0x04, 0xA8, 0xC0}; // little-endian on the wire
    EXPECT_EQ(0, std::memcmp(record.Bytes().data() + 4, wire.data(), wire.size()));
    // Everything else goes out as it was; the check byte is balanced again for the new address.
    tConfigParameters expected = before;
    expected.ulStaticIP.Set(Ip(192, 168, 4, 0));
    // The check byte is the only other byte allowed to change.
    expected.ucCRC = record.ucCRC;
    EXPECT_EQ(0, std::memcmp(&record, &expected, kRecordSize));
    EXPECT_NE(record.ucCRC, before.ucCRC);
    // After balancing, the bytes of the whole record sum to 0.
    EXPECT_EQ(RecordByteSum(record), 0);
}

TEST(ModuleWrite, MergeWrittenRecordTakesWhatTheScopeNames)
{
    // Every byte of the held record 0x11, of the sent one 0x22: the merge shows byte by byte
    // which side each came from. The network settings are bytes 3 to 15.
    tConfigParameters held{};
    tConfigParameters sent{};
    std::memset(&held, 0x11, sizeof held);
    std::memset(&sent, 0x22, sizeof sent);
    // Scope 1 takes only network bytes 3 to 15 from the sent record, scope 2 takes everything
    // else, and scope 3 takes all of it. Scopes 0 and 4 keep the held record whole.
    for (const int scope : {0, 1, 2, 3, 4})
    {
        tConfigParameters merged = held;
        MergeWrittenRecord(merged, sent, scope);
        for (std::size_t i = 0; i < kRecordSize; ++i)
        {
            const bool network = i >= 3 && i < 16;
            const bool fromSent = scope == 3 || (scope == 1 && network) || (scope == 2 && !network);
            ASSERT_EQ(merged.Bytes()[i], fromSent ? 0x22 : 0x11) << "scope " << scope << ", byte " << i;
        }
    }
}

// The 60-byte heartbeat field of a port: length byte then c1.
using tField = std::array<std::uint8_t, kHeartbeatSize>;

// c1 starts at index 1, so a c1 index i is field byte 1 + i.
tField FieldWith(std::uint8_t length, std::uint8_t fill)
{
    tField f{};
    f.fill(fill);
    f[0] = length;
    return f;
}

TEST(ModuleWrite, HeartbeatInsertionsLandAtTheirPositions)
{
    using tChanges = std::vector<std::pair<std::size_t, std::uint8_t>>; // c1 index -> byte
    struct Case
    {
        std::string name;
        std::uint8_t len1, len2;             // length byte of port 1 and port 2
        std::vector<tHeartbeatInsert> slots; // slot 0 upwards; missing slots are zero
        tChanges port1, port2;
    };
    auto mac = [](std::int32_t pos, std::int32_t len) {
        tHeartbeatInsert i{};
        i.ucCustom = 1;
        i.ucInsertMac = 1;
        i.iMacPos = pos;
        i.iMacLen = len;
        return i;
    };
    auto serial = [](std::int32_t pos, std::int32_t value) {
        tHeartbeatInsert i{};
        i.ucCustom = 1;
        i.ucInsertSerial = 1;
        i.iSerialPos = pos;
        i.iSerialInitial = value;
        i.iSerialStep = 7; // never applied
        return i;
    };
    tHeartbeatInsert notCustom = mac(0, 6);
    notCustom.ucCustom = 0;
    notCustom.ucInsertSerial = 1;
    tHeartbeatInsert both = mac(0, 2);
    both.ucInsertSerial = 1;
    both.iSerialPos = 1;
    both.iSerialInitial = 0x0A0B0C0D;

    const tHeartbeatInsert none{};
    // "MAC tail of 3" copies 4C 12 34, the last three MAC bytes. A serial goes in little-endian
    // over 4 bytes: 258 is 02 01 00 00 and -2 is FE FF FF FF. A clipped 6-byte run at 57 keeps the
    // first two MAC bytes, 02 4B. Only slots 0 and 1 (ports 1 and 2) are used, and a slot that is
    // not custom inserts nothing.
    const std::vector<Case> cases{
        {"MAC tail of 3 at 0 on port 1", 8, 8, {mac(0, 3)}, {{0, 0x4C}, {1, 0x12}, {2, 0x34}}, {}},
        {"whole MAC at 10 on port 2",
         8,
         8,
         {none, mac(10, 6)},
         {},
         {{10, 0x02}, {11, 0x4B}, {12, 0x37}, {13, 0x4C}, {14, 0x12}, {15, 0x34}}},
        {"serial 1 at 4 on port 1", 8, 8, {serial(4, 1)}, {{4, 1}, {5, 0}, {6, 0}, {7, 0}}, {}},
        {"serial 258 at 0 on port 2", 8, 8, {none, serial(0, 258)}, {}, {{0, 2}, {1, 1}, {2, 0}, {3, 0}}},
        {"negative serial is its two's complement bytes",
         8,
         8,
         {serial(55, -2)},
         {{55, 0xFE}, {56, 0xFF}, {57, 0xFF}, {58, 0xFF}},
         {}},
        // The serial number goes in after the MAC, so where they overlap the serial bytes win.
        {"serial after MAC where they overlap",
         8,
         8,
         {both},
         {{0, 0x12}, {1, 0x0D}, {2, 0x0C}, {3, 0x0B}, {4, 0x0A}},
         {}},
        {"a port with length byte 0 gets nothing", 0, 8, {notCustom}, {}, {}},
        {"slots 2 and 3 belong to the serial page", 8, 8, {none, none, mac(0, 6), serial(0, 5)}, {}, {}},
        {"MAC length outside 1 to 6 inserts nothing", 8, 8, {mac(0, 7), mac(0, 0)}, {}, {}},
        // A run is clipped at the end of c1 (59 bytes): nothing spills into the next field.
        {"MAC run clipped at the end of c1", 8, 8, {mac(57, 6)}, {{57, 0x02}, {58, 0x4B}}, {}},
    };

    for (const Case& c : cases)
    {
        tConfigParameters record = g_sParametersFactory;
        const std::array<std::uint8_t, 2> lengths{c.len1, c.len2};
        for (std::size_t port = 0; port < 2; ++port)
        {
            // The 0xEE fill tells untouched bytes apart from written ones.
            const tField f = FieldWith(lengths[port], 0xEE);
            std::memcpy(record.sPort[port].ucUserHeartbeat, f.data(), f.size());
        }
        tConfigParameters expected = record;
        const std::array<const tChanges*, 2> changes{&c.port1, &c.port2};
        for (std::size_t port = 0; port < 2; ++port)
            for (const auto& [index, value] : *changes[port])
                expected.sPort[port].ucUserHeartbeat[1 + index] = value;
        tHeartbeatInsertSlots inserts{};
        std::copy(c.slots.begin(), c.slots.end(), inserts.begin());

        BuildModuleRecord(record, Ip(192, 168, 3, 7), inserts, kMac);
        expected.ulStaticIP.Set(Ip(192, 168, 3, 7));

        // The inserted bytes differ from module to module: each module's check byte is its own.
        EXPECT_EQ(RecordByteSum(record), 0) << c.name;
        // The check byte is taken from the result only after checking that it balances.
        expected.ucCRC = record.ucCRC;
        EXPECT_EQ(0, std::memcmp(&record, &expected, kRecordSize)) << c.name;
    }
}

TEST(ModuleWrite, EachModuleGetsItsOwnMacTail)
{
    tHeartbeatInsertSlots inserts{};
    inserts[0] = {.ucCustom = 1, .ucInsertMac = 1, .iMacPos = 0, .iMacLen = 3};
    tConfigParameters record = g_sParametersFactory;
    // A nonzero length byte makes port 1's packet eligible for insertion.
    record.sPort[0].ucUserHeartbeat[0] = 5;

    const std::array<std::uint8_t, 6> first{1, 2, 3, 4, 5, 6};
    const std::array<std::uint8_t, 6> second{1, 2, 3, 0xAA, 0xBB, 0xCC};
    BuildModuleRecord(record, 0, inserts, first);
    EXPECT_EQ(std::vector<std::uint8_t>(record.sPort[0].ucUserHeartbeat + 1, record.sPort[0].ucUserHeartbeat + 4),
              (std::vector<std::uint8_t>{4, 5, 6}));
    // The second call overwrites the first module's tail instead of keeping it.
    BuildModuleRecord(record, 0, inserts, second); // the same record, reused for the next module
    EXPECT_EQ(std::vector<std::uint8_t>(record.sPort[0].ucUserHeartbeat + 1, record.sPort[0].ucUserHeartbeat + 4),
              (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC}));
}

TEST(ModuleWrite, OneWriteForAllOnlyWithoutActiveInsertions)
{
    struct Case
    {
        std::string name;
        tHeartbeatInsertSlots inserts;
        bool expected;
    };
    // Only slots 0 and 1 count, and only when the slot is custom and inserts a MAC or a serial
    // number.
    const std::vector<Case> cases{
        {"nothing set", {}, false},
        {"MAC on port 1", {tHeartbeatInsert{.ucCustom = 1, .ucInsertMac = 1, .iMacLen = 6}}, true},
        {"serial on port 2", {tHeartbeatInsert{}, tHeartbeatInsert{.ucCustom = 1, .ucInsertSerial = 1}}, true},
        {"MAC set on a default packet", {tHeartbeatInsert{.ucCustom = 0, .ucInsertMac = 1, .iMacLen = 6}}, false},
        {"custom without insertion", {tHeartbeatInsert{.ucCustom = 1}}, false},
        {"serial page slots do not count",
         {tHeartbeatInsert{}, tHeartbeatInsert{}, tHeartbeatInsert{.ucCustom = 1, .ucInsertMac = 1, .iMacLen = 6}},
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnyHeartbeatInsertion(c.inserts), c.expected) << c.name;
}

} // namespace
} // namespace kx7l
