/*
 * Tests the 512-byte tConfigParameters record. RecordByteSum adds every byte modulo 256, and
 * BalanceRecordCrc sets ucCRC so that this sum becomes zero. Address fields keep their least
 * significant byte first. WriteAnsiField fits a name inside its field and leaves a closing NUL.
 */
#include "common/ansi_text.h"
#include "common/dotted_address.h"
#include "model/config_parameters.h"
#include "model/factory_parameters.h"
#include "model/parameter_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace kx7l {
namespace {

// Sets every byte through the Bytes() view, the check byte included.
tConfigParameters Filled(std::uint8_t value)
{
    tConfigParameters r{};
    std::ranges::fill(r.Bytes(), value);
    return r;
}

TEST(ConfigParameters, ByteSumCoversEveryByteAndWraps)
{
    tConfigParameters r = Filled(0);
    EXPECT_EQ(RecordByteSum(r), 0);
    r.Bytes()[511] = 1; // the last byte counts
    EXPECT_EQ(RecordByteSum(r), 1);
    // ucCRC is part of the sum, so balancing must leave it out when it computes the new value.
    r.ucCRC = 0x10; // and so does the check byte itself
    EXPECT_EQ(RecordByteSum(r), 0x11);
    r.Bytes()[0] = 0xEF; // 0x11 + 0xEF = 0x100
    EXPECT_EQ(RecordByteSum(r), 0);
    EXPECT_EQ(RecordByteSum(Filled(0xFF)), 0); // 512 × 255 is a multiple of 256
    EXPECT_EQ(RecordByteSum(Filled(0x01)), 0); // 512 wraps twice
}

TEST(ConfigParameters, BalancingSetsTheTwosComplementOfTheOtherBytes)
{
    struct tCase
    {
        const char* name;
        std::function<void(tConfigParameters&)> fill;
        std::uint8_t expectedCrc;
    };
    const tCase cases[] = {
        {"all zero", [](tConfigParameters& r) { r = Filled(0); }, 0x00},
        // the other bytes already sum to a multiple of 256: a stale check byte must become 0
        {"other bytes sum to 256, stale check byte",
         [](tConfigParameters& r) {
             r = Filled(0);
             r.ucSequenceNum = 0x80;
             r.ucReserved2[31] = 0x80;
             r.ucCRC = 0x37;
         },
         0x00},
        // 511 × 0xFF ≡ 1 (mod 256); the old 0xFF in the check byte must not count
        {"all 0xFF", [](tConfigParameters& r) { r = Filled(0xFF); }, 0xFF},
        {"one byte",
         [](tConfigParameters& r) {
             r = Filled(0);
             // A single byte of 1 needs a check byte of 0xFF, since 1 + 0xFF = 0x100.
             r.ucModName[0] = 0x01;
         },
         0xFF},
        {"check byte only",
         [](tConfigParameters& r) {
             r = Filled(0);
             r.ucCRC = 0x5A;
         },
         0x00},
    };
    for (const tCase& c : cases)
    {
        tConfigParameters r{};
        c.fill(r);
        // The old check byte is ignored, so a second balance leaves the value unchanged, as
        // checked just below.
        BalanceRecordCrc(r);
        EXPECT_EQ(r.ucCRC, c.expectedCrc) << c.name;
        EXPECT_EQ(RecordByteSum(r), 0) << c.name;
        tConfigParameters again = r;
        BalanceRecordCrc(again);
        EXPECT_EQ(again.ucCRC, r.ucCRC) << c.name << ": balancing twice changes nothing";
    }
}

TEST(ConfigParameters, AddressFieldHoldsTheMostSignificantNumberInItsLastByte)
{
    tConfigParameters r{};
    // Offset 216 is the second port's start (200) plus 16.
    r.sPort[1].ulRemoteIPAddr.Set(0xC0A80301U);
    const auto b = r.Bytes();
    EXPECT_EQ(b[216], 0x01);
    EXPECT_EQ(b[217], 0x03);
    EXPECT_EQ(b[218], 0xA8);
    EXPECT_EQ(b[219], 0xC0);
    EXPECT_EQ(DottedAddress(r.sPort[1].ulRemoteIPAddr.Get()), "192.168.3.1");
}

TEST(ConfigParameters, ModuleNameOfThirtyNineBytesKeepsItsNul)
{
    tConfigParameters r = Filled(0xEE);
    // "KX7L-520" is 8 bytes and 31 more make 39, one short of the 40-byte field, so the last byte
    // must still be NUL.
    const std::string name = "KX7L-520" + std::string(31, 'n'); // 39 bytes
    WriteAnsiField(r.ucModName, name);
    EXPECT_EQ(r.ucModName[38], 'n');
    EXPECT_EQ(r.ucModName[39], 0);
    EXPECT_EQ(AnsiToUtf8(r.ucModName), name);
    EXPECT_EQ(r.ucUserPassword[0], 0xEE) << "the field write stays inside ucModName";
    EXPECT_EQ(r.ucReserved1[7], 0xEE);
}

} // namespace
} // namespace kx7l
