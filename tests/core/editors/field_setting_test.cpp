/*
 * Tests that text settings given by field name reach exactly their own bytes of a configuration
 * record. ApplyFieldSetting takes a name and a text and returns a tResult carrying Ok(), a kind
 * and a detail message; SetFieldFromText does the same for a tRecordField passed in directly.
 * Every case starts from a copy of the factory record, or a zeroed one, and compares all
 * kRecordSize bytes afterwards. Good values must equal the same change made by hand, refused
 * values must leave the record untouched with a message saying why, and unknown names are reported
 * as such.
 */
#include "editors/field_setting.h"
#include "editors/list_rules.h"
#include "editors/text_rules.h"
#include "model/factory_parameters.h"
#include "model/record_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx7l {
namespace {

TEST(FieldSetting, SettingsReachTheirFieldsAndNothingElse)
{
    struct Case
    {
        const char* name;
        std::string value;
        // Applied to a copy of the factory record, this gives the bytes the setting must produce.
        std::function<void(tConfigParameters&)> expect; // the same change made by hand
    };
    const std::vector<Case> cases{
        {"ulStaticIP", "192.168.4.0", [](auto& r) { r.ulStaticIP.Set(0xC0A80400); }},
        {"ulGatewayIP", "10.0.0.254", [](auto& r) { r.ulGatewayIP.Set(0x0A0000FE); }},
        {"ulSubnetMask", "255.255.0.0", [](auto& r) { r.ulSubnetMask.Set(0xFFFF0000); }},
        {"ucFlags", "DHCP IP", [](auto& r) { r.ucFlags = DHCP_IP; }},
        {"ucFlags", "64", [](auto& r) { r.ucFlags = AUTO_IP; }},
        {"ucModName", "车间一号", [](auto& r) { SetModuleName(r, "车间一号"); }},
        {"sPort[0].ulBaudRate", "9600", [](auto& r) { r.sPort[0].ulBaudRate.Set(9600); }},
        {"sPort[1].ulBaudRate", "115200", [](auto& r) { r.sPort[1].ulBaudRate.Set(115200); }},
        {"sPort[1].usTelnetLocalPort", "65535", [](auto& r) { r.sPort[1].usTelnetLocalPort.Set(65535); }},
        {"sPort[0].usHeartbeatPeriod", "0", [](auto& r) { r.sPort[0].usHeartbeatPeriod.Set(0); }},
        {"sPort[0].ulRemoteIPAddr", "127.0.0.1", [](auto& r) { r.sPort[0].ulRemoteIPAddr.Set(0x7F000001); }},
        {"sPort[1].ulDNS_Server", "8.8.4.4", [](auto& r) { r.sPort[1].ulDNS_Server.Set(0x08080404); }},
        {"sPort[0].ucDNS_Flag", "1", [](auto& r) { r.sPort[0].ucDNS_Flag = 1; }},
        {"sPort[1].ucFlags", "1", [](auto& r) { r.sPort[1].ucFlags = TCP_CLIENT; }},
        {"sPort[0].ucDNS_Domain", "HTTP://host.example", [](auto& r) { SetDnsDomain(r, 0, "host.example"); }},
        // The longest texts that fit, counted in GBK bytes: 19 Chinese characters and one more byte
        // for the name, 63 bytes for the host name (after its "http://").
        {"ucModName", "车间一号车间一号车间一号车间一号车间一X",
         [](auto& r) { SetModuleName(r, "车间一号车间一号车间一号车间一号车间一X"); }},
        {"sPort[1].ucDNS_Domain", "http://" + std::string(63, 'h'),
         [](auto& r) { SetDnsDomain(r, 1, std::string(63, 'h')); }},
    };
    for (const Case& c : cases)
    {
        // Each case works on a fresh factory copy, so no case depends on an earlier one.
        tConfigParameters record = g_sParametersFactory;
        tConfigParameters expected = record;
        c.expect(expected);
        const tResult set = ApplyFieldSetting(record, c.name, c.value);
        EXPECT_TRUE(set.Ok()) << c.name << "=" << c.value << ": " << set.sDetail;
        // The whole record is compared, so a stray write anywhere fails the case even when the
        // field itself is right.
        EXPECT_EQ(0, std::memcmp(&record, &expected, kRecordSize)) << c.name << "=" << c.value;
    }
}

TEST(FieldSetting, BadSettingsChangeNothingAndSayWhy)
{
    struct Case
    {
        const char* name;
        std::string value;
        const char* why; // part of the message
    };
    const Case cases[] = {
        // Texts are refused whole rather than cut, naming the field and its limit.
        {"ucModName", std::string(100, 'n'),
         "ucModName holds at most 39 bytes in the module's code page (GBK); this is 100"},
        {"ucModName", std::string(40, 'n'), "at most 39 bytes"},
        {"ucModName", "车间一号车间一号车间一号车间一号车间一号", "this is 40"},
        {"ucModName", "name \xF0\x9F\x98\x80", "cannot store"}, // an emoji GBK does not have
        {"sPort[0].ucDNS_Domain", std::string(64, 'h'), "sPort[0].ucDNS_Domain holds at most 63 bytes"},
        {"sPort[1].ucDNS_Domain", "http://" + std::string(64, 'h'), "this is 64"},
        {"ulStaticIP", "192.168.4", "A.B.C.D"},
        {"ulStaticIP", "192.168.4.256", "0-255"},
        {"ulStaticIP", "192.168.4.-1", "0-255"},
        {"ulGatewayIP", "192.168.4.1.", "A.B.C.D"},
        {"sPort[0].usTelnetLocalPort", "65536", "0-65535"},
        {"sPort[0].usTelnetLocalPort", "", "0-65535"},
        {"sPort[0].ulBaudRate", "1234", "115200"},
        {"ucFlags", "static", "DHCP IP"},
        {"sPort[0].ucDNS_Flag", "2", "0 or 1"},
        {"sPort[2].ulBaudRate", "9600", "unknown field"},
        {"ulBaudRate", "9600", "unknown field"},
        {"ucCRC", "0", "unknown field"},
    };
    for (const Case& c : cases)
    {
        tConfigParameters record = g_sParametersFactory;
        const tResult set = ApplyFieldSetting(record, c.name, c.value);
        const std::string& why = set.sDetail;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << "=" << c.value << ": " << why;
        // Only an unknown name is UnknownName; every other refusal is BadValue.
        EXPECT_EQ(set.eKind,
                  std::string_view(c.why) == "unknown field" ? tResultKind::UnknownName : tResultKind::BadValue)
            << c.name << "=" << c.value;
        // A refused setting writes nothing at all, not even part of a text.
        EXPECT_EQ(0, std::memcmp(&record, &g_sParametersFactory, kRecordSize)) << c.name << "=" << c.value;
    }
}

// A field is written by its row's offset and size, never by a name looked up a second time: a
// record-level 16-bit field and an address outside the three network ones land on their own bytes
// (a lookup by name once sent the first to a port of index -1 and the second to ulSubnetMask).
TEST(FieldSetting, EveryRowWritesItsOwnBytesWhateverItsName)
{
    struct tCase
    {
        tRecordField field;
        std::string value;
        std::vector<std::uint8_t> bytes; // what the field's bytes hold afterwards
    };
    const std::vector<tCase> cases = {
        {{"usLocationURLPort", offsetof(tConfigParameters, usLocationURLPort), 2, tFieldKind::Number, "", 11,
          tFieldInput::Number},
         "1901",
         {0x6D, 0x07}},
        {{"ucReserved1", offsetof(tConfigParameters, ucReserved1), 4, tFieldKind::Address, "", 85,
          tFieldInput::Address},
         "10.1.2.3",
         {0x03, 0x02, 0x01, 0x0A}},
        {{"ucPort_8", offsetof(tConfigParameters, ucPort_8), 1, tFieldKind::Number, "", 12, tFieldInput::Flag},
         "1",
         {0x01}},
    };
    for (const tCase& c : cases)
    {
        tConfigParameters record = g_sParametersFactory;
        const tResult set = SetFieldFromText(record, c.field, c.value);
        ASSERT_TRUE(set.Ok()) << c.field.sName << ": " << set.sDetail;
        tConfigParameters expected = g_sParametersFactory;
        // The expected record is the factory one with only the field's bytes replaced, starting at
        // its offset.
        std::copy(c.bytes.begin(), c.bytes.end(),
                  expected.Bytes().begin() + static_cast<std::ptrdiff_t>(c.field.uiOffset));
        EXPECT_EQ(0, std::memcmp(&record, &expected, kRecordSize)) << c.field.sName;
    }
}

// Every settable row of the table, set through its name, changes its own bytes and no others.
TEST(FieldSetting, EverySettableFieldOfTheTableTakesAValueInItsOwnBytes)
{
    // The record starts zeroed, and every chosen value has at least one nonzero byte, so any
    // nonzero byte outside the field is a stray write. 4660 is 0x1234.
    for (const tRecordField* field : SettableFields())
    {
        std::string value;
        switch (field->eInput)
        {
        case tFieldInput::Address:
            value = "10.20.30.40";
            break;
        case tFieldInput::Number:
            value = "4660";
            break;
        case tFieldInput::List:
            // The last entry of the field's list is used as its text.
            value = ListTexts(field->eList).back();
            break;
        case tFieldInput::Flag:
            value = "1";
            break;
        case tFieldInput::Text:
        case tFieldInput::HostName:
            value = "x.example";
            break;
        // A field with no input gets an empty text.
        case tFieldInput::None:
            break;
        }
        tConfigParameters record{};
        const tResult set = ApplyFieldSetting(record, field->sName, value);
        ASSERT_TRUE(set.Ok()) << field->sName << "=" << value << ": " << set.sDetail;
        const auto bytes = record.Bytes();
        for (std::size_t i = 0; i < kRecordSize; ++i)
        {
            const bool own = i >= field->uiOffset && i < field->uiOffset + field->uiLength;
            EXPECT_TRUE(own || bytes[i] == 0) << field->sName << " wrote byte " << i;
        }
        // A text field must read back as written, not merely change some bytes.
        if (field->eKind == tFieldKind::Text)
        {
            EXPECT_EQ(RecordFieldText(record, *field), "x.example") << field->sName;
        }
        // The field's own bytes must not all stay zero, or the value was dropped.
        EXPECT_FALSE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(field->uiOffset),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(field->uiOffset + field->uiLength),
                                 [](std::uint8_t b) { return b == 0; }))
            << field->sName << " kept nothing";
    }
}

// A name that is no field is refused as such, and nothing is guessed for it.
TEST(FieldSetting, AnUnknownNameIsAnErrorNeverADefault)
{
    // The names include an empty one, a bare port prefix and "ulBaudrate" with a lower-case r. All
    // are refused, so matching is exact and case-sensitive.
    for (const char* name : {"ulNoSuchAddress", "sPort[0].usNoSuchPort", "sPort[1].ulBaudrate", "", "sPort[0]."})
    {
        tConfigParameters record = g_sParametersFactory;
        const tResult set = ApplyFieldSetting(record, name, "1.2.3.4");
        EXPECT_EQ(set.eKind, tResultKind::UnknownName) << name;
        // The detail is exactly "unknown field " followed by the name as given.
        EXPECT_EQ(set.sDetail, "unknown field " + std::string(name));
        EXPECT_EQ(0, std::memcmp(&record, &g_sParametersFactory, kRecordSize)) << name;
    }
    // Looking up a row directly throws instead of returning a result.
    EXPECT_THROW(RecordField("ulNoSuchAddress"), std::logic_error);
}

} // namespace
} // namespace kx7l
