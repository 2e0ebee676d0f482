/*
 * Tests UdpWriteSelectedRows, which turns a configuration record and a list of rows (a MAC and a
 * selected flag each) into write packets and hands each one to a send function the caller
 * supplies. Each test captures the sent bytes and decodes them as a module would, through Decoded.
 * It then checks each packet's mode, target MAC, option and save-factory bytes, address and record
 * checksum. When every row is selected and nothing differs per module, one all-modules packet is
 * expected. Auto-increment, a MAC insertion, a partial selection or an ownRecord callback each
 * give one packet per selected row instead. A stop request and the pause set by iPauseMs are
 * checked as well.
 */
#include "udp/udp_write.h"

#include "common/stop_request.h"
#include "model/factory_parameters.h"
#include "udp/codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

// What a module reads from each packet sent.
std::vector<tUdpModuleRequest> Decoded(const std::vector<std::vector<std::uint8_t>>& packets)
{
    std::vector<tUdpModuleRequest> out;
    for (const auto& p : packets)
    {
        // Every write packet has one fixed size, whatever its mode. These are EXPECTs rather than
        // ASSERTs, so a packet that fails them is still decoded and compared below.
        EXPECT_EQ(p.size(), kUdpWritePacketSize);
        tUdpModuleRequest request;
        EXPECT_EQ(UdpDecodeModuleRequest(p, request), UDP_OK);
        EXPECT_EQ(request.ucCommand, UDP_CMD_WRITE);
        out.push_back(request);
    }
    return out;
}

// The test MACs differ only in the last byte, so Mac(0x10 + i) makes row i recognisable in a
// decoded packet.
std::array<std::uint8_t, 6> Mac(std::uint8_t last) { return {0x02, 0x4B, 0x37, 0x55, 0x00, last}; }

TEST(UdpWrite, OnePacketForAllOrOnePerSelectedRow)
{
    // Only slot 0 asks for the MAC to be inserted, with position 0 and length 3. The check further
    // down expects the MAC's last three bytes in port 0's heartbeat bytes 1 to 3.
    tHeartbeatInsertSlots macInsert{};
    macInsert[0] = {.ucCustom = 1, .ucInsertMac = 1, .iMacPos = 0, .iMacLen = 3};

    struct Case
    {
        std::string name;
        std::vector<bool> selected;
        bool autoIncrement;
        tHeartbeatInsertSlots inserts;
        int factory;
        // Expected: the packets' modes, the rows whose MAC each names (-1 for all), their addresses.
        std::vector<int> rowsNamed;
        std::vector<std::uint32_t> addresses;
    };
    // With 0xFE as the last byte, one step of counting up reaches .255 and two steps reach
    // 192.168.4.0. Since a + 2 equals 0xC0A80400, the carry into the third byte is exercised.
    const std::uint32_t a = 0xC0A803FE; // 192.168.3.254
    // A rowsNamed value of -1 expects one all-modules packet with a zero MAC; any other entry is
    // the row index the k-th packet must name. In the five-row case the addresses run a, a+1, a+2
    // over rows 0, 2 and 4, so the count advances per packet sent, not per row index.
    const std::vector<Case> cases{
        {"all rows, nothing per module: one packet to all", {true, true, true}, false, {}, 1, {-1}, {a}},
        {"all rows with auto-increment: one each", {true, true, true}, true, {}, 1, {0, 1, 2}, {a, a + 1, 0xC0A80400}},
        {"three of five carry into the next segment",
         {true, false, true, false, true},
         true,
         {},
         2,
         {0, 2, 4},
         {a, a + 1, 0xC0A80400}},
        {"all rows with a MAC insertion: one each, same address", {true, true}, false, macInsert, 1, {0, 1}, {a, a}},
        {"some rows without auto-increment: one each", {false, true, true}, false, {}, 1, {1, 2}, {a, a}},
    };
    for (const Case& c : cases)
    {
        std::vector<tUdpWriteRow> rows;
        for (std::size_t i = 0; i < c.selected.size(); ++i)
            rows.push_back({Mac(static_cast<std::uint8_t>(0x10 + i)), c.selected[i]});
        tConfigParameters record = g_sParametersFactory;
        record.ulStaticIP.Set(a);
        // This byte is set in every case, but only the MAC-insertion case checks the bytes that
        // follow it.
        record.sPort[0].ucUserHeartbeat[0] = 4;
        std::vector<std::vector<std::uint8_t>> sent;
        tUdpWriteOptions options;
        // iScope comes back as each request's option byte (2 here), and iSaveFactory comes back as
        // its ucSaveFactory.
        options.iScope = 2;
        options.iSaveFactory = c.factory;
        options.bAutoIncrement = c.autoIncrement;
        options.sInserts = c.inserts;
        // With a 5 ms pause, the cases with one packet per module must take at least 5 ms per
        // packet. The all-modules case is not timed.
        options.iPauseMs = 5;

        const auto start = std::chrono::steady_clock::now();
        const unsigned count = UdpWriteSelectedRows(
            [&](std::span<const std::uint8_t> p) { sent.emplace_back(p.begin(), p.end()); }, record, rows, options);
        const auto elapsed = std::chrono::steady_clock::now() - start;

        unsigned selected = 0;
        for (bool s : c.selected)
            selected += s;
        // The return value counts selected rows, not packets: the first case sends one packet yet
        // returns 3.
        EXPECT_EQ(count, selected) << c.name;
        const auto requests = Decoded(sent);
        ASSERT_EQ(requests.size(), c.rowsNamed.size()) << c.name;
        for (std::size_t k = 0; k < requests.size(); ++k)
        {
            const tUdpModuleRequest& r = requests[k];
            const bool all = c.rowsNamed[k] < 0;
            EXPECT_EQ(r.ucMode, all ? UDP_MODE_ALL : UDP_MODE_ONE) << c.name << " packet " << k;
            // An all-modules packet names no module, so its MAC field must be all zero.
            const auto mac = all ? std::array<std::uint8_t, 6>{} : rows[static_cast<std::size_t>(c.rowsNamed[k])].mac;
            EXPECT_EQ(r.mac, mac) << c.name << " packet " << k;
            EXPECT_EQ(r.ucOption, 2) << c.name;
            EXPECT_EQ(r.ucSaveFactory, c.factory) << c.name;
            EXPECT_EQ(r.sRecord.ulStaticIP.Get(), c.addresses[k]) << c.name << " packet " << k;
            // Each packet's record must sum to zero under RecordByteSum, even where its address or
            // inserted MAC differs from the source record. So the sum has to be made again for
            // each packet.
            EXPECT_EQ(RecordByteSum(r.sRecord), 0) << c.name << " packet " << k;
            if (c.inserts[0].ucInsertMac)
            {
                EXPECT_EQ(std::vector<std::uint8_t>(r.sRecord.sPort[0].ucUserHeartbeat + 1,
                                                    r.sRecord.sPort[0].ucUserHeartbeat + 4),
                          std::vector<std::uint8_t>(mac.begin() + 3, mac.end()))
                    << c.name << " packet " << k;
            }
        }
        if (c.rowsNamed.front() >= 0) // packets to single modules are spaced
        {
            // The lower bound is 5 ms times the packet count; for example, three packets must take
            // at least 15 ms.
            EXPECT_GE(elapsed, std::chrono::milliseconds(5 * static_cast<int>(c.rowsNamed.size()))) << c.name;
        }
    }
}

TEST(UdpWrite, AStopRequestEndsTheRowsAtOnce)
{
    // The window closes while the first packet goes out: no further module is written.
    tConfigParameters record = g_sParametersFactory;
    const std::vector<tUdpWriteRow> rows{{Mac(1), true}, {Mac(2), true}, {Mac(3), true}, {Mac(4), true}};
    tUdpWriteOptions options;
    options.bAutoIncrement = true;
    options.iPauseMs = 0;
    int sent = 0;
    // The send callback raises the stop request during the first packet. The other three selected
    // rows, which auto-increment would otherwise give a packet each, get none.
    UdpWriteSelectedRows(
        [&](std::span<const std::uint8_t>) {
            ++sent;
            RequestStop();
        },
        record, rows, options);
    // The stop request is cleared right after the call, so it does not carry into later tests.
    ClearStopRequest();
    EXPECT_EQ(sent, 1);
}

TEST(UdpWrite, ModulesWithRecordsOfTheirOwnGetOnePacketEachAndTheirOwnAddressUnlessCountingUp)
{
    // Three modules, each with its own name and address; the second is not selected. The packets go
    // to a function of the test's, and the addresses are values in them.
    constexpr std::uint32_t kFirstOwn = 0x7F010001; // test-net: allowed (a record value)
    // Each record differs in its address and its first name byte, so a packet carrying the wrong
    // module's record shows up in ucModName[0] and in the address.
    std::vector<tConfigParameters> own(3, g_sParametersFactory);
    for (std::size_t i = 0; i < own.size(); ++i)
    {
        own[i].ulStaticIP.Set(kFirstOwn + static_cast<std::uint32_t>(i));
        own[i].ucModName[0] = static_cast<std::uint8_t>('a' + i);
    }
    const std::vector<tUdpWriteRow> rows{{Mac(1), true}, {Mac(2), false}, {Mac(3), true}};
    for (const bool autoIncrement : {false, true})
    {
        SCOPED_TRACE(autoIncrement ? "counting up" : "own addresses");
        tConfigParameters start = g_sParametersFactory;
        start.ulStaticIP.Set(0xC0A80A01); // 192.168.10.1, the start of the count only
        tUdpWriteOptions options;
        options.bAutoIncrement = autoIncrement;
        options.iPauseMs = 0;
        std::vector<std::size_t> asked;
        // ownRecord is asked only for selected rows, in row order (0 then 2 here). The record it
        // returns, including the changed Telnet port, is what goes out; when counting up, only the
        // address in it is replaced.
        options.ownRecord = [&](std::size_t row) -> std::optional<tConfigParameters> {
            asked.push_back(row);
            tConfigParameters record = own[row];
            record.sPort[0].usTelnetLocalPort.Set(4001); // the change asked for
            return record;
        };
        std::vector<std::pair<std::size_t, std::uint32_t>> told;
        // onSent reports each row together with the record as sent, so the test sees the address
        // each row actually received.
        options.onSent = [&](std::size_t row, const tConfigParameters& sent) {
            told.emplace_back(row, sent.ulStaticIP.Get());
        };
        std::vector<std::vector<std::uint8_t>> sent;
        const unsigned count = UdpWriteSelectedRows(
            [&](std::span<const std::uint8_t> p) { sent.emplace_back(p.begin(), p.end()); }, start, rows, options);

        EXPECT_EQ(count, 2u);
        EXPECT_EQ(asked, (std::vector<std::size_t>{0, 2}));
        const auto requests = Decoded(sent);
        ASSERT_EQ(requests.size(), 2u);
        const std::uint32_t expected[2] = {autoIncrement ? 0xC0A80A01 : kFirstOwn,
                                           autoIncrement ? 0xC0A80A02 : kFirstOwn + 2};
        for (std::size_t k = 0; k < 2; ++k)
        {
            const tUdpModuleRequest& r = requests[k];
            EXPECT_EQ(r.ucMode, UDP_MODE_ONE);
            EXPECT_EQ(r.mac, rows[2 * k].mac);
            // Row 2's packet must carry 'c', its own name byte.
            EXPECT_EQ(r.sRecord.ucModName[0], 'a' + 2 * k); // its own name, not the first module's
            EXPECT_EQ(r.sRecord.sPort[0].usTelnetLocalPort.Get(), 4001);
            EXPECT_EQ(r.sRecord.ulStaticIP.Get(), expected[k]);
            EXPECT_EQ(RecordByteSum(r.sRecord), 0);
        }
        EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::uint32_t>>{{0, expected[0]}, {2, expected[1]}}));
    }

    // Every row selected and nothing counted up: still one packet per module, each its own record.
    tUdpWriteOptions options;
    options.iPauseMs = 0;
    // With ownRecord set, no all-modules packet is sent, even though every row is selected and
    // nothing counts up.
    options.ownRecord = [&](std::size_t row) -> std::optional<tConfigParameters> { return own[row]; };
    std::vector<std::vector<std::uint8_t>> sent;
    tConfigParameters start = g_sParametersFactory;
    UdpWriteSelectedRows([&](std::span<const std::uint8_t> p) { sent.emplace_back(p.begin(), p.end()); }, start,
                         {{Mac(1), true}, {Mac(2), true}, {Mac(3), true}}, options);
    const auto requests = Decoded(sent);
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(requests[k].ucMode, UDP_MODE_ONE);
        EXPECT_EQ(requests[k].sRecord.ulStaticIP.Get(), own[k].ulStaticIP.Get());
    }
}

TEST(UdpWrite, NothingSelectedSendsNothing)
{
    tConfigParameters record = g_sParametersFactory;
    unsigned packets = 0;
    // With every row unselected, the send function is never called and the count is zero.
    const unsigned count = UdpWriteSelectedRows([&](std::span<const std::uint8_t>) { ++packets; }, record,
                                                {{Mac(1), false}, {Mac(2), false}}, tUdpWriteOptions{});
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(packets, 0u);
}

} // namespace
} // namespace kx7l
