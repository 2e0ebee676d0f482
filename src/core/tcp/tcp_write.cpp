/*
 * Writes a parameter record to each selected row over TCP and counts the successes and the
 * failures. ModuleRecord chooses per row between the shared record, built in place, and a record
 * from the caller's ownRecord callback. The loop sends a write command through TcpTransact, logs
 * and journals each attempt, and calls onWritten or onFailed. TcpWriteDoneMessage turns the counts
 * into the summary line.
 */
#include "tcp_write.h"

#include "common/stop_request.h"
#include "editors/module_write.h"
#include "journal/module_journal.h"
#include "parameter_write.h"
#include "tcp_channel.h"

namespace kx7l {
namespace {

// What row `n` receives: the shared record built for it in place, or the module's own record.
std::optional<tConfigParameters> ModuleRecord(tConfigParameters& shared, std::uint32_t address, std::size_t n,
                                              const tTcpWriteRow& row, const tTcpWriteOptions& options)
{
    // Without an ownRecord callback the shared record is rebuilt in place for this row, and a copy
    // of it is returned.
    if (!options.ownRecord)
    {
        BuildModuleRecord(shared, address, options.sInserts, row.mac);
        return shared;
    }
    // The callback may return nothing. The loop then counts the row as a failure without sending a
    // request.
    std::optional<tConfigParameters> own = options.ownRecord(n);
    if (own)
        BuildModuleRecord(*own, options.bAutoIncrement ? address : own->ulStaticIP.Get(), options.sInserts, row.mac);
    return own;
}

} // namespace

tTcpWriteCounts TcpWriteSelectedRows(tTcpChannelPage& page, tConfigParameters& record,
                                     const std::vector<tTcpWriteRow>& rows, const tTcpWriteOptions& options)
{
    tTcpWriteCounts counts;
    std::uint32_t address = record.ulStaticIP.Get();
    // The "IP" text of the rows just before this one, once this write has reached that module.
    std::optional<std::string> written;
    for (std::size_t n = 0; n < rows.size() && !StopRequested(); ++n)
    {
        // The shared record is given the current address at the start of each row, before the row
        // is even checked.
        record.ulStaticIP.Set(address);
        const tTcpWriteRow& row = rows[n];
        // Only a success sets written. After a failure, the next row with the same IP text is
        // tried again.
        if (written && *written != row.sIpText)
            written.reset();
        if (row.bSelected)
        {
            // A skipped row counts as neither success nor failure, and continue also leaves the
            // address unchanged.
            if (written)
            {
                page.AddLog(row.sIpText + kWriteRepeatedLog);
                continue;
            }
            const std::optional<tConfigParameters> sent = ModuleRecord(record, address, n, row, options);
            tTcpResult result;
            if (sent)
            {
                const tTcpCommand request = MakeWriteParametersCommand(*sent, options.ucScope, options.ucSaveFactory,
                                                                       options.sUserName, options.sPassword);
                result = TcpTransact(page, "", row.sIpText, request);
            }
            if (sent && result.Ok())
            {
                page.AddLog(row.sIpText + kWriteSuccessLog);
                ++counts.uiSuccesses;
                written = row.sIpText;
                if (options.onWritten)
                    options.onWritten(n, *sent);
            }
            else
            {
                page.AddLog(row.sIpText + kWriteFailureLog);
                ++counts.uiFailures;
                // onFailed runs only when a request was actually made, so a row without a record
                // never triggers it.
                if (sent && options.onFailed)
                    options.onFailed(n, result);
            }
            // Only rows that sent a request are journaled. The before callback supplies the prior
            // state when it is given.
            if (sent)
                JournalParameterWrite("tcp", row.mac, row.sIpText, *sent, options.ucScope,
                                      options.before ? options.before(n) : std::nullopt, result.Ok());
            // For example, an address ending in .10 becomes the next one after each selected row
            // that was not skipped, whatever the result.
            if (options.bAutoIncrement)
                address = NextStaticIP(address);
        }
    }
    return counts;
}

std::string TcpWriteDoneMessage(const tTcpWriteCounts& counts)
{
    // Five successes and two failures give "已修改 5个模块, 失败2个". With no failures, the tail is left
    // off.
    std::string text = "已修改 " + std::to_string(counts.uiSuccesses) + "个模块";
    if (counts.uiFailures > 0)
        text += ", 失败" + std::to_string(counts.uiFailures) + "个";
    return text;
}

} // namespace kx7l
