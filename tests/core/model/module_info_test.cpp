/*
 * Checks the texts of one row in the module list, built from a module's info record. It also
 * checks the parameter buffer copied out of a module table for a selected entry. SampleModule
 * fills the MAC, serial number, firmware version, name and addressing fields that the row texts
 * read. The buffer test fills a whole table with position-dependent bytes, so a wrong offset or
 * length in the copy shows as a mismatch.
 */
#include "model/module_info.h"

#include "common/ansi_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kx7l {
namespace {

tModuleInfo SampleModule()
{
    tModuleInfo m{};
    const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(m.ucMAC, mac, 6);
    for (int i = 0; i < 12; ++i)
        m.ucSerialNumber[i] = static_cast<std::uint8_t>(i * 0x11 + 0x0A);
    m.usFirmwareVersion.Set(1002);
    WriteAnsiField(m.sParameters.ucModName, "KX7L-520网络模块");
    m.sParameters.ucFlags = STATIC_IP;
    m.sParameters.ulStaticIP.Set(0xC0A803C8);
    m.sParameters.ulSubnetMask.Set(0xFFFFFF00);
    m.sParameters.ulGatewayIP.Set(0xC0A80301);
    return m;
}

TEST(ModuleRowTexts, TheNineCellsOfARow)
{
    // The index is zero-based: 4 shows as item "5", and 999 below as "1000".
    const auto cells = ModuleRowTexts(SampleModule(), 4).Cells();
    const std::array<std::string, 9> expected = {"5",
                                                 "00-1A-2B-3C-4D-5E",
                                                 "0A1B2C3D4E5F708192A3B4C5",
                                                 "KX7L-520网络模块",
                                                 "STATIC",
                                                 "192.168.3.200",
                                                 "255.255.255.0",
                                                 "192.168.3.1",
                                                 "1002"};
    EXPECT_EQ(cells, expected);
}

TEST(ModuleRowTexts, IpMethodAndZeroSerialNumber)
{
    tModuleInfo m{};
    const std::pair<std::uint8_t, const char*> methods[] = {
        {0x00, "DHCP"}, {0x40, "AUTO"}, {0x80, "STATIC"}, {0x01, ""}, {0xC0, ""}};
    for (const auto& [flags, text] : methods)
    {
        m.sParameters.ucFlags = flags;
        EXPECT_EQ(ModuleRowTexts(m, 0).sIpMethod, text) << int(flags);
    }
    const tModuleRowTexts zero = ModuleRowTexts(m, 999);
    EXPECT_EQ(zero.sSerialNumber, std::string(24, '0'));
    EXPECT_EQ(zero.sMac, "00-00-00-00-00-00");
    EXPECT_EQ(zero.sItem, "1000");
    EXPECT_EQ(zero.sName, "");
    EXPECT_EQ(zero.sIp, "0.0.0.0");
}

TEST(SelectedRecordBuffer, TakesTheRecordAndTheTableBytesAfterItButNothingPastTheTable)
{
    auto table = std::make_unique<tModuleTable>();
    // Every byte of the table tells where it is, so any copy from a wrong place shows.
    auto* bytes = reinterpret_cast<std::uint8_t*>(table->data());
    for (std::size_t i = 0; i < sizeof(tModuleTable); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);

    // Larger indexes move the window toward or past the table's end. There inTable shrinks, and
    // the buffer bytes beyond it must be zero.
    for (const std::size_t index : {std::size_t{0}, std::size_t{3}, std::size_t{997}, std::size_t{1000}})
    {
        const tParameterBuffer buffer = SelectedRecordBuffer(*table, index);
        // Each entry's record starts 20 bytes into it, which the record comparison at the end
        // confirms.
        const std::size_t start = index * kModuleInfoSize + 20;
        const std::size_t inTable = std::min(kRecordBufferSize, sizeof(tModuleTable) - start);
        for (std::size_t k = 0; k < kRecordBufferSize; ++k)
        {
            const std::uint8_t expected = k < inTable ? bytes[start + k] : 0;
            ASSERT_EQ(buffer.Bytes()[k], expected) << "index " << index << " byte " << k;
        }
    }
    // The first 512 bytes are the record itself.
    const tParameterBuffer third = SelectedRecordBuffer(*table, 2);
    // Index 2 checks that the buffer's leading record equals that entry's sParameters byte for
    // byte.
    EXPECT_EQ(std::memcmp(&third.sRecord, &(*table)[2].sParameters, kRecordSize), 0);
}

} // namespace
} // namespace kx7l
