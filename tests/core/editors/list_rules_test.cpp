/*
 * Tests the drop-down lists: each entry's text, the value it stores, and mapping a stored value
 * back to its entry. ApplyListEntry writes an entry into the record, either at record level or for
 * one port, and returns false without writing anything for an entry that does not exist.
 * ListEntryOf reads a value back as an entry index, or -1 if no entry has that value. The tests
 * also cover the baud rate warning and the check boxes that change single bits.
 */
#include "editors/list_rules.h"
#include "model/factory_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kx7l {
namespace {

TEST(ListRules, EntriesStandForTheirValuesBothWays)
{
    struct tCase
    {
        tEditorList list;
        int entry;
        const char* text;
        std::uint32_t value;
    };
    // An entry's index and its stored value differ in general: "Even" is entry 2 but stores 3, and
    // "Static IP" stores 0x80.
    const tCase cases[] = {
        {tEditorList::IpMethod, 0, "静态IP", 0x80},
        {tEditorList::IpMethod, 1, "DHCP IP", 0x00},
        {tEditorList::IpMethod, 2, "Auto IP", 0x40},
        {tEditorList::BaudRate, 0, "110", 110},
        {tEditorList::BaudRate, 12, "115200", 115200},
        {tEditorList::BaudRate, 20, "921600", 921600},
        {tEditorList::DataSize, 0, "8", 8},
        {tEditorList::Parity, 2, "Even", 3},
        {tEditorList::StopBits, 1, "2", 2},
        {tEditorList::FlowControl, 1, "Hardware", 3},
        {tEditorList::PortMode, 0, "TCP-服务器", 0},
        {tEditorList::PortMode, 4, "UDP-组播", 4},
    };
    for (const tCase& c : cases)
    {
        EXPECT_EQ(ListTexts(c.list).at(static_cast<std::size_t>(c.entry)), c.text);
        // Port 0 and port 1 must both accept the entry and read it back.
        for (int port : {0, 1})
        {
            tConfigParameters r = g_sParametersFactory;
            ASSERT_TRUE(ApplyListEntry(r, c.list, port, c.entry)) << c.text;
            EXPECT_EQ(ListEntryOf(r, c.list, port), c.entry) << c.text << " port " << port;
        }
    }
    // There are 21 baud rates, from 110 at entry 0 to 921600 at entry 20.
    EXPECT_EQ(ListTexts(tEditorList::BaudRate).size(), 21u);
}

TEST(ListRules, PortEntriesWriteTheirOwnPortOnly)
{
    tConfigParameters r = g_sParametersFactory;
    // In the factory record both ports run at 115200 and port 1 uses TCP_CLIENT mode.
    ASSERT_TRUE(ApplyListEntry(r, tEditorList::BaudRate, 1, 6)); // "9600" on port 2
    EXPECT_EQ(r.sPort[1].ulBaudRate.Get(), 9600u);
    EXPECT_EQ(r.sPort[0].ulBaudRate.Get(), 115200u);
    ASSERT_TRUE(ApplyListEntry(r, tEditorList::PortMode, 0, 3));
    EXPECT_EQ(r.sPort[0].ucFlags, UDP_BROADCAST);
    EXPECT_EQ(r.sPort[1].ucFlags, TCP_CLIENT);
    EXPECT_EQ(r.ucFlags, AUTO_IP); // the record's own ucFlags is another field
}

TEST(ListRules, UnknownValuesShowNoEntryAndNoEntryStoresNothing)
{
    tConfigParameters r = g_sParametersFactory;
    // None of these values is an entry of its list, so each reads back as -1.
    r.ucFlags = 0x41;
    r.sPort[0].ulBaudRate.Set(14400);
    r.sPort[1].ucParity = 0;
    EXPECT_EQ(ListEntryOf(r, tEditorList::IpMethod, 0), -1);
    EXPECT_EQ(ListEntryOf(r, tEditorList::BaudRate, 0), -1);
    EXPECT_EQ(ListEntryOf(r, tEditorList::Parity, 1), -1);
    const tConfigParameters before = r;
    // Negative and too-large entries are refused, as is FlowControl entry 2.
    for (int entry : {-1, 3, 100})
        EXPECT_FALSE(ApplyListEntry(r, tEditorList::IpMethod, 0, entry)) << entry;
    EXPECT_FALSE(ApplyListEntry(r, tEditorList::FlowControl, 0, 2));
    // No refused entry changed any byte.
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

TEST(ListRules, BaudRateWarningOutside1200To512000)
{
    const std::vector<std::string> rates = ListTexts(tEditorList::BaudRate);
    for (int entry = 0; entry < static_cast<int>(rates.size()); ++entry)
    {
        const auto rate = std::stoul(rates[static_cast<std::size_t>(entry)]);
        // The warning is decided by entry index; it applies below 1200 and above 512000.
        EXPECT_EQ(BaudRateNeedsWarning(entry), rate < 1200 || rate > 512000) << rate;
    }
    // Text that matches no entry (-1) always warns.
    EXPECT_TRUE(BaudRateNeedsWarning(-1)); // typed text that is no entry
}

TEST(ListRules, CheckBoxesTouchOnlyTheirBit)
{
    tConfigParameters r = g_sParametersFactory;
    r.ucEnableFlag = ENABLE_FLAG_NO_TFTP;
    SetUdpSettingDisabled(r, true);
    // ENABLE_FLAG_NO_TFTP is 0x02, so disabling UDP setting sets bit 0x01 beside it.
    EXPECT_EQ(r.ucEnableFlag, 0x03);
    EXPECT_TRUE(UdpSettingDisabled(r));
    SetUdpSettingDisabled(r, false);
    EXPECT_EQ(r.ucEnableFlag, 0x02); // the TFTP bit is carried unchanged
    EXPECT_FALSE(UdpSettingDisabled(r));

    // The DNS flag is stored per port; setting port 1's flag leaves port 0 at 0.
    SetDnsFlag(r, 1, true);
    EXPECT_EQ(r.sPort[1].ucDNS_Flag, 1);
    EXPECT_EQ(r.sPort[0].ucDNS_Flag, 0);
    SetDnsFlag(r, 1, false);
    EXPECT_EQ(r.sPort[1].ucDNS_Flag, 0);
}

} // namespace
} // namespace kx7l
