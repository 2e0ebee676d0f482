#include "editors/field_setting.h"
#include "editors/text_rules.h"
#include "model/factory_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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
        tConfigParameters record = g_sParametersFactory;
        tConfigParameters expected = record;
        c.expect(expected);
        EXPECT_EQ(ApplyFieldSetting(record, c.name, c.value), "") << c.name << "=" << c.value;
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
        const std::string why = ApplyFieldSetting(record, c.name, c.value);
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << "=" << c.value << ": " << why;
        EXPECT_EQ(0, std::memcmp(&record, &g_sParametersFactory, kRecordSize)) << c.name << "=" << c.value;
    }
}

} // namespace
} // namespace kx7l
