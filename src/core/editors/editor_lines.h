#pragma once
// Which line of the annotated layout listing (counted from 0) shows the field a control of the
// parameter editor has just written. The editor's 200 ms step moves the listing caret there, so
// the record views highlight the field the user changed.
namespace kx7l {

enum class tEditorField
{
    IpMethod,
    StaticIP,
    GatewayIP,
    SubnetMask,
    EnableFlag,
    BaudRate,
    DataSize,
    Parity,
    StopBits,
    FlowControl,
    TelnetTimeout,
    HeartbeatPeriod,
    LocalPort,
    RemotePort,
    RemoteIP,
    PortMode,
    DnsFlag,
    DnsServer,
    DnsDomain,
    UserHeartbeat,
    ModName,
    Credential,
};

// Port 2's block of the listing repeats port 1's 33 lines further down.
inline constexpr int kPort2LineShift = 33;

// Line of `field`; `port` (0 or 1) matters only for the fields of a port.
constexpr int ChangedLine(tEditorField field, int port = 0)
{
    const int shift = port == 1 ? kPort2LineShift : 0;
    switch (field)
    {
    case tEditorField::IpMethod:
        return 6;
    case tEditorField::StaticIP:
        return 7;
    case tEditorField::GatewayIP:
        return 8;
    case tEditorField::SubnetMask:
        return 9;
    case tEditorField::EnableFlag:
        return 12;
    case tEditorField::BaudRate:
        return 18 + shift;
    case tEditorField::DataSize:
        return 19 + shift;
    case tEditorField::Parity:
        return 20 + shift;
    case tEditorField::StopBits:
        return 21 + shift;
    case tEditorField::FlowControl:
        return 22 + shift;
    case tEditorField::TelnetTimeout:
        return 23 + shift;
    case tEditorField::HeartbeatPeriod:
        return 24 + shift;
    case tEditorField::LocalPort:
        return 25 + shift;
    case tEditorField::RemotePort:
        return 26 + shift;
    case tEditorField::RemoteIP:
        return 27 + shift;
    case tEditorField::PortMode:
        return 28 + shift;
    case tEditorField::DnsFlag:
        return 34 + shift;
    case tEditorField::DnsServer:
        return 35 + shift;
    case tEditorField::DnsDomain:
        return 37 + shift;
    case tEditorField::UserHeartbeat:
        return 41 + shift;
    case tEditorField::ModName:
        return 88;
    case tEditorField::Credential:
        return 92;
    }
    return 0;
}

} // namespace kx7l
