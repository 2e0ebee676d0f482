#pragma once
// What every TCP command of the CLI shares: the connection options and a plain TCP page filled
// from them, with the page's log going to stderr line by line.
#include "tcp/tcp_page.h"

#include <CLI/CLI.hpp>

#include <string>

namespace kx7l::cli {

struct tTcpOptions
{
    std::string sUser;
    std::string sPassword;     // from --password, from stdin for "-", or from --password-file
    std::string sPasswordFile; // the file --password-file named
    int iConnectTimeoutMs = 50;
    int iReplyTimeoutMs = 50;
    int iAttempts = 2;
    int iPort = kTcpCommandPort;
};

// --user, --password (TEXT, or - for stdin) or --password-file FILE, each at most 14 bytes in the
// module's code page and never empty; --connect-timeout, --reply-timeout, --port.
void AddChannelOptions(CLI::App* cmd, tTcpOptions& o);

// Fills the boxes of `page` from the options. Credentials not given default to the ones the
// desktop tool offers: the stored setting, or the module's factory credentials. A settings file
// that cannot be used (a FIFO, a folder) is refused with CLI::ValidationError (exit 2).
void SetUpPage(tPlainTcpPage& page, tTcpOptions& o);

} // namespace kx7l::cli
