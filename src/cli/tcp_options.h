#pragma once
// What every TCP command of the CLI shares: the connection options and a plain TCP page filled
// from them, with the page's log going to stderr line by line.
#include "tcp/tcp_page.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace kx7l {
struct tTcpResult;
}

namespace kx7l::cli {

struct tTcpOptions
{
    std::string sUser;
    std::string sPassword;     // from --password, from stdin for "-", or from --password-file
    std::string sPasswordFile; // the file --password-file named
    int iConnectTimeoutMs = 50;
    int iReplyTimeoutMs = 50;
    bool bReplyTimeoutGiven = false; // read, write and the resets keep their ~1 s reply wait unless given
    int iAttempts = 2;
    int iPort = kTcpCommandPort;
};

// --user, --password (TEXT, or - for stdin) or --password-file FILE, each at most 14 bytes in the
// module's code page and never empty; --connect-timeout, --reply-timeout, --port.
void AddChannelOptions(CLI::App* cmd, tTcpOptions& o);

// Fills the boxes of `page` from the options; a --reply-timeout given also becomes the reply wait
// of the one-shot exchanges (read, write, the resets). Credentials not given default to the ones the
// desktop tool offers: the stored setting, or the module's factory credentials. A settings file
// that cannot be used (a FIFO, a folder) is refused with CLI::ValidationError (exit 2).
void SetUpPage(tPlainTcpPage& page, tTcpOptions& o);

// The line a command prints when an exchange with `ip` failed: what went wrong, in words, starting
// with "no connection to IP:PORT" when no connection was made.
std::string ExchangeFailureLine(const std::string& ip, int port, const tTcpResult& result);

// A module that could not be read, as --json lists it: its address and "error", the reason in words.
nlohmann::ordered_json ModuleErrorJson(const std::string& ip, const tTcpResult& result);

} // namespace kx7l::cli
