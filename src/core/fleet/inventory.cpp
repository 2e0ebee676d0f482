/*
 * Turns an inventory TOML text into a tInventory, collecting every problem with its line instead
 * of stopping at the first. LoadInventoryFile checks the path and reads at most
 * kMaxInventoryBytes; ParseInventory refuses NUL bytes and hands the text to tParser. tParser
 * walks [search], [defaults] and [[module]], refuses credential-like keys, and tries each setting
 * on a factory record with ApplyFieldSetting before keeping it as text. Cross-module checks run
 * last, and the inventory is returned only when no problem was recorded. The free functions after
 * it merge defaults with a module's own settings, apply them to a record, and parse MAC addresses.
 */
#include "inventory.h"

#include "common/dotted_address.h"
#include "editors/field_setting.h"
#include "model/factory_parameters.h"
#include "model/parameter_texts.h"
#include "model/record_fields.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7l {
namespace {

// The line comes from the node's source region as toml++ records it.
int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// A key that names a secret: its value, whatever it is, must not be in a file people copy around.
bool LooksLikeCredential(std::string_view key)
{
    // Keys are compared in lower case, so "Password" and "PASSWORD" are caught alike.
    const std::string k = Lower(key);
    // These parts match anywhere in the key: "adminPassword" is refused.
    for (const char* part : {"password", "passwd", "secret", "token", "credential"})
        if (k.find(part) != std::string::npos)
            return true;
    // These match only as the whole key: "Login" is refused, while a longer key merely containing
    // "user" is not caught here.
    for (const char* whole : {"user", "username", "user_name", "login", "auth"})
        if (k == whole)
            return true;
    return false;
}

// "A.B.C" of numbers 0-255, one to three decimal digits each.
bool IsSegmentText(std::string_view text, std::size_t parts)
{
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            std::stoi(std::string(part)) > 255)
            return false;
        ++count;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return count == parts;
}

bool IsRangeText(std::string_view text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || !IsSegmentText(text.substr(0, slash), 4))
        return false;
    const std::string_view prefix = text.substr(slash + 1);
    if (prefix.empty() || prefix.size() > 2 ||
        !std::all_of(prefix.begin(), prefix.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    const int bits = std::stoi(std::string(prefix));
    // Only prefixes from 16 to 30 bits are accepted.
    return bits >= 16 && bits <= 30;
}

// Holds the problems in m_load and the inventory being built in m_inventory; Run fills both, so
// each instance serves a single text.
class tParser
{
public:
    tInventoryLoad Run(std::string_view text);

private:
    // Recording a problem does not stop the parse; later keys are still checked, so one load can
    // report many lines.
    void Problem(int line, std::string text) { m_load.problems.push_back({line, std::move(text)}); }
    // The value of a record field as --set takes it; nothing after a problem.
    std::optional<std::string> SettingValue(const std::string& field, const toml::node& node);
    // Record fields of `table` (nested tables join their keys with '.') into `out`.
    void Settings(const toml::table& table, const std::string& prefix, std::vector<tInventorySetting>& out);
    void Setting(const std::string& field, const toml::node& node, std::vector<tInventorySetting>& out);
    std::vector<std::string> Texts(const std::string& key, const toml::node& node, bool (*valid)(std::string_view),
                                   const char* what);
    void Search(const toml::table& table);
    void Module(const toml::table& table);
    void CheckModules();

    tInventoryLoad m_load;
    tInventory m_inventory;
};

std::optional<std::string> tParser::SettingValue(const std::string& field, const toml::node& node)
{
    // An integer becomes its decimal text and a string passes as is, matching what --set would
    // take.
    if (const auto* integer = node.as_integer())
        return std::to_string(integer->get());
    if (const auto* text = node.as_string())
        return text->get();
    // A boolean is accepted only for a field whose name ends in ".ucDNS_Flag", and becomes "1" or
    // "0".
    if (const auto* flag = node.as_boolean(); flag && field.ends_with(".ucDNS_Flag"))
        return flag->get() ? "1" : "0";
    // Any other value is named by its type; the last branch covers dates and times, the TOML types
    // not tested before it.
    const char* kind = node.is_array()            ? "a list"
                       : node.is_table()          ? "a table"
                       : node.is_floating_point() ? "a fraction"
                       : node.is_boolean()        ? "true or false"
                                                  : "a date or time";
    Problem(LineOf(node), field + ": expected a number or a text, not " + std::string(kind));
    return std::nullopt;
}

void tParser::Setting(const std::string& field, const toml::node& node, std::vector<tInventorySetting>& out)
{
    const auto& names = InventoryFieldNames();
    // Only the names InventoryFieldNames gives are accepted.
    if (std::find(names.begin(), names.end(), field) == names.end())
    {
        Problem(LineOf(node), "unknown field " + field + " (the fields are those of kx7l-cli write --set)");
        return;
    }
    const auto value = SettingValue(field, node);
    if (!value)
        return;
    // The value is tried on a copy of the factory record only to see whether ApplyFieldSetting
    // accepts it; the trial record is thrown away and the value is applied to each module's own
    // record later.
    tConfigParameters trial = g_sParametersFactory;
    if (const tResult set = ApplyFieldSetting(trial, field, *value); !set)
    {
        Problem(LineOf(node), field + " = " + *value + ": " + set.sDetail);
        return;
    }
    const int line = LineOf(node);
    // The field is looked for in the same list it is added to, so a repeat within [defaults] or
    // within one module is caught, while a module overriding a default is not a repeat.
    if (const auto twice = std::find_if(out.begin(), out.end(), [&](const auto& s) { return s.sField == field; });
        twice != out.end())
    {
        // Keys come in name order, not file order: the later line is the one said twice.
        Problem(std::max(line, twice->iLine),
                field + " is given twice (first on line " + std::to_string(std::min(line, twice->iLine)) + ")");
        return;
    }
    // The value is kept as text, with its line for later problems.
    out.push_back({field, *value, line});
}

void tParser::Settings(const toml::table& table, const std::string& prefix, std::vector<tInventorySetting>& out)
{
    for (const auto& [key, node] : table)
    {
        const std::string name = prefix + std::string(key.str());
        // The bare key is tested before any nesting, so a table whose name looks like a credential
        // is refused whole, its contents unread.
        if (LooksLikeCredential(key.str()))
        {
            Problem(LineOf(node), name + ": credentials do not belong in an inventory file; give them with "
                                         "--password-file, --password - (stdin) or the settings");
            continue;
        }
        // A nested table prefixes its keys with its own name and a dot: key "y" inside table "x"
        // becomes field "x.y".
        if (const auto* nested = node.as_table())
            Settings(*nested, name + ".", out);
        else
            Setting(name, node, out);
    }
}

std::vector<std::string> tParser::Texts(const std::string& key, const toml::node& node, bool (*valid)(std::string_view),
                                        const char* what)
{
    std::vector<std::string> texts;
    // A value that is not a list gives one problem and an empty result; inside a list, each bad
    // item is skipped with a problem on its own line.
    const auto* array = node.as_array();
    if (!array)
    {
        Problem(LineOf(node), key + ": expected a list of " + what + " texts, such as [\"" +
                                  (std::string_view(what).starts_with("segment") ? "192.168.1" : "192.168.0.0/22") +
                                  "\"]");
        return texts;
    }
    for (const toml::node& item : *array)
    {
        const auto* text = item.as_string();
        if (!text || !valid(text->get()))
        {
            Problem(LineOf(item), key + ": expected " + what + " texts");
            continue;
        }
        texts.push_back(text->get());
    }
    return texts;
}

void tParser::Search(const toml::table& table)
{
    for (const auto& [key, node] : table)
    {
        // A segment has three parts, a range four parts plus a prefix; both checks come from the
        // helpers above.
        if (key == "segments")
            m_inventory.segments = Texts(
                "segments", node, [](std::string_view t) { return IsSegmentText(t, 3); }, "segment A.B.C");
        else if (key == "ranges")
            m_inventory.ranges = Texts("ranges", node, IsRangeText, "block A.B.C.D/NN (NN 16 to 30)");
        else
            Problem(LineOf(node), "unknown key " + std::string(key.str()) + " in [search] (segments, ranges)");
    }
}

void tParser::Module(const toml::table& table)
{
    tInventoryModule module;
    // The module's line starts as the table's, and is moved to the mac key's line when that key
    // appears, so later problems point at the MAC.
    module.iLine = LineOf(table);
    bool hasMac = false;
    std::vector<const toml::node*> keep;
    for (const auto& [key, node] : table)
    {
        if (key == "mac")
        {
            const auto* text = node.as_string();
            // A mac that is not a string or does not parse gives one problem and leaves module.mac
            // all zero.
            const auto mac = text ? ParseMacAddress(text->get()) : std::nullopt;
            if (!mac)
                Problem(LineOf(node), "mac: expected a MAC address AA-BB-CC-DD-EE-FF");
            else
                module.mac = *mac;
            // The flag is set even for a bad mac, so the module does not get a second problem for
            // lacking one.
            hasMac = true;
            module.iLine = LineOf(node);
        }
        else if (key == "segments")
            module.segments = Texts(
                "segments", node, [](std::string_view t) { return IsSegmentText(t, 3); }, "segment A.B.C");
        else if (key == "udp")
        {
            if (const auto* flag = node.as_boolean())
                module.bUdp = flag->get();
            else
                Problem(LineOf(node), "udp: expected true or false");
        }
        else if (key == "adapter")
        {
            const auto* text = node.as_string();
            // An adapter name must be 1 to 64 characters with no '/' or NUL; the two-character
            // string is built with its length so the NUL is part of the set searched.
            if (!text || text->get().empty() || text->get().size() > 64 ||
                text->get().find_first_of(std::string("/\0", 2)) != std::string::npos)
                Problem(LineOf(node), "adapter: expected the name of a network adapter, such as \"eth1\"");
            else
                module.sAdapter = text->get();
        }
        else if (key == "keep")
        {
            const auto& names = InventoryFieldNames();
            // Any string passes the list check; each name is then checked against the settable
            // fields and reported on the list's line.
            for (const std::string& field : Texts(
                     "keep", node, [](std::string_view) { return true; }, "field name"))
                if (std::find(names.begin(), names.end(), field) == names.end())
                    Problem(LineOf(node), "keep: unknown field " + field);
                else
                    module.keep.push_back(field);
        }
        else if (LooksLikeCredential(key.str()))
            Problem(LineOf(node), std::string(key.str()) + ": credentials do not belong in an inventory file; give "
                                                           "them with --password-file, --password - (stdin) or the "
                                                           "settings");
        else if (const auto* nested = node.as_table())
            Settings(*nested, std::string(key.str()) + ".", module.settings);
        else
            Setting(std::string(key.str()), node, module.settings);
    }
    // A module with no mac key is still kept, so later checks run over every module.
    if (!hasMac)
        Problem(module.iLine, "a [[module]] without mac: every module is named by its MAC address");
    // An adapter may only be given together with udp = true.
    if (!module.sAdapter.empty() && !module.bUdp)
        Problem(module.iLine, "adapter: only a module found by UDP (udp = true) leaves by an adapter");
    // A module is kept even with problems; Run drops the whole inventory when any problem exists.
    m_inventory.modules.push_back(std::move(module));
}

void tParser::CheckModules()
{
    // These maps remember the first line of each MAC and of each wanted static address.
    std::map<tMacAddress, int> macLines;
    std::map<std::uint32_t, int> addressLines;
    for (const tInventoryModule& module : m_inventory.modules)
    {
        // An all-zero MAC, left by a missing or bad mac, is not checked for repeats.
        if (module.mac != tMacAddress{})
        {
            const auto [at, fresh] = macLines.emplace(module.mac, module.iLine);
            if (!fresh)
                Problem(module.iLine, "this MAC is listed twice (first on line " + std::to_string(at->second) + ")");
        }
        // The merged settings are used, so a ulStaticIP given in [defaults] and not overridden
        // counts for every module that takes it, and two such modules are reported.
        const auto settings = SettingsFor(m_inventory, module);
        const auto address = WantedStaticAddress(settings);
        if (!address)
            continue;
        const auto [at, fresh] = addressLines.emplace(*address, module.iLine);
        if (!fresh)
            Problem(module.iLine, "ulStaticIP " + DottedAddress(*address) +
                                      " is wanted by two modules (the other on line " + std::to_string(at->second) +
                                      ")");
    }
}

tInventoryLoad tParser::Run(std::string_view text)
{
    toml::table root;
    try
    {
        // A parse failure yields exactly one problem and returns with no inventory.
        root = toml::parse(text);
    }
    catch (const toml::parse_error& e)
    {
        std::string message(e.description());
        const int line = static_cast<int>(e.source().begin.line);
        // The form the --set names have is not a bare TOML key.
        std::size_t start = 0;
        for (int n = 1; n < line && start != std::string_view::npos; ++n)
            start = text.find('\n', start) == std::string_view::npos ? text.npos : text.find('\n', start) + 1;
        const std::string_view lineText =
            start == std::string_view::npos ? std::string_view{} : text.substr(start, text.find('\n', start) - start);
        // The hint is added when the line has brackets and '=' but no quotes, as in an unquoted
        // sPort[0].ulBaudRate = 115200.
        if (lineText.find('[') != std::string_view::npos && lineText.find('=') != std::string_view::npos &&
            lineText.find('"') == std::string_view::npos)
            message += " (a key with brackets is quoted: \"sPort[0].ulBaudRate\" = 115200)";
        Problem(line, message + " (column " + std::to_string(e.source().begin.column) + ")");
        return m_load;
    }
    for (const auto& [key, node] : root)
    {
        // A top-level key is accepted only with the right type; "module" given as a plain table,
        // for instance, falls through to the unknown-key problem.
        if (key == "defaults" && node.is_table())
            Settings(*node.as_table(), "", m_inventory.defaults);
        else if (key == "search" && node.is_table())
            Search(*node.as_table());
        else if (key == "module" && node.is_array_of_tables())
            for (const toml::node& item : *node.as_array())
                Module(*item.as_table());
        else if (LooksLikeCredential(key.str()))
            Problem(LineOf(node), std::string(key.str()) + ": credentials do not belong in an inventory file; give "
                                                           "them with --password-file, --password - (stdin) or the "
                                                           "settings");
        else
            Problem(LineOf(node), "unknown key " + std::string(key.str()) +
                                      ": the file holds [search], [defaults] and [[module]] entries");
    }
    // Keeping a field and setting it in the same module contradict each other, so the pair is
    // reported on the module's line.
    for (const tInventoryModule& module : m_inventory.modules)
        for (const std::string& field : module.keep)
            if (std::any_of(module.settings.begin(), module.settings.end(),
                            [&](const auto& s) { return s.sField == field; }))
                Problem(module.iLine, "keep: " + field + " is also set for this module");
    CheckModules();
    std::stable_sort(m_load.problems.begin(), m_load.problems.end(),
                     [](const auto& a, const auto& b) { return a.iLine < b.iLine; });
    // The inventory is handed over only when the load recorded no problem.
    if (m_load.problems.empty())
        m_load.inventory = std::move(m_inventory);
    return m_load;
}

// The line (1-based) of byte `at` of `text`.
int LineAt(std::string_view text, std::size_t at)
{
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

} // namespace

tInventoryLoad ParseInventory(std::string_view text)
{
    // A NUL byte is binary junk, never TOML; say where it is before the parser says anything less clear.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return {std::nullopt, {{LineAt(text, nul), "a NUL byte: this is not a text file"}}};
    // A fresh parser is made for each text, so no problems carry over between loads.
    return tParser().Run(text);
}

tInventoryLoad LoadInventoryFile(const std::string& path)
{
    auto fail = [&](const std::string& why) { return tInventoryLoad{std::nullopt, {{0, path + ": " + why}}}; };
    struct stat info
    {
    };
    // Looked at before it is opened: a FIFO would hold the open, a device might never end.
    if (::stat(path.c_str(), &info) != 0)
        return fail(std::strerror(errno));
    // Anything other than a regular file is refused before it is opened, with a message naming
    // folders and FIFOs.
    if (!S_ISREG(info.st_mode))
        return fail(S_ISDIR(info.st_mode)    ? "is a folder, not an inventory file"
                    : S_ISFIFO(info.st_mode) ? "is a FIFO, not an inventory file"
                                             : "is not a regular file");
    // An oversized file is refused by its reported size before any byte is read.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxInventoryBytes)
        return fail(std::to_string(info.st_size) + " bytes; an inventory file holds at most " +
                    std::to_string(kMaxInventoryBytes));
    // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since stat;
    // O_CLOEXEC keeps the descriptor from passing to child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(std::strerror(errno));
    std::string text;
    // The opened descriptor is checked again, since the path may name another file than the one
    // stat saw.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return fail("is not a regular file");
    }
    char buffer[65536];
    for (;;)
    {
        // A read interrupted by a signal is retried; any other error closes the file and fails
        // with its text.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return fail(why);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The limit is checked again while reading, as the file may have grown after stat.
        if (text.size() > kMaxInventoryBytes)
        {
            ::close(fd);
            return fail("more than " + std::to_string(kMaxInventoryBytes) + " bytes");
        }
    }
    ::close(fd);
    return ParseInventory(text);
}

std::string InventoryProblemText(const tInventoryProblem& problem)
{
    // A line of 0 or less means the problem is about the file as a whole, so no line is named.
    return problem.iLine > 0 ? "line " + std::to_string(problem.iLine) + ": " + problem.sText : problem.sText;
}

// Defaults come first, each dropped when the module sets the same field itself or keeps it; the
// module's own settings follow. Example: defaults {ulSubnetMask, ulGatewayIP}, keep {ulGatewayIP}
// and own {ulStaticIP} give [ulSubnetMask, ulStaticIP].
std::vector<tInventorySetting> SettingsFor(const tInventory& inventory, const tInventoryModule& module)
{
    std::vector<tInventorySetting> settings;
    for (const tInventorySetting& s : inventory.defaults)
    {
        const bool own = std::any_of(module.settings.begin(), module.settings.end(),
                                     [&](const auto& m) { return m.sField == s.sField; });
        const bool kept = std::find(module.keep.begin(), module.keep.end(), s.sField) != module.keep.end();
        if (!own && !kept)
            settings.push_back(s);
    }
    settings.insert(settings.end(), module.settings.begin(), module.settings.end());
    return settings;
}

// Settings are applied in order, so a later one for the same field wins; the first failure stops
// the loop and returns "field: detail", and success returns an empty text.
std::string ApplyInventorySettings(tConfigParameters& record, const std::vector<tInventorySetting>& settings)
{
    for (const tInventorySetting& s : settings)
        if (const tResult set = ApplyFieldSetting(record, s.sField, s.sValue); !set)
            return s.sField + ": " + set.sDetail;
    return "";
}

std::optional<std::uint32_t> WantedStaticAddress(const std::vector<tInventorySetting>& settings)
{
    // Only ulStaticIP and ucFlags are applied, on a factory record forced to STATIC_IP. An address
    // results only when ulStaticIP is named and no ucFlags setting leaves another mode.
    tConfigParameters record = g_sParametersFactory;
    record.ucFlags = STATIC_IP;
    bool named = false;
    for (const tInventorySetting& s : settings)
    {
        named = named || s.sField == "ulStaticIP";
        if (s.sField == "ulStaticIP" || s.sField == "ucFlags")
            ApplyFieldSetting(record, s.sField, s.sValue);
    }
    if (!named || record.ucFlags != STATIC_IP)
        return std::nullopt;
    return record.ulStaticIP.Get();
}

std::optional<tMacAddress> ParseMacAddress(std::string_view text)
{
    // Exactly 17 characters are needed: six two-digit hex pairs and five separators.
    if (text.size() != 17)
        return std::nullopt;
    // The separator is taken from the third character and must repeat at each gap, so mixed forms
    // such as "AA-BB:CC-DD-EE-FF" are refused.
    const char separator = text[2];
    if (separator != '-' && separator != ':')
        return std::nullopt;
    tMacAddress mac{};
    for (std::size_t i = 0; i < mac.size(); ++i)
    {
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != separator)
            return std::nullopt;
        unsigned value = 0;
        for (const char c : text.substr(at, 2))
        {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            // OR-ing with 0x20 lowercases a letter, so "0A" and "0a" both give 10.
            value = value * 16 + static_cast<unsigned>(
                                     std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

const std::vector<std::string>& InventoryFieldNames()
{
    // The list is built once, on first use, from SettableFields in its own order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> ordered;
        for (const tRecordField* field : SettableFields())
            ordered.push_back(field->sName);
        return ordered;
    }();
    return names;
}

bool SameSetting(const tConfigParameters& a, const tConfigParameters& b, const std::string& field)
{
    // A field name the record table does not know counts as the same.
    const tRecordField* f = FindRecordField(field);
    if (!f)
        return true;
    if (f->eKind == tFieldKind::Text)
        return RecordFieldText(a, *f) == RecordFieldText(b, *f);
    return SameField(a, b, *f);
}

} // namespace kx7l
