#include "tcp_options.h"

#include "common/display_text.h"
#include "common/secret_input.h"
#include "model/module_credentials.h"
#include "qt_settings_store.h"
#include "tcp/tcp_result.h"

#include <iostream>

namespace kx7l::cli {

namespace {

// Refuses a credential that the module could not take whole (exit 2; CLI11 names the option).
std::string CheckCredential(const std::string& text) { return CredentialTextProblem(text); }

} // namespace

void AddChannelOptions(CLI::App* cmd, tTcpOptions& o)
{
    cmd->add_option("--user", o.sUser, "Module user name (default: the stored setting)")
        ->check(CLI::Validator([](std::string& s) { return CheckCredential(s); }, "TEXT", "credential"));
    // The password may come from stdin or a file, so it never has to stand in the argument list.
    auto* password =
        cmd->add_option("--password", o.sPassword,
                        "Module password (default: the stored setting); - reads it from stdin (not echoed)")
            // A transform, not a check: CLI11 hands a check a copy, and the text read must replace "-".
            ->transform(CLI::Validator(
                [](std::string& s) {
                    tSecretResult secret = SecretFromOption(s, "Module password: ");
                    if (!secret.value)
                        return secret.sError;
                    s = *secret.value;
                    return CheckCredential(s);
                },
                "TEXT|-", "credential"));
    cmd->add_option("--password-file", o.sPasswordFile, "Read the module password from the first line of FILE")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [&o](std::string& path) {
                const tSecretResult secret = ReadSecretFile(path);
                if (!secret.value)
                    return secret.sError;
                o.sPassword = *secret.value;
                return CheckCredential(o.sPassword);
            },
            "FILE", "password file"))
        ->excludes(password);
    cmd->add_option("--connect-timeout", o.iConnectTimeoutMs, "Connect timeout in ms (at least 10)")
        ->check(CLI::Range(0, 999))
        ->capture_default_str();
    cmd->add_option("--reply-timeout", o.iReplyTimeoutMs,
                    "Reply timeout in ms, at least 20 (default: 50 for the search and uploads; read, write and the "
                    "resets wait 1004 ms unless it is given)")
        ->check(CLI::Range(0, 999))
        ->each([&o](const std::string&) { o.bReplyTimeoutGiven = true; });
    cmd->add_option("--port", o.iPort, "Module command port (another one only for virtual modules)")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
}

void SetUpPage(tPlainTcpPage& page, tTcpOptions& o)
{
    if (o.sUser.empty() || o.sPassword.empty())
    {
        tQtSettingsStore store;
        // A settings path that is a FIFO or a folder would hang or mislead: refused, not guessed.
        if (store.Problem())
            throw CLI::ValidationError("kx7l-cli: " + *store.Problem() +
                                       "; give --user and --password (or --password-file) instead");
        const tModuleCredentials stored = LoadModuleCredentials(store);
        // A stored value the module could not take whole is refused before anything is sent, as
        // the same text given as an option is: never cut, never sent as an empty token.
        const struct
        {
            std::string& given;
            const std::string& value;
            const char* key;
            const char* option;
        } taken[] = {{o.sUser, stored.sUserName, kCredentialsUserKey, "--user"},
                     {o.sPassword, stored.sPassword, kCredentialsPasswordKey, "--password (or --password-file)"}};
        for (const auto& t : taken)
        {
            if (!t.given.empty())
                continue;
            if (const std::string problem =
                    StoredCredentialProblem(t.key, t.value, /*emptyAllowed=*/false, tMessageLanguage::English);
                !problem.empty())
                throw CLI::ValidationError("kx7l-cli: " + problem + " (" + SettingsFilePath().toStdString() +
                                           "); give " + t.option + " instead, or mend the setting");
            t.given = t.value;
        }
    }
    page.boxes[tTcpBox::Edit49] = o.sUser;
    page.boxes[tTcpBox::Edit48] = o.sPassword;
    page.boxes[tTcpBox::Edit56] = std::to_string(o.iConnectTimeoutMs);
    page.boxes[tTcpBox::Edit57] = std::to_string(o.iReplyTimeoutMs);
    page.boxes[tTcpBox::Edit58] = std::to_string(o.iAttempts);
    page.usPort = static_cast<std::uint16_t>(o.iPort);
    if (o.bReplyTimeoutGiven)
        page.uiTransactReplyMs = static_cast<unsigned>(NormaliseReplyTimeout(page));
    // Log lines may carry a module's name: its control characters are shown, not obeyed.
    page.onLog = [](const std::string& line) { std::cerr << EscapeControlsKeepingLines(line) << std::endl; };
}

std::string ExchangeFailureLine(const std::string& ip, int port, const tTcpResult& result)
{
    const std::string where = ip + ":" + std::to_string(port);
    if (IsConnectFailure(result.eFailure))
        return "kx7l-cli: no connection to " + where + ": " + TcpResultText(result);
    return "kx7l-cli: " + where + ": " + TcpResultText(result);
}

nlohmann::ordered_json ModuleErrorJson(const std::string& ip, const tTcpResult& result)
{
    return {{"ip", ip}, {"error", TcpResultText(result)}};
}

} // namespace kx7l::cli
