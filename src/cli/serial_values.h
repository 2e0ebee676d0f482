#pragma once
// The values of kx7l-cli serial: its arguments checked and turned into command payloads (a bad
// one is refused with "参数错误！" and which argument it was), and the decoded replies as lines or
// JSON, with the names the command pages show.
#include "serial/serial_commands.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx7l::cli {

// A refused argument: what() names it.
class tBadArgument : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct tSerialWriteOptions
{
    std::string sBaud, sDataBits, sParity, sStopBits, sFlow;
    std::string sMode, sLocalPort, sRemotePort, sRemoteIp, sTimeout, sHeartbeat;
    std::string sIp, sMask, sGateway;
    bool bOn = false, bOff = false;
    std::string sServer, sDomain;
    bool bDomainGiven = false;
    std::string sUser, sPassword, sPasswordFile;
    std::string sHex;
    std::string sItem;
};

// Each throws tBadArgument for an argument that is missing or does not pass.
tSerialSettings SerialSettingsFrom(const tSerialWriteOptions& o);
tPortSettings PortSettingsFrom(const tSerialWriteOptions& o);
tNetworkSettings NetworkSettingsFrom(const tSerialWriteOptions& o);
tDnsSettings DnsSettingsFrom(const tSerialWriteOptions& o);
// The user name and password as ANSI bytes; the password from --password, "-" (stdin) or --password-file.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> CredentialsFrom(const tSerialWriteOptions& o);
std::array<std::uint8_t, kSerialHeartbeatSize> HeartbeatFrom(const std::string& hex);
std::uint8_t InfoItemFrom(const std::string& item);

// A decoded reply: ordered fields, printed as "label: value" lines or as a JSON object.
struct tOutputField
{
    std::string sKey;   // the JSON key
    std::string sLabel; // the page's label
    nlohmann::ordered_json value;
    std::optional<std::string> sShown = {}; // what a line shows instead of the value
};
using tOutput = std::vector<tOutputField>;

tOutput SerialOutput(const tSerialSettings& s);
tOutput PortOutput(const tPortSettings& s);
tOutput NetworkOutput(const tNetworkSettings& s);
tOutput DnsOutput(const tDnsSettings& s);
tOutput HeartbeatOutput(std::span<const std::uint8_t, kSerialHeartbeatSize> heartbeat);
tOutput StateOutput(std::uint8_t state);

void PrintOutput(const tOutput& output, bool json);

} // namespace kx7l::cli
