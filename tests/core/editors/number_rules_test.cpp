/*
 * Table-driven checks of the number-box helpers, each case starting from a fresh field so no write
 * leaks into the next. SetAddressOctet writes one octet of a little-endian 32-bit address field
 * and AddressOctet reads it back, with octet 1 the most significant. SetField16 fills a 16-bit
 * field. Texts that are empty or not plain decimal store zero, and values over the limit clamp to
 * it.
 */
#include "editors/number_rules.h"
#include "model/config_parameters.h"
#include "model/factory_parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace kx7l {
namespace {

TEST(NumberRules, OctetBoxesWriteOnlyTheirOctet)
{
    struct tCase
    {
        int octet;
        const char* text;
        tNumberOutcome outcome;
        std::uint32_t expectedField; // starting from 192.168.3.200
    };
    // Worked case: octet 4 with "7" replaces only the low byte 0xC8, giving 0xC0A80307. Octet 1
    // with "10" replaces the top byte, giving 0x0AA803C8.
    const tCase cases[] = {
        {1, "10", tNumberOutcome::Stored, 0x0AA803C8},
        {2, "0", tNumberOutcome::Stored, 0xC00003C8},
        {3, "255", tNumberOutcome::Stored, 0xC0A8FFC8},
        {4, "7", tNumberOutcome::Stored, 0xC0A80307},
        {4, "300", tNumberOutcome::Clamped, 0xC0A803FF}, // the box will show "255"
        {1, "256", tNumberOutcome::Clamped, 0xFFA803C8},
        {2, "99999999999999999999", tNumberOutcome::Clamped, 0xC0FF03C8}, // a long paste never wraps
        {3, "", tNumberOutcome::Empty, 0xC0A800C8},                       // emptied box: octet 0
        {2, "1a", tNumberOutcome::NotANumber, 0xC00003C8},                // a paste: octet 0
        {1, "-1", tNumberOutcome::NotANumber, 0x00A803C8},
        {4, " 5", tNumberOutcome::NotANumber, 0xC0A80300},
        {4, "007", tNumberOutcome::Stored, 0xC0A80307},
    };
    for (const tCase& c : cases)
    {
        tLe32 field = Le32(0xC0A803C8);
        const tNumberResult r = SetAddressOctet(field, c.octet, c.text);
        EXPECT_EQ(r.eOutcome, c.outcome) << c.octet << " '" << c.text << "'";
        EXPECT_EQ(field.Get(), c.expectedField) << c.octet << " '" << c.text << "'";
        // The value reported as stored is what the field now reads back, so "300" reports 255 and
        // not 300.
        EXPECT_EQ(AddressOctet(field, c.octet), r.uiStored) << c.text;
    }
}

TEST(NumberRules, AddressOctetsReadMostSignificantFirst)
{
    // The factory static address serves as a known value, so each octet can be checked by
    // position.
    const tLe32 field = g_sParametersFactory.ulStaticIP; // 192.168.3.200
    EXPECT_EQ(AddressOctet(field, 1), 192);
    EXPECT_EQ(AddressOctet(field, 2), 168);
    EXPECT_EQ(AddressOctet(field, 3), 3);
    EXPECT_EQ(AddressOctet(field, 4), 200);
    // and the record holds them little-endian
    EXPECT_EQ(field.b[0], 0xC8);
    EXPECT_EQ(field.b[3], 0xC0);
}

TEST(NumberRules, SixteenBitBoxesClampAt65535)
{
    struct tCase
    {
        const char* text;
        tNumberOutcome outcome;
        std::uint16_t expected;
    };
    const tCase cases[] = {
        {"5001", tNumberOutcome::Stored, 5001},
        {"65535", tNumberOutcome::Stored, 65535},
        {"65536", tNumberOutcome::Clamped, 65535},
        {"70000", tNumberOutcome::Clamped, 65535},
        {"", tNumberOutcome::Empty, 0},
        {"0x10", tNumberOutcome::NotANumber, 0},
        {"12.5", tNumberOutcome::NotANumber, 0},
        {"0", tNumberOutcome::Stored, 0},
    };
    for (const tCase& c : cases)
    {
        // 1234 is a starting value that none of the expected results share, so every case must
        // overwrite it, including the empty text that stores 0.
        tLe16 field = Le16(1234);
        const tNumberResult r = SetField16(field, c.text);
        EXPECT_EQ(r.eOutcome, c.outcome) << c.text;
        EXPECT_EQ(field.Get(), c.expected) << c.text;
    }
    // LimitText gives the decimal text of a limit constant, which is the text a clamped box shows.
    EXPECT_EQ(LimitText(kField16Limit), "65535");
    EXPECT_EQ(LimitText(kOctetLimit), "255");
}

TEST(NumberRules, NotANumberMessageQuotesTheText)
{
    const std::string message = NotANumberMessage("abc");
    EXPECT_NE(message.find("abc"), std::string::npos);
    // The message must quote the rejected text and contain a 0, the value such a text stores in
    // the cases above.
    EXPECT_NE(message.find("0"), std::string::npos);
}

} // namespace
} // namespace kx7l
