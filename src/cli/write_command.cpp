#include "commands.h"

#include "console_dialogs.h"
#include "tcp_options.h"

#include "common/dialog_seam.h"
#include "editors/field_setting.h"
#include "tcp/parameter_write.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_write.h"

#include <arpa/inet.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace kx7l::cli {
namespace {

struct tWriteOptions
{
    std::vector<std::string> ips;
    int iScope = kWriteScopeAll;
    bool bSaveFactory = false;
    bool bAutoIncrement = false;
    std::vector<std::string> settings; // FIELD=VALUE
    tTcpOptions tcp;
};

bool IsDottedAddress(const std::string& text)
{
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

int RunWrite(tWriteOptions& o)
{
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tPlainTcpPage page;
    SetUpPage(page, o.tcp);

    // The record to write is the first module's own, changed by the settings.
    tTcpReply reply{};
    if (!TcpTransact(page, "", o.ips.front(), MakePlainCommand(CMD_READ_PARAMETERS, o.tcp.sUser, o.tcp.sPassword), &reply))
    {
        std::cerr << "kx7l-cli: could not read the record of " << o.ips.front() << std::endl;
        return 1;
    }
    tConfigParameters record = reply.sParameters;
    for (const std::string& setting : o.settings)
    {
        const std::size_t equals = setting.find('=');
        const std::string why = ApplyFieldSetting(record, setting.substr(0, equals), setting.substr(equals + 1));
        if (!why.empty())
        {
            std::cerr << "kx7l-cli: --set " << setting << ": " << why << std::endl;
            return 2;
        }
    }
    BalanceRecordCrc(record);

    std::vector<tTcpWriteRow> rows;
    for (const std::string& ip : o.ips)
        rows.push_back({ip, {}, true});
    tTcpWriteOptions options;
    options.ucScope = static_cast<std::uint8_t>(o.iScope);
    options.ucSaveFactory = o.bSaveFactory ? kSaveFactoryYes : kSaveFactoryNo;
    options.bAutoIncrement = o.bAutoIncrement;
    options.sUserName = o.tcp.sUser;
    options.sPassword = o.tcp.sPassword;
    const tTcpWriteCounts counts = TcpWriteSelectedRows(page, record, rows, options);
    ShowSystemInfo(TcpWriteDoneMessage(counts));
    return counts.uiFailures > 0 ? 1 : 0;
}

} // namespace

void AddWriteCommand(CLI::App& app)
{
    auto o = std::make_shared<tWriteOptions>();
    auto* cmd = app.add_subcommand(
        "write", "Write the first module's record, changed by --set, to every module given over TCP (port 22225); "
                 "per-module results on stderr");
    cmd->add_option("--ip", o->ips, "A module's address A.B.C.D; repeat for more, written in this order")
        ->required()
        ->check(CLI::Validator([](std::string& s) { return IsDottedAddress(s) ? "" : "expected A.B.C.D"; },
                               "A.B.C.D", "address"));
    cmd->add_option("--scope", o->iScope, "1: network settings only, 2: all but those, 3: everything")
        ->check(CLI::Range(1, 3))
        ->capture_default_str();
    cmd->add_flag("--save-factory", o->bSaveFactory, "The modules also keep the record as their factory settings");
    cmd->add_flag("--auto-increment", o->bAutoIncrement,
                  "Each module after the first gets the next static IP (one 32-bit number: .255 is followed by .0 of "
                  "the next segment)");
    std::string fields;
    for (const std::string& name : SettableFieldNames())
        fields += (fields.empty() ? "" : ", ") + name;
    cmd->add_option("--set", o->settings, "FIELD=VALUE, repeatable; fields: " + fields)
        ->check(CLI::Validator([](std::string& s) { return s.find('=') != std::string::npos ? "" : "expected FIELD=VALUE"; },
                               "FIELD=VALUE", "setting"));
    AddChannelOptions(cmd, o->tcp);
    cmd->callback([o] { throw CLI::RuntimeError(RunWrite(*o)); });
}

} // namespace kx7l::cli
