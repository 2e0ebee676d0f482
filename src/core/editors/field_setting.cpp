#include "field_setting.h"

#include "common/ansi_text.h"
#include "list_rules.h"
#include "number_rules.h"
#include "text_rules.h"

#include <optional>

namespace kx7l {
namespace {

enum class tKind
{
    Address,
    Number16,
    List,
    DnsFlag,
    ModName,
    DnsDomain,
};

struct tSettable
{
    const char* name;
    tKind kind;
    tEditorList list = tEditorList::IpMethod;
};

const tSettable kRecordFields[] = {
    {"ucFlags", tKind::List, tEditorList::IpMethod},
    {"ulStaticIP", tKind::Address},
    {"ulGatewayIP", tKind::Address},
    {"ulSubnetMask", tKind::Address},
    {"ucModName", tKind::ModName},
};

const tSettable kPortFields[] = {
    {"ulBaudRate", tKind::List, tEditorList::BaudRate},
    {"ucDataSize", tKind::List, tEditorList::DataSize},
    {"ucParity", tKind::List, tEditorList::Parity},
    {"ucStopBits", tKind::List, tEditorList::StopBits},
    {"ucFlowControl", tKind::List, tEditorList::FlowControl},
    {"usTelnetTimeout", tKind::Number16},
    {"usHeartbeatPeriod", tKind::Number16},
    {"usTelnetLocalPort", tKind::Number16},
    {"usTelnetRemotePort", tKind::Number16},
    {"ulRemoteIPAddr", tKind::Address},
    {"ucFlags", tKind::List, tEditorList::PortMode},
    {"ucDNS_Flag", tKind::DnsFlag},
    {"ulDNS_Server", tKind::Address},
    {"ucDNS_Domain", tKind::DnsDomain},
};

tLe32* AddressField(tConfigParameters& record, std::string_view field, int port)
{
    if (port < 0)
    {
        if (field == "ulStaticIP")
            return &record.ulStaticIP;
        if (field == "ulGatewayIP")
            return &record.ulGatewayIP;
        return &record.ulSubnetMask;
    }
    return field == "ulRemoteIPAddr" ? &record.sPort[port].ulRemoteIPAddr : &record.sPort[port].ulDNS_Server;
}

tLe16& Field16(tConfigParameters& record, std::string_view field, int port)
{
    tPortParameters& p = record.sPort[port];
    if (field == "usTelnetTimeout")
        return p.usTelnetTimeout;
    if (field == "usHeartbeatPeriod")
        return p.usHeartbeatPeriod;
    if (field == "usTelnetLocalPort")
        return p.usTelnetLocalPort;
    return p.usTelnetRemotePort;
}

// A number box's text must hold a number that fits: an empty, clamped or unreadable text would
// store something other than what was asked for.
bool Fits(const tNumberResult& result) { return result.eOutcome == tNumberOutcome::Stored; }

std::string SetAddress(tLe32& field, std::string_view value)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = value.find('.', start)) != std::string_view::npos; start = dot + 1)
        parts.push_back(value.substr(start, dot - start));
    parts.push_back(value.substr(start));
    if (parts.size() != 4)
        return "expected an address A.B.C.D";
    tLe32 trial = field;
    for (int octet = 1; octet <= 4; ++octet)
        if (!Fits(SetAddressOctet(trial, octet, parts[static_cast<std::size_t>(octet - 1)])))
            return "expected an address A.B.C.D of numbers 0-255";
    field = trial;
    return "";
}

// The longest texts the record's text fields take here: the module name is 40 bytes with its NUL;
// of the 80-byte host name field the module uses at most 63 bytes.
constexpr std::size_t kModNameBytes = 39;
constexpr std::size_t kDnsDomainBytes = 63;

// Why `value` does not fit the text field `name` of at most `most` bytes in the ANSI code page,
// or "": a text is refused rather than cut, and a character the code page lacks would be stored
// as '?'.
std::string TextFitProblem(std::string_view name, std::string_view value, std::size_t most)
{
    const std::vector<std::uint8_t> ansi = Utf8ToAnsi(value);
    if (AnsiToUtf8(ansi) != value)
        return std::string(name) + " holds a character that the module's code page (" + AnsiCodePage() +
               ") cannot store";
    if (ansi.size() > most)
        return std::string(name) + " holds at most " + std::to_string(most) + " bytes in the module's code page (" +
               AnsiCodePage() + "); this is " + std::to_string(ansi.size());
    return "";
}

std::optional<int> ListEntry(tEditorList list, std::string_view value)
{
    const std::vector<std::string> texts = ListTexts(list);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == value)
            return static_cast<int>(i);
    const tNumberResult number = ParseNumberBox(value, 0xFFFFFFFFu);
    if (!Fits(number))
        return std::nullopt;
    const auto values = ListValues(list);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == number.uiStored)
            return static_cast<int>(i);
    return std::nullopt;
}

std::string ListChoices(tEditorList list)
{
    std::string text;
    for (const std::string& entry : ListTexts(list))
        text += (text.empty() ? "" : ", ") + entry;
    return text;
}

} // namespace

std::string ApplyFieldSetting(tConfigParameters& record, std::string_view name, std::string_view value)
{
    int port = -1;
    std::string_view field = name;
    const tSettable* settable = nullptr;
    if (name.starts_with("sPort[") && name.size() > 9 && name.substr(7, 2) == "]." &&
        (name[6] == '0' || name[6] == '1'))
    {
        port = name[6] - '0';
        field = name.substr(9);
        for (const tSettable& s : kPortFields)
            if (field == s.name)
                settable = &s;
    }
    else
        for (const tSettable& s : kRecordFields)
            if (field == s.name)
                settable = &s;
    if (!settable)
        return "unknown field " + std::string(name);

    const int listPort = port < 0 ? 0 : port;
    switch (settable->kind)
    {
    case tKind::Address:
        return SetAddress(*AddressField(record, field, port), value);
    case tKind::Number16:
    {
        tLe16 trial = Field16(record, field, port);
        if (!Fits(SetField16(trial, value)))
            return "expected a number 0-65535";
        Field16(record, field, port) = trial;
        return "";
    }
    case tKind::List:
    {
        const std::optional<int> entry = ListEntry(settable->list, value);
        if (!entry || !ApplyListEntry(record, settable->list, listPort, *entry))
            return "expected one of: " + ListChoices(settable->list);
        return "";
    }
    case tKind::DnsFlag:
        if (value != "0" && value != "1")
            return "expected 0 or 1";
        SetDnsFlag(record, port, value == "1");
        return "";
    case tKind::ModName:
    {
        const std::string problem = TextFitProblem(name, value, kModNameBytes);
        if (problem.empty())
            SetModuleName(record, value);
        return problem;
    }
    case tKind::DnsDomain:
    {
        // The editor takes a leading "http://" off the host name; so does a setting.
        const std::optional<std::string> bare = StripHttpPrefix(value);
        const std::string_view host = bare ? std::string_view(*bare) : value;
        const std::string problem = TextFitProblem(name, host, kDnsDomainBytes);
        if (problem.empty())
            SetDnsDomain(record, port, host);
        return problem;
    }
    }
    return "unknown field " + std::string(name);
}

std::vector<std::string> SettableFieldNames()
{
    std::vector<std::string> names;
    for (const tSettable& s : kRecordFields)
        names.emplace_back(s.name);
    for (const tSettable& s : kPortFields)
        names.push_back(std::string("sPort[n].") + s.name);
    return names;
}

} // namespace kx7l
