/*
 * Turns the serial command's text arguments into settings structs and payload bytes, and decoded
 * replies into ordered output fields. Every check goes through Refuse, which throws tBadArgument
 * with the option's name, so RunSerial stops before the port is opened. On the output side,
 * AddListed, ItemText and IfListed decide whether a value shows as the page's list text or as its
 * raw number marked unlisted. PrintOutput then writes the fields either as label lines or as one
 * JSON object.
 */
#include "serial_values.h"

#include "common/ansi_text.h"
#include "common/dotted_address.h"
#include "common/secret_input.h"
#include "model/baud_rates.h"
#include "model/module_credentials.h"
#include "serial/command_pages.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>

namespace kx7l::cli {
namespace {

[[noreturn]] void Refuse(const std::string& option, const std::string& why) { throw tBadArgument(option + ": " + why); }

// Returns the same reference, so callers can check for presence and use the value in one
// expression.
const std::string& Required(const std::string& value, const std::string& option)
{
    if (value.empty())
        Refuse(option, "missing");
    return value;
}

// from_chars takes digits only, with no sign or spaces, and the whole text must be consumed. "12a"
// stops at 'a' and is refused, "65536" with most 65535 is refused, and a value beyond unsigned
// sets ec and is refused.
unsigned Number(const std::string& text, const std::string& option, unsigned most)
{
    Required(text, option);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > most)
        Refuse(option, "'" + text + "' is not a number from 0 to " + std::to_string(most));
    return value;
}

std::uint32_t Address(const std::string& text, const std::string& option)
{
    // Required runs first, so an empty argument is reported as missing rather than as a bad
    // address.
    const auto value = ParseDottedAddress(Required(text, option));
    if (!value)
        Refuse(option, "'" + text + "' is not an address A.B.C.D");
    return *value;
}

// The index of `text` among `names`, or a refusal listing them.
std::size_t Choice(const std::string& text, const std::string& option, std::initializer_list<const char*> names)
{
    // i counts the names already compared, and list builds the "a|b|c" text that the refusal
    // shows.
    std::size_t i = 0;
    std::string list;
    for (const char* name : names)
    {
        if (text == name)
            return i;
        list += (i++ ? "|" : "") + std::string(name);
    }
    // Reached only when no name matched; Required makes an empty argument report "missing". Refuse
    // never returns, so no return value is needed.
    Refuse(option, "'" + Required(text, option) + "' is not one of " + list);
}

// A value the page picks from a list: what it shows for a listed value, or, for one outside the
// list, the raw value with the page's "参数错误" beside it, so nothing the module holds is lost:
// the line shows "参数错误（14400）", the JSON the raw number and "<key>Unlisted": true.
void AddListed(tOutput& out, const char* key, const char* label, std::optional<nlohmann::ordered_json> listed,
               unsigned raw)
{
    // A listed value is stored as the page shows it, either its text or the number itself, with no
    // shown override.
    if (listed)
    {
        out.push_back({key, label, *listed});
        return;
    }
    out.push_back({key, label, raw, std::string(kNoSuchItemText) + "（" + std::to_string(raw) + "）"});
    // This field has an empty label, so PrintOutput's line form skips it and it appears only in
    // JSON.
    out.push_back({std::string(key) + "Unlisted", "", true});
}

template <std::size_t N>
std::optional<nlohmann::ordered_json> ItemText(const std::array<const char*, N>& items, std::optional<std::size_t> item)
{
    // item is nullopt when the lookup did not find the code in the page's list, which makes
    // AddListed fall back to the raw number.
    if (!item)
        return std::nullopt;
    return items[*item];
}

// The value itself when the list holds it.
std::optional<nlohmann::ordered_json> IfListed(bool listed, unsigned value)
{
    // Used for lists whose shown value is the number itself, such as baud rates or stop bits.
    if (!listed)
        return std::nullopt;
    return value;
}

std::string HexBytes(std::span<const std::uint8_t> bytes)
{
    // Two uppercase digits per byte with no separators; for example, bytes 0x0A 0xFF give "0AFF".
    static const char* const kDigits = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes)
    {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

} // namespace

tSerialSettings SerialSettingsFrom(const tSerialWriteOptions& o)
{
    tSerialSettings s;
    // The rates of the page's list, and no other.
    Required(o.sBaud, "--baud");
    // The text must equal a listed rate's decimal form exactly, so "09600" or "+9600" is refused
    // even though it is numerically a listed rate.
    if (std::none_of(kBaudRates.begin(), kBaudRates.end(),
                     [&](std::uint32_t rate) { return o.sBaud == std::to_string(rate); }))
        Refuse("--baud", "'" + o.sBaud + "' is not one of the rates 110 ... 921600 of the page");
    // Number cannot fail here, because the text already matched a listed rate.
    s.ulBaudRate = Number(o.sBaud, "--baud", 921600);
    // The only accepted name is "8"; the returned index is not used because data bits are always
    // 8.
    Choice(o.sDataBits, "--data-bits", {"8"});
    s.ucDataBits = 8;
    // The index into each name list is passed to the page's code function; for example, "odd" is
    // index 1 into ParityCode.
    s.ucParity = ParityCode(Choice(o.sParity, "--parity", {"none", "odd", "even"}));
    s.ucStopBits = StopBitsCode(Choice(o.sStopBits, "--stop-bits", {"1", "2"}));
    s.ucFlowControl = FlowCode(Choice(o.sFlow, "--flow", {"none", "hardware"}));
    return s;
}

tPortSettings PortSettingsFrom(const tSerialWriteOptions& o)
{
    tPortSettings s;
    // The index is itself the mode byte: tcp-server is 0 and udp-multicast is 4.
    s.ucMode = static_cast<std::uint8_t>(
        Choice(o.sMode, "--mode", {"tcp-server", "tcp-client", "udp-unicast", "udp-broadcast", "udp-multicast"}));
    // Number caps the value at 65535, so the cast to 16 bits keeps it.
    s.usLocalPort = static_cast<std::uint16_t>(Number(o.sLocalPort, "--local-port", 65535));
    s.usRemotePort = static_cast<std::uint16_t>(Number(o.sRemotePort, "--remote-port", 65535));
    s.ulRemoteIp = Address(o.sRemoteIp, "--remote-ip");
    s.usTimeout = static_cast<std::uint16_t>(Number(o.sTimeout, "--timeout", 65535));
    s.usHeartbeat = static_cast<std::uint16_t>(Number(o.sHeartbeat, "--heartbeat", 65535));
    return s;
}

tNetworkSettings NetworkSettingsFrom(const tSerialWriteOptions& o)
{
    tNetworkSettings s;
    s.ucMode = AddressModeCode(Choice(o.sMode, "--mode", {"static", "dhcp", "auto"}));
    s.ulIp = Address(o.sIp, "--ip");
    s.ulMask = Address(o.sMask, "--mask");
    s.ulGateway = Address(o.sGateway, "--gateway");
    return s;
}

tDnsSettings DnsSettingsFrom(const tSerialWriteOptions& o)
{
    // Equal flags mean both were given or neither was.
    if (o.bOn == o.bOff)
        Refuse("--on/--off", "give one of them");
    tDnsSettings s;
    s.ucFlag = o.bOn ? 1 : 0;
    s.ulServer = Address(o.sServer, "--server");
    // An explicit empty --domain passes here and is written as an empty domain.
    if (!o.bDomainGiven)
        Refuse("--domain", "missing");
    // The check runs on the UTF-8 text, before conversion to the code page.
    if (DomainStartsWithHttp(o.sDomain))
        Refuse("--domain", "DNS域名中不可包含：http://");
    s.domain = Utf8ToAnsi(o.sDomain);
    // The limit is counted after conversion, in the bytes the module stores rather than in UTF-8
    // bytes.
    if (s.domain.size() > kMaxDomainBytes)
        Refuse("--domain", std::to_string(s.domain.size()) + " bytes in the ANSI code page, at most " +
                               std::to_string(kMaxDomainBytes));
    return s;
}

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> CredentialsFrom(const tSerialWriteOptions& o)
{
    // Both sources given is refused before either is read, so stdin is not consumed by a command
    // that is then refused.
    if (!o.sPasswordFile.empty() && !o.sPassword.empty())
        Refuse("--password", "give --password or --password-file, not both");
    // The same sources as the TCP commands: the text, "-" for stdin (not echoed on a terminal) or
    // a file's first line, so the new password need not stand in the process list.
    const tSecretResult secret = o.sPasswordFile.empty() ? SecretFromOption(o.sPassword, "New module password: ")
                                                         : ReadSecretFile(o.sPasswordFile);
    // The refusal names whichever option the password came from.
    if (!secret.value)
        Refuse(o.sPasswordFile.empty() ? "--password" : "--password-file", secret.sError);
    // Counted in the bytes the module stores; a character the code page lacks would become '?'.
    if (const std::string problem = CredentialTextProblem(Required(o.sUser, "--user")); !problem.empty())
        Refuse("--user", problem);
    // The user name is checked first, and Required refuses an empty password after an empty file
    // line or stdin.
    if (const std::string problem = CredentialTextProblem(Required(*secret.value, "--password")); !problem.empty())
        Refuse("--password", problem);
    return {Utf8ToAnsi(o.sUser), Utf8ToAnsi(*secret.value)};
}

std::array<std::uint8_t, kSerialHeartbeatSize> HeartbeatFrom(const std::string& hex)
{
    // All whitespace is removed, so "0A 0B" and "0A0B" give the same bytes.
    std::string digits;
    for (const char c : hex)
        if (!std::isspace(static_cast<unsigned char>(c)))
            digits += c;
    // Example: "0A0B0" has 5 digits and is refused, as is anything longer than 120 digits or
    // containing a character that is not hex.
    if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 2 * kSerialHeartbeatSize ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Refuse("HEX", "1 to 60 bytes as pairs of hex digits");
    // Value-initialized, so the bytes after the given ones stay zero; "05 01 02" fills bytes 0 to
    // 2 and leaves 57 zeros.
    std::array<std::uint8_t, kSerialHeartbeatSize> heartbeat{};
    for (std::size_t i = 0; i < digits.size() / 2; ++i)
        heartbeat[i] = static_cast<std::uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
    return heartbeat;
}

std::uint8_t InfoItemFrom(const std::string& item)
{
    // The index is shifted to be 1-based, giving company 1 through mac 5, the item numbers that
    // InfoOutput switches on.
    return static_cast<std::uint8_t>(1 + Choice(item, "ITEM", {"company", "name", "version", "serial", "mac"}));
}

tOutput SerialOutput(const tSerialSettings& s)
{
    tOutput out;
    // The page's list lookup only decides whether the value is listed; the value shown is the rate
    // itself.
    AddListed(out, "baud", "波特率", IfListed(BaudRateItem(s.ulBaudRate).has_value(), s.ulBaudRate), s.ulBaudRate);
    AddListed(out, "dataBits", "数据位长", IfListed(DataBitsItem(s.ucDataBits).has_value(), s.ucDataBits),
              s.ucDataBits);
    AddListed(out, "parity", "奇偶校验", ItemText(kParityItems, ParityItem(s.ucParity)), s.ucParity);
    AddListed(out, "stopBits", "停止位", IfListed(StopBitsItem(s.ucStopBits).has_value(), s.ucStopBits), s.ucStopBits);
    AddListed(out, "flow", "硬件流控制", ItemText(kFlowItems, FlowItem(s.ucFlowControl)), s.ucFlowControl);
    return out;
}

tOutput PortOutput(const tPortSettings& s)
{
    tOutput out;
    AddListed(out, "mode", "端口模式", ItemText(kPortModeItems, PortModeItem(s.ucMode)), s.ucMode);
    // These values have no list to check and are shown as plain numbers or dotted addresses.
    out.insert(out.end(), {{"localPort", "本地端口", s.usLocalPort},
                           {"remotePort", "远程端口", s.usRemotePort},
                           {"remoteIp", "远程IP地址", DottedAddress(s.ulRemoteIp)},
                           {"timeout", "连接超时", s.usTimeout},
                           {"heartbeat", "心跳包间隔时间", s.usHeartbeat}});
    return out;
}

tOutput NetworkOutput(const tNetworkSettings& s)
{
    tOutput out;
    AddListed(out, "mode", "获取IP方式", ItemText(kAddressModeItems, AddressModeItem(s.ucMode)), s.ucMode);
    out.insert(out.end(), {{"ip", "IP地址", DottedAddress(s.ulIp)},
                           {"mask", "子网掩码", DottedAddress(s.ulMask)},
                           {"gateway", "网关", DottedAddress(s.ulGateway)}});
    return out;
}

tOutput DnsOutput(const tDnsSettings& s)
{
    // The domain bytes are converted from the code page to UTF-8 for display.
    return {{"dns", "启用DNS域名解析", s.ucFlag ? "on" : "off"},
            {"server", "DNS服务器", DottedAddress(s.ulServer)},
            {"domain", "域名解析", AnsiToUtf8(s.domain)}};
}

tOutput HeartbeatOutput(std::span<const std::uint8_t, kSerialHeartbeatSize> heartbeat)
{
    return {{"heartbeat", "心跳包", HexBytes(heartbeat)}};
}

tOutput StateOutput(std::uint8_t state)
{
    const auto text = ConnectionStateText(state);
    // An unknown state shows its number on the line. The "text" field has no label, so it appears
    // only in JSON, where it is empty for an unknown state.
    return {{"state", "连接状态", state, text ? *text : std::to_string(state)}, {"text", "", text ? *text : ""}};
}

void PrintOutput(const tOutput& output, bool json)
{
    if (json)
    {
        // ordered_json keeps the fields in the order the output lists them.
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const tOutputField& f : output)
            object[f.sKey] = f.value;
        // The replace handler swaps bytes that are not valid UTF-8 for U+FFFD instead of letting
        // dump throw.
        std::cout << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
        return;
    }
    for (const tOutputField& f : output)
    {
        // Fields with no label exist for JSON only.
        if (f.sLabel.empty())
            continue;
        // A shown override wins, strings print without quotes, and any other value prints as JSON
        // text, such as 9600 or true.
        const std::string value = f.sShown              ? *f.sShown
                                  : f.value.is_string() ? f.value.get<std::string>()
                                                        : f.value.dump();
        std::cout << f.sLabel << ": " << value << std::endl;
    }
}

} // namespace kx7l::cli
