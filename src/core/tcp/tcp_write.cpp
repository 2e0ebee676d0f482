#include "tcp_write.h"

#include "common/stop_request.h"
#include "editors/module_write.h"
#include "parameter_write.h"
#include "tcp_channel.h"

namespace kx7l {

tTcpWriteCounts TcpWriteSelectedRows(tTcpChannelPage& page, tConfigParameters& record,
                                     const std::vector<tTcpWriteRow>& rows, const tTcpWriteOptions& options)
{
    tTcpWriteCounts counts;
    std::uint32_t address = record.ulStaticIP.Get();
    for (std::size_t n = 0; n < rows.size() && !StopRequested(); ++n)
    {
        record.ulStaticIP.Set(address);
        const tTcpWriteRow& row = rows[n];
        if (row.bSelected)
        {
            BuildModuleRecord(record, address, options.sInserts, row.mac);
            const tTcpCommand request = MakeWriteParametersCommand(record, options.ucScope, options.ucSaveFactory,
                                                                   options.sUserName, options.sPassword);
            if (TcpTransact(page, "", row.sIpText, request))
            {
                page.AddLog(row.sIpText + kWriteSuccessLog);
                ++counts.uiSuccesses;
            }
            else
            {
                page.AddLog(row.sIpText + kWriteFailureLog);
                ++counts.uiFailures;
            }
            if (options.bAutoIncrement)
                address = NextStaticIP(address);
        }
        if (n + 1 < rows.size() && rows[n + 1].sIpText == row.sIpText && counts.uiSuccesses > 0)
            break;
    }
    return counts;
}

std::string TcpWriteDoneMessage(const tTcpWriteCounts& counts)
{
    std::string text = "已修改 " + std::to_string(counts.uiSuccesses) + "个模块";
    if (counts.uiFailures > 0)
        text += ", 失败" + std::to_string(counts.uiFailures) + "个";
    return text;
}

} // namespace kx7l
