#pragma once
// The inventory file: the settings a fleet of modules should hold, written by people in TOML.
//
//   [search]                      # where the modules are looked for (optional)
//   segments = ["192.168.1"]      # /24 segments, A.B.C
//   ranges = ["192.168.0.0/22"]   # address blocks, /16 to /30
//
//   [defaults]                    # every listed module, unless it says otherwise
//   "sPort[0].ulBaudRate" = 115200
//   ucModName = "Line A"
//
//   [[module]]
//   mac = "02-4B-37-4C-00-0A"     # which module (AA-BB-CC-DD-EE-FF or AA:BB:CC:DD:EE:FF)
//   ulStaticIP = "192.168.1.10"   # its own settings, over the defaults
//   segments = ["192.168.1"]      # optional: where else to look for it
//   keep = ["ucModName"]          # optional: fields the defaults leave alone on this module
//   udp = true                    # optional: found by UDP broadcast and written by UDP packets
//   adapter = "eth1"              # optional, with udp: the network adapter the broadcasts leave by
//
// Field names and values are those of `kx7l-cli write --set` and go through the same rules
// (editors/field_setting.h): numbers as TOML integers or texts, addresses and names as texts. A
// key with brackets must be quoted ("sPort[0].ulBaudRate"), or written as a table key
// ("sPort[0]".ulBaudRate). Credentials never stand in the file: a key that looks like one is
// refused, whatever its value, and the module credentials come from where the CLI always takes
// them. Everything wrong with a file is found before anything is sent, each with its line.
#include "model/config_parameters.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

using tMacAddress = std::array<std::uint8_t, 6>;

// The longest inventory file read: a thousand modules take a few hundred kilobytes.
inline constexpr std::size_t kMaxInventoryBytes = 4 * 1024 * 1024;

struct tInventorySetting
{
    std::string sField; // as --set names it
    std::string sValue; // as --set takes it
    int iLine = 0;
};

struct tInventoryModule
{
    tMacAddress mac{};
    int iLine = 0;
    std::vector<tInventorySetting> settings; // its own, over the defaults
    std::vector<std::string> keep;           // fields the defaults do not touch on this module
    std::vector<std::string> segments;       // A.B.C
    bool bUdp = false;                       // found by UDP broadcast, written by UDP packets
    std::string sAdapter;                    // with bUdp: the adapter the broadcasts leave by
};

struct tInventory
{
    std::vector<tInventorySetting> defaults;
    std::vector<tInventoryModule> modules;
    std::vector<std::string> segments; // [search]
    std::vector<std::string> ranges;   // [search], A.B.C.D/NN
};

struct tInventoryProblem
{
    int iLine = 0; // 0: the file as a whole
    std::string sText;
};

struct tInventoryLoad
{
    std::optional<tInventory> inventory; // only when there is no problem
    std::vector<tInventoryProblem> problems;
};

// The inventory in `text`; `inventory` is set only when the text has no problem at all.
tInventoryLoad ParseInventory(std::string_view text);

// The same for a file: only a regular file of at most kMaxInventoryBytes is read.
tInventoryLoad LoadInventoryFile(const std::string& path);

// "line 12: ...", or the text alone for the whole file.
std::string InventoryProblemText(const tInventoryProblem& problem);

// The settings in force for `module`: the defaults it does not keep, then its own.
std::vector<tInventorySetting> SettingsFor(const tInventory& inventory, const tInventoryModule& module);

// What `record` becomes with `settings`; "" or the first refusal ("FIELD: why").
std::string ApplyInventorySettings(tConfigParameters& record, const std::vector<tInventorySetting>& settings);

// The static IP the settings ask for, when they name one and do not put the module in a mode other
// than STATIC_IP (in DHCP or automatic mode the address is not the module's own choice).
std::optional<std::uint32_t> WantedStaticAddress(const std::vector<tInventorySetting>& settings);

// "AA-BB-CC-DD-EE-FF" or "AA:BB:CC:DD:EE:FF", either case.
std::optional<tMacAddress> ParseMacAddress(std::string_view text);

// Every field name an inventory takes (the --set names, both ports spelled out), in record order.
const std::vector<std::string>& InventoryFieldNames();

// Whether `a` and `b` hold the same setting of `field`: texts are compared as shown (what follows
// the terminating NUL does not count), everything else byte for byte.
bool SameSetting(const tConfigParameters& a, const tConfigParameters& b, const std::string& field);

} // namespace kx7l
