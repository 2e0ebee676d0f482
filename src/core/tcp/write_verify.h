#pragma once
// Read-back after a parameter write: each written module is read again and the fields the write's
// scope handed over are compared with what was sent. A module may differ only where the scope says
// it keeps its own (scope 1 leaves everything but the network settings; the check byte is always
// the module's), so any other difference means it did not take what it was given.
#include "model/config_parameters.h"
#include "tcp_page.h"
#include "tcp_result.h"

#include <functional>
#include <string>
#include <vector>

namespace kx7l {

// The fields of `sent` that `readBack` does not hold, of those a write with `scope` hands over.
std::vector<std::string> FieldsNotTaken(const tConfigParameters& sent, const tConfigParameters& readBack, int scope);

struct tVerifyResult
{
    bool bRead = false;               // the module answered the read
    std::vector<std::string> differs; // fields it did not take (empty: verified)
    tTcpResult readFailure;           // not read: why
};

struct tWrittenModule
{
    std::string sAddress;
    tConfigParameters sSent{};
};

// Reads every module of `written` again with the credentials and compares. `onResult` is told each
// module's result as soon as it is known (for the log). A stop request ends the reads.
std::vector<tVerifyResult> VerifyWrittenModules(tTcpChannelPage& page, const std::vector<tWrittenModule>& written,
                                                int scope, const std::string& userName, const std::string& password,
                                                const std::function<void(std::size_t, const tVerifyResult&)>& onResult);

// "verified", "differs: ucModName sPort[0].ulBaudRate" or "not read back".
std::string VerifyResultText(const tVerifyResult& result);

} // namespace kx7l
