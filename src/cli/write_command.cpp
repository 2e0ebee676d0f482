// `write`: changes the fields named by --set on many modules: by address over TCP, one transaction
// each, or on the modules a UDP search finds, by broadcast packets. Each module keeps the rest of
// its own record: it is read (TCP) or taken from its search reply (UDP), changed and written back.
// --from-first instead sends the first module's record, changed, to all of them, as the desktop
// editor does.
#include "commands.h"
#include "common/dotted_address.h"
#include "exit_status.h"

#include "address_args.h"
#include "address_list.h"
#include "console_dialogs.h"
#include "param_file_options.h"
#include "tcp_options.h"
#include "udp_session.h"

#include "common/dialog_seam.h"
#include "editors/field_setting.h"
#include "model/factory_parameters.h"
#include "model/parameter_texts.h"
#include "tcp/parameter_write.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_write.h"
#include "tcp/tcp_write_jobs.h"
#include "tcp/write_verify.h"
#include "udp/codec.h"
#include "udp/udp_write.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kx7l::cli {
namespace {

using tMac = std::array<std::uint8_t, 6>;

struct tWriteOptions
{
    std::vector<std::string> ips;
    std::string sIpFile;
    int iJobs = 1;
    bool bUdp = false;
    std::vector<std::string> macs;
    int iScope = kWriteScopeAll;
    bool bSaveFactory = false;
    bool bAutoIncrement = false;
    bool bFromFirst = false;
    std::string sFromFile; // the record of this parameter file goes to every module
    bool bVerify = false;  // TCP: read each written module back and compare
    bool bTiming = false;
    std::vector<std::string> settings; // FIELD=VALUE
    tTcpOptions tcp;
    tUdpEndpointOptions udp;
};

// Six hex pairs joined by '-' (as the module lists print them) or ':'; either case.
std::optional<tMac> ParseMac(const std::string& text)
{
    if (text.size() != 17)
        return std::nullopt;
    const char separator = text[2];
    if (separator != '-' && separator != ':')
        return std::nullopt;
    tMac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i)
    {
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != separator)
            return std::nullopt;
        unsigned value = 0;
        for (const char c : text.substr(at, 2))
        {
            const int digit = std::isxdigit(static_cast<unsigned char>(c)) == 0 ? -1
                              : c <= '9'                                        ? c - '0'
                                                                                : (c | 0x20) - 'a' + 10;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

// Applies every --set to `record`; 0, or 2 after saying which setting was refused and why.
int ApplySettings(tConfigParameters& record, const std::vector<std::string>& settings)
{
    for (const std::string& setting : settings)
    {
        const std::size_t equals = setting.find('=');
        const tResult set = ApplyFieldSetting(record, setting.substr(0, equals), setting.substr(equals + 1));
        if (!set)
        {
            std::cerr << "kx7l-cli: --set " << setting << ": " << set.sDetail << std::endl;
            return 2;
        }
    }
    BalanceRecordCrc(record);
    return 0;
}

bool SetsStaticIp(const std::vector<std::string>& settings)
{
    return std::ranges::any_of(settings, [](const std::string& s) { return s.substr(0, s.find('=')) == "ulStaticIP"; });
}

// What is refused before anything is sent (exit 2), else 0. `changes` becomes a record holding the
// --set values (the factory record otherwise): the start address of --auto-increment when every
// module keeps its own record.
int CheckWriteRequest(const tWriteOptions& o, tConfigParameters& changes)
{
    if (o.settings.empty() && !o.bFromFirst && o.sFromFile.empty())
    {
        std::cerr << "kx7l-cli: write: nothing to change: give --set FIELD=VALUE (or --from-first to copy the "
                     "first module's record to the others)"
                  << std::endl;
        return 2;
    }
    changes = g_sParametersFactory;
    if (!o.sFromFile.empty())
    {
        // The file's record, changed by the settings, is what every module gets.
        if (const int refused = LoadRecordFile(o.sFromFile, changes))
            return refused;
        std::cerr << "kx7l-cli: --from: every module gets the record of " << o.sFromFile
                  << " (changed by --set), its name, addresses and credentials included" << std::endl;
    }
    if (const int bad = ApplySettings(changes, o.settings))
        return bad;
    if (o.bAutoIncrement && !o.bFromFirst && o.sFromFile.empty() && !SetsStaticIp(o.settings))
    {
        std::cerr << "kx7l-cli: write: --auto-increment counts up from --set ulStaticIP=A.B.C.D; give it (or "
                     "--from-first to count up from the first module's address)"
                  << std::endl;
        return 2;
    }
    return 0;
}

// --from-first says on stderr what it does, naming the module whose record goes everywhere.
void SayFromFirst(const std::string& source)
{
    std::cerr << "kx7l-cli: --from-first: every module gets the record of " << source
              << " (changed by --set), its name, addresses and credentials included" << std::endl;
}

int RunTcpWrite(tWriteOptions& o)
{
    tConfigParameters record{};
    if (const int refused = CheckWriteRequest(o, record))
        return refused;
    if (!CollectAddresses(o.ips, o.sIpFile))
        return 2;
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tPlainTcpPage page;
    SetUpPage(page, o.tcp);
    const tTcpCommand readRequest = MakePlainCommand(CMD_READ_PARAMETERS, o.tcp.sUser, o.tcp.sPassword);

    tTcpWriteOptions options;
    options.ucScope = static_cast<std::uint8_t>(o.iScope);
    options.ucSaveFactory = o.bSaveFactory ? kSaveFactoryYes : kSaveFactoryNo;
    options.bAutoIncrement = o.bAutoIncrement;
    options.sUserName = o.tcp.sUser;
    options.sPassword = o.tcp.sPassword;
    std::map<std::size_t, tModuleInfo> readBefore;
    if (!o.sFromFile.empty())
    {
        // `record` is the file's, changed by the settings.
    }
    else if (o.bFromFirst)
    {
        // The record to write is the first module's own, changed by the settings.
        tTcpReply reply{};
        if (const tTcpResult result = TcpTransact(page, "", o.ips.front(), readRequest, &reply); !result)
        {
            std::cerr << ExchangeFailureLine(o.ips.front(), o.tcp.iPort, result)
                      << "; the record to send is this module's, so nothing was written" << std::endl;
            return 1;
        }
        SayFromFirst(o.ips.front());
        record = reply.sParameters;
        ApplySettings(record, o.settings); // checked above
    }
    else
    {
        // Each module's own record, read just before it is written (and kept for the journal).
        options.before = [&readBefore](std::size_t row) -> std::optional<tModuleInfo> {
            const auto it = readBefore.find(row);
            return it == readBefore.end() ? std::nullopt : std::optional<tModuleInfo>(it->second);
        };
        options.ownRecord = [&](std::size_t row) -> std::optional<tConfigParameters> {
            tTcpReply reply{};
            if (const tTcpResult result = TcpTransact(page, "", o.ips[row], readRequest, &reply); !result)
            {
                std::cerr << ExchangeFailureLine(o.ips[row], o.tcp.iPort, result)
                          << "; its record could not be read, so nothing was written to it" << std::endl;
                return std::nullopt;
            }
            readBefore[row] = ModuleInfoFromReply(reply);
            tConfigParameters own = reply.sParameters;
            ApplySettings(own, o.settings); // checked above
            return own;
        };
    }

    std::vector<tTcpWriteRow> rows;
    for (const std::string& ip : o.ips)
        rows.push_back({ip, {}, true});
    // Modules written side by side report in any order; the read-back goes in list order.
    std::map<std::size_t, tWrittenModule> writtenByRow;
    options.onWritten = [&](std::size_t row, const tConfigParameters& sent) { writtenByRow[row] = {o.ips[row], sent}; };
    options.onFailed = [&](std::size_t row, const tTcpResult& why) {
        std::cerr << ExchangeFailureLine(o.ips[row], o.tcp.iPort, why) << std::endl;
    };
    const tTcpWriteCounts counts = TcpWriteRowsInJobs(page, record, rows, options, o.iJobs);
    std::vector<tWrittenModule> written;
    for (auto& [row, module] : writtenByRow)
        written.push_back(std::move(module));
    ShowSystemInfo(TcpWriteDoneMessage(counts));
    bool differs = false;
    if (o.bVerify)
    {
        // One result line per written module on stdout, as soon as it is read back.
        VerifyWrittenModules(
            page, written, o.iScope, o.tcp.sUser, o.tcp.sPassword, [&](std::size_t i, const tVerifyResult& result) {
                differs = differs || !result.bRead || !result.differs.empty();
                std::cout << written[i].sAddress << "  " << VerifyResultText(result) << std::endl;
                if (!result.bRead)
                    std::cerr << ExchangeFailureLine(written[i].sAddress, o.tcp.iPort, result.readFailure) << std::endl;
            });
    }
    return counts.uiFailures > 0 || differs ? 1 : 0;
}

// One line on stderr for every module a packet went to. Nothing comes back from a UDP write, so
// the line says what was sent, not that the module took it.
void ReportPacket(std::span<const std::uint8_t> packet, bool sent, const std::vector<tModuleInfo>& modules,
                  const std::vector<tUdpWriteRow>& rows)
{
    tUdpModuleRequest request;
    if (UdpDecodeModuleRequest(packet, request) != UDP_OK)
        return;
    const std::string outcome = sent ? "sent" : "NOT sent";
    for (std::size_t i = 0; i < modules.size(); ++i)
    {
        const tModuleInfo& module = modules[i];
        if (!rows[i].bSelected || !UdpRequestIsFor(request, std::span<const std::uint8_t, 6>(module.ucMAC)))
            continue;
        std::cerr << MacText(module.ucMAC) << "  " << DottedAddress(module.sParameters.ulStaticIP.Get()) << "  "
                  << (request.ucMode == UDP_MODE_ALL
                          ? "packet for all modules " + outcome
                          : "packet " + outcome + ", static IP " + DottedAddress(request.sRecord.ulStaticIP.Get()))
                  << std::endl;
        if (request.ucMode != UDP_MODE_ALL)
            return; // a module listed twice still got only this one packet
    }
}

int RunUdpWrite(tWriteOptions& o)
{
    tConfigParameters record{};
    if (const int refused = CheckWriteRequest(o, record))
        return refused;
    tConsoleDialogs console(/*resultsToStdout=*/false);
    std::vector<tMac> wanted;
    for (const std::string& text : o.macs)
        wanted.push_back(*ParseMac(text)); // the option's check let only good ones through

    tCliUdpSession session(o.udp);
    if (!session.Start())
        return 1;
    tConsoleUdpPage page;
    if (!session.Search(page) || page.modules.empty())
    {
        session.Finish(); // nobody found: the search has shown its hint
        return 1;
    }

    // The rows are the found modules in found order; the selection is every row, or the rows
    // whose MAC was asked for. Every MAC asked for must have answered before anything is sent.
    auto macOf = [](const tModuleInfo& module) {
        tMac mac{};
        std::copy(std::begin(module.ucMAC), std::end(module.ucMAC), mac.begin());
        return mac;
    };
    std::vector<tUdpWriteRow> rows;
    for (const tModuleInfo& module : page.modules)
        rows.push_back({macOf(module), wanted.empty() || std::ranges::find(wanted, macOf(module)) != wanted.end()});
    bool missing = false;
    for (const tMac& mac : wanted)
    {
        if (std::ranges::find(rows, mac, &tUdpWriteRow::mac) != rows.end())
            continue;
        std::cerr << "kx7l-cli: no module with MAC " << MacText(mac) << " answered the search" << std::endl;
        missing = true;
    }
    if (missing)
    {
        session.Finish();
        return 1;
    }

    tUdpWriteOptions options;
    // Each module's search reply: what it held before, for the journal.
    options.before = [&page](std::size_t row) { return std::optional<tModuleInfo>(page.modules[row]); };
    if (!o.sFromFile.empty())
    {
        // `record` is the file's, changed by the settings.
    }
    else if (o.bFromFirst)
    {
        // The record to write is the one of the first module found, or of the first MAC asked for.
        const auto source = wanted.empty() ? rows.begin() : std::ranges::find(rows, wanted.front(), &tUdpWriteRow::mac);
        const tModuleInfo& first = page.modules[static_cast<std::size_t>(source - rows.begin())];
        SayFromFirst(MacText(first.ucMAC) + " (" + DottedAddress(first.sParameters.ulStaticIP.Get()) + ")");
        record = first.sParameters;
        ApplySettings(record, o.settings); // checked above
    }
    else
    {
        // Each module's own record as its search reply brought it: one packet per module.
        options.ownRecord = [&](std::size_t row) -> std::optional<tConfigParameters> {
            tConfigParameters own = page.modules[row].sParameters;
            ApplySettings(own, o.settings); // checked above
            return own;
        };
    }
    options.iScope = o.iScope;
    options.iSaveFactory = o.bSaveFactory ? kSaveFactoryYes : kSaveFactoryNo;
    options.bAutoIncrement = o.bAutoIncrement;
    unsigned packets = 0;
    unsigned failures = 0;
    const auto started = std::chrono::steady_clock::now();
    const unsigned written = UdpWriteSelectedRows(
        [&](std::span<const std::uint8_t> packet) {
            const bool sent = session.Listener().Send(packet);
            ++packets;
            failures += !sent;
            ReportPacket(packet, sent, page.modules, rows);
        },
        record, rows, options);
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    session.Finish();
    ShowSystemInfo("已修改 " + std::to_string(written) + "个模块");
    if (o.bTiming)
        std::cerr << "write: " << packets << (packets == 1 ? " packet" : " packets") << " for " << written
                  << " modules sent in " << took.count() << " ms after the search" << std::endl;
    return failures > 0 ? 1 : 0;
}

} // namespace

void AddWriteCommand(CLI::App& app)
{
    auto o = std::make_shared<tWriteOptions>();
    auto* cmd = app.add_subcommand(
        "write", "Change the fields given by --set on every module given over TCP (port 22225), or on the modules "
                 "a UDP search finds (--udp): each module's own record is read, changed and written back; "
                 "per-module lines on stderr");
    auto* target = cmd->add_option_group("target", "Where the record goes: --ip and/or --ip-file, or --udp");
    auto* ip = target->add_option("--ip", o->ips, "A module's address A.B.C.D; repeat for more, written in this order")
                   ->transform(DottedDecimal(4, "an address A.B.C.D of numbers 0-255"));
    auto* udp = target->add_flag("--udp", o->bUdp,
                                 "Search by UDP broadcast, then write to the modules found by broadcast packets: one "
                                 "for all when nothing differs per module, else one per module by its MAC");
    auto* ipFile = AddIpFileOption(target, o->sIpFile);
    ip->excludes(udp);
    ipFile->excludes(udp);
    target->require_option(1, 2);
    AddJobsOption(cmd, o->iJobs)->excludes(udp);
    cmd->add_option("--mac", o->macs,
                    "With --udp: write only the found module with this MAC (AA-BB-CC-DD-EE-FF or AA:BB:CC:DD:EE:FF); "
                    "repeatable; with --from-first the record is the one of the first MAC given")
        ->check(CLI::Validator([](std::string& s) { return ParseMac(s) ? "" : "expected AA-BB-CC-DD-EE-FF"; }, "MAC",
                               "MAC address"))
        ->needs(udp);
    cmd->add_option("--scope", o->iScope, "1: network settings only, 2: all but those, 3: everything")
        ->check(CLI::Range(1, 3))
        ->capture_default_str();
    cmd->add_flag("--save-factory", o->bSaveFactory, "The modules also keep the record as their factory settings");
    cmd->add_flag("--auto-increment", o->bAutoIncrement,
                  "Static IPs count up from --set ulStaticIP (with --from-first: from the first module's), the next "
                  "one for each module after the first (one 32-bit number: .255 is followed by .0 of the next "
                  "segment)");
    cmd->add_flag("--from-first", o->bFromFirst,
                  "Send the first module's whole record (with --udp: of the first module found or the first --mac), "
                  "changed by --set, to every module, as the desktop editor does: name, addresses and credentials "
                  "included; --set is then optional");
    auto* fromFile =
        cmd->add_option("--from", o->sFromFile,
                        "Send the record of this parameter file (as read --save or the editor's \"保存文件\" wrote "
                        "it), changed by --set, to every module: name, addresses and credentials included; --set is "
                        "then optional");
    fromFile->excludes(cmd->get_option("--from-first"));
    auto* verify = cmd->add_flag("--verify", o->bVerify,
                                 "Read each written module back and compare the fields the scope wrote: one line per "
                                 "module on stdout, \"verified\" or \"differs: FIELD...\"; exit 1 on any difference");
    verify->excludes(udp);
    std::string fields;
    for (const std::string& name : SettableFieldNames())
        fields += (fields.empty() ? "" : ", ") + name;
    cmd->add_option("--set", o->settings, "FIELD=VALUE, repeatable; fields: " + fields)
        ->check(CLI::Validator(
            [](std::string& s) { return s.find('=') != std::string::npos ? "" : "expected FIELD=VALUE"; },
            "FIELD=VALUE", "setting"));
    AddChannelOptions(cmd, o->tcp);
    for (const char* tcpOnly :
         {"--user", "--password", "--password-file", "--connect-timeout", "--reply-timeout", "--port"})
        cmd->get_option(tcpOnly)->excludes(udp);
    for (CLI::Option* udpOnly : AddUdpEndpointOptions(cmd, o->udp, "--udp-port"))
        udpOnly->needs(udp);
    cmd->add_flag("--timing", o->bTiming, "With --udp: report on stderr how long the packets took after the search")
        ->needs(udp);
    cmd->callback([o] { SetExitStatus(o->bUdp ? RunUdpWrite(*o) : RunTcpWrite(*o)); });
}

} // namespace kx7l::cli
