/*
 * Sends one record to the selected rows of the UDP list. Either one packet with UDP_MODE_ALL and a
 * zero MAC covers the whole list, or the function walks the rows in order and sends one
 * UDP_MODE_ONE packet per selected row, addressed by its MAC. Each packet goes through the
 * caller's send function, and each row gets a journal line. The caller's callbacks supply each
 * row's own record and its earlier state, and are told what each row was sent. No reply is
 * awaited.
 */
#include "udp_write.h"

#include "codec.h"
#include "common/dotted_address.h"
#include "common/stop_request.h"
#include "editors/module_write.h"
#include "journal/module_journal.h"
#include "model/parameter_texts.h"

#include <chrono>
#include <thread>

namespace kx7l {
namespace {

void SendPacket(const tUdpSend& send, int mode, const tUdpWriteOptions& options, std::span<const std::uint8_t, 6> mac,
                const tConfigParameters& record)
{
    // The buffer starts zeroed and only the first `length` bytes the builder reports are sent; a
    // length of 0 or less sends nothing.
    std::array<std::uint8_t, kUdpPacketBufferSize> packet{};
    const int length =
        CmdMake_WriteParameters_1(mode, options.iScope, options.iSaveFactory, mac, record.Bytes(), packet);
    if (length > 0)
        send(std::span<const std::uint8_t>(packet.data(), static_cast<std::size_t>(length)));
}

// The journal line of a packet for one module: sent, never confirmed.
void JournalPacket(const tUdpWriteOptions& options, std::size_t row, std::span<const std::uint8_t, 6> mac,
                   const tConfigParameters& sent)
{
    // The journal names the row's old static IP when its earlier reply is known, and otherwise
    // says "broadcast".
    const std::optional<tModuleInfo> before = options.before ? options.before(row) : std::nullopt;
    JournalParameterWrite("udp", mac, before ? DottedAddress(before->sParameters.ulStaticIP.Get()) : "broadcast", sent,
                          options.iScope, before, true);
}

} // namespace

unsigned UdpWriteSelectedRows(const tUdpSend& send, tConfigParameters& record, const std::vector<tUdpWriteRow>& rows,
                              const tUdpWriteOptions& options)
{
    unsigned selected = 0;
    for (const tUdpWriteRow& row : rows)
        selected += row.bSelected;
    // With nothing selected, nothing is sent or journaled and `record` is left unchanged.
    if (selected == 0)
        return 0;

    // The single packet is only correct when every module would get identical bytes, with no
    // per-module IP, insertions or own record.
    if (selected == rows.size() && !AnyHeartbeatInsertion(options.sInserts) && !options.bAutoIncrement &&
        !options.ownRecord)
    {
        BalanceRecordCrc(record);
        SendPacket(send, UDP_MODE_ALL, options, std::array<std::uint8_t, 6>{}, record);
        // Every row is journaled and reported with the same record, using its own MAC, although
        // only one packet went out.
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            JournalPacket(options, i, rows[i].mac, record);
            if (options.onSent)
                options.onSent(i, record);
        }
        return selected;
    }

    std::uint32_t address = record.ulStaticIP.Get();
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        // A stop request ends the walk; the rows after it get no packet, and the return value is
        // still the selected count.
        if (StopRequested())
            break;
        const tUdpWriteRow& row = rows[i];
        // Unselected rows also leave `record` carrying the current address, so after the loop it
        // holds the last address reached.
        record.ulStaticIP.Set(address);
        if (!row.bSelected)
            continue;
        std::optional<tConfigParameters> sent;
        if (options.ownRecord)
        {
            sent = options.ownRecord(i);
            // An own record that comes back empty sends nothing for that row, but with
            // auto-increment the address still moves on.
            if (sent)
                BuildModuleRecord(*sent, options.bAutoIncrement ? address : sent->ulStaticIP.Get(), options.sInserts,
                                  row.mac);
        }
        else
        {
            BuildModuleRecord(record, address, options.sInserts, row.mac);
            sent = record;
        }
        if (sent)
        {
            SendPacket(send, UDP_MODE_ONE, options, row.mac, *sent);
            JournalPacket(options, i, row.mac, *sent);
            if (options.onSent)
                options.onSent(i, *sent);
            // A plain pause of the thread: no events are handled between packets.
            std::this_thread::sleep_for(std::chrono::milliseconds(options.iPauseMs));
        }
        // Unselected rows skip this step through `continue`, so the addresses count up only over
        // selected rows: rows [selected, not, selected] get the first and second address.
        if (options.bAutoIncrement)
            address = NextStaticIP(address);
    }
    return selected;
}

} // namespace kx7l
