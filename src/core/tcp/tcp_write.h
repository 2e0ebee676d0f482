#pragma once
// Writing one record to the selected rows of the TCP list, module by module: each gets the
// record with its own static IP (with auto-increment) and heartbeat insertions, in one
// CMD_WRITE_PARAMETERS transaction, and a success or failure line in the log.
#include "model/config_parameters.h"
#include "model/heartbeat_insert.h"
#include "tcp_page.h"

#include <array>
#include <cstdint>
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
};

struct tTcpWriteCounts
{
    unsigned uiSuccesses = 0;
    unsigned uiFailures = 0;
};

inline constexpr const char kNoModuleSelected[] = "未选中模块";
inline constexpr const char kWriteSuccessLog[] = "            修改模块参数成功！";
inline constexpr const char kWriteFailureLog[] = "            修改模块参数失败！";

// Writes `record` (the sent record, changed in place module after module) to every selected row
// in list order. The start address is the record's ulStaticIP; every row visited, selected or
// not, gets the current address, and only a written row moves it on. When the next row has the
// same "IP" text and a write has already succeeded, the loop ends: the same module need not be
// written twice. Nothing is done for an empty selection (the caller says "未选中模块").
tTcpWriteCounts TcpWriteSelectedRows(tTcpChannelPage& page, tConfigParameters& record,
                                     const std::vector<tTcpWriteRow>& rows, const tTcpWriteOptions& options);

// "已修改 N个模块", with ", 失败M个" when something failed.
std::string TcpWriteDoneMessage(const tTcpWriteCounts& counts);

} // namespace kx7l
