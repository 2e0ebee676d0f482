#pragma once
// Writing one record to the selected rows of the TCP list, module by module: each gets the
// record with its own static IP (with auto-increment) and heartbeat insertions, in one
// CMD_WRITE_PARAMETERS transaction, and a success or failure line in the log. Or each module gets
// a record of its own (its own record with the changes asked for), for callers that must change
// only what they were told.
#include "model/config_parameters.h"
#include "model/heartbeat_insert.h"
#include "model/module_info.h"
#include "tcp_page.h"
#include "tcp_result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kx7l {

struct tTcpWriteRow
{
    std::string sIpText;               // the row's "IP" text: where the write goes
    std::array<std::uint8_t, 6> mac{}; // the module's MAC, for the insertions
    bool bSelected = false;
};

struct tTcpWriteOptions
{
    std::uint8_t ucScope = 3;       // ucParamSelect
    std::uint8_t ucSaveFactory = 1; // 2: the module also keeps the record as factory settings
    bool bAutoIncrement = false;
    tHeartbeatInsertSlots sInserts{};
    std::string sUserName;
    std::string sPassword;
    // When set, a module does not get the shared record but one of its own: called once for each
    // row about to be written, it gives that module's record, already changed as asked, or nothing
    // when there is none to be had (the row then counts as failed). Its static IP then changes
    // only with bAutoIncrement, counting up from the shared record's.
    std::function<std::optional<tConfigParameters>(std::size_t row)> ownRecord;
    // Told after each successful write: the row and the record that module received.
    std::function<void(std::size_t row, const tConfigParameters& sent)> onWritten;
    // Told after the failure line of a write whose transaction failed: the row and why.
    std::function<void(std::size_t row, const tTcpResult& why)> onFailed;
    // What the module of a row held before the write (from the search, or a read just before it),
    // when known: the journal then names the fields that changed with their old values.
    std::function<std::optional<tModuleInfo>(std::size_t row)> before;
};

struct tTcpWriteCounts
{
    unsigned uiSuccesses = 0;
    unsigned uiFailures = 0;
};

inline constexpr const char kNoModuleSelected[] = "未选中模块";
inline constexpr const char kWriteSuccessLog[] = "            修改模块参数成功！";
inline constexpr const char kWriteFailureLog[] = "            修改模块参数失败！";
inline constexpr const char kWriteRepeatedLog[] = "            与上一行IP相同，该模块已修改，跳过！";

// Writes `record` (the sent record, changed in place module after module) to every selected row
// in list order. The start address is the record's ulStaticIP; every row visited, selected or
// not, gets the current address, and only a written row moves it on. A selected row whose "IP"
// text repeats the row before it, once that address has been written in this run, is the same
// module listed twice: it is skipped with a log line saying so (it moves no address on), and the
// rows after it are written as usual. Nothing is done for an empty selection (the caller says
// "未选中模块"). The caller's `rows` and `options` are what it took at the click: nothing the
// user does while the transactions wait changes what is sent.
tTcpWriteCounts TcpWriteSelectedRows(tTcpChannelPage& page, tConfigParameters& record,
                                     const std::vector<tTcpWriteRow>& rows, const tTcpWriteOptions& options);

// "已修改 N个模块", with ", 失败M个" when something failed.
std::string TcpWriteDoneMessage(const tTcpWriteCounts& counts);

} // namespace kx7l
