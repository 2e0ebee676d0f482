#pragma once
// Read-back after a parameter write: each written module is read again and the fields the write's
// scope handed over are compared with what was sent. A module may differ only where the scope says
// it keeps its own (scope 1 leaves everything but the network settings; the check byte is always
// the module's), so any other difference means it did not take what it was given.
#include "model/config_parameters.h"
#include "tcp_page.h"
#include "tcp_result.h"
#include "tcp_write.h"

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
    tConfigParameters sReadBack{};    // what the module holds (when read)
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

// The same for the desktop tool's log: "一致", "不一致：ucModName（模块名称）" or "回读失败！".
std::string VerifyResultLogText(const tVerifyResult& result);

struct tVerifyCounts
{
    unsigned uiDiffer = 0; // read back, but some field is not what was written
    unsigned uiUnread = 0; // could not be read back
    bool AllVerified() const { return uiDiffer == 0 && uiUnread == 0; }
};
tVerifyCounts CountVerifyResults(const std::vector<tVerifyResult>& results);

// The result box of a write that was read back: a module that does not hold what it was sent, or
// that could not be read back, is not counted as changed but named apart, e.g.
// "已修改 1个模块, 校验不一致1个（详见操作记录）".
std::string VerifiedWriteDoneMessage(const tTcpWriteCounts& counts, const tVerifyCounts& verify);

} // namespace kx7l
