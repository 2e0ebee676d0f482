#include "tcp_options.h"

#include "common/display_text.h"
#include "model/module_credentials.h"
#include "qt_settings_store.h"

#include <iostream>

namespace kx7l::cli {

void AddChannelOptions(CLI::App* cmd, tTcpOptions& o)
{
    cmd->add_option("--user", o.sUser, "Module user name (default: the stored setting)")
        ->check(CLI::Validator(
            [](std::string& s) { return s.size() <= kMaxCredentialChars ? "" : "at most 14 characters"; }, "TEXT",
            "credential"));
    cmd->add_option("--password", o.sPassword, "Module password (default: the stored setting)")
        ->check(CLI::Validator(
            [](std::string& s) { return s.size() <= kMaxCredentialChars ? "" : "at most 14 characters"; }, "TEXT",
            "credential"));
    cmd->add_option("--connect-timeout", o.iConnectTimeoutMs, "Connect timeout in ms (at least 10)")
        ->check(CLI::Range(0, 999))
        ->capture_default_str();
    cmd->add_option("--reply-timeout", o.iReplyTimeoutMs, "Reply timeout in ms (at least 20)")
        ->check(CLI::Range(0, 999))
        ->capture_default_str();
    cmd->add_option("--port", o.iPort, "Module command port (another one only for virtual modules)")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
}

void SetUpPage(tPlainTcpPage& page, tTcpOptions& o)
{
    if (o.sUser.empty() || o.sPassword.empty())
    {
        tQtSettingsStore store;
        const tModuleCredentials stored = LoadModuleCredentials(store);
        if (o.sUser.empty())
            o.sUser = stored.sUserName;
        if (o.sPassword.empty())
            o.sPassword = stored.sPassword;
    }
    page.boxes[tTcpBox::Edit49] = o.sUser;
    page.boxes[tTcpBox::Edit48] = o.sPassword;
    page.boxes[tTcpBox::Edit56] = std::to_string(o.iConnectTimeoutMs);
    page.boxes[tTcpBox::Edit57] = std::to_string(o.iReplyTimeoutMs);
    page.boxes[tTcpBox::Edit58] = std::to_string(o.iAttempts);
    page.usPort = static_cast<std::uint16_t>(o.iPort);
    // Log lines may carry a module's name: its control characters are shown, not obeyed.
    page.onLog = [](const std::string& line) { std::cerr << EscapeControlsKeepingLines(line) << std::endl; };
}

} // namespace kx7l::cli
